/*
 * Exercises the profiler entry points. With a null context, all four calls return
 * trxError_AudioUnknown and nothing is logged. The port setter accepts values from 0 through
 * 65535. Enabling and disabling can each be repeated. Sound counts reported while the profiler is
 * off leave its packet queue empty.
 */
#include "InterfaceFixture.h"
#include "TRXAudio_Profiler.h"

using ProfilerSwitches = InterfaceTest;

TEST_F(ProfilerSwitches, NullContextIsAGeneralFailure) {
    EXPECT_EQ(trxAudio_SetProfilerEnabled(nullptr, 1), trxError_AudioUnknown);
    EXPECT_EQ(trxAudio_SetProfilerPort(nullptr, 2121), trxError_AudioUnknown);
    EXPECT_EQ(trxAudioProfilerSetNumSpatializedSounds(nullptr, 3), trxError_AudioUnknown);
    EXPECT_EQ(trxAudioProfilerSetNumAmbisonicSounds(nullptr, 3), trxError_AudioUnknown);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(ProfilerSwitches, PortRange) {
    trxAudioContext context = create();
    const struct {
        int port;
        trxResult expected;
    } cases[] = {
        {0, 0}, {65535, 0}, {2121, 0}, {65536, trxError_AudioInvalidParam}, {-1, trxError_AudioInvalidParam}};
    for (const auto& c : cases) {
        EXPECT_EQ(trxAudio_SetProfilerPort(context, c.port), c.expected) << c.port;
    }
    // 2121 is the last port that was accepted; the refused 65536 and -1 that follow leave it
    // stored.
    EXPECT_EQ(context->Profiler->GetPort(), 2121);
}

TEST_F(ProfilerSwitches, EnablingTwiceAndDisablingTwiceAreHarmless) {
    trxAudioContext context = create();
    // Port 0 lets the system pick a free one, so the test never collides.
    ASSERT_EQ(trxAudio_SetProfilerPort(context, 0), 0);
    // Each repeat returns 0 and leaves IsEnabled reporting the same state as before.
    EXPECT_EQ(trxAudio_SetProfilerEnabled(context, 1), 0);
    EXPECT_TRUE(context->Profiler->IsEnabled());
    EXPECT_EQ(trxAudio_SetProfilerEnabled(context, 1), 0);
    EXPECT_TRUE(context->Profiler->IsEnabled());
    EXPECT_EQ(trxAudio_SetProfilerEnabled(context, 0), 0);
    EXPECT_FALSE(context->Profiler->IsEnabled());
    EXPECT_EQ(trxAudio_SetProfilerEnabled(context, 0), 0);
    EXPECT_FALSE(context->Profiler->IsEnabled());
}

TEST_F(ProfilerSwitches, CountsWhileDisabledStoreNothing) {
    trxAudioContext context = create();
    // The profiler was never enabled, so these counts return 0 but queue no packet.
    EXPECT_EQ(trxAudioProfilerSetNumSpatializedSounds(context, 4), 0);
    EXPECT_EQ(trxAudioProfilerSetNumAmbisonicSounds(context, 2), 0);
    EXPECT_EQ(context->Profiler->QueuedPacketCount(), 0u);
}
