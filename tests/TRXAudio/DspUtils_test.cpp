/*
 * Compares each vectorised Dsp routine with its Dsp::Scalar reference loop bit for bit, over eight
 * lengths and five buffer alignments, then tests edge cases of mixMono, rampMono, peak level, sum
 * of squares, interleaving and the process hooks directly. Each table row pairs two lambdas over
 * the same buffer widths. The parameterised test fills two identical buffer sets from one seed,
 * runs one lambda on each, and compares the returned float and every buffer with memcmp, so NaNs
 * and signed zeros count. Sentinel guards around every block expose writes past n items.
 */
#include "TRXAudio_DspUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr size_t kGuard = 8;
// Every storage float starts as this value; guardsIntact compares it by bytes, so an overwrite
// shows even when the new value is a NaN.
constexpr float kSentinel = 12345.0f;

// A buffer of `count` floats that starts `shift` floats past a 16-byte
// boundary, with sentinel guards around it to catch writes out of range.
class GuardedBuffer {
public:
    // The four spare floats absorb the step to a 16-byte boundary, which for four-byte floats
    // takes at most three positions, leaving at least kGuard floats on each side. Example: count
    // 5, shift 2 gives 27 floats; if index 8 lies 4 bytes past a boundary, start becomes 11, the
    // block spans indices 13 to 17, with 13 floats before it and 9 after.
    GuardedBuffer(size_t count, size_t shift)
        : mStorage(count + shift + 2 * kGuard + 4, kSentinel), mCount(count) {
        size_t start = kGuard;
        while (reinterpret_cast<uintptr_t>(&mStorage[start]) % 16 != 0) {
            ++start;
        }
        mData = &mStorage[start + shift];
    }
    float* data() { return mData; }
    size_t count() const { return mCount; }
    // Everything outside the block still holds the sentinel.
    bool guardsIntact() const {
        for (size_t i = 0; i < mStorage.size(); ++i) {
            // Membership is decided by address, so the padding beyond the guards is checked too,
            // not only kGuard floats on each side.
            const bool inside = &mStorage[i] >= mData && &mStorage[i] < mData + mCount;
            if (!inside && std::memcmp(&mStorage[i], &kSentinel, sizeof(float)) != 0) {
                return false;
            }
        }
        return true;
    }
    // The block and the guards next to it; the storage around them may lie
    // differently in two buffers, depending on the allocator's alignment.
    bool sameBits(const GuardedBuffer& other) const {
        // Reading from mData - kGuard stays inside storage because the constructor puts at least
        // kGuard floats before the block; unequal counts fail before memcmp reads anything.
        return other.mCount == mCount &&
               std::memcmp(mData - kGuard, other.mData - kGuard, (mCount + 2 * kGuard) * sizeof(float)) == 0;
    }

private:
    std::vector<float> mStorage;
    size_t mCount;
    float* mData;
};

// The buffers of one call: `width` samples per item for each buffer.
using Buffers = std::vector<GuardedBuffer>;
using Call = std::function<float(Buffers&, size_t)>;

// One row of the comparison table: widths[k] is the floats per item of buffer k, so buffer k holds
// widths[k] * n floats. simd and scalar receive identical buffer sets and each returns a float to
// compare.
struct Operation {
    std::string name;
    std::vector<size_t> widths;
    bool rawBits; // fill with arbitrary 32-bit patterns, NaNs included
    Call simd;
    Call scalar;
};

