/*
 * Leaf utilities for the audio code: a small seeded random generator, strided float copies,
 * nearest-lower resampling between 16-bit and float samples, two distance attenuation curves, a
 * direction-to-vector conversion, timing, logging and thin allocation wrappers. Nothing here keeps
 * state between calls apart from the cached macOS timebase and the caller-owned generator context.
 * Platform differences sit behind TRX_PLATFORM_MACOS: macOS uses mach absolute time and stdout,
 * the other build uses the process CPU clock and the Android log. Private helpers in the anonymous
 * namespace serve the exported functions below them.
 */
#include "TRX_AudioShared.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#if defined(TRX_PLATFORM_MACOS)
#include <mach/mach_time.h>
#else
#include <android/log.h>
#include <malloc.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// One step of the small fast generator (32-bit, rotations 27 and 17).
uint32_t rotateLeft(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

// All four words change on every call, so callers that share one context draw from one stream, and
// the returned value is the new d.
uint32_t nextRandom(KAS_RNGContext& s) {
    const uint32_t e = s.a - rotateLeft(s.b, 27);
    s.a = s.b ^ rotateLeft(s.c, 17);
    s.b = s.c + s.d;
    s.c = s.d + e;
    s.d = e + s.a;
    return s.d;
}

// Offsets are signed and pointer-wide: a negative stride times an unsigned
// index must not become a huge positive offset.
void copyStrided(float* dest, ptrdiff_t destStride, const float* src, ptrdiff_t srcStride, unsigned size) {
    const size_t count = size;
    size_t i = 0;
    // Blocks of eight, then the rest one by one: for size 19 the loop copies indices 0..15 and the
    // tail copies 16..18.
    for (; i + 8 <= count; i += 8) {
        for (size_t k = 0; k < 8; ++k) {
            const ptrdiff_t n = static_cast<ptrdiff_t>(i + k);
            dest[n * destStride] = src[n * srcStride];
        }
    }
    for (; i < count; ++i) {
        const ptrdiff_t n = static_cast<ptrdiff_t>(i);
        dest[n * destStride] = src[n * srcStride];
    }
}

// The read position accumulates in float and drifts on long buffers, so its
// integer part may reach the source length: the index stops at the last sample.
int readIndex(float position, int last) {
    // The negated comparison also sends NaN to the last index, because every comparison with NaN
    // is false.
    if (!(position < static_cast<float>(last))) {
        return last;
    }
    const int index = static_cast<int>(position);
    return index < last ? index : last;
}

template <typename In, typename Out, typename Convert>
void resample(const In* in, int inCount, Out* out, int outCount, Convert convert) {
    if (!in || !out || inCount <= 0 || outCount <= 0) {
        return;
    }
    // For 4 inputs and 3 outputs the step is 1.333, so the positions 0, 1.333 and 2.667 read
    // indices 0, 1 and 2. For 2 inputs and 4 outputs the step is 0.5, so the reads are 0, 0, 1, 1.
    const float step = static_cast<float>(inCount) / static_cast<float>(outCount);
    float position = 0.0f;
    for (int i = 0; i < outCount; ++i) {
        out[i] = convert(in[readIndex(position, inCount - 1)]);
        position += step;
    }
}

// Saturating, so that a slight overload clips instead of wrapping to the
// opposite full scale.
int16_t floatToShort(float x) {
    const float scaled = x * 32767.0f;
    // NaN is tested first because converting NaN to an integer is undefined.
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    // The cast truncates toward zero, so 0.5 becomes 16383.5 and then 16383.
    return static_cast<int16_t>(scaled);
}

#if defined(TRX_PLATFORM_MACOS)

const mach_timebase_info_data_t& timebase() {
    // Read once, on first use, through thread-safe static initialisation. If the call fails or
    // gives a zero term, the ratio falls back to 1/1 so that later divisions never divide by zero.
    static const mach_timebase_info_data_t info = [] {
        mach_timebase_info_data_t read{};
        if (mach_timebase_info(&read) != 0 || read.numer == 0 || read.denom == 0) {
            read.numer = 1;
            read.denom = 1;
        }
        return read;
    }();
    return info;
}

#else

timespec processTime() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts;
}

#endif

} // namespace

