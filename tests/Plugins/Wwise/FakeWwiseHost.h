#pragma once

// A small host for the mixer plug-in's tests: an allocator that counts and can
// refuse, the global and mixer contexts with the host's own mixing, voice
// information and mixer inputs whose answers the test sets.

#include "AkPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace FakeWwise {

// The host hands out memory 16-byte aligned, as the engine's interface
// requires of sample buffers, with a guard zone right after every block: a
// write past the end fails the test when the block is given back, with or
// without a sanitizer. The zone is as long as the block, so that even a
// whole channel written past a block lands in it rather than in the heap.
namespace Guarded {

constexpr unsigned char kGuardByte = 0xA5;

// Sits in front of the block; 16 bytes keep the block aligned on every target.
struct alignas(16) Header {
    size_t size;
};

inline size_t GuardBytes(size_t size) {
    return std::max<size_t>(size, 64);
}

inline unsigned char* GuardZone(void* memory) {
    return static_cast<unsigned char*>(memory) + (static_cast<Header*>(memory) - 1)->size;
}

inline void* Allocate(size_t size) {
    const size_t total = (sizeof(Header) + size + GuardBytes(size) + 15) / 16 * 16;
    auto* header = static_cast<Header*>(std::aligned_alloc(16, total));
    if (!header)
        return nullptr;
    header->size = size;
    void* memory = header + 1;
    std::memset(GuardZone(memory), kGuardByte, GuardBytes(size));
    return memory;
}

inline bool GuardIntact(void* memory) {
    const unsigned char* guard = GuardZone(memory);
    const size_t bytes = GuardBytes((static_cast<Header*>(memory) - 1)->size);
    for (size_t i = 0; i < bytes; ++i)
        if (guard[i] != kGuardByte)
            return false;
    return true;
}

inline void Release(void* memory) {
    if (!memory)
        return;
    if (!GuardIntact(memory))
        ADD_FAILURE() << "something wrote past the end of a host block of "
                      << (static_cast<Header*>(memory) - 1)->size << " bytes";
    std::free(static_cast<Header*>(memory) - 1);
}

} // namespace Guarded

class Allocator : public AK::IAkPluginMemAlloc {
public:
    void* Malloc(size_t size) override {
        if (failAll)
            return nullptr;
        ++live;
        lastSize = size;
        return Guarded::Allocate(size);
    }
    void Free(void* memory) override {
        if (memory)
            --live;
        Guarded::Release(memory);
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

// Planar float channels that the test owns, in guarded host memory; the
// channels may start `misalignment` floats past an aligned address.
// The output format of a stereo bus, as the host hands it to a mixer's Init.
inline AkAudioFormat StereoFormat(AkUInt32 sampleRate) {
    AkAudioFormat format;
    format.uSampleRate = sampleRate;
    format.channelConfig.SetStandard(AK_SPEAKER_SETUP_STEREO);
    return format;
}

class Buffer {
public:
    Buffer(AkUInt32 channelMask, AkUInt32 numChannels, AkUInt16 frames, size_t misalignment = 0)
        : count(static_cast<size_t>(numChannels) * frames),
          memory(Guarded::Allocate((misalignment + count) * sizeof(float))) {
        AkChannelConfig config;
        if (channelMask)
            config.SetStandard(channelMask);
        else
            config.SetAnonymous(numChannels);
        buffer.AttachContiguousDeinterleavedData(static_cast<float*>(memory) + misalignment, frames, frames,
                                                 config);
        std::fill(begin(), end(), 0.0f);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { Guarded::Release(memory); }

    float* begin() const { return static_cast<float*>(buffer.pData); }
    float* end() const { return begin() + count; }
    float* Channel(AkUInt32 c) { return buffer.GetChannel(c); }
    double Energy(AkUInt32 c) {
        double sum = 0.0;
        for (AkUInt16 f = 0; f < buffer.uMaxFrames; ++f)
            sum += static_cast<double>(Channel(c)[f]) * Channel(c)[f];
        return sum;
    }

    AkAudioBuffer buffer;

private:
    size_t count;
    void* memory;
};

} // namespace FakeWwise
