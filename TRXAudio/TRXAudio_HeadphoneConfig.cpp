#include "TRXAudio_HeadphoneConfig.h"

#include "Platforms/TRXAudio_Platform.h"
#include "TRXAudio_Resample.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace TrxHQ {

namespace {

constexpr int UNIT_IMPULSE_RATE = 48000;

complex* allocSpectrum(int fftSize) {
    return reinterpret_cast<complex*>(ka_AllocSamples(fftSize));
}

void freeSpectrum(complex* spectrum) {
    ka_FreeSamples(reinterpret_cast<float*>(spectrum));
}

} // namespace

HeadphoneConfig::HeadphoneConfig() {
    mIR = ka_AllocSamples(IR_LENGTH_MAXIMUM);
    mTransferFunctionShort = allocSpectrum(FFT_BLOCK_SIZE_SHORT);
    mFFTShort.init(FFT_BLOCK_SIZE_SHORT);
    const float unitImpulse = 1.0f;
    setIR(&unitImpulse, 1, UNIT_IMPULSE_RATE, UNIT_IMPULSE_RATE);
}

HeadphoneConfig::~HeadphoneConfig() {
    freeBuffers();
    mFFTShort.destroy();
    freeSpectrum(mTransferFunctionShort);
    ka_FreeSamples(mIR);
}

TrxHQ_RESULT HeadphoneConfig::setIR(const float* ir, int length, int srcRate, int destRate) {
    const auto rateValid = [](int rate) {
        return rate >= SAMPLE_RATE_MINIMUM && rate <= SAMPLE_RATE_MAXIMUM;
    };
    if (!rateValid(srcRate) || !rateValid(destRate) || length < 0 || length > IR_LENGTH_MAXIMUM || !ir) {
        return TrxHQ_RESULT_INVALID_PARAMETER;
    }
    const size_t bytes = sizeof(float) * static_cast<size_t>(length);
    std::lock_guard<std::mutex> lock(mMutex);
    // The system rate is deliberately left out of the comparison: it is fixed
    // for the life of a context.
    if (srcRate == mIRSampleRate && length == mIRLength && std::memcmp(ir, mIR, bytes) == 0) {
        return TrxHQ_SUCCESS;
    }
    std::memcpy(mIR, ir, bytes);
    mIRLength = length;
    mIRSampleRate = srcRate;
    mSystemSampleRate = destRate;
    mDirty = true;
    for (int i = 0; i < mLongCount; ++i) {
        mLong[i].dirty = true;
    }
    return TrxHQ_SUCCESS;
}

void HeadphoneConfig::prepare(int fftBlockSizeLong) {
    std::lock_guard<std::mutex> lock(mMutex);
    LongTransfer* entry = findLong(fftBlockSizeLong);
    if (!entry) {
        entry = allocBuffers(fftBlockSizeLong);
    }
    if (entry && entry->dirty) {
        buildTransferFunctions(*entry);
    }
}

const complex* HeadphoneConfig::transferFunctionLong(int fftBlockSizeLong) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const LongTransfer* entry = correcting() ? findLong(fftBlockSizeLong) : nullptr;
    return entry ? entry->transferFunction : nullptr;
}

const complex* HeadphoneConfig::transferFunctionShort() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return correcting() ? mTransferFunctionShort : nullptr;
}

int HeadphoneConfig::irLength() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mIRLength;
}

HeadphoneConfig::LongTransfer* HeadphoneConfig::findLong(int fftBlockSizeLong) {
    LongTransfer* end = mLong + mLongCount;
    LongTransfer* found =
        std::find_if(mLong, end, [=](const LongTransfer& e) { return e.fftSize == fftBlockSizeLong; });
    return found == end ? nullptr : found;
}

const HeadphoneConfig::LongTransfer* HeadphoneConfig::findLong(int fftBlockSizeLong) const {
    return const_cast<HeadphoneConfig*>(this)->findLong(fftBlockSizeLong);
}

// Entries live as long as the configuration, so a transfer function handed to a
// filter is never freed under it.
HeadphoneConfig::LongTransfer* HeadphoneConfig::allocBuffers(int fftBlockSizeLong) {
    // The short spectrum is cut from the long response, which must be at least
    // that long.
    if (mLongCount == LONG_SIZE_MAXIMUM || fftBlockSizeLong < FFT_BLOCK_SIZE_SHORT ||
        !PFFFT::isSupportedLength(fftBlockSizeLong, PFFFT_REAL)) {
        return nullptr;
    }
    LongTransfer& entry = mLong[mLongCount];
    entry.irResampled = ka_AllocSamples(fftBlockSizeLong);
    entry.transferFunction = allocSpectrum(fftBlockSizeLong);
    if (!entry.irResampled || !entry.transferFunction || !entry.fft.init(fftBlockSizeLong)) {
        entry.fft.destroy();
        ka_FreeSamples(entry.irResampled);
        freeSpectrum(entry.transferFunction);
        entry.irResampled = nullptr;
        entry.transferFunction = nullptr;
        return nullptr;
    }
    entry.fftSize = fftBlockSizeLong;
    entry.dirty = true;
    ++mLongCount;
    return &entry;
}

void HeadphoneConfig::freeBuffers() {
    for (int i = 0; i < mLongCount; ++i) {
        mLong[i].fft.destroy();
        ka_FreeSamples(mLong[i].irResampled);
        freeSpectrum(mLong[i].transferFunction);
        mLong[i].irResampled = nullptr;
        mLong[i].transferFunction = nullptr;
    }
    mLongCount = 0;
}

// The response is cut to half the FFT size, so that a filter multiplying it in
// without further zero extension convolves rather than wraps. The short
// spectrum goes with whichever size is built first after a change; the short
// path only serves responses of up to 128 samples, which no size cuts.
void HeadphoneConfig::buildTransferFunctions(LongTransfer& entry) {
    const int n = entry.fftSize;
    const int copyLength = std::min(mIRLength, n / 2);
    std::memcpy(entry.irResampled, mIR, sizeof(float) * static_cast<size_t>(copyLength));
    std::fill(entry.irResampled + copyLength, entry.irResampled + n, 0.0f);
    resampleInPlace(entry.irResampled, std::min(mIRLength, n), mIRSampleRate, mSystemSampleRate, true);
    entry.fft.processForward(entry.irResampled, entry.transferFunction);
    if (mDirty) {
        mFFTShort.processForward(entry.irResampled, mTransferFunctionShort);
        mDirty = false;
    }
    entry.dirty = false;
}

} // namespace TrxHQ
