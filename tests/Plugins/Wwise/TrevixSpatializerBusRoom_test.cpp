#include "FakeWwiseHost.h"
#include "TestSignals.h"
#include "TrevixSpatializerFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// What the bus makes of its room and of a voice's last block: the room reaches
// the engine wall by wall, and a voice that fades out in its last block keeps
// its tail at the volume that block started with.

namespace {

constexpr AkUInt16 kFrames = 256;

class BusRoom : public ::testing::Test {
protected:
    void SetUp() override {
        bus = static_cast<TrevixSpatializerFXParams*>(CreateTrevixSpatializerFXParams(&allocator));
        ASSERT_EQ(bus->Init(&allocator, nullptr, 0), AK_Success);
        effect = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
        AkAudioFormat format = FakeWwise::StereoFormat(48000);
        ASSERT_EQ(effect->Init(&allocator, &mixer, bus, format), AK_Success);
        input.voiceInfo = &info;
        input.matrixSize = 2;
        info.emitter = FakeWwise::VoiceInfo::Facing({0.8f, 0.2f, 1.5f});
        fillSteadyNoise(block.begin(), block.end(), 777);
    }
    void TearDown() override {
        if (Slot()) {
            effect->OnInputDisconnected(&input);
        }
        // Leave no tail behind to hold a slot in a later test.
        for (int blocks = 0; MixTails() && blocks < 1000; ++blocks) {
        }
        effect->Term(&allocator);
        bus->Term(&allocator);
        EXPECT_EQ(allocator.live, 0);
    }

    void SetBus(AkPluginParamID id, float value) { bus->SetParam(id, &value, 4); }
    KAPSpatializerInstance* Slot() { return static_cast<KAPSpatializerInstance*>(input.userData); }
    // One mix of the bus with the draining tails only; true while one still sounds.
    bool MixTails() {
        std::fill(mix.begin(), mix.end(), 0.0f);
        mix.buffer.eState = AK_DataNeeded;
        effect->OnMixDone(&mix.buffer);
        return mix.buffer.eState == AK_DataReady;
    }

    FakeWwise::Allocator allocator;
    FakeWwise::GlobalContext global{kFrames};
    FakeWwise::MixerContext mixer{&global};
    FakeWwise::Buffer mix{AK_SPEAKER_SETUP_STEREO, 2, kFrames};
    FakeWwise::Input input;
    FakeWwise::VoiceInfo info;
    FakeWwise::Buffer block{AK_SPEAKER_SETUP_MONO, 1, kFrames};
    TrevixSpatializerFXParams* bus = nullptr;
    TrevixSpatializerFX* effect = nullptr;
};

} // namespace

TEST_F(BusRoom, RoomReachesTheEngineWallByWall) {
    SetBus(TREVIX_SPATIALIZER_ENABLE_ROOM_MODELING, 1.0f);
    SetBus(TREVIX_SPATIALIZER_ROOM_SIZE_X, 7.0f);
    SetBus(TREVIX_SPATIALIZER_ROOM_SIZE_Y, 3.5f);
    SetBus(TREVIX_SPATIALIZER_ROOM_SIZE_Z, 9.0f);
    SetBus(TREVIX_SPATIALIZER_REFLECT_RIGHT, 0.1f);
    SetBus(TREVIX_SPATIALIZER_REFLECT_LEFT, 0.2f);
    SetBus(TREVIX_SPATIALIZER_REFLECT_UP, 0.3f);
    SetBus(TREVIX_SPATIALIZER_REFLECT_DOWN, 0.4f);
    SetBus(TREVIX_SPATIALIZER_REFLECT_FRONT, 0.5f);
    SetBus(TREVIX_SPATIALIZER_REFLECT_BEHIND, 0.6f);
    effect->OnInputConnected(&input); // takes the bus's new values
    effect->OnEffectsProcessed(&mix.buffer);

    float dimensions[3] = {}, coefficients[6] = {};
    trxAudioVector3f position{};
    ASSERT_EQ(trxAudio_GetRoomDimensions(s_kap_globals.kap_AudioContext, dimensions, coefficients, &position),
              0);
    EXPECT_EQ(std::vector<float>(dimensions, dimensions + 3), (std::vector<float>{7.0f, 3.5f, 9.0f}));
    // Right, left, up, down, forward (the host's front), back.
    EXPECT_EQ(std::vector<float>(coefficients, coefficients + 6),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
}

// The host fades a stopping voice to zero over its last block; the tail that
// drains after it must still be heard, at the block's start volume.
TEST_F(BusRoom, VoiceFadedOutInItsLastBlockKeepsItsTail) {
    SetBus(TREVIX_SPATIALIZER_ENABLE_ROOM_MODELING, 1.0f);
    // The same slot renders every voice; without jitter its tails are equal.
    ASSERT_EQ(trxAudio_Enable(s_kap_globals.kap_AudioContext, trxAudioEnable_RandomizeReverb, 0), 0);

    struct Case {
        AkRamp base;
        float tailGain;
    };
    // Tails left by earlier voices would take the slots in between.
    for (int blocks = 0; MixTails() && blocks < 1000; ++blocks) {
    }
    const KAPSpatializerInstance* slot = nullptr;
    std::vector<float> reference;
    for (const Case& c : {Case{{1.0f, 1.0f}, 1.0f}, Case{{0.5f, 0.0f}, 0.5f}, Case{{1.0f, 0.0f}, 1.0f}}) {
        SCOPED_TRACE(c.base.fPrev);
        effect->OnInputConnected(&input);
        ASSERT_NE(Slot(), nullptr);
        slot = slot ? slot : Slot();
        ASSERT_EQ(Slot(), slot);
        effect->ConsumeInput(&input, c.base, AkRamp{}, &block.buffer, &mix.buffer);
        effect->OnEffectsProcessed(&mix.buffer); // room modelling on: a disconnected voice drains
        effect->OnInputDisconnected(&input);
        input.userData = nullptr;
        ASSERT_TRUE(MixTails());
        if (reference.empty()) {
            reference.assign(mix.begin(), mix.end());
        }
        double heard = 0.0;
        for (size_t i = 0; i < reference.size(); ++i) {
            heard += std::fabs(mix.begin()[i]);
            ASSERT_NEAR(mix.begin()[i], c.tailGain * reference[i], 1e-6f) << "sample " << i;
        }
        EXPECT_GT(heard, 0.0);
        int blocks = 0;
        for (; MixTails() && blocks < 1000; ++blocks) {
        }
        ASSERT_LT(blocks, 1000);
    }
}
