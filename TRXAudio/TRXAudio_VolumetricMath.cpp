#include "TRXAudio_VolumetricMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Each lane set (plain C++, SSE2, NEON) offers the same operations, so that the
// algorithms below are written once. Masks are integer lanes of all ones or zero.

struct ScalarOps {
    using F = Float4;
    struct I {
        uint32_t lane[4];
    };

    template <typename R, typename Fn> static R map(Fn fn) {
        R r;
        for (int k = 0; k < 4; ++k) {
            r.lane[k] = fn(k);
        }
        return r;
    }
    static uint32_t mask(bool b) { return b ? 0xFFFFFFFFu : 0u; }

    static F set(float a) {
        return map<F>([&](int) { return a; });
    }
    static I seti(int32_t a) {
        return map<I>([&](int) { return static_cast<uint32_t>(a); });
    }
    static F load(const float* p) {
        return map<F>([&](int k) { return p[k]; });
    }
    static F loadu(const float* p) { return load(p); }
    static void store(float* p, F a) { std::memcpy(p, a.lane, sizeof(a.lane)); }
    static F reverse(F a) {
        return map<F>([&](int k) { return a.lane[3 - k]; });
    }
    static F loadImag(const TrxHQ::complex* p) {
        return map<F>([&](int k) { return p[k].im; });
    }
    static void storeComplex(TrxHQ::complex* p, F re, F im) {
        for (int k = 0; k < 4; ++k) {
            p[k] = {re.lane[k], im.lane[k]};
        }
    }

    static F add(F a, F b) {
        return map<F>([&](int k) { return a.lane[k] + b.lane[k]; });
    }
    static F sub(F a, F b) {
        return map<F>([&](int k) { return a.lane[k] - b.lane[k]; });
    }
    static F mul(F a, F b) {
        return map<F>([&](int k) { return a.lane[k] * b.lane[k]; });
    }
    // The second operand wins when either is NaN, as in SSE.
    static F min(F a, F b) {
        return map<F>([&](int k) { return a.lane[k] < b.lane[k] ? a.lane[k] : b.lane[k]; });
    }
    static F max(F a, F b) {
        return map<F>([&](int k) { return a.lane[k] > b.lane[k] ? a.lane[k] : b.lane[k]; });
    }

    // Lane by lane: GCC 12 for 32-bit ARM at -O3 miscompiled the same
    // reinterpretation done as one copy of the whole array.
    static I asInt(F a) {
        return map<I>([&](int k) {
            uint32_t u;
            std::memcpy(&u, &a.lane[k], sizeof(u));
            return u;
        });
    }
    static F asFloat(I a) {
        return map<F>([&](int k) {
            float f;
            std::memcpy(&f, &a.lane[k], sizeof(f));
            return f;
        });
    }
    static I andi(I a, I b) {
        return map<I>([&](int k) { return a.lane[k] & b.lane[k]; });
    }
    static I ori(I a, I b) {
        return map<I>([&](int k) { return a.lane[k] | b.lane[k]; });
    }
    static I xori(I a, I b) {
        return map<I>([&](int k) { return a.lane[k] ^ b.lane[k]; });
    }
    static I andnoti(I a, I b) {
        return map<I>([&](int k) { return ~a.lane[k] & b.lane[k]; });
    }
    static I addi(I a, I b) {
        return map<I>([&](int k) { return a.lane[k] + b.lane[k]; });
    }
    static I subi(I a, I b) {
        return map<I>([&](int k) { return a.lane[k] - b.lane[k]; });
    }
    static I shl23(I a) {
        return map<I>([&](int k) { return a.lane[k] << 23; });
    }
    static I shl29(I a) {
        return map<I>([&](int k) { return a.lane[k] << 29; });
    }
    static I shr23(I a) {
        return map<I>([&](int k) { return a.lane[k] >> 23; });
    }
    // Saturates out-of-range values and maps NaN to 0, where a plain cast would be undefined.
    static I truncate(F a) {
        return map<I>([&](int k) {
            const float v = a.lane[k];
            const int32_t t = v >= 2147483648.0f    ? INT32_MAX
                              : v >= -2147483648.0f ? static_cast<int32_t>(v)
                              : v < 0               ? INT32_MIN
                                                    : 0;
            return static_cast<uint32_t>(t);
        });
    }
    static F toFloat(I a) {
        return map<F>([&](int k) { return static_cast<float>(static_cast<int32_t>(a.lane[k])); });
    }
    static I less(F a, F b) {
        return map<I>([&](int k) { return mask(a.lane[k] < b.lane[k]); });
    }
    static I greater(F a, F b) {
        return map<I>([&](int k) { return mask(a.lane[k] > b.lane[k]); });
    }
    static I notGreater(F a, F b) {
        return map<I>([&](int k) { return mask(!(a.lane[k] > b.lane[k])); });
    }
    static I equali(I a, I b) {
        return map<I>([&](int k) { return mask(a.lane[k] == b.lane[k]); });
    }
    static F select(I m, F a, F b) {
        return map<F>([&](int k) { return m.lane[k] ? a.lane[k] : b.lane[k]; });
    }
};

