#pragma once

#include "TRXAudio_Buffers.h"
#include "TRXAudio_Complex.h"
#include "TRXAudio_Constants.h"
#include "TRXAudio_ConvolutionScratch.h"
#include "TRXAudio_HRTFDataset.h"
#include "TRXAudio_Math.h"
#include "TRXAudio_PFFFT.h"

#include <memory>
#include <new>

namespace TrxHQ {

class HeadphoneConfig;

// Binaural convolution of one or more input channels with a left and a right
// response. A 128-tap response with per-ear delays takes the short path
// (128-sample chunks through a 256-point FFT); any other length takes the
// uniformly partitioned overlap-save path, whose partitions past the direct
// response form a late tail with its own gain. A new response is swapped in
// at the next block, cross-faded from the one in use. Every spectrum is kept
// in PFFFT's unordered bin order.
class ConvolutionFilter {
public:
    ConvolutionFilter(const ConvolutionFilter&) = delete;
    ConvolutionFilter& operator=(const ConvolutionFilter&) = delete;
    virtual ~ConvolutionFilter() = default;

    // Filters that cannot rotate report TrxHQ_RESULT_UNINITIALIZED.
    virtual TrxHQ_RESULT setRotation(const HRTFDataSet& data, const TRX::Matrix3f& mtrx);

    // Lengths above the filter's maximum are cut to it; negative delays count as 0.
    void setIR(const float* irLeft, int delayLeft, const float* irRight, int delayRight, int length);
    // A tail of length 0 removes the tail.
    void setTailIR(const float* irLeft, const float* irRight, int length);
    void setBlendLength(int length) { mBlendLength = length > 0 ? length : 0; }
    void setReverbAttenuation(float attenuation) { mLateAttenuation = attenuation; }

    // inbuffer holds inHistoryLength samples of earlier input followed by
    // length frames of channelCount interleaved channels. Both outputs are
    // overwritten; the long path renders at most one bufferSize block and
    // leaves the frames past it cleared.
    void process(const float* inbuffer, int channelCount, int inHistoryLength, float* outLeft,
                 float* outRight, int length);
    void reset();

    // The longest response in use or pending, direct or tail.
    int irLength() const;
    int fftBufferSize() const { return mFFTBlockSizeLong; }

protected:
    // Throws std::bad_alloc when the platform has no memory left.
    template <typename T, int N>
    static void initOrThrow(MultiDimensionalBuffer<T, N>& buffer, const std::array<int, N>& dims) {
        if (!buffer.init(dims)) {
            throw std::bad_alloc();
        }
    }

    // A null scratch gives the filter a set of its own.
    ConvolutionFilter(int bufferSize, int irLengthMax, int channelCount, const HRTFDataSet& data,
                      const HeadphoneConfig& headphone, bool shortOnly, ConvolutionScratch* scratch);

    void prepareShortIR();
    virtual TrxHQ_RESULT prepareLongIR() = 0;
    void processShortIR(const float* inbuffer, const complex* headphoneTransferFunction, int inHistoryLength,
                        float* outLeft, float* outRight, int length, bool doFade, bool fadeOut);
    void processLongIR(const complex* headphoneTransferFunction, float* outLeft, float* outRight, int length,
                       bool doFade, bool fadeOut);

    // Partitions of BUFFER_SIZE samples needed for a response of this length (1 for 0).
    int blocks(int length) const { return (length - 1) / BUFFER_SIZE + 1; }
    int irLengthMaximum() const { return hTarget.dimension(1); }
    // Partitions [0, count) of every ear and channel of H now hold data.
    void notePartitionsWritten(int count);

