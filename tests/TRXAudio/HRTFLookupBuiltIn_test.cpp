#include "TRXAudio_HRTFLookup.h"
#include "TRXAudio_HRTFManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace TrxHQ;

namespace {

struct Stereo {
    std::vector<float> ear[2] = {std::vector<float>(HRTF_LENGTH), std::vector<float>(HRTF_LENGTH)};
};

Stereo lookup(const HRTFDataSet& set, InterpolationMethod method, float azimuth, float elevation) {
    InterpolationSample sample{};
    angleToIndex(set, azimuth, elevation, &sample);
    sample.method = method;
    Stereo out;
    float* ir[2] = {out.ear[0].data(), out.ear[1].data()};
    interpolateHRTF(set, sample, ir, 0, 1);
    return out;
}

double energy(const std::vector<float>& v) {
    double e = 0;
    for (float x : v) {
        e += double(x) * x;
    }
    return e;
}

class BuiltInLookup : public ::testing::TestWithParam<int> {};

} // namespace

// On the measured sets, every method gives a direction on the left what it
// gives its mirror image on the right with the ears exchanged, and a source on
// the right is louder in the right ear.
TEST_P(BuiltInLookup, MirrorImagesAndNearEar) {
    HRTFManager manager;
    ASSERT_EQ(manager.init(GetParam()), TrxHQ_SUCCESS);
    const HRTFDataSet& set = manager.currentDataSet();
    for (int m = InterpolationMethod_ChooseNearest; m <= InterpolationMethod_NoPhase; ++m) {
        const auto method = static_cast<InterpolationMethod>(m);
        for (float azimuth : {17.5f, 60.25f, 90.0f, 133.0f}) {
            for (float elevation : {-55.0f, -5.0f, 12.5f, 47.0f}) {
                SCOPED_TRACE(testing::Message() << "method " << m << " at " << azimuth << "/" << elevation);
                const Stereo right = lookup(set, method, azimuth, elevation);
                const Stereo left = lookup(set, method, -azimuth, elevation);
                for (int t = 0; t < HRTF_LENGTH; ++t) {
                    ASSERT_NEAR(left.ear[0][t], right.ear[1][t], 1e-6f) << t;
                    ASSERT_NEAR(left.ear[1][t], right.ear[0][t], 1e-6f) << t;
                }
                // At 16 kHz the stored onsets (41..51) lie beyond the 42 taps, so
                // the onset blend is nearly silent by design.
                const bool silentBlend = method == InterpolationMethod_Blend && GetParam() == 16000;
                if (!silentBlend && method != InterpolationMethod_NoPhase && std::fabs(azimuth - 90) < 45 &&
                    elevation < 40) {
                    EXPECT_GT(energy(right.ear[1]), energy(right.ear[0]));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BuiltInLookup, ::testing::Values(48000, 16000));
