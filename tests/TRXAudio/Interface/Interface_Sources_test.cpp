/*
 * Tests the per-source setters and getters of the trxAudio interface on a fresh three-source
 * context for each test. Each test calls the C functions and checks the returned code: 0 on
 * success and 2001 on refusal. After every call that may log, it uses the fixture's expectLog or
 * expectNoLog to check which message appears under the function's prototype string. Several tests
 * also read the context's ACSources entries and the per-source HRTFEffect renderers directly, to
 * confirm what a call stored or reset.
 */
#include "InterfaceFixture.h"

#include "TRXAudio_HRTFEffect.h"

#include <cmath>
#include <functional>

namespace {

// Builds the prototype text that prefixes a per-source function's log lines: the fixed context and
// index parameters, then the extra ones, which must begin with ", " or be empty. For example,
// sourceFn("trxAudio_GetAudioSourceRadius", ", float*") gives "trxResult
// trxAudio_GetAudioSourceRadius(trxAudioContext, int, float*)".
std::string sourceFn(const std::string& name, const std::string& parameters) {
    return "trxResult " + name + "(trxAudioContext, int" + parameters + ")";
}

} // namespace

// Three sources, so indices 0 to 2 are valid and 3 is the first index out of range.
class InterfaceSources : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        context = create(3);
        ASSERT_NE(context, nullptr);
    }

    trxAudioContext context = nullptr;
};

