// An audio thread and a game thread drive one context at once, the way a host
// does. Built with ThreadSanitizer (the tsan preset, which picks the tests
// whose names contain "Concurren" or "OnAnotherThread") any unordered access
// between them fails the run; in the other builds the output must stay finite.

#include "InterfaceFixture.h"

#include "TRXAudio_HRTFContext.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kSources = 3;
constexpr int kBlock = 256;
constexpr int kBlocks = 120;
constexpr int kAmbisonicChannels = 4;

struct AudioThreadOutcome {
    int failedCalls = 0;
    int nonFiniteSamples = 0;
};

int countNonFinite(const float* samples, int count) {
    int bad = 0;
    for (int i = 0; i < count; ++i) {
        bad += std::isfinite(samples[i]) ? 0 : 1;
    }
    return bad;
}

// Every block: each source spatialized, the shared reverberation mixed (a
// refusal while the game has it switched off is expected) and a first-order
// stream decoded.
AudioThreadOutcome renderBlocks(trxAudioContext context, trxAudioAmbisonicStream stream) {
    AudioThreadOutcome outcome;
    Samples input(kBlock), left(kBlock), right(kBlock);
    std::vector<float> ambisonic(kBlock * kAmbisonicChannels), decoded(2 * kBlock);
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            input[i] = std::sin(0.05f * float(block * kBlock + i));
            for (int c = 0; c < kAmbisonicChannels; ++c) {
                ambisonic[size_t(i * kAmbisonicChannels + c)] = input[i] / float(c + 1);
            }
        }
        std::fill(left.data(), left.data() + kBlock, 0.0f);
        std::fill(right.data(), right.data() + kBlock, 0.0f);
        for (int sound = 0; sound < kSources; ++sound) {
            uint32_t status = 0;
            outcome.failedCalls += trxAudio_SpatializeMonoSourceLR(context, sound, 0, &status, left.data(),
                                                                   right.data(), input.data()) != 0;
        }
        uint32_t status = 0;
        const trxResult mixed = trxAudio_MixInSharedReverbLR(context, 0, &status, left.data(), right.data());
        outcome.failedCalls += mixed != 0 && mixed != trxError_SharedReverbDisabled;
        outcome.failedCalls += trxAudio_ProcessAmbisonicStreamInterleaved(context, stream, ambisonic.data(),
                                                                          decoded.data(), kBlock) != 0;
        outcome.nonFiniteSamples += countNonFinite(left.data(), kBlock) +
                                    countNonFinite(right.data(), kBlock) +
                                    countNonFinite(decoded.data(), 2 * kBlock);
    }
    return outcome;
}

// Until the audio thread is done: listener, sources, data set, head radius
// and the feature switches all keep changing.
int moveTheWorld(trxAudioContext context, const std::atomic<bool>& audioDone) {
    int failedCalls = 0;
    for (int step = 0; !audioDone.load(); ++step) {
        const float angle = 0.1f * float(step);
        failedCalls +=
            trxAudio_SetListenerVectors(context, std::sin(angle), 0.0f, std::cos(angle), std::sin(angle),
                                        0.0f, -std::cos(angle), 0.0f, 1.0f, 0.0f) != 0;
        trxPoseStatef pose{};
        pose.ThePose = {{0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)}, {0.5f, 0.0f, -0.5f}};
        failedCalls += trxAudio_SetListenerPoseStatef(context, &pose) != 0;
        for (int sound = 0; sound < kSources; ++sound) {
            const float a = angle + float(sound);
            failedCalls +=
                trxAudio_SetAudioSourcePos(context, sound, 3.0f * std::cos(a), 0.5f, 3.0f * std::sin(a)) != 0;
        }
        failedCalls += trxAudio_SetHRTFDataSetIndex(context, step % 2) != 0;
        failedCalls += trxAudio_SetHeadRadius(context, 0.07f + 0.002f * float(step % 10)) != 0;
        failedCalls += trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, step % 3 == 0) != 0;
        failedCalls += trxAudio_Enable(context, trxAudioEnable_LateReverberation, step % 5 != 0) != 0;
        failedCalls += trxAudio_Enable(context, trxAudioEnable_PerSourceReverb, step % 7 == 0) != 0;
        std::this_thread::yield();
    }
    return failedCalls;
}

} // namespace

using InterfaceConcurrency = InterfaceTest;

TEST_F(InterfaceConcurrency, AudioAndGameThreadsShareOneContext) {
    trxAudioContext context = create(kSources, 48000, kBlock);
    ASSERT_NE(context, nullptr);
    // The second data set: the built-in 16 kHz tables, which are static.
    trxAudioContext other = create(1, 16000, kBlock);
    const HRTFDataSet builtIn16 = other->ZHQState->trevix_hq_context->hrtfManager.currentDataSet();
    int index = 0;
    ASSERT_EQ(trxAudio_RegisterHRTFDataSet(context, &builtIn16, &index), 0);
    ASSERT_EQ(index, 1);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    trxAudioAmbisonicStream stream = nullptr;
    ASSERT_EQ(
        trxAudio_CreateAmbisonicStream(context, 48000, kBlock, trxAudioAmbisonicFormat_AmbiX, 1, &stream), 0);

    std::atomic<bool> audioDone{false};
    AudioThreadOutcome audio;
    std::thread audioThread([&] {
        audio = renderBlocks(context, stream);
        audioDone.store(true);
    });
    const int gameFailures = moveTheWorld(context, audioDone);
    audioThread.join();

    EXPECT_EQ(audio.failedCalls, 0);
    EXPECT_EQ(audio.nonFiniteSamples, 0);
    EXPECT_EQ(gameFailures, 0);
    EXPECT_EQ(trxAudio_DestroyAmbisonicStream(stream), 0);
}
