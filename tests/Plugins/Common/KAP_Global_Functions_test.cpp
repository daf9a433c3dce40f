/*
 * Checks the plug-in layer's global functions against the engine they forward to: each test calls
 * a KAP_ function, then reads the result back through a trxAudio_ getter or from the global state
 * s_kap_globals. Covered are the falloff range, shared reverb mixing, context-wide settings,
 * sample layout conversions, ambisonic instances and room estimation through a ray-cast callback.
 * Every test starts from the context PluginLayer builds, and tests that delete it do so to see
 * which error each call then returns.
 */
#include "KAPFixture.h"

#include "TRXAudio_Globals.h"

#include <cmath>
#include <vector>

using kaptest::kBlock;
using kaptest::kPool;

namespace {

using kaptest::Block;

class KapFunctions : public kaptest::PluginLayer {};

// Both outputs start at 0, so a failed query reads as a range maximum of 0.
float sourceRangeMax(int sound) {
    float rangeMin = 0, rangeMax = 0;
    trxAudio_GetAudioSourceRange(s_kap_globals.kap_AudioContext, sound, &rangeMin, &rangeMax);
    return rangeMax;
}

TEST_F(KapFunctions, FalloffRangeReachesEverySourceOnce) {
    EXPECT_EQ(KAP_SetFalloffRange(2.0f, 50.0f), 0);
    // Checking the first and the last slot shows the pair reached the whole pool.
    EXPECT_EQ(sourceRangeMax(0), 50.0f);
    EXPECT_EQ(sourceRangeMax(kPool - 1), 50.0f);
    // The same pair again pushes nothing.
    trxAudio_SetAudioSourceRange(context(), 0, 1.0f, 9.0f);
    // Repeating the pair already applied pushes nothing, so the 9 set directly on source 0
    // survives.
    EXPECT_EQ(KAP_SetFalloffRange(2.0f, 50.0f), 0);
    EXPECT_EQ(sourceRangeMax(0), 9.0f);
    // A minimum above the maximum is refused.
    EXPECT_EQ(KAP_SetFalloffRange(50.0f, 2.0f), trxError_AudioInvalidParam);
}

// A pair set before the context exists is not taken as applied to it.
TEST_F(KapFunctions, FalloffRangeBeforeAContextIsPushedToTheNextOne) {
    KAP_DeleteSpatializerContext();
    // Without a context the call fails with trxError_AudioUnknown, yet the pair is still stored in
    // the globals.
    EXPECT_EQ(KAP_SetFalloffRange(2.0f, 50.0f), trxError_AudioUnknown);
    EXPECT_EQ(s_kap_globals.kap_FalloffNear, 2.0f);
    EXPECT_EQ(s_kap_globals.kap_FalloffFar, 50.0f);
    ASSERT_EQ(KAP_InitSpatializerContext(kaptest::kRate, kBlock, 1.0f, 100.0f), 0);
    // The same pair is pushed this time, because it was never recorded as applied to this context;
    // source 3 shows it reached the pool.
    EXPECT_EQ(KAP_SetFalloffRange(2.0f, 50.0f), 0);
    EXPECT_EQ(sourceRangeMax(3), 50.0f);
}

TEST_F(KapFunctions, SharedReverbMixReportsWhetherItSounds) {
    Block left(kBlock, 0.0f), right(kBlock, 0.0f), both(2 * kBlock, 0.0f);
    bool processing = true;
    // The fixture's default room leaves the shared reverb off, so the call fails and sets
    // processing to false; a null flag pointer is accepted too.
    EXPECT_EQ(KAP_MixInSharedReverb(left.data(), right.data(), &processing), trxError_SharedReverbDisabled);
    EXPECT_FALSE(processing);
    EXPECT_EQ(KAP_MixInSharedReverb(left.data(), right.data(), nullptr), trxError_SharedReverbDisabled);

    // Turning the room and its reverb on and spatializing an impulse gives the shared reverb
    // something to mix.
    KAP_EnableEarlyReflections(room(true, true));
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    KAP_SetSoundPositionXYZ(slot, 1.0f, 0.0f, -2.0f, 1.0f);
    Block in(kBlock, 0.0f), l(kBlock), r(kBlock);
    in[0] = 1.0f;
    ASSERT_EQ(KAP_Spatialize(slot, 0, nullptr, in.data(), l.data(), r.data(), 1, 1), 0);
    EXPECT_EQ(KAP_MixInSharedReverb(left.data(), right.data(), &processing), 0);
    EXPECT_TRUE(processing);
    // Reset to false so the interleaved call is seen setting it to true itself.
    processing = false;
    ASSERT_EQ(KAP_Spatialize(slot, 0, nullptr, in.data(), l.data(), r.data(), 1, 1), 0);
    EXPECT_EQ(KAP_MixInSharedReverbInterleaved(both.data(), &processing), 0);
    EXPECT_TRUE(processing);

    KAP_DeleteSpatializerContext();
    // Once the context is gone both mix variants report trxError_AudioUninitialized.
    EXPECT_EQ(KAP_MixInSharedReverb(left.data(), right.data(), &processing), trxError_AudioUninitialized);
    EXPECT_EQ(KAP_MixInSharedReverbInterleaved(both.data(), &processing), trxError_AudioUninitialized);
}

TEST_F(KapFunctions, ContextSettingsAreForwarded) {
    // The head size is forwarded unchanged as the engine's head radius.
    KAP_SetHeadSize(0.1f);
    float radius = 0;
    trxAudio_GetHeadRadius(context(), &radius);
    EXPECT_EQ(radius, 0.1f);

    int enabled = -1;
    EXPECT_EQ(KAP_EnablePerSourceReverb(1), 0);
    trxAudio_IsEnabled(context(), trxAudioEnable_PerSourceReverb, &enabled);
    EXPECT_EQ(enabled, 1);
    // The first argument turns room modelling on and the second turns late reverberation off, each
    // read back separately.
    KAP_SetReflectionsEnabled(true, false);
    trxAudio_IsEnabled(context(), trxAudioEnable_SimpleRoomModeling, &enabled);
    EXPECT_EQ(enabled, 1);
    trxAudio_IsEnabled(context(), trxAudioEnable_LateReverberation, &enabled);
    EXPECT_EQ(enabled, 0);

    EXPECT_EQ(KAP_SetSharedReverbAttenuationRange(3.0f, 33.0f), 0);
    float rangeMin = 0, rangeMax = 0;
    trxAudio_GetSharedReverbRange(context(), &rangeMin, &rangeMax);
    EXPECT_EQ(rangeMin, 3.0f);
    EXPECT_EQ(rangeMax, 33.0f);

    void* internal = nullptr;
    EXPECT_EQ(KAP_GetInternalContext(&internal), 0);
    EXPECT_NE(internal, nullptr);
    // 2122 is accepted while 70000, beyond the 16-bit port range, is refused.
    EXPECT_EQ(KAP_SetProfilerPort(2122), 0);
    EXPECT_EQ(KAP_SetProfilerPort(70000), trxError_AudioInvalidParam);

    // These settings live in process-wide atomics that outlive the context, so the test restores
    // order 8 and the enabled mode for the tests that follow.
    KAP_SetHRTFSphericalHarmonicsOrder(4);
    EXPECT_EQ(HRTF_SphericalHarmonicOrder.load(), 4);
    KAP_SetHRTFSphericalHarmonicsOrder(8);
    KAP_SetHRTFModeSphericalHarmonicsEnabled(0);
    EXPECT_FALSE(HRTF_ModeSHMangitudeEnabled.load());
    KAP_SetHRTFModeSphericalHarmonicsEnabled(1);

    KAP_DeleteSpatializerContext();
    // Without a context the profiler call and the per-source reverb call fail with different
    // codes.
    EXPECT_EQ(KAP_SetProfilerEnabled(true), trxError_AudioUnknown);
    EXPECT_EQ(KAP_EnablePerSourceReverb(1), trxError_AudioInvalidParam);
}

TEST_F(KapFunctions, PlanarAndInterleavedConversions) {
    // Each sample holds its own interleaved index, so frame f of channel c reads 3 * f + c: frame
    // 5 starts at 15.
    std::vector<float> interleaved(3 * kBlock), left(kBlock), right(kBlock), mono(kBlock);
    for (int i = 0; i < 3 * kBlock; ++i) {
        interleaved[i] = static_cast<float>(i);
    }
    KAP_InterleavedToLR(interleaved.data(), 3, left.data(), right.data());
    EXPECT_EQ(left[5], 15.0f);
    EXPECT_EQ(right[5], 16.0f);
    // The last frame starts at 3 * 511 = 1533, so its channel 1 reads 1534, which is 3 * kBlock -
    // 2.
    EXPECT_EQ(right[kBlock - 1], 3.0f * kBlock - 2);

    KAP_StereoToMono(left.data(), right.data(), mono.data());
    // The mono sample is the mean of left and right: (15 + 16) / 2 = 15.5.
    EXPECT_EQ(mono[5], 15.5f);

    std::vector<float> back(3 * kBlock, -1.0f);
    // Only channels 0 and 1 of each frame are written, so channel 2, set to -1 beforehand, keeps
    // it.
    KAP_LRToInterleaved(left.data(), right.data(), back.data(), 3);
    EXPECT_EQ(back[15], 15.0f);
    EXPECT_EQ(back[16], 16.0f);
    EXPECT_EQ(back[17], -1.0f) << "other channels stay";

    // One channel per frame has no channel 1: nothing is read or written.
    std::vector<float> narrow(kBlock, 2.0f);
    KAP_InterleavedToLR(narrow.data(), 1, left.data(), right.data());
    KAP_LRToInterleaved(left.data(), right.data(), narrow.data(), 1);
    EXPECT_EQ(narrow[kBlock - 1], 2.0f);
    EXPECT_EQ(left[5], 15.0f);
    // Null buffers are passed here only to show the calls return; nothing is checked afterwards.
    KAP_InterleavedToLR(nullptr, 2, left.data(), right.data());
    KAP_StereoToMono(left.data(), nullptr, mono.data());
}

TEST_F(KapFunctions, ChannelsRoundTripThroughInterleaving) {
    const int channels = 4, frames = 7;
    // Sample i of channel j holds 10 * j + i, so interleaved entry frame * channels + channel for
    // frame 1, channel 2 must be 21.
    std::vector<std::vector<float>> planar(channels, std::vector<float>(frames));
    for (int j = 0; j < channels; ++j) {
        for (int i = 0; i < frames; ++i) {
            planar[j][i] = static_cast<float>(10 * j + i);
        }
    }
    const float* in[channels] = {planar[0].data(), planar[1].data(), planar[2].data(), planar[3].data()};
    std::vector<float> interleaved(channels * frames);
    ASSERT_EQ(KAP_ChannelsToInterleaved(in, channels, frames, interleaved.data()), 0);
    EXPECT_EQ(interleaved[1 * channels + 2], 21.0f);

    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    float* outs[channels] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    ASSERT_EQ(KAP_InterleavedToChannels(interleaved.data(), outs, channels, frames), 0);
    // The round trip must rebuild every channel exactly.
    EXPECT_EQ(out, planar);
}

TEST_F(KapFunctions, ChannelConversionArgumentsAreChecked) {
    std::vector<float> a(4), b(4), interleaved(8);
    const float* in[2] = {a.data(), b.data()};
    float* out[2] = {a.data(), b.data()};
    const float* missing[2] = {a.data(), nullptr};
    float* missingOut[2] = {nullptr, b.data()};
    struct Case {
        const float* const* in;
        float* const* out;
        int channels, size;
        float* interleaved;
    };
    // Each case breaks one argument: a single channel, zero frames, no channel array, no
    // interleaved buffer, and a null entry among the channels; both directions must refuse each
    // one.
    const Case cases[] = {
        {in, out, 1, 4, interleaved.data()},
        {in, out, 2, 0, interleaved.data()},
        {nullptr, nullptr, 2, 4, interleaved.data()},
        {in, out, 2, 4, nullptr},
        {missing, missingOut, 2, 4, interleaved.data()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KAP_ChannelsToInterleaved(c.in, c.channels, c.size, c.interleaved),
                  trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_InterleavedToChannels(c.interleaved, c.out, c.channels, c.size),
                  trxError_AudioInvalidParam);
    }
}

TEST_F(KapFunctions, AmbisonicScratchBuffersAreTheRecords) {
    float* in = nullptr;
    float* out = nullptr;
    EXPECT_EQ(KAP_GetAmbisonicScratchBuffers(&in, nullptr), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_GetAmbisonicScratchBuffers(nullptr, &out), trxError_AudioInvalidParam);
    ASSERT_EQ(KAP_GetAmbisonicScratchBuffers(&in, &out), 0);
    // The scratch buffers handed out are the global arrays themselves, not copies.
    EXPECT_EQ(in, s_kap_globals.kap_AmbisonicInChannels);
    EXPECT_EQ(out, s_kap_globals.kap_AmbisonicOutChannels);
    in[4 * kBlock - 1] = 1.0f; // a whole block of four channels fits
    // The output buffer takes one stereo interleaved block, two samples per frame.
    out[2 * kBlock - 1] = 1.0f;
}

TEST_F(KapFunctions, AmbisonicStreamsOfTheInstances) {
    KAPAmbisonicInstance* asi = nullptr;
    ASSERT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 1), 0);
    // Virtual speaker mode reads back as a cube of eight speakers, each one unit from the centre.
    EXPECT_EQ(KAP_SetAmbisonicSpeakerLayout(asi, KAPAmbisonicInstance::VirtualSpeakerMode), 0);
    int32_t layout = -5, count = -1;
    EXPECT_EQ(KAP_GetAmbisonicSpeakerLayout(asi, &layout), 0);
    EXPECT_EQ(layout, trxAudioAmbisonicSpeakerLayout_Cube);
    EXPECT_EQ(KAP_GetAmbisonicSpeakerCount(asi, &count), 0);
    EXPECT_EQ(count, 8);
    float x = 0, y = 0, z = 0;
    EXPECT_EQ(KAP_GetAmbisonicSpeakerPosition(asi, 0, &x, &y, &z), 0);
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 1e-3f);
    EXPECT_EQ(KAP_SetAmbisonicSourceVectors(asi, 0, 0, -1, 0, 1, 0), 0);

    // Trevix mode reads back as spherical harmonics, and an unknown mode such as 99 is refused.
    EXPECT_EQ(KAP_SetAmbisonicSpeakerLayout(asi, KAPAmbisonicInstance::TrevixAmbiMode), 0);
    EXPECT_EQ(KAP_GetAmbisonicSpeakerLayout(asi, &layout), 0);
    EXPECT_EQ(layout, trxAudioAmbisonicSpeakerLayout_SphericalHarmonics);
    EXPECT_EQ(KAP_SetAmbisonicSpeakerLayout(asi, 99), trxError_AudioInvalidParam);

    // An omnidirectional impulse decodes to sound in both ears.
    float* in = nullptr;
    float* out = nullptr;
    ASSERT_EQ(KAP_GetAmbisonicScratchBuffers(&in, &out), 0);
    // Four channels per frame are cleared and only channel 0 of the first frame is set.
    std::fill(in, in + 4 * kBlock, 0.0f);
    in[0] = 1.0f;
    ASSERT_EQ(KAP_SpatializeAmbisonicInterleaved(asi, in, out), 0);
    // Energy per ear over the stereo interleaved output; the ears must agree within 5 % of the
    // left.
    double left = 0, right = 0;
    for (int i = 0; i < kBlock; ++i) {
        left += out[2 * i] * out[2 * i];
        right += out[2 * i + 1] * out[2 * i + 1];
    }
    EXPECT_GT(left, 1e-8);
    EXPECT_NEAR(left, right, 0.05 * left);
}

