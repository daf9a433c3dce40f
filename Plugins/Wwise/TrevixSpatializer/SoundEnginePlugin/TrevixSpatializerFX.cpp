/*
 * Registers a mixer plug-in and a per-voice attachment effect with the host through a linked list,
 * and builds every plug-in object in the host allocator's memory. TrevixSpatializerFX binds each
 * connected voice to a spatializer slot from the layer and stores that slot as the input's user
 * data. Each block, ConsumeInput chooses one path per voice: spatialize mono into a private
 * two-channel buffer, decode first-order ambisonics into the same buffer, or let the host pan the
 * voice. The private buffer is then ramped into channels 0 and 1 of the bus. OnMixDone adds
 * draining tails and the shared reverb, and OnEffectsProcessed applies the newest bus parameters
 * to the room model. Disconnected slots drain their tails, and Term frees what is left.
 */
#include "TrevixSpatializerFX.h"

#include "KAP_Utils.h"

#include <algorithm>
#include <cstdio>
#include <new>

// ---------------------------------------------------------------------------
// Registration with the host

namespace {
// The macOS builds ship the list already linked; the Android builds link it
// when the library loads.
#if defined(TRX_PLATFORM_MACOS)
constexpr bool kListLinkedAtBuild = true;
#else
constexpr bool kListLinkedAtBuild = false;
#endif
} // namespace

// The mixer entry. Its pNext stays null when the list is linked at build time, which makes it the
// end of the list; otherwise the load-time constructor sets it.
AK::PluginRegistration TrevixSpatializerWwiseRegistration = {nullptr,
                                                             AkPluginTypeMixer,
                                                             AKEFFECTID_TREVIX,
                                                             AKEFFECTID_TREVIXSPATIALIZER,
                                                             CreateTrevixSpatializerFX,
                                                             CreateTrevixSpatializerFXParams,
                                                             nullptr,
                                                             nullptr,
                                                             nullptr,
                                                             nullptr};
// The attachment entry has a parameter factory but no plug-in factory, so it only carries
// per-voice settings. On macOS it heads the list as attachment, then mixer, then null.
AK::PluginRegistration TrevixSpatializerAttachmentRegistration = {
    kListLinkedAtBuild ? &TrevixSpatializerWwiseRegistration : nullptr,
    AkPluginTypeEffect,
    AKEFFECTID_TREVIX,
    AKEFFECTID_TREVIXSPATIALIZER_ATTACHMENT,
    nullptr,
    CreateTrevixSpatializerFXAttachmentParams,
    nullptr,
    nullptr,
    nullptr,
    nullptr};
// The head the host walks. It is a constant initializer, so it is set before any dynamic
// initializer runs.
AK::PluginRegistration* g_pAKPluginList =
    kListLinkedAtBuild ? &TrevixSpatializerAttachmentRegistration : nullptr;
AK::PluginRegistration* TrevixSpatializerWwise_linkonceonly = &TrevixSpatializerWwiseRegistration;

namespace {
// A static object whose constructor runs when the library loads.
struct LinkRegistrationsAtLoad {
    LinkRegistrationsAtLoad() {
        if (kListLinkedAtBuild)
            return;
        // The mixer entry must take the old head before the head is replaced; in the other order,
        // the entries already on the list would be lost.
        TrevixSpatializerWwiseRegistration.pNext = g_pAKPluginList;
        TrevixSpatializerAttachmentRegistration.pNext = &TrevixSpatializerWwiseRegistration;
        g_pAKPluginList = &TrevixSpatializerAttachmentRegistration;
    }
} s_linkRegistrationsAtLoad;

// Builds T in place in host memory and returns null if the allocation fails. Such an object has to
// be destroyed explicitly and freed through the same allocator, as Term does.
template <typename T, typename Base> Base* CreateInHostMemory(AK::IAkPluginMemAlloc* allocator) {
    void* memory = allocator->Malloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}
} // namespace

AK::IAkPlugin* CreateTrevixSpatializerFX(AK::IAkPluginMemAlloc* in_pAllocator) {
    return CreateInHostMemory<TrevixSpatializerFX, AK::IAkPlugin>(in_pAllocator);
}

