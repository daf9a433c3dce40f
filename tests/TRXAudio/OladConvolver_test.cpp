/*
 * These tests drive OladConvolver through its whole life: the constructor decides ready(),
 * prepareIR turns interleaved PCM into a partitioned spectral blob, and checkIR or setIR install a
 * blob with predelay, sustain, release and fade. process then runs whole blocks. Outputs are
 * compared against direct double-precision convolution scaled by outputScale, which is derived
 * from the blob header. Further tests cover queued IR changes, envelope crossfades, skipping quiet
 * input partitions and refusing bad configurations or blobs. Helpers pre-fill outputs so that any
 * sample process leaves unwritten makes the comparison fail.
 */
#include "TRXAudio_OladConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace TrxHQ;
using OladConv::IRheader;

namespace {

// Both the convolvers and the prepared IRs use this rate. CheckIRRefusesBlobsItCannotPlay shows
// that a blob whose rate differs from the convolver's is refused.
constexpr uint32_t kRate = 16000;

// Blobs from prepareIR are released through pffft_aligned_free. Blob is a unique_ptr that owns
// each blob and frees it this way at scope end.
struct BlobDeleter {
    void operator()(IRheader* p) const { pffft_aligned_free(p); }
};
using Blob = std::unique_ptr<IRheader, BlobDeleter>;

// Interleaved float samples of M channels.
Blob prepareFloatIR(const OladConvolver& conv, const std::vector<float>& interleaved, uint32_t channels,
                    uint32_t partLen, float threshold = 0.0f) {
    // The reported byte size is discarded. Sample width 4 selects float input, and the frame count
    // is the interleaved length divided by the channel count.
    uint32_t size = 0;
    return Blob(conv.prepareIR("ir", channels, kRate, static_cast<uint32_t>(interleaved.size() / channels), 4,
                               partLen, threshold, interleaved.data(), &size));
}

// A fixed seed makes every signal, and so every failure, reproducible. Values are uniform between
// -amplitude and amplitude.
std::vector<float> randomSignal(size_t n, uint32_t seed, float amplitude = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) {
        v = dist(rng);
    }
    return x;
}

// Runs whole blocks of the given inputs through the convolver; returns each
// output channel.
std::vector<std::vector<float>> run(OladConvolver& conv, const std::vector<std::vector<float>>& inputs,
                                    uint32_t frame, uint32_t numOutputs, size_t numBlocks) {
    std::vector<std::vector<float>> out(numOutputs, std::vector<float>(numBlocks * frame));
    std::vector<const float*> in(inputs.size());
    std::vector<float*> outPtrs(numOutputs);
    for (size_t b = 0; b < numBlocks; ++b) {
        for (size_t c = 0; c < inputs.size(); ++c) {
            in[c] = inputs[c].data() + b * frame;
        }
        for (uint32_t c = 0; c < numOutputs; ++c) {
            outPtrs[c] = out[c].data() + b * frame;
            // The NaN fill makes any output sample that process leaves unwritten fail ASSERT_NEAR
            // and the exact-zero checks.
            std::fill(outPtrs[c], outPtrs[c] + frame, std::numeric_limits<float>::quiet_NaN());
        }
        // Each call hands over exactly one frame per channel, using the pointers advanced to block
        // b above.
        conv.process(in.data(), outPtrs.data(), frame);
    }
    return out;
}

// Direct convolution of x with h, delayed by delay samples, in double.
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h, size_t delay,
                                      size_t length, double scale) {
    std::vector<double> y(length, 0.0);
    for (size_t n = delay; n < length; ++n) {
        // Because n never drops below delay, n - delay cannot wrap. With delay 64 and n 64, only m
        // = 0 contributes, so the output starts one partition late.
        for (size_t m = 0; m < h.size() && m <= n - delay; ++m) {
            y[n] += static_cast<double>(x[n - delay - m]) * h[m];
        }
        // The scale is applied once per output sample, after the sum.
        y[n] *= scale;
    }
    return y;
}

double peakOf(const std::vector<double>& y) {
    double peak = 0.0;
    for (double v : y) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

void expectMatches(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance,
                   const std::string& what) {
    // ASSERT stops at the first bad sample instead of reporting thousands of them.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t n = 0; n < actual.size(); ++n) {
        ASSERT_NEAR(actual[n], expected[n], tolerance) << what << " sample " << n;
    }
}

// Every channel's samples of an interleaved IR.
std::vector<float> channelOf(const std::vector<float>& interleaved, uint32_t channels, uint32_t c) {
    std::vector<float> h;
    // Takes every channels-th sample starting at c. For 2 channels and c = 1 that is indices 1, 3,
    // 5 and so on.
    for (size_t i = c; i < interleaved.size(); i += channels) {
        h.push_back(interleaved[i]);
    }
    return h;
}