#if defined(__SSE2__)
struct SimdOps {
    using F = __m128;
    using I = __m128i;

    static F set(float a) { return _mm_set1_ps(a); }
    static I seti(int32_t a) { return _mm_set1_epi32(a); }
    static F load(const float* p) { return _mm_load_ps(p); }
    static F loadu(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F a) { _mm_storeu_ps(p, a); }
    static F reverse(F a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
    static F loadImag(const TrxHQ::complex* p) {
        return _mm_shuffle_ps(_mm_load_ps(&p[0].re), _mm_load_ps(&p[2].re), _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void storeComplex(TrxHQ::complex* p, F re, F im) {
        _mm_store_ps(&p[0].re, _mm_unpacklo_ps(re, im));
        _mm_store_ps(&p[2].re, _mm_unpackhi_ps(re, im));
    }

    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F max(F a, F b) { return _mm_max_ps(a, b); }

    static I asInt(F a) { return _mm_castps_si128(a); }
    static F asFloat(I a) { return _mm_castsi128_ps(a); }
    static I andi(I a, I b) { return _mm_and_si128(a, b); }
    static I ori(I a, I b) { return _mm_or_si128(a, b); }
    static I xori(I a, I b) { return _mm_xor_si128(a, b); }
    static I andnoti(I a, I b) { return _mm_andnot_si128(a, b); }
    static I addi(I a, I b) { return _mm_add_epi32(a, b); }
    static I subi(I a, I b) { return _mm_sub_epi32(a, b); }
    static I shl23(I a) { return _mm_slli_epi32(a, 23); }
    static I shl29(I a) { return _mm_slli_epi32(a, 29); }
    static I shr23(I a) { return _mm_srli_epi32(a, 23); }
    static I truncate(F a) { return _mm_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I less(F a, F b) { return asInt(_mm_cmplt_ps(a, b)); }
    static I greater(F a, F b) { return asInt(_mm_cmpgt_ps(a, b)); }
    static I notGreater(F a, F b) { return asInt(_mm_cmpngt_ps(a, b)); }
    static I equali(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static F select(I m, F a, F b) {
        return asFloat(_mm_or_si128(_mm_and_si128(m, asInt(a)), _mm_andnot_si128(m, asInt(b))));
    }
};
#elif defined(__ARM_NEON) || defined(__ARM_NEON__)
struct SimdOps {
    using F = float32x4_t;
    using I = int32x4_t;

    static F set(float a) { return vdupq_n_f32(a); }
    static I seti(int32_t a) { return vdupq_n_s32(a); }
    static F load(const float* p) { return vld1q_f32(p); }
    static F loadu(const float* p) { return vld1q_f32(p); }
    static void store(float* p, F a) { vst1q_f32(p, a); }
    static F reverse(F a) {
        const float32x4_t r = vrev64q_f32(a);
        return vcombine_f32(vget_high_f32(r), vget_low_f32(r));
    }
    static F loadImag(const TrxHQ::complex* p) { return vld2q_f32(&p[0].re).val[1]; }
    static void storeComplex(TrxHQ::complex* p, F re, F im) {
        float32x4x2_t v;
        v.val[0] = re;
        v.val[1] = im;
        vst2q_f32(&p[0].re, v);
    }

    // Separate multiplies and adds throughout: fused forms would round differently.
    static F add(F a, F b) { return vaddq_f32(a, b); }
    static F sub(F a, F b) { return vsubq_f32(a, b); }
    static F mul(F a, F b) { return vmulq_f32(a, b); }
    static F min(F a, F b) { return vminq_f32(a, b); }
    static F max(F a, F b) { return vmaxq_f32(a, b); }

    static I asInt(F a) { return vreinterpretq_s32_f32(a); }
    static F asFloat(I a) { return vreinterpretq_f32_s32(a); }
    static I andi(I a, I b) { return vandq_s32(a, b); }
    static I ori(I a, I b) { return vorrq_s32(a, b); }
    static I xori(I a, I b) { return veorq_s32(a, b); }
    static I andnoti(I a, I b) { return vbicq_s32(b, a); }
    static I addi(I a, I b) { return vaddq_s32(a, b); }
    static I subi(I a, I b) { return vsubq_s32(a, b); }
    static I shl23(I a) { return vshlq_n_s32(a, 23); }
    static I shl29(I a) { return vshlq_n_s32(a, 29); }
    static I shr23(I a) { return vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a), 23)); }
    static I truncate(F a) { return vcvtq_s32_f32(a); }
    static F toFloat(I a) { return vcvtq_f32_s32(a); }
    static I less(F a, F b) { return vreinterpretq_s32_u32(vcltq_f32(a, b)); }
    static I greater(F a, F b) { return vreinterpretq_s32_u32(vcgtq_f32(a, b)); }
    static I notGreater(F a, F b) { return vreinterpretq_s32_u32(vmvnq_u32(vcgtq_f32(a, b))); }
    static I equali(I a, I b) { return vreinterpretq_s32_u32(vceqq_s32(a, b)); }
    static F select(I m, F a, F b) { return vbslq_f32(vreinterpretq_u32_s32(m), a, b); }
};
#else
using SimdOps = ScalarOps;
#endif

// y = ((c0 x + c1) x + c2) x + ..., one rounding per operation.
template <class O, int N> typename O::F polynomial(typename O::F x, const float (&c)[N]) {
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
    x = O::max(x, O::asFloat(O::seti(0x00800000)));

    const I exponent = O::subi(O::shr23(O::asInt(x)), O::seti(0x7f));
    // Mantissa in [0.5, 1).
    x = O::asFloat(O::ori(O::andnoti(O::seti(0x7f800000), O::asInt(x)), O::asInt(O::set(0.5f))));
    F e = O::add(O::toFloat(exponent), one);

    // Below sqrt(1/2) the mantissa is doubled and the exponent lowered by one.
    const I small = O::less(x, O::set(0.707106781186547524f));
    const F doubled = O::asFloat(O::andi(small, O::asInt(x)));
    x = O::sub(x, one);
    e = O::sub(e, O::asFloat(O::andi(small, O::asInt(one))));
    x = O::add(x, doubled);

    const F z = O::mul(x, x);
    F y = polynomial<O>(x, coefficients);
    y = O::mul(O::mul(y, x), z);
    y = O::add(y, O::mul(e, O::set(kLn2Lo)));
    y = O::sub(y, O::mul(z, O::set(0.5f)));
    x = O::add(O::add(x, y), O::mul(e, O::set(kLn2Hi)));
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
    x = O::sub(O::sub(x, O::mul(n, O::set(kLn2Hi))), O::mul(n, O::set(kLn2Lo)));

    const F z = O::mul(x, x);
    F y = polynomial<O>(x, coefficients);
    y = O::add(O::add(O::mul(y, z), x), one);

    // 2^n from the exponent bits; the clamp keeps n within -127..127.
    const F pow2n = O::asFloat(O::shl23(O::addi(O::truncate(n), O::seti(0x7f))));
    return O::mul(y, pow2n);
}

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
    j = O::andi(O::addi(j, O::seti(1)), O::seti(~1));
    const F y = O::toFloat(j);

    const I usePolySin = O::equali(O::andi(j, O::seti(2)), O::seti(0));
    signSin = O::xori(signSin, O::shl29(O::andi(j, O::seti(4))));
    const I signCos = O::shl29(O::andnoti(O::subi(j, O::seti(2)), O::seti(4)));

    // x - j pi/4 in three parts.
    x = O::add(x, O::mul(y, O::set(-0.78515625f)));
    x = O::add(x, O::mul(y, O::set(-2.4187564849853515625e-4f)));
    x = O::add(x, O::mul(y, O::set(-3.77489497744594108e-8f)));
    const F z = O::mul(x, x);

    F cosPoly = O::mul(O::mul(polynomial<O>(z, cosCoefficients), z), z);
    cosPoly = O::add(O::sub(cosPoly, O::mul(z, O::set(0.5f))), O::set(1.0f));
    const F sinPoly = O::add(O::mul(O::mul(polynomial<O>(z, sinCoefficients), z), x), x);

    const F sinValue = O::select(usePolySin, sinPoly, cosPoly);
    const F cosValue = O::select(usePolySin, cosPoly, sinPoly);
    *s = O::asFloat(O::xori(O::asInt(sinValue), signSin));
    *c = O::asFloat(O::xori(O::asInt(cosValue), signCos));
}

bool aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// The smallest normal float keeps the logarithm of a zero magnitude finite.
constexpr float kSmallestNormal = 1.1754944e-38f;

template <class O> void absLogLanes(const float* magnitude, TrxHQ::complex* dest, int count) {
    const typename O::I absMask = O::seti(0x7fffffff);
    for (int i = 0; i < count; i += 4) {
        const typename O::F m = O::asFloat(O::andi(O::asInt(O::load(magnitude + i)), absMask));
        float out[4];
        O::store(out, logLanes<O>(O::add(m, O::set(kSmallestNormal))));
        for (int k = 0; k < 4; ++k) {
            dest[i + k].re = out[k];
        }
    }
}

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
    auto group = [&](int b, F m) {
        F s, c;
        sincosLanes<O>(O::mul(O::set(scale), O::loadImag(filter + b)), &s, &c);
        O::storeComplex(filter + b, O::mul(m, c), O::mul(m, s));
    };
    for (int b = 0; b < lower; b += 4) {
        group(b, O::load(magnitude + b));
    }
    for (int b = lower; b < lower + 4; ++b) {
        magPhaseBin(filter, magnitude, scale, length, b);
    }
    for (int b = lower + 4; b < length; b += 4) {
        group(b, O::reverse(O::loadu(magnitude + length - b - 3)));
    }
}

} // namespace

