/*
 * Checks the KapUtil helpers on their own, with no context involved. They cover Cartesian to
 * spherical conversion with -z ahead, decibel conversion, the uniform random source, the aligned
 * and plain memory wrappers, and where a log line goes on each platform. The coordinate tests run
 * a table of axis points in both directions and a grid round trip. Where the arc cosine loses
 * precision, they compare directions rather than raw azimuths.
 */
#include "KAP_Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#if defined(TRX_PLATFORM_ANDROID)
#include <android/log.h>
#endif

namespace {

// Single-precision pi, the scale for the table's expected azimuths and elevations.
constexpr float kPi = 3.14159265358979f;

// A Cartesian point together with the radius, azimuth and elevation that CartesianToSpherical
// should give for it.
struct SphericalCase {
    float x, y, z;
    float radius, azimuth, elevation;
};

// Forward is -z, x right, y up; azimuth grows towards the right.
const SphericalCase kSphericalCases[] = {
    {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f},        // ahead
    {1.0f, 0.0f, 0.0f, 1.0f, kPi / 2, 0.0f},      // right
    {-1.0f, 0.0f, 0.0f, 1.0f, -kPi / 2, 0.0f},    // left
    {0.0f, 0.0f, 2.0f, 2.0f, kPi, 0.0f},          // behind
    {0.0f, 1.0f, 0.0f, 1.0f, kPi / 2, kPi / 2},   // straight up: azimuth stands at a quarter turn
    {0.0f, -3.0f, 0.0f, 3.0f, kPi / 2, -kPi / 2}, // straight down
    {0.0f, 0.0f, 0.0f, 0.001f, kPi / 2, 0.0f},    // the origin: radius floored
};

TEST(KapUtilCoordinates, CartesianToSphericalOfTheAxes) {
    for (const SphericalCase& c : kSphericalCases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.z);
        float r = 0, az = 0, el = 0;
        KapUtil::CartesianToSpherical(c.x, c.y, c.z, &r, &az, &el);
        EXPECT_NEAR(r, c.radius, 1e-6f);
        EXPECT_NEAR(az, c.azimuth, 1e-5f);
        EXPECT_NEAR(el, c.elevation, 1e-5f);
    }
}

TEST(KapUtilCoordinates, SphericalToCartesianOfTheAxes) {
    for (const SphericalCase& c : kSphericalCases) {
        // The origin row, with its floored radius, and the two pole rows, whose azimuth is not
        // fixed by the point, are skipped, leaving the four rows on the horizontal plane.
        if (c.radius < 0.01f || std::fabs(c.elevation) > 1.0f) {
            continue; // the azimuth there is only a stand-in
        }
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.z);
        float x = 0, y = 0, z = 0;
        KapUtil::SphericalToCartesian(c.radius, c.azimuth, c.elevation, &x, &y, &z);
        EXPECT_NEAR(x, c.x, 1e-6f);
        EXPECT_NEAR(y, c.y, 1e-6f);
        EXPECT_NEAR(z, c.z, 1e-6f);
    }
}

// The azimuth comes from an arc cosine, which is ill-conditioned near the
// front and back; the direction it gives back is what has to hold.
TEST(KapUtilCoordinates, RoundTripOverTheSphere) {
    // Elevation stays within ±1.4 rad, short of the poles at about ±1.571, and azimuth stays
    // within ±3, inside ±pi, so every grid point has a defined direction.
    for (float el = -1.4f; el <= 1.4f; el += 0.35f) {
        for (float az = -3.0f; az <= 3.0f; az += 0.5f) {
            float x = 0, y = 0, z = 0, r = 0, az2 = 0, el2 = 0, x2 = 0, y2 = 0, z2 = 0;
            KapUtil::SphericalToCartesian(2.5f, az, el, &x, &y, &z);
            KapUtil::CartesianToSpherical(x, y, z, &r, &az2, &el2);
            KapUtil::SphericalToCartesian(r, az2, el2, &x2, &y2, &z2);
            // Radius and elevation are checked tightly, and the azimuth is judged only through the
            // coordinates it rebuilds.
            EXPECT_NEAR(r, 2.5f, 1e-5f);
            EXPECT_NEAR(el2, el, 1e-4f);
            // At radius 2.5 a 1e-3 tolerance absorbs the azimuth's error near the front and back.
            EXPECT_NEAR(x2, x, 1e-3f) << az << ", " << el;
            EXPECT_NEAR(y2, y, 1e-3f) << az << ", " << el;
            EXPECT_NEAR(z2, z, 1e-3f) << az << ", " << el;
        }
    }
}