float* f(Buffers& b, size_t k) {
    return b[k].data();
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"interleave2x32",
         {1, 1, 2},
         true,
         [](Buffers& b, size_t n) { return Dsp::interleave2x32(f(b, 0), f(b, 1), f(b, 2), n), 0.0f; },
         [](Buffers& b, size_t n) {
             return Dsp::Scalar::interleave2x32(f(b, 0), f(b, 1), f(b, 2), n), 0.0f;
         }},
        {"deinterleave2x32",
         {2, 1, 1},
         true,
         [](Buffers& b, size_t n) { return Dsp::deinterleave2x32(f(b, 0), f(b, 1), f(b, 2), n), 0.0f; },
         [](Buffers& b, size_t n) {
             return Dsp::Scalar::deinterleave2x32(f(b, 0), f(b, 1), f(b, 2), n), 0.0f;
         }},
        {"accumulateSignals",
         {1, 1},
         false,
         [](Buffers& b, size_t n) { return Dsp::accumulateSignals(f(b, 0), f(b, 1), n), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::accumulateSignals(f(b, 0), f(b, 1), n), 0.0f; }},
        {"accumulateSignals in place",
         {1},
         false,
         [](Buffers& b, size_t n) { return Dsp::accumulateSignals(f(b, 0), f(b, 0), n), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::accumulateSignals(f(b, 0), f(b, 0), n), 0.0f; }},
        {"addSignals",
         {1, 1, 1},
         false,
         [](Buffers& b, size_t n) { return Dsp::addSignals(f(b, 0), f(b, 1), f(b, 2), n), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::addSignals(f(b, 0), f(b, 1), f(b, 2), n), 0.0f; }},
        {"addSignals in place",
         {1, 1},
         false,
         [](Buffers& b, size_t n) { return Dsp::addSignals(f(b, 0), f(b, 1), f(b, 1), n), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::addSignals(f(b, 0), f(b, 1), f(b, 1), n), 0.0f; }},
        {"mixMono",
         {1, 1},
         false,
         [](Buffers& b, size_t n) { return Dsp::mixMono(f(b, 0), f(b, 1), n, 0.7f), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::mixMono(f(b, 0), f(b, 1), n, 0.7f), 0.0f; }},
        {"mixMono in place",
         {1},
         false,
         [](Buffers& b, size_t n) { return Dsp::mixMono(f(b, 0), f(b, 0), n, -0.3f), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::mixMono(f(b, 0), f(b, 0), n, -0.3f), 0.0f; }},
        {"ampMono",
         {1, 1},
         false,
         [](Buffers& b, size_t n) { return Dsp::ampMono(f(b, 0), f(b, 1), n, -1.3f), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::ampMono(f(b, 0), f(b, 1), n, -1.3f), 0.0f; }},
        {"ampMono negative zero in place",
         {1},
         false,
         [](Buffers& b, size_t n) { return Dsp::ampMono(f(b, 0), f(b, 0), n, -0.0f), 0.0f; },
         [](Buffers& b, size_t n) { return Dsp::Scalar::ampMono(f(b, 0), f(b, 0), n, -0.0f), 0.0f; }},
        {"rampMono",
         {1, 1},
         false,
         [](Buffers& b, size_t n) { return Dsp::rampMono(f(b, 0), f(b, 1), n, 0.25f, -0.0123f); },
         [](Buffers& b, size_t n) { return Dsp::Scalar::rampMono(f(b, 0), f(b, 1), n, 0.25f, -0.0123f); }},
        {"rampMono in place",
         {1},
         false,
         [](Buffers& b, size_t n) { return Dsp::rampMono(f(b, 0), f(b, 0), n, 1.5f, 0.0371f); },
         [](Buffers& b, size_t n) { return Dsp::Scalar::rampMono(f(b, 0), f(b, 0), n, 1.5f, 0.0371f); }},
        {"getPeakLevelMono",
         {1},
         false,
         [](Buffers& b, size_t n) { return Dsp::getPeakLevelMono(f(b, 0), n); },
         [](Buffers& b, size_t n) { return Dsp::Scalar::getPeakLevelMono(f(b, 0), n); }},
    };
    return ops;
}

enum class Alignment { All, NoneShifted, FirstShifted, SecondShifted, LastShifted };
const char* const kAlignmentNames[] = {"AllAligned", "NoneAligned", "FirstShifted", "SecondShifted",
                                       "LastShifted"};

// How far each buffer starts past a 16-byte boundary, in floats.
size_t shiftOf(Alignment alignment, size_t buffer, size_t bufferCount) {
    // Example with three buffers: NoneShifted gives shifts 1, 2 and 3, so no buffer starts on a
    // boundary; SecondShifted gives 0, 3, 0; LastShifted gives 0, 0, 1.
    switch (alignment) {
    case Alignment::All:
        return 0;
    case Alignment::NoneShifted:
        return 1 + buffer % 3;
    case Alignment::FirstShifted:
        return buffer == 0 ? 2 : 0;
    case Alignment::SecondShifted:
        return buffer == 1 ? 3 : 0;
    case Alignment::LastShifted:
        return buffer + 1 == bufferCount ? 1 : 0;
    }
    return 0;
}

