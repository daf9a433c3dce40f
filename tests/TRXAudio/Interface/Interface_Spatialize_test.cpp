/*
 * Tests the planar and interleaved spatialization entry points, and the internal worker they
 * share, on contexts created inside each test. Blocks of 256 noise or constant samples are
 * rendered, and the tests compare ear energies, follow the status bits through the tail countdown,
 * and compare the two output layouts. They also read the shared reverb send, its sound mask and
 * the per-source HRTFEffect renderers to check what each call passed on. Refusals return 2001 for
 * bad parameters, 2004 for misaligned buffers and 2005 for a bad sample rate, and the fixture
 * checks any log lines.
 */
#include "InterfaceFixture.h"

#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"

#include <cstring>
#include <random>

namespace {

// Block length of a default context. Every buffer below is sized from it, and the tail arithmetic
// divides by it.
constexpr int kBlock = 256;
// Prototype strings that prefix the log lines of the two public entry points.
const std::string kLR = "trxResult trxAudio_SpatializeMonoSourceLR(trxAudioContext, int, uint32_t, "
                        "uint32_t*, float*, float*, const float*)";
const std::string kInterleaved = "trxResult trxAudio_SpatializeMonoSourceInterleaved(trxAudioContext, int, "
                                 "uint32_t, uint32_t*, float*, const "
                                 "float*)";

// Fills the first count samples with uniform noise in [-0.5, 0.5) from a Mersenne Twister seeded
// with seed, so each seed gives the same block on every run.
void fillNoise(const Samples& samples, int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int i = 0; i < count; ++i) {
        samples[i] = noise(gen);
    }
}

// Sum of squares accumulated in double, so eight blocks of small values keep their precision.
double energy(const Samples& samples, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return sum;
}

// Dereferences the sound's renderer without a check, so callers must pass a sound that has already
// been given one.
TrxHQ::HRTFEffect& renderer(trxAudioContext context, int sound) {
    return *context->ZHQState->trevix_hq_effects[sound];
}

} // namespace

using InterfaceSpatialize = InterfaceTest;

// The interface frame has x to the right, so the mirror positions must swap
// which ear is louder.
TEST_F(InterfaceSpatialize, SourceOnOneSideIsLouderInThatEar) {
    // A fresh context for each side keeps the renderer state for x = 2 from carrying over into x =
    // -2.
    for (float x : {2.0f, -2.0f}) {
        SCOPED_TRACE(x);
        trxAudioContext context = create(1);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, x, 0.0f, 0.0f), 0);
        Samples in(kBlock), left(kBlock), right(kBlock);
        double leftEnergy = 0, rightEnergy = 0;
        // Eight blocks with different seeds average the noise, so the energy ratio depends on
        // position rather than on one block.
        for (int block = 0; block < 8; ++block) {
            fillNoise(in, kBlock, 7 + block);
            uint32_t status = 0;
            ASSERT_EQ(
                trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), in.data()),
                0);
            EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Working));
            leftEnergy += energy(left, kBlock);
            rightEnergy += energy(right, kBlock);
        }
        // The near ear is the right one for x = 2 and the left one for x = -2. An energy ratio of
        // 2 is 10*log10(2), about 3.01 dB.
        const double nearToFar = x > 0 ? rightEnergy / leftEnergy : leftEnergy / rightEnergy;
        EXPECT_GT(nearToFar, 2.0); // more than 3 dB
    }
    expectNoLog();
}

