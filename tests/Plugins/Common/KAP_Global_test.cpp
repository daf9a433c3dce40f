/*
 * Tests the plug-in's global spatializer context through the KAPFixture layer. Each case starts
 * with the fixture's context already built. It then calls KAP_InitSpatializerContext,
 * KAP_DeleteSpatializerContext or KAP_EnableEarlyReflections, and reads back the shared
 * s_kap_globals state, the engine context and the captured log text. Re-initialising with the same
 * rate and block keeps the context, and a new block length rebuilds it and frees every instance. A
 * refused or failed call leaves no context behind, and the room model is stored in the globals
 * whether or not a context exists.
 */
#include "KAPFixture.h"

#include <cstring>
#include <string>

using kaptest::kBlock;
using kaptest::kPool;
using kaptest::kRate;
using kaptest::LogCapture;

namespace {

// Each test runs on the plug-in layer fixture, whose live context the rebuild test's log shows as
// 512 frames at 48000 Hz.
class KapContext : public kaptest::PluginLayer {};

TEST_F(KapContext, SameConfigurationReusesTheContextSilently) {
    const intptr_t handle = GetGlobalAudioContext();
    LogCapture log;
    // The range arguments differ from the 1 to 100 seen below, yet no log line and no new handle
    // appear, so the range is not part of what counts as a configuration change.
    EXPECT_EQ(KAP_InitSpatializerContext(kRate, kBlock, 5.0f, 6.0f), 0);
    EXPECT_EQ(log.finish(), "");
    EXPECT_EQ(GetGlobalAudioContext(), handle);
    EXPECT_NE(handle, 0);
}

TEST_F(KapContext, InitialisationFreesThePoolAndSetsEverySourceRange) {
    for (int32_t i = 0; i < kPool; ++i) {
        const KAPSpatializerInstance& slot = s_kap_globals.kap_Sounds[i];
        // Slot i carries pool index i and starts free.
        EXPECT_EQ(slot.cas_soundIndex, i);
        EXPECT_EQ(slot.cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
    }
    // Only the first and last sounds are sampled, and both must carry the 1 to 100 range.
    for (int sound : {0, kPool - 1}) {
        float rangeMin = 0, rangeMax = 0;
        ASSERT_EQ(trxAudio_GetAudioSourceRange(context(), sound, &rangeMin, &rangeMax), 0);
        EXPECT_EQ(rangeMin, 1.0f);
        EXPECT_EQ(rangeMax, 100.0f);
    }
    EXPECT_TRUE(s_kap_globals.kap_SpatializationInitialized);
    // The processing frequency is blocks per second: 48000 Hz / 512 frames = 93.75.
    EXPECT_EQ(s_kap_globals.kap_ProcFrequency, 93.75f);
    for (const KAPAmbisonicInstance& instance : s_kap_globals.kap_Ambisonics) {
        EXPECT_NE(instance.as_Stream, nullptr);
        EXPECT_EQ(instance.as_BufferSize, kBlock);
    }
    EXPECT_NE(s_kap_globals.kap_Ambisonics2ndOrder.as_Stream, nullptr);
    // Every scratch buffer must exist and sit on a 16-byte boundary.
    for (const float* buffer : {s_kap_globals.kap_DrainTailZeroBuffer, s_kap_globals.kap_DrainTailLeft,
                                s_kap_globals.kap_DrainTailRight, s_kap_globals.kap_AmbisonicInChannels,
                                s_kap_globals.kap_AmbisonicOutChannels}) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
    }
    // Reading index kBlock - 1 checks that the zero buffer is zeroed up to the end of a block.
    EXPECT_EQ(s_kap_globals.kap_DrainTailZeroBuffer[kBlock - 1], 0.0f);
}

TEST_F(KapContext, AnotherBlockLengthRebuildsTheContextAndFreesEveryInstance) {
    // A spatializer slot, an ambisonic instance and a drain-tail entry are taken first, so the
    // rebuild has something to release.
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    KAPAmbisonicInstance* ambisonic = nullptr;
    ASSERT_EQ(KAP_GetAvailableAmbisonicInstance(&ambisonic, 1), 0);
    s_kap_globals.kap_DrainTail[0] = slot;

    LogCapture log;
    // 256 frames at the same rate differs only in block length, which is enough to rebuild; the
    // log names both the new and the old configuration.
    EXPECT_EQ(KAP_InitSpatializerContext(kRate, 256, 1.0f, 100.0f), 0);
    EXPECT_NE(
        log.finish().find("KAP_InitTRXAudioContexts: configuration changed reinitializing to (256 @ 48000 "
                          "Hz) from (512 @ 48000 Hz)\n"),
        std::string::npos)
        << log.finish();
    EXPECT_NE(log.finish().find("Using trxAudio: \""), std::string::npos);

    // The pointers taken before the rebuild are still dereferenced: the same slot and instance are
    // reset in place, and the ambisonic one is resized to the new block.
    EXPECT_EQ(slot->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
    EXPECT_FALSE(ambisonic->as_inUse);
    EXPECT_EQ(ambisonic->as_BufferSize, 256);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[0], nullptr);
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 0);
    EXPECT_EQ(s_kap_globals.kap_TotalCurrentlyUsedAmbisonicSounds, 0);
    EXPECT_EQ(s_kap_globals.kap_BufferSize, 256);
    EXPECT_NE(context(), nullptr);
}

