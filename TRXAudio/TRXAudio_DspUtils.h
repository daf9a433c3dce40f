#pragma once

#include "Platforms/TRXAudio_Platform.h"

#include <cstddef>
#include <cstdint>

// Stateless block operations on 32-bit sample buffers. Every operation takes
// any length and any alignment: 16 samples per pass in vector registers, the
// rest one at a time, and aligned loads and stores when every buffer allows.
namespace TrxHQ {
namespace Dsp {

constexpr size_t kL2SampAlignment = 16;

// Sample offsets within one 16-sample pass.
TRX_EXPORT extern const float s_SimdIncTable[16];
// Cleared by exitOnce on the Android build; nothing sets them otherwise.
TRX_EXPORT extern uint32_t s_FpuCtrlWord;
TRX_EXPORT extern uint32_t s_SimdCtrlWord;

// x rounded down to a multiple of the power of two p.
constexpr size_t roundDownPow2(size_t x, size_t p) {
    return x & ~(p - 1);
}

// The interleavers copy 32-bit items bit for bit; outputs must not overlap inputs.
TRX_EXPORT void interleave2x32(const void* pin0, const void* pin1, void* pout, size_t num32bitItems);
TRX_EXPORT void deinterleave2x32(const void* pin, void* pout0, void* pout1, size_t num32bitItems);
TRX_EXPORT void interleave4x32(const void* pin0, const void* pin1, const void* pin2, const void* pin3,
                               void* pout, size_t num32bitItems);
// Lanes are written 0, 1, 2, 3 for each item, so where two outputs are the
// same buffer the later lane's values remain.
TRX_EXPORT void deinterleave4x32(const void* pin, void* pout0, void* pout1, void* pout2, void* pout3,
                                 size_t num32bitItems);

// These five may run in place (an output equal to an input); partly
// overlapping buffers are not supported.
TRX_EXPORT void accumulateSignals(const float* pin, float* pout, size_t nsamps);
TRX_EXPORT void addSignals(const float* pin0, const float* pin1, float* pout, size_t nsamps);
// A gain equal to 0 returns before anything is read or written.
TRX_EXPORT void mixMono(const float* pin, float* pout, size_t nsamps, float gain);
TRX_EXPORT void ampMono(const float* pin, float* pout, size_t nsamps, float gain);
// Returns the gain of the sample that would follow the block.
TRX_EXPORT float rampMono(const float* pin, float* pout, size_t nsamps, float gainStart, float gainSlope);

TRX_EXPORT float getPeakLevelMono(const float* pin, size_t nsamps);
TRX_EXPORT float getMagnitudeSquaredMono(const float* pin, size_t nsamps);

// Process hooks; nothing in the engine calls them.
TRX_EXPORT void initOnce();
TRX_EXPORT void preProcess();
TRX_EXPORT void postProcess();
TRX_EXPORT void exitOnce();
TRX_EXPORT void breakIfSignal(const float* pin, float threshold, size_t nsamps);

// The same operations one sample at a time, with the same roundings as the
// vector loops (rampMono keeps one running gain per lane of a pass), so the
// two agree bit for bit. The vector versions finish their blocks with these.
namespace Scalar {
void interleave2x32(const void* pin0, const void* pin1, void* pout, size_t num32bitItems);
void deinterleave2x32(const void* pin, void* pout0, void* pout1, size_t num32bitItems);
void accumulateSignals(const float* pin, float* pout, size_t nsamps);
void addSignals(const float* pin0, const float* pin1, float* pout, size_t nsamps);
void mixMono(const float* pin, float* pout, size_t nsamps, float gain);
void ampMono(const float* pin, float* pout, size_t nsamps, float gain);
float rampMono(const float* pin, float* pout, size_t nsamps, float gainStart, float gainSlope);
float getPeakLevelMono(const float* pin, size_t nsamps);
// The samples from first on: the gain restarts at gainStart + first × gainSlope
// and grows by gainSlope per sample; returns the gain after the last one.
float rampRemainder(const float* pin, float* pout, size_t first, size_t nsamps, float gainStart,
                    float gainSlope);
} // namespace Scalar

} // namespace Dsp
} // namespace TrxHQ
