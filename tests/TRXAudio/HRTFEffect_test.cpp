/*
 * Exercises the HRTFEffect renderer at 48 kHz with 512-sample blocks, mostly by comparing two
 * renderers that should agree. setupContext prepares an HRTFContext, and makeRenderer gives a mono
 * source renderer with attenuation mode None and a near-field distance of 0. render feeds the
 * input in cycled call lengths and sets the position before every call, as the interface does.
 * Renderers read changes made to their context after creation on later calls, and the
 * history-growth and long-path tests rely on that.
 */
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRX_AudioShared.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr float kHeadRadius = 0.078f;

using Signal = std::vector<float>;

struct Stereo {
    Signal ear[STEREO];
};

Signal impulse(int length) {
    Signal s(static_cast<size_t>(length), 0.0f);
    s[0] = 1.0f;
    return s;
}

double energy(const Signal& s) {
    double e = 0.0;
    for (float x : s) {
        e += static_cast<double>(x) * x;
    }
    return e;
}

// Returns the first sample above 5% of the absolute peak. An all-zero signal gives −1, since
// nothing exceeds a zero peak.
int onset(const Signal& s) {
    float peak = 0.0f;
    for (float x : s) {
        peak = std::max(peak, std::fabs(x));
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > 0.05f * peak) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ASSERT stops at the first bad sample but returns only from this helper, so the calling test goes
// on.
void expectNear(const Signal& actual, const Signal& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
    }
}

void expectNear(const Stereo& actual, const Stereo& expected, float tolerance) {
    expectNear(actual.ear[LEFT], expected.ear[LEFT], tolerance);
    expectNear(actual.ear[RIGHT], expected.ear[RIGHT], tolerance);
}

void setupContext(HRTFContext& context, int blockLength = kBlock) {
    context.settings.setSettings(kRate, blockLength);
    context.hrtfManager.init(kRate);
    // Tests that need another head radius overwrite this value after the call.
    context.snowmanConfig.headRadius = kHeadRadius;
}

std::unique_ptr<HRTFEffect> makeRenderer(HRTFContext& context, bool simple = false) {
    auto renderer = std::make_unique<HRTFEffect>(simple);
    renderer->init(&context, ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
    renderer->setAttenuationSettings(1.0f, 100.0f, AttenuationMode_None, 0.0f, 1.0f);
    // A near-field distance of 0 lies below any positive head radius, which keeps the near field
    // off.
    renderer->setNFdist(0.0f);
    return renderer;
}

// Renders the input in calls of the given lengths (cycled), positioning the
// source before each call as the interface does.
Stereo render(HRTFEffect& renderer, const TRX::Vector3f& position, const Signal& input,
              const std::vector<int>& lengths) {
    Stereo out;
    out.ear[LEFT].assign(input.size(), 0.0f);
    out.ear[RIGHT].assign(input.size(), 0.0f);
    size_t call = 0;
    for (size_t at = 0; at < input.size(); ++call) {
        // The last call is cut to what remains. For example, 1536 samples in calls of {64, 128,
        // 512, 320} run as 64, 128, 512, 320, 64 and 128, then a final call of 320 instead of 512.
        const int n = std::min(lengths[call % lengths.size()], static_cast<int>(input.size() - at));
        renderer.setPosition(position);
        renderer.process(input.data() + at, 1, out.ear[LEFT].data() + at, out.ear[RIGHT].data() + at, n);
        at += static_cast<size_t>(n);
    }
    return out;
}

// A flat headphone response: a unit impulse padded to the given length.
void setFlatHeadphone(HRTFContext& context, int length) {
    // A length of 512 is longer than one HRIR, which is what moves sources onto the long path.
    context.headphoneConfig.setIR(impulse(length).data(), length, kRate, kRate);
}

class HRTFEffectTest : public ::testing::Test {
protected:
    void SetUp() override { setupContext(context); }
    HRTFContext context;
};

} // namespace

