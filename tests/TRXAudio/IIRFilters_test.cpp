/*
 * Tests the first-order IIR filters: the rule that maps a mode and a strength to a1, b0 and b1,
 * the scalar IIR1Filter built on it, and IIR1FilterV4, which runs four such filters on interleaved
 * frames. The expected values follow y[n] = b0·x[n] + b1·x[n−1] − a1·y[n−1], where each filter
 * keeps its last input and output between calls. V4 output is checked lane by lane against the
 * scalar filter. Its SIMD path is also checked bit for bit against processBufferScalar, across
 * awkward frame counts, misaligned buffers and in-place use.
 */
#include "TRXAudio_IIRFilters.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace TrxHQ::Dsp;

namespace {

// Receives the three coefficients that sCalcCoeffsFromMode returns through its reference
// arguments.
struct Coeffs {
    float a1, b0, b1;
};

Coeffs coeffs(FilterMode mode, float strength) {
    Coeffs c;
    IIR1Filter::sCalcCoeffsFromMode(mode, strength, c.a1, c.b0, c.b1);
    return c;
}

TEST(IIR1Filter, CoefficientRule) {
    struct Case {
        FilterMode mode;
        float strength;
        Coeffs expected;
    };
    // Each row fits its shape under the difference equation. LPF 0.5 has DC gain (1/7 + 0.75/7) /
    // (1 − 0.75) = 0.25 / 0.25 = 1. LPF 0, HPF 0 and APF 0 all reduce to y = x from silent
    // history, and APF 1 is y = x[n−1]. OFF, COUNT and any value past them get the pass-through
    // set 0, 1, 0.
    const Case cases[] = {
        {LPF, 0.5f, {-0.75f, 1.0f / 7.0f, 0.75f / 7.0f}},
        {LPF, 0.0f, {0.0f, 1.0f, 0.0f}},
        {LPF, 1.0f, {-1.0f, 0.0f, 0.0f}},
        {HPF, 1.0f, {0.0f, 0.5f, -0.5f}},
        {HPF, 0.0f, {-1.0f, 1.0f, -1.0f}},
        {APF, 1.0f, {0.0f, 0.0f, 1.0f}},
        {APF, 0.0f, {1.0f, 1.0f, 1.0f}},
        {OFF, 0.7f, {0.0f, 1.0f, 0.0f}},
        {COUNT, 0.7f, {0.0f, 1.0f, 0.0f}},
        {static_cast<FilterMode>(9), 0.7f, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const Coeffs got = coeffs(c.mode, c.strength);
        EXPECT_FLOAT_EQ(got.a1, c.expected.a1) << c.mode << " " << c.strength;
        EXPECT_FLOAT_EQ(got.b0, c.expected.b0) << c.mode << " " << c.strength;
        EXPECT_FLOAT_EQ(got.b1, c.expected.b1) << c.mode << " " << c.strength;
    }
    // Strength is clamped to 0..1; NaN counts as 0.
    for (FilterMode mode : {LPF, HPF, APF}) {
        const Coeffs low = coeffs(mode, 0.0f), high = coeffs(mode, 1.0f);
        // NaN selects the strength-0 coefficients exactly as a negative strength does, and
        // EXPECT_EQ makes the match exact.
        for (float s : {-3.0f, NAN}) {
            const Coeffs c = coeffs(mode, s);
            EXPECT_EQ(c.a1, low.a1);
            EXPECT_EQ(c.b0, low.b0);
            EXPECT_EQ(c.b1, low.b1);
        }
        // A strength above 1 gives the strength-1 coefficients.
        const Coeffs c = coeffs(mode, 7.0f);
        EXPECT_EQ(c.a1, high.a1);
        EXPECT_EQ(c.b0, high.b0);
        EXPECT_EQ(c.b1, high.b1);
    }
}

TEST(IIR1Filter, ExtremeStrengths) {
    const std::vector<float> step = {0, 1, 1, 1};
    const std::vector<float> in = noise(64, 1);
    std::vector<float> out(in.size());

    // LPF 1 zeroes everything except a1 = −1, so y[n] = y[n−1] stays at its initial zero whatever
    // the input.
    IIR1Filter lpFull(LPF, 1.0f);
    lpFull.processBuffer(in.data(), out.data(), in.size());
    EXPECT_EQ(out, std::vector<float>(in.size(), 0.0f));

    IIR1Filter lpNone(LPF, 0.0f);
    lpNone.processBuffer(in.data(), out.data(), in.size());
    EXPECT_EQ(out, in);

    // HPF 1 is y = 0.5·(x[n] − x[n−1]). The step 0,1,1,1 gives 0, 0.5 − 0, 0.5 − 0.5 and 0.5 −
    // 0.5.
    IIR1Filter hp(HPF, 1.0f);
    std::vector<float> hpOut(4);
    hp.processBuffer(step.data(), hpOut.data(), 4);
    EXPECT_EQ(hpOut, (std::vector<float>{0, 0.5f, 0, 0}));

    // A one-sample delay: the first output is the stored previous input.
    IIR1Filter ap(APF, 1.0f);
    // The first value is the previous input that APF 1 returns as its first output. The other
    // value never reaches the output, because a1 is 0.
    ap.setHistory(0.25f, -3.0f);
    std::vector<float> buf = in;
    ap.processBuffer(buf.data(), buf.data(), buf.size());
    EXPECT_EQ(buf[0], 0.25f);
    for (size_t n = 1; n < in.size(); ++n) {
        EXPECT_EQ(buf[n], in[n - 1]) << n;
    }
    // The last input is the final sample. The last output, one sample late, is the one before it.
    EXPECT_EQ(ap.getLastInput(), in.back());
    EXPECT_EQ(ap.getLastOutput(), in[in.size() - 2]);
}

// Gains of the three shapes at the frequencies the rule pins down.
TEST(IIR1Filter, UnitGainWhereTheShapeSaysSo) {
    // Each run starts from silent history, and 4000 samples let the start-up transient settle
    // before the gain is read.
    for (float strength : {0.1f, 0.5f, 0.9f}) {
        IIR1Filter lp(LPF, strength), hp(HPF, strength), ap(APF, strength);
        float y = 0;
        for (int n = 0; n < 4000; ++n) {
            y = lp.processSample(1.0f);
        }
        EXPECT_NEAR(y, 1.0f, 1e-4f) << "low-pass DC, strength " << strength;
        for (int n = 0; n < 4000; ++n) {
            // Alternating ±1 is the Nyquist frequency. Only the magnitude is checked, since the
            // sign depends on which sample comes last.
            y = hp.processSample(n % 2 ? -1.0f : 1.0f);
        }
        EXPECT_NEAR(std::abs(y), 1.0f, 1e-4f) << "high-pass Nyquist, strength " << strength;
        // An all-pass keeps the energy of an impulse.
        double energy = 0;
        // The summed squares of the impulse response equal the squared gain averaged over
        // frequency, so an energy of 1 fits unit gain throughout.
        for (int n = 0; n < 4000; ++n) {
            const double h = ap.processSample(n == 0 ? 1.0f : 0.0f);
            energy += h * h;
        }
        EXPECT_NEAR(energy, 1.0, 1e-4) << "all-pass, strength " << strength;
    }
}

TEST(IIR1Filter, HistoryCarriesAcrossBlocksAndInPlaceMatches) {
    const std::vector<float> in = noise(100, 2);
    IIR1Filter whole(LPF, 0.3f), split(LPF, 0.3f);
    std::vector<float> a(in.size()), b = in;
    whole.processBuffer(in.data(), a.data(), in.size());
    // Splitting at 37, with an empty block between, must reproduce the single call bit for bit.
    // This shows that history carries across calls, that a zero-length call changes nothing, and
    // that in-place processing reads each input before overwriting it.
    split.processBuffer(b.data(), b.data(), 37);
    split.processBuffer(b.data() + 37, b.data() + 37, 0);
    split.processBuffer(b.data() + 37, b.data() + 37, in.size() - 37);
    EXPECT_EQ(a, b);
}

TEST(IIR1Filter, OffCopiesAndRemembersTheLastSample) {
    std::vector<float> buf = {1, 2, 3};
    IIR1Filter f(APF, 0.5f);
    f.setMode(static_cast<FilterMode>(7)); // beyond APF: off
    EXPECT_EQ(f.getMode(), OFF);
    f.processBuffer(buf.data(), buf.data(), buf.size());
    EXPECT_EQ(buf, (std::vector<float>{1, 2, 3}));
    // Even when off, the filter records the last sample as both input and output, so its history
    // stays current.
    EXPECT_EQ(f.getLastInput(), 3.0f);
    EXPECT_EQ(f.getLastOutput(), 3.0f);
    // A zero-length block leaves the stored history alone.
    f.processBuffer(buf.data(), buf.data(), 0);
    EXPECT_EQ(f.getLastInput(), 3.0f);
}

// A buffer of frames with room for a misaligned start.
struct Frames {
    // Four interleaved lanes per frame, with eight spare floats so data() can start 0 to 2 floats
    // in. Comparing the whole storage, spares included, also compares anything written outside the
    // frames.
    explicit Frames(size_t frames, size_t offset) : storage(4 * frames + 8, 0.0f), offset(offset) {}
    float* data() { return storage.data() + offset; }
    std::vector<float> storage;
    size_t offset;
};

// Each lane gets a different mode, so a lane that picked up another lane's settings would show.
// Lane 3 is OFF despite its strength.
void configure(IIR1FilterV4& f) {
    f.setParamsModal(LPF, 0.3f, 0);
    f.setParamsModal(HPF, 0.6f, 1);
    f.setParamsModal(APF, 0.2f, 2);
    f.setParamsModal(OFF, 0.9f, 3);
}

TEST(IIR1FilterV4, EachLaneIsItsOwnFilter) {
    const size_t frames = 131;
    const std::vector<float> in = noise(4 * frames, 3);
    IIR1FilterV4 v4;
    configure(v4);
    std::vector<float> out(in.size());
    v4.processBuffer(in.data(), out.data(), frames);

    const FilterMode modes[] = {LPF, HPF, APF, OFF};
    const float strengths[] = {0.3f, 0.6f, 0.2f, 0.9f};
    // Sample n of lane k sits at 4n + k.
    for (uint32_t k = 0; k < 4; ++k) {
        IIR1Filter mono(modes[k], strengths[k]);
        for (size_t n = 0; n < frames; ++n) {
            // An OFF lane still runs the difference equation with pass-through coefficients.
            const float expected = modes[k] == OFF ? in[4 * n + k] : mono.processSample(in[4 * n + k]);
            ASSERT_EQ(out[4 * n + k], expected) << "lane " << k << " frame " << n;
        }
        // The last frame starts at 4·(frames − 1).
        EXPECT_EQ(v4.getLastInput(k), in[4 * (frames - 1) + k]);
        EXPECT_EQ(v4.getLastOutput(k), out[4 * (frames - 1) + k]);
    }
}

TEST(IIR1FilterV4, SimdMatchesScalarForAnyCountAndAlignment) {
    // The counts cover an empty buffer and counts that are and are not multiples of 4. Offsets 1
    // and 2 move the start off the allocation's alignment.
    for (size_t frames : {0, 1, 3, 4, 5, 8, 128, 131}) {
        for (size_t offset : {0, 1, 2}) {
            for (bool inPlace : {false, true}) {
                const std::vector<float> in = noise(4 * frames, static_cast<unsigned>(frames + 10 * offset));
                IIR1FilterV4 simd, scalar;
                configure(simd);
                configure(scalar);
                for (IIR1FilterV4* f : {&simd, &scalar}) {
                    // Lane 3 is switched from OFF to LPF 0.8, so all four lanes filter in this
                    // comparison.
                    f->setParamsModal(LPF, 0.8f, 3);
                }
                Frames a(frames, offset), b(frames, offset), ia(frames, offset), ib(frames, offset);
                std::copy(in.begin(), in.end(), ia.data());
                std::copy(in.begin(), in.end(), ib.data());
                // Two calls, so the history handed from one block to the next is compared too.
                for (int call = 0; call < 2; ++call) {
                    // In place, the second call filters the first call's output; otherwise it
                    // filters the same input again. Both paths always receive identical data.
                    simd.processBuffer(ia.data(), inPlace ? ia.data() : a.data(), frames);
                    scalar.processBufferScalar(ib.data(), inPlace ? ib.data() : b.data(), frames);
                }
                EXPECT_EQ(inPlace ? ia.storage : a.storage, inPlace ? ib.storage : b.storage)
                    << frames << " frames, offset " << offset;
                for (uint32_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(simd.getLastInput(k), scalar.getLastInput(k));
                    EXPECT_EQ(simd.getLastOutput(k), scalar.getLastOutput(k));
                }
            }
        }
    }
}

TEST(IIR1FilterV4, ReplicatedLanesFollowTheirSource) {
    // The near-field use: left and right interleaved twice, per-ear strengths.
    IIR1FilterV4 f;
    // Each ear gets its own strength. replicateChanParams copies lane 0 to lane 2 and lane 1 to
    // lane 3, and resetHistory gives every lane the same start, so duplicated input must give
    // identical output.
    f.setParamsModal(LPF, 0.35f, 0);
    f.setParamsModal(LPF, 0.8f, 1);
    f.replicateChanParams(0, 2);
    f.replicateChanParams(1, 3);
    f.resetHistory();
    const std::vector<float> left = noise(128, 4), right = noise(128, 5);
    std::vector<float> buf(4 * 128);
    for (size_t n = 0; n < 128; ++n) {
        buf[4 * n] = buf[4 * n + 2] = left[n];
        buf[4 * n + 1] = buf[4 * n + 3] = right[n];
    }
    f.processBuffer(buf.data(), buf.data(), 128);
    for (size_t n = 0; n < 128; ++n) {
        EXPECT_EQ(buf[4 * n + 2], buf[4 * n]) << n;
        EXPECT_EQ(buf[4 * n + 3], buf[4 * n + 1]) << n;
    }
    // The ears differ at frame 100, so lanes 2 and 3 really follow different sources.
    EXPECT_NE(buf[4 * 100], buf[4 * 100 + 1]);
    EXPECT_EQ(f.getMode(3), LPF);
}

TEST(IIR1FilterV4, AllOffCopiesAndKeepsTheLastFrame) {
    // Default lanes are OFF: output equals input, and each lane keeps the last frame, which starts
    // at 20 = 4·(6 − 1).
    IIR1FilterV4 f;
    const std::vector<float> in = noise(4 * 6, 6);
    std::vector<float> out(in.size());
    f.processBuffer(in.data(), out.data(), 6);
    EXPECT_EQ(out, in);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(f.getLastInput(k), in[20 + k]);
        EXPECT_EQ(f.getLastOutput(k), in[20 + k]);
    }
    f.processBuffer(in.data(), out.data(), 0);
    EXPECT_EQ(f.getLastInput(0), in[20]);
}

TEST(IIR1FilterV4, LaneArgumentsAndReset) {
    IIR1FilterV4 f;
    f.setParamsModal(LPF, 0.5f, 4); // no fifth lane: ignored
    // Lane 9 does not exist, so nothing is copied.
    f.replicateChanParams(9, 0);
    // A mode beyond APF on a valid lane becomes OFF, as in the scalar filter.
    f.setMode(static_cast<FilterMode>(5), 1);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(f.getMode(k), OFF);
    }
    // Queries for a lane past 3 return OFF and 0.
    EXPECT_EQ(f.getMode(4), OFF);
    EXPECT_EQ(f.getLastOutput(4), 0.0f);

    f.setParamsModal(HPF, 0.5f, 0);
    std::vector<float> buf(16, 1.0f);
    // After this HPF run lane 0 holds nonzero history; resetHistory(0) then leaves every lane's
    // last input and output at zero.
    f.processBuffer(buf.data(), buf.data(), 4);
    f.resetHistory(0);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(f.getLastInput(k), 0.0f);
        EXPECT_EQ(f.getLastOutput(k), 0.0f);
    }
}

} // namespace
