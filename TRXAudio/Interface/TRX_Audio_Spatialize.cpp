/*
 * Renders one mono source per call into binaural left and right blocks through that sound's HRTF
 * renderer. The two exported entry points check their arguments, take the context lock and time
 * the call, and the interleaved one renders into the context's scratch pair before interleaving
 * it. Both reach the internal function, which pushes the source's settings into its renderer and
 * processes one block of the context's input length. It also feeds the shared reverb send and
 * counts down the tail that remains after the input goes silent.
 */
#include "TRX_Audio_Context.h"

#include "TRXAudio_DspUtils.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_Profiler.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlendLengthWideBand = 64;
constexpr int kBlendLengthNarrowBand = 1024;
constexpr int kBlendLengthDefault = 256;
constexpr int kSendMaskBits = 64;

const char* const kLRFn = TRXA_FUNCTION_TEXT("trxAudio_SpatializeMonoSourceLR",
                                             "trxResult trxAudio_SpatializeMonoSourceLR(trxAudioContext, "
                                             "int, uint32_t, uint32_t*, float*, float*, const float*)");
const char* const kInterleavedFn =
    TRXA_FUNCTION_TEXT("trxAudio_SpatializeMonoSourceInterleaved",
                       "trxResult trxAudio_SpatializeMonoSourceInterleaved(trxAudioContext, int, uint32_t, "
                       "uint32_t*, float*, const "
                       "float*)");

void clear(float* samples, int count) {
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
}

int blendLength(uint32_t flags, int processBufferLength) {
    int length = kBlendLengthDefault;
    if (flags & trxAudioSourceFlag_WideBand_HINT) {
        length = kBlendLengthWideBand;
    } else if (flags & trxAudioSourceFlag_NarrowBand_HINT) {
        length = kBlendLengthNarrowBand;
    }
    // WideBand wins when both hints are set, and the cap keeps the blend within one buffer: a
    // WideBand hint with a 32-sample buffer gives min(64, 32) = 32.
    return std::min(length, processBufferLength);
}

// The renderer applies Fixed and InverseSquared and nothing for any other
// value; every other value reaches it as None, which it renders the same way.
AttenuationMode attenuationMode(const trxAudioSourceAttenuationMode& mode) {
    const int32_t raw = trxaRawValue(mode);
    return raw == AttenuationMode_Fixed || raw == AttenuationMode_InverseSquared
               ? static_cast<AttenuationMode>(raw)
               : AttenuationMode_None;
}

// Copies every setting of the source into its renderer.
void pushSettings(trxAudioContext_& context, const trxAudioSource_& source, TrxHQ::HRTFEffect& effect) {
    TrxHQ::HRTFContext& engine = *context.ZHQState->trevix_hq_context;
    // The shared reverb is on exactly when per-source reverb is off, which is also the only case
    // in which the internal function feeds the send.
    engine.settings.setSharedReverbEnabled(!context.ACEnabled[trxAudioEnable_PerSourceReverb]);
    engine.settings.setReverbRandomizationEnabled(context.ACEnabled[trxAudioEnable_RandomizeReverb]);
    // A response the configuration refuses leaves the previous one in force.
    engine.headphoneConfig.setIR(context.ACHeadphoneIR, context.ACHeadphoneIRLength,
                                 engine.hrtfManager.hrtfSampleRate(), engine.settings.sampleRate());

    const uint32_t flags = source.AudioSourceFlags;
    // Reflections and late reverberation both need the source not to opt out and the context to
    // enable them.
    const bool open = (flags & trxAudioSourceFlag_ReflectionsDisabled) == 0;
    effect.setTimeOfArrivalEnabled((flags & trxAudioSourceFlag_DirectTimeOfArrival) != 0);
    effect.setReflectionsEnabled(open && context.ACEnabled[trxAudioEnable_SimpleRoomModeling]);
    effect.setLateReverberationEnabled(open && context.ACEnabled[trxAudioEnable_LateReverberation]);

    effect.setAttenuationSettings(source.AudioSourceRangeMin, source.AudioSourceRangeMax,
                                  attenuationMode(source.AudioSourceAttenuationMode),
                                  source.AudioSourceRadius, source.AudioSourceAttenuation);
    effect.setNFdist(source.nearfieldDistance);
    effect.setBlendLength(blendLength(flags, context.ACProcessBufferLength));
    // Source positions arrive in the interface frame, where front is -z; negating z gives the
    // engine frame, where z is forward.
    effect.setPosition(
        TRX::Vector3f(source.AudioSourcePos[0], source.AudioSourcePos[1], -source.AudioSourcePos[2]));
}

