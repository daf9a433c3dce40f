/*
 * Tests the source models: the per-ear interaural delay of a spherical head, the spherical-cap
 * band weights, the volumetric source that turns spherical-harmonic magnitude spectra into a
 * stereo response, and how getHRTFInternal chooses between far-field lookup, near-field shading
 * and the volumetric model. SyntheticSet builds a deterministic HRTFDataSet whose arrays it owns.
 * SettingsGuard restores the two global volumetric settings a test alters. FFTCache frees the FFT
 * setup that calculateVolumetricHRTF caches through its pointer argument. The dft, legendre and
 * capIntegral helpers recompute expected values in double precision, independently of the code
 * under test.
 */
#include "TRXAudio_HRTFEffect_SourceModels.h"

#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFLookup.h"
#include "TRXAudio_HRTFManager.h"
#include "TRXAudio_IIRFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Only the head radius varies between calls, so torso and neck stay fixed and cases differ in one
// parameter.
SnowmanConfig head(float radius) {
    SnowmanConfig s{};
    s.headRadius = radius;
    s.torsoRadius = 0.2f;
    s.neckHeight = 0.05f;
    return s;
}

// Restores the process-wide volumetric settings that a test changes.
class SettingsGuard {
public:
    // Declare it before a test changes either setting. Its destructor writes both back even when
    // an ASSERT ends the test early, because a failed ASSERT returns from the test body and locals
    // are then destroyed.
    SettingsGuard()
        : mEnabled(HRTF_ModeSHMangitudeEnabled.load()), mOrder(HRTF_SphericalHarmonicOrder.load()) {}
    ~SettingsGuard() {
        HRTF_ModeSHMangitudeEnabled = mEnabled;
        HRTF_SphericalHarmonicOrder = mOrder;
    }

private:
    bool mEnabled;
    int mOrder;
};

// Measured directions on 19 rings with random decaying responses, plus
// spherical-harmonic magnitude spectra: a smooth positive band 0 and small
// smooth higher bands, different per ear.
class SyntheticSet {
public:
    // Nineteen rings spread evenly from -90 to 90 degrees of elevation sit 10 degrees apart. Each
    // pole ring holds a single direction, and together the rings hold 439 directions.
    static constexpr int kRings = 19;
    static constexpr int kCounts[kRings] = {1,  8,  14, 19, 25, 29, 33, 35, 37, 37,
                                            37, 35, 33, 29, 25, 19, 14, 8,  1};

    SyntheticSet(int ambisonicOrder, int spectrumLength) {
        int directions = 0;
        for (int c : kCounts) {
            directions += c;
        }
        // The fixed seed makes every instance produce the same data, so repeated calls can be
        // compared for exact equality.
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        // Layout is direction, then ear, then HRTF_LENGTH taps.
        hrirs.resize(static_cast<size_t>(directions) * 2 * HRTF_LENGTH);
        for (size_t i = 0; i < hrirs.size(); ++i) {
            // Each response decays by exp(-t/12) with its own tap index t, so tap 12 is scaled to
            // about 0.37 of its random amplitude.
            hrirs[i] = uniform(rng) * std::exp(-static_cast<float>(i % HRTF_LENGTH) / 12.0f);
        }
        // All delays are zero, so interpolated responses are not shifted.
        delays.assign(static_cast<size_t>(directions) * 2, 0);
        // An order-L set has (L+1)^2 channels, for example 81 at order 8.
        const int channels = (ambisonicOrder + 1) * (ambisonicOrder + 1);
        const size_t n = static_cast<size_t>(spectrumLength);
        // Layout is ear, then channel, then spectrumLength bins, matching the indexing in
        // spectrum().
        spectra.resize(2 * static_cast<size_t>(channels) * n);
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < channels; ++c) {
                for (size_t b = 0; b < n; ++b) {
                    const double x = 2.0 * kPi * static_cast<double>(b) / static_cast<double>(n);
                    // Band 0 is 1 plus terms bounded by 0.6 and 0.2, so it never drops below 0.2.
                    // Higher bands stay within ±0.05. The phase offsets e and c make the two ears
                    // and the channels differ.
                    const double v = c == 0 ? 1.0 + 0.6 * std::cos(3.0 * x + e) + 0.2 * std::sin(x)
                                            : 0.05 * std::cos((c % 5 + 1) * x + e + c);
                    spectra[(static_cast<size_t>(e * channels + c)) * n + b] = static_cast<float>(v);
                }
            }
        }
        // The 48 kHz rate matches the context used by LookupModels, so the 44.1 kHz case there
        // forces a rate change.
        set.Header.SampleRate = 48000;
        set.Header.AmbisonicOrder = static_cast<uint32_t>(ambisonicOrder);
        set.Header.SpectrumLength = static_cast<uint32_t>(spectrumLength);
        set.Header.ElevationMinimum = -90.0f;
        set.Header.ElevationMaximum = 90.0f;
        set.Header.AzimuthMaximum = 180.0f;
        set.Header.ElevationCount = kRings;
        // The set borrows kCounts and the three vectors' storage. The vectors must not be resized
        // after this, and a copy of the object would still point at the original's arrays.
        set.AzimuthCounts = kCounts;
        set.HRTFData = hrirs.data();
        set.Delays = delays.data();
        set.HRTFSphericalHarmonicMagnitudeData = spectra.data();
    }

    // Returns the first bin of one ear's channel, using the same ear-channel-bin layout the
    // constructor writes.
    const float* spectrum(int ear, int channel) const {
        const int channels =
            static_cast<int>((set.Header.AmbisonicOrder + 1) * (set.Header.AmbisonicOrder + 1));
        return &spectra[static_cast<size_t>(ear * channels + channel) * set.Header.SpectrumLength];
    }

    HRTFDataSet set{};
    std::vector<float> hrirs;
    std::vector<int> delays;
    std::vector<float> spectra;
};

