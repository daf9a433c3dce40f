/*
 * Checks a two-ear convolution filter against double-precision direct sums computed from the same
 * input. A Rig feeds the filter blocks of one long noise signal, each preceded by HISTORY earlier
 * samples, and advances a position so that expected() can recompute the last block's output sample
 * by sample. Helpers build the response the filter should apply in effect: effective() adds a tail
 * that is scaled past the direct partitions, window() keeps only a range of samples, and
 * withDelay() writes the delays into leading zeros. The cases cover the long and short paths,
 * linear cross-fades at hand-over, tail changes, reset, clamped arguments and headphone
 * correction.
 */
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_HeadphoneConfig.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace TrxHQ;

namespace {

// Each Rig's filter gets this maximum response length unless a test passes another.
// HandOverCrossFadesLinearly also uses it as an open upper end for window().
constexpr int IR_MAX = 32768;
// Number of earlier input samples placed before each block. Short-path delays larger than this are
// cut to it, as the clamping test at the end asserts.
constexpr int HISTORY = 218;
// Float FFT convolution against a double-precision direct sum of signals of order 1.
constexpr double TOLERANCE = 2e-4;

// A response pair whose output stays of order 1 for input of order 1.
struct Response {
    // Impulse response per ear, index 0 left and 1 right; both ears always have the same length.
    std::vector<float> ear[2];
    // Per-ear delay in samples, passed to the filter alongside the samples and applied by
    // expected() as a shift.
    int delay[2] = {0, 0};

    Response() = default;
    Response(int length, unsigned seed, int delayLeft = 0, int delayRight = 0) {
        // Scales the noise so that output stays of order 1 whatever the length: 400 taps give a
        // gain of 0.05. Clamping the length to 1 keeps a length-0 response from dividing by zero.
        const float gain = 1.0f / std::sqrt(static_cast<float>(std::max(length, 1)));
        ear[0] = noise(length, seed, gain);
        // A seed offset of 1000 keeps the two ears' noise apart.
        ear[1] = noise(length, seed + 1000, gain);
        delay[0] = delayLeft;
        delay[1] = delayRight;
    }
    int length() const { return static_cast<int>(ear[0].size()); }
};

// The direct response plus the tail, whose samples past the direct partitions take the attenuation.
Response effective(const Response& direct, const Response& tail, int bufferSize, float attenuation) {
    Response r;
    const int length = std::max(direct.length(), tail.length());
    // Rounds the direct length up to whole partitions. For direct 1300 and block 512: (1299 / 512
    // + 1) * 512 = 1536. An empty direct response counts as length 1, giving 512, so even then the
    // first partition of the tail is not attenuated.
    const int directEnd = ((std::max(direct.length(), 1) - 1) / bufferSize + 1) * bufferSize;
    for (int e = 0; e < 2; ++e) {
        r.ear[e].assign(static_cast<size_t>(length), 0.0f);
        for (int n = 0; n < length; ++n) {
            const float d = n < direct.length() ? direct.ear[e][n] : 0.0f;
            const float t = n < tail.length() ? tail.ear[e][n] : 0.0f;
            r.ear[e][n] = d + t * (n < directEnd ? 1.0f : attenuation);
        }
        // Only the direct response's delays carry over; the tail is added with no delay of its
        // own.
        r.delay[e] = direct.delay[e];
    }
    return r;
}

// The same response with its delays written into its samples.
Response withDelay(const Response& r) {
    Response d;
    for (int e = 0; e < 2; ++e) {
        // Delay 5 becomes five leading zeros. The result keeps the default delays of 0, so
        // expected() applies no second shift.
        d.ear[e].assign(static_cast<size_t>(r.delay[e]), 0.0f);
        d.ear[e].insert(d.ear[e].end(), r.ear[e].begin(), r.ear[e].end());
    }
    return d;
}

// Drives a mono filter the way its renderer does: each block follows HISTORY
// samples of earlier input in one exactly sized buffer.
struct Rig {
    HeadphoneConfig headphone;
    HRTFDataSet data{};
    // Members are constructed in declaration order, so headphone and data exist before the
    // filter's constructor receives them.
    ConvolutionFilterMono filter;
    // One fixed stream of input; pos is the index of the next block's first sample within it.
    std::vector<float> x = noise(200000, 42);
    int pos = 0;
    std::vector<float> out[2];

