#include "InterfaceFixture.h"

#include <cmath>
#include <random>

namespace {

constexpr int kBlock = 256;
constexpr int kBlocks = 80;
// Long enough for the default room's reverberation to reach its steady level.
constexpr int kSettledBlocks = 40;

} // namespace

// Late reverberation, without room modelling, is as loud from each source's
// own tail as from the shared reverberation: the same room and the same
// source, within 1 dB. The source's tail is the difference between its output
// with and without late reverberation; the shared one is the mix alone.
TEST_F(InterfaceTest, PerSourceReverberationSoundsAsLoudAsTheSharedOne) {
    enum { Dry, Shared, PerSource, Kinds };
    trxAudioContext contexts[Kinds];
    for (int k = 0; k < Kinds; ++k) {
        contexts[k] = create(1, 48000, kBlock);
        ASSERT_NE(contexts[k], nullptr);
        ASSERT_EQ(trxAudio_SetAudioSourcePos(contexts[k], 0, 1.0f, 0.3f, -2.0f), 0);
        ASSERT_EQ(trxAudio_Enable(contexts[k], trxAudioEnable_LateReverberation, k != Dry), 0);
        ASSERT_EQ(trxAudio_Enable(contexts[k], trxAudioEnable_PerSourceReverb, k == PerSource), 0);
        // The source's seed comes from the clock, and a stretched image
        // pattern changes the level by a fraction of a decibel.
        ASSERT_EQ(trxAudio_Enable(contexts[k], trxAudioEnable_RandomizeReverb, 0), 0);
    }

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Samples in(kBlock), left[Kinds] = {Samples(kBlock), Samples(kBlock), Samples(kBlock)},
                        right[Kinds] = {Samples(kBlock), Samples(kBlock), Samples(kBlock)};
    Samples mixLeft(kBlock), mixRight(kBlock);
    double perSourceEnergy = 0.0, sharedEnergy = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            in[i] = uniform(rng);
        }
        for (int k = 0; k < Kinds; ++k) {
            ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(contexts[k], 0, 0, nullptr, left[k].data(),
                                                      right[k].data(), in.data()),
                      0);
        }
        std::fill(mixLeft.data(), mixLeft.data() + kBlock, 0.0f);
        std::fill(mixRight.data(), mixRight.data() + kBlock, 0.0f);
        uint32_t status = 0;
        ASSERT_EQ(trxAudio_MixInSharedReverbLR(contexts[Shared], 0, &status, mixLeft.data(), mixRight.data()),
                  0);
        if (block < kSettledBlocks) {
            continue;
        }
        for (int i = 0; i < kBlock; ++i) {
            const double l = double(left[PerSource][i]) - left[Dry][i];
            const double r = double(right[PerSource][i]) - right[Dry][i];
            perSourceEnergy += l * l + r * r;
            sharedEnergy += double(mixLeft[i]) * mixLeft[i] + double(mixRight[i]) * mixRight[i];
        }
    }
    ASSERT_GT(sharedEnergy, 0.0);
    ASSERT_GT(perSourceEnergy, 0.0);
    // At 2.3 m the send has faded by 0.07 dB; the source's tail fades only
    // past half its range.
    EXPECT_NEAR(10.0 * std::log10(perSourceEnergy / sharedEnergy), 0.0, 0.25);
}
