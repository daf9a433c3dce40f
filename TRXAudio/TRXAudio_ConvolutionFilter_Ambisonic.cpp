/*
 * Decodes an ambisonic stream on top of the base convolution filter. The constructor clamps the
 * order, sizes the base for that order's channel count and loads the data set's spherical-harmonic
 * filters as long-FFT spectra. setRotation stores the head rotation and marks a target pending;
 * prepareLongIR then rotates the stored spectra and copies them, in the input's channel order,
 * into the first partition of H. The loaded filter pointer is remembered so that setRotation
 * reloads the spectra only when the set's filters change.
 */
#include "TRXAudio_ConvolutionFilter_Ambisonic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace TrxHQ {

namespace {

// Clamps into 1..AMBISONIC_ORDER_MAXIMUM: 0 or a negative order becomes 1, and anything above the
// maximum becomes the maximum.
int supportedOrder(int order) {
    return std::min(std::max(order, 1), AMBISONIC_ORDER_MAXIMUM);
}

} // namespace

ConvolutionFilterAmbisonic::ConvolutionFilterAmbisonic(int bufferSize, int irLengthMax,
                                                       TrxHQ_AmbisonicFormat ambisonicFormat,
                                                       int ambisonicOrder, const HRTFDataSet& data,
                                                       const HeadphoneConfig& headphone)
    : ConvolutionFilter(bufferSize, irLengthMax, ambisonicChannelCount(supportedOrder(ambisonicOrder)), data,
                        headphone, false, nullptr),
      mAmbisonicFormat(ambisonicFormat), mAmbisonicOrder(supportedOrder(ambisonicOrder)) {
    // The loaded spectra and their rotated copy are kept apart, so rotating on one block never
    // overwrites the filters the next block rotates again.
    initOrThrow(mSphericalHarmonicsF, {STEREO, mInputChannelCount, BLOCK_SIZE});
    initOrThrow(mSphericalHarmonicsFTempA, {STEREO, mInputChannelCount, BLOCK_SIZE});
    setSphericalHRTF(data, mInputChannelCount);
}

TrxHQ_RESULT ConvolutionFilterAmbisonic::setSphericalHRTF(const HRTFDataSet& data, int channelCount) {
    // Channels at or past the clamped count keep whatever spectra they held before.
    channelCount = std::min(std::max(channelCount, 0), mInputChannelCount);
    const float* filters = data.HRTFSphericalHarmonicData;
    // The set's own geometry: its channel count, and taps by the file rule for its rate.
    const int64_t order = data.Header.AmbisonicOrder;
    // An order-1 set holds 4 channels per ear, so ear 1's filters start at 4 * taps.
    const int64_t setChannels = (order + 1) * (order + 1);
    const int taps = std::min(std::max(shHrtfLengthForRate(data.Header.SampleRate), 0), SH_HRTF_LENGTH);
    // The scratch frame is shared and overwritten here; it is zero-padded to mFFTBlockSizeLong
    // points before each transform.
    float* frame = mScratch->frame();
    for (int ear = 0; ear < STEREO; ++ear) {
        for (int c = 0; c < channelCount; ++c) {
            std::memset(frame, 0, sizeof(float) * static_cast<size_t>(mFFTBlockSizeLong));
            // A null filter pointer, or a channel past the set's own count, transforms a silent
            // frame and so leaves a zero spectrum.
            if (filters && c < setChannels) {
                // FuMa carries W at 1/sqrt(2).
                const float scale =
                    c == 0 && mAmbisonicFormat == TrxHQ_AmbisonicFormat_FuMa ? 1.4142135f : 1.0f;
                const float* filter = filters + (ear * setChannels + c) * taps;
                for (int i = 0; i < taps; ++i) {
                    frame[i] = filter[i] * scale;
                }
            }
            mFFTLong.processForward(frame, mSphericalHarmonicsF[ear][c]);
        }
    }
    mLoadedHRTFDataSet = filters;
    return TrxHQ_SUCCESS;
}

TrxHQ_RESULT ConvolutionFilterAmbisonic::setRotation(const HRTFDataSet& data, const TRX::Matrix3f& mtrx) {
    // Only a change of filter pointer triggers a reload.
    if (data.HRTFSphericalHarmonicData != mLoadedHRTFDataSet) {
        setSphericalHRTF(data, mInputChannelCount);
    }
    mSphericalHarmonicRotation = mtrx;
    // Not 128 taps, so process stays on the long path.
    mIRLengthTarget = SH_HRTF_LENGTH;
    delayTarget[0] = delayTarget[1] = 0;
    hasTarget = true;
    return TrxHQ_SUCCESS;
}

int ConvolutionFilterAmbisonic::sourceChannel(int c) const {
    switch (mAmbisonicFormat) {
    // AmbiX is already in ACN order; any format other than the two handled gives -1, which
    // prepareLongIR turns into silence.
    case TrxHQ_AmbisonicFormat_AmbiX:
        return c;
    case TrxHQ_AmbisonicFormat_FuMa:
        return FumaChannelMapping[c];
    default:
        return -1;
    }
}

TrxHQ_RESULT ConvolutionFilterAmbisonic::prepareLongIR() {
    // The member scratch keeps this per-block computation from allocating.
    calculateAmbisonicRotation(mSphericalHarmonicRotation, mAmbisonicOrder, &mSHRotationMatrix,
                               &mRotationScratch);
    rotateAmbisonicsByMatrix(mSphericalHarmonicsF, mAmbisonicOrder, BLOCK_SIZE, mSHRotationMatrix,
                             &mSphericalHarmonicsFTempA);
    const size_t bytes = sizeof(complex) * static_cast<size_t>(BLOCK_SIZE);
    for (int ear = 0; ear < STEREO; ++ear) {
        for (int c = 0; c < mInputChannelCount; ++c) {
            const int source = sourceChannel(c);
            if (source < 0) {
                // An unmapped channel gets an all-zero spectrum and contributes nothing to either
                // ear.
                std::memset(static_cast<void*>(H[ear][c][0]), 0, bytes);
            } else {
                std::memcpy(H[ear][c][0], mSphericalHarmonicsFTempA[ear][source], bytes);
            }
        }
    }
    // The whole filter fits one partition, so only partition 0 is marked written.
    notePartitionsWritten(1);
    // The target stays pending: every block cross-fades to a fresh rotation.
    return TrxHQ_SUCCESS;
}

} // namespace TrxHQ
