// A reset filter must render exactly like a new one, whatever it held before:
// reset clears only the parts of its buffers that were written.
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_HeadphoneConfig.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int BLOCK = 512;
constexpr int HISTORY = 256;
// Eight partitions, so that the input ring wraps within a few blocks.
constexpr int IR_MAX = 8 * BLOCK;

struct Filter {
    HeadphoneConfig headphone;
    HRTFDataSet data{};
    ConvolutionFilterMono filter{BLOCK, IR_MAX, data, headphone, false};
    std::vector<float> out[2];

    Filter() { filter.setBlendLength(128); }
    void setIR(int length, unsigned seed, int delay = 0) {
        const std::vector<float> l = noise(size_t(length), seed, 0.1f),
                                 r = noise(size_t(length), seed + 1, 0.1f);
        filter.setIR(l.data(), delay, r.data(), delay + 3, length);
    }
    void setTail(int length, unsigned seed) {
        const std::vector<float> l = noise(size_t(length), seed, 0.1f),
                                 r = noise(size_t(length), seed + 1, 0.1f);
        filter.setTailIR(l.data(), r.data(), length);
    }
    void run(const std::vector<float>& in) {
        out[0].assign(BLOCK, 1.0f);
        out[1].assign(BLOCK, 1.0f);
        filter.process(in.data(), 1, HISTORY, out[0].data(), out[1].data(), BLOCK);
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

} // namespace

TEST(ConvolutionFilterReset, RendersBitForBitLikeANewFilter) {
    // What the filter held before its reset: a long response with a tail over
    // more blocks than the ring has slots, or a short response alone.
    struct Before {
        const char* name;
        int irLength;
        int tailLength;
        int blocks;
    };
    const Before cases[] = {{"long with tail, ring wrapped", 3000, IR_MAX, 13},
                            {"long, ring part-filled", 1500, 0, 3},
                            {"short only", 128, 0, 5}};
    for (const Before& c : cases) {
        Filter used;
        used.setIR(c.irLength, 1, 5);
        used.setTail(c.tailLength, 3);
        for (int b = 0; b < c.blocks; ++b) {
            used.run(noise(size_t(HISTORY + BLOCK), 100u + unsigned(b), 0.1f));
        }
        used.filter.reset();

        Filter fresh;
        for (Filter* f : {&used, &fresh}) {
            f->setIR(2500, 7, 2);
            f->setTail(1200, 9);
        }
        for (int b = 0; b < 12; ++b) {
            if (b == 4 || b == 8) {
                // Over to the short path, then back to the long one.
                for (Filter* f : {&used, &fresh}) {
                    f->setIR(b == 4 ? 128 : 700, 11u + unsigned(b), 4);
                }
            }
            const std::vector<float> in = noise(size_t(HISTORY + BLOCK), 200u + unsigned(b), 0.1f);
            used.run(in);
            fresh.run(in);
            for (int ear = 0; ear < 2; ++ear) {
                ASSERT_TRUE(sameBits(used.out[ear], fresh.out[ear]))
                    << c.name << ", block " << b << ", ear " << ear;
            }
        }
    }
}
