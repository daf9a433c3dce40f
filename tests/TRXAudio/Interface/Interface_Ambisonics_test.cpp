/*
 * Tests the exported ambisonics-related functions: quad binaural blending, access to the engine
 * state, ambisonic streams (creation, interleaved decoding checked against the engine's own
 * AmbisonicStream, orientation, speaker layouts), mono-to-ambisonic encoding and the spectrum
 * analyzer. Every refusal is checked for its return value and, through expectLog, for exactly one
 * "<prototype>: Invalid parameter" line, while successful calls must log nothing. Stream and
 * Analyzer own their handles and release them through the interface's destroy functions, expecting
 * success. The tests also pin down where the interface negates z on its way to the engine (stream
 * orientation and speaker positions) and where it does not (analyzer coefficients).
 */
#include "InterfaceFixture.h"

#include "TRXAudio_Ambisonics.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_SpectrumAnalyzer.h"
#include "TRX_Audio_Ambisonics.h"
#include "TestSignals.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Each string is the exact prototype text expected before ": " in a logged line; expectLog
// compares whole lines, so the text must match the library's spelling character for character.
const std::string kCreateAnalyzer = "trxResult trxAudio_CreateSpectrumAnalyzer(int, int, int, void**)";
const std::string kDestroyAnalyzer = "trxResult trxAudio_DestroySpectrumAnalyzer(trxAudioSpectrumAnalyzer)";
const std::string kResetAnalyzer = "trxResult trxAudio_ResetSpectrumAnalyzer(trxAudioSpectrumAnalyzer)";
const std::string kAnalyzerProcess =
    "trxResult trxAudio_SpectrumAnalyzerProcessBufferInterleaved(trxAudioSpectrumAnalyzer, const float*, "
    "int)";
const std::string kAnalyzerSpectrum =
    "trxResult trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(trxAudioSpectrumAnalyzer, float*)";
const std::string kAnalyzerCoefs = "trxResult trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients("
                                   "trxAudioSpectrumAnalyzer, float, float, float, float*)";
const std::string kAnalyzerAmbisonic =
    "trxResult trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(trxAudioSpectrumAnalyzer, const float*, float*)";
const std::string kInternalContext = "trxResult trxAudio_GetInternalContext(trxAudioContext, void**)";
const std::string kCreateStream = "trxResult trxAudio_CreateAmbisonicStream(trxAudioContext, int, int, "
                                  "trxAudioAmbisonicFormat, int, trxAudioAmbisonicStream_**)";
const std::string kResetStream = "trxResult trxAudio_ResetAmbisonicStream(trxAudioAmbisonicStream)";
const std::string kDestroyStream = "trxResult trxAudio_DestroyAmbisonicStream(trxAudioAmbisonicStream)";
const std::string kProcessStream = "trxResult trxAudio_ProcessAmbisonicStreamInterleaved(trxAudioContext, "
                                   "trxAudioAmbisonicStream, const float*, float*, int)";
const std::string kSetOrientation =
    "trxResult trxAudio_SetAmbisonicOrientation(trxAudioAmbisonicStream, float, "
    "float, float, float, float, float)";
const std::string kGetOrientation =
    "trxResult trxAudio_GetAmbisonicOrientation(trxAudioAmbisonicStream, float*, "
    "float*, float*, float*, float*, float*)";
const std::string kSetLayout =
    "trxResult trxAudio_SetAmbisonicSpeakerLayout(trxAudioAmbisonicStream, trxAudioAmbisonicSpeakerLayout)";
const std::string kGetLayout =
    "trxResult trxAudio_GetAmbisonicSpeakerLayout(trxAudioAmbisonicStream, trxAudioAmbisonicSpeakerLayout*)";
const std::string kSpeakerCount =
    "trxResult trxAudio_GetAmbisonicSpeakerCount(trxAudioAmbisonicStream, int*)";
const std::string kSpeakerPosition =
    "trxResult trxAudio_GetAmbisonicSpeakerPosition(trxAudioAmbisonicStream, int, float*, float*, float*)";
const std::string kMonoToAmbisonic = "trxResult trxAudio_MonoToAmbisonic(const float*, float, float, float, "
                                     "trxAudioAmbisonicFormat, int, float*, int)";

constexpr int kBlock = 256;

// Reaches through the handle into the engine context so that results can be compared with engine
// objects built on the same state; this depends on the structure layout declared in
// TRX_Audio_Context.h.
TrxHQ::HRTFContext* engineOf(trxAudioContext context) {
    return context->ZHQState->trevix_hq_context;
}