// Growth zero-fills at the front and moves the old samples to the end: {1,2,3,4} at capacity 6
// becomes {0,0,1,2,3,4}. consume(2) shifts left by two and leaves the old last two samples in
// place.
TEST(HRTFEffectMonoBuffer, GrowingKeepsTheNewestSamplesAtTheEnd) {
    HRTFEffect::MonoBuffer buffer;
    buffer.ensureCapacity(4);
    EXPECT_EQ(Signal(buffer.data(), buffer.data() + 4), Signal(4, 0.0f));
    for (int i = 0; i < 4; ++i) {
        buffer.data()[i] = static_cast<float>(i + 1);
    }
    buffer.ensureCapacity(3); // never shrinks
    buffer.ensureCapacity(6);
    EXPECT_EQ(Signal(buffer.data(), buffer.data() + 6), (Signal{0, 0, 1, 2, 3, 4}));
    buffer.consume(2);
    EXPECT_EQ(Signal(buffer.data(), buffer.data() + 6), (Signal{1, 2, 3, 4, 3, 4}));
    buffer.clear();
    EXPECT_EQ(Signal(buffer.data(), buffer.data() + 6), Signal(6, 0.0f));
}

TEST_F(HRTFEffectTest, PassesMonoInputThroughUntilPositionedAndAgainAfterReset) {
    auto renderer = makeRenderer(context);
    const Signal in = noise(kBlock, 1);
    Signal left(kBlock), right(kBlock);
    // Before a position is set, the mono input reaches both ears unchanged.
    renderer->process(in.data(), 1, left.data(), right.data(), kBlock);
    EXPECT_EQ(left, in);
    EXPECT_EQ(right, in);

    renderer->setReflectionsEnabled(true);
    renderer->setLateReverberationEnabled(true);
    renderer->setPosition({1.0f, 0.0f, 2.0f});
    renderer->process(in.data(), 1, left.data(), right.data(), kBlock);
    EXPECT_NE(left, in);

    renderer->reset();
    EXPECT_FALSE(renderer->hasPosition());
    EXPECT_FALSE(renderer->getReflectionsEnabled());
    EXPECT_FALSE(renderer->getLateReverberationEnabled());
    // reset clears the position and both feature flags, and restores a position with z = 1.
    EXPECT_EQ(renderer->position().z, 1.0f);
    renderer->process(in.data(), 1, left.data(), right.data(), kBlock);
    EXPECT_EQ(left, in);

    // The history is silent again: the first rendered block equals a fresh renderer's.
    auto fresh = makeRenderer(context);
    // Zero tolerance: the reset renderer must match a new one exactly.
    expectNear(render(*renderer, {2.0f, 0.0f, 0.0f}, in, {kBlock}),
               render(*fresh, {2.0f, 0.0f, 0.0f}, in, {kBlock}), 0.0f);
}

TEST_F(HRTFEffectTest, AmbisonicRendererProcessesFromTheFirstBlock) {
    HRTFEffect renderer(true);
    renderer.init(&context, ConvolutionMode_Ambi, 1, TrxHQ_AmbisonicFormat_AmbiX);
    // An ambisonic renderer counts as positioned from init, and still does after reset, so it
    // renders without setPosition.
    EXPECT_TRUE(renderer.hasPosition());
    renderer.reset();
    EXPECT_TRUE(renderer.hasPosition());

    // Four channels for order 1, hence 4·kBlock input samples.
    const Signal in = noise(4 * kBlock, 2);
    Signal left(kBlock), right(kBlock);
    renderer.updateAmbisonicRotation();
    renderer.process(in.data(), 4, left.data(), right.data(), kBlock);
    EXPECT_GT(energy(left), 0.0);
    EXPECT_GT(energy(right), 0.0);
}

