#include "TRXAudio_Resample.h"

#include "TRXAudio_Constants.h"
#include "TRXAudio_HRTFDataset.h"

#include <cstdint>
#include <cstring>

namespace TrxHQ {

namespace {

constexpr int POLYPHASE_LENGTH = 128;
constexpr int POLYPHASE_DEST_RATE = 44100;
constexpr int POLYPHASE_SOURCE_RATE = HRTF_DEFAULT_SAMPLE_RATE;

void resamplePolyPhase(float* ir, int outputCount) {
    float padded[PADDING + POLYPHASE_LENGTH + PADDING] = {};
    std::memcpy(padded + PADDING, ir, sizeof(float) * POLYPHASE_LENGTH);

    // k is the filter phase, p the newest input sample under the filter. Each
    // output moves 160/147 input samples on: one, plus one more whenever the
    // phase wraps.
    int k = 0;
    int p = 0;
    for (int o = 0; o < outputCount + DISPLACEMENT; ++o) {
        float sum = 0.0f;
        for (int j = 0; k + POLYPHASE_INTERPOLATION * j < KERNEL_LENGTH; ++j) {
            sum += polyPhaseIR[k + POLYPHASE_INTERPOLATION * j] * padded[PADDING + p - j];
        }
        // The first outputs only fill the filter's group delay.
        if (o >= DISPLACEMENT) {
            ir[o - DISPLACEMENT] = sum;
        }
        k += POLYPHASE_DECIMATION - POLYPHASE_INTERPOLATION;
        if (k > POLYPHASE_INTERPOLATION) {
            k -= POLYPHASE_INTERPOLATION;
            p += 2;
        } else {
            p += 1;
        }
    }
}

// Samples past the end of the response read as silence.
float sampleAt(const float* ir, int length, int index) {
    return index >= 0 && index < length ? ir[index] : 0.0f;
}

float linearSample(const float* ir, int length, int s, int srcRate, int destRate) {
    const float pos = static_cast<float>(static_cast<int64_t>(s) * srcRate) / static_cast<float>(destRate);
    const int i = static_cast<int>(pos);
    const float t = pos - static_cast<float>(i);
    return t * sampleAt(ir, length, i + 1) + (1.0f - t) * sampleAt(ir, length, i);
}

// In place: output s reads input samples at or behind s when upsampling (so it
// runs backwards) and at or ahead of s when downsampling (so it runs forwards);
// either way nothing is read after it has been overwritten. Output 0 of an
// upsampling pass reads sample 1 only with weight 0.
void resampleLinear(float* ir, int length, int outputCount, int srcRate, int destRate) {
    if (srcRate < destRate) {
        for (int s = outputCount - 1; s >= 0; --s) {
            ir[s] = linearSample(ir, length, s, srcRate, destRate);
        }
    } else {
        for (int s = 0; s < outputCount; ++s) {
            ir[s] = linearSample(ir, length, s, srcRate, destRate);
        }
    }
}

} // namespace

void resampleInPlace(float* ir, int length, int srcRate, int destRate, bool highQuality) {
    if (srcRate == destRate || destRate < SAMPLE_RATE_MINIMUM || destRate > SAMPLE_RATE_MAXIMUM) {
        return;
    }
    const int outputCount = static_cast<int>(static_cast<float>(length) * static_cast<float>(destRate) /
                                             static_cast<float>(HRTF_DEFAULT_SAMPLE_RATE));
    // The polyphase table is a 48 kHz design: a response at any other rate
    // would come out time-scaled, so it takes the linear path.
    if (highQuality && length == POLYPHASE_LENGTH && destRate == POLYPHASE_DEST_RATE &&
        srcRate == POLYPHASE_SOURCE_RATE) {
        resamplePolyPhase(ir, outputCount);
    } else {
        resampleLinear(ir, length, outputCount, srcRate, destRate);
    }
    for (int s = outputCount; s < length; ++s) {
        ir[s] = 0.0f;
    }
}

} // namespace TrxHQ
