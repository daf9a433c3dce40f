/*
 * Builds the left and right response pair for one source direction, using the model that
 * chooseHRTFModel picks. The far field interpolates the set directly. The near field looks up each
 * ear from its own position and then runs a four-lane head-shadow low-pass. The volumetric model
 * mixes the set's spherical-harmonic magnitude spectra into a minimum-phase response.
 * getHRTFInternal dispatches to the chosen model and brings every response it writes to the system
 * rate; getITD computes the onset delays separately. The near and far fields leave per-ear gains
 * in config.NFstates for the caller to read, and the volumetric FFT record hides behind the
 * caller's PFFFT_Setup pointer until destroyVolumetricFFT frees it.
 */
#include "TRXAudio_HRTFEffect_SourceModels.h"

#include "TRXAudio_DspUtils.h"
#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFLookup.h"
#include "TRXAudio_PFFFT.h"
#include "TRXAudio_Resample.h"
#include "TRXAudio_SpectrumAnalyzer_SphericalHarmonics.h"
#include "TRXAudio_VolumetricMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace TrxHQ {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr double kPi = 3.14159265358979323846;
// 45 samples at 48 kHz: the delay of a source straight ahead with a normal head.
constexpr double kBaseDelaySeconds = 0.0009375;
// Keeps every delay far from int overflow when callers add offsets to it.
constexpr double kDelayLimitSamples = 1 << 30;
constexpr int kSpectrumLengthMaximum = 8096;
// Scratch floats of the four-lane head-shadow pass.
constexpr int kHeadShadowScratchOffset = 256;

// ---- spherical-head interaural delay -------------------------------------

// Direction cosine of an ear; a direction that is not finite counts as none.
double earCosine(float c) {
    // NaN gives 0, which acos in getITD turns into a right angle, so that ear gets exactly the
    // base delay; infinities are not NaN and fall to the clamp as -1 or 1.
    if (std::isnan(c)) {
        return 0.0;
    }
    return std::min(std::max(static_cast<double>(c), -1.0), 1.0);
}

int delayToSamples(double seconds, int sampleRate) {
    const double samples = std::round(static_cast<double>(sampleRate) * seconds);
    // Both NaN and non-positive counts fail this test and give 0; for example, the 0.0009375 s
    // base at 48000 Hz rounds to 45 samples.
    if (!(samples > 0.0)) {
        return 0;
    }
    // Capping at 2^30 keeps the cast in int range even for an infinite delay.
    return static_cast<int>(std::min(samples, kDelayLimitSamples));
}

// ---- head shadow and per-ear lookup ---------------------------------------

float wrap180(float degrees) {
    // A single step of 360 only brings inputs within ±540 into range; for example, 120 + 90 = 210
    // becomes -150.
    if (degrees > 180.0f) {
        return degrees - 360.0f;
    }
    if (degrees < -180.0f) {
        return degrees + 360.0f;
    }
    return degrees;
}

float toTheFourth(float x) {
    const float x2 = x * x;
    return x2 * x2;
}

bool setRateDiffers(const HRTFDataSet& data, const ReflectionConfig& config) {
    return static_cast<int>(data.Header.SampleRate) != config.context->settings.sampleRate();
}

// Works in place on HRTF_LENGTH taps, from the set's rate to the system rate.
void resampleToSystemRate(const HRTFDataSet& data, const ReflectionConfig& config, float* ir,
                          bool highQuality) {
    resampleInPlace(ir, HRTF_LENGTH, static_cast<int>(data.Header.SampleRate),
                    config.context->settings.sampleRate(), highQuality);
}

// Both ears, by the filter the lookup method deserves.
void resampleBothToSystemRate(const HRTFDataSet& data, const ReflectionConfig& config,
                              InterpolationMethod method, float** ir) {
    if (setRateDiffers(data, config)) {
        // Nearest-neighbour lookups take the cheaper filter; every blending method takes the
        // high-quality one.
        const bool highQuality = method != InterpolationMethod_ChooseNearest;
        resampleToSystemRate(data, config, ir[0], highQuality);
        resampleToSystemRate(data, config, ir[1], highQuality);
    }
}

