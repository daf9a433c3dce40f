#include "TRXAudio_HRTFLookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace TrxHQ;

namespace {

// A set of the built-in shape (19 rings from -90 to 90 degrees) with random,
// decaying responses that differ between every direction and ear, so that no
// mirror or blend error can hide behind symmetric data.
class SyntheticSet {
public:
    static constexpr int kRings = 19;
    static constexpr int kCounts[kRings] = {1,  8,  14, 19, 25, 29, 33, 35, 37, 37,
                                            37, 35, 33, 29, 25, 19, 14, 8,  1};

    SyntheticSet(int sampleRate, int minDelay, int maxDelay) {
        taps = static_cast<int>(static_cast<float>(sampleRate) / 48000.0f * 128.0f);
        for (int c : kCounts) {
            directions += c;
        }
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::uniform_int_distribution<int> delay(minDelay, maxDelay);
        data.resize(static_cast<size_t>(directions) * 2 * taps);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = uniform(rng) * std::exp(-static_cast<float>(i % taps) / 16.0f);
        }
        delays.resize(static_cast<size_t>(directions) * 2);
        for (int& d : delays) {
            d = delay(rng);
        }
        set.Header.SampleRate = static_cast<uint32_t>(sampleRate);
        set.Header.ElevationMinimum = -90.0f;
        set.Header.ElevationMaximum = 90.0f;
        set.Header.AzimuthMaximum = 180.0f;
        set.Header.ElevationCount = kRings;
        set.AzimuthCounts = kCounts;
        set.HRTFData = data.data();
        set.Delays = delays.data();
    }

    static int offset(int ring) {
        int sum = 0;
        for (int r = 0; r < ring; ++r) {
            sum += kCounts[r];
        }
        return sum;
    }
    const float* response(int direction, int ear) const { return &data[(direction * 2 + ear) * taps]; }
    int delayOf(int direction, int ear) const { return delays[direction * 2 + ear]; }

    HRTFDataSet set{};
    int taps = 0;
    int directions = 0;
    std::vector<float> data;
    std::vector<int> delays;
};

constexpr int SyntheticSet::kCounts[];

struct Stereo {
    std::vector<float> ear[2] = {std::vector<float>(HRTF_LENGTH, 7.0f),
                                 std::vector<float>(HRTF_LENGTH, 7.0f)};
    float* ptr[2] = {ear[0].data(), ear[1].data()};
};

Stereo lookup(const SyntheticSet& s, InterpolationMethod method, float azimuth, float elevation,
              int first = 0, int last = 1) {
    InterpolationSample sample{};
    angleToIndex(s.set, azimuth, elevation, &sample);
    sample.method = method;
    Stereo out;
    interpolateHRTF(s.set, sample, out.ptr, first, last);
    return out;
}

constexpr InterpolationMethod kAllMethods[] = {
    InterpolationMethod_ChooseNearest,   InterpolationMethod_Blend,     InterpolationMethod_BlendMinDelay,
    InterpolationMethod_PhaseTruncation, InterpolationMethod_PhaseLerp, InterpolationMethod_NoPhase};

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                const char* what) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t t = 0; t < actual.size(); ++t) {
        EXPECT_NEAR(actual[t], expected[t], tolerance) << what << " tap " << t;
    }
}

std::vector<float> storedPadded(const SyntheticSet& s, int direction, int ear, int delay = 0) {
    std::vector<float> out(HRTF_LENGTH, 0.0f);
    for (int t = 0; t + delay < s.taps; ++t) {
        out[t + delay] = s.response(direction, ear)[t];
    }
    return out;
}

} // namespace

