/*
 * Tests interface services that sit outside the per-block flow: sample allocation and the version
 * string, headphone models and correction, performance counters, head radius, the private API size
 * check, the HRTF interpolation method, HRTF data sets, process-wide spherical harmonic settings
 * and a source's spherical harmonic projection. Most tests pair a successful call, checked against
 * engine state reached through engineOf, with refusals that return 2001 and are checked through
 * the fixture's log. The data set tests write temporary files named by tempPath and keep loaded
 * images alive with keepImageForProcess.
 */
#include "InterfaceFixture.h"

#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFDataset.h"
#include "TRXAudio_HRTFEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Full signatures that expectLog matches against the logged function name when a call is refused.
const std::string kSetHeadphone =
    "trxResult trxAudio_SetHeadphoneModel(trxAudioContext, trxAudioHeadphones, const float*, int)";
const std::string kGetHeadphone =
    "trxResult trxAudio_GetHeadphoneModel(trxAudioContext, trxAudioHeadphones*, const float**, int*)";
const std::string kCorrection = "trxResult trxAudio_HeadphoneCorrection(trxAudioContext, float*, float*, "
                                "const float*, const float*, int)";
const std::string kGetCounter = "trxResult trxAudio_GetPerformanceCounter(trxAudioContext, "
                                "trxAudioPerformanceCounter, int64_t*, double*)";
const std::string kResetCounter =
    "trxResult trxAudio_ResetPerformanceCounter(trxAudioContext, trxAudioPerformanceCounter)";
const std::string kSetHeadRadius = "trxResult trxAudio_SetHeadRadius(trxAudioContext, float)";
const std::string kGetHeadRadius = "trxResult trxAudio_GetHeadRadius(trxAudioContext, float*)";
const std::string kPrivateAPI = "trxResult trxAudio_GetPrivateAPI(trxAudioContext, trxAudioPrivateAPI*)";
const std::string kSetMethod =
    "trxResult trxAudio_SetHRTFInterpolationMethod(trxAudioContext, trxAudioHRTFInterpolationMethod)";
const std::string kGetMethod =
    "trxResult trxAudio_GetHRTFInterpolationMethod(trxAudioContext, trxAudioHRTFInterpolationMethod*)";
const std::string kProjection =
    "trxResult trxAudio_CalculateSphericalHarmonicProjection(trxAudioContext, int, const float*, float*)";

// Reaches the engine object behind a context, so tests can check what an interface call changed,
// such as the snowman head model or the headphone response length.
TrxHQ::HRTFContext& engineOf(trxAudioContext context) {
    return *context->ZHQState->trevix_hq_context;
}

// ir points at the table the context holds; BuiltInHeadphoneModels compares these pointers to tell
// the tables apart.
struct Headphones {
    trxAudioHeadphones model;
    const float* ir;
    int length;
};

Headphones headphones(trxAudioContext context) {
    // Value-initialised, so a failed read leaves model 0, a null table and length 0 once the
    // expectation has failed.
    Headphones h{};
    EXPECT_EQ(trxAudio_GetHeadphoneModel(context, &h.model, &h.ir, &h.length), 0);
    return h;
}

std::string tempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test names keep different tests' files apart; for example, set16.hrtf in
    // DataSetsLoadRegisterAndSelect becomes TempDir plus
    // trx_InterfaceServices_DataSetsLoadRegisterAndSelect_set16.hrtf.
    return ::testing::TempDir() + "trx_" + info->test_suite_name() + "_" + info->name() + "_" + name;
}

// A set read from a file points into an image that is never freed.
void keepImageForProcess(const HRTFDataSet& set) {
#if defined(__SANITIZE_ADDRESS__)
    // __lsan_ignore_object is handed a pointer that steps back HRTF_HEADER_SIZE + 4 bytes from
    // AzimuthCounts, so the ignore covers the image the set was read into; without
    // AddressSanitizer the set goes unused.
    __lsan_ignore_object(reinterpret_cast<const char*>(set.AzimuthCounts) - (HRTF_HEADER_SIZE + 4));
#else
    (void)set;
#endif
}

} // namespace

using InterfaceServices = InterfaceTest;

