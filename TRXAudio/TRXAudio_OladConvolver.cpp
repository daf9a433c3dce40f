/*
 * Convolves a multichannel input with impulse responses by partitioned overlap-add in the
 * frequency domain. prepareIR turns interleaved PCM into a blob: a header followed by the forward
 * transform of each zero-padded partition per channel. setIR checks a blob and hands it to IRmgr,
 * which keeps a current and a next slot, crossfades between two IRs or between two envelopes of
 * one IR a step per processed partition, and keeps one further request queued while a blend runs.
 * process either gathers frames into a partition (partition longer than frame) or splits a frame
 * into partitions. Each partition is transformed into a circular spectral delay line, multiplied
 * by IR partition spectra, summed, inverse-transformed and overlap-added into the outputs.
 */
#include "TRXAudio_OladConvolver.h"

#include "TRXAudio_DspUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace TrxHQ {

namespace {

constexpr float kInputNoiseGate = 0.0056234132f; // -45 dB
constexpr float kPartitionGainScale = 3.6f;
// A blend ends at 0.999 rather than 1, so rounding in the summed steps cannot add one extra
// partition.
constexpr float kBlendDone = 0.999f;
constexpr float kSamePredelay = 0.1f;
constexpr float kSameEnvelope = 0.5f;
// e^-3 and 1 - e^-3: the release falls by e^-3 and is shifted to end at 0.
constexpr float kReleaseFloor = 0.049787067f;
constexpr float kReleaseSpan = 0.95021296f;
// checkIR accepts only blobs whose address is a multiple of this.
constexpr uint32_t kBlobAlignment = 64;
// Sample counts beyond this cannot be formed exactly from a float duration.
constexpr float kMaxIRSamples = 16777216.0f;
// Caps a partition count taken from seconds before it becomes an integer.
constexpr double kMaxPartitionCount = 1e9;

// The memory is not cleared; allocAlignedZero is used where stale contents would be read.
template <typename T> T* allocAligned(size_t count) {
    return static_cast<T*>(pffft_aligned_malloc(count * sizeof(T)));
}

template <typename T> T* allocAlignedZero(size_t count) {
    T* p = allocAligned<T>(count);
    if (p) {
        std::memset(static_cast<void*>(p), 0, count * sizeof(T));
    }
    return p;
}

// The pointer is nulled, so release can run after a failed allocate and again from the destructor
// without a double free.
template <typename T> void freeAligned(T*& p) {
    pffft_aligned_free(p);
    p = nullptr;
}

// Seconds to whole partitions; negative, NaN and huge times cannot reach the
// integer conversion.
int64_t partitionsFromSeconds(float seconds, float partitionsPerSec) {
    // Example: 0.05 s at 100 partitions per second rounds to 5.
    const double parts = std::nearbyint(static_cast<double>(seconds) * partitionsPerSec);
    // Written as !(parts > 0) so that NaN also returns 0.
    if (!(parts > 0.0)) {
        return 0;
    }
    return static_cast<int64_t>(std::min(parts, kMaxPartitionCount));
}

// Two requests match when they use the same blob and the times differ by less than 0.1 s for the
// predelay and 0.5 s for sustain and release. A matching request is not restarted.
bool sameRequest(const OladConv::IRmgr::xF_& slot, const OladConv::IRheader* h, float preDelayTime,
                 float sustainTime, float releaseTime) {
    return slot.phdr == h && std::fabs(preDelayTime - slot.predelayTime) < kSamePredelay &&
           std::fabs(sustainTime - slot.sustainTime) < kSameEnvelope &&
           std::fabs(releaseTime - slot.releaseTime) < kSameEnvelope;
}

float nonNegative(float seconds) {
    return seconds > 0.0f ? seconds : 0.0f;
}

// Reads one little-endian sample. 2 bytes are signed 16-bit, so 0x00 0x80 gives -1.0. 3 bytes are
// signed 24-bit. Any other width is read as a raw 32-bit float, copied byte-wise so alignment does
// not matter.
float pcmToFloat(const uint8_t* p, uint32_t bytesPerSample) {
    switch (bytesPerSample) {
    case 2:
        return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)))) *
               (1.0f / 32768.0f);
    case 3: {
        int32_t v = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
        // Sign-extends 24 bits: 0xFFFFFF becomes -1, which gives -1/8388608.
        if (v & 0x800000) {
            v -= 0x1000000;
        }
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    default: {
        float f;
        std::memcpy(&f, p, sizeof(f));
        return f;
    }
    }
}

} // namespace

