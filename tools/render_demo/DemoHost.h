#pragma once

// The parts of a host sound engine that a mixer plug-in talks to, reduced to
// what one bus with one moving voice needs: host memory, the host's mixing,
// the listener and the voice's game object, and the voice's input context.

#include "AkPlugin.h"

#include <vector>

namespace DemoHost {

// Host memory, 16-byte aligned as the host hands it out.
class Allocator : public AK::IAkPluginMemAlloc {
public:
    void* Malloc(size_t size) override;
    void Free(void* memory) override;
};

class GlobalServices : public AK::IAkGlobalPluginContext {
public:
    explicit GlobalServices(AkUInt16 maxFrames) : maxFrames(maxFrames) {}
    AkUInt16 GetMaxBufferLength() const override { return maxFrames; }
    void MixChannel(AkReal32* in, AkReal32* out, AkReal32 prevGain, AkReal32 nextGain,
                    AkUInt16 numFrames) override;
    void MixNinNChannels(AkAudioBuffer* in, AkAudioBuffer* out, AkReal32 prevVolume, AkReal32 nextVolume,
                         AK::SpeakerVolumes::ConstMatrixPtr prevMatrix,
                         AK::SpeakerVolumes::ConstMatrixPtr nextMatrix) override;

private:
    AkUInt16 maxFrames;
};

// Monitor messages go to the standard error stream.
class MixerContext : public AK::IAkMixerPluginContext {
public:
    explicit MixerContext(GlobalServices* global) : global(global) {}
    AK::IAkGlobalPluginContext* GlobalContext() const override { return global; }
    AKRESULT PostMonitorMessage(const char* message, AK::Monitor::ErrorLevel level) override;

private:
    GlobalServices* global;
};

// One listener at the origin looking along +z with y up (the host's frame)
// and the voice's game object, which the game moves.
class GameObjects : public AK::IAkVoicePluginInfo {
public:
#if TRX_WWISE_GENERATION == 2016
    AKRESULT GetListenerData(AkUInt32 listenerMask, AkListener& listener) override;
#else
    bool GetListeners(AkGameObjectID* listenerIds, AkUInt32& ioCount) override;
    AKRESULT GetListenerData(AkGameObjectID listenerId, AkListener& listener) override;
#endif
    AKRESULT GetGameObjectPosition(AkUInt32 index, AkSoundPosition& position) override;
    void MoveEmitter(const AkVector& position) {
        emitter.position = position;
    }
    // The emitter as the host reports it from the listener.
    AkEmitterListenerPair Pair() const;

private:
    static AkTransform Facing(const AkVector& position);
    AkTransform listener = Facing({});
    AkSoundPosition emitter = Facing({0.0f, 0.0f, 1.0f});
};

// A 3D-panned voice with one position and the plug-in's attachment parameters.
class VoiceInput : public AK::IAkMixerInputContext {
public:
    VoiceInput(GameObjects* objects, AK::IAkPluginParam* attachment)
        : objects(objects), attachment(attachment) {}
    AK::IAkPluginParam* GetInputParam() override { return attachment; }
    AK::IAkVoicePluginInfo* GetVoiceInfo() override { return objects; }
    void* GetUserData() override { return userData; }
    void SetUserData(void* data) override { userData = data; }
    bool IsSpatializationEnabled() override { return true; }
    AkPannerType GetPannerType() override { return Ak3D; }
    AkUInt32 GetNum3DPositions() override { return 1; }
    AKRESULT Get3DPosition(AkUInt32 index, AkEmitterListenerPair& pair) override;
    bool GetMaxAttenuationDistance(AkReal32&) override { return false; }
    void GetSpatializedVolumes(AK::SpeakerVolumes::MatrixPtr prev,
                               AK::SpeakerVolumes::MatrixPtr next) override;

private:
    GameObjects* objects;
    AK::IAkPluginParam* attachment;
    void* userData = nullptr;
};

// Planar float channels in host memory, attached to a host audio buffer.
class Buffer {
public:
    Buffer(Allocator& allocator, AkUInt32 channelMask, AkUInt16 frames);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    void Clear();
    AkAudioBuffer& Audio() { return audio; }

private:
    Allocator& allocator;
    AkAudioBuffer audio;
};

} // namespace DemoHost
