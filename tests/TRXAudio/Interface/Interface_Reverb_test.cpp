/*
 * Tests the shared late-reverberation mix. Spatialized sounds add into a shared send buffer, and
 * MixInSharedReverbLR or its interleaved form renders the reverb from that send into the caller's
 * outputs, clears the send, and counts down a tail once input stops. The fixture makes a two-sound
 * context: feed spatializes one constant block for a sound, and mix renders into the fixture's own
 * left and right buffers so tests can see what was added. Other tests cover output checks, range
 * and switch validation, and the profiler packets these calls queue.
 */
#include "InterfaceFixture.h"

#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_Profiler.h"

#include <cmath>

namespace {

constexpr int kBlock = 256;
// Full signatures that expectLog pairs with the expected message when a call is refused.
const std::string kSetRange = "trxResult trxAudio_SetSharedReverbRange(trxAudioContext, float, float)";
const std::string kEnable = "trxResult trxAudio_Enable(trxAudioContext, trxAudioEnable, int)";
const std::string kIsEnabled = "trxResult trxAudio_IsEnabled(trxAudioContext, trxAudioEnable, int*)";
const std::string kMixLR =
    "trxResult trxAudio_MixInSharedReverbLR(trxAudioContext, uint32_t, uint32_t*, float*, float*)";

// Count of the SharedReverb performance counter; TailCountdown shows it rises once per mix that
// renders, and not for a call that only reports Finished.
int64_t mixCount(trxAudioContext context) {
    return context->ACPerformanceCounters.APC_Counters[trxAudioPerformanceCounter_SharedReverb].Count;
}

// Copies the ACInputBufferLength floats of ACReverbInput, the send that spatialized sounds add
// into, so a test can tell whether a mix consumed it (all zeros afterwards).
std::vector<float> send(trxAudioContext context) {
    return std::vector<float>(context->ACReverbInput, context->ACReverbInput + context->ACInputBufferLength);
}

} // namespace

class InterfaceReverb : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        // Two sounds, so index 1 is valid and ACReverbSoundMask can show a separate bit for each
        // sound.
        context = create(2);
        ASSERT_NE(context, nullptr);
        for (int sound = 0; sound < 2; ++sound) {
            ASSERT_EQ(trxAudio_SetAudioSourcePos(context, sound, 1.0f, 0.0f, -3.0f), 0);
        }
    }

    void feed(int sound, float value) {
        // The outputs are discarded: only the block's effect on the send and on the tail countdown
        // matters to the tests, and a null status pointer is accepted here.
        Samples in(kBlock, value), left(kBlock), right(kBlock);
        ASSERT_EQ(
            trxAudio_SpatializeMonoSourceLR(context, sound, 0, nullptr, left.data(), right.data(), in.data()),
            0);
    }

    uint32_t mix(uint32_t flags = 0) {
        uint32_t status = 0;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
        // return void.
        EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, flags, &status, left.data(), right.data()), 0);
        return status;
    }

    trxAudioContext context = nullptr;
    // These buffers are kept between mix calls, so a test can preload values and see what a mix
    // added or left alone.
    Samples left{kBlock}, right{kBlock};
};

TEST_F(InterfaceReverb, DisabledUnlessSharedLateReverberationIsOn) {
    left[0] = 3.0f;
    uint32_t status = 0;
    feed(0, 0.5f);
    // Refused with 2009 while late reverberation is off, even though feed has already put input in
    // the send.
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, 0, &status, left.data(), right.data()), 2009);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_PerSourceReverb, 1), 0);
    // Per-source reverb also refuses the shared mix, planar and interleaved alike, even with late
    // reverberation now on. None of these refusals touches status, the outputs or the render
    // counter, and none writes a log.
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, 0, &status, left.data(), right.data()), 2009);
    EXPECT_EQ(trxAudio_MixInSharedReverbInterleaved(context, 0, &status, left.data()), 2009);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(left[0], 3.0f);
    EXPECT_EQ(mixCount(context), 0);
    expectNoLog();
}