TEST(HRTFLookup, VectorToDistanceAndAngles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        TRX::Vector3f v;
        float distance, azimuth, elevation;
    } cases[] = {
        {{0, 0, 2}, 2, 0, 0},           {{3, 0, 0}, 3, 90, 0}, {{-1, 0, 0}, 1, -90, 0},
        {{0, 0, -1}, 1, 180, 0},        {{0, 1, 0}, 1, 0, 90}, {{1, -1, 1}, std::sqrt(3.0f), 45, -35.26439f},
        {{0.005f, 0, 0}, 0.005f, 0, 0}, // inside the head: straight ahead on the horizon
        {{nan, 1, 1}, nan, 0, 0},
    };
    for (const Case& c : cases) {
        float distance, azimuth, elevation;
        vectorToDistanceAndAngles(c.v, &distance, &azimuth, &elevation);
        if (std::isnan(c.distance)) {
            EXPECT_TRUE(std::isnan(distance));
        } else {
            EXPECT_NEAR(distance, c.distance, 1e-6f);
        }
        EXPECT_NEAR(azimuth, c.azimuth, 1e-4f) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_NEAR(elevation, c.elevation, 1e-4f) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
}

TEST(HRTFLookup, AngleToIndexTable) {
    const SyntheticSet s(48000, 34, 63);
    const int r9 = SyntheticSet::offset(9), r10 = SyntheticSet::offset(10), r11 = SyntheticSet::offset(11);
    const int r17 = SyntheticSet::offset(17), r18 = SyntheticSet::offset(18);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const bool F = false, T = true;
    struct Case {
        float azimuth, elevation;
        int indices[4];
        bool flipped[4];
        float x0, x1, y;
    } cases[] = {
        {0, 0, {r9, r9 + 1, r10, r10 + 1}, {F, F, F, F}, 0, 0, 0},
        {90, 0, {r9 + 18, r9 + 19, r10 + 18, r10 + 19}, {F, F, F, F}, 0, 0, 0},
        // The left half is read from its mirror image.
        {-90, 0, {r9 + 18, r9 + 19, r10 + 18, r10 + 19}, {T, T, T, T}, 0, 0, 0},
        {270, 0, {r9 + 18, r9 + 19, r10 + 18, r10 + 19}, {T, T, T, T}, 0, 0, 0},
        {-450, 0, {r9 + 18, r9 + 19, r10 + 18, r10 + 19}, {T, T, T, T}, 0, 0, 0},
        {-77.5, 0, {r9 + 15, r9 + 16, r10 + 15, r10 + 16}, {T, T, T, T}, 0.5f, 0.5f, 0},
        // Behind: the last direction, its missing neighbour read mirrored.
        {180, 0, {r9 + 36, r9 + 36, r10 + 36, r10 + 36}, {F, T, F, T}, 0, 0, 0},
        {-180, 0, {r9 + 36, r9 + 36, r10 + 36, r10 + 36}, {F, T, F, T}, 0, 0, 0},
        {540, 0, {r9 + 36, r9 + 36, r10 + 36, r10 + 36}, {F, T, F, T}, 0, 0, 0},
        // 360 stays 360: straight ahead read as the mirror image of 0.
        {360, 0, {r9, r9 + 1, r10, r10 + 1}, {T, T, T, T}, 0, 0, 0},
        {720, 0, {r9, r9 + 1, r10, r10 + 1}, {T, T, T, T}, 0, 0, 0},
        // Between rings and directions; ring 11 has 35 directions, 180/34 apart.
        {45, 5, {r9 + 9, r9 + 10, r10 + 9, r10 + 10}, {F, F, F, F}, 0, 0, 0.5f},
        {12.5f, 12.5f, {r10 + 2, r10 + 3, r11 + 2, r11 + 3}, {F, F, F, F}, 0.5f, 12.5f * 34 / 180 - 2, 0.25f},
        // Elevation 90 is taken as 89.99; the upper pole ring has one direction.
        {0, 90, {r17, r17 + 1, r18, r18}, {F, F, F, F}, 0, 0, 0.999f},
        {100, 95, {r17 + 3, r17 + 4, r18, r18}, {F, F, F, F}, 100.0f * 7 / 180 - 3, 100.0f / 180, 0.999f},
        {-100, 90, {r17 + 3, r17 + 4, r18, r18}, {T, T, T, T}, 100.0f * 7 / 180 - 3, 100.0f / 180, 0.999f},
        // The lowest ring is exact at -90 and stands alone below it.
        {0, -90, {0, 0, 1, 2}, {F, F, F, F}, 0, 0, 0},
        {100, -90, {0, 0, 4, 5}, {F, F, F, F}, 100.0f / 180, 100.0f * 7 / 180 - 3, 0},
        {30, -100, {0, 0, 0, 0}, {F, F, F, F}, 30.0f / 180, 30.0f / 180, 0},
        // A non-finite angle is taken as 0 rather than becoming an index.
        {nan, 0, {r9, r9 + 1, r10, r10 + 1}, {F, F, F, F}, 0, 0, 0},
        {0, nan, {r9, r9 + 1, r10, r10 + 1}, {F, F, F, F}, 0, 0, 0},
        {inf, -inf, {r9, r9 + 1, r10, r10 + 1}, {F, F, F, F}, 0, 0, 0},
        {-inf, inf, {r9, r9 + 1, r10, r10 + 1}, {F, F, F, F}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation);
        InterpolationSample sample{};
        angleToIndex(s.set, c.azimuth, c.elevation, &sample);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(sample.indices[k], c.indices[k]) << "entry " << k;
            EXPECT_EQ(sample.flipped[k], c.flipped[k]) << "entry " << k;
        }
        EXPECT_NEAR(sample.x[0], c.x0, 1e-5f);
        EXPECT_NEAR(sample.x[1], c.x1, 1e-5f);
        EXPECT_NEAR(sample.y, c.y, 1e-4f);
    }
}