    // A headphone response of fewer than 2 samples asks for no correction.
    void setHeadphone(const std::vector<float>& ir) {
        // Input and output rates are the same, and prepare() is given the filter's FFT size only
        // after the response is set.
        ASSERT_EQ(headphone.setIR(ir.data(), static_cast<int>(ir.size()), 48000, 48000), TrxHQ_SUCCESS);
        headphone.prepare(filter.fftBufferSize());
    }

    explicit Rig(int bufferSize, int irLengthMax = IR_MAX)
        : filter(bufferSize, irLengthMax, data, headphone, false) {}

    void setIR(const Response& r) {
        filter.setIR(r.ear[0].data(), r.delay[0], r.ear[1].data(), r.delay[1], r.length());
    }
    void setTail(const Response& r) { filter.setTailIR(r.ear[0].data(), r.ear[1].data(), r.length()); }

    void run(int length, int channelCount = 1, int history = HISTORY) {
        // Filling with 0.5 leaves every interleaved channel other than the first at 0.5. A filter
        // that read those channels would drift away from expected(), which convolves x alone.
        std::vector<float> in(static_cast<size_t>(history + length * channelCount), 0.5f);
        // History samples before the start of the stream are zero, matching the t >= 0 rule in
        // expected().
        for (int i = -history; i < 0; ++i) {
            in[history + i] = pos + i >= 0 ? x[pos + i] : 0.0f;
        }
        for (int i = 0; i < length; ++i) {
            in[history + i * channelCount] = x[pos + i];
        }
        // Outputs start at 1.0 so that any sample the filter leaves unwritten shows up as an error
        // instead of passing as silence.
        out[0].assign(static_cast<size_t>(length), 1.0f);
        out[1].assign(static_cast<size_t>(length), 1.0f);
        filter.process(in.data(), channelCount, history, out[0].data(), out[1].data(), length);
        pos += length;
    }

    // The last block's expected output for one ear: the response applied to
    // the input from sample `from` on, with the response's delay.
    std::vector<double> expected(const Response& r, int ear, int from = 0) const {
        const int length = static_cast<int>(out[0].size());
        // Index in x of the last block's first sample.
        const int start = pos - length;
        std::vector<double> y(static_cast<size_t>(length), 0.0);
        for (int i = 0; i < length; ++i) {
            double sum = 0;
            for (int j = 0; j < static_cast<int>(r.ear[ear].size()); ++j) {
                const int t = start + i - r.delay[ear] - j;
                // Input before from is left out. Tests pass from = pos when the filter was idle
                // during earlier blocks and had to ignore that input.
                if (t >= from && t >= 0) {
                    sum += static_cast<double>(r.ear[ear][j]) * x[t];
                }
            }
            y[i] = sum;
        }
        return y;
    }

    // Asserts both ears of the last block against r, stopping at the first sample outside
    // TOLERANCE and tagging it with what.
    void expectOutput(const Response& r, int from = 0, const std::string& what = "") const {
        for (int ear = 0; ear < 2; ++ear) {
            const std::vector<double> y = expected(r, ear, from);
            for (size_t i = 0; i < y.size(); ++i) {
                ASSERT_NEAR(out[ear][i], y[i], TOLERANCE) << what << " ear " << ear << " sample " << i;
            }
        }
    }

    // Exact comparison: an idle or reset filter must write true zeros, not merely small values.
    void expectSilence() const {
        for (int ear = 0; ear < 2; ++ear) {
            for (float s : out[ear]) {
                ASSERT_EQ(s, 0.0f);
            }
        }
    }
};

} // namespace