namespace OladConv {

// Stateful: in the release region each call returns the current env_1 (never below 0) and then
// advances it one step. Calls must therefore come once per partition, in increasing order. The
// result is divided by the blob's gain_.
float IRmgr::xF_::nextPartitionGain(uint32_t partition) {
    float envelope = 1.0f;
    if (partition >= numSustainParts) {
        envelope = env_1 < 0.0f ? 0.0f : env_1;
        env_1 = envC0 + envC1 * env_1;
    }
    return kPartitionGainScale / phdr->gain_ * envelope;
}

bool IRmgr::init(uint32_t numPartitionsMax, uint32_t partitionLength, float numPartitionsPerSec) {
    cleanup();
    // One partition's transform holds 2 * partitionLength values; blendIRspectrums writes mixed
    // spectra here.
    irModScratch_ = allocAligned<spec_t>(2u * static_cast<size_t>(partitionLength));
    if (!irModScratch_) {
        return false;
    }
    blender_[0].clear();
    blender_[1].clear();
    clearBlend();
    queue_ = IRpreset();
    curIRindex_ = 0;
    partitionLen_ = partitionLength;
    numPartitionsMax_ = numPartitionsMax;
    numPartitionsPerSec_ = numPartitionsPerSec;
    return true;
}

void IRmgr::cleanup() {
    freeAligned(irModScratch_);
}

void IRmgr::clearBlend() {
    blendDuration_ = 0.0f;
    blendProgress_ = 0.0f;
    blendStep_ = 0.0f;
    blendingIRs_ = false;
    blendingEnvelopes_ = false;
}

void IRmgr::startBlend(bool sameBlob, float fadeTime) {
    blendDuration_ = fadeTime;
    blendProgress_ = 0.0f;
    blendingEnvelopes_ = sameBlob;
    blendingIRs_ = !sameBlob;
    // Example: a 0.5 s fade at 93.75 partitions per second takes ceil(46.875) = 47 steps of 1/47.
    // A fade of 0 or less uses step 1, which ends at the first update.
    blendStep_ = fadeTime > 0.0f ? 1.0f / std::ceil(fadeTime * numPartitionsPerSec_) : 1.0f;
}

void IRmgr::fillSlot(xF_& slot, const IRheader* h, float preDelayTime, float sustainTime,
                     float releaseTime) const {
    // Signed, with the predelay clamped to the delay line: a predelay beyond
    // it leaves nothing to convolve rather than wrapping around.
    const int64_t maxParts = numPartitionsMax_;
    // Example: 100 delay slots, a 0.2 s predelay at 100 partitions per second gives 20, and a
    // 90-partition IR gives available = min(110, 100) - 20 = 80.
    const int64_t predelay = std::min(partitionsFromSeconds(preDelayTime, numPartitionsPerSec_), maxParts);
    const int64_t available = std::min(predelay + static_cast<int64_t>(h->numParts_), maxParts) - predelay;

    int64_t sustain = available;
    int64_t release = 0;
    // With both times 0, the whole available IR plays with no release.
    if (sustainTime != 0.0f || releaseTime != 0.0f) {
        sustain = partitionsFromSeconds(sustainTime, numPartitionsPerSec_);
        release = partitionsFromSeconds(releaseTime, numPartitionsPerSec_);
        // Too long an envelope is scaled to fit. Example: sustain 60 and release 40 with 80
        // available give scale 0.8, so 48 and 32.
        if (sustain + release > available) {
            const float scale = static_cast<float>(available) / static_cast<float>(sustain + release);
            sustain = static_cast<int64_t>(std::nearbyint(static_cast<float>(sustain) * scale));
            release = static_cast<int64_t>(std::nearbyint(static_cast<float>(release) * scale));
            // Each rounding adds at most one half, so the sum can exceed available by at most one;
            // sustain gives up the partition first.
            if (sustain + release > available) {
                if (sustain > 0) {
                    --sustain;
                } else {
                    --release;
                }
            }
        }
    }

    slot.clear();
    slot.phdr = h;
    slot.numPredelayParts = static_cast<uint32_t>(predelay);
    slot.numSustainParts = static_cast<uint32_t>(sustain);
    slot.numReleaseParts = static_cast<uint32_t>(release);
    // Only numEnvelopeParts partitions are convolved, so explicit times shorter than the IR cut it
    // off.
    slot.numEnvelopeParts = static_cast<uint32_t>(sustain + release);
    slot.predelayTime = preDelayTime;
    slot.sustainTime = sustainTime;
    slot.releaseTime = releaseTime;
    if (release > 0) {
        // The recursion env = envC0 + envC1 * env has its fixed point at -kReleaseFloor /
        // kReleaseSpan. env_1 starts at the value whose next step is exactly 1, and after release
        // steps from 1 the envelope reaches 0. Example with release 3: envC1 = e^-1 ≈ 0.368 and
        // envC0 ≈ -0.033, giving 1, 0.335, 0.090, then 0.
        slot.envC1 = std::exp(-3.0f / static_cast<float>(release));
        slot.envC0 = (1.0f - slot.envC1) * -kReleaseFloor / kReleaseSpan;
        slot.env_1 = (1.0f - slot.envC0) / slot.envC1;
    }
}

void IRmgr::setNextIR(const IRheader* h, float preDelayTime, float sustainTime, float releaseTime,
                      float fadeTime) {
    // A null blob clears the queue and the next slot. If something is playing, it is faded out
    // into an empty slot as an IR crossfade.
    if (!h) {
        queue_ = IRpreset();
        clearBlend();
        nxt().clear();
        if (cur().phdr) {
            startBlend(false, fadeTime);
        }
        return;
    }
    // During a blend only the latest differing request is kept; it starts when the blend ends.
    if (blending()) {
        if (!sameRequest(nxt(), h, preDelayTime, sustainTime, releaseTime)) {
            queue_ = IRpreset{h, preDelayTime, sustainTime, releaseTime, fadeTime};
        }
        return;
    }
    preDelayTime = nonNegative(preDelayTime);
    sustainTime = nonNegative(sustainTime);
    releaseTime = nonNegative(releaseTime);
    // A request that matches what is playing, after negative times are raised to 0, changes
    // nothing.
    if (sameRequest(cur(), h, preDelayTime, sustainTime, releaseTime)) {
        return;
    }
    fillSlot(nxt(), h, preDelayTime, sustainTime, releaseTime);
    // With nothing playing, the new slot becomes current at once without a fade.
    if (!cur().phdr) {
        curIRindex_ ^= 1u;
        return;
    }
    // The same blob is an envelope blend on the current spectra; a different blob is a crossfade
    // between two IRs.
    startBlend(h == cur().phdr, fadeTime);
}

// Builds the per-partition plan for one convolution pass. During a blend, partitions below pMin
// use both slots and partitions up to pMax use only the longer slot. Both envelopes restart first
// because every gain is then drawn in partition order.
IRmgr::Plan IRmgr::setupConvolution(uint32_t numInputChannels) {
    xF_& c = cur();
    xF_& n = nxt();
    c.restartEnvelope();
    n.restartEnvelope();

    Plan plan;
    plan.cur = c.phdr;
    plan.longest = c.phdr;
    plan.pMax = c.numEnvelopeParts;
    plan.predelayParts = c.numPredelayParts;
    uint32_t irChannels = c.phdr ? c.phdr->numChannels_ : 0;
    if (blending()) {
        plan.pMin = std::min(c.numEnvelopeParts, n.numEnvelopeParts);
        plan.pMax = std::max(c.numEnvelopeParts, n.numEnvelopeParts);
        if (n.numEnvelopeParts > c.numEnvelopeParts) {
            plan.longest = n.phdr;
            plan.longestIsNext = true;
        }
        if (blendingIRs_ && n.phdr) {
            plan.nxt = n.phdr;
            irChannels = std::max(irChannels, n.phdr->numChannels_);
        }
    }
    // Every output channel up to the larger of the IR and input channel counts is convolved; the
    // rest are silenced in spectralSynthesis.
    plan.numConvChannels = std::max(irChannels, numInputChannels);
    return plan;
}

void IRmgr::setupPartitionBlend(uint32_t partitionIndex, float* curPartitionGain, float* nxtPartitionGain) {
    const float gCur = cur().nextPartitionGain(partitionIndex);
    const float gNxt = nxt().phdr ? nxt().nextPartitionGain(partitionIndex) : 0.0f;
    // Example with progress 0.25, gCur 2 and gNxt 4: an IR crossfade gives 1.5 and 1.0, while an
    // envelope blend gives one gain of 2.5 on the current spectra.
    if (blendingIRs_) {
        *curPartitionGain = gCur * (1.0f - blendProgress_);
        *nxtPartitionGain = gNxt * blendProgress_;
    } else {
        *curPartitionGain = gCur + (gNxt - gCur) * blendProgress_;
        *nxtPartitionGain = 0.0f;
    }
}

float IRmgr::longestPartitionGain(const Plan& plan, uint32_t partitionIndex) {
    // Partitions that only the longer slot reaches are weighted by that slot's side of the
    // crossfade.
    if (plan.longestIsNext) {
        return nxt().nextPartitionGain(partitionIndex) * blendProgress_;
    }
    return cur().nextPartitionGain(partitionIndex) * (1.0f - blendProgress_);
}

void IRmgr::blendIRspectrums(const spec_t* pspecCur, float gainCur, const spec_t* pspecNxt, float gainNxt,
                             spec_t* pspecDst, uint32_t specLen) const {
    Dsp::ampMono(pspecCur, pspecDst, specLen, gainCur);
    if (pspecNxt) {
        Dsp::mixMono(pspecNxt, pspecDst, specLen, gainNxt);
    }
}

// Runs once per processed partition from bookKeeping. When the blend completes, the old current
// slot is cleared and the index flips so the next slot becomes current.
void IRmgr::updateIrTransition() {
    if (!blending()) {
        return;
    }
    blendProgress_ += blendStep_;
    if (blendProgress_ < kBlendDone) {
        return;
    }
    clearBlend();
    cur().clear();
    curIRindex_ ^= 1u;
    if (queue_.phdr) {
        // queue_ is emptied before the call so the queued request starts only once.
        const IRpreset queued = queue_;
        queue_ = IRpreset();
        setNextIR(queued.phdr, queued.predelayTime, queued.sustainTime, queued.releaseTime, queued.fadeTime);
    }
}

} // namespace OladConv

