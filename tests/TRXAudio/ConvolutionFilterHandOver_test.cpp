// A short-path hand-over whose ears keep some or all of their delays: the
// fade-in may reuse the fade-out's input spectra only where the delay stayed.
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_HeadphoneConfig.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int BLOCK = 512;
constexpr int HISTORY = 218;
constexpr int BLEND = 384;
// Float FFT convolution against a double-precision direct sum of signals of order 1.
constexpr double TOLERANCE = 2e-4;

struct Short {
    std::vector<float> ear[2];
    int delay[2];
    Short(unsigned seed, int left, int right)
        : ear{noise(128, seed, 0.09f), noise(128, seed + 1, 0.09f)}, delay{left, right} {}
};

// Output sample t of one ear: the response at its delay, over the input from
// sample first on (what the filter was handed as history and block).
double convolved(const std::vector<float>& x, const Short& r, int ear, int t, int first) {
    double sum = 0;
    for (int j = 0; j < 128; ++j) {
        const int k = t - r.delay[ear] - j;
        sum += k >= std::max(first, 0) ? static_cast<double>(r.ear[ear][j]) * x[k] : 0.0;
    }
    return sum;
}

} // namespace

TEST(ConvolutionFilterHandOver, ShortResponsesCrossFadeWhateverDelaysStay) {
    struct Case {
        const char* name;
        int oldDelay[2], newDelay[2];
    };
    const Case cases[] = {{"both delays stay", {4, 9}, {4, 9}},
                          {"left stays", {4, 9}, {4, 12}},
                          {"both change", {4, 9}, {9, 4}},
                          {"past the history", {4, 300}, {4, 300}}};
    const std::vector<float> x = noise(6 * BLOCK, 42);
    for (const Case& c : cases) {
        HeadphoneConfig headphone;
        HRTFDataSet data{};
        ConvolutionFilterMono filter(BLOCK, 4096, data, headphone, true);
        filter.setBlendLength(BLEND);
        const Short a(1, c.oldDelay[0], c.oldDelay[1]), b(3, c.newDelay[0], c.newDelay[1]);
        std::vector<float> out[2] = {std::vector<float>(BLOCK), std::vector<float>(BLOCK)};
        std::vector<float> in(HISTORY + BLOCK);
        for (int block = 0; block < 5; ++block) {
            const Short& now = block < 3 ? a : b;
            if (block == 0 || block == 3) {
                filter.setIR(now.ear[0].data(), now.delay[0], now.ear[1].data(), now.delay[1], 128);
            }
            const int start = block * BLOCK;
            for (int i = 0; i < HISTORY + BLOCK; ++i) {
                const int t = start - HISTORY + i;
                in[i] = t >= 0 ? x[t] : 0.0f;
            }
            filter.process(in.data(), 1, HISTORY, out[0].data(), out[1].data(), BLOCK);
            for (int ear = 0; ear < 2; ++ear) {
                for (int i = 0; i < BLOCK; ++i) {
                    // Delays past the history are cut to it.
                    Short oldR = a, newR = now;
                    for (Short* r : {&oldR, &newR}) {
                        r->delay[ear] = std::min(r->delay[ear], HISTORY);
                    }
                    const double g = block == 3 ? std::min(1.0, (i + 1.0) / BLEND) : 1.0;
                    const double expected = convolved(x, oldR, ear, start + i, start - HISTORY) * (1 - g) +
                                            convolved(x, newR, ear, start + i, start - HISTORY) * g;
                    ASSERT_NEAR(out[ear][i], expected, TOLERANCE)
                        << c.name << ", block " << block << ", ear " << ear << ", sample " << i;
                }
            }
        }
    }
}