// Out-of-class definition of the array whose address is taken above; it is redundant where static
// constexpr members are implicitly inline.
constexpr int SyntheticSet::kCounts[];

// Both ears start filled with 7.0, so any tap the code under test leaves unwritten stays visible.
// ptr exposes the two buffers in the float*[2] form the renderers take.
struct Stereo {
    std::vector<float> ear[2] = {std::vector<float>(HRTF_LENGTH, 7.0f),
                                 std::vector<float>(HRTF_LENGTH, 7.0f)};
    float* ptr[2] = {ear[0].data(), ear[1].data()};
};

// Owns the cached volumetric FFT of a test.
struct FFTCache {
    // setup starts null, so the first volumetric call creates it; the destructor releases whatever
    // setup is cached when the test ends.
    ~FFTCache() { destroyVolumetricFFT(&setup); }
    PFFFT_Setup* setup = nullptr;
};

// Direct O(n^2) transform in double precision, X[k] = sum over t of x[t]·e^(-2πikt/n), used as an
// independent check on the produced responses.
std::vector<std::complex<double>> dft(const float* x, int n) {
    std::vector<std::complex<double>> X(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (int t = 0; t < n; ++t) {
            sum += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * kPi * k * t / n);
        }
        X[static_cast<size_t>(k)] = sum;
    }
    return X;
}

// Bonnet's recurrence n·P_n = (2n-1)·z·P_(n-1) - (n-1)·P_(n-2). For l=2 and z=0.5 it gives
// (1.5·0.5 - 1)/2 = -0.125.
double legendre(int l, double z) {
    double p0 = 1.0, p1 = z;
    if (l == 0) {
        return p0;
    }
    for (int n = 2; n <= l; ++n) {
        const double p2 = ((2 * n - 1) * z * p1 - (n - 1) * p0) / n;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

// (1 / (2 (1 - c)^2)) * integral from c to 1 of (z - c) P_l(z) dz by composite Simpson.
double capIntegral(int l, double c) {
    // Simpson's rule needs an even number of intervals.
    const int steps = 4000;
    const double h = (1.0 - c) / steps;
    double sum = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double z = c + i * h;
        // Simpson weights run 1, 4, 2, 4, …, 2, 4, 1 across the 4001 samples.
        const double w = (i == 0 || i == steps) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        sum += w * (z - c) * legendre(l, z);
    }
    // For l=0 the integral is (1-c)^2/2, so the result is 0.25 for every c. For l=1 and c=0.5 the
    // integral is 0.1041667, which divided by 0.5 gives 0.208333.
    return sum * h / 3.0 / (2.0 * (1.0 - c) * (1.0 - c));
}

} // namespace

// ---- interaural delay -------------------------------------------------------