double outputScale(const IRheader& h) {
    // Partition gain 3.6 / gain, and the unnormalised transforms leave 1 / sqrt(2L).
    return 3.6 / h.gain_ / std::sqrt(2.0 * h.partLen_);
}

} // namespace

// At 48000 Hz with 512-sample partitions there are 93.75 partitions per second. Five seconds is
// 468.75, and the test expects 472 slots. At 16000 Hz, 31.25 per second over five seconds is
// 156.25, with 160 expected.
TEST(OladConvolver, SizesFollowRateAndDuration) {
    OladConvolver conv48(512, 512, 48000, 5.0f, 1, 4);
    ASSERT_TRUE(conv48.ready());
    EXPECT_EQ(conv48.numIRPartitionsMax(), 472u);
    EXPECT_FLOAT_EQ(conv48.numPartitionsPerSec(), 93.75f);
    OladConvolver conv16(512, 256, 16000, 5.0f, 1, 4);
    EXPECT_EQ(conv16.numIRPartitionsMax(), 160u);

    // Without an IR every output gets zeros.
    std::vector<std::vector<float>> inputs = {randomSignal(512, 9)};
    // No setIR has been called, so all four outputs must be exactly zero: both the largest and the
    // smallest sample are 0.
    for (const auto& out : run(conv48, inputs, 512, 4, 1)) {
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0f);
    }

    OladConvolver* heap = new OladConvolver(64, 64, kRate, 0.1f, 1, 1);
    ASSERT_NE(heap, nullptr);
    // Heap allocation must return 64-byte-aligned storage for the object itself.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap) % 64, 0u);
    delete heap;
}

TEST(OladConvolver, UnsupportedConfigurationsOutputSilence) {
    struct Case {
        uint32_t partLen, frame, inputs, outputs;
        float duration;
        const char* what;
    } cases[] = {
        {64, 64, 0, 1, 1.0f, "no input"},
        {64, 64, 2, 1, 1.0f, "more inputs than outputs"},
        {64, 64, 4, 5, 1.0f, "five outputs"},
        {100, 100, 1, 1, 1.0f, "partition the FFT cannot take"},
        {64, 96, 1, 1, 1.0f, "frame not a multiple of the partition"},
        {64, 48, 1, 1, 1.0f, "partition not a multiple of the frame"},
        {64, 0, 1, 1, 1.0f, "empty frame"},
        {64, 64, 1, 1, 0.0f, "no duration"},
        {64, 64, 1, 1, std::numeric_limits<float>::quiet_NaN(), "NaN duration"},
        {64, 64, 1, 1, 1e30f, "endless duration"},
    };
    // Every case below must leave the convolver not ready. prepareIR must refuse to build a blob,
    // and process must still write zeros.
    const std::vector<float> ir = randomSignal(64, 1);
    for (const Case& c : cases) {
        OladConvolver conv(c.partLen, c.frame, kRate, c.duration, c.inputs, c.outputs);
        EXPECT_FALSE(conv.ready()) << c.what;
        uint32_t size = 0;
        EXPECT_EQ(conv.prepareIR("x", 1, kRate, 64, 4, c.partLen, 0.0f, ir.data(), &size), nullptr) << c.what;
        // Outputs are capped at four to match the four input pointers. They are pre-filled with
        // 1.0, so all zeros proves that process overwrote them.
        const uint32_t outputs = std::min(c.outputs, 4u);
        std::vector<std::vector<float>> out(outputs, std::vector<float>(64, 1.0f));
        std::vector<float*> outPtrs;
        for (auto& o : out) {
            outPtrs.push_back(o.data());
        }
        const std::vector<float> in(64, 0.5f);
        const float* inPtrs[4] = {in.data(), in.data(), in.data(), in.data()};
        conv.process(inPtrs, outPtrs.data(), 64);
        for (const auto& o : out) {
            EXPECT_EQ(*std::max_element(o.begin(), o.end()), 0.0f) << c.what;
        }
    }
}

