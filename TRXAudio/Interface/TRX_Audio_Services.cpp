/*
 * Holds the context's utility calls: sample buffers, the version triple, headphone correction,
 * performance counters, the head model and HRTF settings. Most calls run inside trxaBoundary,
 * check the context with trxaContextReady, and take ACLock before changing state the renderers
 * read. The head radius and interpolation getters read without it. A headphone model maps either
 * to one of three built-in responses, computed at compile time by a two-pole recursion, or to a
 * caller's buffer, which is kept by pointer. HRTF data sets, loaded from a file or passed in, are
 * handed to the engine's hrtfManager, which assigns and validates indices. Interpolation method
 * changes are pushed to every source's renderer.
 */
#include "TRX_Audio_Context.h"

#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_HeadphoneConfig.h"

#include <array>
#include <cstring>
#include <memory>

namespace {

// Reported by trxAudio_GetVersion; kVersionText has to be kept matching these three numbers.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 20;
constexpr int kVersionPatch = 0;
const char* const kVersionText = "1.20.0";

// Length of each built-in correction response and of every table makeCorrection builds.
constexpr int kHeadphoneIRLength = 512;
// Smallest apapi_Size that trxAudio_GetPrivateAPI accepts.
constexpr uint32_t kPrivateAPISizeMinimum = 4;
// Converts clock ticks to microseconds in trxAudio_GetPerformanceCounter.
constexpr double kMicroSecondsPerSecond = 1000000.0;

// A correction response: a unit-ish direct tap plus one decaying resonance,
// gain * r^n * sin(w n), made by the two-pole recursion so that the tables are
// constant data without a generator.
struct Resonance {
    // Tap 0 of the response, written as is.
    float direct;
    // Scales every resonance sample, from tap 1 onward.
    float gain;
    float twoRCosW; // 2 r cos w
    float rSquared; // r^2
    float rSinW;    // r sin w, the resonance's first sample
};

// Tap n, for n of 1 and up, is gain times the resonance sample carried in current. previous starts
// at 0 and current at rSinW, and each step forms twoRCosW*current - rSquared*previous. Example for
// INTERNAL0: tap 1 is -0.05 * 0.3712027, about -0.01856. Tap 2 is -0.05 times 1.7923284*0.3712027,
// about -0.03327.
constexpr std::array<float, kHeadphoneIRLength> makeCorrection(const Resonance& r) {
    std::array<float, kHeadphoneIRLength> ir{};
    float previous = 0.0f, current = r.rSinW;
    ir[0] = r.direct;
    for (int n = 1; n < kHeadphoneIRLength; ++n) {
        ir[n] = r.gain * current;
        const float next = r.twoRCosW * current - r.rSquared * previous;
        previous = current;
        current = next;
    }
    return ir;
}

// Three models: a presence dip near 3 kHz, a treble lift near 6 kHz and a
// slow bass trim (frequencies at 48 kHz; a response is read at the data set's
// rate).
constexpr std::array<float, kHeadphoneIRLength> s_Vorn_IR_INTERNAL0 =
    makeCorrection({0.985f, -0.05f, 1.7923284f, 0.9409f, 0.3712027f});
constexpr std::array<float, kHeadphoneIRLength> s_Vorn_IR_INTERNAL1 =
    makeCorrection({0.97f, 0.06f, 1.3435029f, 0.9025f, 0.6717514f});
constexpr std::array<float, kHeadphoneIRLength> s_Vorn_IR_INTERNAL2 =
    makeCorrection({0.995f, -0.01f, 1.9793214f, 0.9801f, 0.0259148f});

// As in the reverb calls, these name the refusing call for trxaInvalidParameter and trxaFail.
const char* const kSetHeadphoneFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SetHeadphoneModel",
    "trxResult trxAudio_SetHeadphoneModel(trxAudioContext, trxAudioHeadphones, const float*, int)");
const char* const kGetHeadphoneFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetHeadphoneModel",
    "trxResult trxAudio_GetHeadphoneModel(trxAudioContext, trxAudioHeadphones*, const float**, int*)");
const char* const kCorrectionFn = TRXA_FUNCTION_TEXT(
    "trxAudio_HeadphoneCorrection", "trxResult trxAudio_HeadphoneCorrection(trxAudioContext, float*, float*, "
                                    "const float*, const float*, int)");
