// The long path keeps input spectra only for the partitions it has needed so
// far; a response that grows must still hear all the input it reaches back to,
// also when a block of another length went by.
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_HeadphoneConfig.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int BLOCK = 64;
constexpr int BLOCKS = 48;
// Float FFT convolution against a double-precision direct sum of signals of order 1.
constexpr double TOLERANCE = 2e-4;

} // namespace

TEST(ConvolutionFilterRing, GrownResponseHearsTheInputItReachesBackTo) {
    struct Case {
        const char* name;
        // Response length from each block on (0: unchanged).
        std::vector<std::pair<int, int>> lengths;
        // A block that delivers fewer frames than the buffer size (-1: none).
        int shortBlock;
    };
    const Case cases[] = {
        {"one growth", {{0, 100}, {30, 1500}}, -1},
        {"growth in steps", {{0, 100}, {20, 600}, {32, 2000}}, -1},
        {"growth over a short block", {{0, 100}, {30, 1500}}, 10},
    };
    const std::vector<float> h[2] = {noise(2048, 5, 0.05f), noise(2048, 6, 0.05f)};
    for (const Case& c : cases) {
        HeadphoneConfig headphone;
        HRTFDataSet data{};
        ConvolutionFilterMono filter(BLOCK, 2048, data, headphone, false);
        // The input as the long path sees it: a short block's missing frames are silent.
        std::vector<float> seen(BLOCK * BLOCKS, 0.0f);
        std::vector<float> out[2] = {std::vector<float>(BLOCK), std::vector<float>(BLOCK)};
        int length = 0;
        size_t next = 0;
        for (int block = 0; block < BLOCKS; ++block) {
            if (next < c.lengths.size() && c.lengths[next].first == block) {
                length = c.lengths[next++].second;
                filter.setIR(h[0].data(), 0, h[1].data(), 0, length);
            }
            const int frames = block == c.shortBlock ? BLOCK / 2 : BLOCK;
            const std::vector<float> in = noise(frames, 100 + block);
            std::copy(in.begin(), in.end(), seen.begin() + block * BLOCK);
            filter.process(in.data(), 1, 0, out[0].data(), out[1].data(), frames);
            if (block == c.shortBlock) {
                continue;
            }
            for (int ear = 0; ear < 2; ++ear) {
                for (int i = 0; i < BLOCK; ++i) {
                    const int t = block * BLOCK + i;
                    double expected = 0;
                    for (int j = 0; j < length && j <= t; ++j) {
                        expected += static_cast<double>(h[ear][j]) * seen[t - j];
                    }
                    ASSERT_NEAR(out[ear][i], expected, TOLERANCE)
                        << c.name << ", block " << block << ", ear " << ear << ", sample " << i;
                }
            }
        }
    }
}