// Covers block sizes that are not powers of two (1000), tails shorter and longer than the direct
// response, and attenuation 0, which silences every tail sample past the direct partitions.
TEST(ConvolutionFilter, LongPathEqualsDirectConvolutionWithAttenuatedTail) {
    struct Case {
        int bufferSize, direct, tail;
        float attenuation;
    };
    const Case cases[] = {
        {64, 200, 0, 1.0f},      {64, 130, 1500, 0.5f}, {512, 1300, 2500, 0.25f}, {512, 1500, 600, 0.5f},
        {1000, 700, 2600, 0.5f}, {1000, 2100, 0, 1.0f}, {512, 300, 2000, 0.0f},
    };
    for (const Case& c : cases) {
        const std::string what = "block " + std::to_string(c.bufferSize) + " direct " +
                                 std::to_string(c.direct) + " tail " + std::to_string(c.tail);
        Rig rig(c.bufferSize);
        const Response direct(c.direct, 1), tail(c.tail, 2);
        // The attenuation is set before the responses, so the first block already hears the scaled
        // tail.
        rig.filter.setReverbAttenuation(c.attenuation);
        rig.setIR(direct);
        if (c.tail > 0) {
            rig.setTail(tail);
        }
        const Response expected = effective(direct, tail, c.bufferSize, c.attenuation);
        // Runs three blocks beyond the response's end. Expected length 2500 at block 512 gives
        // 2499 / 512 + 4 = 8 blocks.
        const int blockCount = (expected.length() - 1) / c.bufferSize + 4;
        for (int b = 0; b < blockCount; ++b) {
            rig.run(c.bufferSize);
            rig.expectOutput(expected, 0, what + " block " + std::to_string(b));
        }
    }
}

TEST(ConvolutionFilter, ShortPathEqualsDelayedConvolutionForAnySplit) {
    Rig rig(512);
    const Response r(128, 3, 5, 37);
    rig.setIR(r);
    // Splits that do not line up with 128 or 512, including a one-sample block and an empty one,
    // must still give a continuous delayed convolution.
    for (int length : {300, 300, 77, 1, 128, 450, 129, 0, 256}) {
        rig.run(length);
        rig.expectOutput(r, 0, "block of " + std::to_string(length));
    }
}

// The response's samples in [from, to), silence elsewhere.
Response window(const Response& r, int from, int to) {
    Response w = r;
    for (std::vector<float>& ear : w.ear) {
        for (int n = 0; n < static_cast<int>(ear.size()); ++n) {
            if (n < from || n >= to) {
                ear[n] = 0.0f;
            }
        }
    }
    return w;
}

