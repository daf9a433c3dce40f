/*
 * Renders one or more input channels through a stereo impulse response by FFT convolution. A
 * response of exactly HRTF_LENGTH samples takes the short path: each 128-sample chunk, plus the
 * 128 samples before it, goes through a 256-point transform. Other lengths take the long path, a
 * partitioned overlap-save convolution with input spectra in the ring X and response partitions in
 * H. setIR and setTailIR only stage responses, and process swaps them in, cross-fading once
 * playback has started. The recorded input history lets missing input spectra be rebuilt when the
 * ring grows.
 */
#include "TRXAudio_ConvolutionFilter.h"

#include "TRXAudio_DspUtils.h"
#include "TRXAudio_HeadphoneConfig.h"
#include "TRX_AudioShared.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace TrxHQ {

namespace {

int nextPowerOfTwo(int atLeast) {
    int n = 1;
    while (n < atLeast) {
        n *= 2;
    }
    return n;
}

// The block is the buffer size rounded up to a power of two, at least 128 for mono and 256
// otherwise. A mono buffer of 100 gives 128, a buffer of 300 gives 512, and 1024 gives 1024.
int blockSizeFor(int bufferSize, int channelCount) {
    const int minBufferSize = channelCount == 1 ? HRTF_LENGTH : FFT_BLOCK_SIZE_SHORT;
    return nextPowerOfTwo(std::max(bufferSize, minBufferSize));
}

template <typename T> void clear(T* buffer, int count) {
    if (count > 0) {
        std::memset(static_cast<void*>(buffer), 0, sizeof(T) * static_cast<size_t>(count));
    }
}

// Copies src[from ... from + count - 1]; samples before src[0] read as silence.
void copyAfterSilence(float* dest, const float* src, int from, int count) {
    // With from -5 and count 10, five zeros are written, then src[0..4]. Any from at or above 0 is
    // copied straight.
    const int silent = std::min(std::max(-from, 0), count);
    clear(dest, silent);
    if (count > silent) {
        std::memcpy(dest + silent, src + from + silent, sizeof(float) * static_cast<size_t>(count - silent));
    }
}

// out[i] += in[i] * scale
void mixScaled(float* out, const float* in, float scale, int count) {
    if (count > 0) {
        Dsp::mixMono(in, out, static_cast<size_t>(count), scale);
    }
}

// out[i] = in[i] * scale
void storeScaled(float* out, const float* in, float scale, int count) {
    if (count > 0) {
        Dsp::ampMono(in, out, static_cast<size_t>(count), scale);
    }
}

// out[i] += in[i] * scale * (startGain + (i + 1) * step): a linear fade whose
// first sample already takes one step. The faded samples of in are overwritten.
void mixRamp(float* out, float* in, float scale, float startGain, float step, int count) {
    // With startGain 0 and step 0.25 over 4 samples, the gains are 0.25, 0.5, 0.75 and 1.0, so a
    // fade-in ends at full level. A fade-out from 1 with step -0.25 gives 0.75, 0.5, 0.25 and 0.
    if (count > 0) {
        Dsp::rampMono(in, in, static_cast<size_t>(count), scale * (startGain + step), scale * step);
        Dsp::accumulateSignals(in, out, static_cast<size_t>(count));
    }
}

} // namespace