TEST_F(InterfaceSpatialize, SettingsReachTheRendererWithZNegated) {
    trxAudioContext context = create(1);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, 1), 0);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    // The position (1, 2, 3) must reach the renderer as (1, 2, -3).
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, 1.0f, 2.0f, 3.0f), 0);
    Samples in(kBlock, 0.1f), left(kBlock), right(kBlock);

    struct Case {
        uint32_t flags;
        bool timeOfArrival, reflections, reverb;
    };
    // Room modeling and late reverberation are both on. With no flags, time of arrival is off and
    // reflections and reverb are on. DirectTimeOfArrival turns only time of arrival on.
    // ReflectionsDisabled turns off both reflections and reverb.
    const Case cases[] = {{0, false, true, true},
                          {trxAudioSourceFlag_DirectTimeOfArrival, true, true, true},
                          {trxAudioSourceFlag_ReflectionsDisabled, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(trxAudio_SetAudioSourceFlags(context, 0, c.flags), 0);
        ASSERT_EQ(
            trxAudio_SpatializeMonoSourceLR(context, 0, 0, nullptr, left.data(), right.data(), in.data()), 0);
        const TrxHQ::HRTFEffect& effect = renderer(context, 0);
        EXPECT_EQ(effect.getTimeOfArrivalEnabled(), c.timeOfArrival);
        EXPECT_EQ(effect.getReflectionsEnabled(), c.reflections);
        EXPECT_EQ(effect.getLateReverberationEnabled(), c.reverb);
        EXPECT_EQ(effect.position().x, 1.0f);
        EXPECT_EQ(effect.position().y, 2.0f);
        EXPECT_EQ(effect.position().z, -3.0f);
    }
    // Per-source reverberation leaves the late tail to the renderers.
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_PerSourceReverb, 1), 0);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_RandomizeReverb, 0), 0);
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, nullptr, left.data(), right.data(), in.data()),
              0);
    // The renderer context's settings are read after a render call, and both shared reverb and
    // randomization must show off.
    const TrxHQ::AudioSettings& settings = context->ZHQState->trevix_hq_context->settings;
    EXPECT_FALSE(settings.sharedReverbEnabled());
    EXPECT_FALSE(settings.reverbRandomizationEnabled());
}

// Rendering, draining while the tail lasts, one call with both bits, then
// finished with silent outputs.
TEST_F(InterfaceSpatialize, StatusFollowsTheTail) {
    trxAudioContext context = create(1);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, 0.0f, 0.0f, -2.0f), 0);
    // Early reflections make the tail several blocks long.
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, 1), 0);
    // The outputs are prefilled with 9 so that the clearing can be seen.
    Samples in(kBlock), left(kBlock, 9.0f), right(kBlock, 9.0f);

    // Never rendered: finished at once, outputs cleared, nothing gathered.
    uint32_t status = 0xFF;
    // A null input on a source that has never rendered is accepted and reports Finished at once.
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), nullptr), 0);
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Finished));
    EXPECT_EQ(left.values(), std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(right.values(), std::vector<float>(kBlock, 0.0f));
    EXPECT_FALSE(context->ACReverbHasInput);

    fillNoise(in, kBlock, 3);
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), in.data()),
              0);
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Working));
    // The countdown starts at the renderer's irLength. Asserting more than two blocks guarantees
    // at least three draining calls.
    const int tail = renderer(context, 0).irLength();
    ASSERT_GT(tail, 2 * kBlock);
    EXPECT_EQ(context->ACSources[0].as_TailSamplesRemaining, tail);

    std::vector<uint32_t> statuses;
    double drained = 0;
    // Null input for tail / kBlock + 3 calls covers the whole countdown plus at least two calls
    // after it ends.
    for (int call = 0; call < tail / kBlock + 3; ++call) {
        ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), nullptr),
                  0);
        statuses.push_back(status);
        if (status & trxAudioSpatializationStatus_Working) {
            drained += energy(left, kBlock) + energy(right, kBlock);
        }
    }
    // For example, a tail of 700 gives (700 + 255) / 256 = 3 draining calls: Working, Working,
    // Working|Finished. With 700 / 256 + 3 = 5 calls in total, two Finished calls follow.
    const int draining = (tail + kBlock - 1) / kBlock; // calls until the countdown reaches 0
    std::vector<uint32_t> expected(size_t(draining - 1), trxAudioSpatializationStatus_Working);
    expected.push_back(trxAudioSpatializationStatus_Working | trxAudioSpatializationStatus_Finished);
    expected.resize(statuses.size(), trxAudioSpatializationStatus_Finished);
    EXPECT_EQ(statuses, expected);
    EXPECT_GT(drained, 0.0);
    // The last call was Finished, so the outputs it wrote are zeros.
    EXPECT_EQ(left.values(), std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(context->ACSources[0].as_TailSamplesRemaining, -1);

    // Input brings the source back to rendering; rendering counts every call.
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), in.data()),
              0);
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Working));
    // Every accepted call counts, including the first Finished call on the never-rendered source:
    // 1 + 1 + statuses.size() + 1.
    EXPECT_EQ(context->ACPerformanceCounters.APC_Counters[trxAudioPerformanceCounter_Spatialization].Count,
              int64_t(statuses.size()) + 3);
}

