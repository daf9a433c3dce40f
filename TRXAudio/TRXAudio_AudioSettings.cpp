/*
 * Holds the engine's audio settings. The constructor sets a 48 kHz rate, a 1024-frame buffer, both
 * reverb flags on and a default room. The setters overwrite their fields without checking ranges.
 */
#include "TRXAudio_AudioSettings.h"

namespace TrxHQ {

AudioSettings::AudioSettings()
    : mSampleRate(48000), mAudioBufferSize(1024), mSharedReverbEnabled(true),
      mReverbRandomizationEnabled(true) {
    // The default shoebox is 8 m wide, 3 m high and 5 m deep, with every wall reflecting 0.25.
    setRoom(8.0f, 3.0f, 5.0f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f);
}

void AudioSettings::setSettings(int sampleRate, int audioBufferSize) {
    mSampleRate = sampleRate;
    mAudioBufferSize = audioBufferSize;
}

// Only the dimensions and the reflection coefficients change here; the room's position and
// orientation keep their values.
void AudioSettings::setRoom(float Width, float Height, float Depth, float RefRight, float RefLeft,
                            float RefUp, float RefDown, float RefFront, float RefBehind) {
    mRoom.dimensions[0] = Width;
    mRoom.dimensions[1] = Height;
    mRoom.dimensions[2] = Depth;
    mRoom.reflectionCoefficients[WallRight] = RefRight;
    mRoom.reflectionCoefficients[WallLeft] = RefLeft;
    mRoom.reflectionCoefficients[WallUp] = RefUp;
    mRoom.reflectionCoefficients[WallDown] = RefDown;
    mRoom.reflectionCoefficients[WallForward] = RefFront;
    mRoom.reflectionCoefficients[WallBack] = RefBehind;
}

} // namespace TrxHQ