// Guards in order: context, output pointers, then the index; each with its
// own line.
TEST_F(InterfaceSources, GuardsOfTheFamily) {
    // Scratch outputs shared by reference across all the lambdas below; the loop never checks
    // their values.
    float f = 0;
    uint32_t flags = 0;
    trxAudioSourceAttenuationMode mode{};
    struct Case {
        std::string prototype;
        std::function<trxResult(trxAudioContext, int, bool)> call; // bool: pass null outputs
    };
    // Each getter lambda nulls exactly one output pointer when its flag is true, and the setters
    // ignore the flag.
    const Case cases[] = {
        {sourceFn("trxAudio_GetAudioSourcePos", ", float*, float*, float*"),
         [&](trxAudioContext c, int s, bool null) {
             return trxAudio_GetAudioSourcePos(c, s, &f, null ? nullptr : &f, &f);
         }},
        {sourceFn("trxAudio_GetAudioSourceAttenuationMode", ", trxAudioSourceAttenuationMode*, float*"),
         [&](trxAudioContext c, int s, bool null) {
             return trxAudio_GetAudioSourceAttenuationMode(c, s, &mode, null ? nullptr : &f);
         }},
        {sourceFn("trxAudio_GetAudioSourceFlags", ", uint32_t*"),
         [&](trxAudioContext c, int s, bool null) {
             return trxAudio_GetAudioSourceFlags(c, s, null ? nullptr : &flags);
         }},
        {sourceFn("trxAudio_GetAudioSourceRange", ", float*, float*"),
         [&](trxAudioContext c, int s, bool null) {
             return trxAudio_GetAudioSourceRange(c, s, null ? nullptr : &f, &f);
         }},
        {sourceFn("trxAudio_GetAudioSourceRadius", ", float*"),
         [&](trxAudioContext c, int s, bool null) {
             return trxAudio_GetAudioSourceRadius(c, s, null ? nullptr : &f);
         }},
        {sourceFn("trxAudio_GetHRTFEffectPrivateState", ", TRXA_PrivateState_ID, float*"),
         [&](trxAudioContext c, int s, bool null) {
             return trxAudio_GetHRTFEffectPrivateState(c, s, ILD_Left, null ? nullptr : &f);
         }},
        {sourceFn("trxAudio_SetAudioSourcePos", ", float, float, float"),
         [&](trxAudioContext c, int s, bool) { return trxAudio_SetAudioSourcePos(c, s, 1, 2, 3); }},
        {sourceFn("trxAudio_SetAudioSourceFlags", ", uint32_t"),
         [&](trxAudioContext c, int s, bool) { return trxAudio_SetAudioSourceFlags(c, s, 1); }},
        {sourceFn("trxAudio_SetAudioSourceAttenuationMode", ", trxAudioSourceAttenuationMode, float"),
         [&](trxAudioContext c, int s, bool) {
             return trxAudio_SetAudioSourceAttenuationMode(c, s, trxAudioSourceAttenuationMode_Fixed, 0.5f);
         }},
        {sourceFn("trxAudio_SetAudioSourceRange", ", float, float"),
         [&](trxAudioContext c, int s, bool) { return trxAudio_SetAudioSourceRange(c, s, 1, 2); }},
        {sourceFn("trxAudio_SetAudioSourceRadius", ", float"),
         [&](trxAudioContext c, int s, bool) { return trxAudio_SetAudioSourceRadius(c, s, 1); }},
        {sourceFn("trxAudio_SetNearFieldDistance", ", float"),
         [&](trxAudioContext c, int s, bool) { return trxAudio_SetNearFieldDistance(c, s, 1); }},
        {sourceFn("trxAudio_SetAudioSourceDirectionRESERVED", ", float, float, float, float"),
         [&](trxAudioContext c, int s, bool) {
             return trxAudio_SetAudioSourceDirectionRESERVED(c, s, 0, 0, 1, 90);
         }},
        {sourceFn("trxAudio_SetAudioSourcePropertyf", ", trxAudioSourceProperty, float"),
         [&](trxAudioContext c, int s, bool) {
             return trxAudio_SetAudioSourcePropertyf(c, s, trxAudioSourceProperty_Diameter, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prototype);
        // The context is checked before anything else, so with a null context the index is never
        // looked at and the generic message is logged.
        EXPECT_EQ(c.call(nullptr, 0, false), 2001);
        expectLog(c.prototype, "Invalid parameter");
        // A bad index comes after a null output.
        EXPECT_EQ(c.call(context, 3, true), 2001);
        // Only getter prototypes contain '*'. For setters the flag changes nothing, so the null
        // run is just another out-of-range call and logs the index message.
        const bool hasOutputs = c.prototype.find('*') != std::string::npos;
        expectLog(c.prototype, hasOutputs ? "Invalid parameter" : "Sound index out of range");
        EXPECT_EQ(c.call(context, 3, false), 2001);
        expectLog(c.prototype, "Sound index out of range");
        // Testing -1 as well as 3 covers both ends of the index range.
        EXPECT_EQ(c.call(context, -1, false), 2001);
        expectLog(c.prototype, "Sound index out of range");
        // Index 2 is the last valid source, and success logs nothing.
        EXPECT_EQ(c.call(context, 2, false), 0);
        expectNoLog();
    }
}

// Edge values are all accepted: every flag bit set, a range whose maximum is only 0.001 above a
// zero minimum, and a zero radius and near-field distance.
TEST_F(InterfaceSources, SettersStoreWhatGettersReturn) {
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 1, 1.5f, -2.0f, 3.0f), 0);
    ASSERT_EQ(trxAudio_SetAudioSourceFlags(context, 1, 0xFFFFFFFFu), 0);
    ASSERT_EQ(
        trxAudio_SetAudioSourceAttenuationMode(context, 1, trxAudioSourceAttenuationMode_InverseSquare, 0.5f),
        0);
    ASSERT_EQ(trxAudio_SetAudioSourceRange(context, 1, 0.0f, 0.001f), 0);
    ASSERT_EQ(trxAudio_SetAudioSourceRadius(context, 1, 0.0f), 0);
    ASSERT_EQ(trxAudio_SetNearFieldDistance(context, 1, 0.0f), 0);

    float x, y, z, fixed, rangeMin, rangeMax, radius;
    uint32_t flags;
    trxAudioSourceAttenuationMode mode;
    ASSERT_EQ(trxAudio_GetAudioSourcePos(context, 1, &x, &y, &z), 0);
    // Comparing vectors reports all three components in a single failure message.
    EXPECT_EQ(std::vector<float>({x, y, z}), std::vector<float>({1.5f, -2.0f, 3.0f}));
    ASSERT_EQ(trxAudio_GetAudioSourceFlags(context, 1, &flags), 0);
    EXPECT_EQ(flags, 0xFFFFFFFFu);
    ASSERT_EQ(trxAudio_GetAudioSourceAttenuationMode(context, 1, &mode, &fixed), 0);
    EXPECT_EQ(mode, trxAudioSourceAttenuationMode_InverseSquare);
    EXPECT_EQ(fixed, 0.5f);
    ASSERT_EQ(trxAudio_GetAudioSourceRange(context, 1, &rangeMin, &rangeMax), 0);
    EXPECT_EQ(rangeMin, 0.0f);
    EXPECT_EQ(rangeMax, 0.001f);
    ASSERT_EQ(trxAudio_GetAudioSourceRadius(context, 1, &radius), 0);
    EXPECT_EQ(radius, 0.0f);
    // No getter reads the near-field distance here, so the stored field is checked directly.
    EXPECT_EQ(context->ACSources[1].nearfieldDistance, 0.0f);
    // The neighbours keep their own settings.
    ASSERT_EQ(trxAudio_GetAudioSourcePos(context, 0, &x, &y, &z), 0);
    // Source 0 still has the zero position it was created with.
    EXPECT_EQ(x, 0.0f);
    expectNoLog();
}

