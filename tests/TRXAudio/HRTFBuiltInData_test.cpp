/*
 * Checks the two compiled-in HRTF sets, 48 kHz and 16 kHz, for table sizes, delay ranges, onsets,
 * left-right symmetry and agreement between stored responses and their spherical-harmonic tables.
 * BuiltIn turns each set into plain pointers so one loop covers both; directions() rebuilds the
 * order of stored directions, and response() reads either half of the sphere through the mirror
 * rule. Harmonics recomputed from associated Legendre functions are mixed with the stored channels
 * by mixChannels and compared with a direct DFT of the stored responses through FitError.
 */
#include "TRXAudio_HRTFBuiltInData.h"
#include "TRXAudio_HRTFDataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <vector>

using namespace HRTFBuiltInLayout;

namespace {

constexpr double DEGREES = M_PI / 180.0;

// One built-in set as plain pointers, so both are checked by the same code.
struct BuiltIn {
    int rate;
    int taps;
    int shTaps;
    const float* data;
    const int* delay;
    const float* shData;
    const float* shMagData;
    // Bounds of the stored per-ear delays in samples: 34 to 63 at 48 kHz, 41 to 51 at 16 kHz; the
    // side direction at azimuth 90 reaches both ends.
    int minimumDelay;
    int maximumDelay;
};

const BuiltIn SETS[] = {
    {48000, DataSet48000::HRTFData::HRTF_TAPS, DataSet48000::HRTFData::SH_TAPS, DataSet48000::HRTFData::data,
     DataSet48000::HRTFData::delay, DataSet48000::HRTFData::shData, DataSet48000::HRTFData::shMagData, 34,
     63},
    {16000, DataSet16000::HRTFData::HRTF_TAPS, DataSet16000::HRTFData::SH_TAPS, DataSet16000::HRTFData::data,
     DataSet16000::HRTFData::delay, DataSet16000::HRTFData::shData, DataSet16000::HRTFData::shMagData, 41,
     51},
};

struct Direction {
    int index;
    double azimuth;
    double elevation;
};

// Rings run from elevation −90 upward in 10-degree steps; a ring of n directions spaces azimuths
// evenly from 0 to 180 inclusive, so n = 19 gives 10-degree steps and n = 1 a single direction at
// azimuth 0. Each index counts all earlier entries, lower rings first, which is the order the
// tests assume for the tables.
std::vector<Direction> directions() {
    std::vector<Direction> all;
    for (int ring = 0; ring < ELEVATION_COUNT; ++ring) {
        const int n = AZIMUTH_COUNTS[ring];
        for (int j = 0; j < n; ++j) {
            all.push_back({int(all.size()), n > 1 ? j * 180.0 / (n - 1) : 0.0, -90.0 + 10.0 * ring});
        }
    }
    return all;
}

// Linear search over the rebuilt list with a 1e-9 tolerance; −1 means no stored direction matches.
int indexOf(double azimuth, double elevation) {
    for (const Direction& d : directions()) {
        if (std::fabs(d.azimuth - azimuth) < 1e-9 && std::fabs(d.elevation - elevation) < 1e-9) {
            return d.index;
        }
    }
    return -1;
}

// Stored response of an ear for any azimuth: the left half is read from its
// mirror image with the ears exchanged.
const float* response(const BuiltIn& set, double azimuth, double elevation, int ear) {
    // Example: azimuth −90, ear 0 reads azimuth 90, ear 1.
    if (azimuth < 0.0) {
        azimuth = -azimuth;
        ear = 1 - ear;
    }
    // Each direction stores two ears of taps floats: direction d, ear e starts at (2d + e) × taps.
    return set.data + (size_t(indexOf(azimuth, elevation)) * 2 + size_t(ear)) * size_t(set.taps);
}

double energy(const float* samples, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return sum;
}

// Real harmonics written out from their definition, SN3D, ACN order.
// cosPolar: cosine of the angle to the polar axis; phi: azimuth in radians.
std::vector<double> sn3dHarmonics(int order, double cosPolar, double phi, bool condonShortley) {
    // The factor is sqrt((2 − δm0) (l − |m|)! / (l + |m|)!), using tgamma(k + 1) = k!, times
    // P_l^|m|. std::assoc_legendre omits the Condon-Shortley phase, so the flag adds the sign for
    // odd |m|. Channels follow ACN, l rising and m from −l to l, giving (order + 1)² values, 81 at
    // order 8; a lower order yields a prefix of that list.
    std::vector<double> out;
    for (int l = 0; l <= order; ++l) {
        for (int m = -l; m <= l; ++m) {
            const int a = std::abs(m);
            double v = std::sqrt((a == 0 ? 1.0 : 2.0) * std::tgamma(l - a + 1) / std::tgamma(l + a + 1)) *
                       std::assoc_legendre(unsigned(l), unsigned(a), cosPolar);
            if (condonShortley && a % 2 == 1) {
                v = -v;
            }
            out.push_back(m > 0 ? v * std::cos(a * phi) : m < 0 ? v * std::sin(a * phi) : v);
        }
    }
    return out;
}

// As the volumetric model weights the magnitude spectra: the direction
// (sin az cos el, sin el, -cos az cos el), up as polar axis, azimuth from +z
// towards +x, with the Condon-Shortley phase.
std::vector<double> magnitudeWeights(int order, double azimuth, double elevation) {
    // Example: azimuth 90, elevation 0 gives (1, 0, 0) and phi = π/2; azimuth 0 gives (0, 0, −1)
    // and phi = atan2(0, −1) = π.
    const double x = std::sin(azimuth * DEGREES) * std::cos(elevation * DEGREES);
    const double y = std::sin(elevation * DEGREES);
    const double z = -std::cos(azimuth * DEGREES) * std::cos(elevation * DEGREES);
    return sn3dHarmonics(order, y, std::atan2(x, z), true);
}

// As an AmbiX stream encodes a plane wave: azimuth counter-clockwise.
std::vector<double> ambisonicGains(int order, double azimuth, double elevation) {
    // Azimuth is negated and the phase left out: azimuth 90 becomes phi = −π/2.
    return sn3dHarmonics(order, std::sin(elevation * DEGREES), -azimuth * DEGREES, false);
}

// Channel c of an ear starts at (ear × SH_CHANNEL_COUNT + c) × stride; only the first gains.size()
// channels are summed, so low-order gains use the matching prefix.
std::vector<double> mixChannels(const float* table, int ear, int stride, const std::vector<double>& gains) {
    std::vector<double> out(size_t(stride), 0.0);
    for (size_t c = 0; c < gains.size(); ++c) {
        const float* channel = table + (size_t(ear) * SH_CHANNEL_COUNT + c) * size_t(stride);
        for (int i = 0; i < stride; ++i) {
            out[size_t(i)] += gains[c] * channel[i];
        }
    }
    return out;
}

// Direct DFT, bins 0..N/2.
std::vector<std::complex<double>> spectrum(const float* samples, int count, int length) {
    // The twiddles cover one period, so k·t taken mod length indexes them; samples past count act
    // as zero padding, and length/2 + 1 bins come back.
    std::vector<std::complex<double>> twiddles;
    for (int n = 0; n < length; ++n) {
        twiddles.push_back(std::polar(1.0, -2.0 * M_PI * n / length));
    }
    std::vector<std::complex<double>> out;
    for (int k = 0; k <= length / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (int t = 0; t < count; ++t) {
            sum += double(samples[t]) * twiddles[size_t(k * t % length)];
        }
        out.push_back(sum);
    }
    return out;
}

std::vector<double> magnitudes(const std::vector<std::complex<double>>& bins) {
    std::vector<double> out;
    for (const std::complex<double>& bin : bins) {
        out.push_back(std::abs(bin));
    }
    return out;
}

// Relative RMS difference of fitted magnitudes from a response's spectrum,
// gathered over many responses.
struct FitError {
    double worst = 0.0;
    double total = 0.0;
    int count = 0;