// Four distinct interleaved stereo renderings of n frames.
struct Quad {
    // Sample i of rendering q is (q + 1) * 100 + i; for example, rendering 1 at sample 3 holds
    // 203. An output value therefore shows which renderings were mixed and in what proportion, and
    // the values stay distinct across renderings while 2n is below 100.
    explicit Quad(int n) {
        for (int q = 0; q < 4; ++q) {
            lr[q].resize(2 * static_cast<size_t>(n));
            for (size_t i = 0; i < lr[q].size(); ++i) {
                lr[q][i] = static_cast<float>((q + 1) * 100 + static_cast<int>(i));
            }
        }
    }
    // The look direction's y is always 0 here, so only the horizontal direction (x, z) is
    // exercised.
    trxResult process(float x, float z, int n, float* dst) const {
        return trxAudio_ProcessQuadBinaural(lr[0].data(), lr[1].data(), lr[2].data(), lr[3].data(), x, 0.0f,
                                            z, n, dst);
    }
    std::vector<float> lr[4]; // forward, right, back, left
};

// A stream through the interface, destroyed at the end of the test.
struct StreamDeleter {
    // unique_ptr does not call its deleter for a null pointer, so a failed creation is not
    // followed by a second failure from destroy.
    void operator()(trxAudioAmbisonicStream_* s) const { EXPECT_EQ(trxAudio_DestroyAmbisonicStream(s), 0); }
};
using Stream = std::unique_ptr<trxAudioAmbisonicStream_, StreamDeleter>;

// 12345 goes in the sample-rate position; StreamCreationRefusals shows that this value is not
// checked, because even -1 is accepted.
Stream makeStream(trxAudioContext context, int order,
                  trxAudioAmbisonicFormat format = trxAudioAmbisonicFormat_AmbiX, int length = kBlock) {
    trxAudioAmbisonicStream stream = nullptr;
    EXPECT_EQ(trxAudio_CreateAmbisonicStream(context, 12345, length, format, order, &stream), 0);
    return Stream(stream);
}

struct AnalyzerDeleter {
    void operator()(void* a) const { EXPECT_EQ(trxAudio_DestroySpectrumAnalyzer(a), 0); }
};
using Analyzer = std::unique_ptr<void, AnalyzerDeleter>;

} // namespace

using InterfaceAmbisonics = InterfaceTest;

// Each output sample must be a linear crossfade between two neighbouring renderings, with weight t
// on the rendering "to". For look (1, -1), which lies 45 degrees from forward, t is 0.5, so dst[0]
// = 0.5 * 200 + 0.5 * 100 = 150. For look (sqrt(3), -1), which lies 60 of the 90 degrees toward
// right, t is 2/3.
TEST_F(InterfaceAmbisonics, QuadBinauralFollowsTheLookDirection) {
    const int n = 5;
    const Quad quad(n);
    struct Case {
        float x, z;
        int from, to;
        float t;
    };
    const Case cases[] = {
        {0.0f, -1.0f, 0, 1, 0.0f},  // forward
        {1.0f, 0.0f, 1, 2, 0.0f},   // right
        {0.0f, 1.0f, 2, 3, 0.0f},   // back
        {-1.0f, 0.0f, 3, 0, 0.0f},  // left
        {1.0f, -1.0f, 0, 1, 0.5f},  // between forward and right
        {-1.0f, -1.0f, 3, 0, 0.5f}, // between left and forward
        {0.0f, 0.0f, 2, 3, 0.0f},   // atan2(+0, -0) is pi: back
        {std::sqrt(3.0f), -1.0f, 0, 1, 2.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "look " << c.x << ", " << c.z);
        // One extra sample set to -1 catches any write beyond the 2n interleaved floats.
        std::vector<float> dst(2 * n + 1, -1.0f);
        ASSERT_EQ(quad.process(c.x, c.z, n, dst.data()), 0);
        for (int i = 0; i < 2 * n; ++i) {
            const float expected = c.t * quad.lr[c.to][i] + (1.0f - c.t) * quad.lr[c.from][i];
            // The tolerance is relative, 1e-4 of the expected value, because the expected values
            // are in the hundreds.
            EXPECT_NEAR(dst[i], expected, 1e-4f * std::fabs(expected)) << i;
        }
        EXPECT_EQ(dst[2 * n], -1.0f) << "n frames only";
    }

    std::vector<float> dst(2, -1.0f);
    // A frame count of 0 is accepted, and the sentinel shows that nothing was written.
    EXPECT_EQ(quad.process(1.0f, 0.0f, 0, dst.data()), 0);
    EXPECT_EQ(dst[0], -1.0f);
    const float* f = quad.lr[0].data();
    // Null inputs and a null output are refused, and expectNoLog below shows that this function's
    // refusals write no log line, unlike the other functions here.
    EXPECT_EQ(trxAudio_ProcessQuadBinaural(nullptr, f, f, f, 0, 0, -1, 1, dst.data()), 2001);
    EXPECT_EQ(trxAudio_ProcessQuadBinaural(f, f, f, nullptr, 0, 0, -1, 1, dst.data()), 2001);
    EXPECT_EQ(trxAudio_ProcessQuadBinaural(f, f, f, f, 0, 0, -1, 1, nullptr), 2001);
    expectNoLog();
}

