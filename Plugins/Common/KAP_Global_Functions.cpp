// The layer's remaining services on its engine context: switches and ranges,
// the shared reverberation, block conversions, the ambisonic instances'
// streams, HRTF data sets, spectrum analyzers and room estimation.

#include "KAP_Global.h"

#include "KAP_Global_Internal.h"

using KAPInternal::guarded;
using KAPInternal::guardedVoid;
using KAPInternal::isAmbisonicInstance;
using KAPInternal::isPoolSlot;

namespace {

// Read at each call, so forwarded calls see whichever context exists under the lock, which may be
// null.
trxAudioContext context() {
    return s_kap_globals.kap_AudioContext;
}

// Forwards a call that takes the context under the state lock.
template <typename Call> trxResult onContext(Call&& call) {
    // The wrapped call receives the context even when it is null; only callers that check, such as
    // mixSharedReverb, turn a null context into trxError_AudioUninitialized.
    return guarded<trxResult>(trxError_AudioUnknown, [&] { return call(context()); });
}

// The same as onContext, for calls whose result is dropped.
template <typename Call> void onContextVoid(Call&& call) {
    guardedVoid([&] { call(context()); });
}

// Forwards a call on an instance's stream; 2001 for anything but one of the
// layer's own instances.
template <typename Call> trxResult onStream(KAPAmbisonicInstance* asi, Call&& call) {
    // The instance check and the call run under one lock, so a rebuild cannot replace the streams
    // between them.
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!isAmbisonicInstance(asi)) {
            return trxError_AudioInvalidParam;
        }
        return call(asi->as_Stream);
    });
}

// initContext resets the recorded pair to -1, so the same pair used before a rebuild is pushed
// again to the new context.
trxResult falloffRange(float near, float far) {
    KAPGlobalState& g = s_kap_globals;
    if (near == g.kap_FalloffNear && far == g.kap_FalloffFar) {
        return 0;
    }
    // Recorded before the context check. A pair set while there is no context returns
    // trxError_AudioUnknown now, and repeating that pair returns 0 without reaching the engine.
    g.kap_FalloffNear = near;
    g.kap_FalloffFar = far;
    if (!g.kap_SpatializationInitialized) {
        return trxError_AudioUnknown;
    }
    // Stops at the first source the engine refuses and returns its code; sources after it are not
    // updated.
    for (int32_t s = 0; s < g.kap_TotalSpatializedSounds; ++s) {
        if (const trxResult result = trxAudio_SetAudioSourceRange(g.kap_AudioContext, s, near, far)) {
            return result;
        }
    }
    return 0;
}

// The mix passes the caller's status word through, so it is cleared here.
template <typename Mix> trxResult mixSharedReverb(bool* isProcessing, Mix&& mix) {
    // Without a context the mix is not attempted, and *isProcessing is left as it was.
    return onContext([&](trxAudioContext ctx) -> trxResult {
        if (!ctx) {
            return trxError_AudioUninitialized;
        }
        uint32_t status = 0;
        const trxResult result = mix(ctx, &status);
        if (!isProcessing) {
            return result;
        }
        *isProcessing = false;
        // A refused mix reports that nothing is processing, whatever bits the status word holds.
        if (result != 0) {
            return result;
        }
        *isProcessing = (status & trxAudioSpatializationStatus_Working) != 0;
        return 0;
    });
}

// Shared by both conversion directions: non-null arrays, at least two channels and at least one
// frame; each channel pointer is checked by everyChannelGiven.
bool validChannels(const void* channels, int32_t numChannels, int32_t channelSize, const float* interleaved) {
    return channels && interleaved && numChannels >= 2 && channelSize >= 1;
}

// Reads numChannels entries, so the array must hold at least that many.
template <typename Channel> bool everyChannelGiven(Channel* const* channels, int32_t numChannels) {
    for (int32_t j = 0; j < numChannels; ++j) {
        if (!channels[j]) {
            return false;
        }
    }
    return true;
}