using OladConv::IRheader;
using OladConv::IRmgr;
using OladConv::spec_t;

OladConvolver::OladConvolver(uint32_t irPartitionLength, uint32_t procFrameLength, uint32_t busSampleRate,
                             float irDurationMax, uint32_t numInputChannels, uint32_t numOutputChannels) {
    // A refused configuration still knows how many outputs to silence.
    numOutputChannels_ = std::min(numOutputChannels, kMaxChannels);
    if (!configurationSupported(irPartitionLength, procFrameLength, busSampleRate, irDurationMax,
                                numInputChannels, numOutputChannels)) {
        return;
    }
    busFs_ = busSampleRate;
    partLen_ = irPartitionLength;
    fftLen_ = 2u * irPartitionLength;
    numInputChannels_ = numInputChannels;
    numSamplesPerFrame_ = procFrameLength;
    // Example: 48000 Hz and 1.0 s with 512-sample partitions give 48000 samples, ceil to 94
    // partitions, then rounded up to a multiple of four: 96.
    const uint32_t irSamples = static_cast<uint32_t>(static_cast<float>(busSampleRate) * irDurationMax);
    numIRPartitionsMax_ = ((irSamples + partLen_ - 1) / partLen_ + 3u) & ~3u;
    numPartitionsPerSec_ = static_cast<float>(busSampleRate) / static_cast<float>(partLen_);
    specDlineTotalLen_ = numIRPartitionsMax_ * numInputChannels_ * fftLen_;
    // Example: fftLen 1024 gives 1024^-1.5 = 1/32768, applied to each inverse-transformed
    // partition.
    fftScalingFactor_ = static_cast<float>(std::pow(static_cast<double>(fftLen_), -1.5));
    inputNoiseGateThreshold_ = kInputNoiseGate;
    if (!allocate()) {
        release();
    }
}

