/*
 * Drives the spatializer effect through a fake Wwise host and checks what it hands back. The
 * fixture builds one bus parameter object and one effect, and keeps voices in a deque. A voice
 * must be connected before it is consumed, because connecting stores its engine slot in
 * input.userData. Each ConsumeInput leaves a record in the fake global context: mixChannelGains
 * when the effect renders the voice itself, hostMixVolumes when it returns the voice to the host.
 * Teardown disconnects every voice still in the deque, terms attachments, the effect and the bus,
 * and expects the allocator to hold no live blocks.
 */
#include "FakeWwiseHost.h"
#include "TestSignals.h"
#include "TrevixSpatializerFX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

namespace {

// Block length shared by the fake global context, every buffer and each re-initialisation of the
// engine context after a test deletes it.
constexpr AkUInt16 kFrames = 256;
constexpr AkUInt32 kRate = 48000;

// Messages are matched on their whole text, so any change to a warning's wording turns the count
// into zero.
int CountMessages(const FakeWwise::MixerContext& mixer, const std::string& text) {
    int count = 0;
    for (const auto& m : mixer.messages)
        count += m.text == text;
    return count;
}

// One voice of the bus: its input context, voice information, optional
// attachment parameters and its input block (a steady noise).
struct Voice {
    // Every voice gets the same seed, so all voices carry identical noise. The misalignment
    // argument is passed straight to the buffer; only the unaligned-block test sets it.
    Voice(AkUInt32 channelMask, AkUInt32 numChannels, size_t misalignment = 0)
        : block(channelMask, numChannels, kFrames, misalignment) {
        input.voiceInfo = &info;
        fillSteadyNoise(block.begin(), block.end(), 12345);
    }
    // The attachment is initialised with no parameter block, so it starts from its defaults.
    // Whoever attaches it must Term it; the fixture's teardown does so for voices still in the
    // deque.
    void Attach(FakeWwise::Allocator& allocator) {
        attachment = static_cast<TrevixSpatializerFXAttachmentParams*>(
            CreateTrevixSpatializerFXAttachmentParams(&allocator));
        attachment->Init(&allocator, nullptr, 0);
        input.attachment = attachment;
    }
    // Float parameters go to SetParam as 4 bytes and switches as a single byte.
    void SetAttachment(AkPluginParamID id, float value) { attachment->SetParam(id, &value, 4); }
    void SetAttachmentSwitch(AkPluginParamID id, bool on) {
        const AkUInt8 byte = on ? 1 : 0;
        attachment->SetParam(id, &byte, 1);
    }
    // Null until the effect assigns a slot on connect, and null again when no slot was free or the
    // voice was handed back.
    KAPSpatializerInstance* Slot() { return static_cast<KAPSpatializerInstance*>(input.userData); }

    FakeWwise::Input input;
    FakeWwise::VoiceInfo info;
    FakeWwise::Buffer block;
    TrevixSpatializerFXAttachmentParams* attachment = nullptr;
};

class TrevixEffect : public ::testing::Test {
protected:
    void SetUp() override {
        bus = static_cast<TrevixSpatializerFXParams*>(CreateTrevixSpatializerFXParams(&allocator));
        ASSERT_EQ(bus->Init(&allocator, nullptr, 0), AK_Success);
        effect = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
        format = FakeWwise::StereoFormat(kRate);
        ASSERT_EQ(effect->Init(&allocator, &mixer, bus, format), AK_Success);
        // Reset follows Init, so every test starts from a freshly reset effect.
        effect->Reset();
    }
    void TearDown() override {
        // Voices that a test already disconnected and popped are not here, so each remaining voice
        // is disconnected exactly once.
        for (Voice& v : voices) {
            effect->OnInputDisconnected(&v.input);
            if (v.attachment)
                v.attachment->Term(&allocator);
        }
        effect->Term(&allocator);
        bus->Term(&allocator);
        EXPECT_EQ(allocator.live, 0);
    }

