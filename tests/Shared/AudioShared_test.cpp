/*
 * Checks the shared helpers one behaviour at a time: inverse-square attenuation against its closed
 * form and at its limits, the polynomial curve, strided gather and scatter, the seeded generator
 * against an independent copy, averages, float and 16-bit conversion with truncation, saturation
 * and index drift, clamping, spherical to Cartesian conversion, the clocks, sleeping, logging and
 * the memory wrappers. The log test depends on the platform: on Android a sink captures priority,
 * tag and text, elsewhere standard output is captured.
 */
#include "TRX_AudioShared.h"

#if defined(TRX_PLATFORM_ANDROID)
#include <android/log.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

float attenuation(float distance, float radius, float min, float max) {
    return trxAudioShared_CalculateInverseSquaredAttenuationNX3D(distance, radius, min, max);
}

} // namespace

TEST(SharedAttenuation, ValuesAlongTheRange) {
    struct Case {
        float distance, radius, expected;
    };
    // Range 1..101, so t = d - 1; the gain is 1 / sqrt(1 + 16 t^2).
    const Case cases[] = {
        {5.0f, 1.0f, 0.08304548f}, {1.25f, 0.0f, 0.7071068f},     {2.0f, 0.0f, 0.2425356f},
        {11.0f, 0.0f, 0.0249922f}, {101.0f, 0.0f, 0.0024999923f},
    };
    // The radius moves the start: at 5 with radius 1, t = 5 - 1 - 1 = 3 and the gain is
    // 1/sqrt(145) ≈ 0.08305; at 1.25, t = 0.25 and 16 t^2 = 1, so the gain is 1/sqrt(2).
    for (const Case& c : cases) {
        // The tolerance is 2e-6 relative to the expected gain.
        EXPECT_NEAR(attenuation(c.distance, c.radius, 1.0f, 101.0f), c.expected, 2e-7f * c.expected * 10)
            << c.distance;
    }
}

TEST(SharedAttenuation, FallsSmoothlyAsTheClosedForm) {
    float previous = 1.0f;
    for (int step = 0; step < 1000; ++step) {
        const float distance = 2.0f + 0.05f * static_cast<float>(step); // min 2, max 52, radius 0
        const float gain = attenuation(distance, 0.0f, 2.0f, 52.0f);
        // This range spans 50 instead of 100 and the expected t is twice the distance past min: at
        // 2.5, t = 1 and the gain is 1/sqrt(17) ≈ 0.2425.
        const double t = (distance - 2.0) * 2.0;
        EXPECT_NEAR(gain, 1.0 / std::sqrt(1.0 + 16.0 * t * t), 1e-5) << distance;
        // The gain may stay equal but never rise from one step to the next.
        EXPECT_LE(gain, previous) << distance;
        previous = gain;
    }
}

TEST(SharedAttenuation, BoundariesAreExact) {
    // 1 up to min + radius, inside the radius too.
    for (float distance : {0.0f, 0.5f, 1.0f, 2.0f, 2.5f, 3.0f}) {
        // min + radius is 3 here, so every distance up to 3, including 0, gives exactly 1.
        EXPECT_EQ(attenuation(distance, 1.0f, 2.0f, 10.0f), 1.0f) << distance;
    }
    // A distance inside a radius larger than min also gives 1.
    EXPECT_EQ(attenuation(0.5f, 3.0f, 0.1f, 10.0f), 1.0f);
    // 0 beyond max + radius.
    for (float distance : {11.001f, 12.0f, 1e6f, std::numeric_limits<float>::infinity()}) {
        // max + radius is 11, so anything past it, up to infinity, gives exactly 0.
        EXPECT_EQ(attenuation(distance, 1.0f, 2.0f, 10.0f), 0.0f) << distance;
    }
    // An empty range silences everything from its start on.
    for (float distance : {3.0f, 3.000001f, 3.5f, 100.0f}) {
        // With max equal to min or only just above it, even distance 3, where the rule above would
        // give 1, gives 0.
        EXPECT_EQ(attenuation(distance, 1.0f, 2.0f, 2.000005f), 0.0f) << distance;
        EXPECT_EQ(attenuation(distance, 1.0f, 2.0f, 2.0f), 0.0f) << distance;
    }
}