TEST(KapUtilCoordinates, NullOutputsAreIgnored) {
    float r = 7;
    // With any output null the call writes nothing, not even the given radius, which therefore
    // keeps 7; the next call has no outputs at all and must not fault.
    KapUtil::CartesianToSpherical(1, 0, 0, &r, nullptr, nullptr);
    KapUtil::SphericalToCartesian(1, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 7);
}

TEST(KapUtilDecibels, ConversionsAndInverse) {
    EXPECT_EQ(KapUtil::dbToLinear(0.0f), 1.0f);
    // Gain is 10^(dB/20): -6 dB gives 0.501187, 20 dB gives 10, and 0.1 maps back to -20 dB.
    EXPECT_NEAR(KapUtil::dbToLinear(-6.0f), 0.501187f, 1e-6f);
    EXPECT_NEAR(KapUtil::dbToLinear(20.0f), 10.0f, 1e-5f);
    EXPECT_NEAR(KapUtil::linearToDb(0.1f), -20.0f, 1e-5f);
    // Steps of 6 dB from -60 to +12 must each survive the round trip to within 1e-4 dB.
    for (float dB = -60.0f; dB <= 12.0f; dB += 6.0f) {
        EXPECT_NEAR(KapUtil::linearToDb(KapUtil::dbToLinear(dB)), dB, 1e-4f);
    }
}

TEST(KapUtilRand, UniformInTheUnitInterval) {
    float sum = 0.0f;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const float v = KapUtil::Rand();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    // A uniform [0, 1) source has mean 0.5, and over 20000 draws the standard error is about 0.289
    // / 141 ≈ 0.002, so 0.02 is a wide margin.
    EXPECT_NEAR(sum / draws, 0.5f, 0.02f);
}

TEST(KapUtilMemory, AlignedBlocksAndWrappers) {
    // A 100-byte block is tried at both 16-byte and 64-byte alignment.
    for (size_t alignment : {size_t(16), size_t(64)}) {
        void* block = KapUtil::AlignedMalloc(100, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        KapUtil::Memset(block, 0x5a, 100);
        std::vector<unsigned char> copy(100);
        KapUtil::Memcpy(copy.data(), block, 100);
        // The last byte shows that Memset and Memcpy both covered all 100 bytes.
        EXPECT_EQ(copy[99], 0x5a);
        KapUtil::AlignedFree(block);
    }
    void* plain = KapUtil::Malloc(8);
    EXPECT_NE(plain, nullptr);
    KapUtil::Free(plain);
    // Freeing a null aligned block must be accepted.
    KapUtil::AlignedFree(nullptr);
    EXPECT_FALSE(KapUtil::IsParentProcess("anything"));
}

#if defined(TRX_PLATFORM_ANDROID)
// Tags and text of every line sent to the Android log sink during the test.
std::vector<std::string> gLines;
std::vector<std::string> gTags;
void captureLine(int prio, const char* tag, const char* text) {
    // Every line must go out at info priority.
    EXPECT_EQ(prio, ANDROID_LOG_INFO);
    gTags.push_back(tag);
    gLines.push_back(text);
}

TEST(KapUtilLog, AndroidInfoLineWithTheEngineTag) {
    gLines.clear();
    gTags.clear();
    androidLogStandIn_SetSink(captureLine);
    KapUtil::Log("block %d @ %d Hz\n", 512, 48000);
    // The sink is cleared right after the call so that later logging does not land in these
    // vectors.
    androidLogStandIn_SetSink(nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    // The line carries the engine's tag and the formatted text unchanged, trailing newline kept.
    EXPECT_EQ(gTags[0], "TrxAudio");
    EXPECT_EQ(gLines[0], "block 512 @ 48000 Hz\n");
}
#else
// On the other platforms the formatted line goes to standard output as it is.
TEST(KapUtilLog, MacOSWritesToStandardOutput) {
    ::testing::internal::CaptureStdout();
    KapUtil::Log("block %d @ %d Hz\n", 512, 48000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "block 512 @ 48000 Hz\n");
}
#endif

} // namespace