ConvolutionFilter::ConvolutionFilter(int bufferSize, int irLengthMax, int channelCount,
                                     const HRTFDataSet& /*data*/, const HeadphoneConfig& headphone,
                                     bool shortOnly, ConvolutionScratch* scratch)
    : mShortOnly(shortOnly), BLOCK_SIZE(blockSizeFor(std::max(bufferSize, 1), std::max(channelCount, 1))),
      BUFFER_SIZE(std::max(bufferSize, 1)), mInputChannelCount(std::max(channelCount, 1)),
      mHeadphone(headphone) {
    mScratch = scratch;
    irLengthMax = std::max(irLengthMax, 0);
    // Overlap-save transforms twice the block size: one block of earlier input, then the new block
    // zero-padded.
    mFFTBlockSizeLong = 2 * BLOCK_SIZE;
    // Only a mono filter splits its response into several partitions. With more channels, the ring
    // and H hold one partition each.
    mBlockCountMaximum = mInputChannelCount == 1 ? blocks(irLengthMax) : 1;

    initOrThrow(mInputSignal, {mInputChannelCount, mFFTBlockSizeLong});
    initOrThrow(X, {mInputChannelCount, mBlockCountMaximum, BLOCK_SIZE});
    initOrThrow(hTarget, {STEREO, irLengthMax});
    initOrThrow(hTailTarget, {STEREO, irLengthMax});
    initOrThrow(H, {STEREO, mInputChannelCount, mBlockCountMaximum, BLOCK_SIZE});
    // This capacity exactly fits the oldest partition's frame. For age mBlockCountMaximum - 1,
    // loadFrame starts (mBlockCountMaximum - 1) * BUFFER_SIZE + BLOCK_SIZE samples before the
    // block and ends at the block's end.
    initOrThrow(mInputHistory, {mInputChannelCount, mBlockCountMaximum * BUFFER_SIZE + BLOCK_SIZE});
    // The short path caches one input spectrum per 128-sample chunk. A BUFFER_SIZE of 1024 gives
    // 1023 / 128 + 1 = 8 chunks, capped at SHORT_CHUNKS_KEPT_MAXIMUM.
    mKeptChunkCount = std::min(SHORT_CHUNKS_KEPT_MAXIMUM, (BUFFER_SIZE - 1) / HRTF_LENGTH + 1);
    if (!mScratch) {
        mOwnScratch.reset(new ConvolutionScratch());
        mScratch = mOwnScratch.get();
    }
    // The scratch needs one long-FFT frame and the cached chunk spectra of both ears. A scratch
    // passed in may serve other filters, so its contents only last for one call.
    mScratch->reserve(mFFTBlockSizeLong, STEREO * mKeptChunkCount);
    if (!mFFTLong.init(mFFTBlockSizeLong) || !mFFTShort.init(FFT_BLOCK_SIZE_SHORT)) {
        throw std::bad_alloc();
    }
}

// The filter holds no rotation, so this always reports the filter as uninitialised.
TrxHQ_RESULT ConvolutionFilter::setRotation(const HRTFDataSet& /*data*/, const TRX::Matrix3f& /*mtrx*/) {
    return TrxHQ_RESULT_UNINITIALIZED;
}

// Stages the direct response: nothing audible changes until the next process. Length is clamped
// into [0, irLengthMaximum()], and negative delays are raised to 0.
void ConvolutionFilter::setIR(const float* irLeft, int delayLeft, const float* irRight, int delayRight,
                              int length) {
    length = std::min(std::max(length, 0), irLengthMaximum());
    const float* irs[STEREO] = {irLeft, irRight};
    const int delays[STEREO] = {delayLeft, delayRight};
    for (int ear = 0; ear < STEREO; ++ear) {
        float* row = hTarget[ear];
        // With 512 samples pending and 128 new, the clear that follows zeroes 384 samples. A
        // longer new response gives a negative count, which clear ignores.
        std::copy(irs[ear], irs[ear] + length, row);
        // Every row stays zero beyond its pending length.
        clear(row + length, std::min(mIRLengthTarget, irLengthMaximum()) - length);
        delayTarget[ear] = std::max(delays[ear], 0);
    }
    mIRLengthTarget = length;
    hasTarget = true;
}