TEST(HRTFLookup, SingleRingSet) {
    SyntheticSet s(48000, 34, 63);
    s.set.Header.ElevationCount = 1;
    s.set.Header.ElevationMinimum = 0.0f;
    s.set.Header.ElevationMaximum = 0.0f;
    for (float elevation : {-30.0f, 0.0f, 45.0f}) {
        InterpolationSample sample{};
        angleToIndex(s.set, 0.0f, elevation, &sample);
        EXPECT_EQ(sample.indices[2], 0);
        EXPECT_EQ(sample.y, 0.0f);
    }
}

// Ring limits the readers refuse, and finite ones whose ring step is zero or
// infinite: every lookup stays inside the set with weights in 0..1.
TEST(HRTFLookup, UnusableRingLimitsStillIndexInsideTheSet) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float minimum, maximum;
    } limits[] = {{nan, 90.0f},   {-inf, 90.0f},  {-90.0f, nan},   {-90.0f, inf},
                  {0.0f, 1e-44f}, {10.0f, 10.0f}, {-3e38f, 3e38f}, {90.0f, -90.0f}};
    SyntheticSet s(48000, 34, 63);
    for (const auto& limit : limits) {
        s.set.Header.ElevationMinimum = limit.minimum;
        s.set.Header.ElevationMaximum = limit.maximum;
        for (float elevation : {-90.0f, 0.0f, 10.0f, 45.0f, 90.0f, nan}) {
            InterpolationSample sample{};
            angleToIndex(s.set, 30.0f, elevation, &sample);
            for (int k = 0; k < 4; ++k) {
                EXPECT_GE(sample.indices[k], 0) << limit.minimum << " " << limit.maximum << " " << elevation;
                EXPECT_LT(sample.indices[k], s.directions) << limit.minimum << " " << limit.maximum;
            }
            EXPECT_TRUE(sample.y >= 0.0f && sample.y <= 1.0f) << limit.minimum << " " << limit.maximum;
            EXPECT_TRUE(sample.x[0] >= 0.0f && sample.x[0] <= 1.0f);
            EXPECT_TRUE(sample.x[1] >= 0.0f && sample.x[1] <= 1.0f);
        }
    }
}

// Every method gives a direction on the left exactly what it gives the mirror
// image on the right, with the ears exchanged. The azimuths are chosen so that
// 360 - (360 - a) is exact.
TEST(HRTFLookup, MirrorImageExchangesTheEars) {
    const SyntheticSet s(48000, 34, 63);
    const float directions[][2] = {{37.5f, 0}, {90, 3},  {11, 7.25f}, {123.75f, -42.5f}, {179.5f, 60},
                                   {5, -88},   {64, 88}, {0.25f, 90}, {100, -90}};
    for (InterpolationMethod method : kAllMethods) {
        for (const auto& d : directions) {
            SCOPED_TRACE(testing::Message()
                         << "method " << method << " azimuth " << d[0] << " elevation " << d[1]);
            const Stereo right = lookup(s, method, d[0], d[1]);
            const Stereo left = lookup(s, method, -d[0], d[1]);
            expectNear(left.ear[0], right.ear[1], 1e-6f, "left ear on the left");
            expectNear(left.ear[1], right.ear[0], 1e-6f, "right ear on the left");
        }
    }
}