TEST_F(InterfaceServices, SampleBuffersAndVersion) {
    // Zero and negative counts give null rather than an empty block.
    EXPECT_EQ(trxAudio_AllocSamples(0), nullptr);
    EXPECT_EQ(trxAudio_AllocSamples(-5), nullptr);
    float* samples = trxAudio_AllocSamples(33);
    ASSERT_NE(samples, nullptr);
    // The block is 16-byte aligned even for an odd count such as 33 floats, and the call below
    // shows the last of the 33 can be written.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples) % 16, 0u);
    samples[32] = 1.0f; // the whole count is usable
    trxAudio_FreeSamples(samples);
    trxAudio_FreeSamples(nullptr);

    // Each version out-parameter may be null; when all three are given, the parts of the string
    // come back as numbers.
    EXPECT_STREQ(trxAudio_GetVersion(nullptr, nullptr, nullptr), "1.20.0");
    int major = 0, minor = 0, patch = -1;
    EXPECT_STREQ(trxAudio_GetVersion(&major, &minor, &patch), "1.20.0");
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 20);
    EXPECT_EQ(patch, 0);
    expectNoLog();
}

TEST_F(InterfaceServices, BuiltInHeadphoneModels) {
    trxAudioContext context = create();
    Headphones h = headphones(context);
    // A new context starts with model None, whose response is a single-sample unit impulse.
    EXPECT_EQ(h.model, trxAudioHeadphones_None);
    ASSERT_EQ(h.length, 1);
    EXPECT_EQ(h.ir[0], 1.0f);

    std::vector<const float*> tables;
    for (trxAudioHeadphones model : {trxAudioHeadphones_Vorn_INTERNAL0, trxAudioHeadphones_Vorn_INTERNAL1,
                                     trxAudioHeadphones_Vorn_INTERNAL2}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(trxAudio_SetHeadphoneModel(context, model, nullptr, 0), 0);
        h = headphones(context);
        EXPECT_EQ(h.model, model);
        ASSERT_EQ(h.length, 512);
        // Each built-in table holds 512 samples, opens near 1, and carries a small finite tail
        // that has died away by its last sample.
        EXPECT_NEAR(h.ir[0], 1.0f, 0.05f);
        float tailEnergy = 0.0f;
        for (int i = 1; i < h.length; ++i) {
            ASSERT_TRUE(std::isfinite(h.ir[i]));
            tailEnergy += h.ir[i] * h.ir[i];
        }
        EXPECT_GT(tailEnergy, 0.0f) << "a correction, not a unit impulse";
        EXPECT_LT(tailEnergy, 0.1f) << "a correction, not a reverb";
        EXPECT_LT(std::fabs(h.ir[511]), 1e-3f) << "decayed within the table";
        tables.push_back(h.ir);
    }
    // Distinct pointers show that each model has its own table.
    EXPECT_NE(tables[0], tables[1]);
    EXPECT_NE(tables[1], tables[2]);

    ASSERT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_None, nullptr, 0), 0);
    h = headphones(context);
    // Back on None, the response is one sample long again.
    EXPECT_EQ(h.length, 1);
    expectNoLog();
}

TEST_F(InterfaceServices, HeadphoneRefusals) {
    trxAudioContext context = create();
    ASSERT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_Vorn_INTERNAL1, nullptr, 0), 0);
    const Headphones chosen = headphones(context);

    // Models without a response are recorded, the response stays.
    for (int model : {0, 4, 5, -2}) {
        SCOPED_TRACE(model);
        EXPECT_EQ(trxAudio_SetHeadphoneModel(context, static_cast<trxAudioHeadphones>(model), nullptr, 0),
                  2001);
        expectLog(kSetHeadphone, "Invalid parameter");
        const Headphones h = headphones(context);
        EXPECT_EQ(h.model, model);
        EXPECT_EQ(h.ir, chosen.ir);
        EXPECT_EQ(h.length, 512);
    }
    const float custom[3] = {1.0f, 0.5f, 0.25f};
    // Custom needs both a table and a positive length, and a call missing either is refused.
    // Custom is still recorded as the model, which the check after COUNT relies on.
    EXPECT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_Custom, custom, 0), 2001);
    expectLog(kSetHeadphone, "Invalid parameter");
    EXPECT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_Custom, nullptr, 3), 2001);
    expectLog(kSetHeadphone, "Invalid parameter");
    EXPECT_EQ(headphones(context).ir, chosen.ir);

    // Above the last model nothing is stored at all.
    EXPECT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_COUNT, nullptr, 0), 2001);
    expectLog(kSetHeadphone, "Invalid parameter");
    // Still Custom from the refused Custom calls, since COUNT is not recorded.
    EXPECT_EQ(headphones(context).model, trxAudioHeadphones_Custom);

    EXPECT_EQ(trxAudio_SetHeadphoneModel(nullptr, trxAudioHeadphones_None, nullptr, 0), 2001);
    expectLog(kSetHeadphone, "Invalid parameter");
    trxAudioHeadphones model;
    const float* ir;
    int length;
    EXPECT_EQ(trxAudio_GetHeadphoneModel(nullptr, &model, &ir, &length), 2001);
    expectLog(kGetHeadphone, "Invalid parameter");
    // A null table out-parameter is refused, just as a null context is.
    EXPECT_EQ(trxAudio_GetHeadphoneModel(context, &model, nullptr, &length), 2001);
    expectLog(kGetHeadphone, "Invalid parameter");
}