TEST(OladConvolver, MatchesDirectConvolution) {
    struct Case {
        uint32_t partLen, frame, numParts, inputs, irChannels, outputs;
    } cases[] = {
        {64, 64, 3, 1, 1, 1},  // direct, one partition per call
        {64, 192, 3, 1, 2, 2}, // direct, three partitions per call
        {32, 128, 5, 2, 1, 2}, // two inputs share one IR channel
        {64, 128, 2, 1, 1, 4}, // outputs beyond the convolution stay silent
        {64, 16, 2, 1, 1, 1},  // buffered: a block every fourth call
        {128, 64, 4, 1, 4, 4}, // buffered, first-order IR
    };
    for (const Case& c : cases) {
        const std::string what = "L " + std::to_string(c.partLen) + " F " + std::to_string(c.frame) +
                                 " outputs " + std::to_string(c.outputs);
        OladConvolver conv(c.partLen, c.frame, kRate, 0.1f, c.inputs, c.outputs);
        ASSERT_TRUE(conv.ready()) << what;
        // The last partition is partial and gets zero padding.
        const size_t irLength = c.numParts * c.partLen - 7;
        const std::vector<float> ir = randomSignal(irLength * c.irChannels, 7);
        Blob blob = prepareFloatIR(conv, ir, c.irChannels, c.partLen);
        ASSERT_TRUE(blob) << what;
        ASSERT_EQ(blob->numParts_, c.numParts);
        conv.setIR(blob.get(), 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(conv.getCurrentIRnumChannels(), c.irChannels);

        // Enough blocks for twelve partitions of input plus four more blocks. For L 64 and F 16
        // that is 12 × 64 / 16 + 4 = 52 calls.
        const size_t blocks = 12 * c.partLen / c.frame + 4;
        std::vector<std::vector<float>> inputs;
        for (uint32_t i = 0; i < c.inputs; ++i) {
            inputs.push_back(randomSignal(blocks * c.frame, 100 + i));
        }
        const auto out = run(conv, inputs, c.frame, c.outputs, blocks);
        // When the frame is shorter than a partition, output comes one partition late while a
        // whole partition is buffered. Otherwise there is no added latency.
        const size_t delay = c.frame < c.partLen ? c.partLen : 0;
        // Only the first max(inputs, IR channels) outputs are convolved. Any further output must
        // stay exactly zero.
        const uint32_t convChannels = std::max(c.inputs, c.irChannels);
        for (uint32_t k = 0; k < c.outputs; ++k) {
            if (k >= convChannels) {
                for (float v : out[k]) {
                    ASSERT_EQ(v, 0.0f) << what << " channel " << k;
                }
                continue;
            }
            // Indices are clamped to the last input and the last IR channel. One input feeds both
            // channels of a 2-channel IR, and two inputs share IR channel 0.
            const auto expected = directConvolution(
                inputs[std::min(k, c.inputs - 1)], channelOf(ir, c.irChannels, std::min(k, c.irChannels - 1)),
                delay, out[k].size(), outputScale(*blob));
            // The tolerance is relative to each channel's peak, to absorb float FFT rounding.
            expectMatches(out[k], expected, 2e-5 * peakOf(expected), what + " channel " + std::to_string(k));
        }
    }
}

TEST(OladConvolver, PredelayShiftsByWholePartitions) {
    // 11 partitions of 64 samples round up to 12 delay-line slots: not a power
    // of two, so a wrapped unsigned slot index would land elsewhere.
    constexpr uint32_t L = 64;
    OladConvolver conv(L, L, kRate, 0.044f, 1, 1);
    // At 250 partitions per second, 0.044 s is 11 partitions, and the test expects 12 slots.
    ASSERT_EQ(conv.numIRPartitionsMax(), 12u);
    const float pps = conv.numPartitionsPerSec();
    const std::vector<float> ir = randomSignal(4 * L, 3);
    Blob blob = prepareFloatIR(conv, ir, 1, L);
    ASSERT_TRUE(blob);

    struct Case {
        float predelaySeconds;
        size_t shiftParts, keptParts;
    } cases[] = {
        {3.0f / pps, 3, 4},   // fits: all four partitions, three partitions late
        {10.0f / pps, 10, 2}, // only two partitions left in the delay line
        {12.0f / pps, 0, 0},  // nothing left
        {1e30f, 0, 0},        // clamped to the delay line, nothing left
    };
    for (const Case& c : cases) {
        // A fresh convolver per case keeps earlier predelays out of the delay line. The outer conv
        // only supplies pps and the scale blob.
        OladConvolver local(L, L, kRate, 0.044f, 1, 1);
        Blob localBlob = prepareFloatIR(local, ir, 1, L);
        local.setIR(localBlob.get(), c.predelaySeconds, 0.0f, 0.0f, 0.0f);
        const size_t blocks = 30;
        const std::vector<std::vector<float>> inputs = {randomSignal(blocks * L, 5)};
        const auto out = run(local, inputs, L, 1, blocks);
        // The expected response is the first keptParts partitions, shifted by shiftParts
        // partitions.
        const std::vector<float> kept(ir.begin(), ir.begin() + c.keptParts * L);
        const auto expected =
            directConvolution(inputs[0], kept, c.shiftParts * L, out[0].size(), outputScale(*blob));
        // A floor of 1 keeps the tolerance usable when the expected output is all zero.
        expectMatches(out[0], expected, 2e-5 * std::max(peakOf(expected), 1.0),
                      "predelay " + std::to_string(c.predelaySeconds));
    }
}

namespace {

// An IR whose every partition is a unit impulse at its start, so that a unit
// impulse at the input shows each partition's gain at that partition's start.
std::vector<double> partitionGains(float sustainParts, float releaseParts, uint32_t numParts) {
    constexpr uint32_t L = 64;
    OladConvolver conv(L, L, kRate, 0.1f, 1, 1);
    const float pps = conv.numPartitionsPerSec();
    std::vector<float> ir(numParts * L, 0.0f);
    for (uint32_t p = 0; p < numParts; ++p) {
        ir[p * L] = 1.0f;
    }
    Blob blob = prepareFloatIR(conv, ir, 1, L);
    // Sustain and release arrive as partition counts and are converted to seconds through
    // partitions per second.
    conv.setIR(blob.get(), 0.0f, sustainParts / pps, releaseParts / pps, 0.0f);
    std::vector<std::vector<float>> inputs = {std::vector<float>((numParts + 2) * L, 0.0f)};
    // A unit impulse at sample 0 makes output sample p × L equal partition p's gain times the
    // output scale.
    inputs[0][0] = 1.0f;
    const auto out = run(conv, inputs, L, 1, numParts + 2);
    std::vector<double> gains;
    for (uint32_t p = 0; p < numParts; ++p) {
        gains.push_back(out[0][p * L] / outputScale(*blob));
    }
    return gains;
}

// Falls from 1 at k = 0 to 0 at k = release. For release 4 and k = 2, (e^-1.5 − e^-3) / (1 − e^-3)
// ≈ 0.182.
double releaseCurve(int k, int release) {
    return (std::exp(-3.0 * k / release) - std::exp(-3.0)) / (1.0 - std::exp(-3.0));
}

} // namespace

TEST(OladConvolver, EnvelopeSustainsThenReleases) {
    struct Case {
        float sustain, release;
        int expectedSustain, expectedRelease; // after scaling to the 10 partitions
    } cases[] = {
        {3, 4, 3, 4},
        {0, 6, 0, 6},
        {8, 8, 5, 5}, // 16 requested of 10: both scaled by 10/16
        {4, 0, 4, 0}, // sustain alone: partitions after it are not convolved
    };
    for (const Case& c : cases) {
        const auto gains = partitionGains(c.sustain, c.release, 10);
        for (int p = 0; p < 10; ++p) {
            double expected = 0.0;
            if (p < c.expectedSustain) {
                expected = 1.0;
            } else if (p < c.expectedSustain + c.expectedRelease) {
                // Partition p sits p − sustain steps into the release, so the gain follows the
                // release curve there. Past sustain plus release, the expected gain stays 0.
                expected = releaseCurve(p - c.expectedSustain, c.expectedRelease);
            }
            EXPECT_NEAR(gains[p], expected, 1e-4)
                << "S " << c.sustain << " R " << c.release << " partition " << p;
        }
    }
}

namespace {

// Single-partition IRs with a unit impulse at a distinctive sample, driven by
// a unit impulse at the start of every partition: each output block shows the
// weight of every IR at that IR's sample.
class OladFadeTest : public ::testing::Test {
protected:
    static constexpr uint32_t L = 64;

    // Each blob holds one unit sample at a distinct tap, and all four hold the same single sample.
    // The first blob's scale therefore serves them all.
    OladFadeTest() : conv(L, L, kRate, 0.1f, 1, 1) {
        for (uint32_t i = 0; i < 4; ++i) {
            std::vector<float> ir(L, 0.0f);
            ir[kTaps[i]] = 1.0f;
            blobs[i] = prepareFloatIR(conv, ir, 1, L);
        }
        scale = outputScale(*blobs[0]);
    }

    // A fade time of n partitions (rounded up to whole partitions).
    float partitions(float n) const { return (n - 0.5f) / conv.numPartitionsPerSec(); }

    // The weights of the four IRs in the next block.
    std::vector<double> nextBlock() {
        std::vector<float> in(L, 0.0f), out(L);
        // An impulse at sample 0 through a one-partition IR with its unit sample at tap t lands at
        // out[t]. Distinct taps below L keep the four IRs apart.
        in[0] = 1.0f;
        const float* inPtr = in.data();
        float* outPtr = out.data();
        conv.process(&inPtr, &outPtr, L);
        std::vector<double> weights;
        for (uint32_t tap : kTaps) {
            weights.push_back(out[tap] / scale);
        }
        return weights;
    }

    // Each row of expected consumes one process call.
    void expectBlocks(const std::vector<std::vector<double>>& expected) {
        for (size_t b = 0; b < expected.size(); ++b) {
            const auto weights = nextBlock();
            for (size_t i = 0; i < weights.size(); ++i) {
                EXPECT_NEAR(weights[i], expected[b][i], 1e-5) << "block " << b << " IR " << i;
            }
        }
    }

    // Taps are distinct and below L, so each IR's weight is read from its own sample.
    static constexpr uint32_t kTaps[4] = {0, 5, 10, 20};
    OladConvolver conv;
    Blob blobs[4];
    double scale = 1.0;
};

} // namespace

TEST_F(OladFadeTest, FirstIRStartsAtOnceAndLaterOnesFade) {
    const IRheader* a = blobs[0].get();
    const IRheader* b = blobs[1].get();
    // The first IR plays at full weight from the first block, despite its 8-partition fade.
    conv.setIR(a, 0, 0, 0, partitions(8));
    expectBlocks({{1, 0, 0, 0}});
    // partitions(4) asks for 3.5 partitions, which rounds up to 4. The weight then moves by 0.25
    // per block from a to b.
    conv.setIR(b, 0, 0, 0, partitions(4));
    expectBlocks(
        {{1, 0, 0, 0}, {0.75, 0.25, 0, 0}, {0.5, 0.5, 0, 0}, {0.25, 0.75, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}});
    // Without a fade: the old IR for one more block, then the new one alone.
    conv.setIR(a, 0, 0, 0, 0);
    // With fade 0, the first block still plays the old IR b alone, and the next plays a alone.
    expectBlocks({{0, 1, 0, 0}, {1, 0, 0, 0}});
}

TEST_F(OladFadeTest, RequestsDuringAFadeWaitInAOneDeepQueue) {
    conv.setIR(blobs[0].get(), 0, 0, 0, 0);
    conv.setIR(blobs[1].get(), 0, 0, 0, partitions(2));
    conv.setIR(blobs[2].get(), 0, 0, 0, 0);             // queued ...
    conv.setIR(blobs[3].get(), 0, 0, 0, partitions(2)); // ... and replaced
    conv.setIR(blobs[1].get(), 0.05f, 0, 0, 0);         // the IR being faded to: ignored
    // Blob 1 fades in over two blocks. The queued blob 3, which replaced blob 2, then fades in
    // over two more. The request with predelay 0.05 for blob 1 never shows up.
    expectBlocks({{1, 0, 0, 0}, {0.5, 0.5, 0, 0}, {0, 1, 0, 0}, {0, 0.5, 0, 0.5}, {0, 0, 0, 1}});
}

TEST_F(OladFadeTest, NearlyEqualRequestChangesNothing) {
    conv.setIR(blobs[0].get(), 0, 1.0f, 0, 0);
    // Within 0.1 s of predelay and 0.5 s of sustain and release.
    conv.setIR(blobs[0].get(), 0.09f, 1.4f, 0.4f, 0);
    expectBlocks({{1, 0, 0, 0}, {1, 0, 0, 0}});
    // A predelay of 0.1 s or more is another request: 25 partitions later.
    conv.setIR(blobs[0].get(), 0.1f, 1.0f, 0, 0);
    // The first block still plays the old setting. The new one is 25 partitions late, so the
    // second block is silent.
    expectBlocks({{1, 0, 0, 0}, {0, 0, 0, 0}});
}

TEST_F(OladFadeTest, NullFadesOutToSilence) {
    conv.setIR(blobs[0].get(), 0, 0, 0, 0);
    conv.setIR(nullptr, 0, 0, 0, partitions(2));
    // With a two-partition fade, the weight falls 1, 0.5, 0.
    expectBlocks({{1, 0, 0, 0}, {0.5, 0, 0, 0}, {0, 0, 0, 0}});
    // Once the fade to null ends, no IR is current and the channel count reads 0.
    EXPECT_EQ(conv.getCurrentIRnumChannels(), 0u);
    // A new IR afterwards starts at once again.
    conv.setIR(blobs[1].get(), 0, 0, 0, partitions(4));
    // After silence, blob 1 plays at full weight at once, despite its 4-partition fade.
    expectBlocks({{0, 1, 0, 0}});
}

TEST(OladConvolver, EnvelopeChangeOfOneIRCrossFadesTheGains) {
    // Same blob, from no envelope to a release over its four partitions: the
    // partition gains move from the old envelope to the new one.
    constexpr uint32_t L = 64;
    OladConvolver conv(L, L, kRate, 0.1f, 1, 1);
    const float pps = conv.numPartitionsPerSec();
    std::vector<float> ir(4 * L, 0.0f);
    for (uint32_t p = 0; p < 4; ++p) {
        ir[p * L] = 1.0f;
    }
    Blob blob = prepareFloatIR(conv, ir, 1, L);
    conv.setIR(blob.get(), 0, 0, 0, 0);
    // A release of 0.6 s is 150 partitions, far more than the blob has, so it is fitted to the 4
    // partitions. 1.5 / pps is partitions(2), a two-block fade.
    conv.setIR(blob.get(), 0, 0, 0.6f, 1.5f / pps);
    const size_t blocks = 8;
    std::vector<std::vector<float>> inputs = {std::vector<float>(blocks * L, 0.0f)};
    inputs[0][0] = 1.0f;
    // Four blocks apart, the second impulse hears the new envelope alone.
    inputs[0][4 * L] = 1.0f; // four blocks later, when the responses no longer overlap
    const auto out = run(conv, inputs, L, 1, blocks);
    const double scale = outputScale(*blob);
    // Block b hears partition b % 4; the fade is at 0 and 0.5 in blocks 0 and
    // 1 and over from block 2 on.
    const double c1 = releaseCurve(1, 4), c2 = releaseCurve(2, 4), c3 = releaseCurve(3, 4);
    // In block 1 the fade weight is 0.5, so the gain is 1 × 0.5 + c1 × 0.5 = 1 + (c1 − 1) × 0.5.
    const double expected[blocks] = {1, 1 + (c1 - 1) * 0.5, c2, c3, 1, c1, c2, c3};
    for (size_t b = 0; b < blocks; ++b) {
        EXPECT_NEAR(out[0][b * L] / scale, expected[b], 1e-5) << "block " << b;
    }
}

TEST(OladConvolver, QuietInputPartitionsAreSkipped) {
    constexpr uint32_t L = 64;
    struct Case {
        float amplitude;
        bool heard;
    } cases[] = {{0.0056f, false}, {0.0056234132f, false}, {0.0057f, true}};
    for (const Case& c : cases) {
        OladConvolver conv(L, L, kRate, 0.1f, 1, 1);
        std::vector<float> ir(L, 0.0f);
        ir[0] = 1.0f;
        Blob blob = prepareFloatIR(conv, ir, 1, L);
        conv.setIR(blob.get(), 0, 0, 0, 0);
        std::vector<std::vector<float>> inputs = {std::vector<float>(2 * L, 0.0f)};
        // A single nonzero sample sets the level of the whole first input partition.
        inputs[0][3] = c.amplitude;
        const auto out = run(conv, inputs, L, 1, 2);
        // With a unit impulse IR at 0, out[3] equals the amplitude times the output scale when the
        // partition is convolved, and 0 otherwise.
        EXPECT_NEAR(out[0][3], c.heard ? c.amplitude * outputScale(*blob) : 0.0, 1e-8) << c.amplitude;
    }
}

TEST(OladConvolver, BlockOfAnotherLengthGivesSilence) {
    for (uint32_t frame : {32u, 128u}) {
        OladConvolver conv(64, frame, kRate, 0.1f, 1, 1);
        Blob blob = prepareFloatIR(conv, randomSignal(64, 2), 1, 64);
        conv.setIR(blob.get(), 0, 0, 0, 0);
        std::vector<float> in(16, 0.5f), out(16, 1.0f);
        const float* inPtr = in.data();
        float* outPtr = out.data();
        // process is given 16 samples while the convolver was built for 32 or 128. The 1.0
        // pre-fill must come back as all zeros.
        conv.process(&inPtr, &outPtr, 16);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f) << frame;
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0f) << frame;
    }
}

