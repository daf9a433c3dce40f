/*
 * Wraps pffft's ordered real transform in one setup and two aligned float buffers made at
 * construction, turning double samples into n/2 + 1 complex bins and back. Both methods are const
 * but write the shared member buffers, so one instance cannot serve two calls at once.
 */
#include "RealFft.h"

#include <pffft.h>

#include <stdexcept>

RealFft::RealFft(int length)
    : mLength(length), mSetup(pffft_new_setup(length, PFFFT_REAL)),
      mIn(static_cast<float*>(pffft_aligned_malloc(sizeof(float) * size_t(length)))),
      mOut(static_cast<float*>(pffft_aligned_malloc(sizeof(float) * size_t(length)))) {
    if (mSetup == nullptr || mIn == nullptr || mOut == nullptr) {
        throw std::runtime_error("cannot set up a real FFT of length " + std::to_string(length));
    }
}

RealFft::~RealFft() {
    pffft_aligned_free(mOut);
    pffft_aligned_free(mIn);
    pffft_destroy_setup(mSetup);
}

std::vector<std::complex<double>> RealFft::forward(const double* samples, int count) const {
    for (int i = 0; i < mLength; ++i) {
        mIn[i] = i < count ? float(samples[i]) : 0.0f;
    }
    // A `count` above the transform length is cut off at mLength; a smaller one is zero-padded by
    // the loop above.
    pffft_transform_ordered(mSetup, mIn, mOut, nullptr, PFFFT_FORWARD);
    std::vector<std::complex<double>> bins(size_t(mLength / 2 + 1));
    // Ordered output puts the real DC and Nyquist values in the first two floats, then interleaved
    // real and imaginary pairs for bins 1 to n/2 - 1.
    bins.front() = mOut[0];
    bins.back() = mOut[1];
    for (int k = 1; k < mLength / 2; ++k) {
        bins[size_t(k)] = {mOut[2 * k], mOut[2 * k + 1]};
    }
    return bins;
}

std::vector<double> RealFft::inverse(const std::vector<std::complex<double>>& bins) const {
    mIn[0] = float(bins.front().real());
    mIn[1] = float(bins.back().real());
    for (int k = 1; k < mLength / 2; ++k) {
        mIn[2 * k] = float(bins[size_t(k)].real());
        mIn[2 * k + 1] = float(bins[size_t(k)].imag());
    }
    pffft_transform_ordered(mSetup, mIn, mOut, nullptr, PFFFT_BACKWARD);
    std::vector<double> samples(static_cast<size_t>(mLength));
    for (int i = 0; i < mLength; ++i) {
        // The backward transform is unscaled, so dividing by n makes inverse(forward(x)) return x.
        samples[size_t(i)] = double(mOut[i]) / mLength;
    }
    return samples;
}