TEST(SharedAttenuation, PolynomialCurve) {
    // A last argument of 0, 9e-7 or -4 gives 0, while 2e-6 gives 1 / 2e-6 = 500000 when the other
    // terms are zero.
    EXPECT_EQ(trxAudioShared_AttenuationCurve(3.0f, 1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(trxAudioShared_AttenuationCurve(2.0f, 6.0f, 1.0f, 0.5f, 1.0f), 1.0f); // 6 / (4 + 1 + 1)
    EXPECT_EQ(trxAudioShared_AttenuationCurve(1.0f, 1.0f, 0.0f, 0.0f, 0.0000009f), 0.0f);
    EXPECT_EQ(trxAudioShared_AttenuationCurve(1.0f, 1.0f, 0.0f, 0.0f, -4.0f), 0.0f);
    EXPECT_FLOAT_EQ(trxAudioShared_AttenuationCurve(1.0f, 1.0f, 0.0f, 0.0f, 0.000002f), 500000.0f);
}

TEST(SharedStrideCopy, GatherAndScatter) {
    const unsigned size = 19; // two unrolled steps and a remainder
    for (int stride : {1, 3, -2}) {
        // For stride 3 the span is 3 * 18 + 1 = 55 floats; for -2 it is 37, with the origin at 36.
        const size_t span = static_cast<size_t>(std::abs(stride)) * (size - 1) + 1;
        // A negative stride walks backwards from the last element of the span.
        const size_t origin = stride < 0 ? span - 1 : 0;
        std::vector<float> strided(span);
        for (size_t i = 0; i < span; ++i) {
            strided[i] = static_cast<float>(i) + 0.5f;
        }
        std::vector<float> packed(size, -1.0f);
        // Gather into packed, then scatter packed back into a fresh buffer at the same strided
        // positions.
        trxAudioShared_strideCopy(packed.data(), strided.data() + origin, size, stride);
        std::vector<float> scattered(span, -1.0f);
        trxAudioShared_strideCopyTo(scattered.data() + origin, packed.data(), size, stride);
        for (unsigned i = 0; i < size; ++i) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(origin) + static_cast<ptrdiff_t>(i) * stride;
            EXPECT_EQ(packed[i], strided[at]) << stride << " " << i;
            EXPECT_EQ(scattered[at], strided[at]) << stride << " " << i;
        }
        // Positions between strides must keep the -1 fill, so the scatter writes nothing else.
        for (size_t i = 0; i < span; ++i) {
            const bool hit = (static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(origin)) % stride == 0;
            EXPECT_EQ(scattered[i], hit ? strided[i] : -1.0f) << stride << " " << i;
        }
    }
}

namespace {

// The generator as published, written out independently.
struct ReferenceJsf {
    // The four state words; a starts from a fixed constant and b, c and d from the seed.
    uint32_t a, b, c, d;
    // k is 27 or 17 here, so neither shift reaches 32 bits.
    static uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    uint32_t next() {
        const uint32_t e = a - rot(b, 27);
        a = b ^ rot(c, 17);
        b = c + d;
        c = d + e;
        d = e + a;
        return d;
    }
    explicit ReferenceJsf(uint32_t seed) : a(0xF1EA5EED), b(seed), c(seed), d(seed) {
        // The first 20 outputs are discarded before any draw.
        for (int i = 0; i < 20; ++i) {
            next();
        }
    }
};

} // namespace

TEST(SharedRandom, SeededSequencesRepeat) {
    for (uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
        // Two contexts seeded alike must give identical draws.
        KAS_RNGContext first{}, second{};
        trxAudioShared_RandSeed(&first, seed);
        trxAudioShared_RandSeed(&second, seed);
        ReferenceJsf reference(seed);
        double sum = 0.0;
        const int draws = 10000;
        for (int i = 0; i < draws; ++i) {
            const float value = trxAudioShared_Randf(&first);
            ASSERT_EQ(value, trxAudioShared_Randf(&second)) << seed << " " << i;
            // Each draw must equal the reference word divided by 4294967295 and rounded to float,
            // so 0 maps to 0 and the largest word to exactly 1, hence the inclusive bounds checked
            // next.
            ASSERT_EQ(value, static_cast<float>(reference.next() / 4294967295.0)) << seed << " " << i;
            ASSERT_GE(value, 0.0f);
            ASSERT_LE(value, 1.0f);
            sum += value;
        }
        // Over 10000 draws the mean must lie within 0.02 of 0.5.
        EXPECT_NEAR(sum / draws, 0.5, 0.02) << seed;
    }
    KAS_RNGContext zero{}, one{};
    trxAudioShared_RandSeed(&zero, 0);
    trxAudioShared_RandSeed(&one, 1);
    // Seeds 0 and 1 must already differ on their first draw.
    EXPECT_NE(trxAudioShared_Randf(&zero), trxAudioShared_Randf(&one));
}

TEST(SharedAverages, MeanOfMagnitudesAndRootMeanSquare) {
    const float pair[] = {3.0f, -4.0f};
    // sqrt((9 + 16) / 2) = sqrt(12.5) and (3 + 4) / 2 = 3.5; a zero count or a null buffer gives
    // 0.
    EXPECT_FLOAT_EQ(trxAudioShared_CalculateRMS(pair, 2), std::sqrt(12.5f));
    EXPECT_FLOAT_EQ(trxAudioShared_CalculateAbsoluteAverage(pair, 2), 3.5f);
    EXPECT_EQ(trxAudioShared_CalculateRMS(pair, 0), 0.0f);
    EXPECT_EQ(trxAudioShared_CalculateAbsoluteAverage(pair, 0), 0.0f);
    EXPECT_EQ(trxAudioShared_CalculateRMS(nullptr, 4), 0.0f);
}

TEST(SharedConversion, FloatToShortTruncatesAndSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t out;
    };
    // Values scale by 32767 and truncate toward zero: 0.5 gives 16383 from 16383.5 and -1.00002
    // gives -32767 from -32767.66, while -1.00004 reaches -32768.31 and saturates to -32768.
    // Positive overflow stops at 32767 and NaN gives 0.
    const Case cases[] = {{1.0f, 32767},   {-1.0f, -32767},     {0.99999f, 32766}, {0.5f, 16383},
                          {-0.5f, -16383}, {0.0f, 0},           {1.0001f, 32767},  {1.5f, 32767},
                          {-1.5f, -32768}, {-1.00004f, -32768}, {inf, 32767},      {-inf, -32768},
                          {nan, 0},        {-nan, 0},           {1e30f, 32767},    {-1.00002f, -32767}};
    for (const Case& c : cases) {
        // The output starts at 1234 so that an unwritten sample fails.
        int16_t out = 1234;
        trxAudioShared_ResampleFloatToShort(&c.in, 1, &out, 1);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(SharedConversion, UpsamplingRepeatsSourceSamples) {
    const int16_t in[] = {32767, -32767, 16384, 0};
    float out[8] = {};
    // With twice as many outputs, out[i] takes in[i / 2], so each source sample is repeated twice.
    trxAudioShared_ResampleShortToFloat(in, 4, out, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], static_cast<float>(in[i / 2]) / 32767.0f) << i;
    }
    EXPECT_EQ(out[0], 1.0f);

    const float floats[] = {0.25f, -0.25f, 1.0f, -1.0f};
    int16_t shorts[2] = {};
    // With half as many outputs every second input is taken: 0.25 gives 8191 from 8191.75 and 1.0
    // gives 32767, while -0.25 and -1 are skipped.
    trxAudioShared_ResampleFloatToShort(floats, 4, shorts, 2);
    EXPECT_EQ(shorts[0], 8191);
    EXPECT_EQ(shorts[1], 32767);
}