const char* const kGetCounterFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetPerformanceCounter", "trxResult trxAudio_GetPerformanceCounter(trxAudioContext, "
                                      "trxAudioPerformanceCounter, int64_t*, double*)");
const char* const kResetCounterFn = TRXA_FUNCTION_TEXT(
    "trxAudio_ResetPerformanceCounter",
    "trxResult trxAudio_ResetPerformanceCounter(trxAudioContext, trxAudioPerformanceCounter)");
const char* const kSetHeadRadiusFn =
    TRXA_FUNCTION_TEXT("trxAudio_SetHeadRadius", "trxResult trxAudio_SetHeadRadius(trxAudioContext, float)");
const char* const kGetHeadRadiusFn =
    TRXA_FUNCTION_TEXT("trxAudio_GetHeadRadius", "trxResult trxAudio_GetHeadRadius(trxAudioContext, float*)");
const char* const kPrivateAPIFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetPrivateAPI", "trxResult trxAudio_GetPrivateAPI(trxAudioContext, trxAudioPrivateAPI*)");
const char* const kSetMethodFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SetHRTFInterpolationMethod",
    "trxResult trxAudio_SetHRTFInterpolationMethod(trxAudioContext, trxAudioHRTFInterpolationMethod)");
const char* const kGetMethodFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetHRTFInterpolationMethod",
    "trxResult trxAudio_GetHRTFInterpolationMethod(trxAudioContext, trxAudioHRTFInterpolationMethod*)");
const char* const kProjectionFn = TRXA_FUNCTION_TEXT(
    "trxAudio_CalculateSphericalHarmonicProjection",
    "trxResult trxAudio_CalculateSphericalHarmonicProjection(trxAudioContext, int, const float*, float*)");

// Dereferences ZHQState without a test; each caller in this file checks trxaContextReady first.
TrxHQ::HRTFContext& engineOf(trxAudioContext Context) {
    return *Context->ZHQState->trevix_hq_context;
}

// No bounds check on sound. Callers pass an index below ACMaxNumSources, index 0, or one already
// accepted by trxaCheckSource.
TrxHQ::HRTFEffect& rendererOf(trxAudioContext Context, int sound) {
    return *Context->ZHQState->trevix_hq_effects[sound];
}

// Accepts raw values from 0 to COUNT-1, so the counter table is never indexed outside its range.
bool counterInRange(const trxAudioPerformanceCounter& counter) {
    const int32_t index = trxaRawValue(counter);
    return index >= 0 && index < trxAudioPerformanceCounter_COUNT;
}

// The engine's methods 0 to 5; 5 (one past the interface's list) is its
// phase-free blend. Other values would leave a rebuilt response unwritten.
bool methodKnown(const trxAudioHRTFInterpolationMethod& method) {
    const int32_t value = trxaRawValue(method);
    return value >= InterpolationMethod_ChooseNearest && value <= InterpolationMethod_NoPhase;
}

// The chosen response, or false for a model without one.
bool headphoneResponse(int32_t model, const float* custom, int customLength, const float** ir, int* length) {
    switch (model) {
    // None maps to the one-sample s_None_ImpulseResponse. The three built-in models map to their
    // 512-tap tables.
    case trxAudioHeadphones_None:
        *ir = s_None_ImpulseResponse;
        *length = 1;
        return true;
    case trxAudioHeadphones_Vorn_INTERNAL0:
        *ir = s_Vorn_IR_INTERNAL0.data();
        *length = kHeadphoneIRLength;
        return true;
    case trxAudioHeadphones_Vorn_INTERNAL1:
        *ir = s_Vorn_IR_INTERNAL1.data();
        *length = kHeadphoneIRLength;
        return true;
    case trxAudioHeadphones_Vorn_INTERNAL2:
        *ir = s_Vorn_IR_INTERNAL2.data();
        *length = kHeadphoneIRLength;
        return true;
    // Example: a custom buffer that is null, has a length of 0 or less, or is longer than
    // IR_LENGTH_MAXIMUM returns false, and the context keeps its previous response.
    case trxAudioHeadphones_Custom:
        // Rendering takes no longer response, so a longer one would be silently ignored.
        if (custom == nullptr || customLength <= 0 ||
            customLength > TrxHQ::HeadphoneConfig::IR_LENGTH_MAXIMUM) {
            return false;
        }
        *ir = custom;
        *length = customLength;
        // Only the caller's pointer is stored, not its samples, so that buffer must stay valid
        // while the custom model is selected.
        return true;
    // Raw values below None, and any unlisted value, land here.
    default:
        return false;
    }
}