// At a measured direction every method but the zero-phase one gives back the
// stored response (Blend at its onset delay), also on the left with the ears
// exchanged.
TEST(HRTFLookup, MeasuredDirectionGivesStoredResponse) {
    const SyntheticSet s(48000, 34, 63);
    struct Direction {
        float azimuth, elevation;
        int index;
        bool mirrored;
    } directions[] = {
        {40, 0, SyntheticSet::offset(9) + 8, false},
        {-40, 0, SyntheticSet::offset(9) + 8, true},
        {180.0f / 7 * 3, 80, SyntheticSet::offset(17) + 3, false}, // a ring whose step is not exact
        {0, -90, 0, false},
    };
    const InterpolationMethod methods[] = {
        InterpolationMethod_ChooseNearest, InterpolationMethod_Blend, InterpolationMethod_BlendMinDelay,
        InterpolationMethod_PhaseTruncation, InterpolationMethod_PhaseLerp};
    for (InterpolationMethod method : methods) {
        for (const Direction& d : directions) {
            SCOPED_TRACE(testing::Message() << "method " << method << " azimuth " << d.azimuth);
            const Stereo out = lookup(s, method, d.azimuth, d.elevation);
            for (int ear = 0; ear < 2; ++ear) {
                const int stored = d.mirrored ? 1 - ear : ear;
                const int delay = method == InterpolationMethod_Blend ? s.delayOf(d.index, stored) : 0;
                expectNear(out.ear[ear], storedPadded(s, d.index, stored, delay), 2e-5f, "ear");
            }
        }
    }
}

// Between directions: the blends against weights worked out from the ring
// geometry (azimuth 11 lies 1/5 of the way from 10 to 15 degrees on both
// rings, elevation 3 lies 3/10 of the way from ring 9 to ring 10).
TEST(HRTFLookup, BlendsWeighTheFourNeighbours) {
    const SyntheticSet s(48000, 34, 63);
    const int entries[4] = {SyntheticSet::offset(9) + 2, SyntheticSet::offset(9) + 3,
                            SyntheticSet::offset(10) + 2, SyntheticSet::offset(10) + 3};
    const double weights[4] = {0.7 * 0.8, 0.7 * 0.2, 0.3 * 0.8, 0.3 * 0.2};
    const Stereo minDelay = lookup(s, InterpolationMethod_BlendMinDelay, 11, 3);
    const Stereo atOnsets = lookup(s, InterpolationMethod_Blend, 11, 3);
    for (int ear = 0; ear < 2; ++ear) {
        std::vector<float> plain(HRTF_LENGTH, 0.0f), delayed(HRTF_LENGTH, 0.0f);
        for (int k = 0; k < 4; ++k) {
            const std::vector<float> r = storedPadded(s, entries[k], ear);
            const std::vector<float> rd = storedPadded(s, entries[k], ear, s.delayOf(entries[k], ear));
            for (int t = 0; t < HRTF_LENGTH; ++t) {
                plain[t] += static_cast<float>(weights[k] * r[t]);
                delayed[t] += static_cast<float>(weights[k] * rd[t]);
            }
        }
        expectNear(minDelay.ear[ear], plain, 1e-5f, "BlendMinDelay");
        expectNear(atOnsets.ear[ear], delayed, 1e-5f, "Blend");
    }
}

