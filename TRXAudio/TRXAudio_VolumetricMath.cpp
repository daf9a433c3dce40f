/*
 * Provides four-lane logarithm, exponential and sine/cosine kernels, written once against a
 * lane-operations type O and instantiated both for the target's vector lanes and for plain scalar
 * lanes, which serve as the references. Each kernel reduces its argument, by exponent bits or by
 * multiples of ln 2 or pi/4, evaluates a short polynomial through polynomial(), and rebuilds the
 * result from bit masks. absLog and magPhaseToComplexInPlace apply these kernels to spectra held
 * as complex bins. Each public entry goes to its SIMD form, which leaves to the scalar loop
 * whatever four-lane groups cannot cover.
 */
#include "TRXAudio_VolumetricMath.h"

#include <cmath>

namespace {

using TrxHQ::Simd::ScalarLanes;
using SimdLanes = TrxHQ::Simd::Lanes;

// y = ((c0 x + c1) x + c2) x + ..., one rounding per operation.
template <class O, int N> typename O::F polynomial(typename O::F x, const float (&c)[N]) {
    // Horner form with c[0] as the highest-order coefficient: c = {2, 3, 5} gives (2x + 3)x + 5.
    typename O::F y = O::set(c[0]);
    for (int i = 1; i < N; ++i) {
        y = O::add(O::mul(y, x), O::set(c[i]));
    }
    return y;
}

// Two-part ln 2 of the range reductions.
constexpr float kLn2Hi = 0.693359375f;
constexpr float kLn2Lo = -2.12194440e-4f;

template <class O> typename O::F logLanes(typename O::F x) {
    using F = typename O::F;
    using I = typename O::I;
    static const float coefficients[] = {7.0376836292E-2f,  -1.1514610310E-1f, 1.1676998740E-1f,
                                         -1.2420140846E-1f, 1.4249322787E-1f,  -1.6668057665E-1f,
                                         2.0000714765E-1f,  -2.4999993993E-1f, 3.3333331174E-1f};
    const F one = O::set(1.0f);
    // Lanes <= 0 and NaN become NaN at the end; denormals count as the smallest normal.
    const I invalid = O::notGreater(x, O::set(0.0f));
    // Clamping to the smallest normal keeps the exponent field nonzero, so the shift below reads a
    // true exponent; invalid lanes are overwritten with NaN at the end anyway.
    x = O::max(x, O::asFloat(O::seti(0x00800000)));

    const I exponent = O::subi(O::template shiftRight<23>(O::asInt(x)), O::seti(0x7f));
    // Mantissa in [0.5, 1).
    x = O::asFloat(O::ori(O::andnoti(O::seti(0x7f800000), O::asInt(x)), O::asInt(O::set(0.5f))));
    // Setting the exponent field to that of 0.5 puts the mantissa in [0.5, 1), so the exponent
    // gains one: x = 8 gives mantissa 0.5 and e = 4.
    F e = O::add(O::toFloat(exponent), one);

    // Below sqrt(1/2) the mantissa is doubled and the exponent lowered by one.
    const I small = O::less(x, O::set(0.707106781186547524f));
    // doubled is x in small lanes and 0 elsewhere, so x - 1 + doubled gives 2x - 1 there and x - 1
    // otherwise, which keeps the polynomial's argument within about [-0.29, 0.41).
    const F doubled = O::asFloat(O::andi(small, O::asInt(x)));
    x = O::sub(x, one);
    e = O::sub(e, O::asFloat(O::andi(small, O::asInt(one))));
    x = O::add(x, doubled);

    const F z = O::mul(x, x);
    // ln(1 + x) = x - x^2/2 + x^3 P(x), plus e ln 2 in a low and a high part, with the large high
    // part added last so its rounding does not swamp the rest.
    F y = polynomial<O>(x, coefficients);
    y = O::mul(O::mul(y, x), z);
    y = O::add(y, O::mul(e, O::set(kLn2Lo)));
    y = O::sub(y, O::mul(z, O::set(0.5f)));
    x = O::add(O::add(x, y), O::mul(e, O::set(kLn2Hi)));
    // Or-ing the all-ones mask turns invalid lanes into NaN.
    return O::asFloat(O::ori(O::asInt(x), invalid));
}

template <class O> typename O::F expLanes(typename O::F x) {
    using F = typename O::F;
    static const float coefficients[] = {1.9875691500E-4f, 1.3981999507E-3f, 8.3334519073E-3f,
                                         4.1665795894E-2f, 1.6666665459E-1f, 5.0000001201E-1f};
    const F one = O::set(1.0f);
    x = O::max(O::min(x, O::set(88.3762626647949f)), O::set(-88.3762626647949f));

    // n = floor(x log2(e) + 0.5).
    F n = O::add(O::mul(x, O::set(1.44269504088896341f)), O::set(0.5f));
    const F truncated = O::toFloat(O::truncate(n));
    n = O::sub(truncated, O::asFloat(O::andi(O::greater(truncated, n), O::asInt(one))));
    // Subtracting n ln 2 in two parts leaves an accurate remainder r of about |r| <= ln2/2, and
    // exp(x) = 2^n exp(r).
    x = O::sub(O::sub(x, O::mul(n, O::set(kLn2Hi))), O::mul(n, O::set(kLn2Lo)));

    const F z = O::mul(x, x);
    F y = polynomial<O>(x, coefficients);
    // exp(r) is approximated as 1 + r + r^2 P(r).
    y = O::add(O::add(O::mul(y, z), x), one);

    // 2^n from the exponent bits; the clamp keeps n within -127..127.
    const F pow2n = O::asFloat(O::template shiftLeft<23>(O::addi(O::truncate(n), O::seti(0x7f))));
    return O::mul(y, pow2n);
}

// Works on |x| with the sign kept for the sine only, reduces by an even octant j times pi/4, and
// chooses and signs the two polynomials by bits of j. For x = 1, j = 2 and r = 1 - pi/2, about
// -0.571; the sine then takes cosPoly(r), about 0.841, and the cosine takes -sinPoly(r), about
// 0.540.
template <class O> void sincosLanes(typename O::F x, typename O::F* s, typename O::F* c) {
    using F = typename O::F;
    using I = typename O::I;
    static const float sinCoefficients[] = {-1.9515295891E-4f, 8.3321608736E-3f, -1.6666654611E-1f};
    static const float cosCoefficients[] = {2.443315711809948E-005f, -1.388731625493765E-003f,
                                            4.166664568298827E-002f};
    const I signMask = O::seti(static_cast<int32_t>(0x80000000u));
    I signSin = O::andi(O::asInt(x), signMask);
    x = O::asFloat(O::andnoti(signMask, O::asInt(x)));

    // Octant j = (integer part of x 4/pi, plus 1) with its lowest bit cleared.
    I j = O::truncate(O::mul(x, O::set(1.27323954473516f)));
    // Because j is even, r = x - j pi/4 lies within about [-pi/4, pi/4].
    j = O::andi(O::addi(j, O::seti(1)), O::seti(~1));
    const F y = O::toFloat(j);

    // The sine polynomial serves the sine where j mod 4 is 0. Bit 4 of j flips the sine's sign,
    // and the cosine is negated where bit 4 of j - 2 is clear; j = 0 leaves the cosine positive.
    const I usePolySin = O::equali(O::andi(j, O::seti(2)), O::seti(0));
    signSin = O::xori(signSin, O::template shiftLeft<29>(O::andi(j, O::seti(4))));
    const I signCos = O::template shiftLeft<29>(O::andnoti(O::subi(j, O::seti(2)), O::seti(4)));

    // x - j pi/4 in three parts.
    x = O::add(x, O::mul(y, O::set(-0.78515625f)));
    x = O::add(x, O::mul(y, O::set(-2.4187564849853515625e-4f)));
    x = O::add(x, O::mul(y, O::set(-3.77489497744594108e-8f)));
    const F z = O::mul(x, x);

    // cos r is approximated as 1 - r^2/2 + r^4 Q(r^2), and sin r as r + r^3 P(r^2).
    F cosPoly = O::mul(O::mul(polynomial<O>(z, cosCoefficients), z), z);
    cosPoly = O::add(O::sub(cosPoly, O::mul(z, O::set(0.5f))), O::set(1.0f));
    const F sinPoly = O::add(O::mul(O::mul(polynomial<O>(z, sinCoefficients), z), x), x);

    // Swapping by mask before the xor means the sign masks touch only sign bits.
    const F sinValue = O::select(usePolySin, sinPoly, cosPoly);
    const F cosValue = O::select(usePolySin, cosPoly, sinPoly);
    *s = O::asFloat(O::xori(O::asInt(sinValue), signSin));
    *c = O::asFloat(O::xori(O::asInt(cosValue), signCos));
}

// The smallest normal float keeps the logarithm of a zero magnitude finite.
constexpr float kSmallestNormal = 1.1754944e-38f;

// count must be a multiple of 4 and magnitude aligned, as absLogSIMD ensures. Only .re of each bin
// is written, through a stack copy, because dest interleaves re and im.
template <class O> void absLogLanes(const float* magnitude, TrxHQ::complex* dest, int count) {
    for (int i = 0; i < count; i += 4) {
        const typename O::F m = O::abs(O::load(magnitude + i));
        float out[4];
        O::storeu(out, logLanes<O>(O::add(m, O::set(kSmallestNormal))));
        for (int k = 0; k < 4; ++k) {
            dest[i + k].re = out[k];
        }
    }
}

// Bins above length / 2 mirror the lower half: with length 8, b = 6 reads magnitude[2], and b = 4,
// the middle bin, reads magnitude[4].
void magPhaseBin(TrxHQ::complex* filter, const float* magnitude, float scale, int length, int b) {
    const float m = magnitude[b <= length / 2 ? b : length - b];
    const float phi = scale * filter[b].im;
    filter[b].re = m * std::cos(phi);
    filter[b].im = m * std::sin(phi);
}

template <class O>
void magPhaseLanes(TrxHQ::complex* filter, const float* magnitude, float scale, int length) {
    using F = typename O::F;
    const int half = length / 2;
    // Four-lane groups stop short of the middle bin; the group holding it goes
    // bin by bin, and the mirrored half runs in groups of four again.
    const int lower = half & ~3;
    // group scales the phases of bins b..b+3 and stores magnitude times cos and sin back
    // interleaved, overwriting the phases it has just read.
    auto group = [&](int b, F m) {
        F s, c;
        sincosLanes<O>(O::mul(O::set(scale), O::loadUnzipped(&filter[b].re).hi), &s, &c);
        O::storeZipped(&filter[b].re, O::mul(m, c), O::mul(m, s));
    };
    for (int b = 0; b < lower; b += 4) {
        group(b, O::load(magnitude + b));
    }
    // Bins below and above length / 2 read magnitude in opposite directions, so the group that
    // straddles the middle cannot share one load.
    for (int b = lower; b < lower + 4; ++b) {
        magPhaseBin(filter, magnitude, scale, length, b);
    }
    for (int b = lower + 4; b < length; b += 4) {
        // With length 16, half is 8 and lower is 8: the groups at 0 and 4 load magnitude[0..7],
        // bins 8..11 go singly, and the group at 12 loads magnitude[1..4] reversed, so bin 12 gets
        // magnitude[4] and bin 15 gets magnitude[1].
        group(b, O::reverse(O::loadu(magnitude + length - b - 3)));
    }
}

} // namespace