// Turning the head by Q is the same as turning the sound field by Q's inverse.
TEST_F(HRTFEffectTest, AmbisonicRotationCombinesListenerAndFieldOrientation) {
    // Rotating the field by 0.7 rad puts its forward at (sin, 0, cos). A listener facing (−sin, 0,
    // cos) is the inverse turn, so the two outputs must agree within 1e-5.
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    HRTFEffect turnedField(true);
    turnedField.init(&context, ConvolutionMode_Ambi, 1, TrxHQ_AmbisonicFormat_AmbiX);
    turnedField.setAmbisonicRotation({s, 0.0f, c}, {0.0f, 1.0f, 0.0f});
    TRX::Vector3f forward, up;
    turnedField.getAmbisonicRotation(&forward, &up);
    EXPECT_EQ(forward.x, s);
    EXPECT_EQ(up.y, 1.0f);
    // For a turn about the vertical, the first matrix element is cos 0.7.
    EXPECT_NEAR(turnedField.ambisonicRotation().M[0][0], c, 1e-6f);

    HRTFContext turnedContext;
    setupContext(turnedContext);
    turnedContext.listener.setOrientation({}, {-s, 0.0f, c}, {0.0f, 1.0f, 0.0f});
    HRTFEffect turnedHead(true);
    turnedHead.init(&turnedContext, ConvolutionMode_Ambi, 1, TrxHQ_AmbisonicFormat_AmbiX);

    const Signal in = noise(4 * kBlock, 3);
    Stereo a, b;
    for (Stereo* out : {&a, &b}) {
        out->ear[LEFT].resize(kBlock);
        out->ear[RIGHT].resize(kBlock);
    }
    turnedField.updateAmbisonicRotation();
    turnedField.process(in.data(), 4, a.ear[LEFT].data(), a.ear[RIGHT].data(), kBlock);
    turnedHead.updateAmbisonicRotation();
    turnedHead.process(in.data(), 4, b.ear[LEFT].data(), b.ear[RIGHT].data(), kBlock);
    expectNear(a, b, 1e-5f);
}

TEST_F(HRTFEffectTest, SourceOnTheRightIsLouderAndEarlierInTheRightEarAndMirrors) {
    const Signal in = impulse(kBlock);
    auto right = makeRenderer(context);
    const Stereo r = render(*right, {2.0f, 0.0f, 0.0f}, in, {kBlock});
    // The far ear must carry less than half the energy and start more than 10 samples later.
    EXPECT_GT(energy(r.ear[RIGHT]), 2.0 * energy(r.ear[LEFT]));
    EXPECT_LT(onset(r.ear[RIGHT]) + 10, onset(r.ear[LEFT]));

    auto left = makeRenderer(context);
    const Stereo l = render(*left, {-2.0f, 0.0f, 0.0f}, in, {kBlock});
    // Mirroring x swaps the two ears, within 1e-6.
    expectNear(l.ear[LEFT], r.ear[RIGHT], 1e-6f);
    expectNear(l.ear[RIGHT], r.ear[LEFT], 1e-6f);
}

TEST_F(HRTFEffectTest, SplitBlocksRenderLikeWholeBlocks) {
    const Signal in = noise(4 * kBlock, 4);
    const TRX::Vector3f position{1.5f, 0.3f, -0.8f};
    auto whole = makeRenderer(context);
    auto split = makeRenderer(context);
    // Call lengths 200+312 and 64+448 each sum to one block, so the splits fall inside blocks that
    // the whole-block renderer processes in one call.
    expectNear(render(*split, position, in, {200, 312, 64, 448}), render(*whole, position, in, {kBlock}),
               1e-5f);
}

TEST_F(HRTFEffectTest, HistoryGrowthKeepsTheSignalContiguous) {
    const Signal in = noise(3 * kBlock, 5);
    const TRX::Vector3f position{-1.0f, 0.0f, 0.5f};
    // Longer calls grow the history.
    auto growing = makeRenderer(context);
    auto steady = makeRenderer(context);
    // The growing renderer meets longer calls, up to 512, and must enlarge its history without
    // losing or reordering samples. The steady one only ever sees 64-sample calls.
    expectNear(render(*growing, position, in, {64, 128, 512, 320}), render(*steady, position, in, {64}),
               1e-5f);

    // So does a larger head: the second block must hear the end of the first.
    HRTFContext largeHead;
    setupContext(largeHead);
    largeHead.snowmanConfig.headRadius = 0.5f;
    auto reference = makeRenderer(largeHead);
    auto grown = makeRenderer(context);
    const Signal first(in.begin(), in.begin() + kBlock), second(in.begin() + kBlock, in.begin() + 2 * kBlock);
    render(*reference, position, first, {kBlock});
    render(*grown, position, first, {kBlock});
    // After the first block the head is enlarged. grown must produce the second block as if it had
    // always had the larger head, which needs the first block's samples still in its history.
    context.snowmanConfig.headRadius = 0.5f;
    expectNear(render(*grown, position, second, {kBlock}), render(*reference, position, second, {kBlock}),
               1e-6f);
}