namespace {

std::vector<float> inverseSpectrum(const PFFFT& fft, const float* spectrum, uint32_t fftLen) {
    // The spectrum goes into pffft-aligned memory before processBackward runs on it in place.
    std::vector<float> aligned(spectrum, spectrum + fftLen);
    float* work = static_cast<float*>(pffft_aligned_malloc(fftLen * sizeof(float)));
    std::copy(aligned.begin(), aligned.end(), work);
    fft.processBackward(work, work);
    std::vector<float> samples(work, work + fftLen);
    pffft_aligned_free(work);
    for (float& v : samples) {
        // The backward transform is unnormalised, so dividing by the FFT length returns the
        // original samples.
        v /= static_cast<float>(fftLen);
    }
    return samples;
}

} // namespace

TEST(OladConvolverPrepareIR, TrimsSilenceAndPadsTheLastPartition) {
    constexpr uint32_t L = 32;
    OladConvolver conv(L, L, kRate, 0.1f, 2, 2);
    PFFFT fft;
    ASSERT_TRUE(fft.init(2 * L));
    // Per partition: quiet, loud, loud (last half), quiet, loud (never reached).
    const float levels[5] = {0.004f, 0.5f, 0.25f, 0.005f, 0.9f};
    const uint32_t samples = 5 * L;
    std::vector<float> pcm(samples * 2);
    double energy = 0.0;
    for (uint32_t i = 0; i < samples; ++i) {
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t part = i / L;
            // The sign flips on a pattern that differs between the two channels, and channel 1 is
            // at half level. Both channels therefore carry distinct, non-constant data.
            const float sign = (i + c) % 3 == 0 ? -1.0f : 1.0f;
            float v = levels[part] * sign * (c == 0 ? 1.0f : 0.5f);
            // Zeroing the second half of partition 2 leaves a loud partition that is partly empty.
            // The kept spectrum must reproduce those zeros.
            if (part == 2 && i % L >= L / 2) {
                v = 0.0f;
            }
            pcm[i * 2 + c] = v;
            // Partitions 0 to 3 go into the expected energy. The test expects conversion to end at
            // quiet partition 3, so partition 4 adds nothing.
            if (part < 4) {
                energy += static_cast<double>(v) * v;
            }
        }
    }
    uint32_t size = 0;
    const std::string name = "a-name-that-is-longer-than-32-characters.wav";
    // Rate 44100 differs from the convolver's kRate. The blob records it as given, with 4-byte
    // float samples and a 0.01 threshold.
    Blob blob(conv.prepareIR(name.c_str(), 2, 44100, samples, 4, L, 0.01f, pcm.data(), &size));
    ASSERT_TRUE(blob);
    // The stored name keeps only the first 32 characters.
    EXPECT_EQ(std::string(blob->originalName_, 32), name.substr(0, 32));
    EXPECT_EQ(blob->partLen_, L);
    EXPECT_EQ(blob->numParts_, 2u);
    EXPECT_EQ(blob->numChannels_, 2u);
    EXPECT_EQ(blob->sampleRate_, 44100u);
    // 2 partitions × 2 channels × 2L floats × 4 bytes gives 1024 bytes. The reported size adds 64
    // bytes for the header.
    EXPECT_EQ(blob->spectralDataSize_, 2u * 2u * 2u * L * 4u);
    EXPECT_EQ(size, blob->spectralDataSize_ + 64u);
    // Energy counts every converted partition, the dropped ones too.
    EXPECT_NEAR(blob->gain_, std::sqrt(energy) / (2.0 * 0.5), 1e-5);
    for (uint32_t p = 0; p < 2; ++p) {
        for (uint32_t c = 0; c < 2; ++c) {
            const auto samplesBack = inverseSpectrum(fft, blob->spectrum(p, c), 2 * L);
            for (uint32_t i = 0; i < 2 * L; ++i) {
                // Leading partition 0 was trimmed, so blob partition p holds PCM partition p + 1.
                // Each inverse spectrum gives those L samples followed by L zeros.
                const float expected = i < L ? pcm[((p + 1) * L + i) * 2 + c] : 0.0f;
                ASSERT_NEAR(samplesBack[i], expected, 1e-6)
                    << "partition " << p << " channel " << c << " " << i;
            }
        }
    }
}

