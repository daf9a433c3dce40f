/*
 * Exposes the shared reverb bus to the host. Sounds leave samples in the send buffer
 * ACReverbInput, whose length is ACInputBufferLength. A mix call runs one block of that send
 * through the engine's shared reverb into the caller's outputs, then empties it for the next
 * block. A per-context countdown of tail samples lets silent blocks keep rendering the decay until
 * it runs out. The switches in ACEnabled, the send and the tail are all touched under ACLock.
 * Turning late reverberation on while it is off clears the send and resets the reverb before the
 * switch is stored.
 */
#include "TRX_Audio_Context.h"

#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_Profiler.h"

#include <cstring>

namespace {

// Names and signatures of the exported calls, handed to trxaInvalidParameter so that a refusal
// identifies the call that refused.
const char* const kMixLRFn = TRXA_FUNCTION_TEXT(
    "trxAudio_MixInSharedReverbLR",
    "trxResult trxAudio_MixInSharedReverbLR(trxAudioContext, uint32_t, uint32_t*, float*, float*)");
const char* const kMixInterleavedFn = TRXA_FUNCTION_TEXT(
    "trxAudio_MixInSharedReverbInterleaved",
    "trxResult trxAudio_MixInSharedReverbInterleaved(trxAudioContext, uint32_t, uint32_t*, float*)");
const char* const kSetRangeFn =
    TRXA_FUNCTION_TEXT("trxAudio_SetSharedReverbRange",
                       "trxResult trxAudio_SetSharedReverbRange(trxAudioContext, float, float)");
const char* const kGetRangeFn =
    TRXA_FUNCTION_TEXT("trxAudio_GetSharedReverbRange",
                       "trxResult trxAudio_GetSharedReverbRange(trxAudioContext, float*, float*)");
const char* const kEnableFn =
    TRXA_FUNCTION_TEXT("trxAudio_Enable", "trxResult trxAudio_Enable(trxAudioContext, trxAudioEnable, int)");
const char* const kIsEnabledFn = TRXA_FUNCTION_TEXT(
    "trxAudio_IsEnabled", "trxResult trxAudio_IsEnabled(trxAudioContext, trxAudioEnable, int*)");

// The reverb lives in the engine context and is reached without testing ZHQState, so callers must
// already know the engine state exists.
TrxHQ::Reverb& sharedReverb(trxAudioContext_& context) {
    return context.ZHQState->trevix_hq_context->reverb;
}

// Empties the send: the next block gathers from scratch.
void clearSend(trxAudioContext_& context) {
    // Zeroes exactly one block of ACInputBufferLength floats, the same count the mix processes, so
    // the send buffer must be at least that long.
    std::memset(context.ACReverbInput, 0, sizeof(float) * static_cast<size_t>(context.ACInputBufferLength));
    context.ACReverbSoundMask = 0;
}

// Accepts raw values from Doppler_RESERVED through PerSourceReverb inclusive. Reading the raw
// value lets an out-of-range enum be caught before it indexes ACEnabled.
bool switchIndexValid(const trxAudioEnable& What) {
    const int32_t what = trxaRawValue(What);
    return what >= trxAudioEnable_Doppler_RESERVED && what <= trxAudioEnable_PerSourceReverb;
}

} // namespace

