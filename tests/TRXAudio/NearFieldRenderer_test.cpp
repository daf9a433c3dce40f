#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_HRTFEffect_SourceModels.h"
#include "TRXAudio_HRTFLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr float kHeadRadius = 0.078f;
constexpr float kNearField = 1.0f;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Per-ear level factors of a source at (azimuth, elevation, distance) inside
// the near field, by the spherical-head rule: each ear is exposed by the cosine
// of half its own angle to the source.
void nearFieldLevels(double azimuth, double elevation, double distance, double levels[STEREO]) {
    const double exposure = std::cos(std::clamp(elevation, -89.9, 89.9) * kDegree);
    double maxIld = exposure * (1.0 - (std::max(distance, double(kHeadRadius)) - kHeadRadius) /
                                          (kNearField - kHeadRadius));
    maxIld = std::clamp(maxIld, 0.0, 1.0);
    for (int ear = 0; ear < STEREO; ++ear) {
        double earAzimuth = azimuth + (ear == LEFT ? 90.0 : -90.0);
        earAzimuth += earAzimuth > 180.0 ? -360.0 : earAzimuth < -180.0 ? 360.0 : 0.0;
        levels[ear] = 1.0 - maxIld + std::max(std::cos(earAzimuth / 2.0 * kDegree), 0.0) * maxIld;
    }
}

} // namespace

// A source close to the left of the head: each ear gets its own level, on the
// short path (one HRIR pair) and on the long path (the direct path inside a
// long response, forced by a long, flat headphone response). The reference is
// the near-field lookup's HRIR pair at the ear's own delay, scaled by the
// analytic level, convolved directly.
TEST(NearFieldRenderer, EachEarGetsItsOwnLevel) {
    const TRX::Vector3f position(-0.24f, 0.06f, 0.11f);
    const std::vector<float> input = [] {
        std::mt19937 gen(5);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> v(2 * kBlock);
        for (float& s : v) {
            s = uniform(gen);
        }
        return v;
    }();

    for (bool longPath : {false, true}) {
        SCOPED_TRACE(longPath ? "long path" : "short path");
        HRTFContext context;
        context.settings.setSettings(kRate, kBlock);
        context.hrtfManager.init(kRate);
        context.snowmanConfig.headRadius = kHeadRadius;
        if (longPath) {
            std::vector<float> flat(512, 0.0f);
            flat[0] = 1.0f;
            context.headphoneConfig.setIR(flat.data(), 512, kRate, kRate);
        }
        HRTFEffect renderer(false);
        renderer.init(&context, ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
        renderer.setAttenuationSettings(1.0f, 100.0f, AttenuationMode_None, 0.0f, 1.0f);
        renderer.setNFdist(kNearField);

        std::vector<float> out[STEREO] = {std::vector<float>(input.size()), std::vector<float>(input.size())};
        for (int b = 0; b < 2; ++b) {
            renderer.setPosition(position);
            renderer.process(input.data() + b * kBlock, 1, out[LEFT].data() + b * kBlock,
                             out[RIGHT].data() + b * kBlock, kBlock);
        }

        ASSERT_EQ(renderer.irLength() > HRTF_LENGTH, longPath);

        float distance, azimuth, elevation;
        const TRX::Vector3f relative = context.listener.transform(position, ListenerTransformMode_Normal);
        vectorToDistanceAndAngles(relative, &distance, &azimuth, &elevation);
        ASSERT_LT(azimuth, -45.0f);
        double levels[STEREO];
        nearFieldLevels(azimuth, elevation, distance, levels);
        ASSERT_LT(levels[RIGHT], 0.5 * levels[LEFT]);
        if (!longPath) {
            EXPECT_NEAR(renderer.getNFstate(ILD_Left), 0.4 * levels[LEFT], 1e-6);
            EXPECT_NEAR(renderer.getNFstate(ILD_Right), 0.4 * levels[RIGHT], 1e-6);
        }

        alignas(16) ReflectionConfig config{};
        std::vector<float> scratch(1024),
            hrir[STEREO] = {std::vector<float>(HRTF_LENGTH), std::vector<float>(HRTF_LENGTH)};
        float* ir[STEREO] = {hrir[LEFT].data(), hrir[RIGHT].data()};
        config.context = &context;
        config.scratch = scratch.data();
        config.NFstates.Init(float(kRate), kHeadRadius, kNearField);
        config.NFstates.SetActualDistance(distance);
        float outsideness = 1.0f;
        getHRTFInternal(context.hrtfManager.currentDataSet(), azimuth, elevation, distance,
                        InterpolationMethod_BlendMinDelay, config, &outsideness, nullptr, nullptr, ir, 0);
        int delays[STEREO] = {0, 0};
        getITD(relative, context.snowmanConfig, kRate, outsideness, delays);

        for (int ear = 0; ear < STEREO; ++ear) {
            double peak = 0.0;
            for (int n = 0; n < static_cast<int>(input.size()); ++n) {
                double expected = 0.0;
                for (int j = 0; j < HRTF_LENGTH && j <= n - delays[ear]; ++j) {
                    expected += double(hrir[ear][j]) * input[n - delays[ear] - j];
                }
                expected *= 0.4 * levels[ear];
                peak = std::max(peak, std::fabs(expected));
                ASSERT_NEAR(out[ear][n], expected, 1e-4) << "ear " << ear << " sample " << n;
            }
            EXPECT_GT(peak, 0.01) << "ear " << ear;
        }
    }
}