TEST(InterauralDelay, SphericalHeadCases) {
    struct Case {
        TRX::Vector3f position;
        float radius;
        float outsideness;
        int left, right;
    };
    // The expected values are left and right delays. A zero outsideness, a zero direction or a NaN
    // coordinate all give the frontal delay, and a zero or negative radius gives no delay.
    const Case cases[] = {
        {{0, 0, 2}, 0.078f, 1.0f, 45, 45},  // straight ahead
        {{0, 0, -3}, 0.078f, 1.0f, 45, 45}, // straight behind
        {{5, 0, 0}, 0.078f, 1.0f, 62, 34},  // right: the far ear waits
        {{-5, 0, 0}, 0.078f, 1.0f, 34, 62}, // left: the mirror image
        {{5, 0, 0}, 0.078f, 0.0f, 45, 45},  // a source at the head's centre
        {{0, 0, 0}, 0.078f, 1.0f, 45, 45},  // no direction
        {{5, 0, 0}, 0.0f, 1.0f, 0, 0},      // no head
        {{5, 0, 0}, -0.1f, 1.0f, 0, 0},     // a negative head
        {{5, 0, 0}, 0.3f, 1.0f, 132, 24},   // a head whose quarter round trip outlasts the base
        {{std::nanf(""), 0, 0}, 0.078f, 1.0f, 45, 45},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an element that getITD leaves unwritten fail the check.
        int delay[2] = {-1, -1};
        getITD(c.position, head(c.radius), 48000, c.outsideness, delay);
        EXPECT_EQ(delay[0], c.left) << c.position.x << " r=" << c.radius;
        EXPECT_EQ(delay[1], c.right) << c.position.x << " r=" << c.radius;
    }
}

TEST(InterauralDelay, ExtremeHeadsGiveBoundedDelays) {
    // A huge head saturates far below int overflow; one that is not finite is no head.
    struct Case {
        float radius;
        int delay;
    };
    // A huge finite radius must clamp to 1<<30, while an infinite or NaN radius must give 0.
    for (const Case& c :
         {Case{1e30f, 1 << 30}, Case{std::numeric_limits<float>::infinity(), 0}, Case{std::nanf(""), 0}}) {
        int delay[2] = {-1, -1};
        getITD({1, 0, 0}, head(c.radius), 48000, 1.0f, delay);
        EXPECT_EQ(delay[0], c.delay) << c.radius;
        EXPECT_EQ(delay[1], c.delay) << c.radius;
    }
}

// ---- cap integral -------------------------------------------------------------

TEST(CapIntegral, MatchesNumericalQuadrature) {
    // Covers bands 0 to 8 over cap cosines from a wide cap (-0.9) to a narrow one (0.99).
    for (int l = 0; l <= 8; ++l) {
        for (double c : {-0.9, -0.5, 0.0, 0.3, 0.5, 0.9, 0.99}) {
            // The series alternates and is summed in single precision, which
            // costs digits for wide caps (c < 0, never reached by the model).
            const double tolerance = c < 0.0 ? 1e-4 : 2e-5;
            EXPECT_NEAR(shSphereIntegral(l, static_cast<float>(c)), capIntegral(l, c), tolerance)
                << l << " " << c;
        }
    }
}

TEST(CapIntegral, KnownValuesAndNegativeBand) {
    // Band 0 is 0.25 whatever the cap, as the closed form under capIntegral shows.
    EXPECT_FLOAT_EQ(shSphereIntegral(0, -0.7f), 0.25f);
    EXPECT_FLOAT_EQ(shSphereIntegral(0, 0.8f), 0.25f);
    EXPECT_NEAR(shSphereIntegral(1, 0.5f), 0.208333f, 1e-6);
    EXPECT_NEAR(shSphereIntegral(2, 0.5f), 0.140625f, 1e-6);
    // A negative band index yields 0 rather than a value.
    EXPECT_EQ(shSphereIntegral(-1, 0.5f), 0.0f);
}

// ---- volumetric source ----------------------------------------------------------