TEST_F(InterfaceReverb, NothingToMixOnANewContext) {
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    left[5] = 2.0f;
    EXPECT_EQ(mix(), uint32_t(trxAudioSpatializationStatus_Finished));
    EXPECT_EQ(left[5], 2.0f);
    EXPECT_EQ(mixCount(context), 0);
}

// Working while the send has input, draining for the reverb's length once it
// stops, one call with both bits, then Finished alone with the outputs untouched.
TEST_F(InterfaceReverb, TailCountdown) {
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    for (int block = 0; block < 3; ++block) {
        feed(0, 0.5f);
        feed(1, -0.25f);
        EXPECT_EQ(mix(), uint32_t(trxAudioSpatializationStatus_Working));
        // Each mix consumes the send: the buffer is zeroed, the per-sound mask is cleared and the
        // has-input flag is dropped.
        EXPECT_EQ(send(context), std::vector<float>(kBlock, 0.0f));
        EXPECT_EQ(context->ACReverbSoundMask, 0u);
        EXPECT_FALSE(context->ACReverbHasInput);
    }
    const int tail = context->ZHQState->trevix_hq_context->reverb.irLength();
    ASSERT_GT(tail, kBlock);
    // A block with input resets the countdown to the full reverb length; here it is read after the
    // third fed block.
    EXPECT_EQ(context->ACSharedReverbTailSamplesRemaining, tail);

    std::fill(left.data(), left.data() + kBlock, 0.0f);
    std::vector<uint32_t> statuses;
    for (int call = 0; call < tail / kBlock + 3; ++call) {
        statuses.push_back(mix());
    }
    // Worked example with kBlock 256 and a tail of 1000. There are ceil(1000/256) - 1 = 3 Working
    // calls, then one Working|Finished call, so 4 calls render. The loop makes 1000/256 + 3 = 6
    // calls, leaving 2 calls that report Finished alone.
    std::vector<uint32_t> expected(size_t((tail + kBlock - 1) / kBlock - 1),
                                   trxAudioSpatializationStatus_Working);
    expected.push_back(trxAudioSpatializationStatus_Working | trxAudioSpatializationStatus_Finished);
    const size_t rendered = expected.size();
    expected.resize(statuses.size(), trxAudioSpatializationStatus_Finished);
    EXPECT_EQ(statuses, expected);
    // The counter holds the three fed blocks plus the rendered tail calls; calls that report
    // Finished alone are not counted.
    EXPECT_EQ(mixCount(context), int64_t(3 + rendered));
    EXPECT_EQ(context->ACSharedReverbTailSamplesRemaining, -1);
}

TEST_F(InterfaceReverb, MixAddsTheReverbAndKeepsTheCallersBits) {
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    Samples interleaved(2 * kBlock, 1.0f);
    double added = 0;
    for (int block = 0; block < 20; ++block) {
        // A nonzero first block, then silence, so later blocks hear only the tail.
        feed(0, block == 0 ? 1.0f : 0.0f);
        std::fill(left.data(), left.data() + kBlock, 1.0f);
        std::fill(right.data(), right.data() + kBlock, 1.0f);
        uint32_t status = 0x100;
        ASSERT_EQ(trxAudio_MixInSharedReverbLR(context, 0, &status, left.data(), right.data()), 0);
        // 0x100 is a caller's bit and survives the call: the mix ORs Working into the status word
        // instead of replacing it.
        EXPECT_EQ(status, 0x100u | trxAudioSpatializationStatus_Working);
        for (int i = 0; i < kBlock; ++i) {
            added += std::abs(left[i] - 1.0f) + std::abs(right[i] - 1.0f);
        }
    }
    EXPECT_GT(added, 0.0);

    // A declared silence still renders the tail and counts down.
    feed(0, 0.5f);
    const int remaining = context->ACSharedReverbTailSamplesRemaining;
    // Even with the Silence flag, the send that was just fed is cleared.
    EXPECT_EQ(mix(trxAudioSpatializationFlag_Silence), uint32_t(trxAudioSpatializationStatus_Working));
    EXPECT_EQ(context->ACSharedReverbTailSamplesRemaining, remaining - kBlock);
    EXPECT_EQ(send(context), std::vector<float>(kBlock, 0.0f));

    uint32_t status = 0;
    feed(0, 0.5f);
    // The interleaved form is given a single buffer twice the block length.
    EXPECT_EQ(trxAudio_MixInSharedReverbInterleaved(context, 0, &status, interleaved.data()), 0);
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Working));
}