    // The returned reference stays valid while more voices are added, because emplace_back on a
    // deque never moves existing elements.
    Voice& AddVoice(AkUInt32 channelMask, AkUInt32 numChannels, bool withAttachment = false) {
        voices.emplace_back(channelMask, numChannels);
        Voice& v = voices.back();
        if (withAttachment)
            v.Attach(allocator);
        // Matrix size is input channels times bus channels; a mono voice on the stereo mix gives 1
        // × 2 = 2.
        v.input.matrixSize = static_cast<size_t>(numChannels) * mix.buffer.NumChannels();
        return v;
    }
    void Connect(Voice& v) { effect->OnInputConnected(&v.input); }
    void SetBus(AkPluginParamID id, float value) { bus->SetParam(id, &value, 4); }
    void Consume(Voice& v, AkRamp base = {}, AkRamp emitList = {}) {
        effect->ConsumeInput(&v.input, base, emitList, &v.block.buffer, &mix.buffer);
    }
    // The voice was left to the host when the effect set no per-channel gain and asked the host
    // for exactly one mix volume.
    bool LeftToHost() const { return global.mixChannelGains.empty() && global.hostMixVolumes.size() == 1; }
    // The voice was rendered by the effect when it set two gains, one per stereo output channel,
    // and left the host volume alone.
    bool Spatialized() const { return global.mixChannelGains.size() == 2 && global.hostMixVolumes.empty(); }
    // Clears both records and zeroes the mix, so each check sees only the ConsumeInput that
    // follows.
    void ClearMix() {
        global.mixChannelGains.clear();
        global.hostMixVolumes.clear();
        std::fill(mix.begin(), mix.end(), 0.0f);
    }
    // The engine context is a single global that every effect instance shares.
    trxAudioContext Context() const { return s_kap_globals.kap_AudioContext; }

    FakeWwise::Allocator allocator;
    FakeWwise::GlobalContext global{kFrames};
    FakeWwise::MixerContext mixer{&global};
    FakeWwise::Buffer mix{AK_SPEAKER_SETUP_STEREO, 2, kFrames};
    AkAudioFormat format;
    TrevixSpatializerFXParams* bus = nullptr;
    TrevixSpatializerFX* effect = nullptr;
    std::deque<Voice> voices;
};

// Energy is summed over four blocks so the check does not hinge on a single block. Each voice is
// disconnected and popped before the next side, so each iteration starts with an empty deque.
TEST_F(TrevixEffect, MonoVoiceIsLouderOnItsOwnSide) {
    // The host's frame: x right, y up, z forward.
    for (float side : {1.0f, -1.0f}) {
        Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
        v.info.emitter = FakeWwise::VoiceInfo::Facing({2.0f * side, 0.0f, 0.5f});
        Connect(v);
        ASSERT_NE(v.Slot(), nullptr);
        double left = 0.0;
        double right = 0.0;
        for (int block = 0; block < 4; ++block) {
            ClearMix();
            Consume(v);
            ASSERT_TRUE(Spatialized());
            left += mix.Energy(0);
            right += mix.Energy(1);
        }
        ASSERT_GT(left + right, 0.0);
        // A factor of two between the sides is required, not just more energy on the near side.
        if (side > 0)
            EXPECT_GT(right, 2.0 * left);
        else
            EXPECT_GT(left, 2.0 * right);
        effect->OnInputDisconnected(&v.input);
        voices.pop_back();
    }
}

TEST_F(TrevixEffect, UnalignedMonoBlockIsStillHeard) {
    // The output block still holds the first voice's block when the second
    // one is rendered.
    Voice& first = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    first.info.emitter = FakeWwise::VoiceInfo::Facing({-2.0f, 0.0f, 0.5f});
    Connect(first);
    Consume(first);

    // Built by hand rather than with AddVoice, because the third constructor argument offsets this
    // voice's samples; its matrix size is therefore set directly below.
    voices.emplace_back(AK_SPEAKER_SETUP_MONO, 1, 1);
    Voice& unaligned = voices.back();
    unaligned.input.matrixSize = 2;
    unaligned.info.emitter = FakeWwise::VoiceInfo::Facing({2.0f, 0.0f, 0.5f});
    Connect(unaligned);
    ClearMix();
    Consume(unaligned);
    ASSERT_TRUE(Spatialized());
    // The mix was cleared before this voice, so any energy here comes from the unaligned block
    // alone.
    EXPECT_GT(mix.Energy(1), 2.0 * mix.Energy(0));
}

TEST_F(TrevixEffect, PositionsArriveWithZNegatedAndScaled) {
    // Scale 2 traced through: emitter (1, 2, 3) arrives as (2, 4, −6), and listener (0.5, 0, 1)
    // arrives as (1, 0, −2).
    SetBus(TREVIX_SPATIALIZER_GLOBAL_SCALE, 2.0f);
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    v.info.listener = FakeWwise::VoiceInfo::Facing({0.5f, 0.0f, 1.0f});
    v.info.emitter = FakeWwise::VoiceInfo::Facing({1.0f, 2.0f, 3.0f});
    Connect(v);
    Consume(v);

    EXPECT_EQ(v.Slot()->cas_x, 2.0f);
    EXPECT_EQ(v.Slot()->cas_y, 4.0f);
    EXPECT_EQ(v.Slot()->cas_z, -6.0f);
    float p[3], f[3], u[3];
    ASSERT_EQ(
        trxAudio_GetListenerVectors(Context(), &p[0], &p[1], &p[2], &f[0], &f[1], &f[2], &u[0], &u[1], &u[2]),
        0);
    // Listener position is scaled and has z negated just like the emitter.
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[2], -2.0f);
    EXPECT_FLOAT_EQ(f[2], -1.0f); // orientation turned, not scaled
    EXPECT_FLOAT_EQ(u[1], 1.0f);
}

