#include "TRXAudio_Platform.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kLogLineBytes = 256;
constexpr uintptr_t kAlignment = 16;

void writeLine(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    __android_log_vprint(ANDROID_LOG_INFO, "TrxAudio", fmt, ap);
    va_end(ap);
}

// The block starts on the next 16-byte boundary that leaves room for the
// system pointer in front of it; ka_FreeSamples reads it back from there.
float* allocAligned(int NumSamples, bool zeroed) {
    if (NumSamples < 0) {
        return nullptr;
    }
    const uint64_t header = sizeof(void*) + kAlignment - 1;
    const uint64_t bytes = static_cast<uint64_t>(NumSamples) * sizeof(float) + header;
    if (bytes > SIZE_MAX) {
        return nullptr;
    }
    void* block =
        zeroed ? std::calloc(1, static_cast<size_t>(bytes)) : std::malloc(static_cast<size_t>(bytes));
    if (!block) {
        return nullptr;
    }
    uintptr_t start =
        (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + kAlignment - 1) & ~(kAlignment - 1);
    reinterpret_cast<void**>(start)[-1] = block;
    return reinterpret_cast<float*>(start);
}

} // namespace

extern "C" {

TRX_EXPORT int64_t trxAudioInternal_GetClocks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + static_cast<int64_t>(ts.tv_nsec) / 1000;
}

TRX_EXPORT int64_t trxAudioInternal_GetClocksPerSecond() {
    return 1000000;
}

// The caller's text is formatted on its own and then prefixed, so a per-cent
// sign in the function name is never read as a conversion.
TRX_EXPORT void trxAudioInternal_Log(const char* functionName, const char* fmt, ...) {
    char text[kLogLineBytes] = {};
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    char line[kLogLineBytes] = {};
    // Longer lines are cut at 254 characters; the line is logged all the same.
    if (std::snprintf(line, kLogLineBytes - 1, "%s: %s", functionName ? functionName : "", text) >= 0) {
        writeLine("%s", line);
    }
}

TRX_EXPORT float* ka_AllocSamples(int NumSamples) {
    return allocAligned(NumSamples, false);
}

TRX_EXPORT float* ka_AllocZeroedSamples(int NumSamples) {
    return allocAligned(NumSamples, true);
}

TRX_EXPORT void ka_FreeSamples(float* Samples) {
    if (Samples) {
        std::free(reinterpret_cast<void**>(Samples)[-1]);
    }
}

} // extern "C"