// The tail is only heard on the long path, and mTailChanged makes prepareLongIR rebuild every tail
// partition. Setting only a tail still counts as a pending change, so the next process
// cross-fades.
void ConvolutionFilter::setTailIR(const float* irLeft, const float* irRight, int length) {
    length = std::min(std::max(length, 0), irLengthMaximum());
    const float* irs[STEREO] = {irLeft, irRight};
    for (int ear = 0; ear < STEREO; ++ear) {
        float* row = hTailTarget[ear];
        std::copy(irs[ear], irs[ear] + length, row);
        clear(row + length, mIRTailLengthTarget - length);
    }
    mIRTailLengthTarget = length;
    mTailChanged = true;
    hasTarget = true;
}

// The long path sizes its partition count from this maximum of the current and pending responses.
int ConvolutionFilter::irLength() const {
    return std::max({mIRLength, mIRLengthTarget, mIRTailLength, mIRTailLengthTarget});
}

// Returns the filter to its unstarted state: until a response is set again, process writes
// silence.
void ConvolutionFilter::reset() {
    mInputSignal.clear();
    if (mInputSpectraWritten) {
        // mInputSpectraWritten lets a reset skip clearing the large X when nothing has been
        // written to it.
        X.clear();
        mInputSpectraWritten = false;
    }
    for (int ear = 0; ear < STEREO; ++ear) {
        // Both rows are zero past their pending lengths.
        clear(hTarget[ear], std::min(mIRLengthTarget, irLengthMaximum()));
        clear(hTailTarget[ear], mIRTailLengthTarget);
    }
    clearPartitions();
    mIRLength = mIRLengthTarget = mIRTailLength = mIRTailLengthTarget = 0;
    delayTarget[0] = delayTarget[1] = 0;
    hasStarted = hasTarget = false;
    mTailChanged = false;
    // The ring is written from its start on, so only its first samples can be set.
    for (int c = 0; c < mInputChannelCount; ++c) {
        clear(mInputHistory[c], mHistoryWritten);
    }
    mHistoryWritten = 0;
    mHistoryWrite = mHistoryBlockStart = 0;
    mSpectraValid = 0;
    // The ring holds one slot until the long path needs more.
    mRingSlots = 1;
    mCurrentBlock = 0;
}

// Both outputs are zeroed first, and each path then mixes or stores into them. inHistoryLength
// samples of earlier input precede the block in inbuffer, and the short path reads back into them
// for its overlap and delay.
void ConvolutionFilter::process(const float* inbuffer, int channelCount, int inHistoryLength, float* outLeft,
                                float* outRight, int length) {
    length = std::max(length, 0);
    clear(outLeft, length);
    clear(outRight, length);
    // Kept chunk spectra live in scratch that may be shared, so they are reused only within this
    // call.
    mKeptChunks[0] = mKeptChunks[1] = 0;
    if (!hasStarted && !hasTarget) {
        return;
    }
    inHistoryLength = std::max(inHistoryLength, 0);
    if (length != BUFFER_SIZE) {
        takeEveryRingSlot();
    }
    recordInput(inbuffer + inHistoryLength, channelCount, length);

    // Current 128 with pending 128 stays on the short path. A pending 2048, or a current 2048 with
    // any pending length, runs the long path, so its input spectra stay current through a switch.
    const bool longPathActive =
        (mIRLength != 0 && mIRLength != HRTF_LENGTH) || mIRLengthTarget != HRTF_LENGTH;
    if (longPathActive) {
        if (mSpectraValid == 0) {
            // Taking over from the short path (or starting): the frame goes on
            // from the input as it was, not from what the last long block saw.
            for (int c = 0; c < mInputChannelCount; ++c) {
                loadFrame(c, 1, mInputSignal[c]);
            }
        }
        pushLongInput(inbuffer + inHistoryLength, channelCount, std::min(length, BUFFER_SIZE));
        // Counts the blocks whose spectra the ring holds, capped at the partition count.
        mSpectraValid = std::min(mSpectraValid + 1, mBlockCountMaximum);
        const int needed = std::min(blocks(irLength()), mBlockCountMaximum);
        // Slots the ring did not have are rebuilt from the recorded input.
        const int held = std::min(mSpectraValid, mRingSlots);
        // growRing puts the newest block at index 0 before new slots are filled. That slot was
        // just written by pushLongInput, and held is at least 1, so it is never rebuilt.
        if (needed > mRingSlots) {
            growRing(needed);
        }
        rebuildSpectra(held, needed);
    } else {
        mSpectraValid = 0;
    }

    mTailRendered = false;
    // On the first start, the pending response is prepared and rendered without a fade. A pending
    // change after the start fades the old response out, then the new one in. Otherwise the
    // current response plays unchanged.
    const bool doFade = hasStarted && hasTarget;
    runPass(inbuffer, inHistoryLength, outLeft, outRight, length, !hasStarted, doFade, doFade);
    if (doFade) {
        // The first pass faded the old response out; this one swaps the new one in.
        runPass(inbuffer, inHistoryLength, outLeft, outRight, length, true, true, false);
    }

    if (longPathActive) {
        // Stepping the write slot back after both passes makes this block age 1 next time. With 4
        // slots and slot 0 now, the next block writes slot 3 and finds this one at (3 + 1) % 4 =
        // 0.
        mCurrentBlock = (mCurrentBlock == 0 ? mRingSlots : mCurrentBlock) - 1;
    }
    hasStarted = true;
}