TEST(VolumetricSource, CentredSourceKeepsBandZeroAsMinimumPhaseFilter) {
    SettingsGuard guard;
    HRTF_SphericalHarmonicOrder = 8;
    const int N = 128; // no truncation: the whole response is the filter
    SyntheticSet s(8, N);
    // Prefilled with 5, so each of the 81 entries must be written by the call.
    std::vector<float> coefs(81, 5.0f);
    float outsideness = -1.0f;
    FFTCache cache;
    Stereo out;
    // Distance 0 inside a radius of 1.5 puts the listener at the source's centre. The expected
    // output is outsideness 0, band 0 equal to 1 (four times 0.25), and every higher band zeroed.
    calculateVolumetricHRTF(s.set, 0.0f, 1.5f, {0.6f, 0.0f, 0.8f}, &outsideness, &cache.setup, coefs.data(),
                            out.ptr);
    EXPECT_EQ(outsideness, 0.0f);
    EXPECT_NEAR(coefs[0], 1.0f, 1e-6);
    for (int c = 1; c < 81; ++c) {
        EXPECT_EQ(coefs[c], 0.0f) << c;
    }
    int delay[2];
    // At outsideness 0 both ears get the frontal delay, as in the centred case of
    // SphericalHeadCases.
    getITD({0.6f, 0.0f, 0.8f}, head(0.078f), 48000, outsideness, delay);
    EXPECT_EQ(delay[0], 45);
    EXPECT_EQ(delay[1], 45);

    for (int e = 0; e < 2; ++e) {
        const float* magnitude = s.spectrum(e, 0);
        const auto H = dft(out.ptr[e], N);
        // A real response has a magnitude spectrum symmetric about N/2, so bins 0 to N/2 are
        // enough.
        for (int b = 0; b <= N / 2; ++b) {
            EXPECT_NEAR(std::abs(H[static_cast<size_t>(b)]), magnitude[b], 2e-3)
                << "ear " << e << " bin " << b;
        }
        // Among responses of one magnitude, the minimum-phase one gathers its
        // energy first; compare with the linear-phase response of the same magnitude.
        std::vector<double> linear(static_cast<size_t>(N), 0.0);
        for (int t = 0; t < N; ++t) {
            double sum = 0.0;
            for (int b = 0; b < N; ++b) {
                // Bins above N/2 mirror the lower half, making the spectrum real and even.
                const double m = magnitude[b <= N / 2 ? b : N - b];
                // Shifting by N/2 centres the zero-phase response at tap 64, giving the
                // linear-phase reference.
                sum += m * std::cos(2.0 * kPi * b * (t - N / 2) / N);
            }
            linear[static_cast<size_t>(t)] = sum / N;
        }
        double eMin = 0.0, eLin = 0.0;
        for (int t = 0; t < N; ++t) {
            eMin += static_cast<double>(out.ptr[e][t]) * out.ptr[e][t];
            eLin += linear[static_cast<size_t>(t)] * linear[static_cast<size_t>(t)];
            // The running energy of the minimum-phase output must never fall below the reference
            // at any tap, with 1e-4 of slack.
            EXPECT_GE(eMin, eLin - 1e-4) << "ear " << e << " tap " << t;
        }
    }
}

TEST(VolumetricSource, CapWeightsEachBand) {
    SettingsGuard guard;
    HRTF_SphericalHarmonicOrder = 8;
    SyntheticSet s(8, 256);
    const TRX::Vector3f direction(0.0f, 0.6f, -0.8f);
    std::vector<float> plain(81);
    // These are the unweighted coefficients that each band's weight multiplies.
    calculateAmbisonicCoefs(8, direction, plain.data());

    struct Case {
        float distance, radius;
        bool weighted;
    };
    // asin(0.017 / 1) is just below one degree; asin(0.5 / 1) is 30 degrees.
    for (const Case& c : {Case{1.0f, 0.017f, false}, Case{1.0f, 0.5f, true}, Case{3.0f, 2.0f, true}}) {
        std::vector<float> coefs(81);
        float outsideness = -1.0f;
        FFTCache cache;
        Stereo out;
        calculateVolumetricHRTF(s.set, c.distance, c.radius, direction, &outsideness, &cache.setup,
                                coefs.data(), out.ptr);
        EXPECT_EQ(outsideness, 1.0f);
        // The cap cosine is cos(asin(r/d)): 0.866 for r/d = 0.5 and about 0.745 for 2/3.
        const float capCos = std::cos(std::asin(c.radius / c.distance));
        for (int l = 0; l <= 8; ++l) {
            // The weight is four times the cap integral, so band 0 always keeps weight 1. The
            // sub-degree cap is expected to come back unweighted.
            const double w = c.weighted ? 4.0 * capIntegral(l, capCos) : 1.0;
            // Band l occupies indices l^2 to (l+1)^2 - 1, for example 4 to 8 for l=2.
            for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
                EXPECT_NEAR(coefs[static_cast<size_t>(i)], plain[static_cast<size_t>(i)] * w, 2e-5)
                    << "band " << l << " r=" << c.radius;
            }
        }
    }
}

