// Shows the platform layer at work: a log line, an aligned sample buffer and
// the clock timing a short loop.
#include "TRXAudio_Platform.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

int main() {
    const int64_t start = trxAudioInternal_GetClocks();
    float* samples = ka_AllocSamples(48000);
    double sum = 0;
    for (int i = 0; i < 48000; ++i) {
        samples[i] = static_cast<float>(i % 100) / 100.0f;
        sum += samples[i];
    }
    ka_FreeSamples(samples);
    const int64_t elapsed = trxAudioInternal_GetClocks() - start;
    trxAudioInternal_Log("platform_demo", "filled one second of samples (sum %.1f) in %" PRId64 " us", sum,
                         elapsed * 1000000 / trxAudioInternal_GetClocksPerSecond());
    return 0;
}
