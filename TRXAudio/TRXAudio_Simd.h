#pragma once

// The four-lane operations every vector kernel of the engine is written with:
// plain C++ lanes, SSE2 and NEON behind the same names. A kernel is written
// once against `Lanes` (the target's instruction set); `ScalarLanes` is always
// there too, so the same kernel can run lane by lane as its reference.
//
// Exactly one of TRX_SIMD_SSE, TRX_SIMD_NEON and TRX_SIMD_SCALAR is 1.
// TRX_SIMD_FORCE_SCALAR builds the plain lanes on any target.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(TRX_SIMD_FORCE_SCALAR) && defined(__SSE2__)
#define TRX_SIMD_SSE 1
#define TRX_SIMD_NEON 0
#define TRX_SIMD_SCALAR 0
#include <emmintrin.h>
#elif !defined(TRX_SIMD_FORCE_SCALAR) && (defined(__ARM_NEON) || defined(__ARM_NEON__))
#define TRX_SIMD_SSE 0
#define TRX_SIMD_NEON 1
#define TRX_SIMD_SCALAR 0
#include <arm_neon.h>
#else
#define TRX_SIMD_SSE 0
#define TRX_SIMD_NEON 0
#define TRX_SIMD_SCALAR 1
#endif

namespace TrxHQ {
namespace Simd {

constexpr size_t kLanes = 4;
// The alignment of the aligned loads and stores, in bytes.
constexpr size_t kAlignment = 16;

inline bool isAligned(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % kAlignment == 0;
}

struct Float4 {
    float lane[4];
};
// Integer lanes as bits; a mask lane is all ones or zero.
struct Int4 {
    uint32_t lane[4];
};

// Every operation rounds once, as the instructions do: the kernels compare
// bit for bit against these lanes. Where the instruction sets disagree (min
// and max of NaN or of two zeros, truncation out of range) the operation says
// which one these lanes follow. They keep denormals, which ARMv7 NEON flushes
// to zero.
struct ScalarLanes {
    using F = Float4;
    using I = Int4;
    struct Pair {
        F lo;
        F hi;
    };

    template <typename R, typename Fn> static R map(Fn fn) {
        R r;
        for (size_t k = 0; k < kLanes; ++k) {
            r.lane[k] = fn(k);
        }
        return r;
    }
    static uint32_t mask(bool b) { return b ? 0xFFFFFFFFu : 0u; }

    static F set(float a) {
        return map<F>([&](size_t) { return a; });
    }
    static I seti(int32_t a) {
        return map<I>([&](size_t) { return static_cast<uint32_t>(a); });
    }
    static F load(const float* p) { return loadu(p); }
    static F loadu(const float* p) {
        F r;
        std::memcpy(r.lane, p, sizeof(r.lane));
        return r;
    }
    static void store(float* p, F a) { storeu(p, a); }
    static void storeu(float* p, F a) { std::memcpy(p, a.lane, sizeof(a.lane)); }

    static F add(F a, F b) {
        return map<F>([&](size_t k) { return a.lane[k] + b.lane[k]; });
    }
    static F sub(F a, F b) {
        return map<F>([&](size_t k) { return a.lane[k] - b.lane[k]; });
    }
    static F mul(F a, F b) {
        return map<F>([&](size_t k) { return a.lane[k] * b.lane[k]; });
    }
    // The second operand wins when either is NaN or both are zeros, as in SSE.
    static F min(F a, F b) {
        return map<F>([&](size_t k) { return a.lane[k] < b.lane[k] ? a.lane[k] : b.lane[k]; });
    }
    static F max(F a, F b) {
        return map<F>([&](size_t k) { return a.lane[k] > b.lane[k] ? a.lane[k] : b.lane[k]; });
    }
    static F abs(F a) { return asFloat(andi(asInt(a), seti(0x7fffffff))); }
    // The largest lane, as max(max(a0, a2), max(a1, a3)).
    static float maxLane(F a) {
        const F halves = max(a, F{{a.lane[2], a.lane[3], a.lane[2], a.lane[3]}});
        return halves.lane[0] > halves.lane[1] ? halves.lane[0] : halves.lane[1];
    }
    static F reverse(F a) {
        return map<F>([&](size_t k) { return a.lane[3 - k]; });
    }
    // (a0 b0 a1 b1), (a2 b2 a3 b3)
    static Pair zip(F a, F b) {
        return {{{a.lane[0], b.lane[0], a.lane[1], b.lane[1]}},
                {{a.lane[2], b.lane[2], a.lane[3], b.lane[3]}}};
    }
    // (a0 a2 b0 b2), (a1 a3 b1 b3)
    static Pair unzip(F a, F b) {
        return {{{a.lane[0], a.lane[2], b.lane[0], b.lane[2]}},
                {{a.lane[1], a.lane[3], b.lane[1], b.lane[3]}}};
    }
    // Eight aligned floats p0 p1 ... p7 as (p0 p2 p4 p6), (p1 p3 p5 p7), and back.
    static Pair loadUnzipped(const float* p) { return unzip(load(p), load(p + 4)); }
    static void storeZipped(float* p, F a, F b) {
        const Pair z = zip(a, b);
        store(p, z.lo);
        store(p + 4, z.hi);
    }