#if TRX_WWISE_GENERATION == 2016
// With no voice information, the emitter is placed from the pair's distance alone.
TEST_F(TrevixEffect, WithoutVoiceInfoTheEmitterIsKeptOutOfTheHead) {
    SetBus(TREVIX_SPATIALIZER_GLOBAL_SCALE, 3.0f);
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    v.input.voiceInfo = nullptr;
    v.input.pair.fDistance = 0.05f; // straight ahead
    Connect(v);
    Consume(v);
    // The distance arrives as 0.3, not 0.05 × 3 = 0.15, so a very close emitter is pushed outward.
    const float distance = std::sqrt(v.Slot()->cas_x * v.Slot()->cas_x + v.Slot()->cas_y * v.Slot()->cas_y +
                                     v.Slot()->cas_z * v.Slot()->cas_z);
    EXPECT_NEAR(distance, 0.3f, 1e-6f);
}
#else
TEST_F(TrevixEffect, WithoutVoiceInfoTheEmitterComesFromTheHostPair) {
    SetBus(TREVIX_SPATIALIZER_GLOBAL_SCALE, 3.0f);
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    v.input.voiceInfo = nullptr;
    // Traced with scale 3: x 0.01 becomes 0.03, and z 0.02 becomes −0.06.
    v.input.pair.emitter.position = {0.01f, 0.0f, 0.02f};
    Connect(v);
    Consume(v);
    EXPECT_FLOAT_EQ(v.Slot()->cas_x, 0.03f);
    EXPECT_FLOAT_EQ(v.Slot()->cas_z, -0.06f);
}
#endif

// Three blocks leave six channel gains, two per block, so the stereo voice is rendered every
// block. The warning still appears only once.
TEST_F(TrevixEffect, StereoVoiceWarnsOncePerOccupancyOfItsSlot) {
    const std::string warning = "[Trevix] Warning: collapsing stereo sound to mono for spatialization.";
    Voice& v = AddVoice(AK_SPEAKER_SETUP_STEREO, 2);
    Connect(v);
    for (int block = 0; block < 3; ++block)
        Consume(v);
    EXPECT_EQ(global.mixChannelGains.size(), 6u);
    EXPECT_EQ(CountMessages(mixer, warning), 1);

    KAPSpatializerInstance* first = v.Slot();
    // Reconnecting gets the same slot back, and the warning fires again. The warning is therefore
    // remembered per slot occupancy, not per voice.
    effect->OnInputDisconnected(&v.input); // room modelling off: the slot is freed
    Connect(v);
    EXPECT_EQ(v.Slot(), first);
    Consume(v);
    EXPECT_EQ(CountMessages(mixer, warning), 2);
}

// Only a mono 3D voice going to stereo is spatialized, with or without an extra LFE channel. Every
// other case goes to the host, yet the mix still gets energy and the input's valid frame count.
TEST_F(TrevixEffect, VoicesThatCannotBeSpatializedAreLeftToTheHost) {
    struct Case {
        const char* name;
        AkUInt32 mixMask;
        AkUInt32 mixChannels;
        AkUInt32 inChannels;
        AkPannerType panner;
        bool spatializationEnabled;
        bool busBypass;
        bool voiceBypass;
        bool spatialized;
    };
    const Case cases[] = {
        {"mono 3D on stereo", AK_SPEAKER_SETUP_STEREO, 2, 1, Ak3D, true, false, false, true},
        {"mono 3D on stereo with LFE", AK_SPEAKER_SETUP_2POINT1, 3, 1, Ak3D, true, false, false, true},
        {"mono 3D on 5.1", AK_SPEAKER_SETUP_5POINT1, 6, 1, Ak3D, true, false, false, false},
        {"mono 2D", AK_SPEAKER_SETUP_STEREO, 2, 1, Ak2D, true, false, false, false},
        {"spatialization off", AK_SPEAKER_SETUP_STEREO, 2, 1, Ak3D, false, false, false, false},
        {"bus bypass", AK_SPEAKER_SETUP_STEREO, 2, 1, Ak3D, true, true, false, false},
        {"voice bypass", AK_SPEAKER_SETUP_STEREO, 2, 1, Ak3D, true, false, true, false},
        {"three channels", AK_SPEAKER_SETUP_STEREO, 2, 3, Ak3D, true, false, false, false},
    };
    // Bus bypass is written on every pass, because all cases share one bus object. Voices stay in
    // the deque for teardown.
    for (const Case& c : cases) {
        FakeWwise::Buffer caseMix(c.mixMask, c.mixChannels, kFrames);
        Voice& v = AddVoice(0, c.inChannels, true);
        v.input.panner = c.panner;
        v.input.spatializationEnabled = c.spatializationEnabled;
        v.input.matrixSize = static_cast<size_t>(c.inChannels) * c.mixChannels;
        v.SetAttachmentSwitch(TREVIX_SPATIALIZER_ATTACH_BYPASS, c.voiceBypass);
        SetBus(TREVIX_SPATIALIZER_BYPASS, c.busBypass ? 1.0f : 0.0f);
        Connect(v);
        ClearMix();
        effect->ConsumeInput(&v.input, AkRamp(), AkRamp(), &v.block.buffer, &caseMix.buffer);
        EXPECT_EQ(Spatialized(), c.spatialized) << c.name;
        EXPECT_EQ(LeftToHost(), !c.spatialized) << c.name;
        EXPECT_GT(caseMix.Energy(0), 0.0) << c.name;
        EXPECT_EQ(caseMix.buffer.uValidFrames, v.block.buffer.uValidFrames) << c.name;
    }
    // None of these fallbacks logs anything.
    EXPECT_TRUE(mixer.messages.empty());
}

