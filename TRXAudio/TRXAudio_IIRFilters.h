#pragma once

#include "Platforms/TRXAudio_Platform.h"

#include <cstddef>
#include <cstdint>

namespace TrxHQ {
namespace Dsp {

enum FilterMode : uint32_t {
    OFF = 0,
    LPF = 1,
    HPF = 2,
    APF = 3,
    COUNT = 4,
};

// First-order recursive filter: y = (b0 x + b1 x1) - a1 y1.
class TRX_EXPORT IIR1Filter {
public:
    IIR1Filter() { init(); }
    IIR1Filter(FilterMode mode, float strength) {
        init();
        setParamsModal(mode, strength);
    }

    // Turns a mode and a strength in 0..1 (clamped) into a1, b0 and b1.
    static void sCalcCoeffsFromMode(FilterMode mode, float strength, float& a1, float& b0, float& b1);

    // pin may equal pout.
    void processBuffer(const float* pin, float* pout, size_t nsamps);

    void init() {
        setParamsModal(OFF, 0.0f);
        resetHistory();
        simdPad[0] = simdPad[1] = 0;
    }
    void setCoeffs(float a1, float b0, float b1) {
        a1_ = a1;
        b0_ = b0;
        b1_ = b1;
    }
    void setMode(FilterMode mode) { mode_ = mode > APF ? OFF : mode; }
    void setParamsModal(FilterMode mode, float strength) {
        float a1, b0, b1;
        sCalcCoeffsFromMode(mode, strength, a1, b0, b1);
        setCoeffs(a1, b0, b1);
        setMode(mode);
    }
    void setHistory(float x1, float y1) {
        x1_ = x1;
        y1_ = y1;
    }
    void resetHistory() { setHistory(0.0f, 0.0f); }
    float getLastInput() const { return x1_; }
    float getLastOutput() const { return y1_; }
    FilterMode getMode() const { return static_cast<FilterMode>(mode_); }
    float processSample(float x) {
        const float y = (b0_ * x + b1_ * x1_) - a1_ * y1_;
        x1_ = x;
        y1_ = y;
        return y;
    }

private:
    float b0_;
    float b1_;
    float a1_;
    float x1_;
    float y1_;
    uint32_t mode_;
    [[maybe_unused]] uint32_t simdPad[2]; // keeps the size at two whole vectors
};

// Four independent first-order filters over interleaved frames: float 4n + k
// of a buffer is frame n of lane k. One SIMD vector holds each state array.
class alignas(16) IIR1FilterV4 {
public:
    static constexpr uint32_t LANES = 4;

    IIR1FilterV4() { init(); }

    // Argument order follows the outputs of sCalcCoeffsFromMode.
    // Setters ignore a lane outside 0..3.
    void setCoeffs(float a1, float b0, float b1, uint32_t chan);
    void setMode(FilterMode mode, uint32_t chan);
    void setParamsModal(FilterMode mode, float strength, uint32_t chan);
    void replicateChanParams(uint32_t fromChan, uint32_t toChan);
    // Clears the history of all four lanes: the near-field head shadow filters
    // both ears (duplicated to four lanes) from silence.
    void resetHistory(uint32_t chan = 0);

    // Filters nsamps frames (4 * nsamps floats); pins may equal pouts. Any
    // frame count and alignment works; the SIMD loop takes four frames a pass.
    void processBuffer(const float* pins, float* pouts, size_t nsamps);
    // The same, one lane and one frame at a time: the reference of the SIMD loop.
    void processBufferScalar(const float* pins, float* pouts, size_t nsamps);

    void init() {
        for (uint32_t k = 0; k < LANES; ++k) {
            setParamsModal(OFF, 0.0f, k);
            simdPad[0][k] = simdPad[1][k] = 0;
        }
        resetHistory();
    }
    // Lanes outside 0..3 read as a silent, switched-off lane.
    float getLastInput(uint32_t chan) const { return chan < LANES ? x1_[chan] : 0.0f; }
    float getLastOutput(uint32_t chan) const { return chan < LANES ? y1_[chan] : 0.0f; }
    FilterMode getMode(uint32_t chan) const {
        return chan < LANES ? static_cast<FilterMode>(mode_[chan]) : OFF;
    }

private:
    bool allOff() const;
    void filterScalar(const float* pins, float* pouts, size_t nsamps);

    float b0_[4];
    float b1_[4];
    float a1_[4];
    float x1_[4];
    float y1_[4];
    uint32_t mode_[4];
    uint32_t simdPad[2][4];
};

static_assert(sizeof(IIR1Filter) == 32, "IIR1Filter fills two whole vectors");
static_assert(sizeof(IIR1FilterV4) == 128, "IIR1FilterV4 is eight whole vectors");

} // namespace Dsp
} // namespace TrxHQ
