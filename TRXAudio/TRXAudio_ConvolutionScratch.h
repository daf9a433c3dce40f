#pragma once

#include "TRXAudio_Buffers.h"
#include "TRXAudio_Complex.h"

#include <memory>

namespace TrxHQ {

// Working buffers of convolution filters: frames, spectra and the input
// spectra a block's fade-out keeps for its fade-in. Nothing in them outlives
// one process call, so the filters of one context, which are processed one at
// a time under the engine lock, share one set; a set per source would crowd
// the cache when many sources play.
class ConvolutionScratch {
public:
    ConvolutionScratch() = default;
    ConvolutionScratch(const ConvolutionScratch&) = delete;
    ConvolutionScratch& operator=(const ConvolutionScratch&) = delete;

    // Grows the buffers to serve a filter with transforms of up to fftLength
    // points that keeps up to keptSpectra short spectra; throws
    // std::bad_alloc. Not on the audio thread: a filter calls it when built.
    void reserve(int fftLength, int keptSpectra);

    float* frame() const { return mFrame.data.get(); }           // fftLength samples
    complex* spectrum() const { return mSpectrum.data.get(); }   // fftLength / 2 values
    float* output() const { return mOutput.data.get(); }         // fftLength samples
    float* shortInput() const { return mShortInput.data.get(); } // one short frame
    complex* shortSpectrum() const { return mShortSpectrum.data.get(); }
    complex* keptSpectra() const { return mKeptSpectra.data.get(); } // keptSpectra short spectra

private:
    struct Deleter {
        template <typename T> void operator()(T* buffer) const { AlignedAllocator<T>::free(buffer); }
    };
    template <typename T> struct Grown {
        std::unique_ptr<T[], Deleter> data;
        int capacity = 0;
    };
    template <typename T> static void grow(Grown<T>& buffer, int count);

    Grown<float> mFrame;
    Grown<complex> mSpectrum;
    Grown<float> mOutput;
    Grown<float> mShortInput;
    Grown<complex> mShortSpectrum;
    Grown<complex> mKeptSpectra;
};

} // namespace TrxHQ