OladConvolver::~OladConvolver() {
    release();
}

// The whole object comes from pffft's aligned allocator; being noexcept, a failed allocation
// yields null instead of throwing.
void* OladConvolver::operator new(size_t size) noexcept {
    return pffft_aligned_malloc(size);
}

void OladConvolver::operator delete(void* p) noexcept {
    pffft_aligned_free(p);
}

bool OladConvolver::configurationSupported(uint32_t irPartitionLength, uint32_t procFrameLength,
                                           uint32_t busSampleRate, float irDurationMax,
                                           uint32_t numInputChannels, uint32_t numOutputChannels) const {
    // The configuration needs 1 ≤ inputs ≤ outputs ≤ kMaxChannels, and the partition length
    // doubled must be a real-transform size pffft supports.
    if (numInputChannels < 1 || numInputChannels > numOutputChannels || numOutputChannels > kMaxChannels) {
        return false;
    }
    if (irPartitionLength == 0 || irPartitionLength > (1u << 20) ||
        !PFFFT::isSupportedLength(static_cast<int>(2u * irPartitionLength), PFFFT_REAL)) {
        return false;
    }
    // Example: a 1024-sample frame with 256-sample partitions runs 4 partitions per call; a
    // 128-sample frame with 512-sample partitions fills one partition every 4 calls.
    const bool direct = procFrameLength >= irPartitionLength;
    if (procFrameLength == 0 ||
        (direct ? procFrameLength % irPartitionLength : irPartitionLength % procFrameLength) != 0) {
        return false;
    }
    const float irSamples = static_cast<float>(busSampleRate) * irDurationMax;
    if (!(irSamples >= 1.0f && irSamples <= kMaxIRSamples)) {
        return false;
    }
    // The delay line's size in bytes must fit a 32-bit size.
    const uint64_t slots =
        (static_cast<uint64_t>(irSamples) + irPartitionLength - 1) / irPartitionLength + 3u;
    // Here the slot count adds 3 without rounding down to a multiple of four, so it is never
    // smaller than the count the constructor uses.
    const uint64_t floats = slots * numInputChannels * 2u * irPartitionLength;
    return floats * sizeof(float) <= UINT32_MAX;
}

