/*
 * Runs one source's binaural renderer outside the response synthesis: the constructor sizes the
 * impulse-response buffers, init builds a mono or ambisonic convolution filter from the context's
 * current data set, and process slides each input block into a growing history and feeds the
 * filter in pieces no longer than its block length. The setters either rebuild responses at once
 * or only mark the reflections dirty for a later rebuild. Resets, hand-overs of responses to the
 * filter and the convolution itself all take the recursive engine mutex, so they never overlap.
 * Until init has run with a context, process renders only silence or pass-through.
 */
#include "TRXAudio_HRTFEffect.h"

#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_ConvolutionFilter_Ambisonic.h"
#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect_SourceModels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

namespace TrxHQ {

namespace {

using EngineLock = std::lock_guard<std::recursive_mutex>;

// Smallest interaural delay, in seconds, used for the history whatever the head radius; at 48 kHz
// it is 45 samples.
constexpr float LEGACY_DEFAULT_DELAY = 0.0009375f;
// Used by historyLength when the configured head radius is not finite.
constexpr float HEAD_RADIUS_DEFAULT = 0.078f;
// Heads larger than this get the history of this one: the history, and the
// interaural delays the renderer hands on, stay bounded whatever radius the
// interface is given.
constexpr float HEAD_RADIUS_HISTORY_MAXIMUM = 1.0f;

// Zeroes count floats; a null pointer or a count of zero or less does nothing.
void clearSamples(float* samples, int count) {
    if (samples && count > 0) {
        std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
    }
}

} // namespace

HRTFEffect::MonoBuffer::~MonoBuffer() {
    ka_FreeSamples(mData);
}

// Only grows: a request no larger than the current capacity keeps buffer and contents. Growing
// from 4 to 10 zeroes slots 0..5 and moves the old 4 samples to 6..9, so the newest sample stays
// last. A failed allocation throws std::bad_alloc and leaves the old buffer intact.
void HRTFEffect::MonoBuffer::ensureCapacity(int capacity) {
    if (mCapacity >= capacity) {
        return;
    }
    float* grown = ka_AllocSamples(capacity);
    if (!grown) {
        throw std::bad_alloc();
    }
    const int kept = mCapacity;
    clearSamples(grown, capacity - kept);
    if (kept > 0) {
        std::memcpy(grown + capacity - kept, mData, sizeof(float) * static_cast<size_t>(kept));
    }
    ka_FreeSamples(mData);
    mData = grown;
    mCapacity = capacity;
}

// count is first clamped to 0..capacity; when it is zero or the whole capacity, nothing moves.
void HRTFEffect::MonoBuffer::consume(int count) {
    count = std::min(std::max(count, 0), mCapacity);
    if (count > 0 && count < mCapacity) {
        std::memmove(mData, mData + count, sizeof(float) * static_cast<size_t>(mCapacity - count));
    }
}

void HRTFEffect::MonoBuffer::clear() {
    clearSamples(mData, mCapacity);
}

// Zero-filled buffer owned by a SampleBuffer; throws std::bad_alloc instead of returning null.
HRTFEffect::SampleBuffer HRTFEffect::allocSamples(int count) {
    SampleBuffer samples(ka_AllocZeroedSamples(count));
    if (!samples) {
        throw std::bad_alloc();
    }
    return samples;
}

// A simple renderer gets SIMPLE_IR_LENGTH_MAXIMUM samples per response, a full one
// IR_LENGTH_MAXIMUM; both coefficient arrays start zeroed and the random seed comes from the wall
// clock.
HRTFEffect::HRTFEffect(bool simple)
    : mHrtfSimple(simple), mIRBufferLength(simple ? SIMPLE_IR_LENGTH_MAXIMUM : IR_LENGTH_MAXIMUM),
      mCoefs(new float[SH_COEFFICIENT_COUNT]()), mCoefsCopy(new float[SH_COEFFICIENT_COUNT]()),
      mRandomSeed(static_cast<unsigned>(std::time(nullptr))) {
    mIR[LEFT] = allocSamples(mIRBufferLength);
    mIR[RIGHT] = allocSamples(mIRBufferLength);
    mIRScratch = allocSamples(IR_SCRATCH_LENGTH);
}

// Releases the FFT setup held in mFFT; the sample buffers free themselves.
HRTFEffect::~HRTFEffect() {
    destroyVolumetricFFT(&mFFT);
}

void HRTFEffect::init(HRTFContext* context, ConvolutionMode mode, int ambisonicOrder,
                      TrxHQ_AmbisonicFormat ambisonicFormat) {
    mContext = context;
    EngineLock lock(gProcessMutex);
    mConvolution.reset();
    // Every mode other than ConvolutionMode_Ambi is treated as mono. The ambisonic filter works in
    // blocks of the audio buffer size, the mono filter in SIMPLE_IR_LENGTH blocks for a simple
    // renderer and in buffer-size blocks otherwise.
    mConvolutionMode = mode == ConvolutionMode_Ambi ? ConvolutionMode_Ambi : ConvolutionMode_Mono;
    if (context) {
        const HRTFDataSet& data = context->hrtfManager.currentDataSet();
        const int bufferSize = context->settings.audioBufferSize();
        if (mConvolutionMode == ConvolutionMode_Ambi) {
            mFilterBlockLength = bufferSize;
            mConvolution.reset(new ConvolutionFilterAmbisonic(bufferSize, IR_LENGTH_MAXIMUM, ambisonicFormat,
                                                              ambisonicOrder, data,
                                                              context->headphoneConfig));
        } else {
            mFilterBlockLength = mHrtfSimple ? SIMPLE_IR_LENGTH : bufferSize;
            mConvolution.reset(new ConvolutionFilterMono(mFilterBlockLength, mIRBufferLength, data,
                                                         context->headphoneConfig, mHrtfSimple,
                                                         &context->convolutionScratch));
        }
    }
    // Runs after the new mode is stored, since reset clears mHasPosition only for a mono renderer.
    reset();
    if (mConvolutionMode == ConvolutionMode_Ambi) {
        // An ambisonic renderer never waits for a position.
        mHasPosition = true;
    }
}

// Leaves the renderer unpositioned and without effects: filter state and input history are
// cleared, along with the first SIMPLE_IR_LENGTH samples of each response buffer, and the position
// returns to (0, 0, 1).
void HRTFEffect::reset() {
    EngineLock lock(gProcessMutex);
    if (mConvolution) {
        mConvolution->reset();
    }
    mDirtyReflections = false;
    mReflectionsEnabled = false;
    mReverbEnabled = false;
    mPosition = TRX::Vector3f(0.0f, 0.0f, 1.0f);
    if (mConvolutionMode == ConvolutionMode_Mono) {
        mHasPosition = false;
    }
    mHasStarted = false;
    mTailLength = 0;
    mInput.clear();
    clearIR(SIMPLE_IR_LENGTH);
}

void HRTFEffect::setPosition(const TRX::Vector3f& position) {
    mPosition = position;
    const bool hadPosition = mHasPosition;
    mHasPosition = true;
    // Any pending dirty mark is dropped, as the rebuild below follows at once.
    mDirtyReflections = false;
    // The tail first: a source with a tail starts on the long path.
    if (!hadPosition && mReverbEnabled) {
        buildLateReverberation();
    }
    refreshDirectAndEarlyReflections();
}

// The largest interaural delay is radius / SPEED_OF_SOUND times π/2, never below
// LEGACY_DEFAULT_DELAY, rounded up to samples; a radius that is not finite falls back to the
// default. At 48 kHz, whenever the floor applies, this gives 45 samples and a history of 90 +
// HRTF_LENGTH. Requires a bound context.
int HRTFEffect::historyLength() const {
    float radius = mContext->snowmanConfig.headRadius;
    if (!std::isfinite(radius)) {
        radius = HEAD_RADIUS_DEFAULT;
    }
    radius = std::min(radius, HEAD_RADIUS_HISTORY_MAXIMUM);
    const float sampleRate = static_cast<float>(mContext->settings.sampleRate());
    const float delay = std::max(radius / SPEED_OF_SOUND * 1.5707964f, LEGACY_DEFAULT_DELAY);
    const int delaySamples = static_cast<int>(std::ceil(sampleRate * delay));
    return 2 * std::max(delaySamples, 0) + HRTF_LENGTH;
}

void HRTFEffect::process(const float* in, int inChannelCount, float* outLeft, float* outRight, int length) {
    if (length <= 0 || !outLeft || !outRight) {
        return;
    }
    // Pass-through needs a mono input; memmove lets the input share memory with either output.
    if (in && !mHasPosition && inChannelCount == MONO) {
        std::memmove(outLeft, in, sizeof(float) * static_cast<size_t>(length));
        std::memmove(outRight, in, sizeof(float) * static_cast<size_t>(length));
        return;
    }
    // Without input, a filter or a channel, both outputs are silenced rather than left as they
    // were.
    if (!in || !mConvolution || inChannelCount < 1) {
        clearSamples(outLeft, length);
        clearSamples(outRight, length);
        return;
    }
    mContext->headphoneConfig.prepare(mConvolution->fftBufferSize());
    const int history = historyLength();
    // count and history are in floats, not frames: a stereo block of 256 frames is 512 floats.
    const int count = inChannelCount * length;

    EngineLock lock(gProcessMutex);
    // The block goes to the end of the history, right after the samples that
    // preceded it, whatever the block and history lengths of earlier calls.
    mInput.ensureCapacity(count + history);
    // After growing and shifting, the last count floats are free for the new block, and at least
    // history floats of earlier input lie before it.
    mInput.consume(count);
    float* block = mInput.data() + mInput.capacity() - count;
    std::memcpy(block, in, sizeof(float) * static_cast<size_t>(count));
    // The filter's long path renders at most one of its own blocks per call.
    for (int frame = 0; frame < length; frame += mFilterBlockLength) {
        // Each piece starts history floats before its own first sample; a 300-frame call with
        // 128-frame blocks renders 128, 128 and 44 frames.
        const int frames = std::min(mFilterBlockLength, length - frame);
        mConvolution->process(block + frame * inChannelCount - history, inChannelCount, history,
                              outLeft + frame, outRight + frame, frames);
    }
    // Set only once a block has been convolved; the early returns leave it as it was.
    mHasStarted = true;
}

// The blend never exceeds the filter's block length.
void HRTFEffect::setBlendLength(int length) {
    if (mConvolution) {
        mConvolution->setBlendLength(std::min(length, mFilterBlockLength));
    }
}

void HRTFEffect::setInterpolationMethod(InterpolationMethod method) {
    // An unchanged method costs no rebuild.
    if (method != mMethod) {
        mMethod = method;
        refreshDirectAndEarlyReflections();
    }
}

// Only marks the reflections dirty; unlike the interpolation method, the rebuild is left to
// whoever checks reflectionsDirty.
void HRTFEffect::setTimeOfArrivalEnabled(bool enabled) {
    if (enabled != mTimeOfArrivalEnabled) {
        mTimeOfArrivalEnabled = enabled;
        mDirtyReflections = true;
    }
}

// Same deferred rebuild as the time-of-arrival switch.
void HRTFEffect::setReflectionsEnabled(bool enabled) {
    if (enabled != mReflectionsEnabled) {
        mReflectionsEnabled = enabled;
        mDirtyReflections = true;
    }
}

void HRTFEffect::setLateReverberationEnabled(bool enabled) {
    if (enabled != mReverbEnabled) {
        mReverbEnabled = enabled;
        refreshLateReverberation();
    }
}

// Zero while no filter exists.
int HRTFEffect::irLength() const {
    return mConvolution ? mConvolution->irLength() : 0;
}

// Stores right, up and forward as rows 0, 1 and 2, with right = up × forward; the vectors are
// taken as given, without normalizing.
void HRTFEffect::setAmbisonicRotation(const TRX::Vector3f& forward, const TRX::Vector3f& up) {
    const TRX::Vector3f right = up.Cross(forward);
    const TRX::Vector3f rows[3] = {right, up, forward};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            mAmbisonicRotationMatrix.M[r][c] = rows[r][c];
        }
    }
}