// The pending response is prepared before rendering, so the path that renders follows the response
// just installed. The long path renders at most BUFFER_SIZE samples.
void ConvolutionFilter::runPass(const float* inbuffer, int inHistoryLength, float* outLeft, float* outRight,
                                int length, bool processIR, bool doFade, bool fadeOut) {
    if (processIR) {
        if (mIRLengthTarget == HRTF_LENGTH) {
            prepareShortIR();
        } else {
            prepareLongIR();
        }
    }
    if (mIRLength == HRTF_LENGTH) {
        processShortIR(inbuffer, mHeadphone.transferFunctionShort(), inHistoryLength, outLeft, outRight,
                       length, doFade, fadeOut);
    } else {
        processLongIR(mHeadphone.transferFunctionLong(mFFTBlockSizeLong), outLeft, outRight,
                      std::min(length, BUFFER_SIZE), doFade, fadeOut);
    }
}

void ConvolutionFilter::pushLongInput(const float* block, int channelCount, int frames) {
    const int stride = std::max(channelCount, 1);
    for (int c = 0; c < mInputChannelCount; ++c) {
        float* x = mInputSignal[c];
        // Shifting by BUFFER_SIZE keeps the first BLOCK_SIZE samples equal to the input just
        // before this block. The new block follows, and the rest is zero, the same layout
        // loadFrame builds from the history.
        std::memmove(x, x + BUFFER_SIZE, sizeof(float) * static_cast<size_t>(BLOCK_SIZE));
        // Channels the caller does not deliver, and frames past a short block, are silent.
        const int delivered = c < channelCount ? frames : 0;
        trxAudioShared_strideCopy(x + BLOCK_SIZE, block + c, static_cast<unsigned>(delivered), stride);
        clear(x + BLOCK_SIZE + delivered, BLOCK_SIZE - delivered);
        // The spectrum goes to the current slot, which renderPartitions treats as age 0.
        mFFTLong.processForward(x, X[c][mCurrentBlock]);
    }
    mInputSpectraWritten = true;
}

// Writes length frames per channel into each ring from mHistoryWrite on, wrapping at the end.
// mHistoryBlockStart marks where this block began, so loadFrame can count back from it.
void ConvolutionFilter::recordInput(const float* block, int channelCount, int length) {
    const int capacity = mInputHistory.dimension(1);
    const int stride = std::max(channelCount, 1);
    mHistoryBlockStart = mHistoryWrite;
    for (int c = 0; c < mInputChannelCount; ++c) {
        float* ring = mInputHistory[c];
        int at = mHistoryWrite;
        for (int done = 0; done < length;) {
            const int n = std::min(length - done, capacity - at);
            if (c < channelCount) {
                trxAudioShared_strideCopy(ring + at, block + c + done * stride, static_cast<unsigned>(n),
                                          stride);
            } else {
                clear(ring + at, n);
            }
            done += n;
            // With capacity 1280, at 1024 and length 512, 256 samples go to the end and 256 start
            // again at 0.
            at = (at + n) % capacity;
        }
    }
    // The count saturates at the capacity and only bounds how much reset must clear.
    mHistoryWritten = static_cast<int>(std::min<int64_t>(int64_t(mHistoryWritten) + length, capacity));
    mHistoryWrite = (mHistoryWrite + length) % capacity;
}

