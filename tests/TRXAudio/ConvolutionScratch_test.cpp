// Filters that share one scratch, processed in turn, render bit for bit like
// filters with scratch of their own: nothing may live on in it between calls.
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_ConvolutionScratch.h"
#include "TRXAudio_HeadphoneConfig.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int HISTORY = 256;

// One filter's life: short responses whose delays move every block, a switch
// to a long response with a tail and back.
void handOver(ConvolutionFilter& filter, int block, unsigned seed) {
    const int length = block % 9 == 5 ? 1500 : 128;
    const std::vector<float> l = noise(size_t(length), seed, 0.1f), r = noise(size_t(length), seed + 1, 0.1f);
    filter.setIR(l.data(), 3 + block % 4, r.data(), 9 - block % 3, length);
    if (block == 5) {
        const std::vector<float> tail = noise(2500, seed + 2, 0.1f);
        filter.setTailIR(tail.data(), tail.data(), 2500);
    }
}

} // namespace

TEST(ConvolutionScratch, SharedScratchRendersLikeOwnScratch) {
    // Two block lengths, as a context's renderers and its 128-frame virtual
    // speakers use, so the shared set serves the larger.
    const int blocks[] = {128, 512, 512};
    HeadphoneConfig headphone;
    HRTFDataSet data{};
    ConvolutionScratch shared;
    std::vector<std::unique_ptr<ConvolutionFilterMono>> sharing, owning;
    for (int block : blocks) {
        sharing.emplace_back(new ConvolutionFilterMono(block, 4096, data, headphone, false, &shared));
        owning.emplace_back(new ConvolutionFilterMono(block, 4096, data, headphone, false));
    }
    for (auto* filters : {&sharing, &owning}) {
        for (auto& filter : *filters) {
            filter->setBlendLength(256);
        }
    }
    for (int b = 0; b < 20; ++b) {
        for (size_t f = 0; f < sharing.size(); ++f) {
            const int block = blocks[f];
            const std::vector<float> in =
                noise(size_t(HISTORY + block), 100u * unsigned(f) + unsigned(b), 0.1f);
            std::vector<float> out[2][2];
            int k = 0;
            for (ConvolutionFilterMono* filter : {sharing[f].get(), owning[f].get()}) {
                handOver(*filter, b, 7u * unsigned(f) + unsigned(b));
                out[k][0].assign(size_t(block), 1.0f);
                out[k][1].assign(size_t(block), 1.0f);
                filter->process(in.data(), 1, HISTORY, out[k][0].data(), out[k][1].data(), block);
                ++k;
            }
            for (int ear = 0; ear < 2; ++ear) {
                ASSERT_EQ(std::memcmp(out[0][ear].data(), out[1][ear].data(), sizeof(float) * size_t(block)),
                          0)
                    << "filter " << f << ", block " << b << ", ear " << ear;
            }
        }
    }
}
