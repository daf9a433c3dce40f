// The real-time rule: once warmed up, the audio path allocates nothing, neither
// through the interface nor through the mixer effect as a host drives it.

#include "CountingAllocator.h"
#include "FakeWwiseHost.h"
#include "KAP_Global.h"
#include "TRX_Audio.h"
#include "TestSignals.h"
#include "TrevixSpatializerFX.h"
#include "TrevixSpatializerFXAttachmentParams.h"
#include "TrevixSpatializerFXParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace {

// Sample rate in Hz, shared by the context, both ambisonic streams and the host's stereo format.
constexpr int kRate = 48000;
constexpr int kSources = 3;
// Warm-up blocks run before counting starts, so any first-use allocation happens outside the
// measured scope; with a headphone change every 8 blocks, warm-up already switches to both models.
constexpr int kWarmUpBlocks = 24;
// The measured blocks continue the block numbers, so motion and headphone changes go on (blocks
// 24, 32 and 40 switch models) while allocations are counted.
constexpr int kMeasuredBlocks = 24;
constexpr float kTwoPi = 6.2831853f;
// The spectrum buffer holds half a window per channel: 512 / 2 * 2 = 512 floats.
constexpr int kAnalyzerWindow = 512;
constexpr int kAnalyzerChannels = 2;

// Where a source is at a block: circling the listener, nearer and farther,
// above and below, so that directions and distances keep changing.
void orbit(int source, int block, float* x, float* y, float* z) {
    // One full turn every 17 blocks, with the sources a third of a turn apart; for source 1 at
    // block 0 the angle is 2π/3.
    const float angle = kTwoPi * (static_cast<float>(block) / 17.0f + static_cast<float>(source) / kSources);
    // The sine term keeps the radius between 0.5 (sine at -1) and 3.5 (sine at 1), so the
    // horizontal distance from the origin stays in that range.
    const float radius = 0.5f + 3.0f * (0.5f + 0.5f * std::sin(0.37f * static_cast<float>(block + source)));
    *x = radius * std::sin(angle);
    *y = 0.5f * std::cos(1.3f * angle);
    *z = -radius * std::cos(angle);
}

// Interleaved samples from the platform allocator, 16-byte aligned.
struct Block {
    // The samples are taken in the constructor and returned in the destructor; copying is deleted
    // so that two Blocks never free the same samples.
    explicit Block(int count) : data(trxAudio_AllocSamples(count)), count(count) {}
    ~Block() { trxAudio_FreeSamples(data); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    float* data;
    int count;
};

// The three switches go to trxAudio_Enable for room modelling, late reverberation and per-source
// reverberation, in that order.
struct Room {
    bool reflections;
    bool lateReverb;
    bool perSourceReverb;
};

// One context with every kind of audio-path call made once per block.
class InterfacePath {
public:
    // Every step is checked with EXPECT_EQ, so a failure is reported and construction goes on. The
    // mono input and the left and right buffers hold n samples, the interleaved ambisonic input 9
    // * n and the interleaved stereo output 2 * n.
    InterfacePath(int blockLength, const Room& room)
        : n(blockLength), input(n), left(n), right(n), ambisonicIn(9 * n), stereo(2 * n),
          spectrum(kAnalyzerWindow / 2 * kAnalyzerChannels) {
        // The configuration starts with its own size, followed by the source count, the rate and
        // the block length n.
        const trxAudioContextConfiguration config{sizeof(trxAudioContextConfiguration), kSources, kRate,
                                                  static_cast<uint32_t>(n)};
        EXPECT_EQ(trxAudio_CreateContext(&context, &config), 0);
        EXPECT_EQ(trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, room.reflections), 0);
        EXPECT_EQ(trxAudio_Enable(context, trxAudioEnable_LateReverberation, room.lateReverb), 0);
        EXPECT_EQ(trxAudio_Enable(context, trxAudioEnable_PerSourceReverb, room.perSourceReverb), 0);
        // Every source uses inverse-square attenuation with 1.0 as its last parameter.
        for (int s = 0; s < kSources; ++s) {
            EXPECT_EQ(trxAudio_SetAudioSourceAttenuationMode(
                          context, s, trxAudioSourceAttenuationMode_InverseSquare, 1.0f),
                      0);
        }
        // Source 1 gets a radius and source 2 the direct time-of-arrival flag, while source 0
        // keeps the defaults, so three differently set sources are rendered each block.
        EXPECT_EQ(trxAudio_SetAudioSourceRadius(context, 1, 0.5f), 0);
        EXPECT_EQ(trxAudio_SetAudioSourceFlags(context, 2, trxAudioSourceFlag_DirectTimeOfArrival), 0);
        // Order 1 is stored in streams[0] and order 2 in streams[1], both with block length n.
        for (int order : {1, 2}) {
            EXPECT_EQ(trxAudio_CreateAmbisonicStream(context, kRate, n, trxAudioAmbisonicFormat_AmbiX, order,
                                                     &streams[order - 1]),
                      0);
        }
        // Only the order-2 stream gets the spherical-harmonics speaker layout; the order-1 stream
        // keeps the layout it was created with.
        EXPECT_EQ(
            trxAudio_SetAmbisonicSpeakerLayout(streams[1], trxAudioAmbisonicSpeakerLayout_SphericalHarmonics),
            0);
        EXPECT_EQ(trxAudio_CreateSpectrumAnalyzer(kAnalyzerChannels, kAnalyzerWindow, kAnalyzerWindow / 2,
                                                  &analyzer),
                  0);
        // A steady noise, so that every block has input.
        fillSteadyNoise(input.data, input.data + n, 1u);
        // Different seeds give the mono and ambisonic inputs different noise; the whole 9 * n
        // ambisonic buffer is filled.
        fillSteadyNoise(ambisonicIn.data, ambisonicIn.data + 9 * n, 2u);
    }
    // Teardown runs in reverse order of creation, with the context last, after the streams that
    // were created on it.
    ~InterfacePath() {
        trxAudio_DestroySpectrumAnalyzer(analyzer);
        for (trxAudioAmbisonicStream stream : streams) {
            trxAudio_DestroyAmbisonicStream(stream);
        }
        trxAudio_DestroyContext(context);
    }