TEST(OladConvolverPrepareIR, ConvertsEverySampleWidthAlike) {
    constexpr uint32_t L = 32;
    OladConvolver conv(L, L, kRate, 0.1f, 1, 1);
    const uint32_t samples = 40;
    std::vector<int16_t> values(samples);
    std::vector<float> f32(samples);
    std::vector<uint8_t> s16(samples * 2), s24(samples * 3);
    for (uint32_t i = 0; i < samples; ++i) {
        // Integer sample values, each stored below both as float (value / 32768) and as
        // little-endian bytes.
        values[i] = static_cast<int16_t>((static_cast<int>(i) * 2749) % 65536 - 32768);
        f32[i] = values[i] / 32768.0f;
        const uint16_t u = static_cast<uint16_t>(values[i]);
        s16[i * 2] = u & 0xff;
        s16[i * 2 + 1] = u >> 8;
        // The 24-bit form keeps the 16-bit value in its top two bytes with a zero low byte, so
        // after scaling it matches the 16-bit input.
        s24[i * 3] = 0;
        s24[i * 3 + 1] = u & 0xff;
        s24[i * 3 + 2] = u >> 8;
    }
    uint32_t size = 0;
    Blob b16(conv.prepareIR("s16", 1, kRate, samples, 2, L, 0.0f, s16.data(), &size));
    Blob b24(conv.prepareIR("s24", 1, kRate, samples, 3, L, 0.0f, s24.data(), &size));
    Blob b32(conv.prepareIR("f32", 1, kRate, samples, 4, L, 0.0f, f32.data(), &size));
    ASSERT_TRUE(b16 && b24 && b32);
    // All three widths must give the same gain and byte-identical spectra.
    for (const Blob* b : {&b24, &b32}) {
        EXPECT_EQ((*b)->numParts_, 2u);
        EXPECT_EQ((*b)->gain_, b16->gain_);
        EXPECT_EQ(std::memcmp((*b)->spectrum(0, 0), b16->spectrum(0, 0), b16->spectralDataSize_), 0);
    }
    // Widths 0, 1, 5 and 8 are refused.
    for (uint32_t width : {0u, 1u, 5u, 8u}) {
        EXPECT_EQ(conv.prepareIR("x", 1, kRate, samples, width, L, 0.0f, f32.data(), &size), nullptr)
            << width;
    }
}