// One mt19937 stream fills all buffers in order, so two calls with the same operation, n,
// alignment and seed give identical contents, which the bit-for-bit comparison needs. With rawBits
// each float takes a whole 32-bit draw through memcpy, so NaN and infinity patterns occur;
// otherwise samples are uniform in [-1, 1).
Buffers makeBuffers(const Operation& op, size_t n, Alignment alignment, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    Buffers buffers;
    for (size_t k = 0; k < op.widths.size(); ++k) {
        buffers.emplace_back(op.widths[k] * n, shiftOf(alignment, k, op.widths.size()));
        float* data = buffers.back().data();
        for (size_t i = 0; i < buffers.back().count(); ++i) {
            if (op.rawBits) {
                const uint32_t bits = random();
                std::memcpy(&data[i], &bits, sizeof bits);
            } else {
                data[i] = sample(random);
            }
        }
    }
    return buffers;
}

class DspAgainstScalar : public ::testing::TestWithParam<std::tuple<size_t, Alignment>> {};

} // namespace

// Every operation has one rounding per sample in the same order as its
// reference loop, so the two agree bit for bit, guards included.
TEST_P(DspAgainstScalar, VectorLoopsMatchTheReferenceBitForBit) {
    const size_t n = std::get<0>(GetParam());
    const Alignment alignment = std::get<1>(GetParam());
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        // Both sets use seed n + 1, so the two routines start from identical inputs.
        Buffers simd = makeBuffers(op, n, alignment, static_cast<uint32_t>(n) + 1);
        Buffers scalar = makeBuffers(op, n, alignment, static_cast<uint32_t>(n) + 1);
        const float simdResult = op.simd(simd, n);
        const float scalarResult = op.scalar(scalar, n);
        EXPECT_EQ(std::memcmp(&simdResult, &scalarResult, sizeof(float)), 0)
            << simdResult << " " << scalarResult;
        for (size_t k = 0; k < simd.size(); ++k) {
            // sameBits catches differences in the block and its adjacent guards; guardsIntact
            // catches a write anywhere else in storage.
            EXPECT_TRUE(simd[k].sameBits(scalar[k])) << "buffer " << k;
            EXPECT_TRUE(simd[k].guardsIntact()) << "buffer " << k;
        }
    }
}

// Eight lengths times five alignments give 40 instances; 0 is the empty case, and 15, 16, 17 and
// 33 lie on either side of multiples of 16. Names come out as, for example, n17_FirstShifted.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DspAgainstScalar,
    ::testing::Combine(::testing::Values<size_t>(0, 1, 15, 16, 17, 33, 40, 100),
                       ::testing::Values(Alignment::All, Alignment::NoneShifted, Alignment::FirstShifted,
                                         Alignment::SecondShifted, Alignment::LastShifted)),
    [](const ::testing::TestParamInfo<DspAgainstScalar::ParamType>& info) {
        return "n" + std::to_string(std::get<0>(info.param)) + "_" +
               kAlignmentNames[static_cast<int>(std::get<1>(info.param))];
    });

// With a zero gain of either sign the destination must keep its exact bits, NaNs and -0 included.
TEST(DspMixMono, ZeroGainLeavesTheDestinationUntouched) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Reading the input would turn -0 into +0 and inf × 0 into NaN.
    std::vector<float> in(37, inf);
    std::vector<float> out(37, -0.0f);
    // A NaN of each sign and an infinity sit among the -0 entries, so any arithmetic on the
    // destination would show in its bits.
    out[3] = nan;
    out[20] = -nan;
    out[36] = inf;
    for (float gain : {0.0f, -0.0f}) {
        std::vector<float> mixed = out;
        // Each gain works on a fresh copy, and the scalar call runs on the vector call's output,
        // so both must leave it unchanged.
        Dsp::mixMono(in.data(), mixed.data(), mixed.size(), gain);
        EXPECT_EQ(std::memcmp(mixed.data(), out.data(), out.size() * sizeof(float)), 0) << gain;
        Dsp::Scalar::mixMono(in.data(), mixed.data(), mixed.size(), gain);
        EXPECT_EQ(std::memcmp(mixed.data(), out.data(), out.size() * sizeof(float)), 0) << gain;
    }
}

