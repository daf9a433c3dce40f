#pragma once

// The few vector instructions the block operations are built from, one set
// per instruction set. On NEON the aligned and unaligned forms are the same.
#include "TRXAudio_DspUtils.h"

namespace TrxHQ {
namespace Dsp {
namespace Simd {

struct Pair {
    v4f32 lo;
    v4f32 hi;
};

#if defined(__SSE__)

template <bool kAligned> inline v4f32 load(const float* p) {
    return kAligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}
template <bool kAligned> inline void store(float* p, v4f32 v) {
    if (kAligned) {
        _mm_store_ps(p, v);
    } else {
        _mm_storeu_ps(p, v);
    }
}
inline v4f32 splat(float x) {
    return _mm_set1_ps(x);
}
inline v4f32 add(v4f32 a, v4f32 b) {
    return _mm_add_ps(a, b);
}
inline v4f32 mul(v4f32 a, v4f32 b) {
    return _mm_mul_ps(a, b);
}
inline v4f32 max(v4f32 a, v4f32 b) {
    return _mm_max_ps(a, b);
}
inline v4f32 abs(v4f32 a) {
    return _mm_andnot_ps(SIGNMASK, a);
}
inline float maxLane(v4f32 a) {
    const v4f32 pairs = _mm_max_ps(a, _mm_movehl_ps(a, a));
    return _mm_cvtss_f32(_mm_max_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}
// (a0 b0 a1 b1), (a2 b2 a3 b3)
inline Pair zip(v4f32 a, v4f32 b) {
    return {_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b)};
}
// (a0 a2 b0 b2), (a1 a3 b1 b3)
inline Pair unzip(v4f32 a, v4f32 b) {
    return {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

#else

template <bool> inline v4f32 load(const float* p) {
    return vld1q_f32(p);
}
template <bool> inline void store(float* p, v4f32 v) {
    vst1q_f32(p, v);
}
inline v4f32 splat(float x) {
    return vdupq_n_f32(x);
}
inline v4f32 add(v4f32 a, v4f32 b) {
    return vaddq_f32(a, b);
}
inline v4f32 mul(v4f32 a, v4f32 b) {
    return vmulq_f32(a, b);
}
inline v4f32 max(v4f32 a, v4f32 b) {
    return vmaxq_f32(a, b);
}
inline v4f32 abs(v4f32 a) {
    return vabsq_f32(a);
}
inline float maxLane(v4f32 a) {
    const float32x2_t pairs = vpmax_f32(vget_low_f32(a), vget_high_f32(a));
    return vget_lane_f32(vpmax_f32(pairs, pairs), 0);
}
inline Pair zip(v4f32 a, v4f32 b) {
    const float32x4x2_t z = vzipq_f32(a, b);
    return {z.val[0], z.val[1]};
}
inline Pair unzip(v4f32 a, v4f32 b) {
    const float32x4x2_t u = vuzpq_f32(a, b);
    return {u.val[0], u.val[1]};
}

#endif

} // namespace Simd
} // namespace Dsp
} // namespace TrxHQ
