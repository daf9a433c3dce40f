/*
 * Implements the demo host's services. It hands out memory aligned to 16 bytes, mixes with linear
 * gain ramps, reports one listener and one emitter, gives the voice's 3D position and panning, and
 * keeps planar audio buffers that own their memory. GameObjects holds both transforms, and
 * VoiceInput reads the emitter through its Pair, so the plug-in sees the last position passed to
 * MoveEmitter. A Buffer keeps its Allocator by reference and gives its memory back to it on
 * destruction.
 */
#include "DemoHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DemoHost {

void* Allocator::Malloc(size_t size) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes become 32.
    return std::aligned_alloc(16, (size + 15) / 16 * 16);
}

void Allocator::Free(void* memory) {
    std::free(memory);
}

void GlobalServices::MixChannel(AkReal32* in, AkReal32* out, AkReal32 prevGain, AkReal32 nextGain,
                                AkUInt16 numFrames) {
    // The gain at frame i is prevGain + step * i. From 0 to 1 over 4 frames this gives 0, 0.25,
    // 0.5 and 0.75, and it is added onto out.
    const AkReal32 step = (nextGain - prevGain) / numFrames;
    for (AkUInt16 i = 0; i < numFrames; ++i)
        out[i] += in[i] * (prevGain + step * i);
}

void GlobalServices::MixNinNChannels(AkAudioBuffer* in, AkAudioBuffer* out, AkReal32 prevVolume,
                                     AkReal32 nextVolume, AK::SpeakerVolumes::ConstMatrixPtr prevMatrix,
                                     AK::SpeakerVolumes::ConstMatrixPtr nextMatrix) {
    const AkUInt32 outs = out->NumChannels();
    // The matrices are read row-major as [input][output] with outs columns. Every input is mixed
    // into every output over the output's uMaxFrames frames.
    for (AkUInt32 i = 0; i < in->NumChannels(); ++i)
        for (AkUInt32 o = 0; o < outs; ++o)
            MixChannel(in->GetChannel(i), out->GetChannel(o), prevMatrix[i * outs + o] * prevVolume,
                       nextMatrix[i * outs + o] * nextVolume, out->uMaxFrames);
}

AKRESULT MixerContext::PostMonitorMessage(const char* message, AK::Monitor::ErrorLevel) {
    std::fprintf(stderr, "monitor: %s\n", message);
    return AK_Success;
}

#if TRX_WWISE_GENERATION == 2016
AKRESULT GameObjects::GetListenerData(AkUInt32, AkListener& out) {
    out.position = listener;
    return AK_Success;
}
#else
// The one listener is game object 1.
bool GameObjects::GetListeners(AkGameObjectID* listenerIds, AkUInt32& ioCount) {
    // Fails when the caller leaves no room for even one id.
    if (ioCount < 1)
        return false;
    listenerIds[0] = 1;
    ioCount = 1;
    return true;
}

AKRESULT GameObjects::GetListenerData(AkGameObjectID listenerId, AkListener& out) {
    if (listenerId != 1)
        return AK_Fail;
    out.position = listener;
    return AK_Success;
}
#endif

AKRESULT GameObjects::GetGameObjectPosition(AkUInt32 index, AkSoundPosition& out) {
    // The voice has a single position, at index 0.
    if (index != 0)
        return AK_Fail;
    out = emitter;
    return AK_Success;
}

AkEmitterListenerPair GameObjects::Pair() const {
    // The listener sits at the origin looking along +z, so the emitter's
    // position is already in the listener's frame.
    const AkVector& p = emitter.position;
    AkEmitterListenerPair pair;
    pair.emitter = emitter;
    pair.fDistance = std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z);
    // atan2(X, Z) gives radians: 0 straight ahead on +z, positive towards +x. For example (2, 0,
    // 0) gives pi / 2.
    pair.fAzimuth = std::atan2(p.X, p.Z);
    // An emitter at the listener's position gets elevation 0 rather than a division by zero.
    pair.fElevation = pair.fDistance > 0.0f ? std::asin(p.Y / pair.fDistance) : 0.0f;
    return pair;
}

AkTransform GameObjects::Facing(const AkVector& position) {
    AkTransform t;
    t.position = position;
    t.orientationFront = {0.0f, 0.0f, 1.0f};
    t.orientationTop = {0.0f, 1.0f, 0.0f};
    return t;
}

AKRESULT VoiceInput::Get3DPosition(AkUInt32 index, AkEmitterListenerPair& pair) {
    if (index != 0)
        return AK_Fail;
    pair = objects->Pair();
    return AK_Success;
}

// A mono voice panned to both sides at unit gain.
void VoiceInput::GetSpatializedVolumes(AK::SpeakerVolumes::MatrixPtr prev,
                                       AK::SpeakerVolumes::MatrixPtr next) {
    // One column per stereo output, each at gain 1 before and after.
    for (int o = 0; o < 2; ++o)
        prev[o] = next[o] = 1.0f;
}

Buffer::Buffer(Allocator& allocator, AkUInt32 channelMask, AkUInt16 frames) : allocator(allocator) {
    AkChannelConfig config;
    config.SetStandard(channelMask);
    void* data = allocator.Malloc(sizeof(AkReal32) * config.uNumChannels * frames);
    // Channels lie one after another in a single block, frames samples each.
    audio.AttachContiguousDeinterleavedData(data, frames, frames, config);
    // Freshly allocated memory is not zeroed, so the buffer starts silent here.
    Clear();
}

Buffer::~Buffer() {
    // The detached data pointer goes back to the allocator that provided it.
    allocator.Free(audio.DetachContiguousDeinterleavedData());
}

void Buffer::Clear() {
    // Zeroes every channel over its full capacity, not just the frames in use.
    std::memset(audio.pData, 0, sizeof(AkReal32) * audio.NumChannels() * audio.uMaxFrames);
}

} // namespace DemoHost