// Direct sound inside the near-field distance: each ear looks up the direction
// from its own position; level differences and a head-shadow low-pass grow as
// the source nears the head.
void nearField(const HRTFDataSet& data, float azimuth, float elevation, ReflectionConfig& config,
               float** ir) {
    NearfieldStates& nf = config.NFstates;
    const float hr = config.context->snowmanConfig.headRadius;
    // The distance never drops below the head radius, so d - hr below is at least 0.
    const float d = std::max(nf.actualDistance, hr);
    const float earAzimuth[2] = {wrap180(azimuth + 90.0f), wrap180(azimuth - 90.0f)};
    // Stopping short of the poles keeps cos(el) above 0, so the level difference and head shadow
    // shrink toward the poles without vanishing.
    const float el = std::min(std::max(elevation, -89.9f), 89.9f);
    const float elevComp = std::cos(el * kDegToRad);

    // maxIld falls from elevComp at the head surface at the rate ILDscale per metre; clamped to
    // [0, 1] with minGain = 1 - maxIld, each ear's gain below stays within [minGain, 1].
    float maxIld = elevComp * (1.0f - (d - hr) * nf.ILDscale);
    float minGain = 1.0f - maxIld;
    if (maxIld < 0.0f) {
        maxIld = 0.0f;
        minGain = 1.0f;
    } else if (maxIld > 1.0f) {
        maxIld = 1.0f;
        minGain = 0.0f;
    }
    const float maxDiff = elevComp * (nf.NFdist - d) * nf.diffracMin;
    for (int e = 0; e < 2; ++e) {
        // An ear azimuth within ±180 halves to ±90, so cosTheta lies in [0, 1]. For example,
        // azimuth -90 gives the left ear 0 degrees (gain 1, shadow parameter 0) and the right ear
        // -180 (gain minGain, shadow parameter maxDiff to the fourth).
        const float cosTheta = std::cos(earAzimuth[e] / 2.0f * kDegToRad);
        nf.ILDs[e] = minGain + std::max(cosTheta, 0.0f) * maxIld;
        nf.diff[e] = toTheFourth((1.0f - cosTheta) * maxDiff);
        nf.HSfilters.setParamsModal(Dsp::LPF, nf.diff[e], static_cast<uint32_t>(e));
    }
    // Lanes 2 and 3 copy the left and right settings, and the history is cleared, so the duplicate
    // lanes below match lanes 0 and 1 and no state carries over from the previous lookup.
    nf.HSfilters.replicateChanParams(0, 2);
    nf.HSfilters.replicateChanParams(1, 3);
    nf.HSfilters.resetHistory();

    const float az = azimuth * kDegToRad;
    const float earOffset[2] = {hr, -hr};
    for (int e = 0; e < 2; ++e) {
        // Each ear is a point displaced by hr to the side of the head centre; atan2 gives the
        // source's azimuth as seen from there, and that azimuth departs further from the centre's
        // as the source nears the head.
        const float a = std::atan2(d * std::sin(az) + earOffset[e], d * std::cos(az)) * kRadToDeg;
        InterpolationSample sample{};
        angleToIndex(data, a, el, &sample);
        // Each ear reads its own direction into ir[e], blending by minimum delay, and is resampled
        // on its own.
        sample.method = InterpolationMethod_BlendMinDelay;
        nf.azs[e] = a;
        if (ir) {
            interpolateHRTF(data, sample, ir, e, e);
            if (setRateDiffers(data, config)) {
                resampleToSystemRate(data, config, ir[e], true);
            }
        }
    }
    if (ir) {
        // The four-lane filter uses 4 × HRTF_LENGTH floats of scratch from this offset; the
        // deinterleave writes each ear twice with equal values, because lanes 2 and 3 mirror lanes
        // 0 and 1.
        float* frames = config.scratch + kHeadShadowScratchOffset;
        Dsp::interleave4x32(ir[0], ir[1], ir[0], ir[1], frames, HRTF_LENGTH);
        nf.HSfilters.processBuffer(frames, frames, HRTF_LENGTH);
        Dsp::deinterleave4x32(frames, ir[0], ir[1], ir[0], ir[1], HRTF_LENGTH);
    }
}

