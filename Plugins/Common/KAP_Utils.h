#pragma once

// Small utilities of the plug-in layer: log sink, coordinate and decibel
// conversions, a random number and wrappers over the memory functions.

#include "TRXAudio_Platform.h"

#include <cstddef>

namespace KapUtil {

// Android: the system log at info priority with the tag "TrxAudio"; macOS:
// standard output. The format is passed on as it stands.
TRX_EXPORT void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Radians; forward is -z, x right, y up.
TRX_EXPORT void SphericalToCartesian(float radius, float azimuth, float elevation, float* x, float* y,
                                     float* z);
TRX_EXPORT void CartesianToSpherical(float x, float y, float z, float* radius, float* azimuth,
                                     float* elevation);

TRX_EXPORT float dbToLinear(float dB);
TRX_EXPORT float linearToDb(float linear);

// Uniform in [0, 1).
TRX_EXPORT float Rand();

TRX_EXPORT void* Malloc(size_t size);
TRX_EXPORT void* AlignedMalloc(size_t size, size_t alignment);
TRX_EXPORT void Free(void* pointer);
TRX_EXPORT void AlignedFree(void* pointer);
TRX_EXPORT void Memset(void* pointer, int value, size_t size);
TRX_EXPORT void Memcpy(void* destination, const void* source, size_t size);

TRX_EXPORT bool IsParentProcess(const char* processName);

} // namespace KapUtil