// Every path hears all the input, whichever path ran before. A tail behind
// the old long response is rendered once, unfaded, in the fading block; the
// short path that takes over stores what follows its fade, so the old tail
// stops there.
TEST(ConvolutionFilter, HandOverCrossFadesLinearly) {
    struct Case {
        const char* name;
        int lengthA, lengthB, blend, tail;
    };
    const Case cases[] = {
        {"long to long", 700, 1500, 256, 0},
        {"short to short", 128, 128, 256, 0},
        {"long to short", 700, 128, 256, 0},
        {"short to long", 128, 700, 256, 0},
        {"short to long, blend 0", 128, 700, 0, 0},
        {"long with tail to short", 700, 128, 256, 3000},
        {"long with tail to short, blend 0", 700, 128, 0, 3000},
        {"blend 0", 700, 1500, 0, 0},
        {"short blend 0", 128, 128, 0, 0},
        {"blend past the block", 700, 1500, 1000, 0},
        {"short blend past the block", 128, 128, 1000, 0},
    };
    constexpr int BLOCK = 512;
    for (const Case& c : cases) {
        Rig rig(BLOCK);
        // Per-ear delays belong to the short path only.
        const bool shortA = c.lengthA == 128, shortB = c.lengthB == 128;
        const Response a(c.lengthA, 10, shortA ? 3 : 0, shortA ? 9 : 0),
            b(c.lengthB, 20, shortB ? 7 : 0, shortB ? 2 : 0), tail(c.tail, 30);
        rig.filter.setBlendLength(c.blend);
        rig.setIR(a);
        if (c.tail > 0) {
            rig.setTail(tail);
        }
        const Response withTail = c.tail > 0 ? effective(a, tail, BLOCK, 1.0f) : a;
        // Three full blocks fill the input history before the switch, so the fading block
        // exercises both paths with real past input.
        for (int k = 0; k < 3; ++k) {
            rig.run(BLOCK);
            rig.expectOutput(withTail, 0, std::string(c.name) + ": first response, not faded");
        }
        rig.setIR(b);
        rig.run(BLOCK);
        // The partitions of the longer of both direct responses fade; those past them are the tail.
        const int directEnd = (std::max(c.lengthA, c.lengthB) - 1) / BLOCK * BLOCK + BLOCK;
        const Response faded = window(withTail, 0, directEnd), oldTail = window(withTail, directEnd, IR_MAX);
        for (int ear = 0; ear < 2; ++ear) {
            const std::vector<double> oldOut = rig.expected(faded, ear), tailOut = rig.expected(oldTail, ear),
                                      newOut = rig.expected(b, ear);
            for (int i = 0; i < BLOCK; ++i) {
                // The gain rises by 1 / blend per sample and reaches 1 at sample blend - 1. A
                // blend of 0 switches at once. With blend 1000 the gain reaches only 0.512 in this
                // block, yet the next block is checked against b alone.
                const double g = c.blend == 0 ? 1.0 : std::min(1.0, (i + 1.0) / c.blend);
                // The old tail plays unfaded only over the first blend samples; after them only
                // the faded old direct part and the new response are heard.
                const double tailKept = i < c.blend ? tailOut[i] : 0.0;
                ASSERT_NEAR(rig.out[ear][i], oldOut[i] * (1 - g) + tailKept + newOut[i] * g, TOLERANCE)
                    << c.name << " ear " << ear << " sample " << i;
            }
        }
        rig.run(BLOCK);
        rig.expectOutput(b, 0, std::string(c.name) + ": block after the fade");
    }
}

// Two responses are handed over before any block runs in between; only the last one must be heard
// once the fade has passed.
TEST(ConvolutionFilter, OnlyTheLastOfSeveralHandOversIsHeard) {
    Rig rig(512);
    const Response a(700, 1), b(1500, 2), c(300, 3);
    rig.filter.setBlendLength(256);
    rig.setIR(a);
    rig.run(512);
    rig.setIR(b);
    rig.setIR(c); // shorter: b's taps past 300 must be gone
    rig.run(512);
    rig.run(512);
    rig.expectOutput(c);
}

TEST(ConvolutionFilter, SwitchingPathsReplaysNoStaleInputOrResponse) {
    constexpr int BLOCK = 256;
    Rig rig(BLOCK);
    // The sequence alternates long and short paths, and longB is shorter than longA, so a switch
    // that kept stale input or stale partitions would show up in the checked blocks.
    const Response tail(3000, 9), none(0, 0), shortS(128, 2, 4, 11), longA(1500, 1), shortT(128, 4, 20, 1),
        longB(700, 3);
    // The tail is heard with the long responses only (at first with an empty
    // direct response); B is shorter than A, so partitions that held A must
    // not keep it. Each path hears all the input, whichever path ran before,
    // and without a blend the short path leaves nothing of the old tail.
    rig.setTail(tail);
    const Response* handed[] = {&none, &shortS, &longA, &shortT, &longB};
    for (const Response* r : handed) {
        rig.setIR(*r);
        // Long responses, including the empty one, hear the tail at full scale; the short response
        // hears no tail.
        const Response expected = r->length() != 128 ? effective(*r, tail, BLOCK, 1.0f) : *r;
        for (int k = 0; k < 16; ++k) {
            rig.run(BLOCK);
            rig.expectOutput(expected, 0, "response of " + std::to_string(r->length()));
        }
    }
}