TEST_F(InterfaceServices, CustomResponseReachesRenderingOnlyWithinTheLimit) {
    trxAudioContext context = create(1, 48000, 256);
    Samples in(256, 0.5f), left(256), right(256);
    uint32_t status = 0;
    const std::vector<float> custom(600, 0.01f);
    ASSERT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_Custom, custom.data(), 600), 0);
    Headphones h = headphones(context);
    // The context keeps the caller's pointer, so the vector must outlive every use of it.
    EXPECT_EQ(h.ir, custom.data()) << "referenced, not copied";
    EXPECT_EQ(h.length, 600);
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), in.data()),
              0);
    // After one spatialized block, the engine's headphone response has the custom length.
    EXPECT_EQ(engineOf(context).headphoneConfig.irLength(), 600);

    // The longest response rendering takes is accepted; a longer one would
    // never reach it and is refused like any other bad custom response.
    const std::vector<float> longest(1024, 0.01f);
    // 1024 samples is the longest length accepted; 1025 below is refused.
    ASSERT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_Custom, longest.data(), 1024), 0);
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), in.data()),
              0);
    EXPECT_EQ(engineOf(context).headphoneConfig.irLength(), 1024);
    takeLog();
    const std::vector<float> tooLong(1025, 0.01f);
    EXPECT_EQ(trxAudio_SetHeadphoneModel(context, trxAudioHeadphones_Custom, tooLong.data(), 1025), 2001);
    expectLog(kSetHeadphone, "Invalid parameter");
    h = headphones(context);
    // After the refusal, the context still holds the 1024-sample table and its length.
    EXPECT_EQ(h.ir, longest.data());
    EXPECT_EQ(h.length, 1024);
}

TEST_F(InterfaceServices, HeadphoneCorrectionPassesTheBlockThroughAndCounts) {
    trxAudioContext context = create();
    std::vector<float> inLeft = {1, 2, 3, 4, 5}, inRight = {-1, -2, -3, -4, -5};
    std::vector<float> outLeft(6, 9.0f), outRight(6, 9.0f);
    ASSERT_EQ(trxAudio_HeadphoneCorrection(context, outLeft.data(), outRight.data(), inLeft.data(),
                                           inRight.data(), 5),
              0);
    // With model None the block is copied through unchanged. Only 5 of the 6 output samples are
    // written, so the sixth keeps its 9.
    EXPECT_EQ(outLeft, (std::vector<float>{1, 2, 3, 4, 5, 9}));
    EXPECT_EQ(outRight, (std::vector<float>{-1, -2, -3, -4, -5, 9}));
    ASSERT_EQ(trxAudio_HeadphoneCorrection(context, inLeft.data(), inRight.data(), inLeft.data(),
                                           inRight.data(), 5),
              0);
    EXPECT_EQ(inLeft, (std::vector<float>{1, 2, 3, 4, 5})) << "in place";
    // A count of 0 is accepted and counted, which brings the counted calls to three.
    ASSERT_EQ(trxAudio_HeadphoneCorrection(context, outLeft.data(), outRight.data(), inLeft.data(),
                                           inRight.data(), 0),
              0);

    int64_t count = -1;
    double micros = -1.0;
    ASSERT_EQ(trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_HeadphoneCorrection, &count,
                                             &micros),
              0);
    EXPECT_EQ(count, 3);
    EXPECT_GE(micros, 0.0);

    // A negative count or a null channel is refused before the counter moves.
    EXPECT_EQ(trxAudio_HeadphoneCorrection(context, outLeft.data(), outRight.data(), inLeft.data(),
                                           inRight.data(), -1),
              2001);
    expectLog(kCorrection, "Invalid parameter");
    EXPECT_EQ(
        trxAudio_HeadphoneCorrection(context, outLeft.data(), nullptr, inLeft.data(), inRight.data(), 1),
        2001);
    expectLog(kCorrection, "Invalid parameter");
    EXPECT_EQ(
        trxAudio_HeadphoneCorrection(context, outLeft.data(), outRight.data(), inLeft.data(), nullptr, 1),
        2001);
    expectLog(kCorrection, "Invalid parameter");
    ASSERT_EQ(trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_HeadphoneCorrection, &count,
                                             &micros),
              0);
    EXPECT_EQ(count, 3) << "refused calls are not counted";
}

