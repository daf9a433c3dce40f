/*
 * Checks ConvolutionFilterAmbisonic against direct time-domain sums over random spherical-harmonic
 * filters. SphericalSet owns an exactly sized filter table laid out by ear, channel and tap.
 * AmbiRig interleaves planar channels behind HISTORY zeros and runs one block through process into
 * two ear buffers. The tests cover several cases. Unrotated output must equal direct convolution,
 * stay silent before the first setRotation, and switch at once to a new data set. Rotated filters
 * must match fixed filters fed the counter-rotated plane wave. FuMa input must match its AmbiX
 * equivalent.
 */
#include "TRXAudio_ConvolutionFilter_Ambisonic.h"
#include "TRXAudio_HeadphoneConfig.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace TrxHQ;

namespace {

// The number of zero samples that precede each interleaved block, passed to process as the offset
// of the block's first frame.
constexpr int HISTORY = 37;
constexpr double TOLERANCE = 2e-4;

// A data set holding only spherical-harmonic filters, in an exactly sized
// table so that a read past it is caught.
struct SphericalSet {
    std::vector<float> filters;
    // Value-initialised, so every header field and pointer that is not set below stays zero.
    HRTFDataSet set{};
    int channels, taps;

    SphericalSet(int sampleRate, int order, int taps_, unsigned seed)
        : channels((order + 1) * (order + 1)), taps(taps_) {
        // The table holds 2 * channels * taps values, scaled by 1/sqrt(taps); order 2 with 256
        // taps gives 4608 values at 1/16.
        filters = noise(static_cast<size_t>(2 * channels * taps), seed, 1.0f / std::sqrt(float(taps)));
        set.Header.SampleRate = static_cast<uint32_t>(sampleRate);
        set.Header.AmbisonicOrder = static_cast<uint32_t>(order);
        set.HRTFSphericalHarmonicData = filters.data();
    }
    // Ear 1, channel 3 at order 2 with 256 taps starts at (9 + 3) * 256 = 3072.
    const float* filter(int ear, int channel) const { return &filters[(ear * channels + channel) * taps]; }
};

// Harmonics of degrees 0..2 in ACN order, SN3D, without the Condon-Shortley
// phase, of a unit vector in ambisonic axes (X forward, Y left, Z up).
std::vector<float> harmonics(const TRX::Vector3f& d) {
    const float X = d.x, Y = d.y, Z = d.z, s3 = std::sqrt(3.0f);
    return {1, Y, Z, X, s3 * X * Y, s3 * Y * Z, (3 * Z * Z - 1) / 2, s3 * X * Z, s3 / 2 * (X * X - Y * Y)};
}

TRX::Matrix3f rotationAbout(TRX::Vector3f axis, float angle) {
    axis = axis.Normalized();
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    const float m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    TRX::Matrix3f r;
    std::copy(&m[0][0], &m[0][0] + 9, &r.M[0][0]);
    return r;
}

TRX::Vector3f transposed(const TRX::Matrix3f& m, const TRX::Vector3f& v) {
    TRX::Vector3f r;
    for (int i = 0; i < 3; ++i) {
        // Each component sums down a column, so this is M transposed times v, the inverse turn for
        // a rotation matrix.
        r[i] = m.M[0][i] * v.x + m.M[1][i] * v.y + m.M[2][i] * v.z;
    }
    return r;
}

// Drives one filter with planar channels, interleaving each block behind a
// short history the way its renderer does.
struct AmbiRig {
    // headphone is declared before filter, so it is already constructed when the filter's
    // constructor receives it by reference.
    HeadphoneConfig headphone;
    std::unique_ptr<ConvolutionFilterAmbisonic> filter;
    int channels;
    std::vector<float> out[2];

    AmbiRig(int bufferSize, TrxHQ_AmbisonicFormat format, int order, const HRTFDataSet& data)
        : filter(new ConvolutionFilterAmbisonic(bufferSize, 32768, format, order, data, headphone)),
          channels((order + 1) * (order + 1)) {}