    // One block: the listener turns, every source moves and is rendered, the
    // shared reverberation is mixed, both streams are decoded and the
    // analyzer takes the output. Every few blocks the headphone model
    // changes, so that the renderers rebuild their correction.
    void render(int block) {
        // The turn grows by 0.05 radians per block.
        const float turn = 0.05f * static_cast<float>(block);
        // Models change on blocks divisible by 8: multiples of 16 get INTERNAL0 and the others
        // INTERNAL2, so block 8 switches to INTERNAL2 and block 16 back.
        if (block % 8 == 0) {
            const trxAudioHeadphones model =
                block % 16 == 0 ? trxAudioHeadphones_Vorn_INTERNAL0 : trxAudioHeadphones_Vorn_INTERNAL2;
            // A failed ASSERT_ in this void member returns from render only; the calling loop goes
            // on with the next block.
            ASSERT_EQ(trxAudio_SetHeadphoneModel(context, model, nullptr, 0), 0);
        }
        // The position moves along x only, while the two direction triples turn about the vertical
        // axis by the same angle the ambisonic streams use below.
        ASSERT_EQ(trxAudio_SetListenerVectors(context, 0.1f * std::sin(turn), 0.0f, 0.0f, std::sin(turn),
                                              0.0f, -std::cos(turn), 0.0f, 1.0f, 0.0f),
                  0);
        for (int s = 0; s < kSources; ++s) {
            float x, y, z;
            orbit(s, block, &x, &y, &z);
            ASSERT_EQ(trxAudio_SetAudioSourcePos(context, s, x, y, z), 0);
            uint32_t status = 0;
            // Every source writes into the same left and right buffers; nothing here reads status.
            ASSERT_EQ(
                trxAudio_SpatializeMonoSourceLR(context, s, 0, &status, left.data, right.data, input.data),
                0);
        }
        uint32_t status = 0;
        // Rooms that leave the shared reverberation off may return trxError_SharedReverbDisabled,
        // which is accepted as well as 0.
        const trxResult mixed = trxAudio_MixInSharedReverbLR(context, 0, &status, left.data, right.data);
        ASSERT_TRUE(mixed == 0 || mixed == trxError_SharedReverbDisabled);
        // Both streams read the same ambisonic input and write the same stereo buffer, so the
        // analyzer sees the order-2 stream's output.
        for (trxAudioAmbisonicStream stream : streams) {
            ASSERT_EQ(trxAudio_SetAmbisonicOrientation(stream, std::sin(turn), 0.0f, -std::cos(turn), 0.0f,
                                                       1.0f, 0.0f),
                      0);
            ASSERT_EQ(
                trxAudio_ProcessAmbisonicStreamInterleaved(context, stream, ambisonicIn.data, stereo.data, n),
                0);
        }
        ASSERT_EQ(trxAudio_SpectrumAnalyzerProcessBufferInterleaved(analyzer, stereo.data, n), 0);
        ASSERT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(analyzer, spectrum.data), 0);
        // The direction passed here changes with the turn; its coefficients go into the member
        // array and are used by the next call in the same block.
        ASSERT_EQ(trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(analyzer, std::sin(turn), 0.0f,
                                                                          std::cos(turn), coefficients),
                  0);
        ASSERT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(analyzer, coefficients, spectrum.data), 0);
    }