TEST(VolumetricSource, InsideTheSourceScalesHigherBandsByOutsideness) {
    SettingsGuard guard;
    HRTF_SphericalHarmonicOrder = 2;
    SyntheticSet s(2, 64);
    const TRX::Vector3f direction(1.0f, 0.0f, 0.0f);
    std::vector<float> plain(9), coefs(9);
    calculateAmbisonicCoefs(2, direction, plain.data());
    float outsideness = 0.0f;
    FFTCache cache;
    Stereo out;
    calculateVolumetricHRTF(s.set, 0.5f, 2.0f, direction, &outsideness, &cache.setup, coefs.data(), out.ptr);
    // Distance 0.5 inside a radius of 2 gives outsideness 0.5/2 = 0.25.
    EXPECT_FLOAT_EQ(outsideness, 0.25f);
    // The cap is the half sphere (cosine 0).
    EXPECT_NEAR(coefs[0], plain[0], 1e-6);
    for (int l = 1; l <= 2; ++l) {
        for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
            // For band 1 the half-sphere integral is 1/6, so the weight is 4·(1/6)·0.25 = 1/6.
            EXPECT_NEAR(coefs[static_cast<size_t>(i)],
                        plain[static_cast<size_t>(i)] * 4.0 * capIntegral(l, 0.0) * 0.25, 1e-5);
        }
    }
}

TEST(VolumetricSource, OrderIsLimitedByTheSettingEightAndTheSet) {
    SettingsGuard guard;
    struct Case {
        int setting, setOrder, expected;
    };
    // The expected order is the least of the setting, 8 and the set's order, and a negative
    // setting gives order 0.
    for (const Case& c : {Case{12, 8, 8}, Case{12, 3, 3}, Case{2, 8, 2}, Case{-3, 8, 0}}) {
        HRTF_SphericalHarmonicOrder = c.setting;
        SyntheticSet s(c.setOrder, 64);
        // Prefilled with 42. With the expected order L, index (L+1)^2 - 1 must change and index
        // (L+1)^2 must not; for setting 2 that means index 8 is written and index 9 is still 42.
        std::vector<float> coefs(100, 42.0f);
        float outsideness;
        FFTCache cache;
        Stereo out;
        calculateVolumetricHRTF(s.set, 10.0f, 0.01f, {0, 0, 1}, &outsideness, &cache.setup, coefs.data(),
                                out.ptr);
        const int written = (c.expected + 1) * (c.expected + 1);
        EXPECT_NE(coefs[static_cast<size_t>(written - 1)], 42.0f) << c.setting << "/" << c.setOrder;
        EXPECT_EQ(coefs[static_cast<size_t>(written)], 42.0f) << c.setting << "/" << c.setOrder;
    }
}

TEST(VolumetricSource, UnusableSpectraGiveSilence) {
    SettingsGuard guard;
    HRTF_SphericalHarmonicOrder = 8;
    struct Case {
        int length;
        bool silent;
    };
    // 8096 is within the limit but has factors (11, 23) that the FFT lacks.
    for (const Case& c :
         {Case{8000, false}, Case{8096, true}, Case{8097, true}, Case{100, true}, Case{0, true}}) {
        SyntheticSet s(0, c.length);
        float coefs[81];
        float outsideness;
        FFTCache cache;
        Stereo out;
        calculateVolumetricHRTF(s.set, 2.0f, 1.0f, {0, 0, 1}, &outsideness, &cache.setup, coefs, out.ptr);
        double energy = 0.0;
        for (int e = 0; e < 2; ++e) {
            for (float v : out.ear[e]) {
                // ASSERT stops the test at the first non-finite tap rather than summing it.
                ASSERT_TRUE(std::isfinite(v));
                energy += static_cast<double>(v) * v;
            }
        }
        // Only length 8000 may produce sound; every other case must leave both ears exactly zero.
        EXPECT_EQ(energy == 0.0, c.silent) << c.length;
    }
    SyntheticSet s(1, 64);
    // With no spectra and no cache pointer, the prefilled 7.0 in the left ear must be overwritten
    // with zeros.
    s.set.HRTFSphericalHarmonicMagnitudeData = nullptr;
    float coefs[81];
    float outsideness;
    Stereo out;
    calculateVolumetricHRTF(s.set, 2.0f, 1.0f, {0, 0, 1}, &outsideness, nullptr, coefs, out.ptr);
    EXPECT_EQ(out.ear[0], std::vector<float>(HRTF_LENGTH, 0.0f));
}