TEST(SharedConversion, NonPositiveCountsDoNothing) {
    const int16_t in[] = {100};
    float out[] = {7.0f};
    // Zero or negative input or output counts leave the output untouched.
    for (auto counts : {std::pair<int, int>{0, 1}, {1, 0}, {-1, 1}, {1, -5}}) {
        trxAudioShared_ResampleShortToFloat(in, counts.first, out, counts.second);
        EXPECT_EQ(out[0], 7.0f);
    }
}

// Adding 1/8194 in float 8193 times passes 1: the read index must stay on
// the one source sample (AddressSanitizer reports a read past it).
TEST(SharedConversion, DriftingPositionStaysInsideTheSource) {
    std::vector<int16_t> shortIn(1, 16384);
    std::vector<float> floats(8194, -2.0f);
    // One source sample must fill all 8194 outputs; below, 2 inputs are stretched over 8194
    // outputs the same way, each 0.5 giving 16383.
    trxAudioShared_ResampleShortToFloat(shortIn.data(), 1, floats.data(), 8194);
    for (size_t i = 0; i < floats.size(); ++i) {
        ASSERT_EQ(floats[i], 16384.0f / 32767.0f) << i;
    }
    std::vector<float> floatIn(2, 0.5f);
    std::vector<int16_t> shorts(8194, 1);
    trxAudioShared_ResampleFloatToShort(floatIn.data(), 2, shorts.data(), 8194);
    for (size_t i = 0; i < shorts.size(); ++i) {
        ASSERT_EQ(shorts[i], 16383) << i;
    }
}