    void run(const std::vector<std::vector<float>>& x, int start, int length) {
        // Frame i, channel c sits at HISTORY + i * channels + c, and the history prefix stays
        // zero.
        std::vector<float> in(static_cast<size_t>(HISTORY + channels * length), 0.0f);
        for (int i = 0; i < length; ++i) {
            for (int c = 0; c < channels; ++c) {
                in[HISTORY + i * channels + c] = x[c][start + i];
            }
        }
        for (auto& o : out) {
            // Outputs are prefilled with 1, so a sample the filter fails to write differs from an
            // expected zero.
            o.assign(static_cast<size_t>(length), 1.0f);
        }
        filter->process(in.data(), channels, HISTORY, out[0].data(), out[1].data(), length);
    }
};

void expectSame(const AmbiRig& a, const AmbiRig& b, const std::string& what) {
    for (int ear = 0; ear < 2; ++ear) {
        for (size_t i = 0; i < a.out[ear].size(); ++i) {
            ASSERT_NEAR(a.out[ear][i], b.out[ear][i], TOLERANCE) << what << " ear " << ear << " sample " << i;
        }
    }
}

// A plane wave from direction d (ambisonic axes), encoded up to order 2.
std::vector<std::vector<float>> planeWave(const TRX::Vector3f& d, int length, unsigned seed) {
    const std::vector<float> s = noise(static_cast<size_t>(length), seed), y = harmonics(d);
    // All 9 channels carry the same noise weighted by the direction's harmonics, and rigs of order
    // 1 read only the first 4.
    std::vector<std::vector<float>> x(9, std::vector<float>(s.size()));
    for (int c = 0; c < 9; ++c) {
        for (size_t i = 0; i < s.size(); ++i) {
            x[c][i] = y[c] * s[i];
        }
    }
    return x;
}

} // namespace

TEST(ConvolutionFilterAmbisonic, UnrotatedOutputIsTheDirectConvolutionWithTheSetsOwnFilters) {
    struct Case {
        int order, bufferSize, sampleRate, setOrder, taps;
    };
    const Case cases[] = {
        {1, 512, 48000, 2, 256}, {2, 512, 48000, 2, 256}, {2, 128, 48000, 2, 256},
        {2, 512, 16000, 2, 85},  {2, 512, 48000, 1, 256}, // the set lacks the second-order channels
    };
    for (const Case& c : cases) {
        const std::string what = "order " + std::to_string(c.order) + " block " +
                                 std::to_string(c.bufferSize) + " rate " + std::to_string(c.sampleRate) +
                                 " set order " + std::to_string(c.setOrder);
        const SphericalSet first(c.sampleRate, c.setOrder, c.taps, 1),
            second(c.sampleRate, c.setOrder, c.taps, 2);
        AmbiRig rig(c.bufferSize, TrxHQ_AmbisonicFormat_AmbiX, c.order, first.set);
        const int blockCount = 6;
        std::vector<std::vector<float>> x;
        for (int ch = 0; ch < rig.channels; ++ch) {
            x.push_back(noise(static_cast<size_t>(blockCount * c.bufferSize), 100 + ch));
        }

        rig.run(x, 0, c.bufferSize);
        for (const auto& o : rig.out) {
            for (float s : o) {
                ASSERT_EQ(s, 0.0f) << what << ": silent before the first rotation";
            }
        }
        // Block 0 ran without a rotation; each later block calls setRotation first.
        for (int b = 1; b < blockCount; ++b) {
            // Halfway through, a new data set arrives with the rotation and is loaded at once.
            const SphericalSet& set = b < 3 ? first : second;
            rig.filter->setRotation(set.set, TRX::Matrix3f());
            rig.run(x, b * c.bufferSize, c.bufferSize);
            for (int ear = 0; ear < 2; ++ear) {
                for (int i = 0; i < c.bufferSize; ++i) {
                    const int t = b * c.bufferSize + i;
                    double sum = 0;
                    // Channels that the set has no filter for contribute nothing.
                    for (int ch = 0; ch < std::min(rig.channels, set.channels); ++ch) {
                        // The filter forgets the input it got before its first rotation.
                        for (int k = 0; k < set.taps && t - k >= c.bufferSize; ++k) {
                            sum += double(set.filter(ear, ch)[k]) * x[ch][t - k];
                        }
                    }
                    ASSERT_NEAR(rig.out[ear][i], sum, TOLERANCE)
                        << what << " block " << b << " ear " << ear << " sample " << i;
                }
            }
        }
    }
}