// Conversions without a length use the context's block length; with no context it is 0 and their
// loops do nothing.
int32_t blockFrames() {
    return s_kap_globals.kap_BufferSize;
}

// Only defined layouts are handed on as the enumeration.
bool isSpeakerLayout(int32_t layout) {
    return layout >= trxAudioAmbisonicSpeakerLayout_Mono &&
           layout <= trxAudioAmbisonicSpeakerLayout_20PointElectron;
}

} // namespace

trxResult KAP_GetInternalContext(void** internalContext) {
    return onContext([&](trxAudioContext ctx) { return trxAudio_GetInternalContext(ctx, internalContext); });
}

trxResult KAP_SetProfilerEnabled(bool enabled) {
    // The bool becomes the interface's 0 or 1.
    return onContext([&](trxAudioContext ctx) { return trxAudio_SetProfilerEnabled(ctx, enabled ? 1 : 0); });
}

trxResult KAP_SetProfilerPort(int32_t port) {
    return onContext([&](trxAudioContext ctx) { return trxAudio_SetProfilerPort(ctx, port); });
}

void KAP_SetHeadSize(float headSize) {
    // headSize is passed on unchanged as the head radius, and the result is dropped.
    onContextVoid([&](trxAudioContext ctx) { trxAudio_SetHeadRadius(ctx, headSize); });
}

trxResult KAP_EnablePerSourceReverb(int32_t enable) {
    return onContext(
        [&](trxAudioContext ctx) { return trxAudio_Enable(ctx, trxAudioEnable_PerSourceReverb, enable); });
}

void KAP_SetReflectionsEnabled(bool reflectionsEnabled, bool reverbEnabled) {
    onContextVoid([&](trxAudioContext ctx) {
        // Switches the engine directly without touching kap_CurrentRoomModel, so
        // KAP_GetGlobalEarlyReflectionEnabled and the drain decision still follow the last stored
        // room.
        trxAudio_Enable(ctx, trxAudioEnable_SimpleRoomModeling, reflectionsEnabled ? 1 : 0);
        trxAudio_Enable(ctx, trxAudioEnable_LateReverberation, reverbEnabled ? 1 : 0);
    });
}

trxResult KAP_SetSharedReverbAttenuationRange(float near, float far) {
    // Goes straight to the engine; the stored room's shared-reverb range is not updated.
    return onContext([&](trxAudioContext ctx) { return trxAudio_SetSharedReverbRange(ctx, near, far); });
}

trxResult KAP_SetFalloffRange(float near, float far) {
    // The compare, record and push all run under one lock, so two callers cannot interleave their
    // pairs.
    return guarded<trxResult>(trxError_AudioUnknown, [&] { return falloffRange(near, far); });
}

trxResult KAP_MixInSharedReverb(float* left, float* right, bool* isProcessing) {
    return mixSharedReverb(isProcessing, [&](trxAudioContext ctx, uint32_t* status) {
        // status receives the word that mixSharedReverb inspects.
        return trxAudio_MixInSharedReverbLR(ctx, 0, status, left, right);
    });
}

trxResult KAP_MixInSharedReverbInterleaved(float* swizzledOut, bool* isProcessing) {
    return mixSharedReverb(isProcessing, [&](trxAudioContext ctx, uint32_t* status) {
        // The same mix into one interleaved stereo buffer.
        return trxAudio_MixInSharedReverbInterleaved(ctx, 0, status, swizzledOut);
    });
}

// A frame narrower than two channels has no channel 1 to read or write.
void KAP_InterleavedToLR(const float* interleaved, int32_t numChannels, float* left, float* right) {
    guardedVoid([&] {
        if (!interleaved || !left || !right || numChannels < 2) {
            return;
        }
        const int32_t n = blockFrames();
        // Reads channels 0 and 1 of each frame and skips the rest; e.g. with 4 channels, frame 2
        // reads indices 8 and 9.
        for (int32_t i = 0; i < n; ++i) {
            left[i] = interleaved[i * numChannels];
            right[i] = interleaved[i * numChannels + 1];
        }
    });
}