TEST(VolumetricSource, CachedFFTFollowsTheSpectrumLength) {
    SettingsGuard guard;
    SyntheticSet a(1, 64), b(1, 96);
    float coefs[81];
    float outsideness;
    FFTCache cache;
    Stereo first, again, other, uncached;
    calculateVolumetricHRTF(a.set, 2.0f, 1.0f, {0, 0, 1}, &outsideness, &cache.setup, coefs, first.ptr);
    // Kept so the next call can show the same setup is reused.
    PFFFT_Setup* made = cache.setup;
    ASSERT_NE(made, nullptr);
    calculateVolumetricHRTF(a.set, 2.0f, 1.0f, {0, 0, 1}, &outsideness, &cache.setup, coefs, again.ptr);
    // A second call with the same spectrum length keeps the setup and reproduces the output
    // exactly.
    EXPECT_EQ(cache.setup, made);
    EXPECT_EQ(first.ear[0], again.ear[0]);
    // A different length (96) must still leave a usable setup in place.
    calculateVolumetricHRTF(b.set, 2.0f, 1.0f, {0, 0, 1}, &outsideness, &cache.setup, coefs, other.ptr);
    ASSERT_NE(cache.setup, nullptr);
    // Without a cache pointer the result must match the cached path bit for bit.
    calculateVolumetricHRTF(a.set, 2.0f, 1.0f, {0, 0, 1}, &outsideness, nullptr, coefs, uncached.ptr);
    EXPECT_EQ(first.ear[1], uncached.ear[1]);
    // destroyVolumetricFFT nulls the pointer, so FFTCache's destructor is then handed a null
    // setup.
    destroyVolumetricFFT(&cache.setup);
    EXPECT_EQ(cache.setup, nullptr);
}

// ---- model choice and near field -------------------------------------------------

class LookupModels : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings run at 48 kHz, the same rate as SyntheticSet, so far-field lookups need no
        // rate change until a test switches it.
        context.settings.setSettings(48000, 512);
        context.snowmanConfig = head(0.078f);
        config.context = &context;
        config.scratch = scratch.data();
        // Uses the same 0.078 head radius and 1.0 that appear in the near-field formulas the tests
        // check.
        config.NFstates.Init(48000.0f, 0.078f, 1.0f);
    }

    // Reference far-field response: maps the angles to set indices and interpolates ears first to
    // last, bypassing the near-field and volumetric paths.
    Stereo farField(float azimuth, float elevation, InterpolationMethod method, int first = 0, int last = 1) {
        InterpolationSample sample{};
        angleToIndex(set.set, azimuth, elevation, &sample);
        sample.method = method;
        Stereo out;
        interpolateHRTF(set.set, sample, out.ptr, first, last);
        return out;
    }

    // Declared first, so it is constructed before, and destroyed after, the members that follow.
    SettingsGuard guard;
    SyntheticSet set{2, 64};
    HRTFContext context;
    alignas(16) ReflectionConfig config{};
    std::vector<float> scratch = std::vector<float>(1024, 0.0f);
};

TEST_F(LookupModels, NearSourceOnTheLeftShadowsTheRightEar) {
    config.NFstates.SetActualDistance(0.3f);
    float outsideness = -1.0f;
    Stereo out;
    getHRTFInternal(set.set, -90.0f, 0.0f, 0.3f, InterpolationMethod_ChooseNearest, config, &outsideness,
                    nullptr, nullptr, out.ptr, 0);
    const NearfieldStates& nf = config.NFstates;
    EXPECT_EQ(outsideness, 1.0f);
    EXPECT_FLOAT_EQ(nf.ILDs[0], 1.0f);
    EXPECT_EQ(nf.diff[0], 0.0f);
    // (0.3 - 0.078)/0.922 is about 0.241, so maxIld is about 0.759 and the shadowed ear's level is
    // expected to be about 0.241.
    const float maxIld = 1.0f - (0.3f - 0.078f) / (1.0f - 0.078f);
    EXPECT_NEAR(nf.ILDs[1], 1.0f - maxIld, 1e-6);
    // The low-pass coefficient expected for the far ear is ((1 - 0.3)/0.922)^4, which is about
    // 0.332.
    EXPECT_NEAR(nf.diff[1], std::pow((1.0f - 0.3f) / (1.0f - 0.078f), 4.0f), 1e-5);

    // Each ear looks up its own direction by the blend, and only the shadowed
    // ear is low-passed: compare with a plain first-order filter.
    for (int e = 0; e < 2; ++e) {
        // The source, 0.3 from the centre, is offset by plus or minus the head radius toward each
        // ear before the azimuth is taken.
        const float expectedAz = static_cast<float>(
            std::atan2(0.3 * std::sin(-kPi / 2) + (e == 0 ? 0.078 : -0.078), 0.3 * std::cos(-kPi / 2)) *
            180.0 / kPi);
        EXPECT_NEAR(nf.azs[e], expectedAz, 1e-3);
        Stereo plain = farField(nf.azs[e], 0.0f, InterpolationMethod_BlendMinDelay, e, e);
        Dsp::IIR1Filter lowPass(Dsp::LPF, nf.diff[e]);
        lowPass.processBuffer(plain.ptr[e], plain.ptr[e], HRTF_LENGTH);
        for (int t = 0; t < HRTF_LENGTH; ++t) {
            // The output must equal a blended far-field lookup at that ear's own azimuth, passed
            // through a first-order low-pass with the ear's coefficient.
            EXPECT_NEAR(out.ear[e][t], plain.ear[e][t], 1e-6) << "ear " << e << " tap " << t;
        }
    }
}