TEST_F(InterfaceServices, PerformanceCounters) {
    trxAudioContext context = create(1, 48000, 256);
    Samples in(256, 0.25f), left(256), right(256);
    for (int i = 0; i < 10; ++i) {
        uint32_t status = 0;
        const uint32_t flags = i % 2 ? trxAudioSpatializationFlag_Silence : 0; // silent calls count too
        ASSERT_EQ(
            trxAudio_SpatializeMonoSourceLR(context, 0, flags, &status, left.data(), right.data(), in.data()),
            0);
    }
    int64_t count = 0;
    double micros = 0.0;
    ASSERT_EQ(
        trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_Spatialization, &count, &micros),
        0);
    EXPECT_EQ(count, 10);

    // Platform ticks become microseconds by the platform's rate.
    context->ACPerformanceCounters.APC_Counters[trxAudioPerformanceCounter_SharedReverb] = {3, 4500};
    // The counter is written directly as 3 calls and 4500 ticks. At 10,000,000 ticks per second,
    // for example, the expected result would be 4500 * 1e6 / 1e7 = 450 microseconds.
    ASSERT_EQ(
        trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_SharedReverb, &count, &micros), 0);
    EXPECT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(micros, 4500.0 * 1e6 / static_cast<double>(trxAudioInternal_GetClocksPerSecond()));

    // Resetting one counter zeroes its count and its time, and leaves SharedReverb's 3 in place.
    ASSERT_EQ(trxAudio_ResetPerformanceCounter(context, trxAudioPerformanceCounter_Spatialization), 0);
    ASSERT_EQ(
        trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_Spatialization, &count, &micros),
        0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(micros, 0.0);
    ASSERT_EQ(
        trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_SharedReverb, &count, &micros), 0);
    EXPECT_EQ(count, 3) << "the others keep theirs";
    expectNoLog();

    // Counter indices outside the valid set are refused by both the getter and the reset.
    for (int counter : {3, -1}) {
        SCOPED_TRACE(counter);
        const auto c = static_cast<trxAudioPerformanceCounter>(counter);
        EXPECT_EQ(trxAudio_GetPerformanceCounter(context, c, &count, &micros), 2001);
        expectLog(kGetCounter, "Invalid parameter");
        EXPECT_EQ(trxAudio_ResetPerformanceCounter(context, c), 2001);
        expectLog(kResetCounter, "Invalid parameter");
    }
    EXPECT_EQ(
        trxAudio_GetPerformanceCounter(context, trxAudioPerformanceCounter_SharedReverb, nullptr, &micros),
        2001);
    expectLog(kGetCounter, "Invalid parameter");
    // A value-initialised context struct that was not made by create is refused by the reset.
    trxAudioContext_ bare{};
    EXPECT_EQ(trxAudio_ResetPerformanceCounter(&bare, trxAudioPerformanceCounter_SharedReverb), 2001);
    expectLog(kResetCounter, "Invalid parameter");
}

