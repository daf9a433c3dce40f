#pragma once

// Our own stand-in for the interfaces of the host sound engine's plug-in
// interface that the mixer plug-in implements or calls. The virtual functions
// are declared in the order the host calls them through.

#include "AkTypes.h"

namespace AK {

class IAkPluginMemAlloc {
public:
    virtual void* Malloc(size_t size) = 0;
    virtual void Free(void* memory) = 0;

protected:
    virtual ~IAkPluginMemAlloc() = default;
};

class IAkRTPCSubscriber {
protected:
    virtual ~IAkRTPCSubscriber() = default;

public:
    virtual AKRESULT SetParam(AkPluginParamID id, const void* value, AkUInt32 size) = 0;
};

class IAkPluginParam : public IAkRTPCSubscriber {
protected:
    ~IAkPluginParam() override = default;

public:
    virtual IAkPluginParam* Clone(IAkPluginMemAlloc* allocator) = 0;
    virtual AKRESULT Init(IAkPluginMemAlloc* allocator, const void* block, AkUInt32 blockSize) = 0;
    virtual AKRESULT Term(IAkPluginMemAlloc* allocator) = 0;
    virtual AKRESULT SetParamsBlock(const void* block, AkUInt32 blockSize) = 0;
};

class IAkPlugin {
protected:
    virtual ~IAkPlugin() = default;

public:
    virtual AKRESULT Term(IAkPluginMemAlloc* allocator) = 0;
    virtual AKRESULT Reset() = 0;
    virtual AKRESULT GetPluginInfo(AkPluginInfo& info) = 0;
    virtual bool SupportMediaRelocation() const { return false; }
    virtual AKRESULT RelocateMedia(AkUInt8*, AkUInt8*) { return AK_NotImplemented; }
};

// The sound engine's services shared by every plug-in.
class IAkGlobalPluginContext {
public:
    virtual AkUInt16 GetMaxBufferLength() const = 0;
    // Adds `in` to `out` with a gain moving linearly from prevGain to nextGain.
    virtual void MixChannel(AkReal32* in, AkReal32* out, AkReal32 prevGain, AkReal32 nextGain,
                            AkUInt16 numFrames) = 0;
    // Pans every input channel into every output channel with the two volume
    // matrices, each scaled by its ramp end.
    virtual void MixNinNChannels(AkAudioBuffer* in, AkAudioBuffer* out, AkReal32 prevVolume,
                                 AkReal32 nextVolume, SpeakerVolumes::ConstMatrixPtr prevMatrix,
                                 SpeakerVolumes::ConstMatrixPtr nextMatrix) = 0;

protected:
    virtual ~IAkGlobalPluginContext() = default;
};

class IAkMixerPluginContext {
public:
    virtual IAkGlobalPluginContext* GlobalContext() const = 0;
    virtual AKRESULT PostMonitorMessage(const char* message, Monitor::ErrorLevel level) = 0;

protected:
    virtual ~IAkMixerPluginContext() = default;
};

// What the host knows of the game object that plays a voice.
class IAkVoicePluginInfo {
public:
#if TRX_WWISE_GENERATION == 2016
    virtual AKRESULT GetListenerData(AkUInt32 listenerMask, AkListener& listener) = 0;
#else
    // Fills up to ioCount ids of the listeners hearing the voice; false when none.
    virtual bool GetListeners(AkGameObjectID* listenerIds, AkUInt32& ioCount) = 0;
    virtual AKRESULT GetListenerData(AkGameObjectID listenerId, AkListener& listener) = 0;
#endif
    virtual AKRESULT GetGameObjectPosition(AkUInt32 index, AkSoundPosition& position) = 0;

protected:
    virtual ~IAkVoicePluginInfo() = default;
};

// One voice connected to a mixer plug-in.
class IAkMixerInputContext {
public:
    virtual IAkPluginParam* GetInputParam() = 0;
    virtual IAkVoicePluginInfo* GetVoiceInfo() = 0;
    virtual void* GetUserData() = 0;
    virtual void SetUserData(void* data) = 0;
    virtual bool IsSpatializationEnabled() = 0;
    virtual AkPannerType GetPannerType() = 0;
    virtual AkUInt32 GetNum3DPositions() = 0;
    virtual AKRESULT Get3DPosition(AkUInt32 index, AkEmitterListenerPair& pair) = 0;
    virtual bool GetMaxAttenuationDistance(AkReal32& distance) = 0;
    // Fills two matrices of GetRequiredSize(input channels, output channels).
    virtual void GetSpatializedVolumes(SpeakerVolumes::MatrixPtr prev, SpeakerVolumes::MatrixPtr next) = 0;

protected:
    virtual ~IAkMixerInputContext() = default;
};

class IAkMetering {
protected:
    virtual ~IAkMetering() = default;
};

class IAkMixerEffectPlugin : public IAkPlugin {
protected:
    ~IAkMixerEffectPlugin() override = default;

public:
    virtual AKRESULT Init(IAkPluginMemAlloc* allocator, IAkMixerPluginContext* context,
                          IAkPluginParam* params, AkAudioFormat& format) = 0;
    virtual void OnInputConnected(IAkMixerInputContext* input) = 0;
    virtual void OnInputDisconnected(IAkMixerInputContext* input) = 0;
    virtual void ConsumeInput(IAkMixerInputContext* input, AkRamp baseVolume, AkRamp emitListVolume,
                              AkAudioBuffer* inputBuffer, AkAudioBuffer* mixBuffer) = 0;
    virtual void OnMixDone(AkAudioBuffer* mixBuffer) = 0;
    virtual void OnEffectsProcessed(AkAudioBuffer* mixBuffer) = 0;
    virtual void OnFrameEnd(AkAudioBuffer* mixBuffer, IAkMetering* metering) = 0;
};

typedef IAkPlugin* (*AkCreatePluginCallback)(IAkPluginMemAlloc* allocator);
typedef IAkPluginParam* (*AkCreateParamCallback)(IAkPluginMemAlloc* allocator);
typedef void* (*AkCreateFileSourceCallback)();
typedef void* (*AkCreateBankSourceCallback)();
typedef void (*AkGlobalCallbackFunc)(void* cookie);

// One entry of the list through which the host finds a library's plug-ins.
struct PluginRegistration {
    PluginRegistration* pNext;
    AkPluginType m_eType;
    AkUInt32 m_ulCompanyID;
    AkUInt32 m_ulPluginID;
    AkCreatePluginCallback m_pCreateFunc;
    AkCreateParamCallback m_pCreateParamFunc;
    AkCreateFileSourceCallback m_pFileCreateFunc;
    AkCreateBankSourceCallback m_pBankCreateFunc;
    AkGlobalCallbackFunc m_pRegisterCallback;
    void* m_pRegisterCallbackCookie;
};

// One change bit per parameter id; ids outside the set mark nothing.
template <AkUInt32 NumParams> class AkFXParameterChangeHandler {
public:
    void SetParamChange(AkPluginParamID id) {
        if (id < NumParams)
            m_bits[id / 8] = static_cast<AkUInt8>(m_bits[id / 8] | (1u << (id % 8)));
    }
    bool HasChanged(AkPluginParamID id) const {
        return id < NumParams && (m_bits[id / 8] & (1u << (id % 8))) != 0;
    }
    bool HasAnyChanged() const {
        for (AkUInt8 byte : m_bits)
            if (byte != 0)
                return true;
        return false;
    }
    void SetAllParamChanges() {
        for (AkUInt32 id = 0; id < NumParams; ++id)
            SetParamChange(static_cast<AkPluginParamID>(id));
    }
    void ResetAllParamChanges() { std::memset(m_bits, 0, sizeof(m_bits)); }

private:
    AkUInt8 m_bits[(NumParams + 7) / 8] = {};
};

} // namespace AK

// The host's small map from connected inputs to a mixer's per-input records;
// records and the entry array live in the host allocator's memory.
template <typename Key, typename Record> class AkMixerInputMap {
public:
    void Init(AK::IAkPluginMemAlloc* allocator) { m_pAllocator = allocator; }
    AkUInt32 Length() const { return m_uLength; }
    void Term() {
        for (AkUInt32 i = 0; i < m_uLength; ++i) {
            m_pItems[i].pRecord->~Record();
            m_pAllocator->Free(m_pItems[i].pRecord);
        }
        if (m_pItems)
            m_pAllocator->Free(m_pItems);
        m_pItems = nullptr;
        m_uLength = 0;
    }

private:
    struct Item {
        Key key;
        Record* pRecord;
    };
    AK::IAkPluginMemAlloc* m_pAllocator = nullptr;
    Item* m_pItems = nullptr;
    AkUInt32 m_uLength = 0;
};
