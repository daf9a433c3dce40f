#include "TRXAudio_IIRFilters.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#define TRX_IIR_SIMD 1
#elif defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#define TRX_IIR_SIMD 1
#endif

namespace TrxHQ {
namespace Dsp {

void IIR1Filter::sCalcCoeffsFromMode(FilterMode mode, float strength, float& a1, float& b0, float& b1) {
    // NaN strength counts as 0, like any value below the range.
    const float a = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
    float scale = 1.0f;
    switch (mode) {
    case LPF: {
        const float c = (1.0f - a) * (1.0f - a);
        b0 = 1.0f;
        b1 = 1.0f - c;
        a1 = c - 1.0f;
        scale = (a1 + 1.0f) / (b1 + 1.0f);
        break;
    }
    case HPF:
        b0 = 1.0f;
        b1 = -1.0f;
        a1 = a * a - 1.0f;
        scale = (1.0f - a1) * 0.5f;
        break;
    case APF:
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
            std::memmove(pout, pin, nsamps * sizeof(float));
        }
        if (nsamps > 0) {
            x1_ = y1_ = pout[nsamps - 1];
        }
        return;
    }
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
        mode_[chan] = mode > APF ? OFF : mode;
    }
}

void IIR1FilterV4::setParamsModal(FilterMode mode, float strength, uint32_t chan) {
    float a1, b0, b1;
    IIR1Filter::sCalcCoeffsFromMode(mode, strength, a1, b0, b1);
    setCoeffs(a1, b0, b1, chan);
    setMode(mode, chan);
}

void IIR1FilterV4::replicateChanParams(uint32_t fromChan, uint32_t toChan) {
    if (fromChan >= LANES) {
        return;
    }
    setCoeffs(a1_[fromChan], b0_[fromChan], b1_[fromChan], toChan);
    setMode(static_cast<FilterMode>(mode_[fromChan]), toChan);
}

void IIR1FilterV4::resetHistory(uint32_t) {
    for (uint32_t k = 0; k < LANES; ++k) {
        x1_[k] = y1_[k] = 0.0f;
    }
}

bool IIR1FilterV4::allOff() const {
    return std::all_of(mode_, mode_ + LANES, [](uint32_t m) { return m == OFF; });
}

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

void IIR1FilterV4::processBufferScalar(const float* pins, float* pouts, size_t nsamps) {
    if (!allOff()) {
        filterScalar(pins, pouts, nsamps);
        return;
    }
    if (pins != pouts) {
        std::memmove(pouts, pins, LANES * nsamps * sizeof(float));
    }
    if (nsamps > 0) {
        std::memcpy(x1_, pouts + LANES * (nsamps - 1), sizeof(x1_));
        std::memcpy(y1_, x1_, sizeof(y1_));
    }
}

#if defined(TRX_IIR_SIMD)
namespace {

#if defined(__SSE__)
using Lanes = __m128;
inline Lanes load(const float* p) {
    return _mm_loadu_ps(p);
}
inline void store(float* p, Lanes v) {
    _mm_storeu_ps(p, v);
}
inline Lanes step(Lanes x, Lanes x1, Lanes y1, Lanes b0, Lanes b1, Lanes a1) {
    return _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(a1, y1));
}
#else
using Lanes = float32x4_t;
inline Lanes load(const float* p) {
    return vld1q_f32(p);
}
inline void store(float* p, Lanes v) {
    vst1q_f32(p, v);
}
// Separate multiplies and adds: the fused forms would round differently from the reference.
inline Lanes step(Lanes x, Lanes x1, Lanes y1, Lanes b0, Lanes b1, Lanes a1) {
    return vsubq_f32(vaddq_f32(vmulq_f32(b0, x), vmulq_f32(b1, x1)), vmulq_f32(a1, y1));
}
#endif

} // namespace

void IIR1FilterV4::processBuffer(const float* pins, float* pouts, size_t nsamps) {
    if (allOff()) {
        processBufferScalar(pins, pouts, nsamps);
        return;
    }
    const Lanes b0 = load(b0_), b1 = load(b1_), a1 = load(a1_);
    Lanes x1 = load(x1_), y1 = load(y1_);
    const size_t passes = nsamps / 4;
    for (size_t p = 0; p < passes; ++p) {
        const float* in = pins + 16 * p;
        float* out = pouts + 16 * p;
        // All four input frames are read before any output is stored, so in-place works.
        const Lanes x0 = load(in), xa = load(in + 4), xb = load(in + 8), xc = load(in + 12);
        const Lanes y0 = step(x0, x1, y1, b0, b1, a1);
        const Lanes ya = step(xa, x0, y0, b0, b1, a1);
        const Lanes yb = step(xb, xa, ya, b0, b1, a1);
        const Lanes yc = step(xc, xb, yb, b0, b1, a1);
        store(out, y0);
        store(out + 4, ya);
        store(out + 8, yb);
        store(out + 12, yc);
        x1 = xc;
        y1 = yc;
    }
    store(x1_, x1);
    store(y1_, y1);
    filterScalar(pins + 16 * passes, pouts + 16 * passes, nsamps - 4 * passes);
}
#else
void IIR1FilterV4::processBuffer(const float* pins, float* pouts, size_t nsamps) {
    processBufferScalar(pins, pouts, nsamps);
}
#endif

} // namespace Dsp
} // namespace TrxHQ