// Nearest copies the closest stored direction: the nearer ring first (y 0.3
// keeps ring 9, y 0.7 takes ring 10), then the nearer azimuth on it.
TEST(HRTFLookup, ChooseNearestTakesTheClosestDirection) {
    const SyntheticSet s(48000, 34, 63);
    struct Case {
        float azimuth, elevation;
        int index;
        bool mirrored;
    } cases[] = {
        {11, 3, SyntheticSet::offset(9) + 2, false},
        {14, 7, SyntheticSet::offset(10) + 3, false},
        {-14, 7, SyntheticSet::offset(10) + 3, true},
        {179, 0, SyntheticSet::offset(9) + 36, false},
    };
    for (const Case& c : cases) {
        const Stereo out = lookup(s, InterpolationMethod_ChooseNearest, c.azimuth, c.elevation);
        for (int ear = 0; ear < 2; ++ear) {
            EXPECT_EQ(out.ear[ear], storedPadded(s, c.index, c.mirrored ? 1 - ear : ear))
                << "azimuth " << c.azimuth << " ear " << ear;
        }
    }
}

// The magnitude and phase methods, checked on the spectrum of their result:
// the magnitude is the weighted mean of the four neighbours' magnitudes; the
// phase is the nearest neighbour's, the weighted mean of the phases, or zero.
TEST(HRTFLookup, MagnitudePhaseMethodsCombineSpectra) {
    const SyntheticSet s(48000, 34, 63);
    const int entries[4] = {SyntheticSet::offset(10) + 2, SyntheticSet::offset(10) + 3,
                            SyntheticSet::offset(11) + 2, SyntheticSet::offset(11) + 3};
    InterpolationSample sample{};
    angleToIndex(s.set, 14, 17, &sample); // y 0.7: ring 11; nearest on it is direction 3
    const double w[4] = {(1 - sample.y) * (1 - sample.x[0]), (1 - sample.y) * sample.x[0],
                         sample.y * (1 - sample.x[1]), sample.y * sample.x[1]};
    const InterpolationMethod methods[] = {InterpolationMethod_PhaseTruncation, InterpolationMethod_PhaseLerp,
                                           InterpolationMethod_NoPhase};
    for (InterpolationMethod method : methods) {
        const Stereo out = lookup(s, method, 14, 17);
        for (int ear = 0; ear < 2; ++ear) {
            complex neighbours[4][SPECTRUM_LENGTH], result[SPECTRUM_LENGTH];
            for (int k = 0; k < 4; ++k) {
                convertToMagnitudePhase(storedPadded(s, entries[k], ear).data(), neighbours[k]);
            }
            convertToMagnitudePhase(out.ear[ear].data(), result);
            for (int b = 0; b < SPECTRUM_LENGTH; ++b) {
                double magnitude = 0, phase = 0;
                for (int k = 0; k < 4; ++k) {
                    magnitude += w[k] * neighbours[k][b].re;
                    phase += w[k] * neighbours[k][b].im;
                }
                if (method == InterpolationMethod_PhaseTruncation) {
                    phase = neighbours[3][b].im;
                } else if (method == InterpolationMethod_NoPhase) {
                    phase = 0;
                }
                SCOPED_TRACE(testing::Message() << "method " << method << " ear " << ear << " bin " << b);
                EXPECT_NEAR(result[b].re * std::cos(result[b].im), magnitude * std::cos(phase), 2e-4);
                EXPECT_NEAR(result[b].re * std::sin(result[b].im), magnitude * std::sin(phase), 2e-4);
            }
        }
    }
}

// One ear at a time (the near field): nearest and the plain blend leave the
// other ear's buffer alone; Blend clears it and the magnitude and phase methods
// silence it.
TEST(HRTFLookup, SingleEarCalls) {
    const SyntheticSet s(48000, 34, 63);
    for (InterpolationMethod method : kAllMethods) {
        const Stereo both = lookup(s, method, 30, 12);
        for (int ear = 0; ear < 2; ++ear) {
            SCOPED_TRACE(testing::Message() << "method " << method << " ear " << ear);
            const Stereo one = lookup(s, method, 30, 12, ear, ear);
            expectNear(one.ear[ear], both.ear[ear], 0.0f, "requested ear");
            const bool cleared =
                method == InterpolationMethod_Blend || method >= InterpolationMethod_PhaseTruncation;
            expectNear(one.ear[1 - ear], std::vector<float>(HRTF_LENGTH, cleared ? 0.0f : 7.0f), 0.0f,
                       "other ear");
        }
    }
}