    // relative = sqrt(Σ(fitted − |X|)² / Σ|X|²) over the direct bins only; fitted may be longer,
    // as when 256 stored magnitude bins meet the 129 bins of a 256-point DFT.
    void add(const std::vector<double>& fitted, const std::vector<std::complex<double>>& direct) {
        double error = 0.0, reference = 0.0;
        for (size_t b = 0; b < direct.size(); ++b) {
            error += std::pow(fitted[b] - std::abs(direct[b]), 2.0);
            reference += std::norm(direct[b]);
        }
        const double relative = std::sqrt(error / reference);
        worst = std::max(worst, relative);
        total += relative;
        ++count;
    }
    double mean() const { return total / count; }
};

} // namespace

// With 439 directions, two ears and 81 channels (order 8), tables hold directions × 2 × taps (128
// taps at 48 kHz, 42 at 16 kHz), 2 × 81 × SH taps (256 and 85), and 2 × 81 × 256 magnitude bins at
// both rates.
TEST(HRTFBuiltInData, ShapesFollowTheFileRule) {
    EXPECT_EQ(DIRECTION_COUNT, 439);
    EXPECT_EQ(std::size(DataSet48000::HRTFData::AZIMUTH_COUNTS), 19u);
    EXPECT_EQ(DataSet16000::HRTFData::ELEVATION_COUNT, 19);
    EXPECT_EQ(DataSet16000::HRTFData::SH_SPECTRUM_LENGTH, 256);
    EXPECT_EQ(DataSet48000::HRTFData::AMBISONIC_ORDER, 8);
    for (const BuiltIn& set : SETS) {
        EXPECT_EQ(set.taps, hrtfLengthForRate(uint32_t(set.rate)));
        // The 16 kHz filters use the file rule's 85 taps too.
        EXPECT_EQ(set.shTaps, shHrtfLengthForRate(uint32_t(set.rate)));
    }
    EXPECT_EQ(std::size(DataSet48000::HRTFData::data), 439u * 2 * 128);
    EXPECT_EQ(std::size(DataSet48000::HRTFData::delay), 439u * 2);
    EXPECT_EQ(std::size(DataSet48000::HRTFData::shData), 2u * 81 * 256);
    EXPECT_EQ(std::size(DataSet48000::HRTFData::shMagData), 2u * 81 * 256);
    EXPECT_EQ(std::size(DataSet16000::HRTFData::data), 439u * 2 * 42);
    EXPECT_EQ(std::size(DataSet16000::HRTFData::delay), 439u * 2);
    EXPECT_EQ(std::size(DataSet16000::HRTFData::shData), 2u * 81 * 85);
    EXPECT_EQ(std::size(DataSet16000::HRTFData::shMagData), 2u * 81 * 256);
}