TEST_F(InterfaceSpatialize, RefusalsLeaveTheOutputsAlone) {
    trxAudioContext context = create(2);
    ASSERT_NE(context, nullptr);
    // The buffers are four samples longer so the offset pointers below stay in bounds, and they
    // are prefilled with 9 to show untouched output.
    Samples in(kBlock + 4, 0.5f), left(kBlock + 4, 9.0f), right(kBlock + 4, 9.0f), dst(2 * kBlock, 9.0f);
    // The status sentinel 77 shows that no refusal writes the status word.
    uint32_t status = 77;

    // Index 2 is the first out of range for a two-source context.
    EXPECT_EQ(trxAudio_SpatializeMonoSourceLR(context, 2, 0, &status, left.data(), right.data(), in.data()),
              2001);
    expectLog(kLR, "Sound index out of range");
    EXPECT_EQ(trxAudio_SpatializeMonoSourceLR(context, -1, 0, &status, left.data(), right.data(), in.data()),
              2001);
    expectLog(kLR, "Sound index out of range");
    EXPECT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, nullptr, right.data(), in.data()),
              2001);
    expectLog(kLR, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpatializeMonoSourceLR(nullptr, 0, 0, &status, left.data(), right.data(), in.data()),
              2001);
    expectLog(kLR, "Invalid parameter");

    // Any of the three buffers off a 16-byte boundary, without a log line.
    EXPECT_EQ(
        trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data() + 1, right.data(), in.data()),
        2004);
    EXPECT_EQ(
        trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data() + 2, in.data()),
        2004);
    EXPECT_EQ(
        trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), in.data() + 3),
        2004);
    // Offsets of 1, 2 and 3 floats put each buffer 4, 8 or 12 bytes past the start of its
    // allocation. Each of these refusals returns 2004 and logs nothing.
    expectNoLog();
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(left.values(), std::vector<float>(kBlock + 4, 9.0f));
    EXPECT_EQ(right.values(), std::vector<float>(kBlock + 4, 9.0f));
    // The refusals did not reach rendering, so the spatialization counter stays at 0.
    EXPECT_EQ(context->ACPerformanceCounters.APC_Counters[trxAudioPerformanceCounter_Spatialization].Count,
              0);

    // Through the interleaved entry the destination is cleared.
    EXPECT_EQ(trxAudio_SpatializeMonoSourceInterleaved(context, 0, 0, &status, dst.data(), in.data() + 1),
              2004);
    // Unlike the planar entry, a misaligned input through the interleaved entry clears all 512
    // destination samples before refusing.
    EXPECT_EQ(dst.values(), std::vector<float>(2 * kBlock, 0.0f));
    expectNoLog();
    EXPECT_EQ(trxAudio_SpatializeMonoSourceInterleaved(context, 5, 0, &status, dst.data(), in.data()), 2001);
    expectLog(kInterleaved, "Sound index out of range");
    EXPECT_EQ(trxAudio_SpatializeMonoSourceInterleaved(context, 0, 0, &status, nullptr, in.data()), 2001);
    expectLog(kInterleaved, "Invalid parameter");

    context->ACSampleRate = 8000;
    // A sample rate of 8000 written into the context makes the call return 2005. The two log lines
    // are read only on Android builds.
    EXPECT_EQ(trxAudio_SpatializeMonoSourceInterleaved(context, 0, 0, &status, dst.data(), in.data()), 2005);
#if defined(TRX_PLATFORM_ANDROID)
    EXPECT_EQ(takeLog(), (std::vector<std::string>{kInterleaved + ": Bad Context, SampleRate=8000",
                                                   kInterleaved + ": TRXAudio not initialized"}));
#endif
    context->ACSampleRate = 48000;
}

TEST_F(InterfaceSpatialize, DelayLineContextsSkipTheAlignmentCheck) {
    constexpr int n = 100;
    // A context with a 100-sample block, given as create's third argument.
    trxAudioContext context = create(1, 48000, n);
    ASSERT_NE(context, nullptr);
    Samples in(n + 1, 0.25f), left(n + 1), right(n + 1);
    uint32_t status = 0;
    // Buffers offset by one float, which the aligned context refuses with 2004, succeed here.
    EXPECT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data() + 1, right.data() + 1,
                                              in.data() + 1),
              0);
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Working));
}