TEST_F(KapContext, BlocksShorterThan32AreRefused) {
    KAP_DeleteSpatializerContext();
    {
        LogCapture log;
        // 31 is one under the 32-frame floor, so the call fails with an invalid-parameter code and
        // exactly one log line.
        EXPECT_EQ(KAP_InitSpatializerContext(kRate, 31, 1.0f, 100.0f), trxError_AudioInvalidParam);
        EXPECT_EQ(log.finish(), "KAP_InitSpatializerContext ERROR: buffer size less then 32:  31\n");
    }
    EXPECT_EQ(context(), nullptr);
    // The refused call records no block length, and 32 itself is accepted.
    EXPECT_EQ(s_kap_globals.kap_BufferSize, 0);
    EXPECT_EQ(KAP_InitSpatializerContext(kRate, 32, 1.0f, 100.0f), 0);
    EXPECT_NE(context(), nullptr);
}

TEST_F(KapContext, ShortBlockAfterAContextLeavesNone) {
    // The fixture's context is still live here, and a 16-frame request tears it down rather than
    // leaving the old one running.
    EXPECT_EQ(KAP_InitSpatializerContext(kRate, 16, 1.0f, 100.0f), trxError_AudioInvalidParam);
    EXPECT_EQ(context(), nullptr);
    EXPECT_FALSE(s_kap_globals.kap_SpatializationInitialized);
}

TEST_F(KapContext, DeletionForgetsTheConfiguration) {
    // Deletion zeroes the recorded rate and block, so the next init with the old values builds a
    // context anew instead of taking the reuse path.
    KAP_DeleteSpatializerContext();
    EXPECT_EQ(s_kap_globals.kap_SampleRate, 0);
    EXPECT_EQ(s_kap_globals.kap_BufferSize, 0);
    EXPECT_EQ(GetGlobalAudioContext(), 0);
    EXPECT_EQ(s_kap_globals.kap_DrainTailLeft, nullptr);
    EXPECT_EQ(s_kap_globals.kap_AmbisonicInChannels, nullptr);
    EXPECT_EQ(s_kap_globals.kap_Ambisonics[0].as_Stream, nullptr);
    EXPECT_EQ(KAP_InitSpatializerContext(kRate, kBlock, 1.0f, 100.0f), 0);
    EXPECT_NE(GetGlobalAudioContext(), 0);
}

// A failed creation records nothing, so the same call is tried again rather
// than taken for a working context.
TEST_F(KapContext, FailedCreationIsRetriedAndReported) {
    KAP_DeleteSpatializerContext();
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogCapture log;
        // 8000 Hz is under the 16000 minimum that KAP_GetSampleRateRange reports, and creation
        // fails on both attempts with the same code and log line.
        EXPECT_EQ(KAP_InitSpatializerContext(8000, kBlock, 1.0f, 100.0f), trxError_AudioUnknown);
        EXPECT_NE(log.finish().find("ERROR Could not initialize spatializer context\n"), std::string::npos);
        EXPECT_EQ(context(), nullptr);
        EXPECT_FALSE(s_kap_globals.kap_SpatializationInitialized);
        // The pool stays free after each failed attempt, checked here on slot 3.
        EXPECT_EQ(s_kap_globals.kap_Sounds[3].cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
    }
    // With a supported rate the same call then succeeds, so nothing from the failures lingers.
    EXPECT_EQ(KAP_InitSpatializerContext(kRate, kBlock, 1.0f, 100.0f), 0);
}

TEST_F(KapContext, SampleRateRangeWritesOnlyTheGivenOutputs) {
    int32_t minVal = -1, maxVal = -1;
    // Each output pointer is optional: a null one is skipped and the other is still written.
    KAP_GetSampleRateRange(nullptr, &maxVal);
    EXPECT_EQ(maxVal, 48000);
    KAP_GetSampleRateRange(&minVal, nullptr);
    EXPECT_EQ(minVal, 16000);
    // With both outputs null the call must simply return.
    KAP_GetSampleRateRange(nullptr, nullptr);
}