TEST(HRTFBuiltInData, DelaysFollowASphericalHead) {
    for (const BuiltIn& set : SETS) {
        for (const Direction& d : directions()) {
            const int left = set.delay[2 * d.index], right = set.delay[2 * d.index + 1];
            ASSERT_GE(std::min(left, right), set.minimumDelay) << set.rate << " " << d.index;
            ASSERT_LE(std::max(left, right), set.maximumDelay) << set.rate << " " << d.index;
            // Azimuth 0 or 180 and the poles lie on the median plane, where both ears must be at
            // 45 samples.
            const bool median = d.azimuth == 0.0 || d.azimuth == 180.0 || std::fabs(d.elevation) == 90.0;
            if (median) {
                EXPECT_EQ(left, 45) << set.rate << " " << d.index;
                EXPECT_EQ(right, 45) << set.rate << " " << d.index;
            } else {
                // The right ear faces every stored direction off the median plane.
                EXPECT_GE(left, 45) << set.rate << " " << d.index;
                EXPECT_LE(right, 45) << set.rate << " " << d.index;
            }
        }
        // The side direction holds the largest delay on the left and the smallest on the right, 63
        // and 34 at 48 kHz.
        const int side = indexOf(90.0, 0.0);
        EXPECT_EQ(set.delay[2 * side], set.maximumDelay) << set.rate;
        EXPECT_EQ(set.delay[2 * side + 1], set.minimumDelay) << set.rate;
    }
}

TEST(HRTFBuiltInData, ResponsesCarryNoOnsetAndAreSymmetric) {
    for (const BuiltIn& set : SETS) {
        for (const Direction& d : directions()) {
            for (int ear = 0; ear < 2; ++ear) {
                const float* ir = set.data + (size_t(d.index) * 2 + size_t(ear)) * size_t(set.taps);
                float peak = 0.0f;
                for (int t = 0; t < set.taps; ++t) {
                    peak = std::max(peak, std::fabs(ir[t]));
                }
                ASSERT_GT(peak, 0.0f);
                int onset = 0;
                // Terminates because peak > 0 guarantees a sample at 10% of it; the onset must
                // fall at index 4 or earlier.
                while (std::fabs(ir[onset]) < 0.1f * peak) {
                    ++onset;
                }
                EXPECT_LE(onset, 4) << set.rate << " " << d.index << " " << ear;
            }
            // The left half being the mirror image, the median plane holds equal ears.
            if (d.azimuth == 0.0 || d.azimuth == 180.0) {
                const float* left = set.data + size_t(d.index) * 2 * size_t(set.taps);
                EXPECT_TRUE(std::equal(left, left + set.taps, left + set.taps)) << set.rate << " " << d.index;
            }
        }
    }
}

// The near ear's energy must exceed twice the far ear's; the −90 checks go through the mirror in
// response().
TEST(HRTFBuiltInData, TheNearEarIsLouderOnEachSide) {
    for (const BuiltIn& set : SETS) {
        for (double elevation : {-60.0, 0.0, 40.0}) {
            const double right = energy(response(set, 90.0, elevation, 1), set.taps);
            const double left = energy(response(set, 90.0, elevation, 0), set.taps);
            EXPECT_GT(right, 2.0 * left) << set.rate << " " << elevation;
            EXPECT_GT(energy(response(set, -90.0, elevation, 0), set.taps),
                      2.0 * energy(response(set, -90.0, elevation, 1), set.taps))
                << set.rate << " " << elevation;
        }
    }
}

