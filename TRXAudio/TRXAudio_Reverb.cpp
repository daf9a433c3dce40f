/*
 * Produces the shared late reverberation for a listener. init creates a mono-input convolution
 * filter sized to the audio buffer, replacing any earlier one. refreshLateReverberation builds a
 * stereo tail for the current room by adding one virtual source at the listener through the
 * reflection code, then hands the tail to the filter. process rebuilds that tail when the room has
 * changed, at a limited rate, convolves the block and adds the result into the caller's outputs.
 * Swapping or using the filter is guarded by gProcessMutex.
 */
#include "TRXAudio_Reverb.h"

#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_DspUtils.h"
#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffectConfig.h"
#include "TRXAudio_HRTFEffect_Reflections.h"
#include "TRXAudio_Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace TrxHQ {

namespace {

// Size of the scratch buffer passed to the reflection synthesis as config.scratch.
constexpr int IR_SCRATCH_LENGTH = 256;

// The tail buffers start silent because the synthesis adds into them rather than overwriting them.
float* allocZeroed(int count) {
    float* buffer = ka_AllocSamples(count);
    std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(count));
    return buffer;
}

} // namespace

Reverb::Reverb() {
    mIR[0] = allocZeroed(IR_LENGTH_MAXIMUM);
    mIR[1] = allocZeroed(IR_LENGTH_MAXIMUM);
    mIRScratch = ka_AllocSamples(IR_SCRATCH_LENGTH);
}

Reverb::~Reverb() {
    delete mConvolution;
    freeMixBuffers();
    ka_FreeSamples(mIRScratch);
    ka_FreeSamples(mIR[1]);
    ka_FreeSamples(mIR[0]);
}

void Reverb::freeMixBuffers() {
    for (float*& buffer : mMixBuffer) {
        ka_FreeSamples(buffer);
        buffer = nullptr;
    }
    ka_FreeSamples(mSwizScratch);
    mSwizScratch = nullptr;
    mMixBufferLength = 0;
}

void Reverb::init(HRTFContext* context) {
    mContext = context;
    // Held while the filter and mix buffers are replaced, so process under the same mutex never
    // sees them half built.
    std::lock_guard<std::recursive_mutex> lock(gProcessMutex);
    delete mConvolution;
    mConvolution = nullptr;

    // A second init replaces the buffers of the first.
    freeMixBuffers();
    // process clamps every block to this length, so the mix buffers are never overrun.
    const int length = context->settings.audioBufferSize();
    for (float*& buffer : mMixBuffer) {
        buffer = ka_AllocSamples(length);
    }
    mSwizScratch = ka_AllocSamples(4 * length);
    mMixBufferLength = length;

    mConvolution = new ConvolutionFilterMono(length, IR_LENGTH_MAXIMUM, context->hrtfManager.currentDataSet(),
                                             context->headphoneConfig, false);
    mConvolution->reset();
}

// Sabine's formula: the time is 0.16 times volume over absorption, where absorption is wall area
// times (1 − reflection coefficient). Example: a 5×4×3 room with every coefficient 0.5 gives
// 0.5·(2·12 + 2·20 + 2·15) = 47 and a volume of 60, so 0.16·60/47 ≈ 0.20 s. All coefficients at 1
// give zero absorption and an infinite time.
float Reverb::reverberationTime(const Room& room) {
    const float dx = room.dimensions[0];
    const float dy = room.dimensions[1];
    const float dz = room.dimensions[2];
    const float* c = room.reflectionCoefficients;
    // Up and down are weighted by dx·dy, forward and back by dx·dz, as the
    // per-source tail does.
    const float absorption = dy * dz * (1.0f - c[WallLeft]) + dy * dz * (1.0f - c[WallRight]) +
                             dx * dy * (1.0f - c[WallUp]) + dx * dy * (1.0f - c[WallDown]) +
                             dx * dz * (1.0f - c[WallForward]) + dx * dz * (1.0f - c[WallBack]);
    return 0.16f * dx * dy * dz / absorption;
}

