#pragma once

#include "TRXAudio_PFFFT.h"

#include <cstddef>
#include <cstdint>

namespace TrxHQ {

namespace OladConv {

using spec_t = float;

// Header of a prepared impulse response; the partition spectra follow it
// directly (partition by partition, channel by channel, 2L floats each in the
// FFT's unordered layout). The blob must sit on a 64-byte boundary.
struct IRheader {
    char originalName_[32];
    uint32_t partLen_;
    uint32_t numParts_;
    uint32_t numChannels_;
    uint32_t sampleRate_;
    float gain_;
    uint32_t spectralDataSize_;
    uint32_t pad[2];

    const spec_t* spectrum(uint32_t partition, uint32_t channel) const {
        return reinterpret_cast<const spec_t*>(this + 1) +
               (static_cast<size_t>(partition) * numChannels_ + channel) * 2u * partLen_;
    }
};
static_assert(sizeof(IRheader) == 64, "the spectra start 64 bytes into the blob");

// A request that waits while a cross-fade runs.
struct IRpreset {
    const IRheader* phdr = nullptr;
    float predelayTime = 0.0f;
    float sustainTime = 0.0f;
    float releaseTime = 0.0f;
    float fadeTime = 0.0f;
};

// Bookkeeping of the playing impulse response, the one faded to and one queued
// request.
class IRmgr {
public:
    // One slot: an impulse response with its envelope in partitions.
    struct xF_ {
        const IRheader* phdr = nullptr;
        uint32_t numPredelayParts = 0;
        uint32_t numSustainParts = 0;
        uint32_t numReleaseParts = 0;
        uint32_t numEnvelopeParts = 0; // partitions convolved
        float predelayTime = 0.0f;
        float sustainTime = 0.0f;
        float releaseTime = 0.0f;
        float envC0 = 0.0f;
        float envC1 = 1.0f;
        float env_1 = 1.0f;

        void clear() { *this = xF_(); }
        // Partition gain for the partitions taken in increasing order from 0
        // since the last restartEnvelope().
        float nextPartitionGain(uint32_t partition);
        void restartEnvelope() { env_1 = 1.0f; }
    };

    // What one block convolves.
    struct Plan {
        const IRheader* cur = nullptr;     // current slot's blob
        const IRheader* nxt = nullptr;     // next slot's blob, only while fading between blobs
        const IRheader* longest = nullptr; // blob of the slot with more partitions
        bool longestIsNext = false;
        uint32_t pMin = 0;          // partitions both slots convolve while blending
        uint32_t pMax = 0;          // partitions convolved in all
        uint32_t predelayParts = 0; // of the current slot; serves both
        uint32_t numConvChannels = 0;
    };

    IRmgr() = default;
    IRmgr(const IRmgr&) = delete;
    IRmgr& operator=(const IRmgr&) = delete;
    ~IRmgr() { cleanup(); }

    bool init(uint32_t numPartitionsMax, uint32_t partitionLength, float numPartitionsPerSec);
    void cleanup();

    void setNextIR(const IRheader* h, float preDelayTime, float sustainTime, float releaseTime,
                   float fadeTime);
    Plan setupConvolution(uint32_t numInputChannels);
    // Gains of both slots for a partition below Plan::pMin while blending.
    void setupPartitionBlend(uint32_t partitionIndex, float* curPartitionGain, float* nxtPartitionGain);
    // Gain of the longest slot for a partition from Plan::pMin on.
    float longestPartitionGain(const Plan& plan, uint32_t partitionIndex);
    // pspecDst = gainCur * pspecCur (+ gainNxt * pspecNxt when given and gainNxt != 0).
    void blendIRspectrums(const spec_t* pspecCur, float gainCur, const spec_t* pspecNxt, float gainNxt,
                          spec_t* pspecDst, uint32_t specLen) const;
    void updateIrTransition();

    bool empty() const { return !blender_[0].phdr && !blender_[1].phdr; }
    bool blending() const { return blendingIRs_ || blendingEnvelopes_; }
    const xF_& currentSlot() const { return blender_[curIRindex_]; }
    const xF_& nextSlot() const { return blender_[curIRindex_ ^ 1u]; }
    float blendProgress() const { return blendProgress_; }
    spec_t* scratch() const { return irModScratch_; }

private:
    xF_& cur() { return blender_[curIRindex_]; }
    xF_& nxt() { return blender_[curIRindex_ ^ 1u]; }
    void clearBlend();
    void startBlend(bool sameBlob, float fadeTime);
    void fillSlot(xF_& slot, const IRheader* h, float preDelayTime, float sustainTime,
                  float releaseTime) const;

