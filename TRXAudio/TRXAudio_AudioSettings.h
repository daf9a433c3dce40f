#pragma once

#include "TRXAudio_Math.h"

enum WallIndex {
    WallInvalid = -1,
    WallRight = 0,   // +x
    WallLeft = 1,    // -x
    WallUp = 2,      // +y
    WallDown = 3,    // -y
    WallForward = 4, // +z
    WallBack = 5,    // -z
    WallMax = 6,
};

// Head-and-torso model; only headRadius affects rendering.
struct SnowmanConfig {
    float headRadius;
    float torsoRadius;
    float neckHeight;
    float alphaMin;
    float thetaMin;
    float torsoReflection;
};

namespace TrxHQ {

// Shoebox room in the engine frame. Copied whole and compared bytewise, so it
// holds plain data only.
struct Room {
    float dimensions[3] = {0, 0, 0}; // width (x), height (y), depth (z), metres
    float reflectionCoefficients[WallMax] = {0, 0, 0, 0, 0, 0};
    TRX::Vector3f position;
    TRX::Matrix3f orientation;
};

class AudioSettings {
public:
    AudioSettings();

    void setSettings(int sampleRate, int audioBufferSize);
    void setRoom(float Width, float Height, float Depth, float RefRight, float RefLeft, float RefUp,
                 float RefDown, float RefFront, float RefBehind);
    void setRoom(const Room& room) { mRoom = room; }
    void setSharedReverbEnabled(bool enabled) { mSharedReverbEnabled = enabled; }
    void setReverbRandomizationEnabled(bool enabled) { mReverbRandomizationEnabled = enabled; }

    int sampleRate() const { return mSampleRate; }
    int audioBufferSize() const { return mAudioBufferSize; }
    const Room& room() const { return mRoom; }
    bool sharedReverbEnabled() const { return mSharedReverbEnabled; }
    bool reverbRandomizationEnabled() const { return mReverbRandomizationEnabled; }

private:
    int mSampleRate;
    int mAudioBufferSize;
    Room mRoom;
    bool mSharedReverbEnabled;
    bool mReverbRandomizationEnabled;
};

} // namespace TrxHQ