// The manager refuses a set it could not render from, and any set once its
// slots are full; the caller's index then stays as it was.
trxResult registerDataSet(trxAudioContext Context, const HRTFDataSet& dataSet, int* Index) {
    // Rendering reads the manager under the context lock.
    trxAudioContextLock lock(Context->ACLock);
    // Any failure code from the manager becomes AudioInvalidParam.
    const TrxHQ_RESULT result = engineOf(Context).hrtfManager.registerDataSet(&dataSet, Index);
    return result == TrxHQ_SUCCESS ? 0 : trxError_AudioInvalidParam;
}

} // namespace

extern "C" {

TRX_EXPORT float* trxAudio_AllocSamples(int Count) {
    // A count of zero or less returns null without calling the allocator. Blocks from here are
    // returned through trxAudio_FreeSamples.
    return Count > 0 ? ka_AllocSamples(Count) : nullptr;
}

TRX_EXPORT void trxAudio_FreeSamples(float* Samples) {
    ka_FreeSamples(Samples);
}

TRX_EXPORT const char* trxAudio_GetVersion(int* Major, int* Minor, int* Patch) {
    // Each out-parameter is optional, and the text is returned in every case.
    if (Major) {
        *Major = kVersionMajor;
    }
    if (Minor) {
        *Minor = kVersionMinor;
    }
    if (Patch) {
        *Patch = kVersionPatch;
    }
    return kVersionText;
}

// The model is recorded before its response is chosen, so a model without a
// response is reported with the previous response until another is selected.
TRX_EXPORT trxResult trxAudio_SetHeadphoneModel(trxAudioContext Context, trxAudioHeadphones Model,
                                                const float* ImpulseResponse, int NumSamples) {
    return trxaBoundary([&]() -> trxResult {
        const int32_t model = trxaRawValue(Model);
        // Only the upper bound is checked here. A value below None passes, is recorded below, and
        // is then refused by headphoneResponse.
        if (!trxaContextReady(Context) || model > trxAudioHeadphones_Custom) {
            return trxaInvalidParameter(kSetHeadphoneFn);
        }
        trxAudioContextLock lock(Context->ACLock);
        // Copied as it was passed: any value below None is recorded too.
        std::memcpy(&Context->ACHeadphoneModel, &model, sizeof model);
        const float* ir = nullptr;
        int length = 0;
        if (!headphoneResponse(model, ImpulseResponse, NumSamples, &ir, &length)) {
            return trxaInvalidParameter(kSetHeadphoneFn);
        }
        // The pointer and length are set together under the lock, so a reader holding it, such as
        // trxAudio_GetHeadphoneModel, sees them as a pair.
        Context->ACHeadphoneIR = ir;
        Context->ACHeadphoneIRLength = length;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetHeadphoneModel(trxAudioContext Context, trxAudioHeadphones* pModel,
                                                const float** pImpulseResponse, int* pNumSamples) {
    return trxaBoundary([&]() -> trxResult {
        // Checks the pointers but not readiness, since everything read comes from the context
        // record itself.
        if (trxaAnyNull({Context, pModel, pImpulseResponse, pNumSamples})) {
            return trxaInvalidParameter(kGetHeadphoneFn);
        }
        trxAudioContextLock lock(Context->ACLock);
        std::memcpy(pModel, &Context->ACHeadphoneModel, sizeof *pModel);
        *pImpulseResponse = Context->ACHeadphoneIR;
        *pNumSamples = Context->ACHeadphoneIRLength;
        return 0;
    });
}

// The correction itself happens inside every renderer's convolution; this
// passes the block through and is timed like the other counted calls.
TRX_EXPORT trxResult trxAudio_HeadphoneCorrection(trxAudioContext Context, float* OutLeft, float* OutRight,
                                                  const float* InLeft, const float* InRight, int NumSamples) {
    return trxaBoundary([&]() -> trxResult {
        // NumSamples of 0 is accepted: it copies nothing but is still timed.
        if (!trxaContextReady(Context) || trxaAnyNull({OutLeft, OutRight, InLeft, InRight}) ||
            NumSamples < 0) {
            return trxaInvalidParameter(kCorrectionFn);
        }
        trxAudioContextLock lock(Context->ACLock);
        const int64_t start = trxAudioInternal_GetClocks();
        // Ascending, so that output and input may be the same buffer.
        for (int i = 0; i < NumSamples; ++i) {
            OutLeft[i] = InLeft[i];
            OutRight[i] = InRight[i];
        }
        // Each call adds its elapsed clocks to the HeadphoneCorrection counter.
        Context->ACPerformanceCounters.Accumulate(trxAudioPerformanceCounter_HeadphoneCorrection,
                                                  trxAudioInternal_GetClocks() - start);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetPerformanceCounter(trxAudioContext Context,
                                                    trxAudioPerformanceCounter Counter, int64_t* Count,
                                                    double* TimeMicroSeconds) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || trxaAnyNull({Count, TimeMicroSeconds}) ||
            !counterInRange(Counter)) {
            return trxaInvalidParameter(kGetCounterFn);
        }
        // Copied to locals under the lock, then converted outside it. Example: 3,000,000 clocks at
        // 1,000,000,000 clocks per second give 3,000,000 * 1,000,000 / 1,000,000,000 = 3000
        // microseconds.
        int64_t count = 0, totalTime = 0;
        {
            trxAudioContextLock lock(Context->ACLock);
            Context->ACPerformanceCounters.GetCounter(Counter, &count, &totalTime);
        }
        *Count = count;
        *TimeMicroSeconds = static_cast<double>(totalTime) * kMicroSecondsPerSecond /
                            static_cast<double>(trxAudioInternal_GetClocksPerSecond());
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_ResetPerformanceCounter(trxAudioContext Context,
                                                      trxAudioPerformanceCounter Counter) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || !counterInRange(Counter)) {
            return trxaInvalidParameter(kResetCounterFn);
        }
        trxAudioContextLock lock(Context->ACLock);
        Context->ACPerformanceCounters.ResetCounter(Counter);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetHeadRadius(trxAudioContext Context, float HeadRadius) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context)) {
            return trxaInvalidParameter(kSetHeadRadiusFn);
        }
        trxAudioContextLock lock(Context->ACLock);
        // Starts from kTrxaHeadModel every time, so any other snowmanConfig field goes back to
        // that default and only headRadius comes from the caller. The radius is not range-checked.
        SnowmanConfig model = kTrxaHeadModel;
        model.headRadius = HeadRadius;
        engineOf(Context).snowmanConfig = model;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetHeadRadius(trxAudioContext Context, float* HeadRadius) {
    return trxaBoundary([&]() -> trxResult {
        // Reads the engine's head model without the context lock.
        if (!trxaContextReady(Context) || HeadRadius == nullptr) {
            return trxaInvalidParameter(kGetHeadRadiusFn);
        }
        *HeadRadius = engineOf(Context).snowmanConfig.headRadius;
        return 0;
    });
}

// Reserved for an extension: a record of a known size is accepted and left as it is.
TRX_EXPORT trxResult trxAudio_GetPrivateAPI(trxAudioContext Context, trxAudioPrivateAPI* Dst) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || Dst == nullptr) {
            return trxaInvalidParameter(kPrivateAPIFn);
        }
        // Dst must be readable. A size below kPrivateAPISizeMinimum fails with AudioBadVersion and
        // a message; anything else succeeds.
        if (Dst->apapi_Size < kPrivateAPISizeMinimum) {
            return trxaFail(trxError_AudioBadVersion, kPrivateAPIFn, "Bad or mismatched version");
        }
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetHRTFInterpolationMethod(trxAudioContext Context,
                                                         trxAudioHRTFInterpolationMethod interpMethod) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || !methodKnown(interpMethod)) {
            return trxaInvalidParameter(kSetMethodFn);
        }
        // The raw value is cast to the engine's enum only after methodKnown has accepted it.
        const auto method = static_cast<InterpolationMethod>(trxaRawValue(interpMethod));
        trxAudioContextLock lock(Context->ACLock);
        // Every renderer gets the same method, which keeps all sources on one setting; the getter
        // relies on this by reading renderer 0.
        for (int i = 0; i < Context->ACMaxNumSources; ++i) {
            rendererOf(Context, i).setInterpolationMethod(method);
        }
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetHRTFInterpolationMethod(
    trxAudioContext Context, trxAudioHRTFInterpolationMethod* pInterpolationMethod) {
    return trxaBoundary([&]() -> trxResult {
        // Reports renderer 0's method without the context lock, which assumes the context has at
        // least one source.
        if (!trxaContextReady(Context) || pInterpolationMethod == nullptr) {
            return trxaInvalidParameter(kGetMethodFn);
        }
        *pInterpolationMethod =
            static_cast<trxAudioHRTFInterpolationMethod>(rendererOf(Context, 0).getInterpolationMethod());
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_RegisterHRTFDataSet(trxAudioContext Context, const HRTFDataSet* DataSet,
                                                  int* Index) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || trxaAnyNull({DataSet, Index})) {
            // Refusals here return the code directly, without the call text that
            // trxaInvalidParameter would attach.
            return trxError_AudioInvalidParam;
        }
        return registerDataSet(Context, *DataSet, Index);
    });
}

