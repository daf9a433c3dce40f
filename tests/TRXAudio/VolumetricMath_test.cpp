/*
 * Tests the four-lane log, exp and sin/cos for accuracy against the double-precision C library and
 * for bit-exact agreement with their scalar references, then the two spectral helpers: absLog,
 * which writes log(|x| + FLT_MIN) into the real parts of a complex buffer, and
 * magPhaseToComplexInPlace, which turns mirrored magnitudes and scaled phases into complex bins.
 * Buffers come from the engine's aligned allocator, with spare slots past the end for sentinels
 * and for deliberate misalignment.
 */
#include "TRXAudio_Buffers.h"
#include "TRXAudio_VolumetricMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using TrxHQ::complex;

namespace {

// The bytes are copied with memcpy, which reinterprets the four floats as the vector type without
// aliasing through a pointer cast.
v4sf toLanes(const Float4& f) {
    v4sf v;
    std::memcpy(&v, &f, sizeof(v));
    return v;
}
Float4 fromLanes(const v4sf& v) {
    Float4 f;
    std::memcpy(&f, &v, sizeof(f));
    return f;
}

// Distance in units in the last place between two finite floats of one sign.
double ulps(float got, double exact) {
    // One ulp is the spacing above the exact value rounded to float; at exact = 1.0 it is 2^-23,
    // so an error of 3.6e-7 counts as about three ulps.
    const float rounded = static_cast<float>(exact);
    const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
    return std::fabs(got - exact) / ulp;
}

// Runs a four-lane function and its reference over `inputs`, four at a time,
// and checks that they agree bit for bit.
void expectSimdEqualsReference(const std::vector<float>& inputs, v4sf (*simd)(v4sf),
                               Float4 (*reference)(Float4), const char* name) {
    // Inputs are taken four at a time and a trailing remainder is skipped; two lanes match when
    // their bits are identical or when both are NaN, whatever the NaN payload.
    for (size_t i = 0; i + 4 <= inputs.size(); i += 4) {
        Float4 in;
        std::memcpy(in.lane, &inputs[i], sizeof(in.lane));
        const Float4 a = fromLanes(simd(toLanes(in))), b = reference(in);
        for (int k = 0; k < 4; ++k) {
            const bool same = std::memcmp(&a.lane[k], &b.lane[k], sizeof(float)) == 0 ||
                              (std::isnan(a.lane[k]) && std::isnan(b.lane[k]));
            ASSERT_TRUE(same) << name << "(" << in.lane[k] << "): " << a.lane[k] << " vs " << b.lane[k];
        }
    }
}

std::vector<float> sweep(float lo, float hi, int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        // Both ends are included; n must be at least 2 because the step divides by n - 1.
        v[i] = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(n - 1);
    }
    return v;
}

std::vector<float> logSweep() {
    std::vector<float> v;
    // Geometric steps of 1.73% cover almost the whole positive normal range, then a dense linear
    // sweep goes around 1, where the logarithm is close to zero; the length is rounded down to a
    // multiple of four so the four-lane comparison skips no input.
    for (double x = 1e-37; x < 1e38; x *= 1.0173) {
        v.push_back(static_cast<float>(x));
    }
    for (float x : sweep(0.5f, 2.0f, 4000)) {
        v.push_back(x);
    }
    v.resize(v.size() & ~size_t(3));
    return v;
}

Float4 sinReference(Float4 x) {
    Float4 s, c;
    // The reference computes sine and cosine together; these wrappers keep one result each so they
    // fit the single-output function pointer.
    TrxHQ::sincos_ps_reference(x, &s, &c);
    return s;
}
Float4 cosReference(Float4 x) {
    Float4 s, c;
    TrxHQ::sincos_ps_reference(x, &s, &c);
    return c;
}

TEST(VectorMath, LogAgainstLibm) {
    double worst = 0;
    for (float x : logSweep()) {
        const Float4 r = TrxHQ::log_ps_reference(Float4{{x, x, x, x}});
        const double exact = std::log(static_cast<double>(x));
        // Near x = 1 the result is tiny; there count against ulps of 1e-7 absolute.
        worst = std::max(worst, std::fabs(exact) < 1e-3 ? std::fabs(r.lane[0] - exact) / 1e-7
                                                        : ulps(r.lane[0], exact));
    }
    EXPECT_LT(worst, 3.0);
    expectSimdEqualsReference(logSweep(), log_ps, TrxHQ::log_ps_reference, "log");
}

TEST(VectorMath, ExpAgainstLibm) {
    // The sweep stays between -87 and 88.3, where the result is a finite normal float, so ulps are
    // well defined.
    const std::vector<float> xs = sweep(-87.0f, 88.3f, 40000);
    double worst = 0;
    for (float x : xs) {
        const Float4 r = TrxHQ::exp_ps_reference(Float4{{x, x, x, x}});
        worst = std::max(worst, ulps(r.lane[0], std::exp(static_cast<double>(x))));
    }
    EXPECT_LT(worst, 3.0);
    expectSimdEqualsReference(xs, exp_ps, TrxHQ::exp_ps_reference, "exp");
}

