#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_HeadphoneConfig.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int kBlock = 512;
constexpr int kHistory = 218;

// One ear pair of taps, scaled so that the output stays of order 1.
struct Taps {
    Taps(int length, unsigned seed)
        : left(noise(length, seed, 1.0f / std::sqrt(float(length)))),
          right(noise(length, seed + 1, 1.0f / std::sqrt(float(length)))) {}
    int length() const { return static_cast<int>(left.size()); }
    std::vector<float> left, right;
};

// A mono filter fed the way its renderer feeds it: block b of the input
// starts at kHistory + b × kBlock, behind the kHistory samples before it.
struct Driven {
    HeadphoneConfig headphone;
    HRTFDataSet data{};
    ConvolutionFilterMono filter{kBlock, 32768, data, headphone, false};
    std::vector<float> out[STEREO];

    Driven() { filter.setBlendLength(256); }

    void process(const std::vector<float>& input, int block) {
        out[LEFT].assign(kBlock, 0.0f);
        out[RIGHT].assign(kBlock, 0.0f);
        filter.process(input.data() + block * kBlock, 1, kHistory, out[LEFT].data(), out[RIGHT].data(),
                       kBlock);
    }
};

} // namespace

// The renderer hands its response over again at every block: a response
// equal to the one in use must sound as if nothing had been handed over,
// cross-fade or not, and a tail plays once per block, never once per pass.
TEST(ConvolutionHandOver, SameResponseAgainLeavesTheOutputUnchanged) {
    struct Case {
        const char* name;
        int direct, tail;
        bool againDirect, againTail;
    };
    const Case cases[] = {
        {"short response", 128, 0, true, false},
        {"long response", 1300, 0, true, false},
        {"long response with a tail, direct again", 700, 4000, true, false},
        {"long response with a tail, tail again", 700, 4000, false, true},
        {"long response with a tail, both again", 700, 4000, true, true},
    };
    const std::vector<float> input = noise(kHistory + 16 * kBlock, 7, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Taps direct(c.direct, 11), tail(c.tail, 21);
        Driven steady, again;
        for (Driven* d : {&steady, &again}) {
            d->filter.setReverbAttenuation(0.5f);
            d->filter.setIR(direct.left.data(), 3, direct.right.data(), 17, c.direct);
            if (c.tail > 0) {
                d->filter.setTailIR(tail.left.data(), tail.right.data(), c.tail);
            }
        }
        double heard = 0.0;
        for (int block = 0; block < 16; ++block) {
            if (block > 0 && c.againDirect) {
                again.filter.setIR(direct.left.data(), 3, direct.right.data(), 17, c.direct);
            }
            if (block > 0 && c.againTail) {
                again.filter.setTailIR(tail.left.data(), tail.right.data(), c.tail);
            }
            steady.process(input, block);
            again.process(input, block);
            for (int ear = 0; ear < STEREO; ++ear) {
                for (int i = 0; i < kBlock; ++i) {
                    heard += std::fabs(steady.out[ear][i]);
                    // Float FFT round-off between two partition sets of equal content.
                    ASSERT_NEAR(again.out[ear][i], steady.out[ear][i], 1e-5)
                        << "block " << block << " ear " << ear << " sample " << i;
                }
            }
        }
        EXPECT_GT(heard, 0.0);
    }
}

// A renderer rebuilds and hands over its response at every block. For a
// source and listener that stay put, with early reflections (randomised) and
// its own late tail, the response heard must not change from one impulse to
// the next, nor when the tail is rebuilt: each rebuild starts from silent
// buffers and draws the same jitter.
TEST(RendererHandOver, SteadySourceKeepsItsResponse) {
    HRTFContext context;
    context.settings.setSettings(48000, kBlock);
    context.hrtfManager.init(48000);
    context.snowmanConfig.headRadius = 0.078f;
    context.settings.setRoom(8.0f, 3.0f, 5.0f, 0.25f, 0.25f, 0.5f, 0.1f, 0.25f, 0.25f);
    context.settings.setSharedReverbEnabled(false);
    context.settings.setReverbRandomizationEnabled(true);
    HRTFEffect renderer(false);
    renderer.init(&context, ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
    renderer.setAttenuationSettings(0.25f, 250.0f, AttenuationMode_None, 0.0f, 1.0f);
    renderer.setNFdist(0.0f);
    renderer.setBlendLength(256);
    renderer.setReflectionsEnabled(true);
    renderer.setLateReverberationEnabled(true);

    const TRX::Vector3f position(1.2f, 0.3f, 2.1f);
    auto impulseResponse = [&](int blocks, float impulse = 1.0f) {
        std::vector<float> in(kBlock, 0.0f), out(2 * blocks * kBlock);
        in[0] = impulse;
        for (int b = 0; b < blocks; ++b) {
            renderer.setPosition(position);
            renderer.process(in.data(), 1, out.data() + b * kBlock, out.data() + (blocks + b) * kBlock,
                             kBlock);
            in[0] = 0.0f;
        }
        return out;
    };
    impulseResponse(1, 0.0f); // builds the tail
    const int blocks = renderer.irLength() / kBlock + 2;
    ASSERT_GT(blocks, 4); // the tail reaches well past the early response
    const std::vector<float> once = impulseResponse(blocks);
    // Switching the tail off and on again rebuilds it for the same room.
    renderer.setLateReverberationEnabled(false);
    renderer.setLateReverberationEnabled(true);
    const std::vector<float> again = impulseResponse(blocks);
    Deviation d;
    d.add(once.data(), once.size(), again.data(), 0, once.size());
    ASSERT_GT(d.peak, 0.0);
    EXPECT_LT(d.maxError, 1e-5 * d.peak);
}
