#pragma once

#include "AkPlugin.h"
#include "KAP_Global.h"
#include "TRXAudio_Platform.h"
#include "TrevixSpatializerFXAttachmentParams.h"
#include "TrevixSpatializerFXParams.h"

// Identifiers of the host's plug-in registry, stored in sound banks.
constexpr AkUInt32 AKEFFECTID_TREVIX = 266;
constexpr AkUInt32 AKEFFECTID_TREVIXSPATIALIZER = 146;
constexpr AkUInt32 AKEFFECTID_TREVIXSPATIALIZER_ATTACHMENT = 501;

// The plug-in build version reported to the host: its generation × 256 + 1.
constexpr AkUInt32 kTrevixPluginBuildVersion = TRX_WWISE_GENERATION * 256 + 1;

// The host finds the library's plug-ins through this list.
extern "C" {
TRX_EXPORT extern AK::PluginRegistration* g_pAKPluginList;
TRX_EXPORT extern AK::PluginRegistration TrevixSpatializerWwiseRegistration;
TRX_EXPORT extern AK::PluginRegistration TrevixSpatializerAttachmentRegistration;
TRX_EXPORT extern AK::PluginRegistration* TrevixSpatializerWwise_linkonceonly;
}

TRX_EXPORT AK::IAkPlugin* CreateTrevixSpatializerFX(AK::IAkPluginMemAlloc* in_pAllocator);
TRX_EXPORT AK::IAkPluginParam* CreateTrevixSpatializerFXParams(AK::IAkPluginMemAlloc* in_pAllocator);
TRX_EXPORT AK::IAkPluginParam*
CreateTrevixSpatializerFXAttachmentParams(AK::IAkPluginMemAlloc* in_pAllocator);

// The spatializer has no authoring-tool build.
bool IsWwiseAuthoringTool();

// Decodes one block of a four-channel first-order voice into OutLeft and
// OutRight through the instance's stream, with the voice's listener pushed
// first; false when nothing was decoded.
bool ProcessAmbisonic_1stOrder(AK::IAkVoicePluginInfo* voiceInfo, int32_t bufferSize, float globalScale,
                               KAPAmbisonicInstance* asi, const float* In0, const float* In1,
                               const float* In2, const float* In3, float* OutLeft, float* OutRight);

// The mixer effect of a bus: renders its 3D voices binaurally into the bus,
// decodes its ambisonic voices and leaves every other voice to the host.
class TrevixSpatializerFX : public AK::IAkMixerEffectPlugin {
public:
    struct Input {
        bool bVisited;
        AK::SpeakerVolumes::MatrixPtr mxPrevVolumes;
    };
    typedef AkMixerInputMap<AK::IAkMixerInputContext*, Input> InputBuffersMap;

    TrevixSpatializerFX();
    TrevixSpatializerFX(const TrevixSpatializerFX&) = delete;
    TrevixSpatializerFX& operator=(const TrevixSpatializerFX&) = delete;
    ~TrevixSpatializerFX() override = default;

    AKRESULT Term(AK::IAkPluginMemAlloc* in_pAllocator) override;
    AKRESULT Reset() override;
    AKRESULT GetPluginInfo(AkPluginInfo& out_rPluginInfo) override;
    AKRESULT Init(AK::IAkPluginMemAlloc* in_pAllocator, AK::IAkMixerPluginContext* in_pMixerPluginContext,
                  AK::IAkPluginParam* in_pParams, AkAudioFormat& in_rFormat) override;
    void OnInputConnected(AK::IAkMixerInputContext* in_pInput) override;
    void OnInputDisconnected(AK::IAkMixerInputContext* in_pInput) override;
    void ConsumeInput(AK::IAkMixerInputContext* in_pInputContext, AkRamp in_baseVolume,
                      AkRamp in_emitListVolume, AkAudioBuffer* io_pInputBuffer,
                      AkAudioBuffer* io_pMixBuffer) override;
    void OnMixDone(AkAudioBuffer* io_pMixBuffer) override;
    void OnEffectsProcessed(AkAudioBuffer* io_pMixBuffer) override;
    void OnFrameEnd(AkAudioBuffer*, AK::IAkMetering*) override {}

private:
    // The slot named by the input's user data, when it is still bound to that input.
    static KAPSpatializerInstance* OwnSlot(AK::IAkMixerInputContext* input);
    static bool ReadAttachment(AK::IAkMixerInputContext* input, _TrevixSpatializerFXAttachmentParams& out);

    void PostWarning(const char* message);
    void ApplyRoomModel();
    // True when one block of the plug-in layer fits the effect's and the host's buffers.
    bool LayerBlockFits(const AkAudioBuffer* hostBuffer) const;
    // True when a voice's block can be rendered into the output pair and mixed into the bus.
    bool CanRender(const AkAudioBuffer* inputBuffer, const AkAudioBuffer* mixBuffer) const;
    void Spatialize(KAPSpatializerInstance* slot, AK::IAkMixerInputContext* input,
                    const _TrevixSpatializerFXAttachmentParams* attachment, AkRamp baseVolume,
                    AkRamp emitListVolume, AkAudioBuffer* inputBuffer, AkAudioBuffer* mixBuffer);
    void PlaceVoice(KAPSpatializerInstance* slot, AK::IAkMixerInputContext* input, float globalScale);
    bool DecodeAmbisonic(KAPSpatializerInstance* slot, AK::IAkMixerInputContext* input,
                         const _TrevixSpatializerFXAttachmentParams& attachment, AkRamp ramp,
                         AkAudioBuffer* inputBuffer, AkAudioBuffer* mixBuffer);
    void MixThroughHost(AK::IAkMixerInputContext* input, float prev, float next, AkAudioBuffer* inputBuffer,
                        AkAudioBuffer* mixBuffer);
    void MixOutputPair(float prev, float next, AkAudioBuffer* mixBuffer);

    TrevixSpatializerFXParams* m_pSharedParams = nullptr;
    AK::IAkPluginMemAlloc* m_pAllocator = nullptr;
    TrevixSpatializerFXInfo m_fxInfo;
    AK::IAkMixerPluginContext* m_pEffectContext = nullptr;
    AkUInt32 m_uSampleRate = 0;
    AkUInt32 m_uMaxProcessingBlockSize = 0;
    InputBuffersMap m_mapInputs;
    AkAudioBuffer m_customMixBuffer;
    AkUInt32 m_uCustomMixBufferSize = 0;
    float* m_scratchBufferMono = nullptr;
};