TEST(HRTFLookup, UnknownMethodOnlyClearsTheTail) {
    const SyntheticSet s(16000, 41, 51);
    const Stereo out = lookup(s, static_cast<InterpolationMethod>(6), 20, 20);
    for (int ear = 0; ear < 2; ++ear) {
        for (int t = 0; t < HRTF_LENGTH; ++t) {
            EXPECT_EQ(out.ear[ear][t], t < 42 ? 7.0f : 0.0f) << t;
        }
    }
}

// A 16 kHz set holds 42 taps; its onsets of 41..51 samples leave Blend at
// most one tap per neighbour, at tap 41.
TEST(HRTFLookup, SixteenKilohertzSet) {
    const SyntheticSet s(16000, 41, 51);
    ASSERT_EQ(s.taps, 42);
    for (InterpolationMethod method :
         {InterpolationMethod_ChooseNearest, InterpolationMethod_Blend, InterpolationMethod_BlendMinDelay}) {
        const Stereo out = lookup(s, method, 20, 20);
        for (int ear = 0; ear < 2; ++ear) {
            for (int t = 42; t < HRTF_LENGTH; ++t) {
                ASSERT_EQ(out.ear[ear][t], 0.0f) << "method " << method << " tap " << t;
            }
        }
    }
    InterpolationSample sample{};
    angleToIndex(s.set, 20, 20, &sample);
    const float w[4] = {(1 - sample.y) * (1 - sample.x[0]), (1 - sample.y) * sample.x[0],
                        sample.y * (1 - sample.x[1]), sample.y * sample.x[1]};
    const Stereo out = lookup(s, InterpolationMethod_Blend, 20, 20);
    for (int ear = 0; ear < 2; ++ear) {
        float tap41 = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (s.delayOf(sample.indices[k], ear) == 41) {
                tap41 += w[k] * s.response(sample.indices[k], ear)[0];
            }
        }
        for (int t = 0; t < 41; ++t) {
            EXPECT_EQ(out.ear[ear][t], 0.0f) << t;
        }
        EXPECT_NEAR(out.ear[ear][41], tap41, 1e-6f);
    }
}

// A damaged set with a negative onset is read as if it had none.
TEST(HRTFLookup, NegativeDelayIsTakenAsNone) {
    SyntheticSet s(48000, 34, 63);
    const int index = SyntheticSet::offset(9) + 8;
    s.delays[index * 2] = -500;
    s.delays[index * 2 + 1] = -1;
    const Stereo out = lookup(s, InterpolationMethod_Blend, 40, 0);
    expectNear(out.ear[0], storedPadded(s, index, 0), 0.0f, "left");
    expectNear(out.ear[1], storedPadded(s, index, 1), 0.0f, "right");
}

TEST(HRTFLookup, MagnitudePhaseOfKnownSpectra) {
    std::vector<float> impulse(HRTF_LENGTH, 0.0f), cosine(HRTF_LENGTH);
    impulse[1] = 2.0f; // magnitude 2, phase -2 pi b / 128
    for (int t = 0; t < HRTF_LENGTH; ++t) {
        cosine[t] = std::cos(2.0 * M_PI * 5 * t / HRTF_LENGTH) + 0.5f * ((t % 2) ? -1.0f : 1.0f) + 0.25f;
    }
    complex a[SPECTRUM_LENGTH], b[SPECTRUM_LENGTH];
    convertToMagnitudePhase(impulse.data(), a);
    convertToMagnitudePhase(cosine.data(), b);
    for (int k = 1; k < SPECTRUM_LENGTH; ++k) {
        EXPECT_NEAR(a[k].re, 2.0f, 1e-5f);
        EXPECT_NEAR(std::remainder(a[k].im + 2.0 * M_PI * k / HRTF_LENGTH, 2.0 * M_PI), 0.0, 1e-5);
        EXPECT_NEAR(b[k].re, k == 5 ? 64.0f : 0.0f, 1e-4f) << k;
    }
    // Pair 0 packs DC (re) with Nyquist (im): DC 32, Nyquist 64.
    EXPECT_NEAR(b[0].re, std::hypot(32.0f, 64.0f), 1e-4f);
    EXPECT_NEAR(b[0].im, std::atan2(64.0f, 32.0f), 1e-6f);
}