TEST_F(KapContext, VersionIsTheEngines) {
    int32_t major = -1, minor = -1, patch = -1;
    int emajor = -2, eminor = -2, epatch = -2;
    // The plug-in hands back the engine's version string and numbers unchanged.
    const char* text = KAP_GetTRXAudioVersion(&major, &minor, &patch);
    const char* engine = trxAudio_GetVersion(&emajor, &eminor, &epatch);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, engine);
    EXPECT_EQ(major, emajor);
    EXPECT_EQ(minor, eminor);
    EXPECT_EQ(patch, epatch);
}

TEST_F(KapContext, RoomModelOnPushesTheBoxSwitchesAndRange) {
    const KAPRoomModel rm = room(true, true);
    KAP_EnableEarlyReflections(rm);

    trxAudioBoxRoomParameters params{};
    // The struct's own size goes in brp_Size before the engine is asked to fill it.
    params.brp_Size = sizeof params;
    ASSERT_EQ(trxAudio_GetSimpleBoxRoomParameters(context(), &params), 0);
    // The engine's walls run left, right, up, down, behind, front, and they must match
    // rm_ReflectionKs indices 0 to 5 in that order.
    const float pushed[] = {params.brp_ReflectLeft, params.brp_ReflectRight,  params.brp_ReflectUp,
                            params.brp_ReflectDown, params.brp_ReflectBehind, params.brp_ReflectFront};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(pushed[i], rm.rm_ReflectionKs[i]) << "wall " << i;
    }
    EXPECT_EQ(params.brp_Width, 6.0f);
    EXPECT_EQ(params.brp_Height, 3.0f);
    EXPECT_EQ(params.brp_Depth, 4.0f);

    int enabled = -1;
    trxAudio_IsEnabled(context(), trxAudioEnable_SimpleRoomModeling, &enabled);
    EXPECT_EQ(enabled, 1);
    trxAudio_IsEnabled(context(), trxAudioEnable_LateReverberation, &enabled);
    EXPECT_EQ(enabled, 1);
    float rangeMin = 0, rangeMax = 0;
    trxAudio_GetSharedReverbRange(context(), &rangeMin, &rangeMax);
    EXPECT_EQ(rangeMin, 2.0f);
    EXPECT_EQ(rangeMax, 40.0f);

    EXPECT_EQ(KAP_GetGlobalEarlyReflectionEnabled(), 1);
    EXPECT_EQ(KAP_CalculateMaxTailSize(), 0.667f);
    // The stored model is compared byte for byte, padding included.
    EXPECT_EQ(std::memcmp(&s_kap_globals.kap_CurrentRoomModel, &rm, sizeof rm), 0);
}

TEST_F(KapContext, RoomModelOffSwitchesReverbOffToo) {
    KAP_EnableEarlyReflections(room(true, true));
    KAPRoomModel off = room(false, true);
    off.rm_SharedReverbRangeMax = 77.0f;
    // The second model switches reflections off and carries a new reverb maximum of 77.
    KAP_EnableEarlyReflections(off);

    int enabled = -1;
    trxAudio_IsEnabled(context(), trxAudioEnable_SimpleRoomModeling, &enabled);
    EXPECT_EQ(enabled, 0);
    trxAudio_IsEnabled(context(), trxAudioEnable_LateReverberation, &enabled);
    EXPECT_EQ(enabled, 0);
    float rangeMin = 0, rangeMax = 0;
    trxAudio_GetSharedReverbRange(context(), &rangeMin, &rangeMax);
    // The engine's range keeps the 40 from the first model while the globals hold 77: switching
    // off disables room modeling and late reverb but does not push the range.
    EXPECT_EQ(rangeMax, 40.0f);
    EXPECT_EQ(KAP_GetGlobalEarlyReflectionEnabled(), 0);
    EXPECT_EQ(KAP_CalculateMaxTailSize(), 0.0f);
    EXPECT_EQ(s_kap_globals.kap_CurrentRoomModel.rm_SharedReverbRangeMax, 77.0f);
}

TEST_F(KapContext, RoomModelWithoutAContextIsStoredAllTheSame) {
    KAP_DeleteSpatializerContext();
    // Without a context the model is still recorded, so the enable flag reads back as 1.
    KAP_EnableEarlyReflections(room(true, false));
    EXPECT_EQ(KAP_GetGlobalEarlyReflectionEnabled(), 1);
}

} // namespace