// A registered set's file image stays allocated for the life of the process:
// the set points into it. A refused one is released at once.
TRX_EXPORT trxResult trxAudio_LoadHRTFDataSet(trxAudioContext Context, const char* Path, int* Index) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || trxaAnyNull({Path, Index})) {
            return trxError_AudioInvalidParam;
        }
        HRTFDataSet dataSet{};
        void* image = nullptr;
        // A failed read returns AudioUnknown; ownership of the image is taken only after a
        // successful read.
        if (readHRTFDataSetImage(Path, &dataSet, &image) != 0) {
            return trxError_AudioUnknown;
        }
        // From here on, every return path, including a throw caught by trxaBoundary, frees the
        // image unless release() is reached.
        std::unique_ptr<void, void (*)(void*)> owned(image, releaseHRTFDataSetImage);
        const trxResult result = registerDataSet(Context, dataSet, Index);
        if (result == 0) {
            // Giving up ownership keeps the image alive for the registered set that points into
            // it.
            owned.release();
        }
        return result;
    });
}

// An index outside the registered sets is refused; the current set stays.
TRX_EXPORT trxResult trxAudio_SetHRTFDataSetIndex(trxAudioContext Context, int Index) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context)) {
            return trxError_AudioInvalidParam;
        }
        trxAudioContextLock lock(Context->ACLock);
        // The manager alone decides whether Index is valid; any failure maps to AudioInvalidParam.
        const TrxHQ_RESULT result = engineOf(Context).hrtfManager.setDataSetIndex(Index);
        return result == TrxHQ_SUCCESS ? 0 : trxError_AudioInvalidParam;
    });
}