// The vector entry points instantiate the shared kernels with the target's lanes.
v4sf log_ps(v4sf x) {
    return logLanes<SimdLanes>(x);
}
v4sf exp_ps(v4sf x) {
    return expLanes<SimdLanes>(x);
}
void sincos_ps(v4sf x, v4sf* s, v4sf* c) {
    sincosLanes<SimdLanes>(x, s, c);
}
v4sf sin_ps(v4sf x) {
    v4sf s, c;
    sincos_ps(x, &s, &c);
    return s;
}
v4sf cos_ps(v4sf x) {
    v4sf s, c;
    sincos_ps(x, &s, &c);
    return c;
}

namespace TrxHQ {

// The same kernels run with ScalarLanes, so both forms take identical steps.
Float4 log_ps_reference(Float4 x) {
    return logLanes<ScalarLanes>(x);
}
Float4 exp_ps_reference(Float4 x) {
    return expLanes<ScalarLanes>(x);
}
void sincos_ps_reference(Float4 x, Float4* s, Float4* c) {
    sincosLanes<ScalarLanes>(x, s, c);
}

void absLog(const float* magnitude, complex* dest, int length) {
    absLogSIMD(magnitude, dest, length);
}

void absLogSIMD(const float* magnitude, complex* dest, int length) {
    int done = 0;
    if (length > 0 && TrxHQ::Simd::isAligned(magnitude) && TrxHQ::Simd::isAligned(dest)) {
        // With length 10 and aligned arrays, the lanes cover bins 0..7 and absLogScalar handles
        // the last 2; unaligned arrays or a length <= 0 send everything, possibly nothing, to the
        // scalar loop.
        done = length & ~3;
        absLogLanes<SimdLanes>(magnitude, dest, done);
    }
    absLogScalar(magnitude + done, dest + done, length - done);
}

void absLogScalar(const float* magnitude, complex* dest, int length) {
    for (int i = 0; i < length; ++i) {
        // Adding the smallest normal gives a zero magnitude a finite logarithm, as the lane form
        // does.
        dest[i].re = std::log(std::fabs(magnitude[i]) + kSmallestNormal);
    }
}

void magPhaseToComplexInPlace(complex* filter, const float* magnitude, float scale, int length) {
    magPhaseToComplexInPlaceSIMD(filter, magnitude, scale, length);
}

void magPhaseToComplexInPlaceSIMD(complex* filter, const float* magnitude, float scale, int length) {
    // The lane form needs whole groups of four across the full spectrum, so any other length takes
    // the per-bin path.
    if (length > 0 && length % 4 == 0 && TrxHQ::Simd::isAligned(filter) &&
        TrxHQ::Simd::isAligned(magnitude)) {
        magPhaseLanes<SimdLanes>(filter, magnitude, scale, length);
    } else {
        magPhaseToComplexInPlaceScalar(filter, magnitude, scale, length);
    }
}

void magPhaseToComplexInPlaceScalar(complex* filter, const float* magnitude, float scale, int length) {
    for (int b = 0; b < length; ++b) {
        magPhaseBin(filter, magnitude, scale, length, b);
    }
}

} // namespace TrxHQ