TEST_F(InterfaceSpatialize, InterleavedMatchesPlanar) {
    trxAudioContext planar = create(1);
    trxAudioContext interleaved = create(1);
    ASSERT_TRUE(planar && interleaved);
    Samples in(kBlock), left(kBlock), right(kBlock), dst(2 * kBlock);
    // Both contexts get the same position and are fed the same blocks, so any difference can only
    // come from the output layout.
    for (trxAudioContext context : {planar, interleaved}) {
        ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, 1.0f, 0.5f, -1.5f), 0);
    }
    for (int block = 0; block < 3; ++block) {
        fillNoise(in, kBlock, 11 + block);
        uint32_t planarStatus = 0, interleavedStatus = 0;
        ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(planar, 0, 0, &planarStatus, left.data(), right.data(),
                                                  in.data()),
                  0);
        ASSERT_EQ(trxAudio_SpatializeMonoSourceInterleaved(interleaved, 0, 0, &interleavedStatus, dst.data(),
                                                           in.data()),
                  0);
        EXPECT_EQ(planarStatus, interleavedStatus);
        // Exact equality over three blocks shows that the state carried between blocks also
        // matches: dst[2i] is left[i] and dst[2i+1] is right[i].
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(dst[2 * i], left[i]) << i;
            ASSERT_EQ(dst[2 * i + 1], right[i]) << i;
        }
    }
}

// The send holds each source's input times its renderer's wet gain; a source
// gathered twice before a mix starts it anew.
TEST_F(InterfaceSpatialize, SharedReverbSendRules) {
    // 66 sources reach bit 63 of the 64-bit mask, and the indices 64 and 65 lie past it.
    trxAudioContext context = create(66);
    ASSERT_NE(context, nullptr);
    Samples a(kBlock, 0.5f), b(kBlock, 0.25f), c(kBlock, 0.125f), left(kBlock), right(kBlock);
    // ASSERT_EQ inside this lambda returns only from the lambda, so a failure is reported but the
    // test body keeps running.
    const auto spatialize = [&](int sound, const Samples& in) {
        ASSERT_EQ(
            trxAudio_SpatializeMonoSourceLR(context, sound, 0, nullptr, left.data(), right.data(), in.data()),
            0);
    };
    const auto send = [&] {
        return std::vector<float>(context->ACReverbInput, context->ACReverbInput + kBlock);
    };
    // Expected send: because every input block is constant, each sample is the sum of each part's
    // value times that renderer's current wet gain.
    const auto gathered = [&](std::initializer_list<std::pair<int, float>> parts) {
        std::vector<float> sum(kBlock, 0.0f);
        for (const auto& part : parts) {
            const float gain = renderer(context, part.first).getNFwetGain();
            for (float& s : sum) {
                s += part.second * gain;
            }
        }
        return sum;
    };

    // Away from the head, where the near field leaves the wet gain above 0.
    for (int sound = 0; sound < 66; ++sound) {
        ASSERT_EQ(trxAudio_SetAudioSourcePos(context, sound, 0.0f, 0.0f, -3.0f), 0);
    }
    spatialize(0, a);
    EXPECT_GT(renderer(context, 0).getNFwetGain(), 0.0f);
    spatialize(1, b);
    // Sources 0 and 1 set bits 0 and 1.
    EXPECT_EQ(context->ACReverbSoundMask, 0x3u);
    EXPECT_EQ(send(), gathered({{0, 0.5f}, {1, 0.25f}}));
    // Source 0's bit is already set, so the send restarts holding only c, and the mask drops back
    // to bit 0.
    spatialize(0, c);
    EXPECT_EQ(context->ACReverbSoundMask, 0x1u);
    EXPECT_EQ(send(), gathered({{0, 0.125f}}));

    // Bits 32 and 63 are separate sources; 64 and 65 have no bit and never restart.
    spatialize(32, a);
    spatialize(63, b);
    // Bits 0, 32 and 63 are set: 0x8000000100000001.
    EXPECT_EQ(context->ACReverbSoundMask, 0x8000000100000001ull);
    // Sources 64 and 65 are added to the send on every call, even 64 twice, and never set a bit or
    // restart it.
    spatialize(64, a);
    spatialize(64, a);
    spatialize(65, b);
    EXPECT_EQ(context->ACReverbSoundMask, 0x8000000100000001ull);
    EXPECT_EQ(send(), gathered({{0, 0.125f}, {32, 0.5f}, {63, 0.25f}, {64, 0.5f}, {64, 0.5f}, {65, 0.25f}}));
    // Source 32 is gathered a second time, so the send restarts with only c and only bit 32 stays
    // set.
    spatialize(32, c);
    EXPECT_EQ(context->ACReverbSoundMask, 0x100000000ull);
    EXPECT_EQ(send(), gathered({{32, 0.125f}}));

    // Per-source reverberation: the send is not touched at all.
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_PerSourceReverb, 1), 0);
    // The flag is cleared by hand, so its staying false shows that per-source rendering never sets
    // it.
    context->ACReverbHasInput = false;
    spatialize(1, a);
    spatialize(32, a);
    EXPECT_EQ(context->ACReverbSoundMask, 0x100000000ull);
    EXPECT_EQ(send(), gathered({{32, 0.125f}}));
    EXPECT_FALSE(context->ACReverbHasInput);
}