TRX_EXPORT trxResult trxAudio_SetHRTFModeSphericalHarmonicsEnabled(int Enabled) {
    // Sets a process-wide flag with no handle and no lock, so it affects every context. Any
    // nonzero value counts as on.
    HRTF_ModeSHMangitudeEnabled = Enabled != 0;
    return 0;
}

TRX_EXPORT trxResult trxAudio_SetHRTFSphericalHarmonicsOrder(int Order) {
    // Stored process-wide exactly as given, with no range check and no lock.
    HRTF_SphericalHarmonicOrder = Order;
    return 0;
}

// Coefficients holds the renderer's (order 8) count of direction coefficients.
TRX_EXPORT trxResult trxAudio_CalculateSphericalHarmonicProjection(trxAudioContext Context, int Sound,
                                                                   const float* Coefficients,
                                                                   float* Intensity) {
    return trxaBoundary([&]() -> trxResult {
        // The handle, the sound index and both pointers go through trxaCheckSource, and a nonzero
        // answer is returned as is.
        const trxResult refused = trxaCheckSource(kProjectionFn, Context, Sound, {Coefficients, Intensity});
        if (refused != 0) {
            return refused;
        }
        *Intensity = rendererOf(Context, Sound).calculateSphericalHarmonicProjection(Coefficients);
        return 0;
    });
}

} // extern "C"