TEST_F(TrevixEffect, MultiPositionVoiceWarnsOnceAndIsLeftToTheHost) {
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    v.input.num3DPositions = 2;
    Connect(v);
    // Three blocks are left to the host, but the warning is counted once.
    for (int block = 0; block < 3; ++block) {
        ClearMix();
        Consume(v);
        EXPECT_TRUE(LeftToHost());
    }
    EXPECT_EQ(CountMessages(mixer, "[Trevix] Warning: Multi-Position mode not currently supported. Bypassing "
                                   "spatializer for these sounds."),
              1);
}

TEST_F(TrevixEffect, VoiceWithoutSlotIsLeftToTheHost) {
    const int32_t inUse = KAP_CurrentUsedSpatializerInstanceCount();
    // Starts from the slots already taken, so exactly the free slots get filled and the late voice
    // finds none.
    for (int32_t i = inUse; i < s_kap_globals.kap_TotalSpatializedSounds; ++i) {
        Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
        Connect(v);
        ASSERT_NE(v.Slot(), nullptr);
    }
    Voice& late = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    // A non-null starting value shows that a failed connect clears userData itself.
    late.input.userData = &late; // whatever was there before
    Connect(late);
    EXPECT_EQ(late.input.userData, nullptr);
    ClearMix();
    Consume(late);
    EXPECT_TRUE(LeftToHost());

    // Without a slot the disconnection does nothing; with room modelling off
    // the others free their slots at once.
    effect->OnInputDisconnected(&late.input);
    // Every other voice is disconnected with room modelling off, which must bring the used count
    // back to where the test began.
    voices.pop_back();
    for (Voice& v : voices)
        effect->OnInputDisconnected(&v.input);
    voices.clear();
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), inUse);
}

TEST_F(TrevixEffect, StaleVoiceLeavesItsFormerSlotToTheVoiceThatTookIt) {
    // Another bus rebuilds the layer, which frees every slot under its voice.
    struct Case {
        const char* name;
        AkUInt16 otherBusFrames;
        bool deleteFirst;
    };
    for (const Case& c :
         {Case{"other block length", 512, false}, Case{"deleted, same settings", kFrames, true}}) {
        // Both cases force the other bus's Init to rebuild the layer. In the first, its different
        // block length does it; in the second, the context was deleted first, although the
        // settings match.
        Voice& stale = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
        Connect(stale);
        KAPSpatializerInstance* slot = stale.Slot();
        ASSERT_NE(slot, nullptr);
        Consume(stale);

        if (c.deleteFirst)
            KAP_DeleteSpatializerContext();
        FakeWwise::GlobalContext otherGlobal(c.otherBusFrames);
        FakeWwise::MixerContext otherMixer(&otherGlobal);
        auto* other = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
        ASSERT_EQ(other->Init(&allocator, &otherMixer, bus, format), AK_Success) << c.name;
        Voice& live = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
        other->OnInputConnected(&live.input);
        // The live voice on the other bus receives the very slot the stale voice still points at.
        ASSERT_EQ(live.Slot(), slot) << c.name;

        ClearMix();
        Consume(stale);
        // A voice whose slot now belongs to someone else must not render into it.
        EXPECT_TRUE(LeftToHost()) << c.name;
        effect->OnInputDisconnected(&stale.input);
        // Disconnecting the stale voice leaves the slot's context and input owned by the live
        // voice.
        EXPECT_EQ(slot->cas_useContext, KAPSpatializerInstance::CONTEXT_MAIN) << c.name;
        EXPECT_EQ(slot->cas_pInput, &live.input) << c.name;

        other->OnInputDisconnected(&live.input);
        other->Term(&allocator);
        voices.clear();
        // Restores the context for the next case and for teardown.
        ASSERT_EQ(KAP_InitSpatializerContext(kRate, kFrames, 0.0f, 10000.0f), 0);
    }
}

