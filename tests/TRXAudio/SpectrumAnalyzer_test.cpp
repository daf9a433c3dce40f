#include "TRXAudio_SpectrumAnalyzer.h"
#include "TRXAudio_SpectrumAnalyzer_SphericalHarmonics.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TrxHQ::SpectrumAnalyzer;

constexpr double kPi = 3.14159265358979323846;

// The analyzer's behaviour from its definition, in double precision: windows
// on an absolute frame timeline starting `overlap` frames before the first
// input (silence there), a direct DFT with the periodic Hamming window, bin 0
// as (DC, Nyquist), and per-window smoothing by one half. Frames that drop
// out of the history before being analysed move the next window forward.
class ReferenceAnalyzer {
public:
    ReferenceAnalyzer(int channels, int window, int overlap)
        : K(channels), W(window), O(overlap), L(window / 2), next(-overlap), magnitude(size_t(L) * K),
          beamSpectra(size_t(L) * K) {}

    void push(const float* frames, int n) {
        signal.insert(signal.end(), frames, frames + size_t(n) * K);
        const long total = long(signal.size() / K);
        next = std::max(next, total - (W + O));
    }
    long pending() const { return long(signal.size() / K) - next; }

    void updateMagnitude() {
        analyse([&](size_t i, std::complex<double> x) {
            magnitude[i] = 0.5 * std::abs(x) / norm() + 0.5 * magnitude[i];
        });
    }
    void updateBeamSpectra() {
        analyse([&](size_t i, std::complex<double> x) { beamSpectra[i] = 0.5 * x + 0.5 * beamSpectra[i]; });
    }
    double beam(const std::vector<float>& coefs, int b) const {
        std::complex<double> sum = 0.0;
        for (int c = 0; c < K; ++c) {
            sum += double(coefs[c]) * beamSpectra[size_t(b) * K + c];
        }
        return std::abs(sum) / norm();
    }

    const int K, W, O, L;
    long next;
    std::vector<float> signal;
    std::vector<double> magnitude;
    std::vector<std::complex<double>> beamSpectra;

private:
    double norm() const { return L * 0.54; }

    double sample(long frame, int c) const { return frame < 0 ? 0.0 : signal[size_t(frame) * K + c]; }

    template <typename Fold> void analyse(Fold fold) {
        while (pending() >= W) {
            for (int c = 0; c < K; ++c) {
                for (int b = 0; b < L; ++b) {
                    std::complex<double> x = 0.0;
                    double nyquist = 0.0;
                    for (int n = 0; n < W; ++n) {
                        const double v = sample(next + n, c) * (0.54 - 0.46 * std::cos(2.0 * kPi * n / W));
                        x += v * std::polar(1.0, -2.0 * kPi * b * n / W);
                        nyquist += n % 2 ? -v : v;
                    }
                    if (b == 0) {
                        x = {x.real(), nyquist};
                    }
                    fold(size_t(b) * K + c, x);
                }
            }
            next += W - O;
        }
    }
};

// The periodic window: 0.08 at the start, 1 in the middle, and a mean
// that equals the reported gain for any length.
TEST(SpectrumAnalyzer, HammingWindowIsPeriodicWithGainOfItsMean) {
    float w[4];
    float gain = 0.0f;
    TrxHQ::constructHammingWindow(w, 4, &gain);
    EXPECT_FLOAT_EQ(gain, 0.54f);
    EXPECT_NEAR(w[0], 0.08f, 1e-6f);
    EXPECT_NEAR(w[1], 0.54f, 1e-6f);
    EXPECT_NEAR(w[2], 1.0f, 1e-6f);
    EXPECT_NEAR(w[3], 0.54f, 1e-6f);

    std::vector<float> window96(96);
    TrxHQ::constructHammingWindow(window96.data(), 96, &gain);
    double sum = 0.0;
    for (float v : window96) {
        sum += v;
    }
    EXPECT_NEAR(sum / 96.0, gain, 1e-6);
}