// Gain starts at 1 and falls by 1/16 per sample: out[i] = 2 × (1 − i/16), so out[8] = 1, and the
// returned next gain is 1 + 16 × (−0.0625), exactly 0.
TEST(DspRampMono, FadeOutOfOnePassEndsAtExactlyZero) {
    std::vector<float> in(16, 2.0f), out(16);
    EXPECT_EQ(Dsp::rampMono(in.data(), out.data(), 16, 1.0f, -0.0625f), 0.0f);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i], 2.0f * (1.0f - static_cast<float>(i) / 16.0f)) << i;
    }
}

// Gain starts at 0 and rises by 0.25: the return is 20 × 0.25 = 5, and samples 16 to 19 get gains
// 4 to 4.75, continuing past the first 16 without restarting.
TEST(DspRampMono, RemainderContinuesTheRamp) {
    std::vector<float> in(20, 1.0f), out(20);
    EXPECT_EQ(Dsp::rampMono(in.data(), out.data(), 20, 0.0f, 0.25f), 5.0f);
    const float tail[] = {4.0f, 4.25f, 4.5f, 4.75f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[16 + i], tail[i]);
    }
}

// An empty block and a zero slope both return the start gain 0.8; with no slope rampMono must also
// produce exactly the output of ampMono at 0.8.
TEST(DspRampMono, EmptyAndFlatRampsReturnTheStartGain) {
    std::vector<float> in(21, 0.5f), out(21), amp(21);
    EXPECT_EQ(Dsp::rampMono(in.data(), out.data(), 0, 0.8f, 0.1f), 0.8f);
    EXPECT_EQ(Dsp::rampMono(in.data(), out.data(), 21, 0.8f, 0.0f), 0.8f);
    Dsp::ampMono(in.data(), amp.data(), 21, 0.8f);
    EXPECT_EQ(out, amp);
}

// Against the exact formula in double precision: the per-lane running gains
// drift only by float rounding.
TEST(DspRampMono, FollowsTheLinearGainOverLongBlocks) {
    // 4099 samples end three past 4096; the slope −1/4096 takes the gain through zero to 1 −
    // 4099/4096, about −0.00073, returned as the next gain.
    const size_t n = 4099;
    std::vector<float> in(n), out(n);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (float& x : in) {
        x = sample(random);
    }
    const float start = 1.0f, slope = -1.0f / 4096.0f;
    const float next = Dsp::rampMono(in.data(), out.data(), n, start, slope);
    for (size_t i = 0; i < n; ++i) {
        const double expected = in[i] * (start + static_cast<double>(i) * slope);
        ASSERT_NEAR(out[i], expected, 1e-5) << i;
    }
    EXPECT_NEAR(next, start + static_cast<double>(n) * slope, 1e-5);
}

// Empty input gives 0; a block of −0 gives +0, checked with signbit; all-negative samples give the
// largest magnitude, 0.75.
TEST(DspPeakLevel, FindsTheLargestMagnitudeAnywhere) {
    EXPECT_EQ(Dsp::getPeakLevelMono(nullptr, 0), 0.0f);
    const std::vector<float> silent(40, -0.0f);
    EXPECT_EQ(Dsp::getPeakLevelMono(silent.data(), silent.size()), 0.0f);
    EXPECT_FALSE(std::signbit(Dsp::getPeakLevelMono(silent.data(), silent.size())));

    const std::vector<float> negatives = {-0.5f, -0.25f, -0.75f, -0.125f, -0.0625f};
    EXPECT_EQ(Dsp::getPeakLevelMono(negatives.data(), negatives.size()), 0.75f);

    // The largest magnitude sits in the vector part, then among the last samples.
    for (size_t at : {5u, 16u, 31u, 32u, 36u}) {
        std::vector<float> block(37, 0.25f);
        block[at] = -0.9f;
        // The single −0.9 among 0.25 values must come out as its magnitude, 0.9, wherever it sits.
        EXPECT_EQ(Dsp::getPeakLevelMono(block.data(), block.size()), 0.9f) << at;
    }
}

