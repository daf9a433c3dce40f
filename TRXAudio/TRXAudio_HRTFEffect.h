#pragma once

#include "Platforms/TRXAudio_Platform.h"
#include "TRXAudio_Constants.h"
#include "TRXAudio_HRTFEffect_ListHook.h"
#include "TRXAudio_Math.h"
#include "TRX_AudioTypes.h"

#include <memory>
#include <pffft.h>

namespace TrxHQ {

struct HRTFContext;
struct ReflectionConfig;
class ConvolutionFilter;

// Renders one sound binaurally. Every setPosition rebuilds the source's direct
// and early response (and, on the first position, its own late tail) on the
// caller's thread; process keeps a history of the input long enough for the
// largest interaural delay and convolves each block through the renderer's
// filter. The engine lock is taken only around hand-overs to the filter and
// around the convolution, so a context lock, when held, is always taken first.
class HRTFEffect : public ListHook<HRTFEffect> {
public:
    // Block length of a simple renderer's mono filter (the virtual speakers
    // of an ambisonic stream).
    static constexpr int SIMPLE_IR_LENGTH = 128;
    // A simple renderer's longest response: its long path places the 128-tap
    // direct path at its interaural delay, so it needs more than one HRIR.
    static constexpr int SIMPLE_IR_LENGTH_MAXIMUM = 2 * SIMPLE_IR_LENGTH;
    static constexpr int IR_SCRATCH_LENGTH = 1024;
    static constexpr int SH_COEFFICIENT_COUNT = (SH_HRTF_MAX_ORDER + 1) * (SH_HRTF_MAX_ORDER + 1);

    // Input history that grows when a longer block or history is needed. The
    // newest sample always sits at the end, so growing keeps it contiguous.
    class MonoBuffer {
    public:
        MonoBuffer() = default;
        ~MonoBuffer();
        MonoBuffer(const MonoBuffer&) = delete;
        MonoBuffer& operator=(const MonoBuffer&) = delete;

        // Keeps the old samples at the end of the larger buffer, silence before them.
        void ensureCapacity(int capacity);
        // Moves samples count..capacity-1 to the start; the last count keep their values.
        void consume(int count);
        void clear();

        int capacity() const { return mCapacity; }
        float* data() const { return mData; }

    private:
        float* mData = nullptr;
        int mCapacity = 0;
    };

    explicit HRTFEffect(bool simple);
    ~HRTFEffect();
    HRTFEffect(const HRTFEffect&) = delete;
    HRTFEffect& operator=(const HRTFEffect&) = delete;

    // Binds the context and replaces the filter, then resets. A null context
    // leaves the renderer without a filter: it then renders silence once positioned.
    void init(HRTFContext* context, ConvolutionMode mode, int ambisonicOrder,
              TrxHQ_AmbisonicFormat ambisonicFormat);
    void reset();
    // Engine frame. Rebuilds the direct and early response on every call.
    void setPosition(const TRX::Vector3f& position);
    // Renders length frames of inChannelCount interleaved channels into both
    // outputs, overwriting them. A mono renderer without a position passes its
    // input through unchanged.
    void process(const float* in, int inChannelCount, float* outLeft, float* outRight, int length);

    void setBlendLength(int length);
    void setInterpolationMethod(InterpolationMethod method);
    void setTimeOfArrivalEnabled(bool enabled);
    void setReflectionsEnabled(bool enabled);
    void setLateReverberationEnabled(bool enabled);
    // How many samples the renderer still rings after its input stops.
    int irLength() const;

    void setAmbisonicRotation(const TRX::Vector3f& forward, const TRX::Vector3f& up);
    void getAmbisonicRotation(TRX::Vector3f* forward, TRX::Vector3f* up) const;
    // Hands the listener-relative sound-field rotation to the ambisonic filter.
    void updateAmbisonicRotation();
    // Projection of the volumetric coefficients of the last rebuild onto a
    // direction's SH_COEFFICIENT_COUNT coefficients.
    float calculateSphericalHarmonicProjection(const float* directionCoefficients) const;

    void refreshDirectAndEarlyReflections();
    // Does nothing while no position is set.
    void refreshLateReverberation();

    static void CalculateAmbisonicCoefs(int order, TRX::Vector3f direction, float* gains);