TEST(VectorMath, SinCosAgainstLibm) {
    const std::vector<float> xs = sweep(-200.0f, 200.0f, 40000);
    double worst = 0;
    for (float x : xs) {
        Float4 s, c;
        TrxHQ::sincos_ps_reference(Float4{{x, x, x, x}}, &s, &c);
        worst = std::max(worst, std::fabs(s.lane[0] - std::sin(static_cast<double>(x))));
        worst = std::max(worst, std::fabs(c.lane[0] - std::cos(static_cast<double>(x))));
    }
    // The error is absolute rather than in ulps, since near the zero crossings of sine and cosine
    // an ulp becomes arbitrarily small.
    EXPECT_LT(worst, 2.0 * FLT_EPSILON);
    expectSimdEqualsReference(xs, sin_ps, sinReference, "sin");
    expectSimdEqualsReference(xs, cos_ps, cosReference, "cos");
}

TEST(VectorMath, SpecialValues) {
    // Zero, a negative value and NaN all give NaN, and log(1) is exactly 0; FLT_MIN reads
    // ln(FLT_MIN), the same value that absLog produces below for a zero magnitude.
    const Float4 logs = fromLanes(log_ps(toLanes(Float4{{0.0f, -2.0f, NAN, 1.0f}})));
    EXPECT_TRUE(std::isnan(logs.lane[0]));
    EXPECT_TRUE(std::isnan(logs.lane[1]));
    EXPECT_TRUE(std::isnan(logs.lane[2]));
    EXPECT_EQ(logs.lane[3], 0.0f);
    EXPECT_NEAR(fromLanes(log_ps(toLanes(Float4{{FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN}}))).lane[0], -87.336544f,
                1e-5f);

    // exp(0) is exactly 1, -200 underflows to 0, and exp(1) lands within 3e-7 of e.
    const Float4 exps = fromLanes(exp_ps(toLanes(Float4{{0.0f, 200.0f, -200.0f, 1.0f}})));
    EXPECT_EQ(exps.lane[0], 1.0f);
    // Clamped to the largest argument with a finite result.
    EXPECT_LT(ulps(exps.lane[1], std::exp(static_cast<double>(88.3762626647949f))), 3.0);
    EXPECT_EQ(exps.lane[2], 0.0f);
    EXPECT_NEAR(exps.lane[3], 2.7182817f, 3e-7f);

    v4sf s, c;
    // Negative zero keeps its sign through sine, and the floats nearest pi/2 and pi give 1 and -1
    // within 1e-7.
    sincos_ps(toLanes(Float4{{0.0f, -0.0f, 1.5707964f, 3.1415927f}}), &s, &c);
    const Float4 sv = fromLanes(s), cv = fromLanes(c);
    EXPECT_EQ(sv.lane[0], 0.0f);
    EXPECT_EQ(cv.lane[0], 1.0f);
    EXPECT_TRUE(std::signbit(sv.lane[1]));
    EXPECT_NEAR(sv.lane[2], 1.0f, 1e-7f);
    EXPECT_NEAR(cv.lane[3], -1.0f, 1e-7f);
}

// Aligned sample and complex buffers from the engine allocator, released at scope end.
template <typename T> struct Aligned {
    // Four elements beyond n leave room for a sentinel past the end and for a pointer shifted by
    // one slot.
    explicit Aligned(int n) : p(TrxHQ::AlignedAllocator<T>::alloc(n + 4)) {}
    ~Aligned() { TrxHQ::AlignedAllocator<T>::free(p); }
    T* p;
};

TEST(AbsLog, ZeroNegativeAndRemainder) {
    const float values[] = {0.0f, -2.0f, 2.0f, 1.0f, 0.5f, -1e-30f, 123.0f};
    // Lengths 0 to 7 cover empty input, one group of four and every remainder; the prefilled
    // destination shows that imaginary parts keep 42 and that the slot at index length is never
    // touched.
    for (int length = 0; length <= 7; ++length) {
        Aligned<float> mag(length);
        Aligned<complex> dest(length);
        for (int i = 0; i < length + 4; ++i) {
            dest.p[i] = {-5.0f, 42.0f};
        }
        std::memcpy(mag.p, values, sizeof(float) * length);
        TrxHQ::absLog(mag.p, dest.p, length);
        for (int i = 0; i < length; ++i) {
            // Zero reads ln(FLT_MIN) rather than minus infinity because FLT_MIN is added to |x|
            // first, and -1e-30 is taken by its magnitude.
            EXPECT_LT(ulps(dest.p[i].re, std::log(std::fabs(static_cast<double>(values[i])) + FLT_MIN)), 3.0)
                << "length " << length << " index " << i;
            EXPECT_EQ(dest.p[i].im, 42.0f);
        }
        EXPECT_EQ(dest.p[length].re, -5.0f);
    }
    Aligned<complex> dest(1);
    const float zero = 0.0f;
    TrxHQ::absLogScalar(&zero, dest.p, 1);
    EXPECT_NEAR(dest.p[0].re, -87.336544f, 1e-5f);
}