bool OladConvolver::allocate() {
    // In buffered mode each output buffer holds two partitions used as swapped front and back
    // halves. In direct mode it holds one partition, the tail carried into the next call.
    const bool buffered = partLen_ > numSamplesPerFrame_;
    specDline_ = allocAlignedZero<spec_t>(specDlineTotalLen_);
    if (!specDline_) {
        return false;
    }
    for (uint32_t c = 0; c < numInputChannels_; ++c) {
        specDlinePartLengths_[c] = allocAlignedZero<uint32_t>(numIRPartitionsMax_);
        inputBuffers_[c] = allocAlignedZero<float>(partLen_);
        if (!specDlinePartLengths_[c] || !inputBuffers_[c]) {
            return false;
        }
    }
    for (uint32_t c = 0; c < numOutputChannels_; ++c) {
        outputBuffers_[c] = allocAlignedZero<float>(buffered ? fftLen_ : partLen_);
        specAccumScratch_[c] = allocAligned<spec_t>(fftLen_);
        if (!outputBuffers_[c] || !specAccumScratch_[c]) {
            return false;
        }
        pOladFronts_[c] = outputBuffers_[c];
        pOladBacks_[c] = buffered ? outputBuffers_[c] + partLen_ : nullptr;
    }
    inputScratch_ = allocAligned<float>(fftLen_);
    return inputScratch_ && pffftSetup_.init(static_cast<int>(fftLen_)) &&
           irMgr_.init(numIRPartitionsMax_, partLen_, numPartitionsPerSec_);
}

void OladConvolver::release() {
    freeAligned(specDline_);
    for (uint32_t c = 0; c < kMaxChannels; ++c) {
        freeAligned(specDlinePartLengths_[c]);
        freeAligned(inputBuffers_[c]);
        freeAligned(outputBuffers_[c]);
        freeAligned(specAccumScratch_[c]);
        pOladBacks_[c] = nullptr;
        pOladFronts_[c] = nullptr;
    }
    freeAligned(inputScratch_);
    pffftSetup_.destroy();
    irMgr_.cleanup();
}