TEST_F(LookupModels, NearFieldMirrorsLeftAndRight) {
    config.NFstates.SetActualDistance(0.4f);
    float outsideness;
    getHRTFInternal(set.set, 60.0f, 20.0f, 0.4f, InterpolationMethod_Blend, config, &outsideness, nullptr,
                    nullptr, nullptr, 0);
    // Copied because the second call overwrites config.NFstates.
    const NearfieldStates right = config.NFstates;
    getHRTFInternal(set.set, -60.0f, 20.0f, 0.4f, InterpolationMethod_Blend, config, &outsideness, nullptr,
                    nullptr, nullptr, 0);
    const NearfieldStates& left = config.NFstates;
    EXPECT_NEAR(left.ILDs[0], right.ILDs[1], 1e-6);
    EXPECT_NEAR(left.ILDs[1], right.ILDs[0], 1e-6);
    EXPECT_NEAR(left.diff[0], right.diff[1], 1e-6);
    // Mirroring the source negates the per-ear azimuths and swaps which ear is which.
    EXPECT_NEAR(left.azs[0], -right.azs[1], 1e-4);
    // With the source on the right, the left ear is shadowed and gets the lower level.
    EXPECT_LT(right.ILDs[0], right.ILDs[1]);
}

TEST_F(LookupModels, ImageSourcesInsideTheNearFieldUseTheFarField) {
    config.NFstates.SetActualDistance(0.5f);
    const float wet = config.NFstates.wetGainNormalized;
    ASSERT_LT(wet, 1.0f);
    float outsideness;
    Stereo out;
    getHRTFInternal(set.set, 30.0f, 10.0f, 0.5f, InterpolationMethod_ChooseNearest, config, &outsideness,
                    nullptr, nullptr, out.ptr, 2);
    // At level 2 both ears take the wet gain instead of the near-field shading, and the response
    // is the plain far-field one.
    EXPECT_EQ(config.NFstates.ILDs[0], wet);
    EXPECT_EQ(config.NFstates.ILDs[1], wet);
    const Stereo expected = farField(30.0f, 10.0f, InterpolationMethod_ChooseNearest);
    EXPECT_EQ(out.ear[0], expected.ear[0]);
    EXPECT_EQ(out.ear[1], expected.ear[1]);

    // A negative level inside the near field touches nothing.
    Stereo untouched;
    // Reset to 1 so that any write by the level -1 call is detected.
    config.NFstates.ILDs[0] = config.NFstates.ILDs[1] = 1.0f;
    getHRTFInternal(set.set, 30.0f, 10.0f, 0.5f, InterpolationMethod_ChooseNearest, config, &outsideness,
                    nullptr, nullptr, untouched.ptr, -1);
    EXPECT_EQ(untouched.ear[0], std::vector<float>(HRTF_LENGTH, 7.0f));
    EXPECT_EQ(config.NFstates.ILDs[0], 1.0f);
}

TEST_F(LookupModels, FarFieldLooksUpAtTheSystemRate) {
    config.NFstates.SetActualDistance(3.0f);
    float outsideness;
    Stereo out;
    getHRTFInternal(set.set, 130.0f, -20.0f, 3.0f, InterpolationMethod_Blend, config, &outsideness, nullptr,
                    nullptr, out.ptr, 0);
    Stereo expected = farField(130.0f, -20.0f, InterpolationMethod_Blend);
    EXPECT_EQ(out.ear[0], expected.ear[0]);
    EXPECT_EQ(out.ear[1], expected.ear[1]);
    EXPECT_EQ(config.NFstates.ILDs[0], 1.0f);

    // A 48 kHz set played at 44.1 kHz is brought to the system rate.
    context.settings.setSettings(44100, 512);
    getHRTFInternal(set.set, 130.0f, -20.0f, 3.0f, InterpolationMethod_Blend, config, &outsideness, nullptr,
                    nullptr, out.ptr, 0);
    // Resampling to the system rate changes the taps, so the 48 kHz reference no longer matches.
    EXPECT_NE(out.ear[0], expected.ear[0]);
}