// The pointer returned must be the engine context the handle holds, and it must stay the same
// across calls; a null context or a null out-pointer is refused with a log line.
TEST_F(InterfaceAmbisonics, InternalContextIsTheEngineState) {
    trxAudioContext context = create();
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(trxAudio_GetInternalContext(context, &first), 0);
    ASSERT_EQ(trxAudio_GetInternalContext(context, &second), 0);
    EXPECT_EQ(first, engineOf(context));
    EXPECT_EQ(first, second);
    EXPECT_EQ(trxAudio_GetInternalContext(nullptr, &first), 2001);
    expectLog(kInternalContext, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetInternalContext(context, nullptr), 2001);
    expectLog(kInternalContext, "Invalid parameter");
}

TEST_F(InterfaceAmbisonics, StreamCreationRefusals) {
    trxAudioContext context = create();
    // A value-initialised context structure: it is a non-null handle that lacks the state create()
    // sets up, so it must be refused just like nullptr.
    trxAudioContext_ bare{};
    struct Case {
        trxAudioContext context;
        int length;
        int format;
        int order;
        bool out;
    };
    // Along with the two bad contexts, the cases are: formats 2 and -1 outside the enumeration,
    // orders 0 and 3 outside 1 to 2, a null out-pointer, and a length of 0.
    const Case cases[] = {
        {nullptr, kBlock, 1, 1, true},  {&bare, kBlock, 1, 1, true},   {context, kBlock, 2, 1, true},
        {context, kBlock, -1, 1, true}, {context, kBlock, 1, 0, true}, {context, kBlock, 1, 3, true},
        {context, kBlock, 1, 1, false}, {context, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        trxAudioAmbisonicStream stream = nullptr;
        EXPECT_EQ(trxAudio_CreateAmbisonicStream(c.context, 48000, c.length,
                                                 static_cast<trxAudioAmbisonicFormat>(c.format), c.order,
                                                 c.out ? &stream : nullptr),
                  2001);
        // On refusal the out-pointer is left null, so nothing is allocated that the caller would
        // have to free.
        EXPECT_EQ(stream, nullptr);
        expectLog(kCreateStream, "Invalid parameter");
    }
    // The sample rate is not used.
    Stream fuma = makeStream(context, 1, trxAudioAmbisonicFormat_FuMa);
    trxAudioAmbisonicStream stream = nullptr;
    ASSERT_EQ(trxAudio_CreateAmbisonicStream(context, -1, kBlock, trxAudioAmbisonicFormat_AmbiX, 2, &stream),
              0);
    Stream second(stream);
    // A stream has (order + 1)^2 channels: order 2 gives 9, and a first-order stream gives 4 in
    // either format.
    EXPECT_EQ(second->AAStream->channelCount(), 9);
    EXPECT_EQ(fuma->AAStream->channelCount(), 4);
    expectNoLog();
}

// For each order and layout, an interface stream and an engine AmbisonicStream built on the same
// engine context get identical input. The interleaved interface output must equal the engine's
// planar left and right outputs exactly, and the check runs over two blocks so the second compares
// the two after one block has already passed through.
TEST_F(InterfaceAmbisonics, InterleavedDecodingMatchesTheEnginesStream) {
    trxAudioContext context = create(1, 48000, kBlock);
    for (int order : {1, 2}) {
        // -1 and -2 are the two layouts with no speakers (see SpeakerLayoutsCountsAndPositions); 2
        // and 4 are layouts that have speakers.
        for (int layout : {-1, -2, 2, 4}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " layout " << layout);
            const auto speakerLayout = static_cast<trxAudioAmbisonicSpeakerLayout>(layout);
            Stream stream = makeStream(context, order);
            TrxHQ::AmbisonicStream reference(engineOf(context), kBlock, order, TrxHQ_AmbisonicFormat_AmbiX);
            ASSERT_EQ(trxAudio_SetAmbisonicSpeakerLayout(stream.get(), speakerLayout), 0);
            ASSERT_TRUE(reference.setSpeakerLayout(speakerLayout));
            const int channels = (order + 1) * (order + 1);
            // dst has two extra floats set to 7 so that a write past kBlock stereo frames is
            // detected.
            std::vector<float> left(kBlock), right(kBlock), dst(2 * kBlock + 2, 7.0f);
            for (int block = 0; block < 2; ++block) {
                const std::vector<float> in = noise(static_cast<size_t>(channels) * kBlock, 3u + block, 0.5f);
                ASSERT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(context, stream.get(), in.data(),
                                                                     dst.data(), kBlock),
                          0);
                ASSERT_TRUE(reference.process(in.data(), left.data(), right.data(), kBlock));
                float energy = 0.0f;
                for (int i = 0; i < kBlock; ++i) {
                    // The equality is exact rather than approximate, so the interface must only
                    // interleave the engine's output without changing any sample.
                    ASSERT_EQ(dst[2 * i], left[i]) << i;
                    ASSERT_EQ(dst[2 * i + 1], right[i]) << i;
                    energy += left[i] * left[i];
                }
                // Nonzero energy keeps two silent outputs from passing the comparison trivially.
                EXPECT_GT(energy, 0.0f);
                EXPECT_EQ(dst[2 * kBlock], 7.0f);
            }
        }
    }
    expectNoLog();
}