void KAP_LRToInterleaved(const float* left, const float* right, float* interleaved, int32_t numChannels) {
    guardedVoid([&] {
        if (!interleaved || !left || !right || numChannels < 2) {
            return;
        }
        const int32_t n = blockFrames();
        for (int32_t i = 0; i < n; ++i) {
            // Only channels 0 and 1 are written; the other channels of each frame keep their
            // contents.
            interleaved[i * numChannels] = left[i];
            interleaved[i * numChannels + 1] = right[i];
        }
    });
}

void KAP_StereoToMono(const float* left, const float* right, float* mono) {
    guardedVoid([&] {
        if (!left || !right || !mono) {
            return;
        }
        const int32_t n = blockFrames();
        for (int32_t i = 0; i < n; ++i) {
            // A plain average, so a full-scale signal on one side alone comes out at half
            // amplitude.
            mono[i] = (left[i] + right[i]) * 0.5f;
        }
    });
}

trxResult KAP_ChannelsToInterleaved(const float* const* channels, int32_t numChannels, int32_t channelSize,
                                    float* interleaved) {
    // Takes no lock: it touches no layer state and uses the caller's channelSize, not
    // kap_BufferSize.
    if (!validChannels(channels, numChannels, channelSize, interleaved) ||
        !everyChannelGiven(channels, numChannels)) {
        return trxError_AudioInvalidParam;
    }
    for (int32_t i = 0; i < channelSize; ++i) {
        for (int32_t j = 0; j < numChannels; ++j) {
            // Frame-major order: sample i of channel j lands at i x numChannels + j; e.g. with 3
            // channels, i = 2 and j = 1 give index 7.
            interleaved[i * numChannels + j] = channels[j][i];
        }
    }
    return 0;
}

trxResult KAP_InterleavedToChannels(const float* interleaved, float* const* channels, int32_t numChannels,
                                    int32_t channelSize) {
    if (!validChannels(channels, numChannels, channelSize, interleaved) ||
        !everyChannelGiven(channels, numChannels)) {
        return trxError_AudioInvalidParam;
    }
    for (int32_t i = 0; i < channelSize; ++i) {
        for (int32_t j = 0; j < numChannels; ++j) {
            // The inverse of KAP_ChannelsToInterleaved, with the same index formula.
            channels[j][i] = interleaved[i * numChannels + j];
        }
    }
    return 0;
}

trxResult KAP_GetAmbisonicScratchBuffers(float** inBuffer, float** outBuffer) {
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!inBuffer || !outBuffer) {
            return trxError_AudioInvalidParam;
        }
        *inBuffer = s_kap_globals.kap_AmbisonicInChannels;
        *outBuffer = s_kap_globals.kap_AmbisonicOutChannels;
        return 0;
    });
}

trxResult KAP_SetAmbisonicSourceVectors(KAPAmbisonicInstance* asi, float xForward, float yForward,
                                        float zForward, float xUp, float yUp, float zUp) {
    return onStream(asi, [&](trxAudioAmbisonicStream stream) {
        // The orientation call's result is discarded.
        trxAudio_SetAmbisonicOrientation(stream, xForward, yForward, zForward, xUp, yUp, zUp);
        return 0;
    });
}

trxResult KAP_SpatializeAmbisonicInterleaved(KAPAmbisonicInstance* asi, const float* in, float* out) {
    return onStream(asi, [&](trxAudioAmbisonicStream stream) {
        // Passes the current context and the block length recorded when the stream was created;
        // `in` is 4 or 9 channels wide according to the stream's order.
        return trxAudio_ProcessAmbisonicStreamInterleaved(context(), stream, in, out, asi->as_BufferSize);
    });
}

trxResult KAP_SetAmbisonicSpeakerLayout(KAPAmbisonicInstance* asi, int32_t LayoutIndex) {
    return onStream(asi, [&](trxAudioAmbisonicStream stream) -> trxResult {
        // Checked before the cast, so no out-of-range integer is converted to the enumeration.
        if (!isSpeakerLayout(LayoutIndex)) {
            return trxError_AudioInvalidParam;
        }
        return trxAudio_SetAmbisonicSpeakerLayout(stream,
                                                  static_cast<trxAudioAmbisonicSpeakerLayout>(LayoutIndex));
    });
}

