/*
 * Turns interleaved multichannel blocks into smoothed short-time spectra. The constructor
 * validates the configuration before anything allocates, sizes the history, window, FFT scratch
 * and spectrum buffers once, then calls reset(). processBuffer only shifts frames into the history
 * and advances pendingFrames_. Each getter then runs analysePendingWindows, which windows and
 * transforms every complete pending window and passes each channel's bins to a fold that updates
 * either the magnitude buffer or the complex buffer. calculateAmbisonicCoefficients produces the
 * weights that getSpectrumAmbisonic applies to the complex buffer.
 */
#include "TRXAudio_SpectrumAnalyzer.h"

#include "TRXAudio_SpectrumAnalyzer_SphericalHarmonics.h"
#include "TRX_AudioShared.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace TrxHQ {

namespace {

constexpr float kHammingGain = 0.54f;
constexpr float kHammingCosine = 0.46f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSmoothing = 0.5f;

// Interleaved buffer sizes are counted in size_t; a count that does not fit
// (32-bit builds) is an allocation the standard library could never make.
size_t interleavedCount(int frames, int channels) {
    const size_t f = static_cast<size_t>(frames);
    const size_t c = static_cast<size_t>(channels);
    // The bound uses sizeof(complex), the largest element of any interleaved buffer, so f * c
    // elements of either buffer type cannot overflow a byte count.
    if (c != 0 && f > std::numeric_limits<size_t>::max() / sizeof(complex) / c) {
        throw std::length_error("spectrum analyzer buffer too large");
    }
    return f * c;
}

// Refuses the configuration before any member allocates: a hop of zero would
// never leave the analysis loop, and the FFT library aborts on lengths it
// cannot transform.
int validChannelCount(int channelCount, int windowLength, int overlap) {
    if (!SpectrumAnalyzer::isValidConfiguration(channelCount, windowLength, overlap)) {
        throw std::invalid_argument("spectrum analyzer configuration refused");
    }
    return channelCount;
}

} // namespace

// The cosine term sums to zero over a whole period, so the window's mean is exactly kHammingGain:
// length 4 gives 0.08, 0.54, 1.0, 0.54, whose mean is 0.54.
void constructHammingWindow(float* buffer, int length, float* windowGain) {
    *windowGain = kHammingGain;
    for (int n = 0; n < length; ++n) {
        buffer[n] = kHammingGain -
                    kHammingCosine * std::cos(static_cast<float>(n) * kTwoPi / static_cast<float>(length));
    }
}

bool SpectrumAnalyzer::isValidConfiguration(int channelCount, int windowLength, int overlap) {
    // The last test keeps historyLengthFrames_ = windowLength + overlap from overflowing int.
    return channelCount > 0 && PFFFT::isSupportedLength(windowLength, PFFFT_REAL) && overlap >= 0 &&
           overlap < windowLength && overlap <= INT_MAX - windowLength;
}

template <typename T> SpectrumAnalyzer::SampleBuffer<T> SpectrumAnalyzer::allocSamples(int count) {
    SampleBuffer<T> buffer(AlignedAllocator<T>::alloc(count));
    // A null allocation becomes bad_alloc so that construction unwinds instead of keeping a null
    // scratch buffer.
    if (!buffer) {
        throw std::bad_alloc();
    }
    return buffer;
}

// Members initialise in declaration order, so the validation in channelCount_'s initialiser runs
// first, and historyLengthFrames_ is set before historyBuffer_ is sized from it.
SpectrumAnalyzer::SpectrumAnalyzer(int channelCount, int windowLength, int overlap)
    : channelCount_(validChannelCount(channelCount, windowLength, overlap)), windowLength_(windowLength),
      spectrumLength_(windowLength / 2), overlap_(overlap), historyLengthFrames_(windowLength + overlap),
      historyBuffer_(interleavedCount(historyLengthFrames_, channelCount_)),
      windowFunction_(static_cast<size_t>(windowLength_)), analysisInput_(allocSamples<float>(windowLength_)),
      analysisOutput_(allocSamples<complex>(spectrumLength_)),
      spectrumBuffer_(interleavedCount(spectrumLength_, channelCount_)),
      ambisonicSpectrumBuffer_(interleavedCount(spectrumLength_, channelCount_)) {
    constructHammingWindow(windowFunction_.data(), windowLength_, &windowGain_);
    // The wrapper brings its own work buffer, so no transform takes scratch
    // memory of its own on the caller's thread.
    if (!fft_.init(windowLength_)) {
        throw std::bad_alloc();
    }
    // reset also sets pendingFrames_ to overlap_, so the first analysis waits for windowLength -
    // overlap fresh frames.
    reset();
}

void SpectrumAnalyzer::reset() {
    std::fill(historyBuffer_.begin(), historyBuffer_.end(), 0.0f);
    std::fill(spectrumBuffer_.begin(), spectrumBuffer_.end(), 0.0f);
    std::fill(ambisonicSpectrumBuffer_.begin(), ambisonicSpectrumBuffer_.end(), complex{0.0f, 0.0f});
    pendingFrames_ = overlap_;
}