TEST_F(KapFunctions, ForeignAmbisonicInstancesAreRefused) {
    KAPAmbisonicInstance foreign{};
    int32_t value = 0;
    float x = 0, y = 0, z = 0;
    // Both nullptr and a default-constructed instance outside the pool are refused by every call.
    for (KAPAmbisonicInstance* asi : {static_cast<KAPAmbisonicInstance*>(nullptr), &foreign}) {
        EXPECT_EQ(KAP_SetAmbisonicSourceVectors(asi, 0, 0, -1, 0, 1, 0), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SpatializeAmbisonicInterleaved(asi, nullptr, nullptr), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetAmbisonicSpeakerLayout(asi, 2), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_GetAmbisonicSpeakerLayout(asi, &value), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_GetAmbisonicSpeakerCount(asi, &value), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_GetAmbisonicSpeakerPosition(asi, 0, &x, &y, &z), trxError_AudioInvalidParam);
    }
    KAPAmbisonicInstance* asi = &s_kap_globals.kap_Ambisonics[0];
    // A pool instance is still refused when an output pointer is null.
    EXPECT_EQ(KAP_GetAmbisonicSpeakerLayout(asi, nullptr), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_GetAmbisonicSpeakerPosition(asi, 0, &x, nullptr, &z), trxError_AudioInvalidParam);
}