OladConv::IRheader* OladConvolver::prepareIR(const char* wavFileName, uint32_t numChannels,
                                             uint32_t sampleRate, uint32_t numSamplesPerChannel,
                                             uint32_t bytesPerPcmSample, uint32_t partLen,
                                             float peakThreshold, const void* wavData,
                                             uint32_t* irSize) const {
    // The transform is this convolver's own, so only its partition length fits.
    if (!ready() || partLen != partLen_ || numChannels == 0 || bytesPerPcmSample < 2 ||
        bytesPerPcmSample > 4 || (!wavData && numSamplesPerChannel > 0)) {
        return nullptr;
    }
    // The blob is sized for every partition of the file, although fewer may be kept.
    const uint64_t numPartitions = (static_cast<uint64_t>(numSamplesPerChannel) + partLen_ - 1) / partLen_;
    const uint64_t partitionFloats = static_cast<uint64_t>(numChannels) * fftLen_;
    const uint64_t blobBytes = sizeof(IRheader) + numPartitions * partitionFloats * sizeof(spec_t);
    if (blobBytes > UINT32_MAX) {
        return nullptr;
    }
    float* work = allocAligned<float>(fftLen_);
    IRheader* blob = static_cast<IRheader*>(pffft_aligned_malloc(static_cast<size_t>(blobBytes)));
    if (!work || !blob) {
        pffft_aligned_free(work);
        pffft_aligned_free(blob);
        return nullptr;
    }
    std::memset(blob, 0, sizeof(IRheader));
    if (wavFileName) {
        // Up to 32 characters, not necessarily terminated.
        std::memcpy(blob->originalName_, wavFileName, strnlen(wavFileName, sizeof(blob->originalName_)));
    }
    blob->partLen_ = partLen_;
    blob->numChannels_ = numChannels;
    blob->sampleRate_ = sampleRate;

    const uint8_t* pcm = static_cast<const uint8_t*>(wavData);
    spec_t* writePos = reinterpret_cast<spec_t*>(blob + 1);
    uint32_t keptParts = 0;
    float blobPeak = 0.0f;
    float energy = 0.0f;
    bool started = false;
    // Each pass de-interleaves one partition per channel, measures it, pads it with zeros to
    // fftLen and transforms it into the next free place.
    for (uint64_t first = 0; first < numSamplesPerChannel; first += partLen_) {
        const uint32_t count =
            static_cast<uint32_t>(std::min<uint64_t>(partLen_, numSamplesPerChannel - first));
        float partPeak = 0.0f;
        for (uint32_t c = 0; c < numChannels; ++c) {
            for (uint32_t i = 0; i < count; ++i) {
                // Interleaved PCM: frame f, channel c starts at byte (f * numChannels + c) *
                // bytesPerPcmSample.
                const uint64_t byte = ((first + i) * numChannels + c) * bytesPerPcmSample;
                work[i] = pcmToFloat(pcm + byte, bytesPerPcmSample);
            }
            partPeak = std::max(partPeak, Dsp::getPeakLevelMono(work, count));
            // Energy also counts the partitions skipped before the first kept one and the
            // partition that ends the scan.
            energy += Dsp::getMagnitudeSquaredMono(work, count);
            std::memset(work + count, 0, (fftLen_ - count) * sizeof(float));
            pffftSetup_.processForward(work, writePos + static_cast<size_t>(c) * fftLen_);
        }
        // A partition below the threshold does not advance writePos, so the next one overwrites
        // it. Example with threshold 0.05 and partition peaks 0.01, 0.5, 0.3, 0.01, 0.4:
        // partitions 1 and 2 are kept, partition 3 ends the scan, and 4 is never read.
        if (partPeak >= peakThreshold) {
            writePos += partitionFloats;
            blobPeak = std::max(blobPeak, partPeak);
            ++keptParts;
            started = true;
        } else if (started) {
            break;
        }
    }
    pffft_aligned_free(work);
    // Nothing reached the threshold, or it is NaN; no blob is returned.
    if (!(blobPeak >= peakThreshold)) {
        pffft_aligned_free(blob);
        return nullptr;
    }
    blob->numParts_ = keptParts;
    blob->spectralDataSize_ = static_cast<uint32_t>(keptParts * partitionFloats * sizeof(spec_t));
    // gain_ is the root of the total energy over channels times peak; nextPartitionGain divides by
    // it.
    blob->gain_ = std::sqrt(energy) / (static_cast<float>(numChannels) * blobPeak);
    if (irSize) {
        *irSize = blob->spectralDataSize_ + static_cast<uint32_t>(sizeof(IRheader));
    }
    return blob;
}

bool OladConvolver::checkIR(const IRheader* phdr) const {
    // A null blob is allowed and means "fade out to nothing".
    if (!phdr) {
        return true;
    }
    // A gain that is NaN or not above 0, or a blob without channels, cannot be
    // played.
    return ready() && reinterpret_cast<uintptr_t>(phdr) % kBlobAlignment == 0 && phdr->partLen_ == partLen_ &&
           phdr->numParts_ >= 1 && phdr->sampleRate_ == busFs_ && phdr->gain_ > 0.0f &&
           phdr->numChannels_ >= 1 && phdr->numChannels_ <= numOutputChannels_;
}

void OladConvolver::setIR(const IRheader* phdr, float preDelayTime, float sustainTime, float releaseTime,
                          float fadeTime) {
    if (checkIR(phdr)) {
        irMgr_.setNextIR(phdr, preDelayTime, sustainTime, releaseTime, fadeTime);
    }
}

uint32_t OladConvolver::getCurrentIRnumChannels() const {
    const IRheader* h = irMgr_.currentSlot().phdr;
    return h ? h->numChannels_ : 0;
}