// A hop of zero would never leave the analysis loop and the FFT library
// aborts on lengths it cannot transform: both are refused before any setup.
TEST(SpectrumAnalyzer, RefusesBadWindowAndOverlap) {
    struct Case {
        int channels, window, overlap;
    };
    const Case refused[] = {
        {1, 64, 64}, {4, 32, 32},      {1, 64, 65},
        {1, 64, -1}, {0, 64, 0},       {-2, 64, 0},
        {1, 0, 0},   {1, -64, 0},      {1, 16, 0},
        {1, 48, 0},  {1, 100, 0},      {1, 224, 0},
        {1, 33, 0},  {2, 32 * 49, 10}, {1, 1610612736, 1610612735}, // window + overlap beyond int
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.window) + " " +
                     std::to_string(c.overlap));
        EXPECT_FALSE(SpectrumAnalyzer::isValidConfiguration(c.channels, c.window, c.overlap));
        EXPECT_THROW(SpectrumAnalyzer(c.channels, c.window, c.overlap), std::invalid_argument);
    }

    const Case accepted[] = {{1, 32, 0}, {4, 96, 95}, {2, 160, 80}, {9, 480, 1}};
    for (const Case& c : accepted) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.window) + " " +
                     std::to_string(c.overlap));
        ASSERT_TRUE(SpectrumAnalyzer::isValidConfiguration(c.channels, c.window, c.overlap));
        SpectrumAnalyzer a(c.channels, c.window, c.overlap);
        EXPECT_EQ(a.spectrumLength(), c.window / 2);
        EXPECT_EQ(a.pendingFrames(), c.overlap);
    }
}

// Window timing and overlap against the reference: the first window waits for
// W - O frames behind O silent ones, each later one advances by the hop, both
// getters consume the same frames, blocks longer than the history keep only
// their end, and pending frames never exceed the history.
TEST(SpectrumAnalyzer, WindowsAndSmoothingMatchReference) {
    struct Case {
        int channels, window, overlap;
        std::vector<int> blocks;          // cycled
        std::vector<std::string> getters; // cycled per block, called in order: M multichannel, A beam
        int totalFrames;
    };
    const Case cases[] = {
        {1, 64, 0, {1}, {"M"}, 200},              // nothing until W frames, then one window per W
        {2, 64, 32, {7}, {"M"}, 300},             // the first window after W/2 frames
        {3, 32, 31, {5, 1, 9}, {"MA"}, 160},      // hop of one frame; the beam sees no window after M
        {4, 96, 63, {200}, {"", "A", "M"}, 1400}, // blocks longer than the history
        {1, 128, 0, {3}, {"M"}, 700},             // pending W-1 plus 3: the oldest frames drop out
        {2, 160, 40, {50, 130}, {"", "", "AM"}, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.window) + " " +
                     std::to_string(c.overlap));
        SpectrumAnalyzer analyzer(c.channels, c.window, c.overlap);
        ReferenceAnalyzer ref(c.channels, c.window, c.overlap);
        const int L = c.window / 2;
        const std::vector<float> signal = noise(size_t(c.totalFrames) * c.channels, 11);
        const std::vector<float> coefs = noise(size_t(c.channels), 12);
        std::vector<float> spectrum(size_t(L) * c.channels);

        int pushed = 0;
        for (size_t step = 0; pushed < c.totalFrames; ++step) {
            const int n = std::min(c.blocks[step % c.blocks.size()], c.totalFrames - pushed);
            const float* block = signal.data() + size_t(pushed) * c.channels;
            analyzer.processBuffer(block, n);
            ref.push(block, n);
            pushed += n;
            ASSERT_EQ(analyzer.pendingFrames(), ref.pending()) << "after frame " << pushed;
            ASSERT_LE(analyzer.pendingFrames(), c.window + c.overlap);

            auto check = [&](const std::vector<double>& expected, int count) {
                for (int i = 0; i < count; ++i) {
                    ASSERT_NEAR(spectrum[i], expected[i], 2e-5) << "entry " << i << " after frame " << pushed;
                }
            };
            for (char getter : c.getters[step % c.getters.size()]) {
                if (getter == 'M') {
                    analyzer.getSpectrumMultiChannel(spectrum.data());
                    ref.updateMagnitude();
                    check(ref.magnitude, L * c.channels);
                } else {
                    analyzer.getSpectrumAmbisonic(coefs.data(), spectrum.data());
                    ref.updateBeamSpectra();
                    std::vector<double> beam(L);
                    for (int b = 0; b < L; ++b) {
                        beam[b] = ref.beam(coefs, b);
                    }
                    check(beam, L);
                }
            }
            ASSERT_EQ(analyzer.pendingFrames(), ref.pending());
        }
    }
}