// A source gathered twice before a mix starts a new send: the caller is
// expected to spatialize each source once per block.
void addToSend(trxAudioContext_& context, int sound, const float* src, float gain) {
    const int n = context.ACInputBufferLength;
    // Sounds at index 64 or above have no bit, so they never start a new send.
    if (sound < kSendMaskBits) {
        const uint64_t bit = uint64_t(1) << sound;
        // Each sound sets its bit once per block, so finding it already set means a new block has
        // begun and the send is emptied. Example: sounds 0 and 3 mark 0b1001; when sound 0 comes
        // back, the buffer is cleared and the mask becomes 0b1.
        if (context.ACReverbSoundMask & bit) {
            clear(context.ACReverbInput, n);
            context.ACReverbSoundMask = 0;
        }
        context.ACReverbSoundMask |= bit;
    }
    context.ACReverbHasInput = true;
    // Mixed into the send at the renderer's near-field wet gain.
    TrxHQ::Dsp::mixMono(src, context.ACReverbInput, static_cast<size_t>(n), gain);
}

} // namespace

extern "C" {

// Callers in the library pass checked arguments; a host calling it directly
// gets every argument that would be read or written checked as well.
TRX_EXPORT trxResult trxAudioSpatializeMonoSourceInternal(trxAudioContext Context, int Sound,
                                                          uint32_t InFlags, uint32_t* OutStatus,
                                                          float* DstLeft, float* DstRight, const float* Src) {
    if (!trxaContextReady(Context) || !trxaSoundInRange(Context, Sound) ||
        trxaAnyNull({OutStatus, DstLeft, DstRight, Src})) {
        return trxError_AudioInvalidParam;
    }
    return trxaBoundary([&]() -> trxResult {
        trxAudioContext_& context = *Context;
        trxAudioSource_& source = context.ACSources[Sound];
        const int n = context.ACInputBufferLength;
        const bool silent = (InFlags & trxAudioSpatializationFlag_Silence) != 0;
        // A silenced source whose tail has run out (0 or below) is not rendered: both outputs are
        // zeroed and it reports Finished. Status bits are ORed in, so the caller must start from a
        // cleared word.
        if (silent && source.as_TailSamplesRemaining <= 0) {
            clear(DstLeft, n);
            clear(DstRight, n);
            *OutStatus |= trxAudioSpatializationStatus_Finished;
            return 0;
        }
        *OutStatus |= trxAudioSpatializationStatus_Working;

        TrxHQ::HRTFEffect& effect = *context.ZHQState->trevix_hq_effects[Sound];
        pushSettings(context, source, effect);
        effect.process(Src, TrxHQ::MONO, DstLeft, DstRight, n);
        if (!context.ACEnabled[trxAudioEnable_PerSourceReverb]) {
            addToSend(context, Sound, Src, effect.getNFwetGain());
        }

        // An audible block rearms the tail with the renderer's impulse response length, so the
        // decay plays out after the input stops.
        if (!silent) {
            source.as_TailSamplesRemaining = effect.irLength();
            return 0;
        }
        // Each silent block uses up one block of tail. Example: irLength 2048 with 512-sample
        // blocks gives 1536, 1024, 512 and then 0 on the fourth silent block, which sets -1 and
        // reports Finished; later silent calls take the early exit.
        source.as_TailSamplesRemaining -= n;
        if (source.as_TailSamplesRemaining <= 0) {
            source.as_TailSamplesRemaining = -1;
            *OutStatus |= trxAudioSpatializationStatus_Finished;
        }
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SpatializeMonoSourceLR(trxAudioContext Context, int Sound, uint32_t InFlags,
                                                     uint32_t* OutStatus, float* DstLeft, float* DstRight,
                                                     const float* Src) {
    // Src and OutStatus may be null here: a null source becomes silence below, and a null status
    // is not written.
    if (!trxaContextReady(Context) || trxaAnyNull({DstLeft, DstRight})) {
        return trxaInvalidParameter(kLRFn);
    }
    return trxaBoundary([&]() -> trxResult {
        trxAudioContext_& context = *Context;
        trxAudioContextLock lock(context.ACLock);
        if (!trxaSoundInRange(Context, Sound)) {
            return trxaFail(trxError_AudioInvalidParam, kLRFn, "Sound index out of range");
        }
        // A null source is silence and counts as aligned.
        if (context.ACDelayLength == 0 &&
            !(trxaAligned(DstLeft) && trxaAligned(DstRight) && (!Src || trxaAligned(Src)))) {
            // This check applies only when ACDelayLength is 0; with a nonzero delay length,
            // unaligned buffers are accepted.
            return trxError_AudioBadAlignment;
        }
        if (!Src) {
            // The context's silence buffer feeds the renderer, and the Silence flag starts the
            // tail countdown.
            Src = context.ACSilence;
            InFlags |= trxAudioSpatializationFlag_Silence;
        }
        context.Profiler->BeginScopeTrace();
        const int64_t start = trxAudioInternal_GetClocks();
        // Collected locally because the internal function ORs bits into it and the caller's
        // pointer may be null; the caller's word is overwritten, not ORed.
        uint32_t status = 0;
        const trxResult result =
            trxAudioSpatializeMonoSourceInternal(Context, Sound, InFlags, &status, DstLeft, DstRight, Src);
        context.ACPerformanceCounters.Accumulate(trxAudioPerformanceCounter_Spatialization,
                                                 trxAudioInternal_GetClocks() - start);
        if (OutStatus) {
            *OutStatus = status;
        }
        context.Profiler->EndScopeTrace();
        // The network is serviced from here, once per block.
        context.Profiler->Update();
        return result;
    });
}

TRX_EXPORT trxResult trxAudio_SpatializeMonoSourceInterleaved(trxAudioContext Context, int Sound,
                                                              uint32_t InFlags, uint32_t* OutStatus,
                                                              float* Dst, const float* Src) {
    if (!trxaContextReady(Context) || !Dst) {
        return trxaInvalidParameter(kInterleavedFn);
    }
    trxAudioContext_& context = *Context;
    // Checked before the lock is taken; a rate outside the engine's range is reported as an
    // uninitialised context.
    if (context.ACSampleRate < TrxHQ::SAMPLE_RATE_MINIMUM ||
        context.ACSampleRate > TrxHQ::SAMPLE_RATE_MAXIMUM) {
        trxaFail(trxError_AudioUninitialized, kInterleavedFn, "Bad Context, SampleRate=%d",
                 context.ACSampleRate);
        return trxaFail(trxError_AudioUninitialized, kInterleavedFn, "TRXAudio not initialized");
    }
    if (!trxaSoundInRange(Context, Sound)) {
        return trxaFail(trxError_AudioInvalidParam, kInterleavedFn, "Sound index out of range");
    }
    return trxaBoundary([&]() -> trxResult {
        const int n = context.ACInputBufferLength;
        // Held across the interleaving too, so that another caller cannot
        // reuse the scratch in between.
        trxAudioContextLock lock(context.ACLock);
        // Renders into the context's scratch pair, so the alignment check in the LR call sees
        // those buffers, not Dst.
        const trxResult result = trxAudio_SpatializeMonoSourceLR(
            Context, Sound, InFlags, OutStatus, context.ACTempLeft, context.ACTempRight, Src);
        if (result != 0) {
            // On failure Dst still receives a full block: 2 * n interleaved zero samples.
            clear(Dst, 2 * n);
            return result;
        }
        // Writes n frames of left and right pairs, 2 * n samples in all.
        TrxHQ::Dsp::interleave2x32(context.ACTempLeft, context.ACTempRight, Dst, static_cast<size_t>(n));
        return 0;
    });
}

} // extern "C"
