/*
 * Scalar forms of the block operations, the 16-step offset table, the control words and the empty
 * process hooks. The Scalar functions handle the tails that the vector file leaves over, and they
 * are the reference it must match bit for bit. The four-stream interleavers and
 * getMagnitudeSquaredMono are defined here outside Scalar and move one item at a time, with no
 * vector path in this file.
 */
#include "TRXAudio_DspUtils.h"

#include <cmath>
#include <cstring>

namespace TrxHQ {
namespace Dsp {

const float s_SimdIncTable[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
uint32_t s_FpuCtrlWord = 0;
uint32_t s_SimdCtrlWord = 0;

namespace {

// Items are moved as bytes so that any 32-bit pattern, NaN payloads
// included, arrives unchanged.
inline void copyItem(void* dst, size_t dstIndex, const void* src, size_t srcIndex) {
    std::memcpy(static_cast<char*>(dst) + dstIndex * 4, static_cast<const char*>(src) + srcIndex * 4, 4);
}

} // namespace

namespace Scalar {

void interleave2x32(const void* pin0, const void* pin1, void* pout, size_t num32bitItems) {
    for (size_t i = 0; i < num32bitItems; ++i) {
        copyItem(pout, 2 * i, pin0, i);
        copyItem(pout, 2 * i + 1, pin1, i);
    }
}

void deinterleave2x32(const void* pin, void* pout0, void* pout1, size_t num32bitItems) {
    for (size_t i = 0; i < num32bitItems; ++i) {
        copyItem(pout0, i, pin, 2 * i);
        copyItem(pout1, i, pin, 2 * i + 1);
    }
}

void accumulateSignals(const float* pin, float* pout, size_t nsamps) {
    for (size_t i = 0; i < nsamps; ++i) {
        pout[i] = pout[i] + pin[i];
    }
}

void addSignals(const float* pin0, const float* pin1, float* pout, size_t nsamps) {
    for (size_t i = 0; i < nsamps; ++i) {
        pout[i] = pin0[i] + pin1[i];
    }
}

void mixMono(const float* pin, float* pout, size_t nsamps, float gain) {
    if (gain == 0.0f) {
        return;
    }
    for (size_t i = 0; i < nsamps; ++i) {
        pout[i] = pout[i] + pin[i] * gain;
    }
}

void ampMono(const float* pin, float* pout, size_t nsamps, float gain) {
    for (size_t i = 0; i < nsamps; ++i) {
        pout[i] = pin[i] * gain;
    }
}

float rampRemainder(const float* pin, float* pout, size_t first, size_t nsamps, float gainStart,
                    float gainSlope) {
    // The gain is recomputed from gainStart rather than carried over from the lane gains. For
    // example, first = 32, gainStart = 1 and gainSlope = -0.01 restart at 0.68.
    float gain = gainStart + static_cast<float>(first) * gainSlope;
    for (size_t i = first; i < nsamps; ++i) {
        pout[i] = pin[i] * gain;
        gain += gainSlope;
    }
    // Example: nsamps = 20, first = 16, gainStart = 0 and gainSlope = 0.5 give samples 16..19 the
    // gains 8, 8.5, 9 and 9.5, and the call returns 10. If first equals nsamps, nothing is written
    // and the call returns gainStart + nsamps × gainSlope.
    return gain;
}

float rampMono(const float* pin, float* pout, size_t nsamps, float gainStart, float gainSlope) {
    // A flat ramp is a plain gain. The returned gain stays gainStart, since nothing changes per
    // sample.
    if (gainSlope == 0.0f) {
        ampMono(pin, pout, nsamps, gainStart);
        return gainStart;
    }
    // There is one running gain per lane of a 16-sample pass, each advanced by 16 × gainSlope.
    // This rounds exactly as the vector loop does, which a single gain stepped by gainSlope per
    // sample would not.
    float gains[kL2SampAlignment];
    for (size_t k = 0; k < kL2SampAlignment; ++k) {
        gains[k] = gainStart + gainSlope * s_SimdIncTable[k];
    }
    const float stride = static_cast<float>(kL2SampAlignment) * gainSlope;
    // Only whole passes run in the lane loop. For example, nsamps = 37 gives first = 32, and
    // samples 32..36 go to rampRemainder.
    const size_t first = roundDownPow2(nsamps, kL2SampAlignment);
    for (size_t i = 0; i < first; i += kL2SampAlignment) {
        for (size_t k = 0; k < kL2SampAlignment; ++k) {
            pout[i + k] = pin[i + k] * gains[k];
            gains[k] += stride;
        }
    }
    return rampRemainder(pin, pout, first, nsamps, gainStart, gainSlope);
}

float getPeakLevelMono(const float* pin, size_t nsamps) {
    float peak = 0.0f;
    for (size_t i = 0; i < nsamps; ++i) {
        const float magnitude = std::fabs(pin[i]);
        // A NaN sample compares false and leaves the peak unchanged. An empty block returns 0.
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

} // namespace Scalar

void interleave4x32(const void* pin0, const void* pin1, const void* pin2, const void* pin3, void* pout,
                    size_t num32bitItems) {
    const void* lanes[4] = {pin0, pin1, pin2, pin3};
    for (size_t i = 0; i < num32bitItems; ++i) {
        for (size_t k = 0; k < 4; ++k) {
            copyItem(pout, 4 * i + k, lanes[k], i);
        }
    }
}

void deinterleave4x32(const void* pin, void* pout0, void* pout1, void* pout2, void* pout3,
                      size_t num32bitItems) {
    void* lanes[4] = {pout0, pout1, pout2, pout3};
    for (size_t i = 0; i < num32bitItems; ++i) {
        for (size_t k = 0; k < 4; ++k) {
            copyItem(lanes[k], i, pin, 4 * i + k);
        }
    }
}

float getMagnitudeSquaredMono(const float* pin, size_t nsamps) {
    float sum = 0.0f;
    for (size_t i = 0; i < nsamps; ++i) {
        // Returns the plain sum of squares with no root or mean taken; an empty block gives 0.
        sum += pin[i] * pin[i];
    }
    return sum;
}

void initOnce() {}

void preProcess() {}

void postProcess() {}

void exitOnce() {
#if defined(TRX_PLATFORM_ANDROID)
    // On the Android build, exit runs the post-process hook and then clears both stored control
    // words.
    postProcess();
    s_FpuCtrlWord = 0;
    s_SimdCtrlWord = 0;
#endif
}

// Does nothing; its arguments are ignored.
void breakIfSignal(const float*, float, size_t) {}

} // namespace Dsp
} // namespace TrxHQ
