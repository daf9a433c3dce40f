#pragma once

#include "TRXAudio_Platform.h"

#include <cstdint>

// Exported utilities for outside callers; the engine itself uses only the
// attenuation curve and the strided gather copy. None of them keeps state,
// and none reports a failure: null buffers and non-positive counts do nothing.
extern "C" {

// State of the random generator, owned by the caller.
struct KAS_RNGContext {
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};

// 1 up to `min` (after `radius` is taken off the distance), falling as
// 1 / sqrt(1 + 16 t^2) with t the position in the range scaled to 0..100,
// 0 beyond `max` or when the range is 0.00001 or less.
TRX_EXPORT float trxAudioShared_CalculateInverseSquaredAttenuationNX3D(float distance, float radius,
                                                                       float min, float max);
// X / (A r^2 + B r + C); 0 when that denominator is below 0.000001.
TRX_EXPORT float trxAudioShared_AttenuationCurve(float r, float X, float A, float B, float C);
}

// dest[i] = src[i * stride]; any non-zero stride, negative ones walking backwards.
TRX_EXPORT void trxAudioShared_strideCopy(float* dest, const float* src, unsigned size, int stride);
// dest[i * stride] = src[i].
TRX_EXPORT void trxAudioShared_strideCopyTo(float* dest, const float* src, unsigned size, int stride);

TRX_EXPORT void trxAudioShared_Sleep(unsigned ms);
// Process time: processor time of the whole process on Android, the
// monotonic clock on macOS.
TRX_EXPORT uint64_t trxAudioShared_GetTimeMs();
TRX_EXPORT uint64_t trxAudioShared_GetTimeClocks();
TRX_EXPORT double trxAudioShared_ClocksToSeconds(int64_t Clocks);
TRX_EXPORT uint64_t trxAudioShared_GetTimeUs();

// One info line tagged "trxAudioShared".
TRX_EXPORT void trxAudioShared_Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Angles in degrees; the result has length `Distance`.
TRX_EXPORT void trxAudioShared_EADtoXYZ(float Elevation, float Azimuth, float Distance, float* X, float* Y,
                                        float* Z);

// A value in [0, 1], both ends included.
TRX_EXPORT float trxAudioShared_Randf(KAS_RNGContext* x);
TRX_EXPORT void trxAudioShared_RandSeed(KAS_RNGContext* x, uint32_t seed);

TRX_EXPORT float trxAudioShared_CalculateAbsoluteAverage(const float* arrayIn, unsigned arraySize);
TRX_EXPORT float trxAudioShared_CalculateRMS(const float* arrayIn, unsigned arraySize);

// Nearest-lower resampling: destination sample i reads the source at the
// integer part of i × (source count / destination count).
TRX_EXPORT void trxAudioShared_ResampleShortToFloat(const int16_t* sIn, int NumShorts, float* fOut,
                                                    int NumFloats);
// Values beyond full scale saturate; NaN gives 0.
TRX_EXPORT void trxAudioShared_ResampleFloatToShort(const float* fIn, int NumFloats, int16_t* sOut,
                                                    int NumShorts);

TRX_EXPORT void* trxAudioShared_Malloc(unsigned size);
TRX_EXPORT void* trxAudioShared_AlignedMalloc(unsigned size, unsigned alignment);
TRX_EXPORT void trxAudioShared_Free(void* p);
TRX_EXPORT void trxAudioShared_AlignedFree(void* p);
TRX_EXPORT void trxAudioShared_Memset(void* p, int val, unsigned size);
TRX_EXPORT void trxAudioShared_Memcpy(void* dst, void* src, unsigned size);

// The lower bound is applied first, so for min > max the result is max.
TRX_EXPORT float trxAudioShared_ClampF(float d, float min, float max);
TRX_EXPORT int trxAudioShared_ClampI(int d, int min, int max);