// Rebuilds the frame that the block p blocks ago saw: BLOCK_SIZE samples before it, its
// BUFFER_SIZE samples, then zeros. Input older than anything recorded reads as zero, since the
// rings start zeroed and reset clears what was written.
void ConvolutionFilter::loadFrame(int channel, int p, float* x) const {
    const int capacity = mInputHistory.dimension(1);
    const float* ring = mInputHistory[channel];
    const int count = BLOCK_SIZE + BUFFER_SIZE;
    // The double modulo wraps negative positions. With capacity 2304, block start 0, p 1, and
    // BUFFER_SIZE and BLOCK_SIZE of 1024, the start is -2048, which wraps to 256.
    int at = ((mHistoryBlockStart - p * BUFFER_SIZE - BLOCK_SIZE) % capacity + capacity) % capacity;
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, capacity - at);
        std::memcpy(x + done, ring + at, sizeof(float) * static_cast<size_t>(n));
        done += n;
        at = 0;
    }
    clear(x + count, mFFTBlockSizeLong - count);
}

// Recomputes the slots for ages first to count - 1 from the history through the scratch frame;
// younger ages are left untouched.
void ConvolutionFilter::rebuildSpectra(int first, int count) {
    float* frame = mScratch->frame();
    for (int p = first; p < count; ++p) {
        const int slot = (mCurrentBlock + p) % mRingSlots;
        for (int c = 0; c < mInputChannelCount; ++c) {
            loadFrame(c, p, frame);
            mFFTLong.processForward(frame, X[c][slot]);
            mInputSpectraWritten = true;
        }
    }
    mSpectraValid = std::max(mSpectraValid, count);
}

void ConvolutionFilter::growRing(int slots) {
    // Slot p of the newest block goes to index p.
    for (int c = 0; c < mInputChannelCount; ++c) {
        complex* ring = X[c][0];
        // rotate moves slot mCurrentBlock to index 0 and keeps the others in age order. Slots past
        // the old ring hold stale spectra until rebuildSpectra fills them.
        std::rotate(ring, ring + mCurrentBlock * BLOCK_SIZE, ring + mRingSlots * BLOCK_SIZE);
    }
    mCurrentBlock = 0;
    mRingSlots = slots;
}

void ConvolutionFilter::takeEveryRingSlot() {
    if (mRingSlots == mBlockCountMaximum) {
        return;
    }
    const int held = std::min(mSpectraValid, mRingSlots);
    // The last block's spectrum sits one slot past mCurrentBlock; the history
    // still lines up with the blocks up to it, so the slots the old code path
    // kept beyond the ring are rebuilt now, before this block is recorded.
    mCurrentBlock = (mCurrentBlock + 1) % mRingSlots;
    growRing(mBlockCountMaximum);
    rebuildSpectra(held, mSpectraValid);
    // The coming block is written to the last slot, so the previous block at index 0 then counts
    // as age 1.
    mCurrentBlock = mBlockCountMaximum - 1;
}

// This high-water mark of partitions holding spectra means clearPartitions zeroes no more than was
// written.
void ConvolutionFilter::notePartitionsWritten(int count) {
    mPartitionsWritten = std::max(mPartitionsWritten, std::min(count, mBlockCountMaximum));
}