// A headphone response longer than one HRIR moves every source onto the long
// path, whose response holds the direct path alone at its interaural delays.
// A flat response then renders what the short path renders. Virtual-speaker
// renderers take the same road with their own, shorter buffers and blocks.
TEST_F(HRTFEffectTest, LongHeadphoneResponseForcesTheLongPath) {
    const Signal in = noise(2 * kBlock, 6);
    const TRX::Vector3f position{0.7f, 0.2f, 1.0f};
    for (bool simple : {false, true}) {
        SCOPED_TRACE(simple ? "simple" : "source");
        HRTFContext shortContext, longContext;
        setupContext(shortContext);
        setupContext(longContext);
        setFlatHeadphone(longContext, 512);
        auto shortPath = makeRenderer(shortContext, simple);
        auto longPath = makeRenderer(longContext, simple);
        const Stereo expected = render(*shortPath, position, in, {kBlock});
        const Stereo actual = render(*longPath, position, in, {kBlock});
        // On the short path irLength is exactly one HRIR. On the long path it is longer, but
        // within the limit for that kind of renderer.
        EXPECT_EQ(shortPath->irLength(), HRTF_LENGTH);
        EXPECT_GT(longPath->irLength(), HRTF_LENGTH);
        EXPECT_LE(longPath->irLength(), simple ? HRTFEffect::SIMPLE_IR_LENGTH_MAXIMUM : IR_LENGTH_MAXIMUM);
        expectNear(actual, expected, 1e-4f);
    }
}