AK::IAkPluginParam* CreateTrevixSpatializerFXParams(AK::IAkPluginMemAlloc* in_pAllocator) {
    return CreateInHostMemory<TrevixSpatializerFXParams, AK::IAkPluginParam>(in_pAllocator);
}

// ReadAttachment later reads these objects back from each voice's input parameters.
AK::IAkPluginParam* CreateTrevixSpatializerFXAttachmentParams(AK::IAkPluginMemAlloc* in_pAllocator) {
    return CreateInHostMemory<TrevixSpatializerFXAttachmentParams, AK::IAkPluginParam>(in_pAllocator);
}

// Always false, so PlaceVoice takes its emitter-listener pair path only when the voice has no
// voice info.
bool IsWwiseAuthoringTool() {
    return false;
}

// ---------------------------------------------------------------------------
// Host queries shared by the spatialized and the ambisonic voices

namespace {

// The user data of an input whose voice was handed to the host once more.
void* const kHostMixMarker = reinterpret_cast<void*>(1);

// The alignment the engine wants of every sample block.
constexpr uintptr_t kEngineAlignment = 16;

// Room for the two volume matrices of a voice mixed by the host, on the stack.
constexpr AkUInt32 kMaxHostMixMatrixSize = 1024;

// Fills the listener that hears the voice; false when the host gives none.
bool QueryListener(AK::IAkVoicePluginInfo* voiceInfo, AkListener& listener) {
    // Starts from an unscaled, spatialized listener; the host's call may overwrite these fields.
    listener.bSpatialized = true;
    listener.fScalingFactor = 1.0f;
#if TRX_WWISE_GENERATION == 2016
    return voiceInfo->GetListenerData(1, listener) == AK_Success;
#else
    // Room for up to 8 listeners, but only the first one is used. The short-circuit reads
    // listenerIds[0] only after the host reported at least one listener.
    AkGameObjectID listenerIds[8];
    AkUInt32 count = 8;
    return voiceInfo->GetListeners(listenerIds, count) && count > 0 &&
           voiceInfo->GetListenerData(listenerIds[0], listener) == AK_Success;
#endif
}

// The host's frame has z pointing the other way from the interface's.
void PushListener(const AkListener& listener, float globalScale) {
    const AkVector& p = listener.position.Position();
    const AkVector& f = listener.position.OrientationFront();
    const AkVector& t = listener.position.OrientationTop();
    // Example: the host position (1, 2, 3) reaches the layer as (1, 2, -3), and a front vector of
    // (0, 0, 1) becomes (0, 0, -1).
    KAP_SetListenerVectors(p.X, p.Y, -p.Z, f.X, f.Y, -f.Z, t.X, t.Y, -t.Z, globalScale);
}

void PushEmitter(KAPSpatializerInstance* slot, const AkVector& p, float globalScale) {
    KAP_SetSoundPositionXYZ(slot, p.X, p.Y, -p.Z, globalScale);
}

} // namespace