extern "C" {

TRX_EXPORT float trxAudioShared_CalculateInverseSquaredAttenuationNX3D(float distance, float radius,
                                                                       float min, float max) {
    // The radius is taken off first, and any distance inside it counts as 0. Example: min 1, max
    // 11, distance 6 with radius 0 gives d = 5, so t = 10 × 5 = 50 and the result is 0.25 /
    // sqrt(0.0625 + 2500) ≈ 0.005. At d = min, t = 0 and the result is exactly 1.
    const float d = distance > radius ? distance - radius : 0.0f;
    if (d < min) {
        return 1.0f;
    }
    if (d > max) {
        return 0.0f;
    }
    // This guards the division below, and the negated form also returns 0 when either bound is
    // NaN.
    if (!(max - min > 0.00001f)) {
        return 0.0f;
    }
    const float t = (100.0f / (max - min)) * (d - min);
    return 0.25f / std::sqrt(0.0625f + t * t);
}

TRX_EXPORT float trxAudioShared_AttenuationCurve(float r, float X, float A, float B, float C) {
    const float denominator = (r * B + r * r * A) + C;
    // Negative denominators fall below the threshold too and give 0. Example: r 2, A 1, B 0, C 1,
    // X 10 gives 10 / 5 = 2.
    if (static_cast<double>(denominator) < 0.000001) {
        return 0.0f;
    }
    return X / denominator;
}

} // extern "C"

TRX_EXPORT void trxAudioShared_strideCopy(float* dest, const float* src, unsigned size, int stride) {
    if (!dest || !src || size == 0) {
        return;
    }
    // A unit stride is one contiguous block; any other stride goes through the signed-offset loop.
    if (stride == 1) {
        std::memcpy(dest, src, static_cast<size_t>(size) * sizeof(float));
    } else {
        copyStrided(dest, 1, src, stride, size);
    }
}

TRX_EXPORT void trxAudioShared_strideCopyTo(float* dest, const float* src, unsigned size, int stride) {
    if (!dest || !src || size == 0) {
        return;
    }
    if (stride == 1) {
        std::memcpy(dest, src, static_cast<size_t>(size) * sizeof(float));
    } else {
        copyStrided(dest, stride, src, 1, size);
    }
}

// The microseconds are counted in 64 bits (ms × 1000 passes 2^32 after 71
// minutes) and handed to usleep below one second at a time, the range it
// accepts everywhere.
TRX_EXPORT void trxAudioShared_Sleep(unsigned ms) {
    constexpr uint64_t kMaxChunkUs = 999999;
    // For 1500 ms, 1,500,000 µs are slept as 999,999 and then 500,001.
    uint64_t remaining = static_cast<uint64_t>(ms) * 1000u;
    while (remaining > 0) {
        const uint64_t chunk = std::min(remaining, kMaxChunkUs);
        usleep(static_cast<useconds_t>(chunk));
        remaining -= chunk;
    }
}

TRX_EXPORT double trxAudioShared_ClocksToSeconds(int64_t Clocks) {
#if defined(TRX_PLATFORM_MACOS)
    const mach_timebase_info_data_t& info = timebase();
    // On macOS the ticks are scaled by the timebase ratio in double, so no integer overflow
    // occurs. The other build counts clocks in nanoseconds already.
    return static_cast<double>(Clocks) * info.numer / info.denom / 1000000000.0;
#else
    return static_cast<double>(Clocks) / 1000000000.0;
#endif
}

#if defined(TRX_PLATFORM_MACOS)

TRX_EXPORT uint64_t trxAudioShared_GetTimeClocks() {
    return mach_absolute_time();
}

// Split by the denominator first so that ticks × numer cannot overflow.
TRX_EXPORT uint64_t trxAudioShared_GetTimeUs() {
    const mach_timebase_info_data_t& info = timebase();
    const uint64_t ticks = mach_absolute_time();
    // For ticks 10 with numer 125 and denom 3, the result is 3 × 125 + (1 × 125) / 3 = 375 + 41 =
    // 416 ns, against 416.67 exact.
    const uint64_t ns = ticks / info.denom * info.numer + ticks % info.denom * info.numer / info.denom;
    return ns / 1000u;
}

TRX_EXPORT uint64_t trxAudioShared_GetTimeMs() {
    return trxAudioShared_GetTimeUs() / 1000u;
}

TRX_EXPORT void trxAudioShared_Log(const char* fmt, ...) {
    if (!fmt) {
        return;
    }
    // Longer output is cut at 1023 characters, and puts adds the newline.
    char line[1024] = {};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::puts(line);
}

// The alignment argument is ignored here, so blocks carry only malloc's own alignment.
TRX_EXPORT void* trxAudioShared_AlignedMalloc(unsigned size, unsigned) {
    return std::malloc(size);
}

#else