    // Lane by lane: GCC 12 for 32-bit ARM at -O3 miscompiled the same
    // reinterpretation done as one copy of the whole array.
    static I asInt(F a) {
        return map<I>([&](size_t k) {
            uint32_t u;
            std::memcpy(&u, &a.lane[k], sizeof(u));
            return u;
        });
    }
    static F asFloat(I a) {
        return map<F>([&](size_t k) {
            float f;
            std::memcpy(&f, &a.lane[k], sizeof(f));
            return f;
        });
    }
    static I andi(I a, I b) {
        return map<I>([&](size_t k) { return a.lane[k] & b.lane[k]; });
    }
    static I ori(I a, I b) {
        return map<I>([&](size_t k) { return a.lane[k] | b.lane[k]; });
    }
    static I xori(I a, I b) {
        return map<I>([&](size_t k) { return a.lane[k] ^ b.lane[k]; });
    }
    // ~a & b
    static I andnoti(I a, I b) {
        return map<I>([&](size_t k) { return ~a.lane[k] & b.lane[k]; });
    }
    static I addi(I a, I b) {
        return map<I>([&](size_t k) { return a.lane[k] + b.lane[k]; });
    }
    static I subi(I a, I b) {
        return map<I>([&](size_t k) { return a.lane[k] - b.lane[k]; });
    }
    template <int kBits> static I shiftLeft(I a) {
        return map<I>([&](size_t k) { return a.lane[k] << kBits; });
    }
    // Zeros come in from the left.
    template <int kBits> static I shiftRight(I a) {
        return map<I>([&](size_t k) { return a.lane[k] >> kBits; });
    }
    // Toward zero. Out of range saturates and NaN gives 0, as in NEON, where a
    // plain cast would be undefined.
    static I truncate(F a) {
        return map<I>([&](size_t k) {
            const float v = a.lane[k];
            const int32_t t = v >= 2147483648.0f    ? INT32_MAX
                              : v >= -2147483648.0f ? static_cast<int32_t>(v)
                              : v < 0               ? INT32_MIN
                                                    : 0;
            return static_cast<uint32_t>(t);
        });
    }
    static F toFloat(I a) {
        return map<F>([&](size_t k) { return static_cast<float>(static_cast<int32_t>(a.lane[k])); });
    }
    static I less(F a, F b) {
        return map<I>([&](size_t k) { return mask(a.lane[k] < b.lane[k]); });
    }
    static I greater(F a, F b) {
        return map<I>([&](size_t k) { return mask(a.lane[k] > b.lane[k]); });
    }
    static I notGreater(F a, F b) {
        return map<I>([&](size_t k) { return mask(!(a.lane[k] > b.lane[k])); });
    }
    static I equali(I a, I b) {
        return map<I>([&](size_t k) { return mask(a.lane[k] == b.lane[k]); });
    }
    // a where the mask is set, else b.
    static F select(I m, F a, F b) {
        return map<F>([&](size_t k) { return m.lane[k] ? a.lane[k] : b.lane[k]; });
    }
};

#if TRX_SIMD_SSE
struct SseLanes {
    using F = __m128;
    using I = __m128i;
    struct Pair {
        F lo;
        F hi;
    };