private:
    // Declared before the Blocks, so n is already set when the initializer list sizes them from
    // it.
    int n;
    // The handles start null and are filled by the create calls in the constructor.
    trxAudioContext context = nullptr;
    trxAudioAmbisonicStream streams[2] = {nullptr, nullptr};
    trxAudioSpectrumAnalyzer analyzer = nullptr;
    Block input, left, right, ambisonicIn, stereo, spectrum;
    float coefficients[16] = {};
};

// Each case builds a fresh context, renders the warm-up blocks uncounted, then requires zero
// allocations over the measured blocks.
TEST(AudioPathAllocations, InterfaceAllocatesNothingPerBlock) {
    struct Case {
        const char* name;
        int blockLength;
        Room room;
    };
    // The last case uses 480 samples, a block length that is not a power of two.
    const Case cases[] = {
        {"dry", 256, {false, false, false}},
        {"reflections and shared reverberation", 256, {true, true, false}},
        {"reflections and per-source reverberation", 256, {true, true, true}},
        {"a block length that is not a power of two", 480, {true, true, false}},
    };
    for (const Case& c : cases) {
        // Failures inside the loop carry the case name.
        SCOPED_TRACE(c.name);
        InterfacePath path(c.blockLength, c.room);
        for (int block = 0; block < kWarmUpBlocks; ++block) {
            path.render(block);
        }
        // Declared after path, so the scope closes at the end of the iteration before path is
        // destroyed, and teardown is never counted.
        CountingAllocator::Scope allocations;
        for (int block = kWarmUpBlocks; block < kWarmUpBlocks + kMeasuredBlocks; ++block) {
            path.render(block);
        }
        EXPECT_EQ(allocations.count(), 0);
    }
}

// A voice of the bus and the block it plays.
struct Voice {
    // The noise is written once here and the same block is consumed every frame; the seed differs
    // per voice.
    Voice(AkUInt32 channelMask, AkUInt32 channels, AkUInt16 frames, unsigned seed)
        : block(channelMask, channels, frames) {
        // input points at this Voice's own info, so a Voice must never move after it is built.
        input.voiceInfo = &info;
        fillSteadyNoise(block.begin(), block.end(), seed);
    }
    FakeWwise::Input input;
    FakeWwise::VoiceInfo info;
    FakeWwise::Buffer block;
    // Set only for voices added with an attachment; while it is null the destructor skips Term.
    TrevixSpatializerFXAttachmentParams* attachment = nullptr;
};

// The mixer effect on a stereo bus with room modelling and reverberation,
// fed by a moving mono voice, a moving stereo voice and an ambisonic voice.
class HostPath {
public:
    // Frames per buffer for every voice, the bus mix and the global context.
    static constexpr AkUInt16 kFrames = 256;

    // The bus parameters are initialised and set before the effect's Init receives them, and every
    // voice is added before any is connected.
    HostPath() {
        bus = static_cast<TrevixSpatializerFXParams*>(CreateTrevixSpatializerFXParams(&allocator));
        EXPECT_EQ(bus->Init(&allocator, nullptr, 0), AK_Success);
        // Both switches take 1.0f to mean on.
        setBus(TREVIX_SPATIALIZER_ENABLE_ROOM_MODELING, 1.0f);
        setBus(TREVIX_SPATIALIZER_REVERB_ON, 1.0f);
        effect = static_cast<TrevixSpatializerFX*>(CreateTrevixSpatializerFX(&allocator));
        AkAudioFormat format = FakeWwise::StereoFormat(kRate);
        EXPECT_EQ(effect->Init(&allocator, &mixer, bus, format), AK_Success);
        effect->Reset();

        addVoice(AK_SPEAKER_SETUP_MONO, 1, false);
        addVoice(AK_SPEAKER_SETUP_STEREO, 2, false);
        // The ambisonic voice has channel mask 0 and four channels, and its attachment is switched
        // to ambisonic with a one-byte value.
        Voice& ambisonic = addVoice(0, 4, true);
        const AkUInt8 on = 1;
        ambisonic.attachment->SetParam(TREVIX_SPATIALIZER_ATTACH_AMBISONIC, &on, 1);
        for (Voice& v : voices) {
            effect->OnInputConnected(&v.input);
        }
        // The host's own records of what it mixed keep their room.
        global.mixChannelGains.reserve(1024);
        global.hostMixVolumes.reserve(1024);
    }
    // Voices are disconnected only while still connected; the effect is terminated before the bus
    // parameters it was initialised with.
    ~HostPath() {
        for (Voice& v : voices) {
            if (v.input.userData) {
                effect->OnInputDisconnected(&v.input);
            }
            if (v.attachment) {
                v.attachment->Term(&allocator);
            }
        }
        effect->Term(&allocator);
        bus->Term(&allocator);
    }