TEST_F(InterfaceReverb, MisalignedOrMissingOutputs) {
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    feed(0, 0.5f);
    // Four extra floats mean offsets of 1 to 3 still leave kBlock samples, while shifting the
    // pointer by 4, 8 or 12 bytes from the vector's start.
    Samples wide(kBlock + 4);
    uint32_t status = 0;
    // A misaligned left or right channel, or a misaligned interleaved buffer, returns 2004 without
    // logging, and leaves both status and the send's input as they were.
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, 0, &status, wide.data() + 1, right.data()), 2004);
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, 0, &status, left.data(), wide.data() + 2), 2004);
    EXPECT_EQ(trxAudio_MixInSharedReverbInterleaved(context, 0, &status, wide.data() + 3), 2004);
    expectNoLog();
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(context->ACReverbHasInput);

    // Unlike misalignment, a missing output or context is logged by the public entry.
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, 0, &status, left.data(), nullptr), 2001);
    expectLog(kMixLR, "Invalid parameter");
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(nullptr, 0, &status, left.data(), right.data()), 2001);
    expectLog(kMixLR, "Invalid parameter");
    // The worker called directly checks what it would write through.
    EXPECT_EQ(MixInSharedReverbInternal(context, 0, nullptr, left.data(), right.data()), 2001);
    EXPECT_EQ(MixInSharedReverbInternal(nullptr, 0, &status, left.data(), right.data()), 2001);
    expectNoLog();
    // Without a status word the planar entry mixes all the same.
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(context, 0, nullptr, left.data(), right.data()), 0);
    // This successful mix consumes the send that the earlier refusals had kept.
    EXPECT_FALSE(context->ACReverbHasInput);
}