// 9 + 16 + 0.25 + 0.25 + 1 = 26.5, exact in float, so EXPECT_EQ holds.
TEST(DspMagnitudeSquared, SumsTheSquares) {
    EXPECT_EQ(Dsp::getMagnitudeSquaredMono(nullptr, 0), 0.0f);
    const std::vector<float> block = {3.0f, -4.0f, 0.5f, -0.5f, 1.0f};
    EXPECT_EQ(Dsp::getMagnitudeSquaredMono(block.data(), block.size()), 26.5f);
}

// Lanes hold uint32_t patterns distinct for every lane and item (base plus 1000k + i), so any
// misplaced or altered word is caught exactly.
TEST(DspInterleave, FollowTheirIndexFormulasAndInvertEachOther) {
    const size_t n = 40;
    std::vector<uint32_t> lanes[4], twoWay(2 * n), fourWay(4 * n);
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t i = 0; i < n; ++i) {
            lanes[k].push_back(0x7F800001u + 1000 * k + i); // signalling NaN patterns
        }
    }
    Dsp::interleave2x32(lanes[0].data(), lanes[1].data(), twoWay.data(), n);
    Dsp::interleave4x32(lanes[0].data(), lanes[1].data(), lanes[2].data(), lanes[3].data(), fourWay.data(),
                        n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(fourWay[4 * i + k], lanes[k][i]) << i << " " << k;
        }
        ASSERT_EQ(twoWay[2 * i], lanes[0][i]) << i;
        ASSERT_EQ(twoWay[2 * i + 1], lanes[1][i]) << i;
    }

    // Zeroed first so every de-interleaved value must really be written.
    std::vector<uint32_t> back[4];
    for (auto& lane : back) {
        lane.assign(n, 0);
    }
    Dsp::deinterleave2x32(twoWay.data(), back[0].data(), back[1].data(), n);
    EXPECT_EQ(back[0], lanes[0]);
    EXPECT_EQ(back[1], lanes[1]);
    Dsp::deinterleave4x32(fourWay.data(), back[0].data(), back[1].data(), back[2].data(), back[3].data(), n);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(back[k], lanes[k]) << k;
    }
}

// The near-field head shadow de-interleaves two lanes each into one buffer.
TEST(DspInterleave, SharedOutputsKeepTheLaterLanes) {
    // Outputs 0 and 2 share left, 1 and 3 share right; with in[i] = i, item 5 must end with left
    // 22 and right 23, the values of lanes 2 and 3.
    const size_t n = 19;
    std::vector<float> in(4 * n);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<float>(i);
    }
    std::vector<float> left(n), right(n);
    Dsp::deinterleave4x32(in.data(), left.data(), right.data(), left.data(), right.data(), n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(left[i], in[4 * i + 2]) << i;
        EXPECT_EQ(right[i], in[4 * i + 3]) << i;
    }
}

// Each hook runs once, breakIfSignal with no buffer; then the two control words are set to 3 and
// 4, and exitOnce must zero them on Android and leave them elsewhere.
TEST(DspHooks, ExitClearsTheControlWordsOnAndroidOnly) {
    Dsp::initOnce();
    Dsp::preProcess();
    Dsp::postProcess();
    Dsp::breakIfSignal(nullptr, 0.0f, 0);
    Dsp::s_FpuCtrlWord = 3;
    Dsp::s_SimdCtrlWord = 4;
    Dsp::exitOnce();
#if defined(TRX_PLATFORM_ANDROID)
    EXPECT_EQ(Dsp::s_FpuCtrlWord, 0u);
    EXPECT_EQ(Dsp::s_SimdCtrlWord, 0u);
#else
    EXPECT_EQ(Dsp::s_FpuCtrlWord, 3u);
    EXPECT_EQ(Dsp::s_SimdCtrlWord, 4u);
#endif
    // The words are process-wide, so they are reset for later tests.
    Dsp::s_FpuCtrlWord = 0;
    Dsp::s_SimdCtrlWord = 0;
}
