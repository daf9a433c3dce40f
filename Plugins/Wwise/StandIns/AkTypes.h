#pragma once

// Our own stand-in for the value types of the host sound engine's plug-in
// interface: only what the mixer plug-in uses, in the two host generations it
// is built for (TRX_WWISE_GENERATION 2016 or 2017).

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(TRX_WWISE_GENERATION) || (TRX_WWISE_GENERATION != 2016 && TRX_WWISE_GENERATION != 2017)
#error "TRX_WWISE_GENERATION must be 2016 or 2017"
#endif

typedef uint8_t AkUInt8;
typedef uint16_t AkUInt16;
typedef uint32_t AkUInt32;
typedef int32_t AkInt32;
typedef uint64_t AkUInt64;
typedef float AkReal32;
typedef AkUInt16 AkPluginParamID;
typedef AkUInt64 AkGameObjectID;

enum AKRESULT {
    AK_NotImplemented = 0,
    AK_Success = 1,
    AK_Fail = 2,
    AK_InvalidParameter = 31,
    AK_DataNeeded = 43,
    AK_DataReady = 45,
};

enum AkPluginType {
    AkPluginTypeNone = 0,
    AkPluginTypeEffect = 3,
    AkPluginTypeMixer = 6,
};

struct AkPluginInfo {
    AkPluginType eType = AkPluginTypeNone;
    AkUInt32 uBuildVersion = 0;
    bool bIsInPlace = false;
    bool bCanChangeRate = false;
    bool bIsAsynchronous = false;
};

// A gain that moves linearly from fPrev to fNext over one block.
struct AkRamp {
    AkReal32 fPrev = 1.0f;
    AkReal32 fNext = 1.0f;
};

enum AkPannerType {
    Ak2D = 0,
    Ak3D = 1,
};

namespace AK {
namespace Monitor {
enum ErrorLevel {
    ErrorLevel_Message = 1,
    ErrorLevel_Error = 2,
};
} // namespace Monitor
} // namespace AK

// Speaker bits of a channel mask.
enum : AkUInt32 {
    AK_SPEAKER_FRONT_LEFT = 0x1,
    AK_SPEAKER_FRONT_RIGHT = 0x2,
    AK_SPEAKER_FRONT_CENTER = 0x4,
    AK_SPEAKER_LOW_FREQUENCY = 0x8,
    AK_SPEAKER_BACK_LEFT = 0x10,
    AK_SPEAKER_BACK_RIGHT = 0x20,
    AK_SPEAKER_SIDE_LEFT = 0x200,
    AK_SPEAKER_SIDE_RIGHT = 0x400,
};
enum : AkUInt32 {
    AK_SPEAKER_SETUP_MONO = AK_SPEAKER_FRONT_CENTER,
    AK_SPEAKER_SETUP_STEREO = AK_SPEAKER_FRONT_LEFT | AK_SPEAKER_FRONT_RIGHT,
    AK_SPEAKER_SETUP_2POINT1 = AK_SPEAKER_SETUP_STEREO | AK_SPEAKER_LOW_FREQUENCY,
    AK_SPEAKER_SETUP_5POINT1 = AK_SPEAKER_SETUP_STEREO | AK_SPEAKER_FRONT_CENTER | AK_SPEAKER_LOW_FREQUENCY |
                               AK_SPEAKER_SIDE_LEFT | AK_SPEAKER_SIDE_RIGHT,
};

enum AkChannelConfigType {
    AK_ChannelConfigType_Anonymous = 0,
    AK_ChannelConfigType_Standard = 1,
    AK_ChannelConfigType_Ambisonic = 2,
};

struct AkChannelConfig {
    AkUInt32 uNumChannels = 0;
    AkChannelConfigType eConfigType = AK_ChannelConfigType_Anonymous;
    AkUInt32 uChannelMask = 0;

    void SetStandard(AkUInt32 mask) {
        eConfigType = AK_ChannelConfigType_Standard;
        uChannelMask = mask;
        uNumChannels = static_cast<AkUInt32>(__builtin_popcount(mask));
    }
    void SetAnonymous(AkUInt32 numChannels) {
        eConfigType = AK_ChannelConfigType_Anonymous;
        uChannelMask = 0;
        uNumChannels = numChannels;
    }
    bool HasLFE() const { return (uChannelMask & AK_SPEAKER_LOW_FREQUENCY) != 0; }
};

struct AkAudioFormat {
    AkUInt32 uSampleRate = 0;
    AkChannelConfig channelConfig;

    AkUInt32 GetNumChannels() const { return channelConfig.uNumChannels; }
};

// A block of planar float channels: channel c starts c * uMaxFrames samples
// after pData.
struct AkAudioBuffer {
    void* pData = nullptr;
    AkChannelConfig channelConfig;
    AKRESULT eState = AK_DataNeeded;
    AkUInt16 uMaxFrames = 0;
    AkUInt16 uValidFrames = 0;

    AkUInt32 NumChannels() const { return channelConfig.uNumChannels; }
    AkChannelConfig GetChannelConfig() const { return channelConfig; }
    AkReal32* GetChannel(AkUInt32 index) const {
        return static_cast<AkReal32*>(pData) + static_cast<size_t>(index) * uMaxFrames;
    }
    void AttachContiguousDeinterleavedData(void* data, AkUInt16 maxFrames, AkUInt16 validFrames,
                                           AkChannelConfig config) {
        pData = data;
        uMaxFrames = maxFrames;
        uValidFrames = validFrames;
        channelConfig = config;
    }
    void* DetachContiguousDeinterleavedData() {
        void* data = pData;
        pData = nullptr;
        uMaxFrames = 0;
        uValidFrames = 0;
        channelConfig = AkChannelConfig();
        return data;
    }
};

struct AkVector {
    AkReal32 X = 0.0f;
    AkReal32 Y = 0.0f;
    AkReal32 Z = 0.0f;
};

// Position and orientation of a game object or listener, in the host's frame.
struct AkTransform {
    AkVector position;
    AkVector orientationFront;
    AkVector orientationTop;

    const AkVector& Position() const { return position; }
    const AkVector& OrientationFront() const { return orientationFront; }
    const AkVector& OrientationTop() const { return orientationTop; }
};
typedef AkTransform AkSoundPosition;

struct AkListener {
    AkTransform position;
    AkReal32 fScalingFactor = 1.0f;
    bool bSpatialized = true;
};

// One emitter position as the host sees it from the listener: the emitter's
// transform, and its distance and angles (radians) in the listener's frame.
struct AkEmitterListenerPair {
    AkTransform emitter;
    AkReal32 fDistance = 0.0f;
    AkReal32 fAzimuth = 0.0f;
    AkReal32 fElevation = 0.0f;

    const AkTransform& Position() const { return emitter; }
    AkReal32 Distance() const { return fDistance; }
    AkReal32 Azimuth() const { return fAzimuth; }
    AkReal32 Elevation() const { return fElevation; }
};

// Volume matrices: one row of output-channel gains per input channel.
namespace AK {
namespace SpeakerVolumes {
typedef AkReal32* MatrixPtr;
typedef const AkReal32* ConstMatrixPtr;
namespace Matrix {
inline size_t GetRequiredSize(AkUInt32 numIn, AkUInt32 numOut) {
    return static_cast<size_t>(numIn) * numOut * sizeof(AkReal32);
}
inline AkReal32* GetChannel(MatrixPtr matrix, AkUInt32 in, AkUInt32 numOut) {
    return matrix + static_cast<size_t>(in) * numOut;
}
} // namespace Matrix
} // namespace SpeakerVolumes
} // namespace AK