TEST_F(InterfaceReverb, RangeRefusalsAndReadBack) {
    struct Case {
        float rangeMin, rangeMax;
        const char* message;
    };
    // Equal bounds are refused as well. A NaN minimum fails the ordering check and gets that same
    // form of message, while a negative minimum gets its own message.
    const Case refused[] = {
        {2.0f, 2.0f, "RangeMin 2.000000 is greater than RangeMax 2.000000"},
        {5.0f, 1.0f, "RangeMin 5.000000 is greater than RangeMax 1.000000"},
        {NAN, 1.0f, "RangeMin nan is greater than RangeMax 1.000000"},
        {-1.0f, 5.0f, "RangeMin -1.000000 is less than 0.0"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(trxAudio_SetSharedReverbRange(context, c.rangeMin, c.rangeMax), 2001);
        expectLog(kSetRange, c.message);
    }
    // All four refusals left the defaults of 0.25 and 250 in place.
    float rangeMin = 0, rangeMax = 0;
    ASSERT_EQ(trxAudio_GetSharedReverbRange(context, &rangeMin, &rangeMax), 0);
    EXPECT_EQ(rangeMin, 0.25f);
    EXPECT_EQ(rangeMax, 250.0f);

    // A minimum of exactly 0 is accepted; only values below 0.0 are refused.
    EXPECT_EQ(trxAudio_SetSharedReverbRange(context, 0.0f, 30.0f), 0);
    ASSERT_EQ(trxAudio_GetSharedReverbRange(context, &rangeMin, &rangeMax), 0);
    EXPECT_EQ(rangeMin, 0.0f);
    EXPECT_EQ(rangeMax, 30.0f);
    EXPECT_EQ(trxAudio_GetSharedReverbRange(context, &rangeMin, nullptr), 2001);
    expectLog("trxResult trxAudio_GetSharedReverbRange(trxAudioContext, float*, float*)",
              "Invalid parameter");
}

TEST_F(InterfaceReverb, Switches) {
    int enabled = -1;
    // 0 and 6 lie just outside the accepted 1 to 5, while 100 and -1 are further off; the setter
    // and the getter both refuse each of them.
    for (int what : {0, 6, 100, -1}) {
        EXPECT_EQ(trxAudio_Enable(context, rawEnum<trxAudioEnable>(what), 1), 2001);
        expectLog(kEnable, "Invalid parameter");
        EXPECT_EQ(trxAudio_IsEnabled(context, rawEnum<trxAudioEnable>(what), &enabled), 2001);
        expectLog(kIsEnabled, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_IsEnabled(context, trxAudioEnable_Doppler_RESERVED, nullptr), 2001);
    expectLog(kIsEnabled, "Invalid parameter");
    EXPECT_EQ(trxAudio_Enable(nullptr, trxAudioEnable_Doppler_RESERVED, 1), 2001);
    expectLog(kEnable, "Invalid parameter");

    for (int what = 1; what <= 5; ++what) {
        // Any nonzero value, 7 here, reads back as 1.
        EXPECT_EQ(trxAudio_Enable(context, trxAudioEnable(what), 7), 0);
        EXPECT_EQ(trxAudio_IsEnabled(context, trxAudioEnable(what), &enabled), 0);
        EXPECT_EQ(enabled, 1) << what;
        EXPECT_EQ(trxAudio_Enable(context, trxAudioEnable(what), 0), 0);
        EXPECT_EQ(trxAudio_IsEnabled(context, trxAudioEnable(what), &enabled), 0);
        EXPECT_EQ(enabled, 0) << what;
    }
    expectNoLog();
}

// Any LateReverberation call while the switch is off starts a fresh send;
// while it is on the send is kept.
TEST_F(InterfaceReverb, LateReverberationCallWhileOffClearsTheSend) {
    feed(0, 0.5f);
    ASSERT_NE(send(context), std::vector<float>(kBlock, 0.0f));
    // Switching off clears the send and its mask but leaves ACReverbHasInput set.
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 0), 0);
    EXPECT_EQ(send(context), std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(context->ACReverbSoundMask, 0u);
    EXPECT_TRUE(context->ACReverbHasInput);

    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    feed(1, 0.5f);
    const std::vector<float> gathered = send(context);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    EXPECT_EQ(send(context), gathered);
    // 0x2 is bit 1, set by feeding sound 1 alone after the send was cleared.
    EXPECT_EQ(context->ACReverbSoundMask, 0x2u);
}

// With the profiler switched on and no tool connected, each metric the
// interface reports waits in its queue.
TEST_F(InterfaceReverb, ProfilerHearsSwitchesAndRange) {
    AudioProfiler& profiler = *context->Profiler;
    EXPECT_FALSE(profiler.IsEnabled());
    ASSERT_EQ(profiler.SetPort(0), 0); // any free port
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    // The baseline is taken after enabling, so the checks below count only the packets queued by
    // interface calls.
    const size_t version = profiler.QueuedPacketCount();

    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, 5), 0);
    // Each accepted switch call queues one packet, even with values other than 0 or 1.
    EXPECT_EQ(profiler.QueuedPacketCount(), version + 1);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 3), 0);
    EXPECT_EQ(profiler.QueuedPacketCount(), version + 2);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_RandomizeReverb, 0), 0);
    EXPECT_EQ(trxAudio_SetSharedReverbRange(context, 5.0f, 1.0f), 2001);
    // Neither the RandomizeReverb call nor the refused range queued anything.
    EXPECT_EQ(profiler.QueuedPacketCount(), version + 2);
    ASSERT_EQ(trxAudio_SetSharedReverbRange(context, 1.0f, 10.0f), 0);
    EXPECT_EQ(profiler.QueuedPacketCount(), version + 3);

    // Spatializing services the network; with no tool nothing leaves the queue.
    feed(0, 0.5f);
    EXPECT_EQ(profiler.QueuedPacketCount(), version + 3);
    // Collects the log that the refused range left.
    takeLog();
}