TEST(SharedClamp, LowerBoundFirst) {
    // With the bounds reversed, 5 is first raised to the second argument, 10, and then lowered to
    // the third, 0.
    EXPECT_EQ(trxAudioShared_ClampI(5, 10, 0), 0);
    EXPECT_EQ(trxAudioShared_ClampI(-3, 0, 10), 0);
    EXPECT_EQ(trxAudioShared_ClampI(13, 0, 10), 10);
    EXPECT_EQ(trxAudioShared_ClampI(7, 0, 10), 7);
    EXPECT_EQ(trxAudioShared_ClampF(5.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ(trxAudioShared_ClampF(-0.5f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(trxAudioShared_ClampF(1.5f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(trxAudioShared_ClampF(0.25f, 0.0f, 1.0f), 0.25f);
    // NaN passes through unclamped.
    EXPECT_TRUE(std::isnan(trxAudioShared_ClampF(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f)));
}

TEST(SharedSpherical, ElevationAndAzimuthToVector) {
    float x = -1, y = -1, z = -1;
    // (90, 90, 2) lands on +x at length 2, and (0, 0, 1) below splits evenly between y and z.
    trxAudioShared_EADtoXYZ(90.0f, 90.0f, 2.0f, &x, &y, &z);
    EXPECT_NEAR(x, 2.0f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    EXPECT_NEAR(z, 0.0f, 1e-6f);
    trxAudioShared_EADtoXYZ(0.0f, 0.0f, 1.0f, &x, &y, &z);
    EXPECT_NEAR(x, 0.0f, 1e-7f);
    EXPECT_NEAR(y, 0.7071068f, 1e-6f);
    EXPECT_NEAR(z, 0.7071068f, 1e-6f);
    // The result always has the requested length.
    trxAudioShared_EADtoXYZ(-30.0f, 200.0f, 3.5f, &x, &y, &z);
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 3.5f, 1e-5f);
}

TEST(SharedTime, ClocksAreNanosecondsOfTheProcessClock) {
#if defined(TRX_PLATFORM_ANDROID)
    constexpr clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
#else
    constexpr clockid_t clock = CLOCK_MONOTONIC;
#endif
    // Reads, in nanoseconds, the clock the helpers are checked against: process CPU time on
    // Android, the monotonic clock elsewhere.
    auto now = [] {
        timespec ts{};
        clock_gettime(clock, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    };
    // volatile keeps the busy loop from being optimised away.
    volatile double sink = 0;
    const uint64_t before = now();
    while (now() - before < 3000000) { // 3 ms of processor time
        sink = sink + 1;
    }
    const uint64_t clocks = trxAudioShared_GetTimeClocks();
    const uint64_t us = trxAudioShared_GetTimeUs();
    const uint64_t ms = trxAudioShared_GetTimeMs();
    const uint64_t after = now();
    // Each reading must fall between two reads of that clock, so the helpers report its
    // nanoseconds, microseconds and milliseconds.
    EXPECT_GE(clocks, before);
    EXPECT_LE(clocks, after);
    EXPECT_GE(us, before / 1000);
    EXPECT_LE(us, after / 1000);
    EXPECT_GE(ms, before / 1000000);
    EXPECT_LE(ms, after / 1000000);
    EXPECT_GT(ms, 0u);
    // 2.5e9 clocks convert to 2.5 seconds.
    EXPECT_DOUBLE_EQ(trxAudioShared_ClocksToSeconds(2500000000), 2.5);
    EXPECT_NEAR(trxAudioShared_ClocksToSeconds(static_cast<int64_t>(clocks)), clocks / 1e9, 1e-9);
}

TEST(SharedTime, SleepWaitsAtLeastTheRequestedTime) {
    const auto start = std::chrono::steady_clock::now();
    trxAudioShared_Sleep(3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
    // A zero sleep must return.
    trxAudioShared_Sleep(0);
}

#if defined(TRX_PLATFORM_ANDROID)

namespace {
// Filled by capture, which the test installs as the log sink.
std::vector<std::string> gLines;
int gPriority = 0;
std::string gTag;
void capture(int prio, const char* tag, const char* text) {
    gPriority = prio;
    gTag = tag;
    gLines.push_back(text);
}
} // namespace

TEST(SharedLog, OneInfoLineWithItsOwnTag) {
    gLines.clear();
    androidLogStandIn_SetSink(capture);
    trxAudioShared_Log("%s=%d", "x", 5);
    // A null format writes nothing, so only one line is captured.
    trxAudioShared_Log(nullptr);
    androidLogStandIn_SetSink(nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "x=5");
    EXPECT_EQ(gTag, "trxAudioShared");
    EXPECT_EQ(gPriority, ANDROID_LOG_INFO);
}

#else

TEST(SharedLog, LineGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    trxAudioShared_Log("%s=%d", "x", 5);
    trxAudioShared_Log("%s", std::string(2000, 'y').c_str());
    // The 2000-character line comes out cut to 1023 characters, and each line ends with a newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=5\n" + std::string(1023, 'y') + "\n");
}

#endif

TEST(SharedMemory, WrappersReachTheSystemCalls) {
    void* aligned = trxAudioShared_AlignedMalloc(100, 16);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
    trxAudioShared_Memset(aligned, 0x5A, 100);
    unsigned char* copy = static_cast<unsigned char*>(trxAudioShared_Malloc(100));
    ASSERT_NE(copy, nullptr);
    trxAudioShared_Memcpy(copy, aligned, 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(copy[i], 0x5A) << i;
    }
    // Zero-length calls with null pointers must return.
    trxAudioShared_Memset(nullptr, 0, 0);
    trxAudioShared_Memcpy(copy, nullptr, 0);
    trxAudioShared_Free(copy);
    trxAudioShared_AlignedFree(aligned);
}