// Bin-centred tones against the window's three-term spectrum: a sine of
// amplitude A reads A in its bin and A * 0.23 / 0.54 in both neighbours, DC
// and Nyquist share bin 0 (each reads twice its amplitude there), and every
// window halves the distance to the settled value.
TEST(SpectrumAnalyzer, BinCentredTonesReadTheirAmplitudeAsSmoothingConverges) {
    constexpr int K = 3, W = 256, L = W / 2;
    constexpr int bin0 = 10, bin1 = 37;
    constexpr double a0 = 0.75, a1 = 0.2, dc = 0.3, nyquist = -0.4;
    constexpr double leak = 0.23 / 0.54;
    SpectrumAnalyzer analyzer(K, W, 0);
    std::vector<float> block(size_t(W) * K);
    std::vector<float> spectrum(size_t(L) * K);
    long frame = 0;
    for (int windows = 1; windows <= 10; ++windows) {
        for (int n = 0; n < W; ++n, ++frame) {
            block[size_t(n) * K + 0] = float(a0 * std::sin(2.0 * kPi * bin0 * frame / W + 0.3));
            block[size_t(n) * K + 1] = float(a1 * std::cos(2.0 * kPi * bin1 * frame / W - 1.1));
            block[size_t(n) * K + 2] = float(dc + (frame % 2 ? -nyquist : nyquist));
        }
        analyzer.processBuffer(block.data(), W);
        analyzer.getSpectrumMultiChannel(spectrum.data());

        const double settled = 1.0 - std::pow(0.5, windows);
        auto at = [&](int b, int c) { return double(spectrum[size_t(b) * K + c]); };
        SCOPED_TRACE(windows);
        EXPECT_NEAR(at(bin0, 0), a0 * settled, 1e-5);
        EXPECT_NEAR(at(bin0 - 1, 0), a0 * leak * settled, 1e-5);
        EXPECT_NEAR(at(bin0 + 1, 0), a0 * leak * settled, 1e-5);
        EXPECT_NEAR(at(bin1, 1), a1 * settled, 1e-5);
        EXPECT_NEAR(at(0, 2), 2.0 * std::hypot(dc, nyquist) * settled, 1e-5);
        for (int b = 2; b < L - 1; ++b) {
            if (std::abs(b - bin0) > 1) {
                ASSERT_NEAR(at(b, 0), 0.0, 1e-5) << b;
            }
            if (std::abs(b - bin1) > 1) {
                ASSERT_NEAR(at(b, 1), 0.0, 1e-5) << b;
            }
            ASSERT_NEAR(at(b, 2), 0.0, 1e-5) << b;
        }
    }
}