void ConvolutionFilter::clearPartitions() {
    for (int ear = 0; ear < STEREO; ++ear) {
        for (int c = 0; c < mInputChannelCount; ++c) {
            clear(H[ear][c][0], mPartitionsWritten * BLOCK_SIZE);
        }
    }
    mPartitionsWritten = 0;
}

// Only the first 128 samples of the pending response and only channel 0 of H are used, and the
// tail is left out.
void ConvolutionFilter::prepareShortIR() {
    float* frame = mScratch->frame();
    clear(frame, FFT_BLOCK_SIZE_SHORT);
    for (int ear = 0; ear < STEREO; ++ear) {
        std::copy(hTarget[ear], hTarget[ear] + HRTF_LENGTH, frame);
        mFFTShort.processForward(frame, H[ear][0][0]);
        delay[ear] = delayTarget[ear];
    }
    notePartitionsWritten(1);
    mIRLength = mIRLengthTarget;
    hasTarget = false;
}

void ConvolutionFilter::inverseWithHeadphone(const PFFFT& fft, const complex* spectrum,
                                             const complex* headphoneTransferFunction) {
    // In both branches the time signal lands in mScratch->output(). With a headphone response, the
    // product is built in that same buffer and inverted in place.
    if (headphoneTransferFunction) {
        complex* product = reinterpret_cast<complex*>(mScratch->output());
        clear(product, fft.N / 2);
        fft.convolveFrequencyDomainAccumulate(spectrum, headphoneTransferFunction, product);
        fft.processBackward(product, mScratch->output());
    } else {
        fft.processBackward(spectrum, mScratch->output());
    }
}

// A kept chunk already transformed this call with the same delay is returned from the scratch.
// Chunks are kept in order, so mKeptChunks[ear] counts them from chunk 0.
const complex* ConvolutionFilter::shortInputSpectrum(const float* inbuffer, int inHistoryLength, int ear,
                                                     int chunk, int delayUsed, int n, bool keep) {
    constexpr int CHUNK = HRTF_LENGTH;
    const bool kept = chunk < mKeptChunkCount;
    complex* slot = mScratch->keptSpectra() + (ear * mKeptChunkCount + chunk) * CHUNK;
    if (kept && chunk < mKeptChunks[ear] && mKeptDelay[ear] == delayUsed) {
        return slot;
    }
    float* x = mScratch->shortInput();
    // With history 256, pos 128 and delay 10, reading starts at index 246. A negative start, when
    // the history is shorter than the delay plus 128, reads as silence.
    const int pos = chunk * CHUNK;
    // The 128 samples before the chunk, then the chunk, then silence.
    copyAfterSilence(x, inbuffer, inHistoryLength + pos - delayUsed - CHUNK, CHUNK + n);
    clear(x + CHUNK + n, CHUNK - n);
    // A spectrum that is not kept lives in a one-chunk scratch and is overwritten by the next
    // call. Only fade-out passes store spectra, and a fade-in whose new delay differs recomputes
    // them.
    if (!(keep && kept)) {
        mFFTShort.processForward(x, mScratch->shortSpectrum());
        return mScratch->shortSpectrum();
    }
    mFFTShort.processForward(x, slot);
    mKeptDelay[ear] = delayUsed;
    mKeptChunks[ear] = chunk + 1;
    return slot;
}

