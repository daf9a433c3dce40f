#pragma once

#include "TRXAudio_Complex.h"
#include "TRXAudio_Simd.h"

// Four single-precision lanes processed alike, as plain floats (Float4) and
// as the target's vector (v4sf; plain floats too on a target without one).
using Float4 = TrxHQ::Simd::Float4;
typedef TrxHQ::Simd::Lanes::F v4sf;

// Four-lane single-precision logarithm, exponential, sine and cosine by the
// Cephes polynomials; within a few units in the last place of the library
// functions for normal inputs (sine and cosine for |x| up to about 8192).
// log_ps gives NaN for lanes <= 0 or NaN; exp_ps clamps its input to
// +-88.3762626647949 and gives 0 below about -87.3.
v4sf log_ps(v4sf x);
v4sf exp_ps(v4sf x);
void sincos_ps(v4sf x, v4sf* s, v4sf* c);
v4sf sin_ps(v4sf x);
v4sf cos_ps(v4sf x);

namespace TrxHQ {

// The same algorithms in plain C++, one lane at a time: the reference of the
// SIMD forms, equal to them for inputs whose intermediate values stay normal.
Float4 log_ps_reference(Float4 x);
Float4 exp_ps_reference(Float4 x);
void sincos_ps_reference(Float4 x, Float4* s, Float4* c);

// dest[i].re = ln(|magnitude[i]| + FLT_MIN) for i < length: a zero magnitude
// gives about -87.34 rather than -infinity. The imaginary parts are not written.
void absLog(const float* magnitude, complex* dest, int length);
// Four lanes at a time when both arrays are 16-byte aligned, the rest through absLogScalar.
void absLogSIMD(const float* magnitude, complex* dest, int length);
void absLogScalar(const float* magnitude, complex* dest, int length);

// filter[b] = M (cos phi, sin phi) with phi = scale * filter[b].im, over a full
// mirror-symmetric spectrum: M = magnitude[b] up to bin length / 2 and
// magnitude[length - b] above, so magnitude holds length / 2 + 1 values.
void magPhaseToComplexInPlace(complex* filter, const float* magnitude, float scale, int length);
// Four lanes at a time when length is a multiple of 4 and both arrays are
// 16-byte aligned; otherwise magPhaseToComplexInPlaceScalar.
void magPhaseToComplexInPlaceSIMD(complex* filter, const float* magnitude, float scale, int length);
void magPhaseToComplexInPlaceScalar(complex* filter, const float* magnitude, float scale, int length);

} // namespace TrxHQ