TEST(ConvolutionFilter, EveryTailChangeIsHeard) {
    constexpr int BLOCK = 512;
    const Response direct(1300, 1), oldTail(3000, 2);
    struct Case {
        const char* name;
        Response tail;
    };
    const Case cases[] = {{"same length, new content", Response(3000, 3)},
                          {"shorter", Response(2000, 4)},
                          {"removed", Response(0, 5)}};
    for (const Case& c : cases) {
        Rig rig(BLOCK);
        rig.filter.setReverbAttenuation(0.5f);
        rig.setIR(direct);
        rig.setTail(oldTail);
        for (int k = 0; k < 4; ++k) {
            rig.run(BLOCK);
        }
        // The block right after the change carries the transition and goes unchecked; the eight
        // blocks after it must match the new tail exactly.
        rig.setTail(c.tail);
        rig.run(BLOCK);
        const Response expected = effective(direct, c.tail, BLOCK, 0.5f);
        for (int k = 0; k < 8; ++k) {
            rig.run(BLOCK);
            rig.expectOutput(expected, 0, c.name);
        }
    }
}

TEST(ConvolutionFilter, TailWaitsBehindShortResponseUntilLongPathTakesOver) {
    constexpr int BLOCK = 512;
    Rig rig(BLOCK);
    const Response shortS(128, 1, 6, 2), tail(5000, 2), direct(700, 3);
    rig.setIR(shortS);
    rig.setTail(tail);
    // The reported length includes the tail even while the short path is in use and the tail is
    // not heard.
    EXPECT_EQ(rig.filter.irLength(), 5000);
    for (int k = 0; k < 3; ++k) {
        rig.run(BLOCK);
        rig.expectOutput(shortS, 0, "tail not heard");
    }
    EXPECT_EQ(rig.filter.irLength(), 5000);
    rig.setIR(direct);
    // Both hear the input that played while the short response was in use.
    const Response expected = effective(direct, tail, BLOCK, 1.0f);
    for (int k = 0; k < 12; ++k) {
        rig.run(BLOCK);
        rig.expectOutput(expected, 0, "tail heard with the long response");
    }
}

TEST(ConvolutionFilter, SilentUntilFirstHandOverAndAfterReset) {
    Rig rig(512);
    rig.filter.setBlendLength(256);
    rig.run(512);
    rig.expectSilence();
    const Response a(700, 1), b(900, 2);
    rig.setIR(a);
    // An idle filter ignores its input.
    int from = rig.pos;
    rig.run(512);
    rig.expectOutput(a, from, "first hand-over not faded");

    rig.filter.reset();
    // Reset empties the response, so the length reads 0 and the next block is exact silence.
    EXPECT_EQ(rig.filter.irLength(), 0);
    rig.run(512);
    rig.expectSilence();
    rig.setIR(b);
    from = rig.pos;
    rig.run(512);
    rig.expectOutput(b, from, "hand-over after reset not faded");
}