void farField(const HRTFDataSet& data, float azimuth, float elevation, InterpolationMethod method,
              ReflectionConfig& config, float** ir) {
    InterpolationSample sample{};
    sample.method = method;
    angleToIndex(data, azimuth, elevation, &sample);
    if (ir) {
        interpolateHRTF(data, sample, ir, 0, 1);
        resampleBothToSystemRate(data, config, method, ir);
    }
    NearfieldStates& nf = config.NFstates;
    // Inside the near-field distance the far field, which serves reflection levels there, scales
    // both ears by the normalized wet gain; otherwise both stay at 1.
    const float ild = nf.NFdist > 0.0f && nf.NFdist > nf.actualDistance ? nf.wetGainNormalized : 1.0f;
    nf.ILDs[0] = nf.ILDs[1] = ild;
}

// ---- volumetric source ----------------------------------------------------

// The complex FFT of the volumetric model with its scratch. The library does
// not report a setup's length, so it is kept here; callers hold this record
// behind the PFFFT_Setup* they cache, and only this file looks inside.
struct VolumetricFFT {
    PFFFT_Setup* setup;
    int N;
    complex* filter;  // N values
    float* magnitude; // N values
    float* work;      // 2N floats, the library's work area
};

// Header and arrays in one aligned block; N is a multiple of 16, so every
// array starts 64-byte aligned.
constexpr size_t kHeaderBytes = 64;
static_assert(sizeof(VolumetricFFT) <= kHeaderBytes, "the header fits its slot");

VolumetricFFT* createVolumetricFFT(int N) {
    const size_t n = static_cast<size_t>(N);
    // Five floats per bin follow the 64-byte header: 2N for the complex filter, N for the
    // magnitude and 2N for the work area.
    char* block = static_cast<char*>(pffft_aligned_malloc(kHeaderBytes + sizeof(float) * 5 * n));
    if (!block) {
        return nullptr;
    }
    // The block is allocated before the setup, so a failed setup only has to free the block;
    // placement new then builds the header in the block's first bytes.
    PFFFT_Setup* setup = pffft_new_setup(N, PFFFT_COMPLEX);
    if (!setup) {
        pffft_aligned_free(block);
        return nullptr;
    }
    float* arrays = reinterpret_cast<float*>(block + kHeaderBytes);
    VolumetricFFT* fft = new (block) VolumetricFFT;
    fft->setup = setup;
    fft->N = N;
    fft->filter = reinterpret_cast<complex*>(arrays);
    fft->magnitude = arrays + 2 * n;
    fft->work = arrays + 3 * n;
    return fft;
}

// The cached record for length N, made anew when the length changed; null
// when the FFT cannot be made.
VolumetricFFT* volumetricFFTFor(PFFFT_Setup** cache, int N) {
    // The cached pointer is this record rather than a library setup, so it is cast back before
    // use.
    VolumetricFFT* fft = reinterpret_cast<VolumetricFFT*>(*cache);
    if (fft && fft->N == N) {
        return fft;
    }
    // A changed length frees the old record first; if the new one cannot be made, the cache is
    // left null and the next call tries again.
    destroyVolumetricFFT(cache);
    fft = createVolumetricFFT(N);
    *cache = reinterpret_cast<PFFFT_Setup*>(fft);
    return fft;
}

void silence(float** ir) {
    if (ir) {
        std::fill(ir[0], ir[0] + HRTF_LENGTH, 0.0f);
        std::fill(ir[1], ir[1] + HRTF_LENGTH, 0.0f);
    }
}

