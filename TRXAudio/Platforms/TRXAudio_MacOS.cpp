#include "TRXAudio_Platform.h"

#include <mach/mach_time.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kLogTextBytes = 1024;
std::atomic<int64_t> gClocksPerSecond{0};
} // namespace

extern "C" {

TRX_EXPORT int64_t trxAudioInternal_GetClocks() {
    return static_cast<int64_t>(mach_absolute_time());
}

TRX_EXPORT int64_t trxAudioInternal_GetClocksPerSecond() {
    int64_t rate = gClocksPerSecond.load(std::memory_order_relaxed);
    if (rate == 0) {
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        rate = static_cast<int64_t>(1e9 * static_cast<double>(info.denom) / static_cast<double>(info.numer));
        gClocksPerSecond.store(rate, std::memory_order_relaxed);
    }
    return rate;
}

TRX_EXPORT void trxAudioInternal_Log(const char* functionName, const char* fmt, ...) {
    char text[kLogTextBytes] = {};
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    std::printf("%s: %s\n", functionName ? functionName : "", text);
}

// The system allocator there returns 16-byte aligned blocks; asking for the
// alignment keeps that true on every target this layer is built for.
TRX_EXPORT float* ka_AllocSamples(int NumSamples) {
    if (NumSamples < 0) {
        return nullptr;
    }
    const uint64_t bytes = static_cast<uint64_t>(NumSamples) * sizeof(float);
    if (bytes > SIZE_MAX) {
        return nullptr;
    }
    void* block = nullptr;
    if (posix_memalign(&block, 16, bytes ? static_cast<size_t>(bytes) : 1) != 0) {
        return nullptr;
    }
    return static_cast<float*>(block);
}

// calloc leaves fresh pages untouched; a block it returns off the alignment
// is given back and the zeroing done by hand.
TRX_EXPORT float* ka_AllocZeroedSamples(int NumSamples) {
    if (NumSamples < 0) {
        return nullptr;
    }
    const uint64_t bytes = static_cast<uint64_t>(NumSamples) * sizeof(float);
    if (bytes > SIZE_MAX) {
        return nullptr;
    }
    void* block = std::calloc(1, bytes ? static_cast<size_t>(bytes) : 1);
    if (block && (reinterpret_cast<uintptr_t>(block) & 15u) == 0) {
        return static_cast<float*>(block);
    }
    std::free(block);
    float* samples = ka_AllocSamples(NumSamples);
    if (samples) {
        std::memset(samples, 0, static_cast<size_t>(bytes));
    }
    return samples;
}

TRX_EXPORT void ka_FreeSamples(float* Samples) {
    std::free(Samples);
}

} // extern "C"