TEST_F(HRTFEffectTest, AttenuationAndSendGains) {
    struct Case {
        AttenuationMode mode;
        float distance;
        float nearField;
        float directGain; // NaN: not checked
        float send;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto curve = [](float d) {
        return trxAudioShared_CalculateInverseSquaredAttenuationNX3D(d, 0.0f, 1.0f, 100.0f);
    };
    // The near-field send scale is (0.5−0.078)/(1−0.078) ≈ 0.458. Squared that is ≈ 0.209, so the
    // send at 0.5 m is about 0.022.
    const float nearScale = (0.5f - kHeadRadius) / (1.0f - kHeadRadius);
    // The send falls linearly from 0.105 at 1 m to 0 at 100 m, so at 50.5 m it is
    // 0.105·(1−49.5/99) = 0.0525. Beyond 100 m it is 0, and inside the head with the near field on
    // it is 0.
    const Case cases[] = {
        {AttenuationMode_None, 0.5f, 0.0f, 0.4f, 0.105f},
        {AttenuationMode_None, 50.5f, 0.0f, 0.4f, 0.105f * (1.0f - 49.5f / 99.0f)},
        {AttenuationMode_None, 150.0f, 0.0f, 0.4f, 0.0f},
        {AttenuationMode_Fixed, 10.0f, 0.0f, 0.2f, 0.105f * (1.0f - 9.0f / 99.0f)},
        {AttenuationMode_InverseSquared, 50.0f, 0.0f, 0.4f * curve(50.0f), 0.105f * (1.0f - 49.0f / 99.0f)},
        {AttenuationMode_InverseSquared, 75.0f, 0.0f, 0.4f * 0.5f * curve(75.0f),
         0.105f * (1.0f - 74.0f / 99.0f)},
        {AttenuationMode_InverseSquared, 100.0f, 0.0f, 0.0f, 0.0f},
        {AttenuationMode_InverseSquared, 120.0f, 0.0f, 0.0f, 0.0f},
        {AttenuationMode_None, 0.5f, 1.0f, nan, 0.105f * nearScale * nearScale},
        {AttenuationMode_None, 0.05f, 1.0f, nan, 0.0f},
        // A near-field distance inside the head turns the near field off.
        {AttenuationMode_None, 0.05f, 0.07f, 0.4f, 0.105f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " distance " << c.distance);
        auto renderer = makeRenderer(context);
        renderer->setAttenuationSettings(1.0f, 100.0f, c.mode, 0.0f, 0.5f);
        renderer->setNFdist(c.nearField);
        renderer->setPosition({0.0f, 0.0f, c.distance});
        EXPECT_NEAR(renderer->distance(), c.distance, 1e-5f);
        EXPECT_NEAR(renderer->getNFwetGain(), c.send, 1e-6f);
        if (!std::isnan(c.directGain)) {
            EXPECT_NEAR(renderer->getNFstate(ILD_Left), c.directGain, 1e-6f);
            EXPECT_NEAR(renderer->getNFstate(ILD_Right), c.directGain, 1e-6f);
        }
    }
}

TEST_F(HRTFEffectTest, ArrivalTimeBeyondTheResponseIsSilent) {
    auto renderer = makeRenderer(context);
    renderer->setTimeOfArrivalEnabled(true);
    renderer->setPosition({0.0f, 0.0f, 200.0f});
    // The number of samples the sound takes to travel 200 m at kRate. The response must cover that
    // delay plus less than two HRIRs.
    const int onsetSamples = static_cast<int>(200.0f / SPEED_OF_SOUND * kRate);
    EXPECT_GT(renderer->irLength(), onsetSamples);
    EXPECT_LT(renderer->irLength(), onsetSamples + 2 * HRTF_LENGTH);

    auto far = makeRenderer(context);
    far->setTimeOfArrivalEnabled(true);
    const Stereo out = render(*far, {0.0f, 0.0f, 230.0f}, noise(kBlock, 7), {kBlock});
    // At 230 m no response is built at all, and nothing reaches either ear.
    EXPECT_EQ(far->irLength(), 0);
    EXPECT_EQ(energy(out.ear[LEFT]) + energy(out.ear[RIGHT]), 0.0);
}

TEST_F(HRTFEffectTest, LateTailIsBuiltOnTheFirstPositionOnly) {
    // Shared reverb is switched off, so that this renderer builds its own late tail.
    context.settings.setSharedReverbEnabled(false);
    const Signal in(kBlock, 0.0f);
    auto renderer = makeRenderer(context);
    renderer->setAttenuationSettings(1.0f, 250.0f, AttenuationMode_None, 0.0f, 1.0f);
    renderer->setLateReverberationEnabled(true);
    EXPECT_EQ(renderer->irLength(), 0); // no position yet

    render(*renderer, {1.0f, 0.0f, 1.0f}, in, {kBlock});
    const int tail = renderer->irLength();
    EXPECT_GT(tail, 1000);

    // A larger room changes nothing until the tail is rebuilt.
    context.settings.setRoom(10.0f, 4.0f, 6.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    render(*renderer, {1.0f, 0.0f, 1.0f}, in, {kBlock});
    EXPECT_EQ(renderer->irLength(), tail);

    // Off: nothing rings past the direct response.
    renderer->setLateReverberationEnabled(false);
    render(*renderer, {1.0f, 0.0f, 1.0f}, in, {kBlock});
    const Stereo dry = render(*renderer, {1.0f, 0.0f, 1.0f}, impulse(2 * kBlock), {kBlock});
    for (const Signal& ear : dry.ear) {
        // With the tail off, an impulse leaves nothing past two HRIR lengths in either ear.
        EXPECT_EQ(energy(Signal(ear.begin() + 2 * HRTF_LENGTH, ear.end())), 0.0);
    }
    renderer->setLateReverberationEnabled(true);
    render(*renderer, {1.0f, 0.0f, 1.0f}, in, {kBlock});
    // Switching the tail back on rebuilds it with the larger room set above, so it comes out
    // longer than before.
    EXPECT_GT(renderer->irLength(), tail);
}

TEST_F(HRTFEffectTest, LateTailIsEmptyWithSharedReverbOrLowOrder) {
    struct Case {
        bool sharedReverb;
        float maximumDistance;
    };
    // The default room reaches reflection order 3 only beyond about 70 m.
    for (const Case& c : {Case{true, 250.0f}, Case{false, 60.0f}}) {
        context.settings.setSharedReverbEnabled(c.sharedReverb);
        auto renderer = makeRenderer(context);
        renderer->setAttenuationSettings(1.0f, c.maximumDistance, AttenuationMode_None, 0.0f, 1.0f);
        renderer->setLateReverberationEnabled(true);
        render(*renderer, {1.0f, 0.0f, 1.0f}, Signal(kBlock, 0.0f), {kBlock});
        EXPECT_EQ(renderer->irLength(), HRTF_LENGTH);
    }
}

TEST_F(HRTFEffectTest, InterpolationMethodRebuildsOnlyOnChange) {
    auto renderer = makeRenderer(context);
    renderer->setInterpolationMethod(InterpolationMethod_BlendMinDelay);
    // Choosing the method the renderer already has builds nothing. Only a real change rebuilds,
    // even without a position.
    EXPECT_EQ(renderer->irLength(), 0);
    renderer->setInterpolationMethod(InterpolationMethod_ChooseNearest);
    EXPECT_EQ(renderer->getInterpolationMethod(), InterpolationMethod_ChooseNearest);
    EXPECT_EQ(renderer->irLength(), HRTF_LENGTH);
}

// Reflections switched on after short-path blocks give the response a fresh
// renderer gives, without a trace of the last HRIR; the long path leaves the
// near-field read-out of the last short-path build in place.
TEST_F(HRTFEffectTest, ReflectionsAfterShortPathLeaveNoTrace) {
    const TRX::Vector3f position{1.0f, 0.5f, 1.5f};
    const Signal silence(3 * kBlock, 0.0f), in = noise(kBlock, 8);
    // The two renderers' seeds may differ.
    context.settings.setReverbRandomizationEnabled(false);
    auto switched = makeRenderer(context);
    auto fresh = makeRenderer(context);
    fresh->setReflectionsEnabled(true);
    render(*switched, position, silence, {kBlock});
    render(*fresh, position, silence, {kBlock});
    // The ILD read-out left by the short-path blocks, which the later long-path build must leave
    // unchanged.
    const float ild = switched->getNFstate(ILD_Right);
    EXPECT_GT(ild, 0.0f);

    switched->setReflectionsEnabled(true);
    expectNear(render(*switched, position, in, {kBlock}), render(*fresh, position, in, {kBlock}), 1e-6f);
    // With reflections on, the renderer is on the long path, whose response is longer than two
    // HRIRs.
    EXPECT_GT(switched->irLength(), 2 * HRTF_LENGTH);
    EXPECT_EQ(switched->getNFstate(ILD_Right), ild);
}

// Whatever the head radius, the history stays bounded and the output finite.
TEST_F(HRTFEffectTest, HugeOrNonFiniteHeadRadiusKeepsTheHistoryBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    auto normal = makeRenderer(context);
    render(*normal, {1.0f, 0.0f, 1.0f}, noise(kBlock, 9), {kBlock});
    // The history capacity that a normal head needs, used as the bound for non-finite radii.
    const int defaultCapacity = normal->inputHistory().capacity();

    for (float radius : {std::numeric_limits<float>::quiet_NaN(), inf, 1e30f, 3.0f, -1.0f}) {
        SCOPED_TRACE(radius);
        context.snowmanConfig.headRadius = radius;
        auto renderer = makeRenderer(context);
        const Stereo out = render(*renderer, {1.0f, 0.0f, 1.0f}, noise(kBlock, 9), {kBlock});
        EXPECT_TRUE(std::isfinite(energy(out.ear[LEFT]) + energy(out.ear[RIGHT])));
        // Finite radii, even 1e30, must keep the capacity under one block plus 2·220 plus one
        // HRIR.
        EXPECT_LE(renderer->inputHistory().capacity(), kBlock + 2 * 220 + HRTF_LENGTH);
        if (!std::isfinite(radius)) {
            EXPECT_LE(renderer->inputHistory().capacity(), defaultCapacity);
        }
    }
}

// The projection reads the volumetric coefficients of the last build: none for
// a point source, the source's own pattern for a source with a radius.
TEST_F(HRTFEffectTest, SphericalHarmonicProjectionFollowsTheLastBuild) {
    std::vector<float> ahead(HRTFEffect::SH_COEFFICIENT_COUNT), behind(HRTFEffect::SH_COEFFICIENT_COUNT);
    HRTFEffect::CalculateAmbisonicCoefs(SH_HRTF_MAX_ORDER, {0.0f, 0.0f, -1.0f}, ahead.data());
    HRTFEffect::CalculateAmbisonicCoefs(SH_HRTF_MAX_ORDER, {0.0f, 0.0f, 1.0f}, behind.data());
    auto renderer = makeRenderer(context);
    renderer->setPosition({0.0f, 0.0f, 2.0f});
    // makeRenderer passes 0 as the fourth attenuation setting, and the resulting build projects to
    // exactly 0.
    EXPECT_EQ(renderer->calculateSphericalHarmonicProjection(ahead.data()), 0.0f);

    renderer->setAttenuationSettings(1.0f, 100.0f, AttenuationMode_None, 1.0f, 1.0f);
    // setPosition is called again, so that the projection reads a build made with the new setting.
    renderer->setPosition({0.0f, 0.0f, 2.0f});
    const float projectionAhead = renderer->calculateSphericalHarmonicProjection(ahead.data());
    const float projectionBehind = renderer->calculateSphericalHarmonicProjection(behind.data());
    EXPECT_GT(std::fabs(projectionAhead), 0.0f);
    EXPECT_NE(projectionAhead, projectionBehind);
}

// Blend places the set's responses at their stored onsets, which hold the
// interaural delay already: each ear then starts where the methods that take
// the delay from the head model start it, not that delay later again.
TEST_F(HRTFEffectTest, SimpleTimeDomainAppliesTheInterauralDelayOnce) {
    const TRX::Vector3f positions[] = {{2.0f, 0.0f, 0.0f}, {-1.0f, 0.5f, 1.0f}, {0.3f, -0.4f, -2.0f}};
    for (const TRX::Vector3f& position : positions) {
        SCOPED_TRACE(testing::Message() << position.x << " " << position.y << " " << position.z);
        Stereo out[2];
        const InterpolationMethod methods[] = {InterpolationMethod_Blend, InterpolationMethod_BlendMinDelay};
        for (int m = 0; m < 2; ++m) {
            auto renderer = makeRenderer(context);
            renderer->setInterpolationMethod(methods[m]);
            out[m] = render(*renderer, position, impulse(kBlock), {kBlock});
        }
        for (int ear = 0; ear < STEREO; ++ear) {
            // Blend and BlendMinDelay must start each ear within 3 samples of each other.
            EXPECT_NEAR(onset(out[0].ear[ear]), onset(out[1].ear[ear]), 3) << "ear " << ear;
        }
    }
}

// Reflections, arrival time or a long headphone response switched on while a
// sound plays: from the switch on, the long path renders what it renders for
// a source that had them all along, as if it had heard the whole input.
TEST_F(HRTFEffectTest, SwitchToTheLongPathContinuesTheSound) {
    struct Case {
        const char* name;
        void (*turnOn)(HRTFContext&, HRTFEffect&);
    };
    // Each way onto the long path is turned on from the start for always, and after three blocks
    // for switched.
    const Case cases[] = {
        {"reflections", [](HRTFContext&, HRTFEffect& r) { r.setReflectionsEnabled(true); }},
        {"arrival time", [](HRTFContext&, HRTFEffect& r) { r.setTimeOfArrivalEnabled(true); }},
        {"long headphone response", [](HRTFContext& c, HRTFEffect&) { setFlatHeadphone(c, 512); }},
    };
    const TRX::Vector3f position{1.5f, 0.4f, 2.0f};
    const Signal in = noise(6 * kBlock, 10);
    const Signal before(in.begin(), in.begin() + 3 * kBlock), after(in.begin() + 3 * kBlock, in.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRTFContext alwaysContext, switchedContext;
        for (HRTFContext* context : {&alwaysContext, &switchedContext}) {
            setupContext(*context);
            // Randomization is off, so both renderers build the same reverb.
            context->settings.setReverbRandomizationEnabled(false);
        }
        auto always = makeRenderer(alwaysContext);
        auto switched = makeRenderer(switchedContext);
        c.turnOn(alwaysContext, *always);
        render(*always, position, before, {kBlock});
        render(*switched, position, before, {kBlock});
        c.turnOn(switchedContext, *switched);
        // The three blocks after the switch must match within 1e-5. That shows switched kept
        // enough input history to continue as if the feature had been on throughout.
        expectNear(render(*switched, position, after, {kBlock}), render(*always, position, after, {kBlock}),
                   1e-5f);
    }
}