TEST_F(KapFunctions, MonoToAmbisonicEncodesAmbiX) {
    const int frames = 64;
    // The two outputs start at different values, so any part left unwritten by either call would
    // make them differ.
    std::vector<float> mono(frames), viaLayer(4 * frames, -1.0f), direct(4 * frames, -2.0f);
    for (int i = 0; i < frames; ++i) {
        mono[i] = std::sin(0.3f * static_cast<float>(i));
    }
    KAP_MonoToAmbisonic(mono.data(), 0.3f, 0.4f, -0.8f, 1, viaLayer.data(), frames);
    trxAudio_MonoToAmbisonic(mono.data(), 0.3f, 0.4f, -0.8f, trxAudioAmbisonicFormat_AmbiX, 1, direct.data(),
                             frames);
    // The layer's encoder must match trxAudio_MonoToAmbisonic with the AmbiX format exactly.
    EXPECT_EQ(viaLayer, direct);
    KAP_MonoToAmbisonic(nullptr, 0, 0, -1, 1, viaLayer.data(), frames);
    // Null inputs must leave the output untouched, so it still equals direct afterwards.
    KAP_ProcessQuadBinaural(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, frames, viaLayer.data());
    EXPECT_EQ(viaLayer, direct);
}

// Globals, because the callback is a plain function with no object to record into.
int gRaysCast = 0;
int gSlotsSeenInCallback = -1;
// Each hit lies at three times the ray's direction and faces back along it, so a unit direction
// gives a hit 3 from the origin.
void castRay(trxAudioVector3f, trxAudioVector3f direction, trxAudioVector3f* hit, trxAudioVector3f* normal) {
    ++gRaysCast;
    // Re-entering the layer from the game's callback must not deadlock.
    gSlotsSeenInCallback = KAP_CurrentUsedSpatializerInstanceCount();
    *hit = {direction.x * 3.0f, direction.y * 3.0f, direction.z * 3.0f};
    *normal = {-direction.x, -direction.y, -direction.z};
}