extern "C" {

// The callers in the library check the handle, the status word and the
// outputs; a host calling it directly gets them checked here as well.
TRX_EXPORT trxResult MixInSharedReverbInternal(trxAudioContext Context, uint32_t InFlags, uint32_t* OutStatus,
                                               float* DstLeft, float* DstRight) {
    // DstRight may be null here: the interleaved entry passes its whole buffer as DstLeft and
    // nullptr as the right channel.
    if (!trxaContextReady(Context) || trxaAnyNull({OutStatus, DstLeft})) {
        return trxError_AudioInvalidParam;
    }
    trxAudioContext_& context = *Context;
    return trxaBoundary([&]() -> trxResult {
        // The switches are read under the lock that trxAudio_Enable writes them under.
        trxAudioContextLock lock(context.ACLock);
        // Shared mixing runs only with late reverberation on and per-source reverb off. Any other
        // combination is refused before the status word is touched.
        if (!context.ACEnabled[trxAudioEnable_LateReverberation] ||
            context.ACEnabled[trxAudioEnable_PerSourceReverb]) {
            return trxError_SharedReverbDisabled;
        }
        // Alignment is demanded only when ACDelayLength is zero; with a nonzero delay length the
        // outputs are not checked. A null DstRight passes the test.
        if (context.ACDelayLength == 0 && !(trxaAligned(DstLeft) && (!DstRight || trxaAligned(DstRight)))) {
            return trxError_AudioBadAlignment;
        }
        const int64_t start = trxAudioInternal_GetClocks();
        // A block with nothing written to the send counts as silent even if the caller did not
        // flag it, so the tail countdown below runs instead of restarting.
        if (!context.ACReverbHasInput) {
            InFlags |= trxAudioSpatializationFlag_Silence;
        }
        const bool silent = (InFlags & trxAudioSpatializationFlag_Silence) != 0;
        // Silence with no tail left (zero or the -1 marker) finishes at once. The outputs are
        // untouched, and only Finished is ORed in, never Working. Bits are only added, never
        // cleared.
        if (silent && context.ACSharedReverbTailSamplesRemaining <= 0) {
            *OutStatus |= trxAudioSpatializationStatus_Finished;
            return 0;
        }
        *OutStatus |= trxAudioSpatializationStatus_Working;

        TrxHQ::HRTFContext& engine = *context.ZHQState->trevix_hq_context;
        // Per-source reverb was ruled out above, so this always passes true here.
        engine.settings.setSharedReverbEnabled(!context.ACEnabled[trxAudioEnable_PerSourceReverb]);
        const int n = context.ACInputBufferLength;
        // Processes exactly n samples from the send into the outputs, so the caller's buffers must
        // hold at least ACInputBufferLength samples. DstRight reaches process as given, null
        // included.
        engine.reverb.process(context.ACReverbInput, DstLeft, DstRight, n);
        // Example: with an irLength of 4800 and n of 512, a block with input sets the countdown to
        // 4800. The next silent blocks leave 4288, 3776 and so on. The tenth reaches -320, which
        // is stored as -1 and reports Finished, so the eleventh silent call returns early.
        if (!silent) {
            context.ACSharedReverbTailSamplesRemaining = engine.reverb.irLength();
        } else {
            context.ACSharedReverbTailSamplesRemaining -= n;
            if (context.ACSharedReverbTailSamplesRemaining <= 0) {
                // Any value at or below zero makes the next silent call take the early Finished
                // return.
                context.ACSharedReverbTailSamplesRemaining = -1;
                *OutStatus |= trxAudioSpatializationStatus_Finished;
            }
        }
        // Emptied after every processed block, silent or not, so a send is heard in one block
        // only. The next block counts as silent until ACReverbHasInput is set again.
        clearSend(context);
        context.ACReverbHasInput = false;
        // Only processed blocks are timed; the early returns above add nothing to the SharedReverb
        // counter.
        context.ACPerformanceCounters.Accumulate(trxAudioPerformanceCounter_SharedReverb,
                                                 trxAudioInternal_GetClocks() - start);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_MixInSharedReverbLR(trxAudioContext Context, uint32_t InFlags,
                                                  uint32_t* OutStatus, float* DstLeft, float* DstRight) {
    // Both channels are required here, unlike the internal call, which accepts a null right
    // channel.
    if (!trxaContextReady(Context) || trxaAnyNull({DstRight, DstLeft})) {
        return trxaInvalidParameter(kMixLRFn);
    }
    return trxaBoundary([&]() -> trxResult {
        // The status word is the caller's to clear; without one the bits go nowhere.
        uint32_t unused = 0;
        // Timed outside the context lock.
        Context->Profiler->BeginScopeTrace();
        // A null status pointer is replaced by a local word, because the internal call refuses a
        // null OutStatus.
        const trxResult result =
            MixInSharedReverbInternal(Context, InFlags, OutStatus ? OutStatus : &unused, DstLeft, DstRight);
        Context->Profiler->EndScopeTrace();
        return result;
    });
}

TRX_EXPORT trxResult trxAudio_MixInSharedReverbInterleaved(trxAudioContext Context, uint32_t InFlags,
                                                           uint32_t* OutStatus, float* DstInterleaved) {
    // Refusals here go through trxaInvalidParameter, whereas the internal call returns
    // AudioInvalidParam directly. No profiler scope is opened on this path.
    if (!trxaContextReady(Context) || !DstInterleaved) {
        return trxaInvalidParameter(kMixInterleavedFn);
    }
    // As in the left/right entry, a missing status word becomes a local one whose bits are
    // discarded.
    uint32_t unused = 0;
    return MixInSharedReverbInternal(Context, InFlags, OutStatus ? OutStatus : &unused, DstInterleaved,
                                     nullptr);
}

TRX_EXPORT trxResult trxAudio_SetSharedReverbRange(trxAudioContext Context, float RangeMin, float RangeMax) {
    if (!trxaContextReady(Context)) {
        return trxaInvalidParameter(kSetRangeFn);
    }
    // The pair is checked before the lock is taken, so a refused range leaves both the reverb and
    // the profiler unchanged.
    if (trxResult refused = trxaCheckRange(kSetRangeFn, RangeMin, RangeMax)) {
        return refused;
    }
    return trxaBoundary([&]() -> trxResult {
        trxAudioContextLock lock(Context->ACLock);
        // Equal values keep the tail; a change asks for a rebuild.
        sharedReverb(*Context).setAttenuationSettings(RangeMin, RangeMax);
        // The profiler is given the same values only after the reverb has taken them.
        Context->Profiler->SetSharedReverbRange(RangeMin, RangeMax);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetSharedReverbRange(trxAudioContext Context, float* pRangeMin,
                                                   float* pRangeMax) {
    if (!trxaContextReady(Context) || trxaAnyNull({pRangeMin, pRangeMax})) {
        return trxaInvalidParameter(kGetRangeFn);
    }
    // Read without the context lock, unlike the setter.
    sharedReverb(*Context).getAttenuationSettings(pRangeMin, pRangeMax);
    return 0;
}

TRX_EXPORT trxResult trxAudio_Enable(trxAudioContext Context, trxAudioEnable What, int Enable) {
    // Only a non-null handle is required, not readiness, so switches can be set on a record
    // without engine state; the guard below skips the clearing in that case.
    if (!Context || !switchIndexValid(What)) {
        return trxaInvalidParameter(kEnableFn);
    }
    trxAudioContext_& context = *Context;
    return trxaBoundary([&]() -> trxResult {
        // Spatialize and the mix read the switches and the send under this lock.
        trxAudioContextLock lock(context.ACLock);
        // Any call for late reverberation while it is off starts from an
        // empty send and a fresh tail. A record without its buffers (never
        // one made by creation) has nothing to clear.
        if (What == trxAudioEnable_LateReverberation && !context.ACEnabled[What] && context.ACReverbInput &&
            context.ZHQState) {
            clearSend(context);
            sharedReverb(context).reset();
        }
        // Any nonzero Enable counts as on. The clearing above tests the old value, so it runs even
        // for a call that passes 0.
        context.ACEnabled[What] = Enable != 0;
        // The profiler hears the value as passed, not reduced to 0 or 1.
        if (context.Profiler && What == trxAudioEnable_LateReverberation) {
            context.Profiler->SetLateReverberationEnabled(Enable);
        } else if (context.Profiler && What == trxAudioEnable_SimpleRoomModeling) {
            context.Profiler->SetReflectionEngineEnabled(Enable);
        }
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_IsEnabled(trxAudioContext Context, trxAudioEnable What, int* pEnabled) {
    // Checks the handle, index and pointer, then reads the switch without the context lock. The
    // answer is always 0 or 1.
    if (!Context || !switchIndexValid(What) || !pEnabled) {
        return trxaInvalidParameter(kIsEnabledFn);
    }
    *pEnabled = Context->ACEnabled[What] ? 1 : 0;
    return 0;
}

} // extern "C"