trxResult KAP_GetAmbisonicSpeakerLayout(KAPAmbisonicInstance* asi, int32_t* LayoutIndex) {
    return onStream(asi, [&](trxAudioAmbisonicStream stream) -> trxResult {
        if (!LayoutIndex) {
            return trxError_AudioInvalidParam;
        }
        // Only a placeholder: *LayoutIndex is written only when the engine succeeds, so on failure
        // the caller's value stays.
        trxAudioAmbisonicSpeakerLayout layout = trxAudioAmbisonicSpeakerLayout_FrontOnly;
        const trxResult result = trxAudio_GetAmbisonicSpeakerLayout(stream, &layout);
        if (result == 0) {
            *LayoutIndex = layout;
        }
        return result;
    });
}

trxResult KAP_GetAmbisonicSpeakerCount(KAPAmbisonicInstance* asi, int32_t* Count) {
    return onStream(asi, [&](trxAudioAmbisonicStream stream) {
        return trxAudio_GetAmbisonicSpeakerCount(stream, Count);
    });
}

trxResult KAP_GetAmbisonicSpeakerPosition(KAPAmbisonicInstance* asi, int32_t SpeakerIndex, float* PositionX,
                                          float* PositionY, float* PositionZ) {
    return onStream(asi, [&](trxAudioAmbisonicStream stream) -> trxResult {
        // All three outputs must be given; the range of SpeakerIndex is left to the engine.
        if (!PositionX || !PositionY || !PositionZ) {
            return trxError_AudioInvalidParam;
        }
        return trxAudio_GetAmbisonicSpeakerPosition(stream, SpeakerIndex, PositionX, PositionY, PositionZ);
    });
}

void KAP_ProcessQuadBinaural(const float* ForwardLR, const float* RightLR, const float* BackLR,
                             const float* LeftLR, float LookDirectionX, float LookDirectionY,
                             float LookDirectionZ, int32_t NumSamples, float* Dst) {
    // Null buffers are rejected before the lock, so they cost no wait.
    if (!ForwardLR || !RightLR || !BackLR || !LeftLR || !Dst) {
        return;
    }
    guardedVoid([&] {
        trxAudio_ProcessQuadBinaural(ForwardLR, RightLR, BackLR, LeftLR, LookDirectionX, LookDirectionY,
                                     LookDirectionZ, NumSamples, Dst);
    });
}

void KAP_MonoToAmbisonic(const float* InMono, float DirectionX, float DirectionY, float DirectionZ,
                         int32_t AmbisonicOrder, float* OutAmbisonic, int32_t NumSamples) {
    if (!InMono || !OutAmbisonic) {
        return;
    }
    guardedVoid([&] {
        // The format is always AmbiX, the format of the layer's own streams, whatever order is
        // asked for.
        trxAudio_MonoToAmbisonic(InMono, DirectionX, DirectionY, DirectionZ, trxAudioAmbisonicFormat_AmbiX,
                                 AmbisonicOrder, OutAmbisonic, NumSamples);
    });
}

void KAP_LoadHRTFDataSet(const char* path, int32_t* index) {
    // The set is loaded into the current context, so a rebuild loses it along with the index it
    // wrote.
    onContextVoid([&](trxAudioContext ctx) { trxAudio_LoadHRTFDataSet(ctx, path, index); });
}

void KAP_SetHRTFDataSetIndex(int32_t index) {
    onContextVoid([&](trxAudioContext ctx) { trxAudio_SetHRTFDataSetIndex(ctx, index); });
}

void KAP_SetHRTFModeSphericalHarmonicsEnabled(int32_t enabled) {
    // Takes no context: the setting goes to the engine by itself, under the lock only to keep
    // order with other calls.
    guardedVoid([&] { trxAudio_SetHRTFModeSphericalHarmonicsEnabled(enabled); });
}