    float blendDuration_ = 0.0f;
    float blendProgress_ = 0.0f;
    float blendStep_ = 0.0f;
    bool blendingIRs_ = false;
    bool blendingEnvelopes_ = false;
    float numPartitionsPerSec_ = 0.0f;
    uint32_t curIRindex_ = 0;
    uint32_t numPartitionsMax_ = 0;
    uint32_t partitionLen_ = 0;
    spec_t* irModScratch_ = nullptr;
    xF_ blender_[2];
    IRpreset queue_;
};

} // namespace OladConv

// Uniformly partitioned overlap-add convolver for long multichannel impulse
// responses, with an envelope per response and cross-fades between them.
// Direct mode (block F >= partition L, F a multiple of L) adds no delay;
// buffered mode (L a multiple of F) delays the output by L samples. Any other
// configuration, or an allocation failure, gives a convolver that outputs
// silence.
class OladConvolver {
public:
    static constexpr uint32_t kMaxChannels = 4;

    OladConvolver(uint32_t irPartitionLength, uint32_t procFrameLength, uint32_t busSampleRate,
                  float irDurationMax, uint32_t numInputChannels, uint32_t numOutputChannels);
    ~OladConvolver();
    OladConvolver(const OladConvolver&) = delete;
    OladConvolver& operator=(const OladConvolver&) = delete;

    // Instances live in the FFT library's 64-byte aligned memory; null when
    // that cannot be had.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    // Converts interleaved PCM (2-byte and 3-byte signed integers, 4-byte
    // floats) into a blob for this convolver, dropping partitions below
    // peakThreshold at the start and everything from the first one below it
    // after the audio started. The caller frees the blob with
    // pffft_aligned_free. Null when nothing stays or the input cannot be used.
    OladConv::IRheader* prepareIR(const char* wavFileName, uint32_t numChannels, uint32_t sampleRate,
                                  uint32_t numSamplesPerChannel, uint32_t bytesPerPcmSample, uint32_t partLen,
                                  float peakThreshold, const void* wavData, uint32_t* irSize) const;
    bool checkIR(const OladConv::IRheader* phdr) const;
    // The blob must outlive its use; null fades the current response out.
    void setIR(const OladConv::IRheader* phdr, float preDelayTime, float sustainTime, float releaseTime,
               float fadeTime);
    void process(const float* const* inBuffers, float* const* outBuffers, uint32_t nsamps);
    uint32_t getCurrentIRnumChannels() const;

    bool ready() const { return specDline_ != nullptr && pffftSetup_.valid(); }
    uint32_t numIRPartitionsMax() const { return numIRPartitionsMax_; }
    float numPartitionsPerSec() const { return numPartitionsPerSec_; }

private:
    bool configurationSupported(uint32_t irPartitionLength, uint32_t procFrameLength, uint32_t busSampleRate,
                                float irDurationMax, uint32_t numInputChannels,
                                uint32_t numOutputChannels) const;
    bool allocate();
    void release();
    void writeSilence(float* const* outBuffers, uint32_t nsamps) const;
    void processBuffered(const float* const* inBuffers, float* const* outBuffers);
    void processDirect(const float* const* inBuffers, float* const* outBuffers);
    void spectralAnalysis(const float* const* inBuffers, uint32_t offset);
    uint32_t spectralConvolution();
    // Adds one impulse-response partition, scaled by gain (and a second one
    // scaled by gainNxt while fading between blobs), times the input spectra
    // of one delay-line slot to the accumulators.
    void accumulatePartition(uint32_t numConvChannels, int64_t slot, uint32_t partition,
                             const OladConv::IRheader* h, float gain, const OladConv::IRheader* hNxt,
                             float gainNxt);
    void spectralSynthesis(uint32_t numConvChannels);
    void bookKeeping(uint32_t partitionsLeft);

    float* inputBuffers_[kMaxChannels] = {};
    float* outputBuffers_[kMaxChannels] = {};
    float* pOladBacks_[kMaxChannels] = {};
    float* pOladFronts_[kMaxChannels] = {};
    uint32_t* specDlinePartLengths_[kMaxChannels] = {};
    OladConv::spec_t* specDline_ = nullptr;
    uint32_t ioBufferingCursor_ = 0;
    uint32_t busFs_ = 0;
    uint32_t partLen_ = 0;
    uint32_t fftLen_ = 0;
    uint32_t numInputChannels_ = 0;
    uint32_t numOutputChannels_ = 0;
    uint32_t numIRPartitionsMax_ = 0;
    uint32_t specDlineCursor_ = 0;
    uint32_t specDlineTotalLen_ = 0;
    float fftScalingFactor_ = 0.0f;
    float inputNoiseGateThreshold_ = 0.0f;
    float numPartitionsPerSec_ = 0.0f;
    uint32_t numSamplesPerFrame_ = 0;
    OladConv::spec_t* specAccumScratch_[kMaxChannels] = {};
    float* inputScratch_ = nullptr;
    PFFFT pffftSetup_;
    OladConv::IRmgr irMgr_;
};

} // namespace TrxHQ