TEST_F(TrevixEffect, MarkedVoiceIsHandedBackToTheHostFromSilence) {
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    Connect(v);
    KAPSpatializerInstance* slot = v.Slot();
    // A userData of 1 instead of a slot pointer makes the effect hand the voice back to the host.
    v.input.userData = reinterpret_cast<void*>(1);
    Consume(v, {1.0f, 1.0f}, {0.5f, 0.5f});
    EXPECT_TRUE(LeftToHost());
    // The host volume ramps in from 0 to the emitter-listener ramp's next value, 0.5, rather than
    // starting at full level.
    EXPECT_EQ(global.hostMixVolumes[0].fPrev, 0.0f);
    EXPECT_EQ(global.hostMixVolumes[0].fNext, 0.5f);
    EXPECT_EQ(v.input.userData, nullptr);
    // The real slot is put back so teardown frees it.
    v.input.userData = slot; // for the teardown
}

TEST_F(TrevixEffect, VoiceWithoutAttachmentUsesTheFixedDefaults) {
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    Connect(v);
    uint32_t flags = 0;
    ASSERT_EQ(trxAudio_GetAudioSourceFlags(Context(), v.Slot()->cas_soundIndex, &flags), 0);
    // The source flags have bit 0x100 set.
    EXPECT_NE(flags & 0x100u, 0u); // reflections off
    EXPECT_EQ(v.Slot()->cas_ambisonicInstance, nullptr);

    Consume(v, {1.0f, 1.0f}, {0.5f, 0.25f});
    float rangeMin = 0.0f, rangeMax = 0.0f, radius = -1.0f;
    ASSERT_EQ(trxAudio_GetAudioSourceRange(Context(), v.Slot()->cas_soundIndex, &rangeMin, &rangeMax), 0);
    ASSERT_EQ(trxAudio_GetAudioSourceRadius(Context(), v.Slot()->cas_soundIndex, &radius), 0);
    // Without an attachment the range is 1 to 100 and the radius is 0, whatever the bus holds.
    EXPECT_EQ(rangeMin, 1.0f);
    EXPECT_EQ(rangeMax, 100.0f);
    EXPECT_EQ(radius, 0.0f);
    ASSERT_EQ(global.mixChannelGains.size(), 2u);
    // With a base ramp of 1, the channel gains copy the emitter-listener ramp, 0.5 to 0.25.
    EXPECT_FLOAT_EQ(global.mixChannelGains[0].fPrev, 0.5f); // the host's distance attenuation included
    EXPECT_FLOAT_EQ(global.mixChannelGains[0].fNext, 0.25f);
}

TEST_F(TrevixEffect, AttenuationChoiceSetsRangeAndRamp) {
    struct Case {
        bool inverseSquare;
        float gainDb;
        float expectedRangeMax;
        float expectedGain; // of the ramp's first value, base 0.8 and emitter-listener 0.5
    };
    // −6 dB as a linear factor, about 0.501.
    const float sixDb = std::pow(10.0f, -6.0f / 20.0f);
    // With inverse-square off, the range maximum is the attachment's 40, and the gain is base 0.8
    // × emitter-listener 0.5 = 0.4. With it on, the maximum is the host's 50 × scale 2 = 100, and
    // the gain stays 0.8. The bus gain multiplies either result.
    const Case cases[] = {
        {false, 0.0f, 40.0f, 0.4f},
        {true, 0.0f, 100.0f, 0.8f}, // host distance 50 at scale 2; the engine attenuates
        {false, -6.0f, 40.0f, 0.4f * sixDb},
        {true, -6.0f, 100.0f, 0.8f * sixDb},
    };
    SetBus(TREVIX_SPATIALIZER_GLOBAL_SCALE, 2.0f);
    for (const Case& c : cases) {
        Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1, true);
        v.input.maxAttenuationDistance = 50.0f;
        v.SetAttachment(TREVIX_SPATIALIZER_ATTACH_ATTEN_RANGE_MAX, 40.0f);
        v.SetAttachmentSwitch(TREVIX_SPATIALIZER_ATTACH_USE_INVSQ_ATTEN, c.inverseSquare);
        SetBus(TREVIX_SPATIALIZER_GAIN, c.gainDb);
        Connect(v);
        ClearMix();
        Consume(v, {0.8f, 0.8f}, {0.5f, 0.5f});

        float rangeMin = 0.0f, rangeMax = 0.0f;
        ASSERT_EQ(trxAudio_GetAudioSourceRange(Context(), v.Slot()->cas_soundIndex, &rangeMin, &rangeMax), 0);
        // The range minimum is 0.25 in all four cases.
        EXPECT_EQ(rangeMin, 0.25f);
        EXPECT_FLOAT_EQ(rangeMax, c.expectedRangeMax);
        ASSERT_TRUE(Spatialized());
        EXPECT_NEAR(global.mixChannelGains[0].fPrev, c.expectedGain, 1e-6f);
        // The slot keeps the same starting gain as the ramp sent to the host.
        EXPECT_NEAR(v.Slot()->cas_gainPrev, c.expectedGain, 1e-6f);
    }
}

