/*
 * Rebuilds the per-source responses of the effect. refreshDirectAndEarlyReflections writes the
 * direct sound, plus early reflections when the room allows them; buildLateReverberation writes
 * the per-source tail. Both fill a ReflectionConfig from the effect's own buffers through
 * fillConfig, render into mIR[LEFT] and mIR[RIGHT], hand the written length to the convolution
 * filter and then clear that length. The long path runs the image-source recursion with the delays
 * placed inside the response; the short path looks up a single HRTF pair and hands the interaural
 * delays over separately.
 */
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_DspUtils.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_HRTFEffectConfig.h"
#include "TRXAudio_HRTFEffect_Reflections.h"
#include "TRXAudio_HRTFEffect_SourceModels.h"
#include "TRXAudio_HRTFLookup.h"
#include "TRXAudio_Random.h"
#include "TRX_AudioShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TrxHQ {

namespace {

// Real-time passes add levels 0 to levelMax - 1, at most 2; the late pass starts at level 3, the
// first level they leave out.
constexpr int REALTIME_LEVEL_MINIMUM = 0;
constexpr int REALTIME_LEVEL_MAXIMUM = 3;
constexpr int LATE_LEVEL_MINIMUM = 3;
constexpr float LIN_ATT_START = 0.5f;
constexpr float kWetScale = 0.105f;

// 1 up to half the maximum distance, then a straight line down to 0 at the maximum.
float inverseSquareFade(float distance, float maximumDistance) {
    // For example, with a maximum of 100 the gain is 1 up to 50, 0.5 at 75 and 0 from 100 on.
    const float start = LIN_ATT_START * maximumDistance;
    if (distance <= start) {
        return 1.0f;
    }
    return std::max(0.0f, (maximumDistance - distance) / start);
}

// The share of a source in the shared reverberation, before the near-field scale.
float sendGain(float distance, float minimumDistance, float maximumDistance, float rcpRange) {
    // For example, rcpRange 0.1 with a minimum of 1 gives 0.105 × (1 - 5 × 0.1) = 0.0525 at
    // distance 6.
    if (distance < minimumDistance) {
        return kWetScale;
    }
    if (distance > maximumDistance) {
        return 0.0f;
    }
    return kWetScale * (1.0f - (distance - minimumDistance) * rcpRange);
}

} // namespace

// The config borrows the effect's scratch, coefficients and FFT cache rather than owning them, so
// it must not outlive the effect; through &mFFT the volumetric FFT stays cached across builds.
void HRTFEffect::fillConfig(ReflectionConfig& config) {
    config.context = mContext;
    config.rangeMin = mMinimumDistance;
    config.rangeMax = mMaximumDistance;
    config.mode = mMode;
    config.radius = mRadius;
    config.irLengthMax = mIRBufferLength;
    config.scratch = mIRScratch.get();
    config.coefs = mCoefs.get();
    config.fftSetup = &mFFT;
}

