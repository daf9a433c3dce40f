/*
 * Implements the plug-in layer's small helpers: a printf-style log sent to the Android system log
 * or to standard output, conversions between spherical and Cartesian coordinates, decibel
 * conversions, a uniform random float below 1, and thin wrappers over the C memory functions. The
 * set and copy wrappers do nothing when given a null pointer.
 */
#include "KAP_Utils.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(TRX_PLATFORM_ANDROID)
#include <android/log.h>
#include <malloc.h>
#endif

namespace KapUtil {

namespace {
// A floor on the radius, so a point at the origin gives y / r = 0 instead of dividing by zero.
constexpr float kMinRadius = 0.001f;
// Below this cosine the point counts as straight up or down, where dividing by the cosine would
// blow up.
constexpr float kMinCosElevation = 0.001f;
// The largest float below 1, which caps Rand inside [0, 1).
constexpr float kBelowOne = 0x1.fffffep-1f;
} // namespace

void Log(const char* format, ...) {
    // A null format logs nothing, and the variable arguments are never opened.
    if (!format) {
        return;
    }
    va_list args;
    va_start(args, format);
#if defined(TRX_PLATFORM_ANDROID)
    __android_log_vprint(ANDROID_LOG_INFO, "TrxAudio", format, args);
#else
    std::vprintf(format, args);
#endif
    va_end(args);
}

// Example: radius 1, azimuth pi/2, elevation 0 gives (1, 0, 0), to the right; azimuth 0 gives (0,
// 0, -1), straight ahead. A null output pointer makes the call write nothing.
void SphericalToCartesian(float radius, float azimuth, float elevation, float* x, float* y, float* z) {
    if (!x || !y || !z) {
        return;
    }
    *x = std::sin(azimuth) * radius * std::cos(elevation);
    *y = radius * std::sin(elevation);
    *z = -(radius * std::cos(elevation) * std::cos(azimuth));
}

void CartesianToSpherical(float x, float y, float z, float* radius, float* azimuth, float* elevation) {
    if (!radius || !azimuth || !elevation) {
        return;
    }
    const float r = std::max(std::sqrt(x * x + y * y + z * z), kMinRadius);
    const float el = std::asin(y / r);
    const float c = std::cos(el);
    // Straight up or down the azimuth is undefined; a quarter turn stands for it.
    float az =
        std::fabs(c) > kMinCosElevation ? std::acos(std::clamp((z / -r) / c, -1.0f, 1.0f)) : std::acos(0.0f);
    // acos only returns 0 to pi, so the sign of x picks the side. Example: (1, 0, 0) gives r 1,
    // elevation 0 and azimuth pi/2, while (-1, 0, 0) gives -pi/2.
    if (x < 0.0f) {
        az = -az;
    }
    *radius = r;
    *azimuth = az;
    *elevation = el;
}

float dbToLinear(float dB) {
    // Example: -6 dB gives 10^-0.3, about 0.501, and 0 dB gives 1.
    return std::pow(10.0f, dB / 20.0f);
}

float linearToDb(float linear) {
    // A linear 1 gives 0 dB, and 0 gives negative infinity.
    return 20.0f * std::log10(linear);
}

float Rand() {
#if defined(TRX_PLATFORM_ANDROID)
    const double unit = static_cast<double>(lrand48()) / 2147483648.0;
#else
    const double unit = static_cast<double>(rand()) * (1.0 / 2147483648.0);
#endif
    // The largest draws would round up to 1 in single precision.
    return std::min(static_cast<float>(unit), kBelowOne);
}

void* Malloc(size_t size) {
    return std::malloc(size);
}

void* AlignedMalloc(size_t size, size_t alignment) {
#if defined(TRX_PLATFORM_ANDROID)
    return memalign(alignment, size);
#else
    // The system's blocks are 16-byte aligned already.
    if (alignment <= 16) {
        return std::malloc(size);
    }
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
#endif
}

void Free(void* pointer) {
    std::free(pointer);
}

void AlignedFree(void* pointer) {
    std::free(pointer);
}

// With a null pointer the call does nothing.
void Memset(void* pointer, int value, size_t size) {
    if (pointer) {
        std::memset(pointer, value, size);
    }
}

// If either pointer is null, nothing is copied.
void Memcpy(void* destination, const void* source, size_t size) {
    if (destination && source) {
        std::memcpy(destination, source, size);
    }
}

bool IsParentProcess(const char*) {
    // Returns false for any name.
    return false;
}

} // namespace KapUtil