// Weights each band for the spherical cap that the source covers; a cap of
// at most one degree leaves the plain values.
void weightForCap(int order, float distance, float radius, float* outsideness, float* coefs) {
    const bool inside = distance <= radius;
    float capCosine;
    if (inside) {
        *outsideness = distance / radius;
        capCosine = std::cos(1.5707964f);
    } else {
        *outsideness = 1.0f;
        // Outside, the half angle is where a tangent from the listener touches the sphere; for
        // example, radius 1 at distance 2 gives 30 degrees and a cap cosine of about 0.866.
        // Returning at one degree or less also keeps shSphereIntegral's 1 - cosine away from 0.
        const float halfAngle = std::asin(radius / distance);
        if (halfAngle <= kDegToRad) {
            return;
        }
        capCosine = std::cos(halfAngle);
    }
    const float fourPi = 4.0f * static_cast<float>(kPi);
    for (int l = 0; l <= order; ++l) {
        const float twoLPlusOne = static_cast<float>(2 * l + 1);
        // The two square roots cancel, and the 1e6 factor is undone by the 1e-6 pass below, so
        // band l's net weight is 4 × shSphereIntegral(l, capCosine): 1 for band 0, and 2/3 for
        // band 1 on a hemisphere.
        const float weight = std::sqrt(fourPi / twoLPlusOne) *
                             (std::sqrt(twoLPlusOne / fourPi) * 4.0f * shSphereIntegral(l, capCosine) * 1e6f);
        for (int c = l * l; c < (l + 1) * (l + 1); ++c) {
            coefs[c] *= weight;
        }
    }
    const int count = (order + 1) * (order + 1);
    // Inside, every band except the omnidirectional one shrinks further by outsideness, so at the
    // centre only the direction-free part remains.
    if (inside) {
        for (int c = 1; c < count; ++c) {
            coefs[c] *= *outsideness;
        }
    }
    for (int c = 0; c < count; ++c) {
        coefs[c] *= 1e-6f;
    }
}

void transformOrdered(const VolumetricFFT& fft, pffft_direction_t direction) {
    // filter holds N interleaved complex values, transformed in place using the record's work
    // area.
    float* data = &fft.filter->re;
    pffft_transform_ordered(fft.setup, data, data, fft.work, direction);
}

// One ear: the cap-smoothed magnitude mix turned into a minimum-phase
// response through the folded real cepstrum.
void minimumPhaseEar(const float* spectra, int channels, const float* coefs, const VolumetricFFT& fft,
                     float* ir) {
    const int N = fft.N;
    const size_t n = static_cast<size_t>(N);
    complex* filter = fft.filter;
    float* magnitude = fft.magnitude;
    std::fill(magnitude, magnitude + N, 0.0f);
    std::memset(static_cast<void*>(filter), 0, sizeof(complex) * n);
    // Each channel's magnitude spectrum is N floats and is added into the mix with its harmonic
    // weight.
    for (int c = 0; c < channels; ++c) {
        Dsp::mixMono(spectra + static_cast<size_t>(c) * n, magnitude, n, coefs[c]);
    }
    const int half = N / 2;
    // absLog fills the real parts of bins 0 to N/2 from the mix; the loop mirrors them onto the
    // negative bins, so the log spectrum is even.
    absLog(magnitude, filter, half + 1);
    for (int b = 1; b <= half; ++b) {
        filter[N - b].re = filter[b].re;
    }
    // The backward transform yields the real cepstrum, scaled by N because the library does not
    // normalise.
    transformOrdered(fft, PFFFT_BACKWARD);
    // Folding each negative-quefrency value onto its positive partner and zeroing the upper half
    // leaves a causal cepstrum, whose spectrum carries the minimum phase.
    for (int b = 1; b <= half; ++b) {
        filter[b] += filter[N - b].conjugate();
    }
    std::memset(static_cast<void*>(filter + half + 1), 0, sizeof(complex) * (n - half - 1));
    transformOrdered(fft, PFFFT_FORWARD);
    // The factor 1/N removes the N that the backward and forward pair introduced.
    const float scale = 1.0f / static_cast<float>(N);
    magPhaseToComplexInPlace(filter, magnitude, scale, N);
    // The DC bin is kept real.
    filter[0].im = 0.0f;
    transformOrdered(fft, PFFFT_BACKWARD);
    const int taps = std::min(N, HRTF_LENGTH);
    // The last backward transform is also unnormalised, so each tap is divided by N; when N is
    // shorter than HRTF_LENGTH, the remaining taps are zeroed.
    for (int t = 0; t < taps; ++t) {
        ir[t] = filter[t].re / static_cast<float>(N);
    }
    std::fill(ir + taps, ir + HRTF_LENGTH, 0.0f);
}

