/*
 * Checks how NearfieldStates decides from Init whether the near field is active, how the distance
 * and wet gain follow from it, and that ReflectionConfig keeps its filter state 16-byte aligned.
 */
#include "TRXAudio_HRTFEffectConfig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TrxHQ;

namespace {

TEST(NearfieldStates, InitSwitchesTheNearFieldByHeadRadius) {
    struct Case {
        float headRadius, nearField;
        bool on;
    };
    // The near field is on only for a positive head radius below a finite near-field distance.
    // Otherwise NFdist is 0 and both scales are 1. For 0.0875 and 1.0 the scale is 1/0.9125 ≈
    // 1.096.
    const Case cases[] = {{0.0875f, 1.0f, true}, {0.0f, 1.0f, false}, {-0.1f, 1.0f, false},
                          {0.2f, 0.2f, false},   {0.3f, 0.2f, false}, {0.0875f, NAN, false}};
    for (const Case& c : cases) {
        NearfieldStates s;
        s.Init(48000.0f, c.headRadius, c.nearField);
        const float scale = c.on ? 1.0f / (c.nearField - c.headRadius) : 1.0f;
        EXPECT_EQ(s.NFdist, c.on ? c.nearField : 0.0f) << c.headRadius << " " << c.nearField;
        EXPECT_EQ(s.ILDscale, scale);
        EXPECT_EQ(s.diffracMin, scale);
        EXPECT_EQ(s.headRadius, c.headRadius);
        EXPECT_EQ(s.ILDs[0], 1.0f);
        EXPECT_EQ(s.ILDs[1], 1.0f);
        EXPECT_EQ(s.wetGainNormalized, 1.0f);
        EXPECT_EQ(s.actualDistance, 0.0f);
        EXPECT_EQ(s.HSfilters.getMode(0), Dsp::OFF);
        EXPECT_EQ(s.HSfilters.getLastOutput(3), 0.0f);
    }
}

TEST(NearfieldStates, DistanceAndWetGain) {
    NearfieldStates s;
    s.Init(48000.0f, 0.1f, 1.1f); // ILDscale = 1
    // Distances below the head radius clamp to it, so 0.05 becomes 0.1 and the wet gain
    // ((d−r)·ILDscale)² is 0. At 0.6 the gain is (0.5·1)² = 0.25.
    s.SetActualDistance(0.05f);
    EXPECT_EQ(s.actualDistance, 0.1f);
    EXPECT_TRUE(s.IsNearfield());
    EXPECT_EQ(s.wetGainNormalized, 0.0f);

    s.SetActualDistance(0.6f);
    EXPECT_FLOAT_EQ(s.wetGainNormalized, 0.25f);

    // Outside the near field the wet gain keeps its last value.
    s.SetActualDistance(2.0f);
    EXPECT_FALSE(s.IsNearfield());
    EXPECT_FLOAT_EQ(s.wetGainNormalized, 0.25f);

    NearfieldStates off;
    off.Init(48000.0f, 0.0f, 1.0f);
    for (float d : {0.0f, 0.01f, 0.5f, 100.0f}) {
        off.SetActualDistance(d);
        EXPECT_FALSE(off.IsNearfield()) << d;
        EXPECT_EQ(off.wetGainNormalized, 1.0f);
    }
}

TEST(ReflectionConfig, AlignedForItsFourLaneFilters) {
    EXPECT_EQ(alignof(ReflectionConfig), 16u);
    // Checked both in the type layout and in an actual object, so neither padding nor placement
    // can break the four-lane filters' alignment.
    EXPECT_EQ(offsetof(NearfieldStates, HSfilters) % 16, 0u);
    ReflectionConfig config{};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&config.NFstates.HSfilters) % 16, 0u);
    EXPECT_EQ(config.context, nullptr);
    EXPECT_EQ(config.levelMax, 0);
    EXPECT_EQ(config.NFstates.NFdist, 0.0f);
}

} // namespace
