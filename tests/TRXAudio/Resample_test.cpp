#include "TRXAudio_Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace TrxHQ;

namespace {

std::vector<float> sine(int length, double frequency, int rate) {
    std::vector<float> x(length);
    for (int n = 0; n < length; ++n) {
        x[n] = static_cast<float>(std::sin(2.0 * M_PI * frequency * n / rate));
    }
    return x;
}

// Linear interpolation of the untouched input, worked out in double precision.
std::vector<float> linearReference(const std::vector<float>& in, int srcRate, int destRate, int outputs) {
    std::vector<float> out(in.size(), 0.0f);
    for (int s = 0; s < outputs; ++s) {
        const double pos = static_cast<double>(s) * srcRate / destRate;
        const int i = static_cast<int>(pos);
        const double t = pos - i;
        const double next = i + 1 < static_cast<int>(in.size()) ? in[i + 1] : 0.0;
        out[s] = static_cast<float>(t * next + (1.0 - t) * in[i]);
    }
    return out;
}

} // namespace

TEST(PolyPhaseTable, StatedProperties) {
    static_assert(sizeof(polyPhaseIR) / sizeof(polyPhaseIR[0]) == 3528, "147 phases of 24 taps");
    const double sum = std::accumulate(polyPhaseIR, polyPhaseIR + KERNEL_LENGTH, 0.0);
    EXPECT_NEAR(sum, 147.0, 1e-4);
    EXPECT_NEAR(polyPhaseIR[0], -4.874179e-06f, 1e-11f);
    EXPECT_NEAR(polyPhaseIR[1763], 0.9187056f, 1e-7f);
    EXPECT_NEAR(polyPhaseIR[1764], 0.9187056f, 1e-7f);
    for (int n = 0; n < KERNEL_LENGTH; ++n) {
        ASSERT_EQ(polyPhaseIR[n], polyPhaseIR[KERNEL_LENGTH - 1 - n]) << n;
    }
    // Each phase passes DC at unit gain.
    for (int k = 0; k < POLYPHASE_INTERPOLATION; ++k) {
        double phaseSum = 0.0;
        for (int j = k; j < KERNEL_LENGTH; j += POLYPHASE_INTERPOLATION) {
            phaseSum += polyPhaseIR[j];
        }
        EXPECT_NEAR(phaseSum, 1.0, 5e-5) << "phase " << k;
    }
    // The sinc crosses zero every 160 coefficients from the centre (1763.5).
    for (int m = 1; m <= 10; ++m) {
        EXPECT_LT(polyPhaseIR[1763 + 160 * m] * polyPhaseIR[1764 + 160 * m], 0.0f) << m;
    }
}

TEST(Resample, HighQualityTo44100) {
    // A 1 kHz tone comes out as the same tone at the new rate, 117 taps then
    // zeros. Output s sits at 160 s / 147 input samples, less 3.5 / 147: the
    // 11 outputs dropped cover the kernel's centre (1763.5) to within half a
    // coefficient.
    std::vector<float> ir = sine(128, 1000.0, 48000);
    resampleInPlace(ir.data(), 128, 48000, 44100, true);
    const double lag = 3.5 / 147 / 48000;
    for (int s = 15; s < 100; ++s) {
        EXPECT_NEAR(ir[s], std::sin(2.0 * M_PI * 1000.0 * (s / 44100.0 - lag)), 2e-4) << s;
    }
    for (int s = 117; s < 128; ++s) {
        EXPECT_EQ(ir[s], 0.0f) << s;
    }
    // Unit gain: a constant stays constant away from the edges.
    std::vector<float> dc(128, 1.0f);
    resampleInPlace(dc.data(), 128, 48000, 44100, true);
    for (int s = 15; s < 100; ++s) {
        EXPECT_NEAR(dc[s], 1.0f, 1e-4f) << s;
    }
    EXPECT_NE(dc[116], 0.0f);
}

TEST(Resample, LinearCases) {
    struct Case {
        int length, srcRate, destRate;
        bool highQuality;
        int outputs;
    } cases[] = {
        {128, 48000, 44100, false, 117},
        {128, 48000, 16000, true, 42},
        {128, 16000, 48000, true, 128}, // a 16 kHz set at 48 kHz: 42 stored taps stretched over 128
        {128, 32000, 44100, true, 117},
        // The polyphase table is a 48 kHz design; other rates stay linear.
        {128, 16000, 44100, true, 117},
        {512, 48000, 44100, true, 470},
        {1, 16000, 48000, false, 1},
        {1024, 44100, 22050, true, 470},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " samples " << c.srcRate << " -> " << c.destRate);
        std::vector<float> ir = sine(c.length, 900.0, c.srcRate);
        if (c.srcRate == 16000 && c.length == 128) {
            std::fill(ir.begin() + 42, ir.end(), 0.0f); // as a 16 kHz set stores it
        }
        const std::vector<float> expected = linearReference(ir, c.srcRate, c.destRate, c.outputs);
        resampleInPlace(ir.data(), c.length, c.srcRate, c.destRate, c.highQuality);
        for (int s = 0; s < c.length; ++s) {
            ASSERT_NEAR(ir[s], expected[s], 1e-5f) << s;
        }
    }
}

TEST(Resample, NothingHappens) {
    const std::vector<float> original = sine(128, 700.0, 48000);
    const int rates[][2] = {{48000, 48000}, {16000, 16000}, {48000, 15999}, {16000, 48001}};
    for (const auto& r : rates) {
        std::vector<float> ir = original;
        resampleInPlace(ir.data(), 128, r[0], r[1], true);
        EXPECT_EQ(ir, original) << r[0] << " -> " << r[1];
    }
}