TEST(ConvolutionFilter, OutOfRangeArgumentsAreClamped) {
    {
        SCOPED_TRACE("response longer than the maximum is cut to it");
        // Maximum of 1000. Both the direct response and the tail are cut to it, and since 1000
        // lies within the 1024 samples of the direct partitions, the tail adds at full scale:
        // every tap doubles.
        Rig rig(512, 1000);
        const Response tooLong(1200, 1);
        rig.setIR(tooLong);
        rig.setTail(tooLong);
        Response cut = tooLong;
        for (auto& ear : cut.ear) {
            ear.resize(1000);
            for (float& s : ear) {
                s *= 2; // direct and tail
            }
        }
        for (int k = 0; k < 4; ++k) {
            rig.run(512);
            rig.expectOutput(cut);
        }
        EXPECT_EQ(rig.filter.irLength(), 1000);
    }
    {
        SCOPED_TRACE("more input channels than the filter has: the first is convolved");
        Rig rig(512);
        const Response r(700, 2);
        rig.setIR(r);
        for (int k = 0; k < 3; ++k) {
            // Three interleaved channels; only the first carries x, the others hold 0.5.
            rig.run(512, 3);
            rig.expectOutput(r);
        }
    }
    {
        SCOPED_TRACE("negative delays count as 0, delays past the history are cut to it");
        Rig rig(512);
        // Delays of -5 and 400 must act as 0 and HISTORY (218).
        Response r(128, 3, -5, 400);
        rig.setIR(r);
        rig.run(300);
        r.delay[0] = 0;
        r.delay[1] = HISTORY;
        rig.expectOutput(r);
    }
    {
        SCOPED_TRACE("long path given fewer frames than its block renders only those");
        Rig rig(512);
        const Response r(700, 4);
        rig.setIR(r);
        rig.run(100);
        rig.expectOutput(r);
    }
    {
        SCOPED_TRACE("long path given more frames than its block leaves the rest cleared");
        // Block size 256 but 400 frames: the first 256 must match, and the remaining 144 must be
        // overwritten with zeros instead of keeping the 1.0 fill.
        Rig rig(256);
        const Response r(300, 5);
        rig.setIR(r);
        rig.run(400);
        for (int ear = 0; ear < 2; ++ear) {
            const std::vector<double> y = rig.expected(r, ear);
            for (int i = 0; i < 400; ++i) {
                ASSERT_NEAR(rig.out[ear][i], i < 256 ? y[i] : 0.0, TOLERANCE) << i;
            }
        }
    }
}

TEST(ConvolutionFilter, HeadphoneResponseShapesDirectPartitionsOnly) {
    // Two taps: short enough that the correction, multiplied in without zero
    // extension, leaves the valid samples of either path unaliased.
    const std::vector<float> correction = {0.75f, -0.5f};
    // Builds the expected response by folding the delays into samples, then convolving its first
    // upTo samples with the two-tap correction; later samples pass through unchanged.
    const auto corrected = [&](const Response& r, int upTo) {
        Response c = withDelay(r);
        for (int e = 0; e < 2; ++e) {
            std::vector<float> out(c.ear[e].size() + 1, 0.0f);
            for (size_t n = 0; n < c.ear[e].size(); ++n) {
                const bool shaped = static_cast<int>(n) < upTo;
                out[n] += c.ear[e][n] * (shaped ? correction[0] : 1.0f);
                if (shaped) {
                    out[n + 1] += c.ear[e][n] * correction[1];
                }
            }
            c.ear[e] = out;
        }
        return c;
    };
    {
        SCOPED_TRACE("long path: direct partitions corrected, tail not");
        Rig rig(512);
        const Response direct(700, 1), tail(2500, 2);
        rig.setHeadphone(correction);
        rig.filter.setReverbAttenuation(0.5f);
        rig.setIR(direct);
        rig.setTail(tail);
        // 1024 covers the two 512-sample partitions of the 700-tap direct response, so correction
        // stops where the attenuated tail begins.
        const Response expected = corrected(effective(direct, tail, 512, 0.5f), 1024);
        for (int k = 0; k < 8; ++k) {
            rig.run(512);
            rig.expectOutput(expected);
        }
    }
    {
        SCOPED_TRACE("short path: every chunk corrected");
        Rig rig(512);
        const Response r(128, 3, 2, 30);
        rig.setHeadphone(correction);
        rig.setIR(r);
        for (int length : {300, 128, 45}) {
            rig.run(length);
            // An upTo larger than any response here corrects every sample, since the short path
            // applies the correction to each chunk.
            rig.expectOutput(corrected(r, 1 << 20));
        }
    }
    {
        SCOPED_TRACE("one sample: no correction at all");
        Rig rig(512);
        const Response r(700, 4);
        // A single-sample headphone response must leave the output identical to the uncorrected
        // response.
        rig.setHeadphone({0.5f});
        rig.setIR(r);
        rig.run(512);
        rig.expectOutput(r);
    }
}