    // One frame of the bus: every connected voice consumed, the mix done and
    // the bus effects processed, as the host calls them.
    void mixFrame(int block) {
        // The host's records are emptied each frame without giving up their storage.
        global.mixChannelGains.clear();
        global.hostMixVolumes.clear();
        // The bus buffer starts every frame from silence.
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (size_t i = 0; i < voices.size(); ++i) {
            Voice& v = voices[i];
            // A null userData marks the voice released by disconnectFirst; it is no longer
            // consumed.
            if (!v.input.userData) {
                continue;
            }
            float x, y, z;
            // The voice's index picks its orbit, so the three voices follow the same paths as the
            // three interface sources.
            orbit(static_cast<int>(i), block, &x, &y, &z);
            v.info.emitter = FakeWwise::VoiceInfo::Facing({x, y, -z});
            // Unity gains for both pairs of arguments.
            effect->ConsumeInput(&v.input, {1.0f, 1.0f}, {1.0f, 1.0f}, &v.block.buffer, &mix.buffer);
        }
        // After every voice has been consumed, the mix-done and effects-processed steps follow in
        // this order, once per frame.
        effect->OnMixDone(&mix.buffer);
        effect->OnEffectsProcessed(&mix.buffer);
    }

    // The mono voice stops; its tail drains in the following frames.
    void disconnectFirst() {
        effect->OnInputDisconnected(&voices.front().input);
        // Clearing userData makes mixFrame skip the voice and keeps the destructor from
        // disconnecting it a second time.
        voices.front().input.userData = nullptr;
    }

    // Public so the test can compare its live count before and after the measured frames.
    FakeWwise::Allocator allocator;

private:
    Voice& addVoice(AkUInt32 channelMask, AkUInt32 channels, bool withAttachment) {
        // Seeds follow the insertion index: 7, 8 and 9 for the mono, stereo and ambisonic voices.
        voices.emplace_back(channelMask, channels, kFrames, static_cast<unsigned>(voices.size() + 7));
        Voice& v = voices.back();
        if (withAttachment) {
            v.attachment = static_cast<TrevixSpatializerFXAttachmentParams*>(
                CreateTrevixSpatializerFXAttachmentParams(&allocator));
            EXPECT_EQ(v.attachment->Init(&allocator, nullptr, 0), AK_Success);
            v.input.attachment = v.attachment;
        }
        // One entry per input channel and bus channel: 2 for mono, 4 for stereo and 8 for the
        // four-channel ambisonic voice.
        v.input.matrixSize = static_cast<size_t>(channels) * 2;
        return v;
    }
    void setBus(AkPluginParamID id, float value) { bus->SetParam(id, &value, sizeof value); }

    // Declared before mixer, which is built with a pointer to it.
    FakeWwise::GlobalContext global{kFrames};
    FakeWwise::MixerContext mixer{&global};
    FakeWwise::Buffer mix{AK_SPEAKER_SETUP_STEREO, 2, kFrames};
    TrevixSpatializerFXParams* bus = nullptr;
    TrevixSpatializerFX* effect = nullptr;
    // std::deque keeps each Voice's address when more are added, as the pointer from input to info
    // needs.
    std::deque<Voice> voices;
};

// Halfway through the measured frames the mono voice is disconnected, so its release and the
// draining of its tail must also allocate nothing.
TEST(AudioPathAllocations, HostMixLoopAllocatesNothingPerFrame) {
    HostPath host;
    for (int block = 0; block < kWarmUpBlocks; ++block) {
        host.mixFrame(block);
    }
    // Blocks still live from the host allocator after warm-up; the measured frames must leave that
    // number unchanged.
    const int hostBlocks = host.allocator.live;
    CountingAllocator::Scope allocations;
    for (int block = kWarmUpBlocks; block < kWarmUpBlocks + kMeasuredBlocks; ++block) {
        // Block 24 + 12 = 36.
        if (block == kWarmUpBlocks + kMeasuredBlocks / 2) {
            host.disconnectFirst();
        }
        host.mixFrame(block);
    }
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_EQ(host.allocator.live, hostBlocks);
}

} // namespace
