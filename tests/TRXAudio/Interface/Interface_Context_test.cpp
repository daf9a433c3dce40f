/*
 * Checks how a context is built and torn down through the interface. It covers which
 * configurations are refused, with which code and log message, and that a refusal leaves the
 * caller's handle alone. It also covers which range ends are accepted, how the block length
 * decides the processing length and the delay line, the defaults a new context starts with, and
 * how a record without its source array is treated. The fixture's create and config helpers build
 * contexts, and expectLog, expectNoLog and takeLog check what each call wrote to the log.
 */
#include "InterfaceFixture.h"

#include "TRXAudio_HRTFContext.h"

#include <cstring>

namespace {

// Passed to expectLog with each message, so it has to match the creation function's signature as
// the log reports it.
const std::string kCreate =
    "trxResult trxAudio_CreateContext(trxAudioContext_**, const trxAudioContextConfiguration*)";

// One refused configuration, the code it must return and the message it must log; the
// configuration fields run size, source count, sample rate, buffer length, as in the accepted {16,
// 1, 48000, 256}.
struct Refusal {
    trxAudioContextConfiguration config;
    trxResult code;
    const char* message;
};

} // namespace

using InterfaceContext = InterfaceTest;

TEST_F(InterfaceContext, RefusesBadConfigurationsBeforeBuildingAnything) {
    // Codes split by kind: 2001 for the size and the source count, 2002 for the rate and the
    // buffer length. 0x80000000 sources is refused as not above zero and a rate of 0xFFFFFFFF is
    // printed as -1, so both are read as signed; the accepted ranges are 16000 to 48000 Hz and 1
    // to 65536 samples.
    const Refusal refusals[] = {
        // The size is looked at first: the bad rate behind it is not reported.
        {{20, 1, 8000, 256}, 2001, "Bad configuration version"},
        {{15, 1, 48000, 256}, 2001, "Bad configuration version"},
        {{16, 0, 48000, 256}, 2001, "MaxNumSources must be > 0"},
        {{16, 0x80000000u, 48000, 256}, 2001, "MaxNumSources must be > 0"},
        {{16, 1, 15999, 256}, 2002, "Invalid sample rate: 15999! (Expected range 16000 - 48000)"},
        {{16, 1, 48001, 256}, 2002, "Invalid sample rate: 48001! (Expected range 16000 - 48000)"},
        {{16, 1, 0xFFFFFFFFu, 256}, 2002, "Invalid sample rate: -1! (Expected range 16000 - 48000)"},
        {{16, 1, 48000, 0}, 2002, "Invalid buffer length: 0! (Expected range 1 - 65536)"},
        {{16, 1, 48000, 65537}, 2002, "Invalid buffer length: 65537! (Expected range 1 - 65536)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        // The handle starts as a non-null sentinel so the check below proves a refusal writes
        // nothing to it, not even a null.
        auto* sentinel = reinterpret_cast<trxAudioContext>(0x1234);
        trxAudioContext context = sentinel;
        EXPECT_EQ(trxAudio_CreateContext(&context, &r.config), r.code);
        EXPECT_EQ(context, sentinel);
        expectLog(kCreate, r.message);
    }

    const trxAudioContextConfiguration good = config(1, 48000, 256);
    trxAudioContext context = nullptr;
    // A null handle pointer or a null configuration is refused with 2001, and the handle stays
    // null.
    EXPECT_EQ(trxAudio_CreateContext(nullptr, &good), 2001);
    expectLog(kCreate, "Invalid parameter");
    EXPECT_EQ(trxAudio_CreateContext(&context, nullptr), 2001);
    expectLog(kCreate, "Invalid parameter");
    EXPECT_EQ(context, nullptr);
}

TEST_F(InterfaceContext, AcceptsTheEndsOfEachRange) {
    EXPECT_NE(create(1, 16000, 256), nullptr);
    EXPECT_NE(create(1, 48000, 1), nullptr);
    EXPECT_NE(create(1, 22050, 65536), nullptr);
    expectNoLog();
}

TEST_F(InterfaceContext, DelayLineOnlyForBlocksThatAreNotLargePowersOfTwo) {
    struct Case {
        uint32_t block;
        int process;
        int delay;
    };
    // Blocks of 256 and 1024 are processed at their own length with no delay. Every other block
    // shown, including the power of two 128, is processed in 512-sample chunks behind a 512-sample
    // delay line; for example, block 1000 gives process 512 and delay 512.
    const Case cases[] = {{256, 256, 0},   {1024, 1024, 0}, {128, 512, 512},
                          {255, 512, 512}, {768, 512, 512}, {1000, 512, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        trxAudioContext context = create(2, 48000, c.block);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->ACInputBufferLength, int(c.block));
        EXPECT_EQ(context->ACProcessBufferLength, c.process);
        EXPECT_EQ(context->ACDelayLength, c.delay);
        for (int s = 0; s < 2; ++s) {
            const trxAudioSource_& source = context->ACSources[s];
            // The output write position starts one delay length ahead, and the three per-source
            // delay buffers exist only when there is a delay; the first 512 floats of each must
            // start at zero.
            EXPECT_EQ(source.AudioSourceDelayOutputWritePosition, c.delay);
            for (const float* buffer :
                 {source.AudioSourceDelayInputBuffer, source.AudioSourceDelayOutputBufferLeft,
                  source.AudioSourceDelayOutputBufferRight}) {
                if (c.delay == 0) {
                    EXPECT_EQ(buffer, nullptr);
                    continue;
                }
                ASSERT_NE(buffer, nullptr);
                EXPECT_EQ(std::vector<float>(buffer, buffer + 512), std::vector<float>(512, 0.0f));
            }
        }
    }
}

TEST_F(InterfaceContext, NewContextState) {
    trxAudioContext context = create(3);
    ASSERT_NE(context, nullptr);

    // Only the fourth starts switched on.
    const int expected[] = {0, 0, 0, 1, 0}; // switches 1 to 5
    for (int what = 1; what <= 5; ++what) {
        int enabled = -1;
        EXPECT_EQ(trxAudio_IsEnabled(context, trxAudioEnable(what), &enabled), 0);
        EXPECT_EQ(enabled, expected[what - 1]) << what;
    }
    float rangeMin = 0, rangeMax = 0;
    EXPECT_EQ(trxAudio_GetSharedReverbRange(context, &rangeMin, &rangeMax), 0);
    EXPECT_EQ(rangeMin, 0.25f);
    EXPECT_EQ(rangeMax, 250.0f);

    for (int s = 0; s < 3; ++s) {
        float x = -1, y = -1, z = -1, radius = -1, fixed = -1;
        // Outputs are preset to values no getter should return (-1, 99, COUNT), so each getter
        // must actually write them.
        uint32_t flags = 99;
        trxAudioSourceAttenuationMode mode = trxAudioSourceAttenuationMode_COUNT;
        EXPECT_EQ(trxAudio_GetAudioSourcePos(context, s, &x, &y, &z), 0);
        // Every source starts at the origin with no flags, no attenuation (fixed gain 1), the same
        // 0.25 to 250 range as the shared reverb, zero radius, nearfield distance 1 and no reverb
        // tail pending.
        EXPECT_EQ(x + y + z, 0.0f);
        EXPECT_EQ(trxAudio_GetAudioSourceFlags(context, s, &flags), 0);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(trxAudio_GetAudioSourceAttenuationMode(context, s, &mode, &fixed), 0);
        EXPECT_EQ(mode, trxAudioSourceAttenuationMode_None);
        EXPECT_EQ(fixed, 1.0f);
        EXPECT_EQ(trxAudio_GetAudioSourceRange(context, s, &rangeMin, &rangeMax), 0);
        EXPECT_EQ(rangeMin, 0.25f);
        EXPECT_EQ(rangeMax, 250.0f);
        EXPECT_EQ(trxAudio_GetAudioSourceRadius(context, s, &radius), 0);
        EXPECT_EQ(radius, 0.0f);
        EXPECT_EQ(context->ACSources[s].nearfieldDistance, 1.0f);
        EXPECT_EQ(context->ACSources[s].as_TailSamplesRemaining, 0);
    }

    EXPECT_EQ(context->ACHeadphoneModel, trxAudioHeadphones_None);
    // With no headphone model the headphone response is a single tap of 1.0.
    ASSERT_EQ(context->ACHeadphoneIRLength, 1);
    EXPECT_EQ(context->ACHeadphoneIR[0], 1.0f);

    const TrxHQ::HRTFContext& engine = *context->ZHQState->trevix_hq_context;
    const TrxHQ::Room& room = engine.settings.room();
    EXPECT_EQ(room.dimensions[0], 8.0f);
    EXPECT_EQ(room.dimensions[1], 3.0f);
    EXPECT_EQ(room.dimensions[2], 5.0f);
    const float walls[WallMax] = {0.25f, 0.25f, 0.5f, 0.1f, 0.25f, 0.25f}; // right, left, up, down, fwd, back
    for (int w = 0; w < WallMax; ++w) {
        EXPECT_EQ(room.reflectionCoefficients[w], walls[w]) << w;
    }
    // The room estimator starts from the same room as the settings, compared byte for byte over
    // the whole struct.
    const TrxHQ::Room estimatorRoom = engine.roomAnalyzer.currentRoom();
    EXPECT_EQ(std::memcmp(&estimatorRoom, &room, sizeof room), 0);
    EXPECT_EQ(engine.snowmanConfig.headRadius, 0.078f);
    EXPECT_EQ(engine.settings.sampleRate(), 48000);
    EXPECT_EQ(engine.settings.audioBufferSize(), 256);
    EXPECT_EQ(engine.hrtfManager.hrtfSampleRate(), 48000);
    expectNoLog();
}

TEST_F(InterfaceContext, SixteenKilohertzUsesItsOwnDataSet) {
    trxAudioContext context = create(1, 16000, 256);
    ASSERT_NE(context, nullptr);
    // A 16 kHz context loads 16 kHz HRTF tables rather than the 48 kHz ones.
    EXPECT_EQ(context->ZHQState->trevix_hq_context->hrtfManager.hrtfSampleRate(), 16000);
}

TEST_F(InterfaceContext, DestroyFreesEverythingAndRefusesNull) {
    // The sanitizer build reports anything left behind.
    trxAudioContext context = nullptr;
    const trxAudioContextConfiguration c = config(4, 44100, 1000);
    ASSERT_EQ(trxAudio_CreateContext(&context, &c), 0);
    trxAudio_DestroyContext(context);
    expectNoLog();

    // Destroy returns nothing, so a null handle shows only as a log entry.
    trxAudio_DestroyContext(nullptr);
    expectLog("void trxAudio_DestroyContext(trxAudioContext)", "Invalid parameter");
}

// A record without its source array stands for a context that is not
// initialised: functions that test the array refuse it, the switches do not.
TEST_F(InterfaceContext, HandleWithoutSourcesIsRefused) {
    // Value-initialised, so its source array and every other field are null or zero.
    trxAudioContext_ bare{};
    Samples left(256), right(256);
    uint32_t status = 0;
    float value = 0;
    EXPECT_EQ(trxAudio_SpatializeMonoSourceLR(&bare, 0, 0, &status, left.data(), right.data(), nullptr),
              2001);
    EXPECT_EQ(trxAudio_MixInSharedReverbLR(&bare, 0, &status, left.data(), right.data()), 2001);
    EXPECT_EQ(trxAudio_GetSharedReverbRange(&bare, &value, &value), 2001);
    EXPECT_EQ(trxAudio_SetAudioSourcePos(&bare, 0, 1, 2, 3), 2001);
    EXPECT_EQ(trxAudio_GetAudioSourceRadius(&bare, 0, &value), 2001);
    EXPECT_EQ(trxAudio_ResetAudioSource(&bare, 0), 2001);
#if defined(TRX_PLATFORM_ANDROID)
    // On Android each of the six refusals above leaves one log entry; the second takeLog drains
    // whatever is left on other builds so that expectNoLog below starts clean.
    EXPECT_EQ(takeLog().size(), 6u);
#endif
    takeLog();

    int enabled = -1;
    // The switches need no source array, so they work on the bare record.
    EXPECT_EQ(trxAudio_Enable(&bare, trxAudioEnable_LateReverberation, 1), 0);
    EXPECT_EQ(trxAudio_IsEnabled(&bare, trxAudioEnable_LateReverberation, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    // The mix still finds no initialised context.
    EXPECT_EQ(MixInSharedReverbInternal(&bare, 0, &status, left.data(), right.data()), 2001);
    // The internal spatializer refuses it too, and neither internal call logs its refusal, as
    // expectNoLog shows.
    EXPECT_EQ(
        trxAudioSpatializeMonoSourceInternal(&bare, 0, 0, &status, left.data(), right.data(), left.data()),
        2001);
    expectNoLog();
}
