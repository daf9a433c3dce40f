#pragma once

#include "TRXAudio_AudioSettings.h"
#include "TRXAudio_Constants.h"
#include "TRXAudio_HRTFDataset.h"
#include "TRXAudio_HRTFEffectConfig.h"
#include "TRXAudio_Math.h"

#include <pffft.h>

// Source models of the HRTF lookup: the spherical-head interaural delay, the
// near field (per-ear lookup, level differences and head shadow), the far
// field, and the volumetric source synthesised from a set's spherical-harmonic
// magnitude spectra as a minimum-phase response.

namespace TrxHQ {

// Onset delays in samples at sampleRate, delay[0] left and delay[1] right, each
// at least 0. relativePosition is listener-relative (engine frame); outsideness
// scales the part of the delay that depends on direction. A head radius of 0
// (or one that is not finite) gives no delay.
void getITD(TRX::Vector3f relativePosition, const SnowmanConfig& snowman, int sampleRate, float outsideness,
            int* delay);

enum class HRTFModel { Volumetric, NearField, FarField, None };

// The model getHRTFInternal takes for this configuration: volumetric (coefs
// given, the process-wide switch on, config.radius > 0), near field (level 0
// inside NFdist; None for a negative level inside it) or far field.
HRTFModel chooseHRTFModel(const ReflectionConfig& config, const float* coefs, int level);

// Writes ir[0] and ir[1] (HRTF_LENGTH taps at the system rate) and *outsideness
// by the model chooseHRTFModel names (None writes nothing). Angles in degrees, distance in
// metres, level 0 for the direct sound, the reflection order otherwise. With a
// null ir the near and far fields only compute their angles and gains.
void getHRTFInternal(const HRTFDataSet& data, float azimuth, float elevation, float distance,
                     InterpolationMethod method, ReflectionConfig& config, float* outsideness,
                     PFFFT_Setup** fftSetup, float* coefs, float** ir, int level);

// Minimum-phase response (HRTF_LENGTH taps, at the set's rate) of the set's
// spherical-harmonic magnitude mix for direction, smoothed over the spherical
// cap that a source of this radius covers at this distance. coefs receives the
// (order + 1)^2 weights (at most 81 floats). *fftSetup caches the complex FFT
// between calls: start it at null and release it with destroyVolumetricFFT,
// never with the library's own destroy call, since the length is kept with it.
// A set without spectra, or whose spectrum length the FFT cannot transform,
// gives silent responses.
void calculateVolumetricHRTF(const HRTFDataSet& data, float distance, float radius, TRX::Vector3f direction,
                             float* outsideness, PFFFT_Setup** fftSetup, float* coefs, float** ir);

// Frees what calculateVolumetricHRTF cached in *fftSetup and clears it.
void destroyVolumetricFFT(PFFFT_Setup** fftSetup);

// (1 / (2 (1 - c)^2)) * integral from c to 1 of (z - c) P_l(z) dz: band l's
// weight over a cap whose base lies at cosine c, 0.25 for band 0. A negative l
// gives 0.
template <typename T> T shSphereIntegral(int l, T cosAlpha);
template <> float shSphereIntegral<float>(int l, float cosAlpha);

// The (order + 1)^2 SN3D spherical-harmonic values of a unit direction (engine
// frame), as the volumetric model weights the set's spectra.
void calculateAmbisonicCoefs(int order, TRX::Vector3f direction, float* gains);

} // namespace TrxHQ
