#pragma once

#include <complex>
#include <vector>

struct PFFFT_Setup;

// Real FFT of one power-of-two length: n samples to n/2 + 1 bins (DC to
// Nyquist), and back with 1/n scaling.
class RealFft {
public:
    explicit RealFft(int length);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // `count` samples, zero-padded to the transform length.
    std::vector<std::complex<double>> forward(const double* samples, int count) const;
    std::vector<double> inverse(const std::vector<std::complex<double>>& bins) const;

    int length() const { return mLength; }

private:
    int mLength;
    PFFFT_Setup* mSetup;
    float* mIn;
    float* mOut;
};