TEST(OladConvolverPrepareIR, RefusesWhatCannotBecomeABlob) {
    constexpr uint32_t L = 32;
    OladConvolver conv(L, L, kRate, 0.1f, 1, 1);
    const std::vector<float> quiet(3 * L, 0.001f);
    const std::vector<float> loud(3 * L, 0.5f);
    uint32_t size = 0;
    // Every partition is below the 0.01 threshold, so nothing is left to convert.
    EXPECT_EQ(conv.prepareIR("quiet", 1, kRate, 3 * L, 4, L, 0.01f, quiet.data(), &size), nullptr);
    EXPECT_EQ(conv.prepareIR("empty", 1, kRate, 0, 4, L, 0.01f, loud.data(), &size), nullptr);
    // Partition length 2L differs from the convolver's L.
    EXPECT_EQ(conv.prepareIR("partition", 1, kRate, 3 * L, 4, 2 * L, 0.0f, loud.data(), &size), nullptr);
    EXPECT_EQ(conv.prepareIR("channels", 0, kRate, 3 * L, 4, L, 0.0f, loud.data(), &size), nullptr);
    EXPECT_EQ(conv.prepareIR("data", 1, kRate, 3 * L, 4, L, 0.0f, nullptr, &size), nullptr);
}

TEST(OladConvolver, CheckIRRefusesBlobsItCannotPlay) {
    constexpr uint32_t L = 32;
    OladConvolver conv(L, L, kRate, 0.1f, 1, 2);
    Blob good = prepareFloatIR(conv, randomSignal(2 * L, 4), 1, L);
    ASSERT_TRUE(good);
    // A null blob is accepted, matching setIR(nullptr) fading to silence.
    EXPECT_TRUE(conv.checkIR(nullptr));
    EXPECT_TRUE(conv.checkIR(good.get()));

    // A blob spans the header plus its spectral data, and each case copies all of it.
    const size_t bytes = sizeof(IRheader) + good->spectralDataSize_;
    struct Case {
        const char* what;
        size_t offset;
        void (*edit)(IRheader&);
    } cases[] = {
        {"misaligned", 16, [](IRheader&) {}},
        {"partition", 0, [](IRheader& h) { h.partLen_ = 64; }},
        {"rate", 0, [](IRheader& h) { h.sampleRate_ = 48000; }},
        {"no partitions", 0, [](IRheader& h) { h.numParts_ = 0; }},
        {"gain 0", 0, [](IRheader& h) { h.gain_ = 0.0f; }},
        {"gain negative", 0, [](IRheader& h) { h.gain_ = -1.0f; }},
        {"gain NaN", 0, [](IRheader& h) { h.gain_ = std::numeric_limits<float>::quiet_NaN(); }},
        {"more channels than outputs", 0, [](IRheader& h) { h.numChannels_ = 3; }},
        {"no channels", 0, [](IRheader& h) { h.numChannels_ = 0; }},
    };
    for (const Case& c : cases) {
        uint8_t* memory = static_cast<uint8_t*>(pffft_aligned_malloc(bytes + 64));
        IRheader* copy = reinterpret_cast<IRheader*>(memory + c.offset);
        std::memcpy(static_cast<void*>(copy), good.get(), bytes);
        c.edit(*copy);
        EXPECT_FALSE(conv.checkIR(copy)) << c.what;
        // A refused blob leaves the convolver silent.
        conv.setIR(copy, 0, 0, 0, 0);
        EXPECT_EQ(conv.getCurrentIRnumChannels(), 0u) << c.what;
        pffft_aligned_free(memory);
    }
}