TEST_F(InterfaceServices, HeadRadiusPutsTheRestOfTheHeadModelBack) {
    trxAudioContext context = create();
    SnowmanConfig& model = engineOf(context).snowmanConfig;
    // Every field is first set away from the values checked below, so each check proves that
    // SetHeadRadius rewrote that field and not just the radius.
    model = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(trxAudio_SetHeadRadius(context, 0.1f), 0);
    float radius = 0.0f;
    ASSERT_EQ(trxAudio_GetHeadRadius(context, &radius), 0);
    EXPECT_EQ(radius, 0.1f);
    EXPECT_EQ(model.torsoRadius, 0.19f);
    EXPECT_EQ(model.neckHeight, 0.053f);
    EXPECT_EQ(model.alphaMin, 0.1f);
    EXPECT_EQ(model.thetaMin, 2.6179938f);
    EXPECT_EQ(model.torsoReflection, 0.3f);
    // There is no range check: a negative radius returns 0 and logs nothing.
    ASSERT_EQ(trxAudio_SetHeadRadius(context, -3.0f), 0) << "any value";
    expectNoLog();

    EXPECT_EQ(trxAudio_SetHeadRadius(nullptr, 0.1f), 2001);
    expectLog(kSetHeadRadius, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetHeadRadius(context, nullptr), 2001);
    expectLog(kGetHeadRadius, "Invalid parameter");
}

TEST_F(InterfaceServices, PrivateAPIChecksItsVersion) {
    trxAudioContext context = create();
    // An apapi_Size of 4 is accepted and left unchanged; the sizes 3 and 0 tried next are refused
    // with 2007.
    trxAudioPrivateAPI api = {4};
    EXPECT_EQ(trxAudio_GetPrivateAPI(context, &api), 0);
    EXPECT_EQ(api.apapi_Size, 4u);
    for (uint32_t size : {3u, 0u}) {
        api.apapi_Size = size;
        EXPECT_EQ(trxAudio_GetPrivateAPI(context, &api), 2007);
        expectLog(kPrivateAPI, "Bad or mismatched version");
    }
    // A null API struct counts as an invalid parameter rather than a version mismatch.
    EXPECT_EQ(trxAudio_GetPrivateAPI(context, nullptr), 2001);
    expectLog(kPrivateAPI, "Invalid parameter");
}

TEST_F(InterfaceServices, InterpolationMethodReachesEveryRenderer) {
    trxAudioContext context = create(3);
    // Methods 4, 0 and 5 are accepted in that order; each one reaches the renderers of all three
    // sounds and reads back through the getter.
    for (int method : {4, 0, 5}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(trxAudio_SetHRTFInterpolationMethod(context,
                                                      static_cast<trxAudioHRTFInterpolationMethod>(method)),
                  0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(context->ZHQState->trevix_hq_effects[i]->getInterpolationMethod(), method);
        }
        trxAudioHRTFInterpolationMethod read = trxAudioHRTFInterpolationMethod_COUNT;
        ASSERT_EQ(trxAudio_GetHRTFInterpolationMethod(context, &read), 0);
        EXPECT_EQ(read, method);
    }
    expectNoLog();

    // Methods the renderers do not know would leave a rebuilt response unwritten.
    for (int method : {6, -1}) {
        EXPECT_EQ(trxAudio_SetHRTFInterpolationMethod(context,
                                                      static_cast<trxAudioHRTFInterpolationMethod>(method)),
                  2001);
        expectLog(kSetMethod, "Invalid parameter");
    }
    // The refused 6 and -1 leave the last accepted method, 5, on the renderers.
    EXPECT_EQ(context->ZHQState->trevix_hq_effects[2]->getInterpolationMethod(), 5);
    EXPECT_EQ(trxAudio_GetHRTFInterpolationMethod(context, nullptr), 2001);
    expectLog(kGetMethod, "Invalid parameter");
}