// Each refused call must return 2001 and log its own message. Afterwards source 0 must still hold
// exactly its creation values, so no refusal may store part of its input.
TEST_F(InterfaceSources, ValueRefusalsChangeNothing) {
    struct Case {
        std::function<trxResult()> call;
        std::string prototype;
        std::string message;
    };
    // Messages print floats with six decimals. The first case shows that equal minimum and maximum
    // are refused, so the range must strictly increase. The direction cases refuse cone angles of
    // 180.5 and -0.5, and also a direction vector as short as (0, 0, 0.000005).
    const Case cases[] = {
        {[&] { return trxAudio_SetAudioSourceRange(context, 0, 10.0f, 10.0f); },
         sourceFn("trxAudio_SetAudioSourceRange", ", float, float"),
         "RangeMin 10.000000 is greater than RangeMax 10.000000"},
        {[&] { return trxAudio_SetAudioSourceRange(context, 0, -1.0f, 5.0f); },
         sourceFn("trxAudio_SetAudioSourceRange", ", float, float"), "RangeMin -1.000000 is less than 0.0"},
        {[&] { return trxAudio_SetAudioSourceRadius(context, 0, -0.5f); },
         sourceFn("trxAudio_SetAudioSourceRadius", ", float"), "Radius -0.500000 is less than 0.0"},
        {[&] { return trxAudio_SetNearFieldDistance(context, 0, -2.0f); },
         sourceFn("trxAudio_SetNearFieldDistance", ", float"), "dist -2.000000 is less than 0.0"},
        {[&] { return trxAudio_SetAudioSourceDirectionRESERVED(context, 0, 0.0f, 1.0f, 0.0f, 180.5f); },
         sourceFn("trxAudio_SetAudioSourceDirectionRESERVED", ", float, float, float, float"),
         "Invalid parameter"},
        {[&] { return trxAudio_SetAudioSourceDirectionRESERVED(context, 0, 0.0f, 1.0f, 0.0f, -0.5f); },
         sourceFn("trxAudio_SetAudioSourceDirectionRESERVED", ", float, float, float, float"),
         "Invalid parameter"},
        {[&] { return trxAudio_SetAudioSourceDirectionRESERVED(context, 0, 0.0f, 0.0f, 0.000005f, 30.0f); },
         sourceFn("trxAudio_SetAudioSourceDirectionRESERVED", ", float, float, float, float"),
         "Invalid parameter"},
        // A non-finite position would reach the shared send and spoil every source's reverberation.
        {[&] { return trxAudio_SetAudioSourcePos(context, 0, std::nanf(""), 1.0f, 1.0f); },
         sourceFn("trxAudio_SetAudioSourcePos", ", float, float, float"), "Invalid parameter"},
        {[&] { return trxAudio_SetAudioSourcePos(context, 0, 1.0f, INFINITY, 1.0f); },
         sourceFn("trxAudio_SetAudioSourcePos", ", float, float, float"), "Invalid parameter"},
        {[&] { return trxAudio_SetAudioSourcePos(context, 0, 1.0f, 1.0f, -INFINITY); },
         sourceFn("trxAudio_SetAudioSourcePos", ", float, float, float"), "Invalid parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.call(), 2001);
        expectLog(c.prototype, c.message);
    }
    // Expected creation values of source 0: zero position, range 0.25 to 250, radius 0, near-field
    // distance 1, zero direction and zero cone angle.
    const trxAudioSource_& source = context->ACSources[0];
    EXPECT_EQ(std::vector<float>(source.AudioSourcePos, source.AudioSourcePos + 3),
              std::vector<float>(3, 0.0f));
    EXPECT_EQ(source.AudioSourceRangeMin, 0.25f);
    EXPECT_EQ(source.AudioSourceRangeMax, 250.0f);
    EXPECT_EQ(source.AudioSourceRadius, 0.0f);
    EXPECT_EQ(source.nearfieldDistance, 1.0f);
    EXPECT_EQ(std::vector<float>(source.as_Dir, source.as_Dir + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(source.as_ConeAngle, 0.0f);
}

TEST_F(InterfaceSources, DirectionIsNormalised) {
    // (0, 3, 4) has length 5, so the stored direction is (0, 0.6, 0.8). A cone angle of 180 is
    // accepted, while 180.5 is refused in the test above.
    ASSERT_EQ(trxAudio_SetAudioSourceDirectionRESERVED(context, 0, 0.0f, 3.0f, 4.0f, 180.0f), 0);
    const trxAudioSource_& source = context->ACSources[0];
    // EXPECT_FLOAT_EQ allows for rounding in the division by the length.
    EXPECT_FLOAT_EQ(source.as_Dir[0], 0.0f);
    EXPECT_FLOAT_EQ(source.as_Dir[1], 0.6f);
    EXPECT_FLOAT_EQ(source.as_Dir[2], 0.8f);
    EXPECT_EQ(source.as_ConeAngle, 180.0f);
}

TEST_F(InterfaceSources, PropertiesAreLimited) {
    const std::string getFn =
        sourceFn("trxAudio_GetAudioSourcePropertyf", ", trxAudioSourceProperty, float*");
    struct Case {
        trxAudioSourceProperty property;
        float value, stored;
    };
    // Each case gives the value passed and the value read back. Diameter is clamped to 0..100, so
    // 250 reads 100 and -3 reads 0. MaxSpeed is raised to 0 from below, but 1000 is kept.
    const Case cases[] = {{trxAudioSourceProperty_Diameter, 250.0f, 100.0f},
                          {trxAudioSourceProperty_Diameter, -3.0f, 0.0f},
                          {trxAudioSourceProperty_Diameter, 42.0f, 42.0f},
                          {trxAudioSourceProperty_MaxSpeed, -3.0f, 0.0f},
                          {trxAudioSourceProperty_MaxSpeed, 1000.0f, 1000.0f}};
    for (const Case& c : cases) {
        // The -1 start value makes a getter that skipped writing fail the comparison.
        float value = -1.0f;
        ASSERT_EQ(trxAudio_SetAudioSourcePropertyf(context, 0, c.property, c.value), 0);
        ASSERT_EQ(trxAudio_GetAudioSourcePropertyf(context, 0, c.property, &value), 0);
        EXPECT_EQ(value, c.stored) << c.property << " " << c.value;
    }
    expectNoLog();

    // Another property is refused without a line; the getter clears its output.
    for (int32_t property : {2, -1, 1000}) {
        float value = -1.0f;
        EXPECT_EQ(
            trxAudio_SetAudioSourcePropertyf(context, 0, rawEnum<trxAudioSourceProperty>(property), 1.0f),
            2001);
        EXPECT_EQ(
            trxAudio_GetAudioSourcePropertyf(context, 0, rawEnum<trxAudioSourceProperty>(property), &value),
            2001);
        EXPECT_EQ(value, 0.0f);
    }
    expectNoLog();
    float value = -1.0f;
    // The getter names a bad index as a bad parameter.
    EXPECT_EQ(trxAudio_GetAudioSourcePropertyf(context, 3, trxAudioSourceProperty_Diameter, &value), 2001);
    expectLog(getFn, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetAudioSourcePropertyf(context, 0, trxAudioSourceProperty_Diameter, nullptr), 2001);
    expectLog(getFn, "Invalid parameter");
}

// Source 1 is set up and one block is rendered with room modeling on, so its renderer holds a
// position and has reflections enabled. The reset must clear the renderer state, the gain and the
// azimuth, while keeping the position, range and attenuation mode.
TEST_F(InterfaceSources, ResetKeepsSettingsButRestoresGainAndRenderer) {
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 1, 2.0f, 0.0f, -1.0f), 0);
    ASSERT_EQ(trxAudio_SetAudioSourceRange(context, 1, 2.0f, 20.0f), 0);
    ASSERT_EQ(trxAudio_SetAudioSourceAttenuationMode(context, 1, trxAudioSourceAttenuationMode_Fixed, 0.5f),
              0);
    ASSERT_EQ(trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, 1), 0);
    Samples in(256, 0.25f), left(256), right(256);
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 1, 0, nullptr, left.data(), right.data(), in.data()),
              0);
    // The reference is taken before the reset, so the checks below rely on the same renderer
    // object surviving trxAudio_ResetAudioSource.
    const TrxHQ::HRTFEffect& effect = *context->ZHQState->trevix_hq_effects[1];
    ASSERT_TRUE(effect.hasPosition());
    ASSERT_TRUE(effect.getReflectionsEnabled());
    // The azimuth is written directly so that the reset has a non-zero value to clear.
    context->ACSources[1].AudioSourceAzimuth = 5;

    EXPECT_EQ(trxAudio_ResetAudioSource(context, 1), 0);
    EXPECT_FALSE(effect.hasPosition());
    EXPECT_FALSE(effect.getReflectionsEnabled());
    const trxAudioSource_& source = context->ACSources[1];
    EXPECT_EQ(source.AudioSourceAttenuation, 1.0f);
    EXPECT_EQ(source.AudioSourceAttenuationMode, trxAudioSourceAttenuationMode_Fixed);
    EXPECT_EQ(source.AudioSourceAzimuth, 0);
    EXPECT_EQ(source.AudioSourcePos[0], 2.0f);
    EXPECT_EQ(source.AudioSourceRangeMin, 2.0f);
    EXPECT_EQ(source.AudioSourceRangeMax, 20.0f);
    expectNoLog();

    // Unlike the other per-source functions, out-of-range indices are refused here without a log
    // line. Only a null context logs.
    EXPECT_EQ(trxAudio_ResetAudioSource(context, -1), 2001);
    EXPECT_EQ(trxAudio_ResetAudioSource(context, 3), 2001);
    expectNoLog();
    EXPECT_EQ(trxAudio_ResetAudioSource(nullptr, 0), 2001);
    // With empty extra parameters the prototype is "trxResult
    // trxAudio_ResetAudioSource(trxAudioContext, int)".
    expectLog(sourceFn("trxAudio_ResetAudioSource", ""), "Invalid parameter");
}