// Each ear convolves its 128-sample chunks with H[ear][0][0], and the second half of each inverse
// transform is the output.
void ConvolutionFilter::processShortIR(const float* inbuffer, const complex* headphoneTransferFunction,
                                       int inHistoryLength, float* outLeft, float* outRight, int length,
                                       bool doFade, bool fadeOut) {
    constexpr int CHUNK = HRTF_LENGTH;
    // SCALE normalises the output by the 256-point transform size.
    constexpr float SCALE = 1.0f / FFT_BLOCK_SIZE_SHORT;
    float* outs[STEREO] = {outLeft, outRight};
    for (int ear = 0; ear < STEREO; ++ear) {
        int fadeLengthRemaining = doFade ? mBlendLength : 0;
        if (fadeOut && fadeLengthRemaining == 0) {
            continue; // a fade of no length leaves nothing of the old response
        }
        // A delay the history cannot serve would read outside the input.
        const int d = std::min(delay[ear], inHistoryLength);
        float* out = outs[ear];
        for (int pos = 0; pos < length; pos += CHUNK) {
            const int n = std::min(CHUNK, length - pos);
            // The fade-out's input spectra serve the fade-in of this block
            // again while the ear's delay stays.
            const complex* spectrum =
                shortInputSpectrum(inbuffer, inHistoryLength, ear, pos / CHUNK, d, n, fadeOut);
            clear(mScratch->spectrum(), CHUNK);
            mFFTShort.convolveFrequencyDomainAccumulate(spectrum, H[ear][0][0], mScratch->spectrum());
            inverseWithHeadphone(mFFTShort, mScratch->spectrum(), headphoneTransferFunction);

            float* y = mScratch->output() + CHUNK;
            const int fadeLength = std::min(fadeLengthRemaining, n);
            if (fadeLength > 0) {
                // The fade runs across chunks. With mBlendLength 256, the chunk at pos 128 starts
                // at t = 0.5, so a fade-out goes on down from gain 0.5.
                const float step = 1.0f / static_cast<float>(mBlendLength);
                const float t = static_cast<float>(pos) * step;
                mixRamp(out + pos, y, SCALE, fadeOut ? 1.0f - t : t, fadeOut ? -step : step, fadeLength);
                fadeLengthRemaining -= fadeLength;
            }
            // Once the old response has faded out, nothing more of it is written.
            if (fadeOut && fadeLengthRemaining == 0) {
                break;
            }
            // Stored: past the fade nothing of the old response, tail included, is left.
            storeScaled(out + pos + fadeLength, y + fadeLength, SCALE, n - fadeLength);
        }
    }
}

// Sums X times H over every channel and over partitions first to last - 1 into one spectrum, then
// inverts that spectrum into mScratch->output().
void ConvolutionFilter::renderPartitions(int ear, int first, int last,
                                         const complex* headphoneTransferFunction) {
    complex* Y = mScratch->spectrum();
    clear(Y, BLOCK_SIZE);
    for (int c = 0; c < mInputChannelCount; ++c) {
        // Partition p pairs with the input block of p blocks ago.
        int slot = (mCurrentBlock + first) % mRingSlots;
        for (int p = first; p < last; ++p) {
            mFFTLong.convolveFrequencyDomainAccumulate(X[c][slot], H[ear][c][p], Y);
            if (++slot == mRingSlots) {
                slot = 0;
            }
        }
    }
    inverseWithHeadphone(mFFTLong, Y, headphoneTransferFunction);
}