TEST(AbsLog, SimdAndScalarAgreeAlignedOrNot) {
    // 1003 is not a multiple of four, so the remainder path runs as well; the magnitudes span
    // powers of ten from 1e-10 to 1e9 times values up to 1000.
    const int length = 1003;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    Aligned<float> mag(length + 1);
    for (int i = 0; i < length + 1; ++i) {
        mag.p[i] = u(rng) * std::pow(10.0f, static_cast<float>(i % 20 - 10));
    }
    Aligned<complex> scalar(length + 1), simd(length + 1);
    TrxHQ::absLogScalar(mag.p, scalar.p, length);
    TrxHQ::absLogSIMD(mag.p, simd.p, length);
    for (int i = 0; i < length; ++i) {
        // The vector path may differ from the scalar path by less than three ulps in each bin.
        ASSERT_LT(ulps(simd.p[i].re, scalar.p[i].re), 3.0) << i;
    }
    // Misaligned destination or source: the library logarithm throughout.
    TrxHQ::absLog(mag.p, simd.p + 1, length);
    for (int i = 0; i < length; ++i) {
        ASSERT_EQ(simd.p[i + 1].re, scalar.p[i].re) << i;
    }
    TrxHQ::absLog(mag.p + 1, simd.p, length);
    TrxHQ::absLogScalar(mag.p + 1, scalar.p, length);
    for (int i = 0; i < length; ++i) {
        ASSERT_EQ(simd.p[i].re, scalar.p[i].re) << i;
    }
}

// The rule written out in double precision.
std::vector<complex> magPhaseExpected(const complex* filter, const float* magnitude, float scale,
                                      int length) {
    std::vector<complex> out(length);
    for (int b = 0; b < length; ++b) {
        // Bins above length/2 take the magnitude of bin length - b, so with length 8 bin 5 takes
        // magnitude 3; the phase is the scale times the imaginary part of the filter, and its real
        // part is ignored.
        const double m = magnitude[b <= length / 2 ? b : length - b];
        const double phi = static_cast<double>(scale * filter[b].im);
        out[b] = {static_cast<float>(m * std::cos(phi)), static_cast<float>(m * std::sin(phi))};
    }
    return out;
}

TEST(MagPhase, MirroredMagnitudesWithZeroPhase) {
    for (int length : {8, 6}) {
        Aligned<float> mag(length);
        Aligned<complex> filter(length);
        for (int i = 0; i <= length / 2; ++i) {
            mag.p[i] = 10.0f + static_cast<float>(i);
        }
        for (int i = 0; i < length; ++i) {
            // Real parts of 99 must be overwritten, and zero phase leaves every bin real with its
            // mirrored magnitude.
            filter.p[i] = {99.0f, 0.0f};
        }
        TrxHQ::magPhaseToComplexInPlace(filter.p, mag.p, 1.0f, length);
        for (int b = 0; b < length; ++b) {
            EXPECT_EQ(filter.p[b].re, mag.p[b <= length / 2 ? b : length - b]) << length << " bin " << b;
            EXPECT_EQ(filter.p[b].im, 0.0f);
        }
    }
}

TEST(MagPhase, SimdFollowsTheRuleForEveryShape) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    // Multiples of 16 are what the engine uses; 4 and 12 put the middle bin inside a four-bin group.
    for (int length : {4, 12, 16, 20, 64, 1024, 6, 9}) {
        // 6 and 9 are not multiples of four; at 9 the middle index length/2 is 4 and bin 5 mirrors
        // onto it. The misaligned pass shifts only the magnitude pointer, by one float.
        for (bool misalign : {false, true}) {
            Aligned<float> mag(length + 1);
            Aligned<complex> filter(length + 1);
            float* m = mag.p + (misalign ? 1 : 0);
            for (int i = 0; i <= length / 2; ++i) {
                m[i] = std::fabs(u(rng));
            }
            for (int i = 0; i < length; ++i) {
                filter.p[i] = {0.0f, u(rng)};
            }
            const std::vector<complex> expected = magPhaseExpected(filter.p, m, 1.7f, length);
            TrxHQ::magPhaseToComplexInPlace(filter.p, m, 1.7f, length);
            for (int b = 0; b < length; ++b) {
                // The tolerance grows with the magnitude: 4e-7 absolute plus 4e-7 per unit of
                // magnitude.
                const double tol = 4e-7 * (1.0 + std::fabs(m[b <= length / 2 ? b : length - b]));
                ASSERT_NEAR(filter.p[b].re, expected[b].re, tol) << length << " bin " << b;
                ASSERT_NEAR(filter.p[b].im, expected[b].im, tol) << length << " bin " << b;
            }
        }
    }
}

} // namespace