bool hasUsableSpectra(const HRTFDataSet& data) {
    // The spectrum length must be between 1 and 8096 and be a length the complex FFT accepts.
    const uint32_t N = data.Header.SpectrumLength;
    return data.HRTFSphericalHarmonicMagnitudeData && N >= 1 && N <= kSpectrumLengthMaximum &&
           PFFFT::isSupportedLength(static_cast<int>(N), PFFFT_COMPLEX);
}

} // namespace

void getITD(TRX::Vector3f relativePosition, const SnowmanConfig& snowman, int sampleRate, float outsideness,
            int* delay) {
    const double r = snowman.headRadius;
    // A head that is not finite has no delay to give.
    if (!(r > 0.0) || !std::isfinite(r)) {
        delay[0] = delay[1] = 0;
        return;
    }
    const TRX::Vector3f direction = relativePosition.Normalized();
    const double tHead = r / static_cast<double>(SPEED_OF_SOUND);
    // The base delay is the larger of a quarter head circumference in travel time and 45 samples
    // at 48 kHz.
    const double base = std::max(tHead * kPi / 2.0, kBaseDelaySeconds);
    // The left ear looks along -x and the right ear along +x; theta is the angle between that
    // ear's axis and the source.
    const float earCos[2] = {-direction.x, direction.x};
    for (int e = 0; e < 2; ++e) {
        const double theta = std::acos(earCosine(earCos[e]));
        // A facing ear gets the base minus the shortcut across the front, down to base - tHead
        // straight out from it. A far ear gets the base plus the arc around the head, up to base +
        // tHead·π/2. outsideness scales both, so at a volumetric source's centre both ears get the
        // base delay.
        const double seconds = theta < kPi / 2.0 ? base - std::cos(theta) * tHead * outsideness
                                                 : base + (theta - kPi / 2.0) * tHead * outsideness;
        delay[e] = delayToSamples(seconds, sampleRate);
    }
}

HRTFModel chooseHRTFModel(const ReflectionConfig& config, const float* coefs, int level) {
    // The volumetric model wins over the near field whenever its conditions hold.
    if (coefs && HRTF_ModeSHMangitudeEnabled.load() && config.radius > 0.0f) {
        return HRTFModel::Volumetric;
    }
    const NearfieldStates& nf = config.NFstates;
    // Inside the near-field distance, level 0 takes the near field, a negative level takes none,
    // and positive reflection levels fall through to the far field.
    if (nf.NFdist > 0.0f && nf.NFdist > nf.actualDistance) {
        if (level == 0) {
            return HRTFModel::NearField;
        }
        if (level < 0) {
            return HRTFModel::None;
        }
    }
    return HRTFModel::FarField;
}

void getHRTFInternal(const HRTFDataSet& data, float azimuth, float elevation, float distance,
                     InterpolationMethod method, ReflectionConfig& config, float* outsideness,
                     PFFFT_Setup** fftSetup, float* coefs, float** ir, int level) {
    *outsideness = 1.0f;
    switch (chooseHRTFModel(config, coefs, level)) {
    case HRTFModel::Volumetric: {
        const float az = azimuth * kDegToRad;
        const float el = elevation * kDegToRad;
        // Degrees become a unit vector with azimuth 0 along -z and azimuth 90 along +x; for
        // example, azimuth 0 and elevation 0 give (0, 0, -1).
        const TRX::Vector3f direction(std::sin(az) * std::cos(el), std::sin(el),
                                      -std::cos(az) * std::cos(el));
        calculateVolumetricHRTF(data, distance, config.radius, direction, outsideness, fftSetup, coefs, ir);
        // The other models answer at the system rate, and so does this one.
        if (ir) {
            resampleBothToSystemRate(data, config, method, ir);
        }
        break;
    }
    case HRTFModel::NearField:
        nearField(data, azimuth, elevation, config, ir);
        break;
    case HRTFModel::FarField:
        farField(data, azimuth, elevation, method, config, ir);
        break;
    case HRTFModel::None:
        break;
    }
}