namespace {

bool hasUsableSize(const Room& room) {
    for (float d : room.dimensions) {
        // The negated comparison also rejects NaN.
        if (!std::isfinite(d) || !(d > 0.0f)) {
            return false;
        }
    }
    return true;
}

double roomDiagonal(const Room& room) {
    const float* d = room.dimensions;
    return std::sqrt(static_cast<double>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

// Clamped before the conversion: walls reflecting everything give an infinite
// reverberation time, impossible coefficients a NaN.
int truncateOrder(double order) {
    // Catches NaN, zero and negative orders.
    if (!(order > 0.0)) {
        return 0;
    }
    // An infinite or huge order is capped before the conversion to int, which could not represent
    // it.
    return order >= Reverb::LEVEL_MAXIMUM ? Reverb::LEVEL_MAXIMUM : static_cast<int>(order);
}

} // namespace

int Reverb::reflectionOrder(const Room& room, float maxDistance) {
    if (!hasUsableSize(room)) {
        return 0;
    }
    // maxDistance/100 of the reverberation time, times 0.8, times 343 m/s, gives a distance;
    // dividing it by the room diagonal gives the number of crossings. Example: 0.20 s at
    // maxDistance 100 gives about 56 m, and with a diagonal of √50 ≈ 7.07 m that is an order of 7,
    // unless LEVEL_MAXIMUM is lower.
    const float reach = maxDistance * reverberationTime(room) / 100.0f * 0.8f * 343.0f;
    return truncateOrder(reach / roomDiagonal(room));
}

int Reverb::sourceReflectionOrder(const Room& room, float maxDistance) {
    if (!hasUsableSize(room)) {
        return 0;
    }
    const float timeRange = reverberationTime(room) * maxDistance / 100.0f;
    // Same quantity as reflectionOrder, with the final steps done in double.
    return truncateOrder(static_cast<double>(timeRange) * 0.8 * 343.0 / roomDiagonal(room));
}

void Reverb::refreshLateReverberation() {
    if (!mConvolution) {
        return;
    }
    // A copy, so that mCurrentRoom records exactly the room this tail was built from.
    const Room room = mContext->settings.room();
    const HRTFDataSet& dataSet = mContext->hrtfManager.currentDataSet();

    ReflectionConfig config{};
    config.context = mContext;
    config.rangeMin = mMinimumDistance;
    config.rangeMax = mMaximumDistance;
    config.mode = AttenuationMode_InverseSquared;
    config.levelMin = LEVEL_MINIMUM;
    config.levelMax = reflectionOrder(room, mMaximumDistance);
    config.irLengthMax = IR_LENGTH_MAXIMUM;
    config.scratch = mIRScratch;
    config.NFstates.Init(static_cast<float>(mContext->settings.sampleRate()), 0.0f, 0.0f);

    // Seeded from the same value on every rebuild, so an unchanged room gives the same jitter.
    RandomNumberGenerator random(mRandomSeed);
    float makeupGain = 1.0f;
    int directDelay = 0;
    int lastTouchedSample = 0;
    addOneVirtualSource(mContext->listener.position(), TAIL_GAIN, 0, config, dataSet, &random, NO_WALL,
                        &makeupGain, &directDelay, &lastTouchedSample, mIR[0], mIR[1]);
    {
        std::lock_guard<std::recursive_mutex> lock(gProcessMutex);
        // Only the handover is locked; the synthesis above runs without blocking audio processing.
        mConvolution->setTailIR(mIR[0], mIR[1], lastTouchedSample);
    }
    // The synthesis adds into the buffers, so they must be silent for the next one.
    for (float* ir : mIR) {
        // Clears only up to lastTouchedSample, so everything past it is assumed to be still zero
        // from the previous clearing.
        std::memset(ir, 0, sizeof(float) * static_cast<size_t>(lastTouchedSample));
    }
    mCurrentRoom = room;
    mReverbDirty = false;
}

bool Reverb::roomChanged() const {
    // Compares the rooms byte by byte. mReverbDirty forces a rebuild after reset even when the
    // room is unchanged.
    return mReverbDirty || std::memcmp(&mContext->settings.room(), &mCurrentRoom, sizeof(Room)) != 0;
}

void Reverb::reset() {
    std::lock_guard<std::recursive_mutex> lock(gProcessMutex);
    mHasStarted = false;
    mRefreshCounter = 0;
    // With mHasStarted false, the next process rebuilds at once instead of waiting for the refresh
    // period.
    mReverbDirty = true;
    if (mConvolution) {
        mConvolution->reset();
    }
}

void Reverb::process(const float* in, float* outLeft, float* outRight, int length) {
    if (!mConvolution) {
        return;
    }
    length = std::min(std::max(length, 0), mMixBufferLength);

    // After the first block, a changed room is picked up only once more than REFRESH_PERIOD blocks
    // have passed since the last rebuild, so continuous room edits do not rebuild the tail on
    // every block.
    if (roomChanged() && (!mHasStarted || mRefreshCounter > REFRESH_PERIOD)) {
        refreshLateReverberation();
        mRefreshCounter = 1;
    } else {
        ++mRefreshCounter;
    }

    std::lock_guard<std::recursive_mutex> lock(gProcessMutex);
    mContext->headphoneConfig.prepare(mConvolution->fftBufferSize());
    mConvolution->process(in, 1, 0, mMixBuffer[0], mMixBuffer[1], length);

    const size_t count = static_cast<size_t>(length);
    // A left pointer alone is taken as an interleaved stereo buffer of 2·count floats.
    if (outLeft && !outRight) {
        Dsp::interleave2x32(mMixBuffer[0], mMixBuffer[1], mSwizScratch, count);
        Dsp::accumulateSignals(mSwizScratch, outLeft, 2 * count);
    } else {
        // Otherwise each non-null channel receives its own mix.
        if (outLeft) {
            Dsp::accumulateSignals(mMixBuffer[0], outLeft, count);
        }
        if (outRight) {
            Dsp::accumulateSignals(mMixBuffer[1], outRight, count);
        }
    }
    mHasStarted = true;
}

int Reverb::irLength() const {
    return mConvolution ? mConvolution->irLength() : 0;
}

} // namespace TrxHQ