TEST_F(InterfaceServices, DataSetsLoadRegisterAndSelect) {
    trxAudioContext context = create(1, 48000, 256);
    TrxHQ::HRTFManager& manager = engineOf(context).hrtfManager;
    int index = -7;
    // A missing file returns 2000 and leaves index as it was passed.
    EXPECT_EQ(trxAudio_LoadHRTFDataSet(context, tempPath("missing.hrtf").c_str(), &index), 2000);
    EXPECT_EQ(index, -7);

    // The 16 kHz built-in set, written to a file and read back into a 48 kHz context.
    trxAudioContext other = create(1, 16000, 256);
    HRTFDataSet builtIn16 = engineOf(other).hrtfManager.currentDataSet();
    const std::string path = tempPath("set16.hrtf");
    // Written at 16000, the set keeps its own rate when loaded into a 48 kHz context, as
    // hrtfSampleRate confirms once the set is selected.
    ASSERT_EQ(writeHRTFDataSet(path.c_str(), &builtIn16, 16000), 0);
    ASSERT_EQ(trxAudio_LoadHRTFDataSet(context, path.c_str(), &index), 0);
    // The file can be removed at once, because the loaded set lives in the image read into memory.
    std::remove(path.c_str());
    // The index is 1 because the built-in set holds slot 0.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(manager.currentIndex(), 0) << "loading does not select";
    ASSERT_EQ(trxAudio_SetHRTFDataSetIndex(context, 1), 0);
    EXPECT_EQ(manager.currentIndex(), 1);
    EXPECT_EQ(manager.hrtfSampleRate(), 16000);
    keepImageForProcess(manager.currentDataSet());

    // An index outside the registered sets is refused and changes nothing.
    for (int unregistered : {2, 99, -1}) {
        // 2 is refused because only slots 0 and 1 are registered at this point, not because it
        // exceeds the maximum.
        EXPECT_EQ(trxAudio_SetHRTFDataSetIndex(context, unregistered), 2001) << unregistered;
        EXPECT_EQ(manager.currentIndex(), 1) << unregistered;
    }

    // The record is copied; its tables are the caller's.
    ASSERT_EQ(trxAudio_RegisterHRTFDataSet(context, &builtIn16, &index), 0);
    // Registration takes the next free slot, 2, and the loop fills the rest up to DATA_SET_MAXIMUM
    // - 1.
    EXPECT_EQ(index, 2);
    for (int slot = 3; slot < TrxHQ::HRTFManager::DATA_SET_MAXIMUM; ++slot) {
        ASSERT_EQ(trxAudio_RegisterHRTFDataSet(context, &builtIn16, &index), 0);
        EXPECT_EQ(index, slot);
    }
    // All slots taken: both ways in are refused, and a file read for nothing
    // is released again (the leak checker sees it otherwise).
    index = -7;
    // Once every slot is taken, registering returns 2001 with no log and leaves index untouched;
    // loading behaves the same below.
    EXPECT_EQ(trxAudio_RegisterHRTFDataSet(context, &builtIn16, &index), 2001);
    EXPECT_EQ(index, -7);
    ASSERT_EQ(writeHRTFDataSet(path.c_str(), &builtIn16, 16000), 0);
    EXPECT_EQ(trxAudio_LoadHRTFDataSet(context, path.c_str(), &index), 2001);
    std::remove(path.c_str());
    EXPECT_EQ(index, -7);
    EXPECT_EQ(manager.dataSetCount(), TrxHQ::HRTFManager::DATA_SET_MAXIMUM);
    // Neither refusal changes the selected set.
    EXPECT_EQ(manager.currentIndex(), 1);
    expectNoLog();
}

TEST_F(InterfaceServices, DataSetRefusalsAreSilent) {
    trxAudioContext context = create();
    trxAudioContext_ bare{};
    const HRTFDataSet& builtIn = engineOf(context).hrtfManager.currentDataSet();
    int index = -7;
    EXPECT_EQ(trxAudio_RegisterHRTFDataSet(nullptr, &builtIn, &index), 2001);
    // The value-initialised context struct is refused just as a null one is, by register, load and
    // select alike.
    EXPECT_EQ(trxAudio_RegisterHRTFDataSet(&bare, &builtIn, &index), 2001);
    EXPECT_EQ(trxAudio_RegisterHRTFDataSet(context, nullptr, &index), 2001);
    EXPECT_EQ(trxAudio_RegisterHRTFDataSet(context, &builtIn, nullptr), 2001);
    EXPECT_EQ(trxAudio_LoadHRTFDataSet(context, nullptr, &index), 2001);
    EXPECT_EQ(trxAudio_LoadHRTFDataSet(context, "x", nullptr), 2001);
    EXPECT_EQ(trxAudio_LoadHRTFDataSet(&bare, "x", &index), 2001);
    EXPECT_EQ(trxAudio_SetHRTFDataSetIndex(nullptr, 0), 2001);
    EXPECT_EQ(trxAudio_SetHRTFDataSetIndex(&bare, 0), 2001);

    // A set the renderers could not read from is not taken, and says so.
    HRTFDataSet noResponses = builtIn, nanRing = builtIn;
    // Two copies of the built-in set, each broken in one way: one has no response data, the other
    // has a NaN minimum elevation.
    noResponses.HRTFData = nullptr;
    nanRing.Header.ElevationMinimum = std::nanf("");
    for (const HRTFDataSet* unusable : {&noResponses, &nanRing}) {
        EXPECT_EQ(trxAudio_RegisterHRTFDataSet(context, unusable, &index), 2001);
        EXPECT_EQ(index, -7);
        // Each refusal leaves index as it was and only the built-in set registered.
        EXPECT_EQ(engineOf(context).hrtfManager.dataSetCount(), 1);
    }
    expectNoLog();
}