    void setAttenuationSettings(float minDistance, float maxDistance, AttenuationMode mode, float radius,
                                float fixedGain) {
        mMinimumDistance = minDistance;
        mMaximumDistance = maxDistance;
        mMode = mode;
        mRadius = radius;
        mFixedGain = fixedGain;
        mRcpAttnRange = minDistance < maxDistance ? 1.0f / (maxDistance - minDistance) : 0.0f;
        mDirtyReflections = true;
    }
    void setNFdist(float dist) { mNFdist = dist; }
    float getNFwetGain() const { return mNFWetGainOverride; }
    float getNFstate(TRXA_PrivateState_ID psid) const {
        switch (psid) {
        case ILD_Left:
            return mNFIlds[LEFT];
        case ILD_Right:
            return mNFIlds[RIGHT];
        case HDiff_Left:
            return mNFDiffs[LEFT];
        case HDiff_Right:
            return mNFDiffs[RIGHT];
        case COUNT:
            break;
        }
        return 0.0f;
    }
    void setReflectionsDirty() { mDirtyReflections = true; }
    bool reflectionsDirty() const { return mDirtyReflections; }
    const TRX::Vector3f& position() const { return mPosition; }
    bool hasPosition() const { return mHasPosition; }
    bool hasStarted() const { return mHasStarted; }
    float distance() const { return mDistance; }
    InterpolationMethod getInterpolationMethod() const { return mMethod; }
    bool getTimeOfArrivalEnabled() const { return mTimeOfArrivalEnabled; }
    bool getReflectionsEnabled() const { return mReflectionsEnabled; }
    bool getLateReverberationEnabled() const { return mReverbEnabled; }
    const TRX::Matrix3f& ambisonicRotation() const { return mAmbisonicRotationMatrix; }
    const MonoBuffer& inputHistory() const { return mInput; }

private:
    struct SampleDeleter {
        void operator()(float* samples) const { ka_FreeSamples(samples); }
    };
    using SampleBuffer = std::unique_ptr<float[], SampleDeleter>;
    static SampleBuffer allocSamples(int count);

    // Samples of input before each block: twice the largest interaural delay
    // plus one HRIR.
    int historyLength() const;
    // Fields shared by both syntheses.
    void fillConfig(ReflectionConfig& config);
    void buildLateReverberation();
    void handOverIR(int delayLeft, int delayRight, int length);
    void handOverTailIR(int length);
    void clearIR(int length);

    const bool mHrtfSimple;
    HRTFContext* mContext = nullptr;
    std::unique_ptr<ConvolutionFilter> mConvolution;
    // Frames per call of the filter: its long path renders at most that many.
    int mFilterBlockLength = 0;
    const int mIRBufferLength;
    SampleBuffer mIR[STEREO];
    SampleBuffer mIRScratch;
    TRX::Vector3f mPosition;
    bool mHasPosition = false;
    bool mHasStarted = false;
    bool mDirtyReflections = false;
    float mDistance = 0.0f;
    InterpolationMethod mMethod = InterpolationMethod_BlendMinDelay;
    float mRadius = 0.0f;
    float mNFdist = 1.0f;
    float mNFWetGainOverride = 1.0f;
    float mNFIlds[STEREO] = {0.0f, 0.0f};
    float mNFDiffs[STEREO] = {0.0f, 0.0f};
    float mMinimumDistance = 1.0f;
    float mMaximumDistance = 100.0f;
    AttenuationMode mMode = AttenuationMode_None;
    float mFixedGain = 1.0f;
    float mRcpAttnRange = 0.0f;
    PFFFT_Setup* mFFT = nullptr;
    std::unique_ptr<float[]> mCoefs;
    std::unique_ptr<float[]> mCoefsCopy;
    bool mTimeOfArrivalEnabled = false;
    bool mReflectionsEnabled = false;
    bool mReverbEnabled = false;
    // Samples of the late tail last handed to the filter.
    int mTailLength = 0;
    unsigned mRandomSeed;
    ConvolutionMode mConvolutionMode = ConvolutionMode_Mono;
    TRX::Matrix3f mAmbisonicRotationMatrix;
    MonoBuffer mInput;
};

} // namespace TrxHQ