bool ProcessAmbisonic_1stOrder(AK::IAkVoicePluginInfo* voiceInfo, int32_t bufferSize, float globalScale,
                               KAPAmbisonicInstance* asi, const float* In0, const float* In1,
                               const float* In2, const float* In3, float* OutLeft, float* OutRight) {
    AkListener listener;
    // If the query fails, no listener is pushed for this block.
    if (QueryListener(voiceInfo, listener))
        PushListener(listener, globalScale);
    // The layer's scratch buffers hold one block of its own length.
    if (bufferSize > s_kap_globals.kap_BufferSize)
        return false;
    float* in = nullptr;
    float* out = nullptr;
    // These are the layer's shared scratch buffers; any nonzero status aborts the decode.
    if (KAP_GetAmbisonicScratchBuffers(&in, &out) != 0)
        return false;
    const float* const inputs[4] = {In0, In1, In2, In3};
    // The four planar channels are interleaved, decoded to interleaved stereo and split into left
    // and right. The function returns true only when every step returns 0.
    if (KAP_ChannelsToInterleaved(inputs, 4, bufferSize, in) != 0)
        return false;
    if (KAP_SpatializeAmbisonicInterleaved(asi, in, out) != 0)
        return false;
    float* const outputs[2] = {OutLeft, OutRight};
    return KAP_InterleavedToChannels(out, outputs, 2, bufferSize) == 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

TrevixSpatializerFX::TrevixSpatializerFX() = default;

AKRESULT TrevixSpatializerFX::GetPluginInfo(AkPluginInfo& out_rPluginInfo) {
    out_rPluginInfo.eType = AkPluginTypeMixer;
    out_rPluginInfo.uBuildVersion = kTrevixPluginBuildVersion;
    // In place: the mixer writes into the bus buffer the host passes to it.
    out_rPluginInfo.bIsInPlace = true;
    out_rPluginInfo.bIsAsynchronous = false;
    return AK_Success;
}

AKRESULT TrevixSpatializerFX::Init(AK::IAkPluginMemAlloc* in_pAllocator,
                                   AK::IAkMixerPluginContext* in_pMixerPluginContext,
                                   AK::IAkPluginParam* in_pParams, AkAudioFormat& in_rFormat) {
    m_uSampleRate = in_rFormat.uSampleRate;
    m_uMaxProcessingBlockSize = in_pMixerPluginContext->GlobalContext()->GetMaxBufferLength();
    m_pEffectContext = in_pMixerPluginContext;
    m_pAllocator = in_pAllocator;
    m_pSharedParams = static_cast<TrevixSpatializerFXParams*>(in_pParams);
    // Taking the first snapshot into both params and prevParams, and clearing the change bits,
    // means the first frame sees no parameter change.
    m_pSharedParams->GetParams(m_fxInfo.params);
    m_fxInfo.prevParams = m_fxInfo.params;
    m_pSharedParams->m_paramChangeHandler.ResetAllParamChanges();
    m_mapInputs.Init(in_pAllocator);

    // The size covers every bus channel for one full block. Example: stereo at 1024 frames gives 2
    // * 1024 * 4 = 8192 bytes.
    m_uCustomMixBufferSize =
        in_rFormat.GetNumChannels() * m_uMaxProcessingBlockSize * static_cast<AkUInt32>(sizeof(float));
    void* mixData = in_pAllocator->Malloc(m_uCustomMixBufferSize);
    if (!mixData) {
        m_pEffectContext->PostMonitorMessage("[Trevix] Error: could not allocate spatializer plugin",
                                             AK::Monitor::ErrorLevel_Error);
        return AK_Fail;
    }
    // It is attached with 0 valid frames and the bus layout, so GetChannel(c) starts c times the
    // block size into the data.
    m_customMixBuffer.AttachContiguousDeinterleavedData(
        mixData, static_cast<AkUInt16>(m_uMaxProcessingBlockSize), 0, in_rFormat.channelConfig);

    const TrevixSpatializerFXParamsBus& bus = m_fxInfo.params;
    // A nonzero status means the layer could not build its context, and Init fails.
    if (KAP_InitSpatializerContext(static_cast<int32_t>(m_uSampleRate),
                                   static_cast<int32_t>(m_uMaxProcessingBlockSize), bus.fReflectionsRangeMin,
                                   bus.fReflectionsRangeMax) != 0) {
        m_pEffectContext->PostMonitorMessage("[Trevix] Error: could not initialize spatializer contexts.",
                                             AK::Monitor::ErrorLevel_Error);
        return AK_Fail;
    }
    // One aligned block, used both for the stereo downmix and for copies of unaligned mono input.
    m_scratchBufferMono = static_cast<float*>(
        KapUtil::AlignedMalloc(m_uMaxProcessingBlockSize * sizeof(float), kEngineAlignment));
    if (!m_scratchBufferMono) {
        m_pEffectContext->PostMonitorMessage("[Trevix] Error: could not allocate spatializer plugin",
                                             AK::Monitor::ErrorLevel_Error);
        return AK_Fail;
    }
    // Pushes the bus's room settings before the first block is rendered.
    ApplyRoomModel();
    return AK_Success;
}

AKRESULT TrevixSpatializerFX::Term(AK::IAkPluginMemAlloc* in_pAllocator) {
    // The bus is gone, so its tails have nowhere to sound; another bus must not mix them.
    KAP_FreeTailsOf(this);
    KapUtil::AlignedFree(m_scratchBufferMono);
    m_scratchBufferMono = nullptr;
    m_mapInputs.Term();
    if (void* mixData = m_customMixBuffer.DetachContiguousDeinterleavedData())
        in_pAllocator->Free(mixData);
    // The object itself is destroyed and freed last; no member may be touched after this.
    this->~TrevixSpatializerFX();
    in_pAllocator->Free(this);
    return AK_Success;
}

AKRESULT TrevixSpatializerFX::Reset() {
    // Zeroes the whole private buffer by its byte size. If Init never attached the buffer, nothing
    // happens.
    if (m_customMixBuffer.pData)
        std::memset(m_customMixBuffer.pData, 0, m_uCustomMixBufferSize);
    return AK_Success;
}

void TrevixSpatializerFX::OnInputConnected(AK::IAkMixerInputContext* in_pInput) {
    m_pSharedParams->GetParams(m_fxInfo.params);
    _TrevixSpatializerFXAttachmentParams attachment;
    const bool hasAttachment = ReadAttachment(in_pInput, attachment);

    // With no free slot the user data is null, so the voice gets no slot and is mixed by the host.
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    if (!slot) {
        in_pInput->SetUserData(nullptr);
        return;
    }
    // A slot still bound to an earlier input is taken from that input, so the earlier input no
    // longer finds it as its own.
    if (slot->cas_pInput)
        slot->cas_pInput->SetUserData(nullptr);
    KAP_ResetSpatializerInstance(slot);
    slot->cas_flags = 0;
    // Reflections stay off unless an attachment turns them on.
    KAP_SetDisableReflectionsOnSound(slot, !(hasAttachment && attachment.bEnableReflections));
    KAP_SetAudioSourceFlags(slot);
    // Only an ambisonic attachment gets an ambisonic instance, which DecodeAmbisonic needs.
    if (hasAttachment && attachment.bAmbisonic)
        KAP_GetAvailableAmbisonicInstance(&slot->cas_ambisonicInstance, 1);
    // The binding is recorded both ways; OwnSlot later checks that they still agree.
    slot->cas_pInput = in_pInput;
    slot->cas_pMixer = this;
    in_pInput->SetUserData(slot);
}

void TrevixSpatializerFX::OnInputDisconnected(AK::IAkMixerInputContext* in_pInput) {
    KAPSpatializerInstance* slot = OwnSlot(in_pInput);
    // Only a slot this input still owns is released.
    if (!slot)
        return;
    slot->cas_pInput = nullptr;
    KAP_FreeAmbisonicInstance(slot->cas_ambisonicInstance);
    slot->cas_ambisonicInstance = nullptr;
    // The slot goes to the drain list rather than being freed, so its tail keeps sounding through
    // KAP_DrainTailsOf in OnMixDone.
    KAP_AddSpatializerInstanceToDrainTail(slot);
}

void TrevixSpatializerFX::OnMixDone(AkAudioBuffer* io_pMixBuffer) {
    if (io_pMixBuffer->NumChannels() < 2) {
        PostWarning("[Trevix] Warning: Invalid number of channels in MixDone.");
        return;
    }
    // The tails and the reverberation are rendered one layer block at a time.
    if (!LayerBlockFits(io_pMixBuffer))
        return;
    float* left = io_pMixBuffer->GetChannel(0);
    float* right = io_pMixBuffer->GetChannel(1);
    // A status of 0 marks the whole block as valid, so the bus is kept even when no voice fed it
    // this frame.
    if (KAP_DrainTailsOf(this, left, right) == 0) {
        io_pMixBuffer->eState = AK_DataReady;
        io_pMixBuffer->uValidFrames = io_pMixBuffer->uMaxFrames;
    }
    bool isProcessing = false;
    // The reverb marks the block valid only while it reports that it is processing.
    if (KAP_MixInSharedReverb(left, right, &isProcessing) == 0 && isProcessing) {
        io_pMixBuffer->eState = AK_DataReady;
        io_pMixBuffer->uValidFrames = io_pMixBuffer->uMaxFrames;
    }
}

void TrevixSpatializerFX::OnEffectsProcessed(AkAudioBuffer*) {
    // Runs after the bus effects each frame, so parameter changes reach the room model once per
    // frame.
    ApplyRoomModel();
    m_fxInfo.prevParams = m_fxInfo.params;
    m_pSharedParams->m_paramChangeHandler.ResetAllParamChanges();
}

KAPSpatializerInstance* TrevixSpatializerFX::OwnSlot(AK::IAkMixerInputContext* input) {
    void* userData = input->GetUserData();
    auto* slot = static_cast<KAPSpatializerInstance*>(userData);
    // The marker value and pointers the layer does not index as slots are not slots.
    if (userData == kHostMixMarker || KAP_SpatializerInstanceToIndex(slot) < 0)
        return nullptr;
    // A rebuild of the layer frees every slot under its voice, and another
    // voice may have taken it since.
    return slot->cas_pInput == input ? slot : nullptr;
}

bool TrevixSpatializerFX::ReadAttachment(AK::IAkMixerInputContext* input,
                                         _TrevixSpatializerFXAttachmentParams& out) {
    const AK::IAkPluginParam* params = input->GetInputParam();
    if (!params)
        return false;
    // Assumes that any input parameter object on this mixer is an attachment parameter object.
    static_cast<const TrevixSpatializerFXAttachmentParams*>(params)->GetParams(out);
    return true;
}

void TrevixSpatializerFX::PostWarning(const char* message) {
    m_pEffectContext->PostMonitorMessage(message, AK::Monitor::ErrorLevel_Message);
}

void TrevixSpatializerFX::ApplyRoomModel() {
    const TrevixSpatializerFXParamsBus& bus = m_fxInfo.params;
    // Zero-initialized, so any field not set here reaches the layer as 0.
    KAPRoomModel room = {};
    room.rm_Enable = bus.bEnableRoomModeling;
    room.rm_ReverbOn = bus.bReverbOn;
    room.rm_Dimensions[0] = bus.fRoomSizeX;
    room.rm_Dimensions[1] = bus.fRoomSizeY;
    room.rm_Dimensions[2] = bus.fRoomSizeZ;
    // Reflection coefficients go in the order left, right, up, down, behind, front.
    room.rm_ReflectionKs[0] = bus.fReflectLeft;
    room.rm_ReflectionKs[1] = bus.fReflectRight;
    room.rm_ReflectionKs[2] = bus.fReflectUp;
    room.rm_ReflectionKs[3] = bus.fReflectDown;
    room.rm_ReflectionKs[4] = bus.fReflectBehind;
    room.rm_ReflectionKs[5] = bus.fReflectFront;
    room.rm_SharedReverbRangeMin = bus.fReflectionsRangeMin;
    room.rm_SharedReverbRangeMax = bus.fReflectionsRangeMax;
    KAP_EnableEarlyReflections(room);
}

bool TrevixSpatializerFX::LayerBlockFits(const AkAudioBuffer* hostBuffer) const {
    // A negative layer size is clamped to 0 and then rejected. Example: layer block 512, plug-in
    // block 512 and buffer 512 fit; a buffer of 256 does not.
    const AkUInt32 layerBlock = static_cast<AkUInt32>(std::max(s_kap_globals.kap_BufferSize, 0));
    return layerBlock > 0 && layerBlock == m_uMaxProcessingBlockSize && hostBuffer->uMaxFrames == layerBlock;
}

bool TrevixSpatializerFX::CanRender(const AkAudioBuffer* inputBuffer, const AkAudioBuffer* mixBuffer) const {
    // Voices are rendered into a channel pair, which a one-channel bus does not have.
    return m_customMixBuffer.NumChannels() >= 2 && mixBuffer->NumChannels() >= 2 &&
           LayerBlockFits(inputBuffer) && LayerBlockFits(mixBuffer);
}

// ---------------------------------------------------------------------------
// Per-input processing

void TrevixSpatializerFX::ConsumeInput(AK::IAkMixerInputContext* in_pInputContext, AkRamp in_baseVolume,
                                       AkRamp in_emitListVolume, AkAudioBuffer* io_pInputBuffer,
                                       AkAudioBuffer* io_pMixBuffer) {
    m_pSharedParams->GetParams(m_fxInfo.params);
    const TrevixSpatializerFXParamsBus& bus = m_fxInfo.params;
    _TrevixSpatializerFXAttachmentParams attachment;
    const bool hasAttachment = ReadAttachment(in_pInputContext, attachment);

    const AkUInt32 inCh = io_pInputBuffer->NumChannels();
    const AkUInt32 outCh = io_pMixBuffer->NumChannels();
    // Example: a 2.1 bus has 3 channels with LFE and counts as 2, so it qualifies; a 5.1 bus
    // counts as 5 and never does.
    const AkUInt32 outFull = outCh - (outCh > 0 && io_pMixBuffer->channelConfig.HasLFE() ? 1 : 0);
    const bool candidate = (inCh == 1 || inCh == 2) && outFull == 2 &&
                           !(hasAttachment && attachment.bBypass) && !bus.bBypass &&
                           in_pInputContext->IsSpatializationEnabled();
    // The panner is asked for only when the voice is a candidate.
    const AkPannerType panner = candidate ? in_pInputContext->GetPannerType() : Ak2D;

    // The raw user data is kept because OwnSlot hides the marker value.
    void* userData = in_pInputContext->GetUserData();
    KAPSpatializerInstance* slot = OwnSlot(in_pInputContext);
    const AkUInt32 numPositions = in_pInputContext->GetNum3DPositions();

    if (numPositions > 1) {
        // The warning is posted once per slot, and the voice falls through to the host mix.
        if (slot && !(slot->cas_warningFlags & casWarning_MultiPos)) {
            PostWarning(
                "[Trevix] Warning: Multi-Position mode not currently supported. Bypassing spatializer for "
                "these sounds.");
            slot->cas_warningFlags |= casWarning_MultiPos;
        }
    } else if (candidate && panner == Ak3D && slot && CanRender(io_pInputBuffer, io_pMixBuffer)) {
        Spatialize(slot, in_pInputContext, hasAttachment ? &attachment : nullptr, in_baseVolume,
                   in_emitListVolume, io_pInputBuffer, io_pMixBuffer);
        // The mixed frame count follows the input's valid frames.
        io_pMixBuffer->uValidFrames = io_pInputBuffer->uValidFrames;
        return;
    }

    // Example: an emitter ramp of 0.5 to 0.8 times a base ramp of 1 to 0.5 gives 0.5 to 0.4.
    const AkRamp voiceRamp = {in_emitListVolume.fPrev * in_baseVolume.fPrev,
                              in_emitListVolume.fNext * in_baseVolume.fNext};
    // A marked input is mixed with its ramp starting from 0, so it fades in. Clearing the marker
    // lets later blocks use the full ramp.
    if (userData == kHostMixMarker) {
        in_pInputContext->SetUserData(nullptr);
        MixThroughHost(in_pInputContext, 0.0f, voiceRamp.fNext, io_pInputBuffer, io_pMixBuffer);
    } else if (!(hasAttachment && slot && attachment.bAmbisonic) ||
               !DecodeAmbisonic(slot, in_pInputContext, attachment, voiceRamp, io_pInputBuffer,
                                io_pMixBuffer)) {
        // Reached when the voice is not ambisonic with a slot, or when decoding failed.
        MixThroughHost(in_pInputContext, voiceRamp.fPrev, voiceRamp.fNext, io_pInputBuffer, io_pMixBuffer);
    }
    io_pMixBuffer->uValidFrames = io_pInputBuffer->uValidFrames;
}

bool TrevixSpatializerFX::DecodeAmbisonic(KAPSpatializerInstance* slot, AK::IAkMixerInputContext* input,
                                          const _TrevixSpatializerFXAttachmentParams& attachment, AkRamp ramp,
                                          AkAudioBuffer* inputBuffer, AkAudioBuffer* mixBuffer) {
    const AkUInt32 inCh = inputBuffer->NumChannels();
    // First order needs exactly 4 channels. This warning is posted on every block with a wrong
    // count.
    if (inCh != 4) {
        char message[128];
        std::snprintf(
            message, sizeof(message),
            "[Trevix] Warning: Ambisonic sound specified; number of input channels %u are incorrect.",
            static_cast<unsigned>(inCh));
        PostWarning(message);
        return false;
    }
    AK::IAkVoicePluginInfo* voiceInfo = input->GetVoiceInfo();
    if (!voiceInfo || !CanRender(inputBuffer, mixBuffer))
        return false;
    KAP_SetAmbisonicSpeakerLayout(slot->cas_ambisonicInstance, attachment.bAmbisonicVSpeakerMode
                                                                   ? KAPAmbisonicInstance::VirtualSpeakerMode
                                                                   : KAPAmbisonicInstance::TrevixAmbiMode);
    // Renders one full plug-in block into channels 0 and 1 of the private buffer.
    if (!ProcessAmbisonic_1stOrder(voiceInfo, static_cast<int32_t>(m_uMaxProcessingBlockSize),
                                   m_fxInfo.params.fGlobalScale, slot->cas_ambisonicInstance,
                                   inputBuffer->GetChannel(0), inputBuffer->GetChannel(1),
                                   inputBuffer->GetChannel(2), inputBuffer->GetChannel(3),
                                   m_customMixBuffer.GetChannel(0), m_customMixBuffer.GetChannel(1)))
        return false;
    // The private buffer is ramped into the bus with the voice's combined gain.
    MixOutputPair(ramp.fPrev, ramp.fNext, mixBuffer);
    return true;
}

void TrevixSpatializerFX::Spatialize(KAPSpatializerInstance* slot, AK::IAkMixerInputContext* input,
                                     const _TrevixSpatializerFXAttachmentParams* attachment,
                                     AkRamp baseVolume, AkRamp emitListVolume, AkAudioBuffer* inputBuffer,
                                     AkAudioBuffer* mixBuffer) {
    const TrevixSpatializerFXParamsBus& bus = m_fxInfo.params;
    const float globalScale = bus.fGlobalScale;
    const bool stereo = inputBuffer->NumChannels() == 2;
    // Posted once per slot; the mix keeps only the mono downmix.
    if (stereo && !(slot->cas_warningFlags & casWarning_StereoToMono)) {
        PostWarning("[Trevix] Warning: collapsing stereo sound to mono for spatialization.");
        slot->cas_warningFlags |= casWarning_StereoToMono;
    }
    PlaceVoice(slot, input, globalScale);

    // The host attenuates by distance unless the engine does it by inverse square.
    float rangeMin = 1.0f;
    float rangeMax = 100.0f;
    float radius = 0.0f;
    // Combined host gain, used when the host attenuates by distance.
    AkRamp ramp = {baseVolume.fPrev * emitListVolume.fPrev, baseVolume.fNext * emitListVolume.fNext};
    if (attachment) {
        // The reflection setting is refreshed on every block from the attachment.
        KAP_SetDisableReflectionsOnSound(slot, !attachment->bEnableReflections);
        KAP_SetAudioSourceFlags(slot);
        rangeMin = attachment->fAttenuationRangeMin;
        rangeMax = attachment->fAttenuationRangeMax;
        radius = attachment->fVolumetricRadius;
    }
    if (attachment && attachment->bUseInvSquareAttenuation) {
        KAP_SetAttenuationInverseSquare(slot);
        float hostMaxDistance = 0.0f;
        if (input->GetMaxAttenuationDistance(hostMaxDistance))
            rangeMax = hostMaxDistance * globalScale;
        // Only the base volume is kept, so the host's distance gain is not applied on top of the
        // engine's.
        ramp = baseVolume;
    } else {
        // With fixed attenuation at 1, distance loudness comes only from the host's
        // emitter-listener ramp.
        KAP_SetAttenuationFixed(slot, 1.0f);
    }
    KAP_SetAttenuationRange(slot, rangeMin, rangeMax);
    KAP_SetSourceRadius(slot, radius);

    // Example: -6 dB gives about 0.501, so a ramp of 1 to 0.5 becomes 0.501 to 0.251.
    const float busGain = KapUtil::dbToLinear(bus.fGain);
    const float rampPrev = ramp.fPrev * busGain;
    const float rampNext = ramp.fNext * busGain;
    slot->cas_gainPrev = rampPrev;
    float spatializerPrev = 1.0f;
    float spatializerNext = 1.0f;
    float hostPrev = rampPrev;
    float hostNext = rampNext;
    // Normally the engine renders at unity and the host applies the ramp; with this flag set the
    // engine applies the ramp and the host mixes at unity.
    if (bus.bDEBUGMisc) {
        std::swap(spatializerPrev, hostPrev);
        std::swap(spatializerNext, hostNext);
    }

    const float* mono = inputBuffer->GetChannel(0);
    if (stereo) {
        // Stereo input is folded into the aligned scratch block.
        KAP_StereoToMono(inputBuffer->GetChannel(0), inputBuffer->GetChannel(1), m_scratchBufferMono);
        mono = m_scratchBufferMono;
    } else if (reinterpret_cast<uintptr_t>(mono) % kEngineAlignment != 0) {
        // The engine refuses an unaligned block; the voice is still to be heard.
        std::memcpy(m_scratchBufferMono, mono, m_uMaxProcessingBlockSize * sizeof(float));
        mono = m_scratchBufferMono;
    }
    uint32_t status = 0;
    // Writes left and right into channels 0 and 1 of the private buffer.
    KAP_Spatialize(slot, 0, &status, mono, m_customMixBuffer.GetChannel(0), m_customMixBuffer.GetChannel(1),
                   spatializerNext, spatializerPrev);
    MixOutputPair(hostPrev, hostNext, mixBuffer);
}

void TrevixSpatializerFX::PlaceVoice(KAPSpatializerInstance* slot, AK::IAkMixerInputContext* input,
                                     float globalScale) {
    AK::IAkVoicePluginInfo* voiceInfo = input->GetVoiceInfo();
    if (!voiceInfo || IsWwiseAuthoringTool()) {
        // Without the game object only the host's emitter-listener pair is known.
        AkEmitterListenerPair pair;
        // If the host gives no pair, no position is pushed for this block.
        if (input->Get3DPosition(0, pair) != AK_Success)
            return;
#if TRX_WWISE_GENERATION == 2016
        // The distance is floored at 0.1 before it is handed to the layer.
        KAP_SetSoundPositionDAE(slot, std::max(pair.Distance(), 0.1f), pair.Azimuth(), pair.Elevation(),
                                globalScale);
#else
        PushEmitter(slot, pair.Position().Position(), globalScale);
#endif
        return;
    }
    AkListener listener;
    if (QueryListener(voiceInfo, listener))
        PushListener(listener, globalScale);
    AkSoundPosition emitter;
    // Uses the game object's first position only.
    if (voiceInfo->GetGameObjectPosition(0, emitter) == AK_Success)
        PushEmitter(slot, emitter.Position(), globalScale);
}

void TrevixSpatializerFX::MixThroughHost(AK::IAkMixerInputContext* input, float prev, float next,
                                         AkAudioBuffer* inputBuffer, AkAudioBuffer* mixBuffer) {
    const AkUInt32 numIn = inputBuffer->NumChannels();
    const AkUInt32 numOut = mixBuffer->NumChannels();
    const size_t matrixSize = AK::SpeakerVolumes::Matrix::GetRequiredSize(numIn, numOut);
    // A channel layout beyond the stack's room is not mixed rather than overrun it.
    if (matrixSize > kMaxHostMixMatrixSize * sizeof(AkReal32))
        return;
    AkReal32 prevVolumes[kMaxHostMixMatrixSize];
    AkReal32 nextVolumes[kMaxHostMixMatrixSize];
    // Zeroed first, so any entry the host does not write stays silent.
    std::memset(prevVolumes, 0, matrixSize);
    std::memset(nextVolumes, 0, matrixSize);
    input->GetSpatializedVolumes(prevVolumes, nextVolumes);
    m_pEffectContext->GlobalContext()->MixNinNChannels(inputBuffer, mixBuffer, prev, next, prevVolumes,
                                                       nextVolumes);
}

void TrevixSpatializerFX::MixOutputPair(float prev, float next, AkAudioBuffer* mixBuffer) {
    AK::IAkGlobalPluginContext* host = m_pEffectContext->GlobalContext();
    // Only bus channels 0 and 1 receive the private pair, ramped over the bus's full block; other
    // bus channels are untouched.
    for (AkUInt32 channel = 0; channel < 2; ++channel)
        host->MixChannel(m_customMixBuffer.GetChannel(channel), mixBuffer->GetChannel(channel), prev, next,
                         mixBuffer->uMaxFrames);
}