void SpectrumAnalyzer::processBuffer(const float* buffer, int lengthFrames) {
    if (!buffer || lengthFrames <= 0) {
        return;
    }
    // A block longer than the history keeps only its last historyLengthFrames_ frames: with a
    // history of 1536 and a 2000-frame block, frames 464..1999 are copied and the memmove moves
    // nothing.
    const int added = std::min(lengthFrames, historyLengthFrames_);
    const size_t channels = static_cast<size_t>(channelCount_);
    const size_t addedSamples = static_cast<size_t>(added) * channels;
    const size_t keptSamples = historyBuffer_.size() - addedSamples;
    float* history = historyBuffer_.data();
    std::memmove(history, history + addedSamples, keptSamples * sizeof(float));
    std::memcpy(history + keptSamples, buffer + static_cast<size_t>(lengthFrames - added) * channels,
                addedSamples * sizeof(float));
    // Saturates at historyLengthFrames_, so frames that scrolled out unanalysed are not counted:
    // with window 1024 and overlap 512, a pending count of 1200 plus 600 frames gives 1536, not
    // 1800.
    pendingFrames_ =
        added > historyLengthFrames_ - pendingFrames_ ? historyLengthFrames_ : pendingFrames_ + added;
}

template <typename Fold> void SpectrumAnalyzer::analysePendingWindows(Fold fold) {
    const size_t channels = static_cast<size_t>(channelCount_);
    float* input = analysisInput_.get();
    const float* window = windowFunction_.data();
    while (pendingFrames_ >= windowLength_) {
        // The oldest unanalysed window starts pendingFrames_ frames before the history's end: with
        // window 1024 and overlap 512, one 512-frame block after reset makes 1024 pending, the
        // window starts at frame 512, and the hop leaves 512 pending.
        const float* frames =
            historyBuffer_.data() + static_cast<size_t>(historyLengthFrames_ - pendingFrames_) * channels;
        for (int c = 0; c < channelCount_; ++c) {
            trxAudioShared_strideCopy(input, frames + c, static_cast<unsigned>(windowLength_), channelCount_);
            for (int k = 0; k < windowLength_; ++k) {
                input[k] *= window[k];
            }
            // The transform fills windowLength_ floats, i.e. spectrumLength_ complex bins; fold
            // must read them before the next channel overwrites them.
            fft_.processForwardOrdered(input, &analysisOutput_.get()->re);
            fold(static_cast<size_t>(c));
        }
        pendingFrames_ -= windowLength_ - overlap_;
    }
}

void SpectrumAnalyzer::updateSpectrumMultiChannel() {
    const size_t channels = static_cast<size_t>(channelCount_);
    const complex* bins = analysisOutput_.get();
    // The divisor is spectrumLength_ * 0.54: a sine of amplitude A centred on a bin has a
    // transform magnitude of about A * N/2 * window mean, so it reads as about A.
    const float divisor = magnitudeDivisor();
    analysePendingWindows([&](size_t c) {
        float* out = spectrumBuffer_.data() + c;
        // The buffer is bin-major, so one channel's bins lie channelCount_ floats apart.
        for (int b = 0; b < spectrumLength_; ++b, out += channels) {
            const float magnitude = std::sqrt(bins[b].re * bins[b].re + bins[b].im * bins[b].im) / divisor;
            *out = kSmoothing * magnitude + kSmoothing * *out;
        }
    });
}

void SpectrumAnalyzer::updateSpectrumAmbisonic() {
    const size_t channels = static_cast<size_t>(channelCount_);
    const complex* bins = analysisOutput_.get();
    analysePendingWindows([&](size_t c) {
        complex* out = ambisonicSpectrumBuffer_.data() + c;
        for (int b = 0; b < spectrumLength_; ++b, out += channels) {
            // The complex values are smoothed before any magnitude is taken, so the beam is formed
            // on averaged phases rather than on averaged magnitudes.
            out->re = kSmoothing * bins[b].re + kSmoothing * out->re;
            out->im = kSmoothing * bins[b].im + kSmoothing * out->im;
        }
    });
}

void SpectrumAnalyzer::getSpectrumMultiChannel(float* spectrum) {
    if (!spectrum) {
        return;
    }
    // Either getter consumes the pending windows, so when the getters alternate, each smoothed
    // buffer has seen only the windows analysed through it.
    updateSpectrumMultiChannel();
    std::memcpy(spectrum, spectrumBuffer_.data(), spectrumBuffer_.size() * sizeof(float));
}

void SpectrumAnalyzer::getSpectrumAmbisonic(const float* coefs, float* spectrum) {
    if (!coefs || !spectrum) {
        return;
    }
    updateSpectrumAmbisonic();
    const float divisor = magnitudeDivisor();
    const complex* bin = ambisonicSpectrumBuffer_.data();
    for (int b = 0; b < spectrumLength_; ++b) {
        complex beam{0.0f, 0.0f};
        // bin walks the bin-major complex buffer straight through, channel by channel, so coefs[c]
        // must follow channel order.
        for (int c = 0; c < channelCount_; ++c, ++bin) {
            beam.re += coefs[c] * bin->re;
            beam.im += coefs[c] * bin->im;
        }
        spectrum[b] = std::sqrt(beam.re * beam.re + beam.im * beam.im) / divisor;
    }
}

int SpectrumAnalyzer::ambisonicOrder() const {
    // 16 channels give order 3, 4 give order 1 and 1 gives order 0; a count that is not a square
    // rounds to the nearest order.
    return static_cast<int>(std::lround(std::sqrt(static_cast<float>(channelCount_)))) - 1;
}

void SpectrumAnalyzer::calculateAmbisonicCoefficients(const TRX::Vector3f& direction, float* coefs) const {
    if (!coefs) {
        return;
    }
    // coefs must hold ambisonicCoefficientCount() values.
    SH::ambixHarmonics<float>(ambisonicOrder(), direction.x, direction.y, direction.z, coefs);
}

} // namespace TrxHQ