void KAP_SetHRTFSphericalHarmonicsOrder(int32_t order) {
    guardedVoid([&] { trxAudio_SetHRTFSphericalHarmonicsOrder(order); });
}

void KAP_CalculateSphericalHarmonicProjection(KAPSpatializerInstance* c, const float* coefs,
                                              float* intensity) {
    onContextVoid([&](trxAudioContext ctx) {
        // Requires a pool slot but not an occupied one; the slot's sound index selects the engine
        // source.
        if (isPoolSlot(c)) {
            trxAudio_CalculateSphericalHarmonicProjection(ctx, c->cas_soundIndex, coefs, intensity);
        }
    });
}

void KAP_CreateSpectrumAnalyzer(int32_t channelCount, int32_t windowLength, int32_t overlap,
                                KAPSpectrumAnalyzer* pSpectrumAnalyzer) {
    // Made without a context; the caller owns the analyzer and releases it with
    // KAP_DestroySpectrumAnalyzer.
    guardedVoid(
        [&] { trxAudio_CreateSpectrumAnalyzer(channelCount, windowLength, overlap, pSpectrumAnalyzer); });
}

void KAP_DestroySpectrumAnalyzer(KAPSpectrumAnalyzer spectrumAnalyzer) {
    guardedVoid([&] { trxAudio_DestroySpectrumAnalyzer(spectrumAnalyzer); });
}

void KAP_ResetSpectrumAnalyzer(KAPSpectrumAnalyzer spectrumAnalyzer) {
    guardedVoid([&] { trxAudio_ResetSpectrumAnalyzer(spectrumAnalyzer); });
}

void KAP_SpectrumAnalyzerProcessBufferInterleaved(KAPSpectrumAnalyzer spectrumAnalyzer, const float* buffer,
                                                  int32_t lengthFrames) {
    guardedVoid(
        [&] { trxAudio_SpectrumAnalyzerProcessBufferInterleaved(spectrumAnalyzer, buffer, lengthFrames); });
}

void KAP_SpectrumAnalyzerGetSpectrumInterleaved(KAPSpectrumAnalyzer spectrumAnalyzer, float* spectrum) {
    guardedVoid([&] { trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(spectrumAnalyzer, spectrum); });
}

void KAP_SpectrumAnalyzerCalculateAmbisonicCoefficients(KAPSpectrumAnalyzer spectrumAnalyzer,
                                                        float directionX, float directionY, float directionZ,
                                                        float* coefs) {
    guardedVoid([&] {
        trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(spectrumAnalyzer, directionX, directionY,
                                                                directionZ, coefs);
    });
}

void KAP_SpectrumAnalyzerGetSpectrumAmbisonic(KAPSpectrumAnalyzer spectrumAnalyzer, const float* coefs,
                                              float* spectrum) {
    guardedVoid([&] { trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(spectrumAnalyzer, coefs, spectrum); });
}

trxResult KAP_AssignRayCastCallback(TRXA_RAYCAST_CALLBACK callback) {
    // Registered on the current context only, so after a rebuild the callback has to be assigned
    // again.
    return onContext([&](trxAudioContext ctx) { return trxAudio_AssignRaycastCallback(ctx, callback); });
}

// The game's ray casts run on this thread under the layer's lock; the lock is
// recursive, so the callback may call back into the layer.
void KAP_UpdateRoomModel() {
    onContextVoid([](trxAudioContext ctx) { trxAudio_UpdateRoomModel(ctx); });
}

void KAP_GetRoomDimensions(float* roomDimensions, float* reflectionsCoefs, trxAudioVector3f* position) {
    onContextVoid([&](trxAudioContext ctx) {
        trxAudio_GetRoomDimensions(ctx, roomDimensions, reflectionsCoefs, position);
    });
}

void KAP_GetRaycastHits(trxAudioVector3f* points, trxAudioVector3f* normals, int32_t length) {
    onContextVoid([&](trxAudioContext ctx) { trxAudio_GetRaycastHits(ctx, points, normals, length); });
}