TEST_F(TrevixEffect, DebugSwitchMovesTheRampIntoTheSpatializer) {
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    Connect(v);
    // Reference render with the debug switch off: base 0.5 and emitter-listener 1.
    Consume(v, {0.5f, 0.5f}, {1.0f, 1.0f});
    const double hostScaled = mix.Energy(0) + mix.Energy(1);

    SetBus(TREVIX_SPATIALIZER_DEBUG_MISC, 1.0f);
    // The voice is reconnected so the new bus value reaches its slot.
    effect->OnInputDisconnected(&v.input);
    Connect(v);
    ClearMix();
    Consume(v, {0.5f, 0.5f}, {1.0f, 1.0f});
    ASSERT_TRUE(Spatialized());
    // With debug on, the channel gains are a flat 1 to 1.
    EXPECT_EQ(global.mixChannelGains[0].fPrev, 1.0f);
    EXPECT_EQ(global.mixChannelGains[0].fNext, 1.0f);
    // Total energy matches the first render to within 0.1 percent, so the 0.5 scaling is now
    // applied by the spatializer instead.
    EXPECT_NEAR(mix.Energy(0) + mix.Energy(1), hostScaled, 1e-3 * hostScaled);
}

TEST_F(TrevixEffect, AmbisonicVoiceIsDecodedWithItsLayout) {
    struct Case {
        bool virtualSpeakers;
        float leftComponent; // AmbiX Y: positive on the listener's left
    };
    for (const Case& c : {Case{true, 1.0f}, Case{false, 1.0f}, Case{true, -1.0f}}) {
        // Cases cover the virtual-speaker decoder on and off, and a wave from the other side.
        Voice& v = AddVoice(0, 4, true);
        v.SetAttachmentSwitch(TREVIX_SPATIALIZER_ATTACH_AMBISONIC, true);
        v.SetAttachmentSwitch(TREVIX_SPATIALIZER_ATTACH_AMBISONIC_VSPEAKER_MODE, c.virtualSpeakers);
        // A plane wave from one side: W carries the signal, Y the side, Z and X nothing.
        for (AkUInt16 f = 0; f < kFrames; ++f) {
            // Channel 0 is W, 1 is Y, 2 is Z and 3 is X.
            v.block.Channel(1)[f] = c.leftComponent * v.block.Channel(0)[f];
            v.block.Channel(2)[f] = 0.0f;
            v.block.Channel(3)[f] = 0.0f;
        }
        Connect(v);
        ASSERT_NE(v.Slot()->cas_ambisonicInstance, nullptr);
        double left = 0.0;
        double right = 0.0;
        for (int block = 0; block < 4; ++block) {
            ClearMix();
            Consume(v, {1.0f, 1.0f}, {0.5f, 0.5f});
            ASSERT_TRUE(Spatialized());
            // The ambisonic gain is the emitter-listener ramp's 0.5 alone; the base ramp of 1 and
            // any bus gain play no part.
            EXPECT_EQ(global.mixChannelGains[0].fPrev, 0.5f); // the voice's ramp, no bus gain
            left += mix.Energy(0);
            right += mix.Energy(1);
        }
        int32_t layout = 0;
        ASSERT_EQ(KAP_GetAmbisonicSpeakerLayout(v.Slot()->cas_ambisonicInstance, &layout), 0);
        // The layout reads 2 with virtual speakers and −1 without.
        EXPECT_EQ(layout, c.virtualSpeakers ? 2 : -1);
        // The side with the wave must carry at least 1.5 times the energy of the other side.
        if (c.leftComponent > 0)
            EXPECT_GT(left, 1.5 * right);
        else
            EXPECT_GT(right, 1.5 * left);
        effect->OnInputDisconnected(&v.input);
        // Disconnecting releases the ambisonic instance, while userData still points at the slot.
        EXPECT_EQ(v.Slot()->cas_ambisonicInstance, nullptr);
        v.attachment->Term(&allocator);
        voices.pop_back();
    }
}

