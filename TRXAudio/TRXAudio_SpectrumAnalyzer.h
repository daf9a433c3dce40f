#pragma once

#include "TRXAudio_Buffers.h"
#include "TRXAudio_Complex.h"
#include "TRXAudio_Math.h"
#include "TRXAudio_PFFFT.h"

#include <memory>
#include <vector>

namespace TrxHQ {

// Periodic Hamming window (divides by length, not length - 1); its gain, the
// mean value 0.54, goes to *windowGain.
void constructHammingWindow(float* buffer, int length, float* windowGain);

// Short-time magnitude spectra of interleaved multichannel audio. Blocks are
// only copied into a history; the getters analyse every complete window that
// has accumulated since the last analysis (shared by both getters) and smooth
// each bin over windows with factor 0.5. Bin 0 carries sqrt(DC^2 + Nyquist^2).
// One caller at a time.
class SpectrumAnalyzer {
public:
    // Throws std::invalid_argument for a configuration that
    // isValidConfiguration refuses, before anything is allocated, and the
    // standard library's exceptions when memory cannot be had.
    SpectrumAnalyzer(int channelCount, int windowLength, int overlap);
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // At least one channel, a window length the real FFT can transform, and
    // 0 <= overlap < windowLength, so that every window advances by at least
    // one frame; the history of windowLength + overlap frames must fit an int.
    static bool isValidConfiguration(int channelCount, int windowLength, int overlap);

    // Silent history, zero spectra; the first window then holds `overlap`
    // silent frames before the first input frames.
    void reset();
    // Appends lengthFrames interleaved frames; of a block longer than the
    // history only its last frames are kept. Null or empty blocks are ignored.
    void processBuffer(const float* buffer, int lengthFrames);
    // spectrumLength() x channelCount smoothed magnitudes, bin-major.
    void getSpectrumMultiChannel(float* spectrum);
    // spectrumLength() magnitudes of the channels' smoothed complex spectra
    // weighted by the channelCount values of coefs.
    void getSpectrumAmbisonic(const float* coefs, float* spectrum);
    // ambisonicCoefficientCount() SN3D harmonics of the unit vector direction
    // (x right, y up, z forward), for the order nearest to sqrt(channelCount).
    void calculateAmbisonicCoefficients(const TRX::Vector3f& direction, float* coefs) const;

    void updateSpectrumMultiChannel();
    void updateSpectrumAmbisonic();

    int spectrumLength() const { return spectrumLength_; }
    int pendingFrames() const { return pendingFrames_; }
    int ambisonicCoefficientCount() const { return (ambisonicOrder() + 1) * (ambisonicOrder() + 1); }

private:
    template <typename T> struct SampleDeleter {
        void operator()(T* p) const { AlignedAllocator<T>::free(p); }
    };
    template <typename T> using SampleBuffer = std::unique_ptr<T, SampleDeleter<T>>;

    template <typename T> static SampleBuffer<T> allocSamples(int count);
    // Transforms every pending window of every channel; fold(c) then reads
    // channel c's spectrum from analysisOutput_.
    template <typename Fold> void analysePendingWindows(Fold fold);
    int ambisonicOrder() const;
    float magnitudeDivisor() const { return static_cast<float>(spectrumLength_) * windowGain_; }

    const int channelCount_;
    const int windowLength_;
    const int spectrumLength_;
    const int overlap_;
    const int historyLengthFrames_;
    PFFFT fft_;
    std::vector<float> historyBuffer_;
    std::vector<float> windowFunction_;
    float windowGain_ = 1.0f;
    SampleBuffer<float> analysisInput_;
    SampleBuffer<complex> analysisOutput_;
    std::vector<float> spectrumBuffer_;
    std::vector<complex> ambisonicSpectrumBuffer_;
    int pendingFrames_ = 0;
};

} // namespace TrxHQ
