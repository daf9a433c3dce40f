/*
 * Creates and destroys the audio context and holds the shared refusal and guard helpers used by
 * the other interface files. Creation checks the configuration first, then builds the engine, one
 * renderer per source, the profiler, the default room, the source records and the scratch buffers,
 * in that order. Each part is stored in the record as soon as it exists, so a throw at any step
 * leaves a partial context that releaseParts can free. Destruction takes the context lock while
 * releasing the parts and deletes the record only after the lock is released.
 */
#include "TRX_Audio_Context.h"

#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_Profiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

const float s_None_ImpulseResponse[1] = {1.0f};

namespace {

constexpr uint32_t kConfigurationSize = sizeof(trxAudioContextConfiguration);
// validate refuses any buffer length of 0 or above this, so 65536 is the largest length a context
// accepts.
constexpr uint32_t kBufferLengthMaximum = 65536;
// Example: a buffer of 512 is a power of two of at least 256, so it is used directly with no
// delay. A buffer of 480 or 128 falls back to a process length of 512, and each source gets three
// 512-sample delay buffers.
constexpr int32_t kFallbackProcessLength = 512;
constexpr int32_t kDirectProcessLengthMinimum = 256;

constexpr float kRangeMinDefault = 0.25f;
constexpr float kRangeMaxDefault = 250.0f;

const char* const kCreateFn = TRXA_FUNCTION_TEXT(
    "trxAudio_CreateContext",
    "trxResult trxAudio_CreateContext(trxAudioContext_**, const trxAudioContextConfiguration*)");
const char* const kDestroyFn =
    TRXA_FUNCTION_TEXT("trxAudio_DestroyContext", "void trxAudio_DestroyContext(trxAudioContext)");

// Subtracting one flips the lowest set bit and every bit below it, so the AND is zero only for a
// single set bit: 256 & 255 is 0, but 480 & 479 is not. Zero is excluded explicitly because 0 &
// 0xFFFFFFFF is also 0.
bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Zeroed samples, or std::bad_alloc: creation treats a missing buffer like any
// other failed allocation.
float* allocZeroed(int count) {
    float* samples = ka_AllocSamples(count);
    if (!samples) {
        throw std::bad_alloc();
    }
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
    return samples;
}

// Unlike allocZeroed, this leaves the contents as allocated. Only the two temp buffers are taken
// this way.
float* allocScratch(int count) {
    float* samples = ka_AllocSamples(count);
    if (!samples) {
        throw std::bad_alloc();
    }
    return samples;
}

// The pointer is taken by reference so the record's own field is cleared and holds no freed
// address afterwards.
void freeSamples(float*& samples) {
    ka_FreeSamples(samples);
    samples = nullptr;
}

// The output write position starts one delay length ahead of the input. With a process length of
// 512 it starts at 512; in direct mode both positions start at 0.
void resetDelayLine(trxAudioSource_& source, int32_t delayLength) {
    source.AudioSourceDelayInputWritePosition = 0;
    source.AudioSourceDelayOutputWritePosition = delayLength;
    source.AudioSourceDelayHasInputData = false;
    source.AudioSourceDelayHasOutputData = true;
}

// Delay buffers are allocated only in fallback mode and are sized to the process length, not the
// input length. Fields not set here stay zero because the source array is value-initialised.
void initSource(trxAudioSource_& source, const trxAudioContext_& context) {
    source.AudioSourceAttenuationMode = trxAudioSourceAttenuationMode_None;
    source.nearfieldDistance = 1.0f;
    source.AudioSourceAttenuation = 1.0f;
    source.AudioSourceRangeMin = kRangeMinDefault;
    source.AudioSourceRangeMax = kRangeMaxDefault;
    resetDelayLine(source, context.ACDelayLength);
    if (context.ACDelayLength != 0) {
        source.AudioSourceDelayInputBuffer = allocZeroed(context.ACProcessBufferLength);
        source.AudioSourceDelayOutputBufferLeft = allocZeroed(context.ACProcessBufferLength);
        source.AudioSourceDelayOutputBufferRight = allocZeroed(context.ACProcessBufferLength);
    }
}

TrxHQ::HRTFContext* buildEngine(const trxAudioContext_& context) {
    auto* engine = new TrxHQ::HRTFContext();
    // The engine is given the input length, the length of each call, not the process length.
    engine->settings.setSettings(context.ACSampleRate, context.ACInputBufferLength);
    engine->snowmanConfig = kTrxaHeadModel;
    // Always succeeds for a rate that creation accepted.
    engine->hrtfManager.init(context.ACSampleRate);
    return engine;
}

void buildRenderers(trxAudioContext_& context) {
    TREVIXHQState& state = *context.ZHQState;
    // The trailing () value-initialises the array, so slots not yet filled are null and
    // releaseParts can delete all ACMaxNumSources entries after a throw part-way through.
    state.trevix_hq_effects = new TrxHQ::HRTFEffect*[context.ACMaxNumSources]();
    for (int i = 0; i < context.ACMaxNumSources; ++i) {
        auto* effect = new TrxHQ::HRTFEffect(false);
        // Each renderer is stored before its init call, so a throw from init still leaves it in
        // the array to be deleted.
        state.trevix_hq_effects[i] = effect;
        effect->init(state.trevix_hq_context, TrxHQ::ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
        effect->setAttenuationSettings(kRangeMinDefault, kRangeMaxDefault, AttenuationMode_None, 0.0f, 1.0f);
    }
}

void setDefaultRoom(TrxHQ::HRTFContext& engine) {
    // Width, height, depth, then right, left, up, down, forward, back.
    engine.settings.setRoom(8.0f, 3.0f, 5.0f, 0.25f, 0.25f, 0.5f, 0.1f, 0.25f, 0.25f);
    // The analyzer is initialised from the room just set, so setRoom must come first.
    engine.roomAnalyzer.initialize(engine.settings.room());
    engine.reverb.setAttenuationSettings(kRangeMinDefault, kRangeMaxDefault);
}

// Frees whatever exists, so that it serves a context built in part as well as
// a whole one.
void releaseParts(trxAudioContext_& context) {
    // ACMaxNumSources is set in build before any array is created, so each loop here covers
    // exactly the slots that were allocated.
    if (context.ACSources) {
        for (int i = 0; i < context.ACMaxNumSources; ++i) {
            trxAudioSource_& source = context.ACSources[i];
            freeSamples(source.AudioSourceDelayInputBuffer);
            freeSamples(source.AudioSourceDelayOutputBufferLeft);
            freeSamples(source.AudioSourceDelayOutputBufferRight);
        }
        delete[] context.ACSources;
        context.ACSources = nullptr;
    }
    freeSamples(context.ACTempRight);
    freeSamples(context.ACTempLeft);
    freeSamples(context.ACReverbInput);
    // ACSilence is a pointer to const, so it is copied to a mutable local to pass to freeSamples,
    // and the field is then cleared by hand.
    float* silence = const_cast<float*>(context.ACSilence);
    freeSamples(silence);
    context.ACSilence = nullptr;

    // The state is created with both pointers null, so a throw while building the engine or the
    // renderers leaves nothing here that cannot be deleted.
    if (TREVIXHQState* state = context.ZHQState) {
        if (state->trevix_hq_effects) {
            for (int i = 0; i < context.ACMaxNumSources; ++i) {
                delete state->trevix_hq_effects[i];
            }
            delete[] state->trevix_hq_effects;
            state->trevix_hq_effects = nullptr;
        }
        delete state->trevix_hq_context;
        delete state;
        context.ZHQState = nullptr;
    }
    if (context.Profiler) {
        // Shutdown is called before delete so the profiler stops its own work first.
        context.Profiler->Shutdown();
        delete context.Profiler;
        context.Profiler = nullptr;
    }
}

trxResult validate(const trxAudioContextConfiguration& config) {
    if (config.acc_Size != kConfigurationSize) {
        return trxaFail(trxError_AudioInvalidParam, kCreateFn, "Bad configuration version");
    }
    // The count is read as signed, so a value with the top bit set, such as 0x80000000, reads as
    // negative and is refused along with 0.
    if (static_cast<int32_t>(config.acc_MaxNumSources) <= 0) {
        return trxaFail(trxError_AudioInvalidParam, kCreateFn, "MaxNumSources must be > 0");
    }
    if (config.acc_SampleRate < TrxHQ::SAMPLE_RATE_MINIMUM ||
        config.acc_SampleRate > TrxHQ::SAMPLE_RATE_MAXIMUM) {
        return trxaFail(
            trxError_AudioBadSampleRate, kCreateFn, "Invalid sample rate: %d! (Expected range %d - %d)",
            static_cast<int>(config.acc_SampleRate), TrxHQ::SAMPLE_RATE_MINIMUM, TrxHQ::SAMPLE_RATE_MAXIMUM);
    }
    if (config.acc_BufferLength == 0 || config.acc_BufferLength > kBufferLengthMaximum) {
        return trxaFail(trxError_AudioBadSampleRate, kCreateFn,
                        "Invalid buffer length: %d! (Expected range %d - %d)",
                        static_cast<int>(config.acc_BufferLength), 1, static_cast<int>(kBufferLengthMaximum));
    }
    return 0;
}

// The order matters: the renderers are initialised against the engine, and the engine's reverb is
// initialised before them. ACSources is set last among the owned parts, and the handle is returned
// only after build completes.
void build(trxAudioContext_& context, const trxAudioContextConfiguration& config) {
    context.ACEnabled[trxAudioEnable_RandomizeReverb] = true;
    context.ACSampleRate = static_cast<int32_t>(config.acc_SampleRate);
    context.ACInputBufferLength = static_cast<int32_t>(config.acc_BufferLength);
    const bool direct =
        isPowerOfTwo(config.acc_BufferLength) && config.acc_BufferLength >= kDirectProcessLengthMinimum;
    context.ACProcessBufferLength = direct ? context.ACInputBufferLength : kFallbackProcessLength;
    context.ACDelayLength = direct ? 0 : kFallbackProcessLength;
    context.ACMaxNumSources = static_cast<int32_t>(config.acc_MaxNumSources);

    context.ZHQState = new TREVIXHQState{nullptr, nullptr};
    context.ZHQState->trevix_hq_context = buildEngine(context);
    TrxHQ::HRTFContext& engine = *context.ZHQState->trevix_hq_context;
    engine.reverb.init(&engine);
    buildRenderers(context);
    context.Profiler = new AudioProfiler();
    setDefaultRoom(engine);

    // The scratch and reverb buffers use the input length, while the per-source delay lines use
    // the process length.
    const int n = context.ACInputBufferLength;
    auto* sources = new trxAudioSource_[context.ACMaxNumSources]();
    // Set before the delay lines exist so that a failure part-way frees them.
    context.ACSources = sources;
    for (int i = 0; i < context.ACMaxNumSources; ++i) {
        initSource(sources[i], context);
    }
    context.ACTempLeft = allocScratch(n);
    context.ACTempRight = allocScratch(n);
    context.ACReverbInput = allocZeroed(n);
    context.ACReverbSoundMask = 0;
    context.ACSilence = allocZeroed(n);

    context.ACHeadphoneModel = trxAudioHeadphones_None;
    // This points at static storage, so releaseParts never frees it.
    context.ACHeadphoneIR = s_None_ImpulseResponse;
    context.ACHeadphoneIRLength = 1;
}

} // namespace

trxResult trxaFail(trxResult code, const char* function, const char* fmt, ...) {
    char message[256];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf truncates a message longer than 255 characters.
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    // The message is passed through "%s", so any '%' in its text is not read as a format again.
    trxAudioInternal_Log(function, "%s", message);
    return code;
}

trxResult trxaCheckSource(const char* function, trxAudioContext Context, int Sound,
                          std::initializer_list<const void*> pointers) {
    // The context and pointer checks share the generic message. The index is checked only
    // afterwards because trxaSoundInRange dereferences Context.
    if (!trxaContextReady(Context) || trxaAnyNull(pointers)) {
        return trxaInvalidParameter(function);
    }
    if (!trxaSoundInRange(Context, Sound)) {
        return trxaFail(trxError_AudioInvalidParam, function, "Sound index out of range");
    }
    return 0;
}

trxResult trxaCheckRange(const char* function, float RangeMin, float RangeMax) {
    // The test is written as a negation so that a NaN at either end fails it. For example, (5, 5)
    // and (NaN, 10) fail here, and (-1, 10) fails the next test.
    if (!(RangeMin < RangeMax)) {
        return trxaFail(trxError_AudioInvalidParam, function, "RangeMin %f is greater than RangeMax %f",
                        static_cast<double>(RangeMin), static_cast<double>(RangeMax));
    }
    if (RangeMin < 0.0f) {
        return trxaFail(trxError_AudioInvalidParam, function, "RangeMin %f is less than 0.0",
                        static_cast<double>(RangeMin));
    }
    return 0;
}

extern "C" {

TRX_EXPORT trxResult trxAudio_CreateContext(trxAudioContext* pContext,
                                            const trxAudioContextConfiguration* pConfig) {
    if (!pContext || !pConfig) {
        return trxaInvalidParameter(kCreateFn);
    }
    // The configuration is checked before anything is allocated, so a refusal leaves nothing to
    // free.
    if (trxResult refused = validate(*pConfig)) {
        return refused;
    }
    trxAudioContext_* context = nullptr;
    try {
        // The () value-initialises the record, so every owned pointer starts null, which
        // releaseParts relies on when it frees a partial build.
        context = new trxAudioContext_();
        build(*context, *pConfig);
    } catch (...) {
        // Nothing is stored and nothing built so far is kept.
        if (context) {
            releaseParts(*context);
            delete context;
        }
        return trxError_AudioUnknown;
    }
    *pContext = context;
    return 0;
}

TRX_EXPORT void trxAudio_DestroyContext(trxAudioContext Context) {
    if (!Context) {
        trxaInvalidParameter(kDestroyFn);
        return;
    }
    trxaBoundary([&] {
        {
            // The lock is held while the parts are released, so a call that already holds the lock
            // finishes first. It is dropped before delete because the mutex is a member of the
            // record being deleted.
            trxAudioContextLock lock(Context->ACLock);
            releaseParts(*Context);
        }
        delete Context;
    });
}

} // extern "C"