TEST_F(TrevixEffect, AmbisonicVoiceWithOtherChannelCountWarnsEveryBlock) {
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1, true);
    v.input.panner = Ak2D;
    v.SetAttachmentSwitch(TREVIX_SPATIALIZER_ATTACH_AMBISONIC, true);
    Connect(v);
    for (int block = 0; block < 2; ++block) {
        ClearMix();
        Consume(v);
        EXPECT_TRUE(LeftToHost());
    }
    // Unlike the once-only warnings, this one is logged on each of the two blocks.
    EXPECT_EQ(
        CountMessages(
            mixer, "[Trevix] Warning: Ambisonic sound specified; number of input channels 1 are incorrect."),
        2);
}

TEST_F(TrevixEffect, AmbisonicVoiceOnAOneChannelBusIsLeftToTheHost) {
    // The effect's output block and the bus hold one channel; a decode into a
    // second one lands in the host's guard zones.
    auto* monoBus = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
    AkAudioFormat monoFormat = format;
    monoFormat.channelConfig.SetStandard(AK_SPEAKER_SETUP_MONO);
    ASSERT_EQ(monoBus->Init(&allocator, &mixer, bus, monoFormat), AK_Success);
    FakeWwise::Buffer monoMix(AK_SPEAKER_SETUP_MONO, 1, kFrames);
    Voice& v = AddVoice(0, 4, true);
    // Matrix size is 4 input channels times 1 bus channel.
    v.input.matrixSize = 4;
    v.SetAttachmentSwitch(TREVIX_SPATIALIZER_ATTACH_AMBISONIC, true);
    monoBus->OnInputConnected(&v.input);
    ASSERT_NE(v.Slot()->cas_ambisonicInstance, nullptr);

    ClearMix();
    monoBus->ConsumeInput(&v.input, AkRamp(), AkRamp(), &v.block.buffer, &monoMix.buffer);
    EXPECT_TRUE(LeftToHost());
    // Handed back to the host, the voice still reaches the mono mix.
    EXPECT_GT(monoMix.Energy(0), 0.0);
    monoBus->OnInputDisconnected(&v.input);
    v.attachment->Term(&allocator);
    voices.pop_back();
    monoBus->Term(&allocator);
}

TEST_F(TrevixEffect, MixDoneNeedsTwoChannelsAndLeavesAQuietBusAlone) {
    FakeWwise::Buffer mono(AK_SPEAKER_SETUP_MONO, 1, kFrames);
    // A mono buffer is rejected, and the warning is logged on each call.
    effect->OnMixDone(&mono.buffer);
    effect->OnMixDone(&mono.buffer);
    EXPECT_EQ(CountMessages(mixer, "[Trevix] Warning: Invalid number of channels in MixDone."), 2);

    // A stereo bus with nothing draining is left untouched: its state stays at needed data and its
    // valid frame count stays at 10.
    mix.buffer.eState = AK_DataNeeded;
    mix.buffer.uValidFrames = 10;
    effect->OnMixDone(&mix.buffer);
    EXPECT_EQ(mix.buffer.eState, AK_DataNeeded);
    EXPECT_EQ(mix.buffer.uValidFrames, 10);
}

TEST_F(TrevixEffect, RoomModellingKeepsADisconnectedVoiceDraining) {
    SetBus(TREVIX_SPATIALIZER_ENABLE_ROOM_MODELING, 1.0f);
    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    v.info.emitter = FakeWwise::VoiceInfo::Facing({1.0f, 0.0f, 1.0f});
    Connect(v);
    Consume(v);
    // The room only reaches the layer here, after the voice has been consumed.
    effect->OnEffectsProcessed(&mix.buffer); // the bus's room reaches the layer
    EXPECT_EQ(KAP_GetGlobalEarlyReflectionEnabled(), 1);
    const int32_t inUse = KAP_CurrentUsedSpatializerInstanceCount();
    effect->OnInputDisconnected(&v.input);
    voices.pop_back();
    // Disconnecting does not free the slot while its tail drains.
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), inUse); // still draining

    ClearMix();
    // Zero valid frames before the mix, so a full block afterwards can only come from the drained
    // tail.
    mix.buffer.uValidFrames = 0;
    effect->OnMixDone(&mix.buffer);
    EXPECT_EQ(mix.buffer.eState, AK_DataReady);
    EXPECT_EQ(mix.buffer.uValidFrames, kFrames);
    EXPECT_GT(mix.Energy(0) + mix.Energy(1), 0.0);
}