TEST(HRTFBuiltInData, MagnitudeSpectraMatchTheResponses) {
    for (const BuiltIn& set : SETS) {
        FitError fit;
        for (const Direction& d : directions()) {
            // Order-SH_ORDER weights mix the stored magnitude channels for each direction,
            // compared with the DFT of the stored response zero-padded to SH_SPECTRUM_LENGTH.
            const std::vector<double> gains = magnitudeWeights(SH_ORDER, d.azimuth, d.elevation);
            for (int ear = 0; ear < 2; ++ear) {
                fit.add(mixChannels(set.shMagData, ear, SH_SPECTRUM_LENGTH, gains),
                        spectrum(set.data + (size_t(d.index) * 2 + size_t(ear)) * size_t(set.taps), set.taps,
                                 SH_SPECTRUM_LENGTH));
            }
        }
        // An order-8 fit is close on average; the far ear near azimuth 90 is the worst.
        EXPECT_LT(fit.mean(), 0.15) << set.rate;
        EXPECT_LT(fit.worst, 0.6) << set.rate;
        // Full-length spectra, mirror-symmetric.
        for (int row = 0; row < 2 * SH_CHANNEL_COUNT; ++row) {
            const float* spectrum = set.shMagData + size_t(row) * SH_SPECTRUM_LENGTH;
            // Bins b and N − b must match exactly for b from 1 to N/2 − 1, as in the magnitude
            // spectrum of a real signal.
            for (int b = 1; b < SH_SPECTRUM_LENGTH / 2; ++b) {
                ASSERT_EQ(spectrum[b], spectrum[SH_SPECTRUM_LENGTH - b]) << set.rate << " " << row;
            }
        }
    }
}

TEST(HRTFBuiltInData, DecodingFiltersRenderAPlaneWave) {
    const int fft = 512;
    for (const BuiltIn& set : SETS) {
        // Low orders, as the decoder uses them: the near ear is the louder one.
        for (int order : {1, 2}) {
            // ambisonicGains turns azimuth 90 into phi = −π/2, and the right ear, index 1, must
            // carry more than twice the left ear's energy.
            const std::vector<double> gains = ambisonicGains(order, 90.0, 0.0);
            double ears[2] = {};
            for (int ear = 0; ear < 2; ++ear) {
                for (double v : mixChannels(set.shData, ear, set.shTaps, gains)) {
                    ears[ear] += v * v;
                }
            }
            EXPECT_GT(ears[1], 2.0 * ears[0]) << set.rate << " " << order;
        }
        // Full order, stored directions on several rings: the decoded pair has
        // the stored magnitudes, and at 500 Hz the interaural delay of the
        // stored responses placed at their stored delays.
        const int lowBin = fft * 500 / set.rate;
        const double omega = 2.0 * M_PI * lowBin / fft;
        FitError fit;
        for (const Direction& d : directions()) {
            // Every seventh direction from index 5: 5, 12, 19 and so on.
            if (d.index % 7 != 5) {
                continue;
            }
            const std::vector<double> gains = ambisonicGains(SH_ORDER, d.azimuth, d.elevation);
            std::complex<double> decodedLow[2], storedLow[2];
            for (int ear = 0; ear < 2; ++ear) {
                const std::vector<double> mixed = mixChannels(set.shData, ear, set.shTaps, gains);
                const std::vector<float> decoded(mixed.begin(), mixed.end());
                const float* stored = set.data + (size_t(d.index) * 2 + size_t(ear)) * size_t(set.taps);
                const std::vector<std::complex<double>> fitted = spectrum(decoded.data(), set.shTaps, fft);
                const std::vector<std::complex<double>> direct = spectrum(stored, set.taps, fft);
                fit.add(magnitudes(fitted), direct);
                decodedLow[ear] = fitted[size_t(lowBin)];
                // The stored delay is applied to the stored response as a phase of −ω × delay, so
                // the comparison covers response and delay together.
                storedLow[ear] =
                    direct[size_t(lowBin)] * std::polar(1.0, -omega * set.delay[2 * d.index + ear]);
            }
            const double decodedItd = std::arg(decodedLow[1] * std::conj(decodedLow[0])) / omega;
            // The phase of right times conjugate left, divided by ω, is the right-minus-left delay
            // in samples; the tolerance 0.15e-3 × rate is 7.2 samples at 48 kHz and 2.4 at 16 kHz.
            const double storedItd = std::arg(storedLow[1] * std::conj(storedLow[0])) / omega;
            // Within 0.15 ms; a lost or mirrored delay is off by far more.
            EXPECT_NEAR(decodedItd, storedItd, 0.15e-3 * set.rate) << set.rate << " " << d.index;
        }
        // Relative error of the magnitude spectra; the far ear near azimuth 90 is the worst.
        EXPECT_LT(fit.mean(), 0.15) << set.rate;
        EXPECT_LT(fit.worst, 0.5) << set.rate;
    }
}