// Null channel pointers are skipped.
void OladConvolver::writeSilence(float* const* outBuffers, uint32_t nsamps) const {
    for (uint32_t c = 0; c < numOutputChannels_; ++c) {
        if (outBuffers[c]) {
            std::memset(outBuffers[c], 0, nsamps * sizeof(float));
        }
    }
}

void OladConvolver::process(const float* const* inBuffers, float* const* outBuffers, uint32_t nsamps) {
    if (!outBuffers) {
        return;
    }
    // A block of another length than the one built for would overrun the
    // buffers on one side or the other.
    if (!inBuffers || !ready() || irMgr_.empty() || nsamps != numSamplesPerFrame_) {
        writeSilence(outBuffers, nsamps);
        return;
    }
    // A partition longer than the frame must be gathered over several calls; otherwise each call
    // holds whole partitions.
    if (partLen_ > numSamplesPerFrame_) {
        processBuffered(inBuffers, outBuffers);
    } else {
        processDirect(inBuffers, outBuffers);
    }
}

void OladConvolver::processBuffered(const float* const* inBuffers, float* const* outBuffers) {
    const uint32_t frame = numSamplesPerFrame_;
    for (uint32_t c = 0; c < numInputChannels_; ++c) {
        // Input is collected at the cursor until a full partition is present.
        std::memcpy(inputBuffers_[c] + ioBufferingCursor_, inBuffers[c], frame * sizeof(float));
    }
    for (uint32_t c = 0; c < numOutputChannels_; ++c) {
        // Output is read before this partition is processed, so it comes from the previous
        // partition: one partition of latency.
        std::memcpy(outBuffers[c], pOladFronts_[c] + ioBufferingCursor_, frame * sizeof(float));
    }
    ioBufferingCursor_ += frame;
    if (ioBufferingCursor_ >= partLen_) {
        spectralAnalysis(inputBuffers_, 0);
        spectralSynthesis(spectralConvolution());
        bookKeeping(0);
    }
}

void OladConvolver::processDirect(const float* const* inBuffers, float* const* outBuffers) {
    // Example with 3 partitions: part 0 adds onto the saved tail copied to out[0], with its second
    // half in out[partLen]. Part 1 adds there and fills out[2 * partLen]. Part 2 writes its tail
    // into outputBuffers_ for the next call.
    const uint32_t numParts = numSamplesPerFrame_ / partLen_;
    for (uint32_t c = 0; c < numOutputChannels_; ++c) {
        std::memcpy(outBuffers[c], outputBuffers_[c], partLen_ * sizeof(float));
        pOladBacks_[c] = outBuffers[c];
        // With a single partition per call its second half is already the tail.
        pOladFronts_[c] = numParts > 1 ? outBuffers[c] + partLen_ : outputBuffers_[c];
    }
    for (uint32_t part = 0; part < numParts; ++part) {
        spectralAnalysis(inBuffers, part * partLen_);
        spectralSynthesis(spectralConvolution());
        bookKeeping(numParts - 1 - part);
    }
}

void OladConvolver::spectralAnalysis(const float* const* inBuffers, uint32_t offset) {
    const uint32_t slot = specDlineCursor_;
    for (uint32_t c = 0; c < numInputChannels_; ++c) {
        const float* in = inBuffers[c] + offset;
        // Channels at or below the gate are not transformed, and their length 0 makes
        // accumulatePartition skip the stale spectrum left in that slot.
        if (Dsp::getPeakLevelMono(in, partLen_) > inputNoiseGateThreshold_) {
            std::memcpy(inputScratch_, in, partLen_ * sizeof(float));
            // The second half is zero so the circular convolution in the transform acts as linear
            // convolution with overlap-add.
            std::memset(inputScratch_ + partLen_, 0, partLen_ * sizeof(float));
            pffftSetup_.processForward(
                inputScratch_, specDline_ + (static_cast<size_t>(slot) * numInputChannels_ + c) * fftLen_);
            specDlinePartLengths_[c][slot] = partLen_;
        } else {
            specDlinePartLengths_[c][slot] = 0;
        }
    }
}