v4sf log_ps(v4sf x) {
    return logLanes<SimdOps>(x);
}
v4sf exp_ps(v4sf x) {
    return expLanes<SimdOps>(x);
}
void sincos_ps(v4sf x, v4sf* s, v4sf* c) {
    sincosLanes<SimdOps>(x, s, c);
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

Float4 log_ps_reference(Float4 x) {
    return logLanes<ScalarOps>(x);
}
Float4 exp_ps_reference(Float4 x) {
    return expLanes<ScalarOps>(x);
}
void sincos_ps_reference(Float4 x, Float4* s, Float4* c) {
    sincosLanes<ScalarOps>(x, s, c);
}

void absLog(const float* magnitude, complex* dest, int length) {
    absLogSIMD(magnitude, dest, length);
}

void absLogSIMD(const float* magnitude, complex* dest, int length) {
    int done = 0;
    if (length > 0 && aligned16(magnitude) && aligned16(dest)) {
        done = length & ~3;
        absLogLanes<SimdOps>(magnitude, dest, done);
    }
    absLogScalar(magnitude + done, dest + done, length - done);
}

void absLogScalar(const float* magnitude, complex* dest, int length) {
    for (int i = 0; i < length; ++i) {
        dest[i].re = std::log(std::fabs(magnitude[i]) + kSmallestNormal);
    }
}

void magPhaseToComplexInPlace(complex* filter, const float* magnitude, float scale, int length) {
    magPhaseToComplexInPlaceSIMD(filter, magnitude, scale, length);
}

void magPhaseToComplexInPlaceSIMD(complex* filter, const float* magnitude, float scale, int length) {
    if (length > 0 && length % 4 == 0 && aligned16(filter) && aligned16(magnitude)) {
        magPhaseLanes<SimdOps>(filter, magnitude, scale, length);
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