TEST_F(InterfaceAmbisonics, StreamProcessingRefusals) {
    trxAudioContext context = create(1, 48000, kBlock);
    // The stream's length of 64 is shorter than the context's block of 256, so the length limit
    // checked below comes from the stream, not the context.
    Stream stream = makeStream(context, 1, trxAudioAmbisonicFormat_AmbiX, 64);
    std::vector<float> in(4 * 65, 0.5f), dst(2 * 65, 3.0f);
    // A frame count of 0 is accepted and writes nothing, unlike trxAudio_MonoToAmbisonic and the
    // analyzer, which refuse 0.
    EXPECT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(context, stream.get(), in.data(), dst.data(), 0), 0);
    EXPECT_EQ(dst[0], 3.0f);
    ASSERT_EQ(trxAudio_SetAmbisonicSpeakerLayout(stream.get(), trxAudioAmbisonicSpeakerLayout_Mono), 0);
    EXPECT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(context, stream.get(), in.data(), dst.data(), 64),
              0);
    EXPECT_EQ(dst[0], 0.25f) << "half of W on both ears";
    // 64 stereo frames fill dst[0] through dst[127], so index 128 must still hold its 3.
    EXPECT_EQ(dst[128], 3.0f);
    expectNoLog();

    // Longer than the stream's buffers, or negative: refused, nothing written.
    dst.assign(dst.size(), 3.0f);
    // 65 is one frame more than the stream's length of 64, and -1 is negative.
    for (int n : {65, -1}) {
        EXPECT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(context, stream.get(), in.data(), dst.data(), n),
                  2001);
        expectLog(kProcessStream, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(nullptr, stream.get(), in.data(), dst.data(), 1),
              2001);
    expectLog(kProcessStream, "Invalid parameter");
    EXPECT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(context, nullptr, in.data(), dst.data(), 1), 2001);
    expectLog(kProcessStream, "Invalid parameter");
    EXPECT_EQ(trxAudio_ProcessAmbisonicStreamInterleaved(context, stream.get(), nullptr, dst.data(), 1),
              2001);
    expectLog(kProcessStream, "Invalid parameter");
    // dst[0] still holds 3 after all of these refusals, so none of them wrote any output.
    EXPECT_EQ(dst[0], 3.0f);

    EXPECT_EQ(trxAudio_ResetAmbisonicStream(stream.get()), 0);
    EXPECT_EQ(trxAudio_ResetAmbisonicStream(nullptr), 2001);
    expectLog(kResetStream, "Invalid parameter");
    EXPECT_EQ(trxAudio_DestroyAmbisonicStream(nullptr), 2001);
    expectLog(kDestroyStream, "Invalid parameter");
}

