#pragma once

// A small host for the mixer plug-in's tests: an allocator that counts and can
// refuse, the global and mixer contexts with the host's own mixing, voice
// information and mixer inputs whose answers the test sets.

#include "AkPlugin.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace FakeWwise {

// The host hands out memory and audio buffers 16-byte aligned, as the engine's
// interface requires of sample buffers.
inline void* AlignedMalloc(size_t size) {
    return std::aligned_alloc(16, (size + 16) / 16 * 16);
}

template <typename T> struct Aligned16 {
    using value_type = T;
    Aligned16() = default;
    template <typename U> Aligned16(const Aligned16<U>&) {}
    T* allocate(size_t n) {
        void* p = AlignedMalloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U> bool operator==(const Aligned16<U>&) const { return true; }
    template <typename U> bool operator!=(const Aligned16<U>&) const { return false; }
};

class Allocator : public AK::IAkPluginMemAlloc {
public:
    void* Malloc(size_t size) override {
        if (failAll)
            return nullptr;
        ++live;
        lastSize = size;
        return AlignedMalloc(size);
    }
    void Free(void* memory) override {
        if (memory)
            --live;
        std::free(memory);
    }
    bool failAll = false;
    int live = 0; // blocks handed out and not yet freed
    size_t lastSize = 0;
    ~Allocator() override = default;
};

class GlobalContext : public AK::IAkGlobalPluginContext {
public:
    explicit GlobalContext(AkUInt16 maxFrames) : maxBufferLength(maxFrames) {}
    AkUInt16 GetMaxBufferLength() const override { return maxBufferLength; }
    void MixChannel(AkReal32* in, AkReal32* out, AkReal32 prevGain, AkReal32 nextGain,
                    AkUInt16 numFrames) override {
        mixChannelGains.push_back({prevGain, nextGain});
        for (AkUInt16 i = 0; i < numFrames; ++i)
            out[i] += in[i] * (prevGain + (nextGain - prevGain) * i / numFrames);
    }
    // Pans with the next-block matrix at the next volume: enough to see what was mixed.
    void MixNinNChannels(AkAudioBuffer* in, AkAudioBuffer* out, AkReal32 prevVolume, AkReal32 nextVolume,
                         AK::SpeakerVolumes::ConstMatrixPtr,
                         AK::SpeakerVolumes::ConstMatrixPtr nextMatrix) override {
        hostMixVolumes.push_back({prevVolume, nextVolume});
        for (AkUInt32 i = 0; i < in->NumChannels(); ++i)
            for (AkUInt32 o = 0; o < out->NumChannels(); ++o)
                for (AkUInt16 f = 0; f < out->uMaxFrames; ++f)
                    out->GetChannel(o)[f] +=
                        in->GetChannel(i)[f] * nextMatrix[i * out->NumChannels() + o] * nextVolume;
    }
    AkUInt16 maxBufferLength;
    std::vector<AkRamp> mixChannelGains;
    std::vector<AkRamp> hostMixVolumes;
    ~GlobalContext() override = default;
};

class MixerContext : public AK::IAkMixerPluginContext {
public:
    explicit MixerContext(FakeWwise::GlobalContext* global) : global(global) {}
    AK::IAkGlobalPluginContext* GlobalContext() const override { return global; }
    AKRESULT PostMonitorMessage(const char* message, AK::Monitor::ErrorLevel level) override {
        messages.push_back({message, level});
        return AK_Success;
    }
    struct Message {
        std::string text;
        AK::Monitor::ErrorLevel level;
    };
    FakeWwise::GlobalContext* global;
    std::vector<Message> messages;
    ~MixerContext() override = default;
};

class VoiceInfo : public AK::IAkVoicePluginInfo {
public:
#if TRX_WWISE_GENERATION == 2016
    AKRESULT GetListenerData(AkUInt32, AkListener& out) override {
        out.position = listener;
        return AK_Success;
    }
#else
    bool GetListeners(AkGameObjectID* ids, AkUInt32& count) override {
        if (count < 1)
            return false;
        ids[0] = 7;
        count = 1;
        return true;
    }
    AKRESULT GetListenerData(AkGameObjectID id, AkListener& out) override {
        if (id != 7)
            return AK_Fail;
        out.position = listener;
        return AK_Success;
    }
#endif
    AKRESULT GetGameObjectPosition(AkUInt32, AkSoundPosition& out) override {
        out = emitter;
        return AK_Success;
    }
    AkTransform listener = Facing({0.0f, 0.0f, 0.0f});
    AkSoundPosition emitter = Facing({0.0f, 0.0f, 1.0f});
    ~VoiceInfo() override = default;

    // An object at `position`, looking along +z with y up (the host's frame).
    static AkTransform Facing(AkVector position) {
        AkTransform t;
        t.position = position;
        t.orientationFront = {0.0f, 0.0f, 1.0f};
        t.orientationTop = {0.0f, 1.0f, 0.0f};
        return t;
    }
};

class Input : public AK::IAkMixerInputContext {
public:
    AK::IAkPluginParam* GetInputParam() override { return attachment; }
    AK::IAkVoicePluginInfo* GetVoiceInfo() override { return voiceInfo; }
    void* GetUserData() override { return userData; }
    void SetUserData(void* data) override { userData = data; }
    bool IsSpatializationEnabled() override { return spatializationEnabled; }
    AkPannerType GetPannerType() override { return panner; }
    AkUInt32 GetNum3DPositions() override { return num3DPositions; }
    AKRESULT Get3DPosition(AkUInt32, AkEmitterListenerPair& out) override {
        out = pair;
        return AK_Success;
    }
    bool GetMaxAttenuationDistance(AkReal32& out) override {
        out = maxAttenuationDistance;
        return maxAttenuationDistance > 0.0f;
    }
    // Every input channel to every output channel at unit gain.
    void GetSpatializedVolumes(AK::SpeakerVolumes::MatrixPtr prev,
                               AK::SpeakerVolumes::MatrixPtr next) override {
        for (size_t i = 0; i < matrixSize; ++i)
            prev[i] = next[i] = 1.0f;
    }

    AK::IAkPluginParam* attachment = nullptr;
    AK::IAkVoicePluginInfo* voiceInfo = nullptr;
    void* userData = nullptr;
    bool spatializationEnabled = true;
    AkPannerType panner = Ak3D;
    AkUInt32 num3DPositions = 1;
    AkEmitterListenerPair pair;
    AkReal32 maxAttenuationDistance = 0.0f; // 0: the host has none
    size_t matrixSize = 0;                  // elements the host fills, inputs x outputs
    ~Input() override = default;
};

// Planar float channels that the test owns.
struct Buffer {
    Buffer(AkUInt32 channelMask, AkUInt32 numChannels, AkUInt16 frames)
        : samples(static_cast<size_t>(numChannels) * frames, 0.0f) {
        AkChannelConfig config;
        if (channelMask)
            config.SetStandard(channelMask);
        else
            config.SetAnonymous(numChannels);
        buffer.AttachContiguousDeinterleavedData(samples.data(), frames, frames, config);
    }
    float* Channel(AkUInt32 c) { return buffer.GetChannel(c); }
    double Energy(AkUInt32 c) {
        double sum = 0.0;
        for (AkUInt16 f = 0; f < buffer.uMaxFrames; ++f)
            sum += static_cast<double>(Channel(c)[f]) * Channel(c)[f];
        return sum;
    }
    std::vector<float, Aligned16<float>> samples;
    AkAudioBuffer buffer;
};

} // namespace FakeWwise