    // The owner's promise to hand over 128-tap responses only; nothing depends on it.
    const bool mShortOnly;
    const int BLOCK_SIZE;
    const int BUFFER_SIZE;
    int mFFTBlockSizeLong;
    int mBlockCountMaximum;
    int mCurrentBlock = 0;
    int mIRLength = 0;
    int mIRLengthTarget = 0;
    int mIRTailLength = 0;
    int mIRTailLengthTarget = 0;
    int mBlendLength = 0;
    PFFFT mFFTShort;
    PFFFT mFFTLong;
    const int mInputChannelCount;
    MultiDimensionalBuffer<float, 2> mInputSignal;
    MultiDimensionalBuffer<complex, 3> X;
    MultiDimensionalBuffer<float, 2> hTarget;
    MultiDimensionalBuffer<float, 2> hTailTarget;
    MultiDimensionalBuffer<complex, 4> H;
    int delay[2] = {0, 0};
    int delayTarget[2] = {0, 0};
    bool hasTarget = false;
    bool hasStarted = false;
    // The pending tail differs from the one the partitions hold, even at the same length.
    bool mTailChanged = false;
    // The input of the last mBlockCountMaximum blocks and one frame before
    // them, per channel, kept whichever path runs: a long path that takes
    // over rebuilds from it the frames and spectra it missed.
    MultiDimensionalBuffer<float, 2> mInputHistory;
    // Ring positions of the next sample and of this block's first one.
    int mHistoryWrite = 0;
    int mHistoryBlockStart = 0;
    // The tail partitions have been rendered in this block.
    bool mTailRendered = false;
    // Delay-line slots, newest first, whose spectra belong to the input as it was.
    int mSpectraValid = 0;
    // Slots of the delay line in use: the most partitions needed since the
    // reset, so that the spectra past them never become resident. A block of
    // another length than bufferSize takes every slot, since the history no
    // longer lines up with the spectra of the blocks before it.
    int mRingSlots = 1;
    // Frames and spectra, the owner's shared set or a set of the filter's own.
    std::unique_ptr<ConvolutionScratch> mOwnScratch;
    ConvolutionScratch* mScratch = nullptr;
    // Input spectra of the first chunks of each ear, kept in the scratch from
    // a block's fade-out pass for its fade-in pass, with the delay they were
    // taken at.
    static constexpr int SHORT_CHUNKS_KEPT_MAXIMUM = 8;
    int mKeptChunkCount = 0;
    int mKeptChunks[2] = {0, 0};
    int mKeptDelay[2] = {0, 0};
    // What reset has to clear: the buffers are zero-filled and untouched
    // elsewhere, so they need not become resident. X was written since the
    // last reset, the history ring's first samples were, and H's first
    // partitions were.
    bool mInputSpectraWritten = false;
    int mHistoryWritten = 0;
    int mPartitionsWritten = 0;
    float mLateAttenuation = 1.0f;
    const HeadphoneConfig& mHeadphone;

private:
    void clearPartitions();
    // The spectrum of the short path's chunk at this ear's delay: a kept one
    // when it matches, else a fresh one, kept when asked.
    const complex* shortInputSpectrum(const float* inbuffer, int inHistoryLength, int ear, int chunk,
                                      int delayUsed, int n, bool keep);
    void runPass(const float* inbuffer, int inHistoryLength, float* outLeft, float* outRight, int length,
                 bool processIR, bool doFade, bool fadeOut);
    void pushLongInput(const float* block, int channelCount, int frames);
    void recordInput(const float* block, int channelCount, int length);
    // Long-path frame of the block p blocks before this one: the BLOCK_SIZE
    // samples before it, the block, then silence.
    void loadFrame(int channel, int p, float* x) const;
    // Transforms the recorded blocks [first, count) into their slots.
    void rebuildSpectra(int first, int count);
    // Widens the delay line to slots, the spectra it holds kept in place.
    void growRing(int slots);
    // Widens the delay line to every slot before a block of another length is recorded.
    void takeEveryRingSlot();
    // y_temp = inverse transform of the sum of the partitions [first, last) of
    // one ear over the delay line, times the headphone response when given.
    void renderPartitions(int ear, int first, int last, const complex* headphoneTransferFunction);
    // y_temp = inverse transform of spectrum (of an FFT of fft.N points), times the headphone response.
    void inverseWithHeadphone(const PFFFT& fft, const complex* spectrum,
                              const complex* headphoneTransferFunction);
};

class ConvolutionFilterMono : public ConvolutionFilter {
public:
    // Filters given one scratch must be processed one at a time.
    ConvolutionFilterMono(int bufferSize, int irLengthMax, const HRTFDataSet& data,
                          const HeadphoneConfig& headphone, bool shortOnly,
                          ConvolutionScratch* scratch = nullptr);
    ~ConvolutionFilterMono() override = default;

protected:
    TrxHQ_RESULT prepareLongIR() override;
};

} // namespace TrxHQ
