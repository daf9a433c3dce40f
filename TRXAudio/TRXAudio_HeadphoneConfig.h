#pragma once

#include "TRXAudio_Complex.h"
#include "TRXAudio_Constants.h"
#include "TRXAudio_PFFFT.h"

#include <mutex>

namespace TrxHQ {

// The headphone-correction response of one context and its spectra, which the
// convolution filters multiply into their own: a 256-point one for the short
// path and one per long-path FFT size, since the filters of one context use
// several sizes and each must get exactly its own N/2 bins. A response of fewer
// than 2 samples asks for no correction: the accessors then return null.
//
// Calling order: setIR, then prepare with the filter's FFT size, then the
// filter reads the transfer function of that size. Spectra are rebuilt only
// when the response changes (or a size is seen for the first time); a lock
// keeps callers on different threads (ambisonic streams run without the
// context lock) from building or looking up at the same time.
class HeadphoneConfig {
public:
    static constexpr int IR_LENGTH_MAXIMUM = 1024;
    // Distinct long FFT sizes kept; filters use powers of two from 256 up, far
    // fewer than this.
    static constexpr int LONG_SIZE_MAXIMUM = 16;

    HeadphoneConfig();
    ~HeadphoneConfig();
    HeadphoneConfig(const HeadphoneConfig&) = delete;
    HeadphoneConfig& operator=(const HeadphoneConfig&) = delete;

    // Installs a response given at srcRate for rendering at destRate. The same
    // samples at the same source rate change nothing, so installing the
    // response every block costs one comparison.
    TrxHQ_RESULT setIR(const float* ir, int length, int srcRate, int destRate);
    // Makes the spectra for this long FFT size match the installed response.
    // Sizes the FFT cannot transform, or below the short transform, are ignored.
    void prepare(int fftBlockSizeLong);
    // fftBlockSizeLong / 2 bins in the FFT's unordered layout; null without
    // correction or before that size was prepared.
    const complex* transferFunctionLong(int fftBlockSizeLong) const;
    // FFT_BLOCK_SIZE_SHORT / 2 bins, unordered; null without correction.
    const complex* transferFunctionShort() const;
    int irLength() const;

private:
    struct LongTransfer {
        int fftSize = 0;
        float* irResampled = nullptr;
        complex* transferFunction = nullptr;
        PFFFT fft;
        bool dirty = true;
    };

    LongTransfer* findLong(int fftBlockSizeLong);
    const LongTransfer* findLong(int fftBlockSizeLong) const;
    LongTransfer* allocBuffers(int fftBlockSizeLong);
    void freeBuffers();
    void buildTransferFunctions(LongTransfer& entry);
    bool correcting() const { return mIRLength > 1; }

    float* mIR = nullptr;
    int mIRLength = 0;
    int mIRSampleRate = 0;
    int mSystemSampleRate = 0;
    complex* mTransferFunctionShort = nullptr;
    PFFFT mFFTShort;
    bool mDirty = true;
    LongTransfer mLong[LONG_SIZE_MAXIMUM];
    int mLongCount = 0;
    mutable std::mutex mMutex;
};

} // namespace TrxHQ
