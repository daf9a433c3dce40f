#pragma once

#include "TRXAudio_AudioSettings.h"

namespace TrxHQ {

struct HRTFContext;
class ConvolutionFilter;

// The late reverberation that all sources of a context share: one mono send,
// convolved with a binaural tail built from the higher-order images of the
// listener's own position in the context's box room, added to the caller's
// stereo output.
//
// The tail synthesis is expensive (thousands of images and HRTF lookups), so
// while the room keeps changing it is rebuilt at most once per refresh period;
// the filter cross-fades to each new tail.
class Reverb {
public:
    static constexpr int REFRESH_PERIOD = 15;
    static constexpr int IR_LENGTH_MAXIMUM = 32768;
    static constexpr int LEVEL_MINIMUM = 3;
    static constexpr int LEVEL_MAXIMUM = 32;
    static constexpr float TAIL_GAIN = 0.4f;

    Reverb();
    ~Reverb();
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    // Binds the context and builds the filter and the block buffers for its
    // block length; a later call rebuilds them for the context as it is then.
    void init(HRTFContext* context);
    // Rebuilds the tail for the context's current room and hands it to the
    // filter. Does nothing before init.
    void refreshLateReverberation();
    void reset();
    // Adds `length` samples of reverberation to the outputs, planar; with
    // outRight null, 2 × length interleaved values to outLeft. A null output
    // is skipped. Does nothing before init.
    void process(const float* in, float* outLeft, float* outRight, int length);
    // Samples the reverb still rings after its input stops.
    int irLength() const;

    void setAttenuationSettings(float minDistance, float maxDistance) {
        if (minDistance != mMinimumDistance || maxDistance != mMaximumDistance) {
            mMinimumDistance = minDistance;
            mMaximumDistance = maxDistance;
            mReverbDirty = true;
        }
    }
    void getAttenuationSettings(float* minDistance, float* maxDistance) const {
        *minDistance = mMinimumDistance;
        *maxDistance = mMaximumDistance;
    }

    // The room the tail in force was built for.
    const Room& currentRoom() const { return mCurrentRoom; }

    // Sabine's estimate, in single precision and summed in a fixed order so
    // that every build gives the same value.
    static float reverberationTime(const Room& room);
    // Highest image order worth synthesising for a tail that rings as far as
    // maxDistance: 0 for a room without a usable size, at most LEVEL_MAXIMUM.
    static int reflectionOrder(const Room& room, float maxDistance);
    // The same estimate for a source's own tail, which rounds only time ×
    // range to single precision: near a whole order the two may differ by one.
    static int sourceReflectionOrder(const Room& room, float maxDistance);

private:
    void freeMixBuffers();
    bool roomChanged() const;

    HRTFContext* mContext = nullptr;
    ConvolutionFilter* mConvolution = nullptr;
    float* mIR[2] = {nullptr, nullptr};
    float* mIRScratch = nullptr;
    float* mMixBuffer[4] = {nullptr, nullptr, nullptr, nullptr};
    float* mSwizScratch = nullptr;
    int mMixBufferLength = 0;
    float mMinimumDistance = 1.0f;
    float mMaximumDistance = 100.0f;
    bool mHasStarted = false;
    bool mReverbDirty = true;
    Room mCurrentRoom;
    // Fixed, so that every rebuild draws the same delay randomisation.
    const unsigned mRandomSeed = 0;
    int mRefreshCounter = 0;
};

} // namespace TrxHQ