// The interface's look (0, 0, -1) must reach the engine as z = +1, while x and y pass through
// unchanged.
TEST_F(InterfaceAmbisonics, OrientationCrossesTheBoundaryWithZNegated) {
    trxAudioContext context = create();
    Stream stream = makeStream(context, 1);
    ASSERT_EQ(trxAudio_SetAmbisonicOrientation(stream.get(), 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f), 0);
    TRX::Vector3f look, up;
    stream->AAStream->getOrientation(&look, &up);
    EXPECT_EQ(look.z, 1.0f) << "the engine's forward";
    EXPECT_EQ(up.y, 1.0f);

    ASSERT_EQ(trxAudio_SetAmbisonicOrientation(stream.get(), 0.3f, -0.2f, 2.0f, 0.1f, 0.9f, -0.4f), 0);
    float o[6];
    // The getter returns exactly what the setter was given, including z = 2 with its interface
    // sign, so any negation is undone on the way out and no normalisation is applied.
    ASSERT_EQ(trxAudio_GetAmbisonicOrientation(stream.get(), o, o + 1, o + 2, o + 3, o + 4, o + 5), 0);
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0.3f, -0.2f, 2.0f, 0.1f, 0.9f, -0.4f}))
        << "not normalised";
    expectNoLog();

    EXPECT_EQ(trxAudio_SetAmbisonicOrientation(nullptr, 0, 0, -1, 0, 1, 0), 2001);
    expectLog(kSetOrientation, "Invalid parameter");
    // Each of the six output pointers is set to null in turn, and each such call must be refused
    // with one log line.
    for (int missing = 0; missing < 6; ++missing) {
        float* p[6];
        for (int i = 0; i < 6; ++i) {
            p[i] = i == missing ? nullptr : o + i;
        }
        EXPECT_EQ(trxAudio_GetAmbisonicOrientation(stream.get(), p[0], p[1], p[2], p[3], p[4], p[5]), 2001);
        expectLog(kGetOrientation, "Invalid parameter");
    }
}