// A host calling the worker directly gets its arguments checked, silently.
TEST_F(InterfaceSpatialize, WorkerRefusesWhatItWouldOverrun) {
    trxAudioContext context = create(1);
    ASSERT_NE(context, nullptr);
    Samples in(kBlock, 0.5f), left(kBlock), right(kBlock);
    uint32_t status = 0;
    // A null context, index 1 of a one-source context, a null status and a null input all return
    // 2001 without a log line. Unlike the public entry, the worker needs both a status pointer and
    // an input.
    EXPECT_EQ(
        trxAudioSpatializeMonoSourceInternal(nullptr, 0, 0, &status, left.data(), right.data(), in.data()),
        2001);
    EXPECT_EQ(
        trxAudioSpatializeMonoSourceInternal(context, 1, 0, &status, left.data(), right.data(), in.data()),
        2001);
    EXPECT_EQ(
        trxAudioSpatializeMonoSourceInternal(context, 0, 0, nullptr, left.data(), right.data(), in.data()),
        2001);
    EXPECT_EQ(
        trxAudioSpatializeMonoSourceInternal(context, 0, 0, &status, left.data(), right.data(), nullptr),
        2001);
    // None of the refused calls wrote to the status word.
    EXPECT_EQ(status, 0u);
    expectNoLog();
    // It ORs into the caller's word.
    status = 0x100;
    EXPECT_EQ(
        trxAudioSpatializeMonoSourceInternal(context, 0, 0, &status, left.data(), right.data(), in.data()),
        0);
    EXPECT_EQ(status, 0x100u | trxAudioSpatializationStatus_Working);
}

// A C caller may pass any value as the attenuation mode: it is stored and
// read back as passed, and renders as the renderer renders None.
TEST_F(InterfaceSpatialize, UnknownAttenuationModeRendersAsNone) {
    trxAudioContext unknown = create(1);
    trxAudioContext none = create(1);
    ASSERT_TRUE(unknown && none);
    // Copying 7 with memcpy produces an enum value outside the listed modes without casting
    // through the enum.
    int32_t raw = 7;
    trxAudioSourceAttenuationMode mode;
    std::memcpy(&mode, &raw, sizeof mode);
    ASSERT_EQ(trxAudio_SetAudioSourceAttenuationMode(unknown, 0, mode, 0.25f), 0);
    ASSERT_EQ(trxAudio_SetAudioSourceAttenuationMode(none, 0, trxAudioSourceAttenuationMode_None, 0.25f), 0);
    trxAudioSourceAttenuationMode readBack;
    float fixed = 0;
    ASSERT_EQ(trxAudio_GetAudioSourceAttenuationMode(unknown, 0, &readBack, &fixed), 0);
    // The getter returns the raw value unchanged.
    EXPECT_EQ(trxaRawValue(readBack), 7);

    Samples in(kBlock), unknownLeft(kBlock), unknownRight(kBlock), noneLeft(kBlock), noneRight(kBlock);
    for (int block = 0; block < 2; ++block) {
        fillNoise(in, kBlock, 5 + block);
        for (trxAudioContext context : {unknown, none}) {
            // Both contexts get the same position before every block, so their two renders see the
            // same inputs.
            ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, -1.0f, 0.0f, -4.0f), 0);
        }
        ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(unknown, 0, 0, nullptr, unknownLeft.data(),
                                                  unknownRight.data(), in.data()),
                  0);
        ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(none, 0, 0, nullptr, noneLeft.data(), noneRight.data(),
                                                  in.data()),
                  0);
        // The unknown mode must give sample-for-sample the same output as None, on both blocks.
        EXPECT_EQ(unknownLeft.values(), noneLeft.values());
        EXPECT_EQ(unknownRight.values(), noneRight.values());
    }
}
