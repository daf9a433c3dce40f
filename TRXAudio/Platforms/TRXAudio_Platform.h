#pragma once

#include <cstdint>

#define TRX_EXPORT __attribute__((visibility("default")))

// The platform layer: the engine's only access to clock, log and sample memory.
extern "C" {
TRX_EXPORT int64_t trxAudioInternal_GetClocks();
TRX_EXPORT int64_t trxAudioInternal_GetClocksPerSecond();
TRX_EXPORT void trxAudioInternal_Log(const char* functionName, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// 16-byte aligned, uninitialised; null for a negative count or a failed allocation.
TRX_EXPORT float* ka_AllocSamples(int NumSamples);
// The same, zero-filled; pages the system hands out zeroed stay untouched
// until written, so large responses cost no resident memory before use.
// Freed with ka_FreeSamples.
TRX_EXPORT float* ka_AllocZeroedSamples(int NumSamples);
TRX_EXPORT void ka_FreeSamples(float* Samples);
}