TEST_F(LookupModels, SourceRadiusSelectsTheVolumetricModel) {
    HRTF_SphericalHarmonicOrder = 8;
    config.radius = 1.0f;
    config.NFstates.SetActualDistance(3.0f);
    std::vector<float> coefs(81), direct(81);
    FFTCache cache, directCache;
    float outsideness = -1.0f, directOutsideness = -1.0f;
    Stereo out, expected;
    // Radius 1 at distance 0.5 puts the listener inside the source, so outsideness 0.5 is
    // expected.
    getHRTFInternal(set.set, 90.0f, 0.0f, 0.5f, InterpolationMethod_Blend, config, &outsideness, &cache.setup,
                    coefs.data(), out.ptr, 0);
    // Azimuth 90 at elevation 0 is the +x axis of the spectra's frame.
    calculateVolumetricHRTF(set.set, 0.5f, 1.0f, {1.0f, 0.0f, 0.0f}, &directOutsideness, &directCache.setup,
                            direct.data(), expected.ptr);
    EXPECT_EQ(outsideness, 0.5f);
    EXPECT_EQ(outsideness, directOutsideness);
    for (int i = 0; i < 81; ++i) {
        EXPECT_NEAR(coefs[static_cast<size_t>(i)], direct[static_cast<size_t>(i)], 1e-6);
    }
    for (int t = 0; t < HRTF_LENGTH; ++t) {
        // The output must match a direct calculateVolumetricHRTF call on the same set.
        EXPECT_NEAR(out.ear[1][t], expected.ear[1][t], 1e-6);
    }

    // Without coefficients, or with the switch off, the far field answers.
    const Stereo farExpected = farField(90.0f, 0.0f, InterpolationMethod_Blend);
    getHRTFInternal(set.set, 90.0f, 0.0f, 0.5f, InterpolationMethod_Blend, config, &outsideness, &cache.setup,
                    nullptr, out.ptr, 0);
    EXPECT_EQ(out.ear[0], farExpected.ear[0]);
    // With coefficients supplied but the switch off, the far field answers and outsideness reads
    // 1.
    HRTF_ModeSHMangitudeEnabled = false;
    getHRTFInternal(set.set, 90.0f, 0.0f, 0.5f, InterpolationMethod_Blend, config, &outsideness, &cache.setup,
                    coefs.data(), out.ptr, 0);
    EXPECT_EQ(out.ear[1], farExpected.ear[1]);
    EXPECT_EQ(outsideness, 1.0f);
}

// On the measured 48 kHz set, a volumetric source on one side is louder in the
// near ear, and its mirror image swaps the ears' levels.
TEST_F(LookupModels, VolumetricSourceOnTheBuiltInSetFavoursTheNearEar) {
    HRTF_SphericalHarmonicOrder = 8;
    HRTFManager manager;
    // The manager's current set is the measured set at 48 kHz.
    ASSERT_EQ(manager.init(48000), TrxHQ_SUCCESS);
    const HRTFDataSet& builtIn = manager.currentDataSet();
    config.radius = 0.2f;
    std::vector<float> coefs(81);
    FFTCache cache;
    double energy[2][2] = {};
    for (int side = 0; side < 2; ++side) {
        float outsideness;
        Stereo out;
        getHRTFInternal(builtIn, side == 0 ? -80.0f : 80.0f, 10.0f, 2.0f, InterpolationMethod_Blend, config,
                        &outsideness, &cache.setup, coefs.data(), out.ptr, 0);
        for (int e = 0; e < 2; ++e) {
            for (float v : out.ear[e]) {
                ASSERT_TRUE(std::isfinite(v));
                energy[side][e] += static_cast<double>(v) * v;
            }
        }
    }
    // The near ear must carry more than twice the energy of the far ear.
    EXPECT_GT(energy[0][0], 2.0 * energy[0][1]); // on the left
    EXPECT_GT(energy[1][1], 2.0 * energy[1][0]); // on the right
    // Mirrored sides must give near-ear energies within 25 percent of each other.
    EXPECT_NEAR(energy[0][0] / energy[1][1], 1.0, 0.25);
}
