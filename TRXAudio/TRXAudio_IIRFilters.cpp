/*
 * Computes coefficients for first-order low-pass, high-pass and all-pass filters from a 0..1
 * strength and runs them, either on one channel (IIR1Filter) or on four interleaved lanes at once
 * (IIR1FilterV4). Both apply y = b0 x + b1 x1 - a1 y1 and keep x1 and y1 between calls, so buffers
 * must arrive in stream order. The four-lane processBuffer runs a SIMD loop over groups of four
 * frames and passes the remaining frames to filterScalar. When the filter is OFF (every lane OFF
 * for the four-lane class), input is copied and the history is set to the last sample, so
 * switching a mode on later starts from the running signal.
 */
#include "TRXAudio_IIRFilters.h"
#include "TRXAudio_Simd.h"

#include <algorithm>
#include <cstring>

namespace TrxHQ {
namespace Dsp {

// Derives the coefficients for one mode; any mode other than LPF, HPF or APF gets the pass-through
// set b0 = 1, b1 = 0, a1 = 0.
void IIR1Filter::sCalcCoeffsFromMode(FilterMode mode, float strength, float& a1, float& b0, float& b1) {
    // NaN strength counts as 0, like any value below the range.
    const float a = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
    // LPF and HPF rescale b0 and b1 afterwards. The low-pass gets unity gain at DC, where (b0 +
    // b1) / (1 + a1) = 1, and the high-pass gets unity gain at Nyquist, where (b0 - b1) / (1 - a1)
    // = 1.
    float scale = 1.0f;
    switch (mode) {
    case LPF: {
        const float c = (1.0f - a) * (1.0f - a);
        b0 = 1.0f;
        b1 = 1.0f - c;
        a1 = c - 1.0f;
        // Example: strength 0.5 gives c = 0.25, b1 = 0.75, a1 = -0.75, scale = 0.25 / 1.75 = 1/7.
        // Strength 0 gives c = 1, b1 = 0, a1 = 0, scale 1, so the signal passes unchanged.
        scale = (a1 + 1.0f) / (b1 + 1.0f);
        break;
    }
    case HPF:
        b0 = 1.0f;
        b1 = -1.0f;
        a1 = a * a - 1.0f;
        // Example: strength 0.5 gives a1 = -0.75 and scale 0.875. Strength 0 gives a1 = -1, so y -
        // y1 = x - x1 and the input passes through.
        scale = (1.0f - a1) * 0.5f;
        break;
    case APF:
        // b0 equals a1 and b1 is 1, so the magnitude is 1 at every frequency and only the phase
        // changes. Strength 0 gives b0 = 1, which leaves the output equal to the input.
        b0 = (1.0f - a) / (1.0f + a);
        b1 = 1.0f;
        a1 = b0;
        break;
    default:
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        break;
    }
    b0 *= scale;
    b1 *= scale;
}

void IIR1Filter::processBuffer(const float* pin, float* pout, size_t nsamps) {
    if (mode_ == OFF) {
        if (pin != pout) {
            // memmove, because pin and pout may overlap.
            std::memmove(pout, pin, nsamps * sizeof(float));
        }
        if (nsamps > 0) {
            // The history is read from pout, which now holds the input even when pin == pout.
            // Setting x1 and y1 both to the last sample makes the filter start as if it had been
            // passing this signal all along.
            x1_ = y1_ = pout[nsamps - 1];
        }
        return;
    }
    // Each output feeds the next sample's y1, so the samples are processed strictly in order.
    for (size_t n = 0; n < nsamps; ++n) {
        pout[n] = processSample(pin[n]);
    }
}

void IIR1FilterV4::setCoeffs(float a1, float b0, float b1, uint32_t chan) {
    if (chan >= LANES) {
        return;
    }
    a1_[chan] = a1;
    b0_[chan] = b0;
    b1_[chan] = b1;
}

void IIR1FilterV4::setMode(FilterMode mode, uint32_t chan) {
    if (chan < LANES) {
        // Values above APF, such as COUNT, are stored as OFF.
        mode_[chan] = mode > APF ? OFF : mode;
    }
}

void IIR1FilterV4::setParamsModal(FilterMode mode, float strength, uint32_t chan) {
    float a1, b0, b1;
    // Coefficients are set before the mode. Setting mode OFF still writes the pass-through
    // coefficients, which filterScalar uses for that lane.
    IIR1Filter::sCalcCoeffsFromMode(mode, strength, a1, b0, b1);
    setCoeffs(a1, b0, b1, chan);
    setMode(mode, chan);
}

// Copies coefficients and mode but not the filter history. An out-of-range toChan is ignored by
// the setters.
void IIR1FilterV4::replicateChanParams(uint32_t fromChan, uint32_t toChan) {
    if (fromChan >= LANES) {
        return;
    }
    setCoeffs(a1_[fromChan], b0_[fromChan], b1_[fromChan], toChan);
    setMode(static_cast<FilterMode>(mode_[fromChan]), toChan);
}

// The lane argument is ignored; every lane is cleared.
void IIR1FilterV4::resetHistory(uint32_t) {
    for (uint32_t k = 0; k < LANES; ++k) {
        x1_[k] = y1_[k] = 0.0f;
    }
}

bool IIR1FilterV4::allOff() const {
    return std::all_of(mode_, mode_ + LANES, [](uint32_t m) { return m == OFF; });
}

// Applies the difference equation to every lane whatever its mode. A lane set OFF through
// setParamsModal passes unchanged because its coefficients are b0 = 1, b1 = 0, a1 = 0.
void IIR1FilterV4::filterScalar(const float* pins, float* pouts, size_t nsamps) {
    for (size_t n = 0; n < nsamps; ++n) {
        for (uint32_t k = 0; k < LANES; ++k) {
            const float x = pins[LANES * n + k];
            const float y = (b0_[k] * x + b1_[k] * x1_[k]) - a1_[k] * y1_[k];
            x1_[k] = x;
            y1_[k] = y;
            pouts[LANES * n + k] = y;
        }
    }
}

// The copy path is taken only when all four lanes are OFF; one active lane sends every lane
// through filterScalar.
void IIR1FilterV4::processBufferScalar(const float* pins, float* pouts, size_t nsamps) {
    if (!allOff()) {
        filterScalar(pins, pouts, nsamps);
        return;
    }
    if (pins != pouts) {
        std::memmove(pouts, pins, LANES * nsamps * sizeof(float));
    }
    if (nsamps > 0) {
        // The last frame becomes both x1 and y1 of each lane, the same rule as the single-channel
        // OFF path.
        std::memcpy(x1_, pouts + LANES * (nsamps - 1), sizeof(x1_));
        std::memcpy(y1_, x1_, sizeof(y1_));
    }
}

namespace {

using V = Simd::Lanes;

inline V::F step(V::F x, V::F x1, V::F y1, V::F b0, V::F b1, V::F a1) {
    return V::sub(V::add(V::mul(b0, x), V::mul(b1, x1)), V::mul(a1, y1));
}

} // namespace

// Each vector holds one frame of all four lanes. The lanes are independent, so the work is
// parallel across lanes, while frames within a pass stay sequential.
void IIR1FilterV4::processBuffer(const float* pins, float* pouts, size_t nsamps) {
    if (allOff()) {
        processBufferScalar(pins, pouts, nsamps);
        return;
    }
    const V::F b0 = V::loadu(b0_), b1 = V::loadu(b1_), a1 = V::loadu(a1_);
    V::F x1 = V::loadu(x1_), y1 = V::loadu(y1_);
    // Example: nsamps = 10 gives 2 passes covering 8 frames (32 floats); the last 2 frames go to
    // filterScalar.
    const size_t passes = nsamps / 4;
    for (size_t p = 0; p < passes; ++p) {
        const float* in = pins + 16 * p;
        float* out = pouts + 16 * p;
        // All four input frames are read before any output is stored, so in-place works.
        const V::F x0 = V::loadu(in), xa = V::loadu(in + 4), xb = V::loadu(in + 8), xc = V::loadu(in + 12);
        const V::F y0 = step(x0, x1, y1, b0, b1, a1);
        // Each frame uses the previous frame's input and output vectors as its x1 and y1.
        const V::F ya = step(xa, x0, y0, b0, b1, a1);
        const V::F yb = step(xb, xa, ya, b0, b1, a1);
        const V::F yc = step(xc, xb, yb, b0, b1, a1);
        V::storeu(out, y0);
        V::storeu(out + 4, ya);
        V::storeu(out + 8, yb);
        V::storeu(out + 12, yc);
        x1 = xc;
        y1 = yc;
    }
    // The history must be written back before filterScalar, which reads and updates x1_ and y1_
    // from the members.
    V::storeu(x1_, x1);
    V::storeu(y1_, y1);
    filterScalar(pins + 16 * passes, pouts + 16 * passes, nsamps - 4 * passes);
}

} // namespace Dsp
} // namespace TrxHQ