TEST_F(InterfaceAmbisonics, SpeakerLayoutsCountsAndPositions) {
    trxAudioContext context = create();
    Stream stream = makeStream(context, 2);
    struct Layout {
        int value, speakers;
    };
    // Each layout value paired with the speaker count it must report; -1 and -2 have no speakers.
    for (const Layout& l : {Layout{0, 1}, Layout{1, 6}, Layout{2, 8}, Layout{3, 12}, Layout{4, 20},
                            Layout{5, 20}, Layout{-1, 0}, Layout{-2, 0}}) {
        SCOPED_TRACE(l.value);
        ASSERT_EQ(trxAudio_SetAmbisonicSpeakerLayout(stream.get(),
                                                     static_cast<trxAudioAmbisonicSpeakerLayout>(l.value)),
                  0);
        trxAudioAmbisonicSpeakerLayout layout = trxAudioAmbisonicSpeakerLayout_Cube;
        ASSERT_EQ(trxAudio_GetAmbisonicSpeakerLayout(stream.get(), &layout), 0);
        EXPECT_EQ(layout, l.value);
        int count = -1;
        ASSERT_EQ(trxAudio_GetAmbisonicSpeakerCount(stream.get(), &count), 0);
        EXPECT_EQ(count, l.speakers);
    }
    expectNoLog();

    // Beyond the layout table, or below Mono: refused, the layout stays.
    for (int value : {6, -3, -1000}) {
        // Values 6, -3 and -1000 lie outside the accepted range of -2 to 5 and must each be
        // refused.
        EXPECT_EQ(trxAudio_SetAmbisonicSpeakerLayout(stream.get(),
                                                     static_cast<trxAudioAmbisonicSpeakerLayout>(value)),
                  2001);
        expectLog(kSetLayout, "Invalid parameter");
    }
    trxAudioAmbisonicSpeakerLayout layout;
    ASSERT_EQ(trxAudio_GetAmbisonicSpeakerLayout(stream.get(), &layout), 0);
    // The loop's last accepted value, -2, is still set after the refusals, and it reads back as
    // Mono.
    EXPECT_EQ(layout, trxAudioAmbisonicSpeakerLayout_Mono);

    // With look (0, 0, -1) and up (0, 1, 0) the front speaker is the engine's +z.
    ASSERT_EQ(trxAudio_SetAmbisonicSpeakerLayout(stream.get(), trxAudioAmbisonicSpeakerLayout_FrontOnly), 0);
    ASSERT_EQ(trxAudio_SetAmbisonicOrientation(stream.get(), 0, 0, -1, 0, 1, 0), 0);
    float x = 9, y = 9, z = 9;
    // With look (0, 0, -1) in the interface frame, the front speaker sits at engine +z, that is
    // (0, 0, 1).
    ASSERT_EQ(trxAudio_GetAmbisonicSpeakerPosition(stream.get(), 0, &x, &y, &z), 0);
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    EXPECT_NEAR(z, 1.0f, 1e-6f);
    // Turned to look right (+x in both frames), the front speaker follows.
    ASSERT_EQ(trxAudio_SetAmbisonicOrientation(stream.get(), 1, 0, 0, 0, 1, 0), 0);
    ASSERT_EQ(trxAudio_GetAmbisonicSpeakerPosition(stream.get(), 0, &x, &y, &z), 0);
    // Looking along +x, which is not negated, moves the front speaker to (1, 0, 0).
    EXPECT_NEAR(x, 1.0f, 1e-6f);
    EXPECT_NEAR(z, 0.0f, 1e-6f);
    expectNoLog();

    // No such speaker: refused, nothing written.
    x = y = z = 9;
    // Only index 0 is accepted for this layout; index 1 and index -1 are refused.
    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerPosition(stream.get(), 1, &x, &y, &z), 2001);
    expectLog(kSpeakerPosition, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerPosition(stream.get(), -1, &x, &y, &z), 2001);
    expectLog(kSpeakerPosition, "Invalid parameter");
    ASSERT_EQ(
        trxAudio_SetAmbisonicSpeakerLayout(stream.get(), trxAudioAmbisonicSpeakerLayout_SphericalHarmonics),
        0);
    // Even index 0 is refused for SphericalHarmonics, and x still holds its 9, so nothing was
    // written.
    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerPosition(stream.get(), 0, &x, &y, &z), 2001);
    expectLog(kSpeakerPosition, "Invalid parameter");
    EXPECT_EQ(x, 9.0f);

    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerPosition(stream.get(), 0, &x, nullptr, &z), 2001);
    expectLog(kSpeakerPosition, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerLayout(stream.get(), nullptr), 2001);
    expectLog(kGetLayout, "Invalid parameter");
    int count = 0;
    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerCount(nullptr, &count), 2001);
    expectLog(kSpeakerCount, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetAmbisonicSpeakerCount(stream.get(), nullptr), 2001);
    expectLog(kSpeakerCount, "Invalid parameter");
    EXPECT_EQ(trxAudio_SetAmbisonicSpeakerLayout(nullptr, trxAudioAmbisonicSpeakerLayout_Cube), 2001);
    expectLog(kSetLayout, "Invalid parameter");
}