void ConvolutionFilter::processLongIR(const complex* headphoneTransferFunction, float* outLeft,
                                      float* outRight, int length, bool doFade, bool fadeOut) {
    // The real-time part spans the direct response, old or new, and takes the headphone response
    // and the fade. With several channels it is one partition. Partitions from there up to the
    // longer of tail and direct form the fixed tail.
    const int realTimeBlockCount = std::min(
        mInputChannelCount == 1 ? blocks(std::max(mIRLengthTarget, mIRLength)) : 1, mBlockCountMaximum);
    const int fixedTailBlockCount = std::min(blocks(std::max(mIRTailLength, mIRLength)), mBlockCountMaximum);
    // Once per block: in a cross-fade from the old partitions, or from the new
    // ones when the short path faded out.
    const bool renderTail = realTimeBlockCount < fixedTailBlockCount && !mTailRendered;
    mTailRendered = mTailRendered || renderTail;
    // The fade is cut to this block, so a blend longer than the block is cut short.
    const int fadeLength = doFade ? std::min(mBlendLength, length) : 0;
    const bool renderDirect = !(fadeOut && fadeLength == 0);
    const float scale = 1.0f / static_cast<float>(mFFTBlockSizeLong);
    const float step = mBlendLength > 0 ? 1.0f / static_cast<float>(mBlendLength) : 0.0f;
    float* outs[STEREO] = {outLeft, outRight};

    for (int ear = 0; ear < STEREO; ++ear) {
        // The valid overlap-save samples start at BLOCK_SIZE.
        float* y = mScratch->output() + BLOCK_SIZE;
        if (renderDirect) {
            renderPartitions(ear, 0, realTimeBlockCount, headphoneTransferFunction);
            if (fadeOut) {
                mixRamp(outs[ear], y, scale, 1.0f, -step, fadeLength);
            } else {
                mixRamp(outs[ear], y, scale, 0.0f, step, fadeLength);
                mixScaled(outs[ear] + fadeLength, y + fadeLength, scale, length - fadeLength);
            }
        }
        // renderPartitions overwrites mScratch->output(), so the direct part must already be mixed
        // out at this point.
        if (renderTail) {
            // The tail takes neither the headphone response nor a fade.
            renderPartitions(ear, realTimeBlockCount, fixedTailBlockCount, nullptr);
            // The tail is mixed in at the block's full length, scaled by mLateAttenuation.
            mixScaled(outs[ear], y, scale * mLateAttenuation, length);
        }
    }
}

// Has a single input channel, so it may hold several partitions and can take the short path.
ConvolutionFilterMono::ConvolutionFilterMono(int bufferSize, int irLengthMax, const HRTFDataSet& data,
                                             const HeadphoneConfig& headphone, bool shortOnly,
                                             ConvolutionScratch* scratch)
    : ConvolutionFilter(bufferSize, irLengthMax, MONO, data, headphone, shortOnly, scratch) {}

TrxHQ_RESULT ConvolutionFilterMono::prepareLongIR() {
    // Rebuild every partition whose content may change: the direct response
    // (old and new), and the whole tail when it changed or when the short
    // path has left the partitions behind it stale.
    int changedLength = std::max(mIRLengthTarget, mIRLength);
    if (mTailChanged || mIRLength == HRTF_LENGTH) {
        changedLength = std::max(changedLength, mIRTailLengthTarget);
    }
    // Partitions past changedBlockCount keep their earlier spectra, which still hold the unchanged
    // tail.
    const int changedBlockCount = std::min(blocks(changedLength), mBlockCountMaximum);
    const int irLengthMax = irLengthMaximum();
    float* frame = mScratch->frame();
    for (int ear = 0; ear < STEREO; ++ear) {
        const float* direct = hTarget[ear];
        const float* tail = hTailTarget[ear];
        for (int p = 0; p < changedBlockCount; ++p) {
            // With irLengthMax 1000 and BUFFER_SIZE 512, partition 1 starts at 512 and takes 488
            // samples, and the rest of the frame is zero.
            const int start = p * BUFFER_SIZE;
            // The last partition may reach past the longest response: those samples are zero.
            const int count = std::min(BUFFER_SIZE, irLengthMax - start);
            for (int i = 0; i < count; ++i) {
                // Direct and tail share one spectrum per partition. The tail's samples within the
                // real-time partitions are therefore rendered with the direct response, headphone
                // response and fade included.
                frame[i] = direct[start + i] + tail[start + i];
            }
            clear(frame + count, mFFTBlockSizeLong - count);
            mFFTLong.processForward(frame, H[ear][0][p]);
        }
    }
    // The delays and lengths are installed only after every ear's partitions are rebuilt.
    notePartitionsWritten(changedBlockCount);
    delay[0] = delayTarget[0];
    delay[1] = delayTarget[1];
    mIRLength = mIRLengthTarget;
    mIRTailLength = mIRTailLengthTarget;
    mTailChanged = false;
    hasTarget = false;
    return TrxHQ_SUCCESS;
}

} // namespace TrxHQ