    static F set(float a) { return _mm_set1_ps(a); }
    static I seti(int32_t a) { return _mm_set1_epi32(a); }
    static F load(const float* p) { return _mm_load_ps(p); }
    static F loadu(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F a) { _mm_store_ps(p, a); }
    static void storeu(float* p, F a) { _mm_storeu_ps(p, a); }

    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F abs(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static float maxLane(F a) {
        const F halves = _mm_max_ps(a, _mm_movehl_ps(a, a));
        return _mm_cvtss_f32(_mm_max_ss(halves, _mm_shuffle_ps(halves, halves, 1)));
    }
    static F reverse(F a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
    static Pair zip(F a, F b) { return {_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b)}; }
    static Pair unzip(F a, F b) {
        return {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
    }
    static Pair loadUnzipped(const float* p) { return unzip(load(p), load(p + 4)); }
    static void storeZipped(float* p, F a, F b) {
        const Pair z = zip(a, b);
        store(p, z.lo);
        store(p + 4, z.hi);
    }

    static I asInt(F a) { return _mm_castps_si128(a); }
    static F asFloat(I a) { return _mm_castsi128_ps(a); }
    static I andi(I a, I b) { return _mm_and_si128(a, b); }
    static I ori(I a, I b) { return _mm_or_si128(a, b); }
    static I xori(I a, I b) { return _mm_xor_si128(a, b); }
    static I andnoti(I a, I b) { return _mm_andnot_si128(a, b); }
    static I addi(I a, I b) { return _mm_add_epi32(a, b); }
    static I subi(I a, I b) { return _mm_sub_epi32(a, b); }
    template <int kBits> static I shiftLeft(I a) { return _mm_slli_epi32(a, kBits); }
    template <int kBits> static I shiftRight(I a) { return _mm_srli_epi32(a, kBits); }
    // Out of range and NaN give 0x80000000.
    static I truncate(F a) { return _mm_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I less(F a, F b) { return asInt(_mm_cmplt_ps(a, b)); }
    static I greater(F a, F b) { return asInt(_mm_cmpgt_ps(a, b)); }
    static I notGreater(F a, F b) { return asInt(_mm_cmpngt_ps(a, b)); }
    static I equali(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static F select(I m, F a, F b) { return asFloat(ori(andi(m, asInt(a)), andnoti(m, asInt(b)))); }
};
using Lanes = SseLanes;
#elif TRX_SIMD_NEON
// Separate multiplies and adds throughout: the fused forms would round
// differently from the plain lanes. The aligned and unaligned forms are the
// same instructions.
struct NeonLanes {
    using F = float32x4_t;
    using I = int32x4_t;
    struct Pair {
        F lo;
        F hi;
    };

    static F set(float a) { return vdupq_n_f32(a); }
    static I seti(int32_t a) { return vdupq_n_s32(a); }
    static F load(const float* p) { return vld1q_f32(p); }
    static F loadu(const float* p) { return vld1q_f32(p); }
    static void store(float* p, F a) { vst1q_f32(p, a); }
    static void storeu(float* p, F a) { vst1q_f32(p, a); }

    static F add(F a, F b) { return vaddq_f32(a, b); }
    static F sub(F a, F b) { return vsubq_f32(a, b); }
    static F mul(F a, F b) { return vmulq_f32(a, b); }
    // NaN in either operand gives NaN; -0 is below +0.
    static F min(F a, F b) { return vminq_f32(a, b); }
    static F max(F a, F b) { return vmaxq_f32(a, b); }
    static F abs(F a) { return vabsq_f32(a); }
    static float maxLane(F a) {
        const float32x2_t pairs = vpmax_f32(vget_low_f32(a), vget_high_f32(a));
        return vget_lane_f32(vpmax_f32(pairs, pairs), 0);
    }
    static F reverse(F a) {
        const float32x4_t r = vrev64q_f32(a);
        return vcombine_f32(vget_high_f32(r), vget_low_f32(r));
    }
    static Pair zip(F a, F b) {
        const float32x4x2_t z = vzipq_f32(a, b);
        return {z.val[0], z.val[1]};
    }
    static Pair unzip(F a, F b) {
        const float32x4x2_t u = vuzpq_f32(a, b);
        return {u.val[0], u.val[1]};
    }
    static Pair loadUnzipped(const float* p) {
        const float32x4x2_t u = vld2q_f32(p);
        return {u.val[0], u.val[1]};
    }
    static void storeZipped(float* p, F a, F b) {
        float32x4x2_t z;
        z.val[0] = a;
        z.val[1] = b;
        vst2q_f32(p, z);
    }

    static I asInt(F a) { return vreinterpretq_s32_f32(a); }
    static F asFloat(I a) { return vreinterpretq_f32_s32(a); }
    static I andi(I a, I b) { return vandq_s32(a, b); }
    static I ori(I a, I b) { return vorrq_s32(a, b); }
    static I xori(I a, I b) { return veorq_s32(a, b); }
    static I andnoti(I a, I b) { return vbicq_s32(b, a); }
    static I addi(I a, I b) { return vaddq_s32(a, b); }
    static I subi(I a, I b) { return vsubq_s32(a, b); }
    template <int kBits> static I shiftLeft(I a) { return vshlq_n_s32(a, kBits); }
    template <int kBits> static I shiftRight(I a) {
        return vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a), kBits));
    }
    static I truncate(F a) { return vcvtq_s32_f32(a); }
    static F toFloat(I a) { return vcvtq_f32_s32(a); }
    static I less(F a, F b) { return vreinterpretq_s32_u32(vcltq_f32(a, b)); }
    static I greater(F a, F b) { return vreinterpretq_s32_u32(vcgtq_f32(a, b)); }
    static I notGreater(F a, F b) { return vreinterpretq_s32_u32(vmvnq_u32(vcgtq_f32(a, b))); }
    static I equali(I a, I b) { return vreinterpretq_s32_u32(vceqq_s32(a, b)); }
    static F select(I m, F a, F b) { return vbslq_f32(vreinterpretq_u32_s32(m), a, b); }
};
using Lanes = NeonLanes;
#else
using Lanes = ScalarLanes;
#endif

} // namespace Simd
} // namespace TrxHQ