TEST_F(InterfaceServices, SphericalHarmonicSettingsAreProcessWide) {
    // Any nonzero value enables it, -3 included; 0 disables it.
    EXPECT_EQ(trxAudio_SetHRTFModeSphericalHarmonicsEnabled(0), 0);
    EXPECT_FALSE(HRTF_ModeSHMangitudeEnabled.load());
    EXPECT_EQ(trxAudio_SetHRTFModeSphericalHarmonicsEnabled(-3), 0);
    EXPECT_TRUE(HRTF_ModeSHMangitudeEnabled.load());
    // The order is stored as given, even -2, with no range check.
    EXPECT_EQ(trxAudio_SetHRTFSphericalHarmonicsOrder(-2), 0);
    EXPECT_EQ(HRTF_SphericalHarmonicOrder.load(), -2);
    // The test ends at 8 rather than leaving -2 in a process-wide value that later tests read.
    EXPECT_EQ(trxAudio_SetHRTFSphericalHarmonicsOrder(8), 0);
    expectNoLog();
}

TEST_F(InterfaceServices, SphericalHarmonicProjectionOfAVolumetricSource) {
    trxAudioContext context = create(2, 48000, 256);
    Samples in(256, 0.25f), left(256), right(256);
    // Only source 1 gets a position, a 0.5 radius and a rendered block, so only its renderer has
    // built coefficients.
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 1, 1.0f, 0.0f, -1.0f), 0);
    ASSERT_EQ(trxAudio_SetAudioSourceRadius(context, 1, 0.5f), 0);
    uint32_t status = 0;
    ASSERT_EQ(trxAudio_SpatializeMonoSourceLR(context, 1, 0, &status, left.data(), right.data(), in.data()),
              0);

    // Against the sum over the renderer's coefficients, one direction at a time.
    std::vector<float> direction(TrxHQ::HRTFEffect::SH_COEFFICIENT_COUNT, 0.0f);
    direction[0] = 1.0f;
    float omni = 0.0f;
    ASSERT_EQ(trxAudio_CalculateSphericalHarmonicProjection(context, 1, direction.data(), &omni), 0);
    // The interface returns exactly what source 1's renderer computes for the same direction.
    EXPECT_EQ(omni, context->ZHQState->trevix_hq_effects[1]->calculateSphericalHarmonicProjection(
                        direction.data()));
    EXPECT_NE(omni, 0.0f) << "the volumetric build left coefficients";
    float untouched = 0.0f;
    ASSERT_EQ(trxAudio_CalculateSphericalHarmonicProjection(context, 0, direction.data(), &untouched), 0);
    EXPECT_EQ(untouched, 0.0f) << "source 0 was never built";
    expectNoLog();

    float intensity = 0.0f;
    EXPECT_EQ(trxAudio_CalculateSphericalHarmonicProjection(nullptr, 0, direction.data(), &intensity), 2001);
    expectLog(kProjection, "Invalid parameter");
    EXPECT_EQ(trxAudio_CalculateSphericalHarmonicProjection(context, 0, nullptr, &intensity), 2001);
    expectLog(kProjection, "Invalid parameter");
    // 2 is one past the two sounds and -1 is negative; both are refused with their own log message
    // rather than "Invalid parameter".
    for (int sound : {2, -1}) {
        EXPECT_EQ(trxAudio_CalculateSphericalHarmonicProjection(context, sound, direction.data(), &intensity),
                  2001);
        expectLog(kProjection, "Sound index out of range");
    }
}