TEST(ConvolutionFilterAmbisonic, RotatedFiltersDecodeTheCounterRotatedField) {
    const TRX::Matrix3f rotations[] = {
        rotationAbout({0.3f, -0.8f, 0.5f}, 1.1f), rotationAbout({1, 2, 3}, -2.5f),
        rotationAbout({0, 1, 0}, 0.7f),        // about the vertical axis only
        rotationAbout({1, 0, 0}, 3.14159265f), // turns the vertical axis over
    };
    constexpr int BLOCK = 256;
    const SphericalSet data(48000, 2, 256, 5);
    const TRX::Vector3f d = TRX::Vector3f(0.6f, -0.3f, 0.5f).Normalized();
    for (int order : {1, 2}) {
        for (const TRX::Matrix3f& M : rotations) {
            // Filters rotated by R decode the field at d as the stored filters decode it at R^T d.
            const TRX::Matrix3f R = ambisonicAxesRotation(M);
            AmbiRig rotated(BLOCK, TrxHQ_AmbisonicFormat_AmbiX, order, data.set);
            AmbiRig fixed(BLOCK, TrxHQ_AmbisonicFormat_AmbiX, order, data.set);
            // Both waves use seed 9, so they carry the same source signal from different
            // directions.
            const auto x = planeWave(d, 4 * BLOCK, 9), xBack = planeWave(transposed(R, d), 4 * BLOCK, 9);
            for (int b = 0; b < 4; ++b) {
                // Both rigs receive their rotation every block, and their outputs are compared
                // after each block.
                rotated.filter->setRotation(data.set, M);
                fixed.filter->setRotation(data.set, TRX::Matrix3f());
                rotated.run(x, b * BLOCK, BLOCK);
                fixed.run(xBack, b * BLOCK, BLOCK);
                expectSame(rotated, fixed, "order " + std::to_string(order));
            }
        }
    }
}

TEST(ConvolutionFilterAmbisonic, FumaInputEqualsTheMatchingAmbixInput) {
    constexpr int BLOCK = 512;
    const SphericalSet data(48000, 2, 256, 7);
    const TRX::Matrix3f M = rotationAbout({-0.4f, 0.9f, 0.2f}, 0.8f);
    for (int order : {1, 2}) {
        const int channels = (order + 1) * (order + 1);
        AmbiRig fuma(BLOCK, TrxHQ_AmbisonicFormat_FuMa, order, data.set);
        AmbiRig ambix(BLOCK, TrxHQ_AmbisonicFormat_AmbiX, order, data.set);
        std::vector<std::vector<float>> acn, fumaInput(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            acn.push_back(noise(3 * BLOCK, 20 + c));
        }
        // FuMa carries W at 1/sqrt(2), then X Y Z (R S T U V).
        for (int k = 0; k < channels; ++k) {
            // FuMa channel k carries the ACN channel FumaChannelMapping[k], and only W is reduced.
            fumaInput[k] = acn[FumaChannelMapping[k]];
            for (float& s : fumaInput[k]) {
                s *= k == 0 ? 1.0f / std::sqrt(2.0f) : 1.0f;
            }
        }
        for (int b = 0; b < 3; ++b) {
            fuma.filter->setRotation(data.set, M);
            ambix.filter->setRotation(data.set, M);
            fuma.run(fumaInput, b * BLOCK, BLOCK);
            ambix.run(acn, b * BLOCK, BLOCK);
            expectSame(fuma, ambix, "order " + std::to_string(order));
        }
    }
}