void calculateVolumetricHRTF(const HRTFDataSet& data, float distance, float radius, TRX::Vector3f direction,
                             float* outsideness, PFFFT_Setup** fftSetup, float* coefs, float** ir) {
    const size_t setOrder = data.Header.AmbisonicOrder;
    // setChannels is the set's own channel count per ear and serves as the stride between ears,
    // even when fewer channels are mixed.
    const size_t setChannels = (setOrder + 1) * (setOrder + 1);
    const int setOrderLimit = static_cast<int>(std::min(setOrder, static_cast<size_t>(SH_HRTF_MAX_ORDER)));
    // The order is the smallest of the process-wide setting, the set's order and
    // SH_HRTF_MAX_ORDER, never below 0; only the first count channels are mixed.
    const int order = std::max(0, std::min(HRTF_SphericalHarmonicOrder.load(), setOrderLimit));
    const int count = (order + 1) * (order + 1);
    // coefs is filled and cap-weighted even when ir is null, so callers can ask for the weights
    // alone.
    calculateAmbisonicCoefs(order, direction, coefs);
    if (radius > 0.0f) {
        weightForCap(order, distance, radius, outsideness, coefs);
    }
    if (!ir) {
        return;
    }
    if (!hasUsableSpectra(data)) {
        silence(ir);
        return;
    }
    const int N = static_cast<int>(data.Header.SpectrumLength);
    // Without a cache of the caller's, the record lives for this call only.
    PFFFT_Setup* local = nullptr;
    PFFFT_Setup** cache = fftSetup ? fftSetup : &local;
    const VolumetricFFT* fft = volumetricFFTFor(cache, N);
    if (!fft) {
        silence(ir);
    } else {
        const size_t earStride = setChannels * static_cast<size_t>(N);
        for (int e = 0; e < 2; ++e) {
            minimumPhaseEar(data.HRTFSphericalHarmonicMagnitudeData + static_cast<size_t>(e) * earStride,
                            count, coefs, *fft, ir[e]);
        }
    }
    // This call does nothing when the caller's cache was used, because local then stays null.
    destroyVolumetricFFT(&local);
}

void destroyVolumetricFFT(PFFFT_Setup** fftSetup) {
    if (!fftSetup || !*fftSetup) {
        return;
    }
    VolumetricFFT* fft = reinterpret_cast<VolumetricFFT*>(*fftSetup);
    pffft_destroy_setup(fft->setup);
    fft->~VolumetricFFT();
    pffft_aligned_free(fft);
    *fftSetup = nullptr;
}

template <> float shSphereIntegral<float>(int l, float cosAlpha) {
    if (l < 0) {
        return 0.0f;
    }
    const float span = 1.0f - cosAlpha;
    // beta_k of the hypergeometric series of P_l about z = 1, built up term by term.
    double beta = 1.0;
    float sum = 0.0f;
    // The recurrence's factor k - l - 2 would reach 0 at k = l + 2, so stopping at l + 1 sums the
    // whole finite series. For example, l = 1 gives 1/4 - span/12, which is 1/6 on a hemisphere.
    for (int k = 1; k <= l + 1; ++k) {
        if (k > 1) {
            const double j = k - 1;
            beta *= static_cast<double>(k - l - 2) * static_cast<double>(l + k - 1) / (j * j);
        }
        const float power = std::pow(span, static_cast<float>(k + 1));
        const double term = beta * static_cast<double>(power) / (std::ldexp(1.0, k) * k * (k + 1));
        sum += static_cast<float>(term);
    }
    return sum / (span * span);
}

void calculateAmbisonicCoefs(int order, TRX::Vector3f direction, float* gains) {
    // AmbiX ordering places band l at indices l² to (l + 1)² - 1, which the band loop in
    // weightForCap relies on.
    SH::ambixHarmonics<float>(order, direction.x, direction.y, direction.z, gains);
}

} // namespace TrxHQ