TEST_F(KapFunctions, RoomEstimationRunsThroughTheGamesCallback) {
    gRaysCast = 0;
    // One slot is taken so the callback can see a count of 1 when it calls back into the layer.
    KAP_GetAvailableSpatializerInstance();
    KAP_AssignRayCastCallback(castRay);
    KAP_UpdateRoomModel();
    // Each update casts ten rays through the callback, so a second update brings the total to 20.
    EXPECT_EQ(gRaysCast, 10);
    EXPECT_EQ(gSlotsSeenInCallback, 1);
    KAP_UpdateRoomModel();
    EXPECT_EQ(gRaysCast, 20);

    std::vector<trxAudioVector3f> points(20), normals(20);
    KAP_GetRaycastHits(points.data(), normals.data(), 20);
    EXPECT_NEAR(std::sqrt(points[0].x * points[0].x + points[0].y * points[0].y + points[0].z * points[0].z),
                3.0f, 1e-3f);
    float dimensions[3] = {}, coefs[6] = {};
    trxAudioVector3f position{};
    KAP_GetRoomDimensions(dimensions, coefs, &position);
    EXPECT_GT(dimensions[0], 0.0f);

    KAP_AssignRayCastCallback(nullptr);
    // With the callback cleared an update casts no rays and the total stays at 20.
    KAP_UpdateRoomModel();
    EXPECT_EQ(gRaysCast, 20);
}

} // namespace