TEST_F(TrevixEffect, EachBusDrainsOnlyItsOwnTails) {
    SetBus(TREVIX_SPATIALIZER_ENABLE_ROOM_MODELING, 1.0f);
    auto* other = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
    // A second effect on the same bus parameters and mixer, with no voices of its own.
    ASSERT_EQ(other->Init(&allocator, &mixer, bus, format), AK_Success);
    FakeWwise::Buffer otherMix(AK_SPEAKER_SETUP_STEREO, 2, kFrames);

    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    v.info.emitter = FakeWwise::VoiceInfo::Facing({1.0f, 0.0f, 1.0f});
    Connect(v);
    Consume(v);
    effect->OnEffectsProcessed(&mix.buffer);
    const int32_t inUse = KAP_CurrentUsedSpatializerInstanceCount();
    effect->OnInputDisconnected(&v.input);
    voices.pop_back();

    otherMix.buffer.uValidFrames = 0;
    other->OnMixDone(&otherMix.buffer);
    // The other effect neither plays the first effect's tail nor marks its buffer ready.
    EXPECT_EQ(otherMix.Energy(0) + otherMix.Energy(1), 0.0);
    EXPECT_EQ(otherMix.buffer.eState, AK_DataNeeded);
    other->Term(&allocator);
    // Terming the other effect leaves the tail's slot in use.
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), inUse);

    ClearMix();
    effect->OnMixDone(&mix.buffer);
    EXPECT_EQ(mix.buffer.eState, AK_DataReady);
    EXPECT_GT(mix.Energy(0) + mix.Energy(1), 0.0);
    // A bus that goes away takes its tails with it.
    auto* last = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
    ASSERT_EQ(last->Init(&allocator, &mixer, bus, format), AK_Success);
    effect->Term(&allocator);
    effect = last;
    // Terming the effect that owns the tail frees exactly that one slot.
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), inUse - 1);
}

TEST_F(TrevixEffect, InitFailuresAreReportedToTheHost) {
    FakeWwise::Allocator refusing;
    refusing.failAll = true;
    TrevixSpatializerFX* other = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
    // Every allocation fails, so Init returns AK_Fail and logs one error. Term then runs with the
    // working allocator.
    EXPECT_EQ(other->Init(&refusing, &mixer, bus, format), AK_Fail);
    EXPECT_EQ(CountMessages(mixer, "[Trevix] Error: could not allocate spatializer plugin"), 1);
    other->Term(&allocator);

    // A rate the engine cannot run at.
    FakeWwise::GlobalContext otherGlobal(kFrames);
    // A separate mixer makes the error count start from zero.
    FakeWwise::MixerContext otherMixer(&otherGlobal);
    AkAudioFormat badRate = format;
    // 8000 Hz is given as a rate the engine cannot run at.
    badRate.uSampleRate = 8000;
    other = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
    EXPECT_EQ(other->Init(&allocator, &otherMixer, bus, badRate), AK_Fail);
    EXPECT_EQ(CountMessages(otherMixer, "[Trevix] Error: could not initialize spatializer contexts."), 1);
    other->Term(&allocator);
    // Give the fixture's effect its context back for the teardown.
    ASSERT_EQ(KAP_InitSpatializerContext(kRate, kFrames, 0.0f, 10000.0f), 0);
}

TEST_F(TrevixEffect, SecondBusSharesTheContextAndOutlivesTheFirst) {
    // The context pointer is captured to show the second bus does not replace it.
    const trxAudioContext shared = Context();
    auto* second = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
    AkAudioFormat withLfe = format;
    withLfe.channelConfig.SetStandard(AK_SPEAKER_SETUP_2POINT1);
    const int before = allocator.live;
    ASSERT_EQ(second->Init(&allocator, &mixer, bus, withLfe), AK_Success);
    // A second bus makes exactly one new allocation: 3 channels × 256 frames × 4 bytes = 3072
    // bytes.
    EXPECT_EQ(allocator.live, before + 1);
    EXPECT_EQ(allocator.lastSize, 3u * kFrames * sizeof(float)); // the output block
    EXPECT_EQ(Context(), shared);
    second->Term(&allocator);

    Voice& v = AddVoice(AK_SPEAKER_SETUP_MONO, 1);
    // After the second bus is gone, the first still spatializes and renders audio.
    Connect(v);
    Consume(v);
    EXPECT_TRUE(Spatialized());
    EXPECT_GT(mix.Energy(0), 0.0);
}

} // namespace