// A first-order plane wave from d, encoded with the analyzer's own
// coefficients: a beam steered at d reads (1 + |d|^2) A = 2A in SN3D, one
// steered at -d cancels. Complex spectra are averaged, so a tone that flips
// sign between windows fades in the beam while the magnitudes hold up.
TEST(SpectrumAnalyzer, AmbisonicBeamSelectsDirectionAndAveragesComplexValues) {
    constexpr int K = 4, W = 128, L = W / 2, bin = 9;
    constexpr double amplitude = 0.5;
    const TRX::Vector3f d(0.48f, 0.6f, -0.64f);
    SpectrumAnalyzer beamAnalyzer(K, W, 0);
    SpectrumAnalyzer magnitudeAnalyzer(K, W, 0);
    ASSERT_EQ(beamAnalyzer.ambisonicCoefficientCount(), K);
    std::vector<float> toward(K), away(K);
    beamAnalyzer.calculateAmbisonicCoefficients(d, toward.data());
    beamAnalyzer.calculateAmbisonicCoefficients(-d, away.data());

    std::vector<float> block(size_t(W) * K);
    auto pushWindow = [&](double sign) {
        for (int n = 0; n < W; ++n) {
            const float s = float(sign * amplitude * std::sin(2.0 * kPi * bin * n / W));
            for (int c = 0; c < K; ++c) {
                block[size_t(n) * K + c] = toward[c] * s;
            }
        }
        beamAnalyzer.processBuffer(block.data(), W);
        magnitudeAnalyzer.processBuffer(block.data(), W);
    };
    std::vector<float> beam(L), beamAway(L), magnitudes(size_t(L) * K);

    pushWindow(1.0);
    beamAnalyzer.getSpectrumAmbisonic(toward.data(), beam.data());
    beamAnalyzer.getSpectrumAmbisonic(away.data(), beamAway.data());
    magnitudeAnalyzer.getSpectrumMultiChannel(magnitudes.data());
    EXPECT_NEAR(beam[bin], 0.5 * 2.0 * amplitude, 1e-5);
    EXPECT_NEAR(beamAway[bin], 0.0, 1e-5);

    pushWindow(-1.0);
    beamAnalyzer.getSpectrumAmbisonic(toward.data(), beam.data());
    magnitudeAnalyzer.getSpectrumMultiChannel(magnitudes.data());
    EXPECT_NEAR(beam[bin], 0.25 * 2.0 * amplitude, 1e-5);
    EXPECT_NEAR(magnitudes[size_t(bin) * K], 0.75 * amplitude, 1e-5); // W channel, coefficient 1
}

// The order is the one nearest to sqrt(K); exactly (order + 1)^2 values are written.
TEST(SpectrumAnalyzer, AmbisonicCoefficientsFollowTheNearestOrder) {
    const struct {
        int channels, order;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {6, 1}, {7, 2}, {9, 2}, {12, 2}, {13, 3}, {16, 3}, {25, 4}};
    const TRX::Vector3f d(-0.36f, 0.48f, 0.8f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const int count = (c.order + 1) * (c.order + 1);
        SpectrumAnalyzer analyzer(c.channels, 64, 0);
        EXPECT_EQ(analyzer.ambisonicCoefficientCount(), count);
        std::vector<float> coefs(40, -7.0f), expected(40, -7.0f);
        analyzer.calculateAmbisonicCoefficients(d, coefs.data());
        SH::ambixHarmonics<float>(c.order, d.x, d.y, d.z, expected.data());
        EXPECT_EQ(coefs, expected);
        EXPECT_EQ(coefs[count], -7.0f);
        EXPECT_FLOAT_EQ(coefs[0], 1.0f);
    }
}

// After reset the analyzer behaves exactly like a new one.
TEST(SpectrumAnalyzer, ResetForgetsHistoryAndSpectra) {
    constexpr int K = 2, W = 64, O = 16;
    SpectrumAnalyzer used(K, W, O), fresh(K, W, O);
    const std::vector<float> before = noise(size_t(300) * K, 3), after = noise(size_t(100) * K, 4);
    std::vector<float> a(size_t(W / 2) * K), b(a.size()), coefs = {0.3f, -0.8f};
    used.processBuffer(before.data(), 300);
    used.getSpectrumMultiChannel(a.data());
    used.processBuffer(before.data(), 77);
    used.getSpectrumAmbisonic(coefs.data(), a.data());
    used.processBuffer(before.data(), 5);

    used.reset();
    EXPECT_EQ(used.pendingFrames(), O);
    for (SpectrumAnalyzer* s : {&used, &fresh}) {
        s->processBuffer(after.data(), 100);
    }
    used.getSpectrumMultiChannel(a.data());
    fresh.getSpectrumMultiChannel(b.data());
    EXPECT_EQ(a, b);
    used.processBuffer(after.data(), 50);
    fresh.processBuffer(after.data(), 50);
    used.getSpectrumAmbisonic(coefs.data(), a.data());
    fresh.getSpectrumAmbisonic(coefs.data(), b.data());
    EXPECT_EQ(a, b);
}

} // namespace