// Whole seconds and nanoseconds are combined in 64-bit integers, exact for
// any process time (a 32-bit tv_sec times 10^9 would overflow).
TRX_EXPORT uint64_t trxAudioShared_GetTimeClocks() {
    const timespec ts = processTime();
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

TRX_EXPORT uint64_t trxAudioShared_GetTimeUs() {
    const timespec ts = processTime();
    // Truncates both parts, so 1 s plus 999,999 ns gives 1,000,999 µs.
    return static_cast<uint64_t>(ts.tv_nsec) / 1000u + static_cast<uint64_t>(ts.tv_sec) * 1000000u;
}

TRX_EXPORT uint64_t trxAudioShared_GetTimeMs() {
    const timespec ts = processTime();
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

TRX_EXPORT void trxAudioShared_Log(const char* fmt, ...) {
    if (!fmt) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    __android_log_vprint(ANDROID_LOG_INFO, "trxAudioShared", fmt, ap);
    va_end(ap);
}

TRX_EXPORT void* trxAudioShared_AlignedMalloc(unsigned size, unsigned alignment) {
    // The block comes from memalign, and trxAudioShared_AlignedFree releases it with free.
    return memalign(alignment, size);
}

#endif

TRX_EXPORT void trxAudioShared_EADtoXYZ(float Elevation, float Azimuth, float Distance, float* X, float* Y,
                                        float* Z) {
    if (!X || !Y || !Z) {
        return;
    }
    const double elevation = static_cast<double>(Elevation) * kPi / 180.0;
    const double azimuth = static_cast<double>(Azimuth) * kPi / 180.0;
    const float x = static_cast<float>(std::sin(azimuth));
    const float y = static_cast<float>(std::cos(elevation));
    const float z = static_cast<float>(std::cos(azimuth));
    // sin² + cos² of the azimuth is 1, so the length is at least 1 and this never divides by zero.
    // Example: elevation 90 and azimuth 0 give roughly (0, 0, Distance).
    const float scale = Distance / std::sqrt(x * x + y * y + z * z);
    *X = x * scale;
    *Y = y * scale;
    *Z = z * scale;
}

TRX_EXPORT float trxAudioShared_Randf(KAS_RNGContext* x) {
    if (!x) {
        return 0.0f;
    }
    // Dividing by 2^32 − 1 maps 0xFFFFFFFF to exactly 1, and values close to it also round to 1.0
    // as a float.
    return static_cast<float>(static_cast<double>(nextRandom(*x)) / 4294967295.0);
}

TRX_EXPORT void trxAudioShared_RandSeed(KAS_RNGContext* x, uint32_t seed) {
    if (!x) {
        return;
    }
    *x = {0xF1EA5EEDu, seed, seed, seed};
    for (int i = 0; i < 20; ++i) {
        nextRandom(*x);
    }
}

TRX_EXPORT float trxAudioShared_CalculateAbsoluteAverage(const float* arrayIn, unsigned arraySize) {
    if (!arrayIn || arraySize == 0) {
        return 0.0f;
    }
    // The sum is kept in float, so very long arrays lose precision.
    float sum = 0.0f;
    for (unsigned i = 0; i < arraySize; ++i) {
        sum += std::fabs(arrayIn[i]);
    }
    return sum / static_cast<float>(arraySize);
}

TRX_EXPORT float trxAudioShared_CalculateRMS(const float* arrayIn, unsigned arraySize) {
    if (!arrayIn || arraySize == 0) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (unsigned i = 0; i < arraySize; ++i) {
        sum += arrayIn[i] * arrayIn[i];
    }
    // Example: [3, 4] gives sqrt((9 + 16) / 2) ≈ 3.536.
    return std::sqrt(sum / static_cast<float>(arraySize));
}

TRX_EXPORT void trxAudioShared_ResampleShortToFloat(const int16_t* sIn, int NumShorts, float* fOut,
                                                    int NumFloats) {
    // Dividing by 32767 maps 32767 to 1 and −32768 slightly below −1, at about −1.00003.
    resample(sIn, NumShorts, fOut, NumFloats, [](int16_t s) { return static_cast<float>(s) / 32767.0f; });
}

TRX_EXPORT void trxAudioShared_ResampleFloatToShort(const float* fIn, int NumFloats, int16_t* sOut,
                                                    int NumShorts) {
    resample(fIn, NumFloats, sOut, NumShorts, floatToShort);
}

TRX_EXPORT void* trxAudioShared_Malloc(unsigned size) {
    return std::malloc(size);
}

TRX_EXPORT void trxAudioShared_Free(void* p) {
    std::free(p);
}

TRX_EXPORT void trxAudioShared_AlignedFree(void* p) {
    std::free(p);
}

TRX_EXPORT void trxAudioShared_Memset(void* p, int val, unsigned size) {
    // A null pointer does nothing; a size of 0 writes nothing.
    if (p) {
        std::memset(p, val, size);
    }
}

TRX_EXPORT void trxAudioShared_Memcpy(void* dst, void* src, unsigned size) {
    if (dst && src) {
        std::memcpy(dst, src, size);
    }
}

TRX_EXPORT float trxAudioShared_ClampF(float d, float min, float max) {
    d = d < min ? min : d;
    return d > max ? max : d;
}

TRX_EXPORT int trxAudioShared_ClampI(int d, int min, int max) {
    d = d < min ? min : d;
    return d > max ? max : d;
}