TEST_F(InterfaceSources, PrivateStateReadsTheRenderersNearField) {
    // Close to the head, so the near-field values move away from their defaults.
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, 0.2f, 0.0f, -0.1f), 0);
    // One rendered block makes the renderer compute its near-field state for this position.
    Samples in(256, 0.25f), left(256), right(256);
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, nullptr, left.data(), right.data(), in.data()),
              0);
    const TrxHQ::HRTFEffect& effect = *context->ZHQState->trevix_hq_effects[0];
    // Ids 0 to 3 must each return exactly what the renderer's getNFstate gives for that id.
    for (int id = 0; id < 4; ++id) {
        float value = -99.0f;
        ASSERT_EQ(trxAudio_GetHRTFEffectPrivateState(context, 0, TRXA_PrivateState_ID(id), &value), 0);
        EXPECT_EQ(value, effect.getNFstate(TRXA_PrivateState_ID(id))) << id;
    }
    // Ids at COUNT or beyond, and negative ids, are not errors: the call returns 0 and writes 0.
    for (int32_t id : {int32_t(COUNT), 100, -1}) {
        float value = -99.0f;
        EXPECT_EQ(trxAudio_GetHRTFEffectPrivateState(context, 0, rawEnum<TRXA_PrivateState_ID>(id), &value),
                  0);
        EXPECT_EQ(value, 0.0f);
    }
    expectNoLog();
}