void OladConvolver::accumulatePartition(uint32_t numConvChannels, int64_t slot, uint32_t partition,
                                        const IRheader* h, float gain, const IRheader* hNxt, float gainNxt) {
    spec_t* scratch = irMgr_.scratch();
    for (uint32_t k = 0; k < numConvChannels; ++k) {
        // Missing channels reuse the last one; with a mono input and a stereo IR, both convolution
        // channels read input 0.
        const uint32_t inCh = std::min(k, numInputChannels_ - 1);
        if (specDlinePartLengths_[inCh][slot] == 0) {
            continue;
        }
        const spec_t* spec = h->spectrum(partition, std::min(k, h->numChannels_ - 1));
        const spec_t* specNxt =
            hNxt ? hNxt->spectrum(partition, std::min(k, hNxt->numChannels_ - 1)) : nullptr;
        // Only a gain other than 1 or a second IR needs a blended copy; otherwise the blob's
        // spectrum is used directly.
        if (gain != 1.0f || specNxt) {
            irMgr_.blendIRspectrums(spec, gain, specNxt, gainNxt, scratch, fftLen_);
            spec = scratch;
        }
        const spec_t* input = specDline_ + (static_cast<size_t>(slot) * numInputChannels_ + inCh) * fftLen_;
        pffft_zconvolve_accumulate(pffftSetup_.mSetup, input, spec, specAccumScratch_[k], 1.0f);
    }
}

uint32_t OladConvolver::spectralConvolution() {
    const IRmgr::Plan plan = irMgr_.setupConvolution(numInputChannels_);
    for (uint32_t k = 0; k < plan.numConvChannels; ++k) {
        std::memset(specAccumScratch_[k], 0, fftLen_ * sizeof(spec_t));
    }
    // Signed: the cursor may be below the predelay.
    const int64_t slots = numIRPartitionsMax_;
    // Example: 96 slots, cursor 2 and predelay 5 give ((2 - 5) % 96 + 96) % 96 = 93. With predelay
    // 0, IR partition 0 meets the partition just analysed.
    int64_t slot = ((static_cast<int64_t>(specDlineCursor_) - plan.predelayParts) % slots + slots) % slots;
    // Each step back in the delay line pairs IR partition p with the input from p partitions
    // earlier.
    for (uint32_t p = 0; p < plan.pMax; ++p) {
        if (p < plan.pMin) {
            float gainCur;
            float gainNxt;
            irMgr_.setupPartitionBlend(p, &gainCur, &gainNxt);
            accumulatePartition(plan.numConvChannels, slot, p, plan.cur, gainCur,
                                gainNxt != 0.0f ? plan.nxt : nullptr, gainNxt);
        } else {
            accumulatePartition(plan.numConvChannels, slot, p, plan.longest,
                                irMgr_.longestPartitionGain(plan, p), nullptr, 0.0f);
        }
        slot = slot == 0 ? slots - 1 : slot - 1;
    }
    return plan.numConvChannels;
}

void OladConvolver::spectralSynthesis(uint32_t numConvChannels) {
    for (uint32_t k = 0; k < numOutputChannels_; ++k) {
        // Outputs beyond the convolution channels play out their tail, then
        // silence, instead of repeating stale samples.
        if (k >= numConvChannels) {
            std::memset(pOladFronts_[k], 0, partLen_ * sizeof(float));
            continue;
        }
        spec_t* acc = specAccumScratch_[k];
        // The first half of the inverse transform is added onto the back (the previous tail), and
        // the second half replaces the front as the new tail.
        pffftSetup_.processBackward(acc, acc);
        Dsp::mixMono(acc, pOladBacks_[k], partLen_, fftScalingFactor_);
        Dsp::ampMono(acc + partLen_, pOladFronts_[k], partLen_, fftScalingFactor_);
    }
}

void OladConvolver::bookKeeping(uint32_t partitionsLeft) {
    irMgr_.updateIrTransition();
    // The cursor moves only after convolution, so analysis and convolution of one partition share
    // the same slot.
    specDlineCursor_ = (specDlineCursor_ + 1) % numIRPartitionsMax_;
    const bool buffered = partLen_ > numSamplesPerFrame_;
    for (uint32_t c = 0; c < numOutputChannels_; ++c) {
        if (buffered) {
            // In buffered mode, the tail just written becomes the half that later output reads and
            // the next partition adds onto.
            std::swap(pOladBacks_[c], pOladFronts_[c]);
        } else {
            pOladBacks_[c] = pOladFronts_[c];
            // The front walks one partition further into the caller's output; for the last
            // partition it points at outputBuffers_ to keep the tail.
            pOladFronts_[c] = partitionsLeft > 1 ? pOladFronts_[c] + partLen_ : outputBuffers_[c];
        }
    }
    if (buffered) {
        ioBufferingCursor_ = 0;
    }
}

} // namespace TrxHQ
