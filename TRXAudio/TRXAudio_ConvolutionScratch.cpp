/*
 * Keeps one set of working buffers that only ever grow. reserve sizes each buffer for the largest
 * filter asked so far, and grow replaces a buffer only when a request exceeds its capacity.
 */
#include "TRXAudio_ConvolutionScratch.h"

#include "TRXAudio_Constants.h"

#include <algorithm>
#include <new>

namespace TrxHQ {

template <typename T> void ConvolutionScratch::grow(Grown<T>& buffer, int count) {
    count = std::max(count, 1);
    if (count <= buffer.capacity) {
        return;
    }
    // The old block is freed and a zeroed one takes its place, so contents never survive growth.
    // On failure the capacity drops to 0, and the next reserve tries again.
    buffer.data.reset(AlignedAllocator<T>::allocZeroed(count));
    if (!buffer.data) {
        buffer.capacity = 0;
        throw std::bad_alloc();
    }
    buffer.capacity = count;
}

void ConvolutionScratch::reserve(int fftLength, int keptSpectra) {
    constexpr int SHORT_BINS = FFT_BLOCK_SIZE_SHORT / 2;
    grow(mFrame, fftLength);
    grow(mSpectrum, fftLength / 2);
    grow(mOutput, fftLength);
    grow(mShortInput, FFT_BLOCK_SIZE_SHORT);
    grow(mShortSpectrum, SHORT_BINS);
    grow(mKeptSpectra, keptSpectra * SHORT_BINS);
}

} // namespace TrxHQ