TEST_F(InterfaceAmbisonics, MonoToAmbisonicEncodesInTheInterfaceFrame) {
    const int n = 3;
    const std::vector<float> mono = {1.0f, -2.0f, 0.5f};
    // First order in the interface frame: X points front (-z), Y left (-x), Z up
    // (+y); W is 1 (SN3D) or 1/sqrt(2) (FuMa). AmbiX orders W Y Z X, FuMa W X Y Z.
    struct Case {
        trxAudioAmbisonicFormat format;
        TRX::Vector3f direction;
    };
    for (const Case& c : {Case{trxAudioAmbisonicFormat_AmbiX, {0.0f, 0.0f, -1.0f}},
                          Case{trxAudioAmbisonicFormat_AmbiX, {0.6f, 0.0f, -0.8f}},
                          Case{trxAudioAmbisonicFormat_AmbiX, {0.0f, 0.6f, 0.8f}},
                          Case{trxAudioAmbisonicFormat_FuMa, {-0.6f, 0.0f, -0.8f}},
                          Case{trxAudioAmbisonicFormat_FuMa, {0.0f, -0.8f, 0.6f}}}) {
        const TRX::Vector3f& d = c.direction;
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " direction " << d.x << " " << d.y << " " << d.z);
        // The expected gains come from the direction as front = -z, left = -x and up = y. For
        // example, AmbiX with (0.6, 0, -0.8) gives W 1, Y -0.6, Z 0, X 0.8, so sample -2 puts 1.2
        // in channel 1.
        const float front = -d.z, left = -d.x, up = d.y;
        const bool ambiX = c.format == trxAudioAmbisonicFormat_AmbiX;
        const float gains[4] = {ambiX ? 1.0f : std::sqrt(0.5f), ambiX ? left : front, ambiX ? up : left,
                                ambiX ? front : up};
        // Four channels per frame plus one sentinel set to 9, which catches any write beyond 4n
        // floats.
        std::vector<float> out(4 * n + 1, 9.0f);
        ASSERT_EQ(trxAudio_MonoToAmbisonic(mono.data(), d.x, d.y, d.z, c.format, 1, out.data(), n), 0);
        for (int i = 0; i < n; ++i) {
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(out[4 * static_cast<size_t>(i) + ch], mono[i] * gains[ch], 1e-6f)
                    << i << " " << ch;
            }
        }
        EXPECT_EQ(out[4 * n], 9.0f);
    }

    // A second-order encode needs 9 channels per frame; this only checks that order 2 is accepted.
    std::vector<float> out(9 * n, 0.0f);
    ASSERT_EQ(
        trxAudio_MonoToAmbisonic(mono.data(), 0, 0, -1, trxAudioAmbisonicFormat_AmbiX, 2, out.data(), n), 0);
    expectNoLog();
    struct Refusal {
        int format, order, n;
    };
    // The refusals are: frame counts 0 and -1, formats 2 and -1, and orders 0 and 3.
    for (const Refusal& r : {Refusal{1, 1, 0}, Refusal{1, 1, -1}, Refusal{2, 1, 1}, Refusal{-1, 1, 1},
                             Refusal{1, 0, 1}, Refusal{1, 3, 1}}) {
        EXPECT_EQ(trxAudio_MonoToAmbisonic(mono.data(), 0, 0, -1,
                                           static_cast<trxAudioAmbisonicFormat>(r.format), r.order,
                                           out.data(), r.n),
                  2001);
        expectLog(kMonoToAmbisonic, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_MonoToAmbisonic(nullptr, 0, 0, -1, trxAudioAmbisonicFormat_AmbiX, 1, out.data(), 1),
              2001);
    expectLog(kMonoToAmbisonic, "Invalid parameter");
    EXPECT_EQ(trxAudio_MonoToAmbisonic(mono.data(), 0, 0, -1, trxAudioAmbisonicFormat_AmbiX, 1, nullptr, 1),
              2001);
    expectLog(kMonoToAmbisonic, "Invalid parameter");
}