// Reads back rows 2 and 1; either pointer may be null.
void HRTFEffect::getAmbisonicRotation(TRX::Vector3f* forward, TRX::Vector3f* up) const {
    const auto row = [this](int r) {
        return TRX::Vector3f(mAmbisonicRotationMatrix.M[r][0], mAmbisonicRotationMatrix.M[r][1],
                             mAmbisonicRotationMatrix.M[r][2]);
    };
    if (forward) {
        *forward = row(2);
    }
    if (up) {
        *up = row(1);
    }
}

// Composes the transposed listener rotation with the stored sound-field rotation, so the field
// turns relative to the listener; the filter also receives the current data set. Does nothing
// before init has built a filter.
void HRTFEffect::updateAmbisonicRotation() {
    EngineLock lock(gProcessMutex);
    if (!mConvolution) {
        return;
    }
    const TRX::Matrix3f listener = mContext->listener.getRotationMatrix();
    mConvolution->setRotation(mContext->hrtfManager.currentDataSet(),
                              listener.Transposed() * mAmbisonicRotationMatrix);
}

// Each product is scaled by 0.125; the caller's array must hold SH_COEFFICIENT_COUNT values.
float HRTFEffect::calculateSphericalHarmonicProjection(const float* directionCoefficients) const {
    float sum = 0.0f;
    for (int i = 0; i < SH_COEFFICIENT_COUNT; ++i) {
        sum += mCoefsCopy[i] * directionCoefficients[i] * 0.125f;
    }
    return sum;
}

void HRTFEffect::CalculateAmbisonicCoefs(int order, TRX::Vector3f direction, float* gains) {
    calculateAmbisonicCoefs(order, direction, gains);
}

// Requires a filter from init, as mConvolution is used unchecked here and in handOverTailIR.
void HRTFEffect::handOverIR(int delayLeft, int delayRight, int length) {
    EngineLock lock(gProcessMutex);
    mConvolution->setIR(mIR[LEFT].get(), delayLeft, mIR[RIGHT].get(), delayRight, length);
}

// mTailLength is updated under the same lock as the hand-over.
void HRTFEffect::handOverTailIR(int length) {
    EngineLock lock(gProcessMutex);
    mConvolution->setTailIR(mIR[LEFT].get(), mIR[RIGHT].get(), length);
    mTailLength = length;
}

// Clamped to the buffer length, so a larger request clears the whole buffer.
void HRTFEffect::clearIR(int length) {
    length = std::min(length, mIRBufferLength);
    clearSamples(mIR[LEFT].get(), length);
    clearSamples(mIR[RIGHT].get(), length);
}

} // namespace TrxHQ