void HRTFEffect::refreshDirectAndEarlyReflections() {
    if (!mContext || !mConvolution) {
        return;
    }
    HRTFContext& context = *mContext;
    const Listener& listener = context.listener;
    const HRTFDataSet& data = context.hrtfManager.currentDataSet();
    const int sampleRate = context.settings.sampleRate();
    const float headRadius = context.snowmanConfig.headRadius;

    const TRX::Vector3f relative = listener.transform(mPosition, ListenerTransformMode_Normal);
    float azimuth = 0.0f;
    float elevation = 0.0f;
    vectorToDistanceAndAngles(relative, &mDistance, &azimuth, &elevation);

    float gain = NORMALIZATION_GAIN;
    float fade = 1.0f;
    // Fixed mode applies the set gain, inverse-squared mode fades toward the maximum distance, and
    // other modes keep both gain and fade at 1.
    if (mMode == AttenuationMode_Fixed) {
        gain *= mFixedGain;
    } else if (mMode == AttenuationMode_InverseSquared) {
        fade = inverseSquareFade(mDistance, mMaximumDistance);
        gain *= fade;
    }
    // The per-source tail fades out with the direct sound.
    mConvolution->setReverbAttenuation(fade);

    const Room& room = context.settings.room();
    // Reflections need the listener inside the room box, unless the listener is force-centred.
    const bool reflections =
        mReflectionsEnabled && (listener.forceCentered() ||
                                isListenerInsideRoom(listener.position() - room.position, room.dimensions));

    ReflectionConfig config{};
    fillConfig(config);
    config.timeOfArrivalEnabled = mTimeOfArrivalEnabled;
    config.levelMin = REALTIME_LEVEL_MINIMUM;
    // With levelMax 1 the recursion adds only the direct path.
    config.levelMax = reflections ? REALTIME_LEVEL_MAXIMUM : 1;
    config.NFstates.Init(static_cast<float>(sampleRate), headRadius, mNFdist);
    config.NFstates.SetActualDistance(mDistance);
    // The send share and the near-field wet gain both follow the distance set just above.
    mNFWetGainOverride = config.NFstates.wetGainNormalized *
                         sendGain(mDistance, mMinimumDistance, mMaximumDistance, mRcpAttnRange);

    // The filter renders a tail only behind a long direct response.
    const bool longPath = reflections || mTimeOfArrivalEnabled ||
                          context.headphoneConfig.irLength() > HRTF_LENGTH || mTailLength > 0;
    if (longPath) {
        // Without arrival time the direct path's own delay becomes the start of the response.
        int directDelay = mTimeOfArrivalEnabled ? 0 : DELAY_UNSET;
        float makeupGain = 1.0f;
        int lastTouchedSample = 0;
        // The same seed gives the same random sequence on every rebuild.
        RandomNumberGenerator random(mRandomSeed);
        TRX::Vector3f start = mPosition;
        if (listener.forceCentered() && !context.roomAnalyzer.hasRaycastCallback()) {
            // The room follows the listener: the recursion only rotates.
            start = listener.transform(mPosition, ListenerTransformMode_PositionOnly);
        }
        addOneVirtualSource(start, gain, 0, config, data, &random, NO_WALL, &makeupGain, &directDelay,
                            &lastTouchedSample, mIR[LEFT].get(), mIR[RIGHT].get());
        // The recursion's reach may pass the end of the buffer, so only the part the buffer holds
        // is handed over and cleared, which leaves the buffers silent for the next
        // addOneVirtualSource.
        lastTouchedSample = std::min(lastTouchedSample, mIRBufferLength);
        // The delays are inside the response.
        handOverIR(0, 0, lastTouchedSample);
        clearIR(lastTouchedSample);
    } else {
        float outsideness = 1.0f;
        float* ir[STEREO] = {mIR[LEFT].get(), mIR[RIGHT].get()};
        getHRTFInternal(data, azimuth, elevation, mDistance, mMethod, config, &outsideness, &mFFT,
                        mCoefs.get(), ir, 0);
        int delays[STEREO] = {0, 0};
        // Blend places the set's responses at their stored onsets, which
        // already hold the interaural delay: the model's is not added again.
        const bool onsetsInResponse = mMethod == InterpolationMethod_Blend &&
                                      chooseHRTFModel(config, mCoefs.get(), 0) == HRTFModel::FarField;
        if (!onsetsInResponse) {
            getITD(relative, context.snowmanConfig, sampleRate, outsideness, delays);
        }
        // The history holds no more than this before a block.
        const int delayMaximum = historyLength() - HRTF_LENGTH;
        if (mMode == AttenuationMode_InverseSquared) {
            // Only the short path applies this distance law here, on top of the fade already in
            // gain.
            gain *= trxAudioShared_CalculateInverseSquaredAttenuationNX3D(mDistance, mRadius,
                                                                          mMinimumDistance, mMaximumDistance);
        }
        for (int ear = 0; ear < STEREO; ++ear) {
            // The per-ear near-field gains, multiplied by the source gain, are stored and applied
            // to the taps; each delay is clamped so the history can hold it.
            mNFIlds[ear] = gain * config.NFstates.ILDs[ear];
            mNFDiffs[ear] = config.NFstates.diff[ear];
            Dsp::ampMono(ir[ear], ir[ear], HRTF_LENGTH, mNFIlds[ear]);
            delays[ear] = std::min(delays[ear], delayMaximum);
        }
        handOverIR(delays[LEFT], delays[RIGHT], HRTF_LENGTH);
        clearIR(HRTF_LENGTH);
    }
    // All SH_COEFFICIENT_COUNT weights are copied after either path has run.
    std::memcpy(mCoefsCopy.get(), mCoefs.get(), sizeof(float) * SH_COEFFICIENT_COUNT);
}

void HRTFEffect::refreshLateReverberation() {
    if (mHasPosition) {
        buildLateReverberation();
    }
}

void HRTFEffect::buildLateReverberation() {
    if (!mContext || !mConvolution) {
        return;
    }
    HRTFContext& context = *mContext;
    // When the tail is disabled or replaced by the shared reverberation, a zero-length tail
    // empties the filter's per-source tail.
    if (!mReverbEnabled || context.settings.sharedReverbEnabled()) {
        handOverTailIR(0);
        return;
    }
    const int order = Reverb::sourceReflectionOrder(context.settings.room(), mMaximumDistance);

    ReflectionConfig config{};
    fillConfig(config);
    config.timeOfArrivalEnabled = false;
    config.levelMin = LATE_LEVEL_MINIMUM;
    config.levelMax = order;
    // The head radius and near-field distance are both passed as 0.
    config.NFstates.Init(static_cast<float>(context.settings.sampleRate()), 0.0f, 0.0f);

    // Scaled as the shared send is, so that either kind of reverberation
    // sounds at the same level.
    float gain = NORMALIZATION_GAIN * kWetScale;
    // No distance fade is applied here; the tail fades through setReverbAttenuation in the direct
    // refresh.
    if (mMode == AttenuationMode_Fixed) {
        gain *= mFixedGain;
    }
    RandomNumberGenerator random(mRandomSeed);
    float makeupGain = 1.0f;
    int directDelay = 0;
    int lastTouchedSample = 0;
    // The recursion starts at the listener's own position, and the time of arrival is off with the
    // direct delay at 0.
    addOneVirtualSource(context.listener.position(), gain, 0, config, context.hrtfManager.currentDataSet(),
                        &random, NO_WALL, &makeupGain, &directDelay, &lastTouchedSample, mIR[LEFT].get(),
                        mIR[RIGHT].get());
    lastTouchedSample = std::min(lastTouchedSample, mIRBufferLength);
    handOverTailIR(lastTouchedSample);
    clearIR(lastTouchedSample);
}

} // namespace TrxHQ