TEST_F(InterfaceAmbisonics, SpectrumAnalyzerCreationRefusals) {
    struct Case {
        int channels, window, overlap;
    };
    // The last two would leave the analyzer without a hop or without a transform.
    for (const Case& c : {Case{1, 256, -1}, Case{1, 256, 257}, Case{0, 256, 0}, Case{1, 0, 0},
                          Case{1, -256, 0}, Case{1, 256, 256}, Case{1, 100, 0}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.window << " " << c.overlap);
        void* analyzer = nullptr;
        EXPECT_EQ(trxAudio_CreateSpectrumAnalyzer(c.channels, c.window, c.overlap, &analyzer), 2001);
        EXPECT_EQ(analyzer, nullptr);
        expectLog(kCreateAnalyzer, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_CreateSpectrumAnalyzer(1, 256, 0, nullptr), 2001);
    expectLog(kCreateAnalyzer, "Invalid parameter");

    // Every analyzer function refuses a null handle and logs one line naming itself.
    const std::vector<float> samples(8, 0.0f);
    std::vector<float> out(256);
    EXPECT_EQ(trxAudio_DestroySpectrumAnalyzer(nullptr), 2001);
    expectLog(kDestroyAnalyzer, "Invalid parameter");
    EXPECT_EQ(trxAudio_ResetSpectrumAnalyzer(nullptr), 2001);
    expectLog(kResetAnalyzer, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerProcessBufferInterleaved(nullptr, samples.data(), 1), 2001);
    expectLog(kAnalyzerProcess, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(nullptr, out.data()), 2001);
    expectLog(kAnalyzerSpectrum, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(nullptr, 0, 0, 1, out.data()), 2001);
    expectLog(kAnalyzerCoefs, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(nullptr, samples.data(), out.data()), 2001);
    expectLog(kAnalyzerAmbisonic, "Invalid parameter");
}

TEST_F(InterfaceAmbisonics, SpectrumAnalyzerFindsASine) {
    constexpr int kWindow = 256;
    constexpr int kBin = 16;
    constexpr int kChannels = 4;
    void* handle = nullptr;
    // Four channels, a 256-sample window and an overlap of 128.
    ASSERT_EQ(trxAudio_CreateSpectrumAnalyzer(kChannels, kWindow, 128, &handle), 0);
    Analyzer analyzer(handle);
    // Channel 0 a sine on bin 16, the others silent.
    std::vector<float> block(kChannels * 4 * kWindow, 0.0f);
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 4 * kWindow; ++i) {
        // The sine completes exactly 16 cycles per 256 samples, so its energy falls on bin 16; it
        // runs for four windows.
        block[kChannels * static_cast<size_t>(i)] =
            static_cast<float>(std::sin(2.0 * pi * kBin * i / kWindow));
    }
    ASSERT_EQ(trxAudio_SpectrumAnalyzerProcessBufferInterleaved(handle, block.data(), 4 * kWindow), 0);
    // The spectrum holds 128 bins for each channel, stored bin-major: channel c of bin b is at
    // index kChannels * b + c.
    std::vector<float> spectrum(kWindow / 2 * kChannels); // bin-major
    ASSERT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(handle, spectrum.data()), 0);
    int peak = 0;
    for (int b = 0; b < kWindow / 2; ++b) {
        for (int c = 1; c < kChannels; ++c) {
            // The silent channels must read exactly zero, so no energy leaks from channel 0 into
            // the other channels.
            EXPECT_EQ(spectrum[kChannels * b + c], 0.0f) << "silent channel " << c << ", bin " << b;
        }
        if (spectrum[kChannels * b] > spectrum[kChannels * peak]) {
            peak = b;
        }
    }
    EXPECT_EQ(peak, kBin);

    // The direction goes to the analyzer unchanged.
    std::vector<float> coefs(kChannels + 1, 9.0f), reference(kChannels + 1, 9.0f);
    ASSERT_EQ(
        trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(handle, 0.0f, 0.0f, -1.0f, coefs.data()), 0);
    // The handle is the engine's SpectrumAnalyzer itself, so the reference is computed directly on
    // the same object with the same direction.
    static_cast<TrxHQ::SpectrumAnalyzer*>(handle)->calculateAmbisonicCoefficients({0.0f, 0.0f, -1.0f},
                                                                                  reference.data());
    EXPECT_EQ(coefs, reference);
    static_cast<TrxHQ::SpectrumAnalyzer*>(handle)->calculateAmbisonicCoefficients({0.0f, 0.0f, 1.0f},
                                                                                  reference.data());
    // The coefficients differ when z is flipped, so the equality above shows that the interface
    // passes z through without negating it.
    EXPECT_NE(coefs, reference) << "z not negated";

    // Weighting channel 0 alone gives its spectrum back.
    const float weights[kChannels] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> weighted(kWindow / 2);
    ASSERT_EQ(trxAudio_SpectrumAnalyzerProcessBufferInterleaved(handle, block.data(), 4 * kWindow), 0);
    ASSERT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(handle, weights, weighted.data()), 0);
    // The weighted spectrum must peak at bin 16, at more than ten times the value four bins away.
    EXPECT_GT(weighted[kBin], 10.0f * weighted[kBin + 4]);

    ASSERT_EQ(trxAudio_ResetSpectrumAnalyzer(handle), 0);
    ASSERT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(handle, spectrum.data()), 0);
    // After a reset, bin 16 of channel 0 reads zero, so the spectrum accumulated so far has been
    // cleared.
    EXPECT_EQ(spectrum[kChannels * kBin], 0.0f);
    expectNoLog();

    // A frame count of 0 is refused here, unlike in stream processing, and so is a negative count.
    for (int frames : {0, -1}) {
        EXPECT_EQ(trxAudio_SpectrumAnalyzerProcessBufferInterleaved(handle, block.data(), frames), 2001);
        expectLog(kAnalyzerProcess, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_SpectrumAnalyzerProcessBufferInterleaved(handle, nullptr, 1), 2001);
    expectLog(kAnalyzerProcess, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(handle, nullptr), 2001);
    expectLog(kAnalyzerSpectrum, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(handle, 0, 0, 1, nullptr), 2001);
    expectLog(kAnalyzerCoefs, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(handle, nullptr, weighted.data()), 2001);
    expectLog(kAnalyzerAmbisonic, "Invalid parameter");
    EXPECT_EQ(trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(handle, weights, nullptr), 2001);
    expectLog(kAnalyzerAmbisonic, "Invalid parameter");
}
