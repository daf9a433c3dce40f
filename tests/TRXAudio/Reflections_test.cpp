#include "TRXAudio_HRTFEffect_Reflections.h"

#include "TRXAudio_HRTFContext.h"
#include "TRX_AudioShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace TrxHQ;

namespace {

// Every direction answers with a unit impulse in both ears, so a path shows up
// in the long response as one sample equal to its gain.
class ImpulseSet {
public:
    static constexpr int kRings = 5;
    static constexpr int kCounts[kRings] = {1, 8, 12, 8, 1};

    ImpulseSet() {
        int directions = 0;
        for (int c : kCounts) {
            directions += c;
        }
        hrirs.assign(static_cast<size_t>(directions) * 2 * HRTF_LENGTH, 0.0f);
        for (int d = 0; d < directions * 2; ++d) {
            hrirs[static_cast<size_t>(d) * HRTF_LENGTH] = 1.0f;
        }
        delays.assign(static_cast<size_t>(directions) * 2, 0);
        set.Header.SampleRate = 48000;
        set.Header.ElevationMinimum = -90.0f;
        set.Header.ElevationMaximum = 90.0f;
        set.Header.AzimuthMaximum = 180.0f;
        set.Header.ElevationCount = kRings;
        set.AzimuthCounts = kCounts;
        set.HRTFData = hrirs.data();
        set.Delays = delays.data();
    }

    HRTFDataSet set{};
    std::vector<float> hrirs;
    std::vector<int> delays;
};

constexpr int ImpulseSet::kCounts[];

int samplesFor(float distance) {
    return static_cast<int>(std::round(48000.0f * (distance / SPEED_OF_SOUND)));
}

class ImageSources : public ::testing::Test {
protected:
    void SetUp() override {
        context.settings.setSettings(48000, 512);
        context.settings.setReverbRandomizationEnabled(false);
        context.settings.setRoom(4.0f, 4.0f, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        context.snowmanConfig.headRadius = 0.0f;
        config.context = &context;
        config.rangeMin = 1000.0f;
        config.rangeMax = 2000.0f;
        config.mode = AttenuationMode_None;
        config.levelMin = 0;
        config.levelMax = 3;
        config.irLengthMax = IR_LENGTH_MAXIMUM;
        config.scratch = scratch.data();
        config.NFstates.Init(48000.0f, 0.0f, 0.0f);
    }

    // One synthesis from a fresh start, into buffers of exactly irLengthMax samples.
    void run(const TRX::Vector3f& position, uint32_t seed = 7, int startDelay = 0) {
        left.assign(static_cast<size_t>(config.irLengthMax), 0.0f);
        right.assign(static_cast<size_t>(config.irLengthMax), 0.0f);
        makeup = 1.0f;
        directDelay = startDelay;
        lastTouched = 0;
        RandomNumberGenerator rng(seed);
        addOneVirtualSource(position, 1.0f, 0, config, impulses.set, &rng, NO_WALL, &makeup, &directDelay,
                            &lastTouched, left.data(), right.data());
    }

    // Only the floor reflects, with this coefficient.
    void floorOnly(float coefficient) {
        context.settings.setRoom(4.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0.0f, coefficient, 0.0f, 0.0f);
    }

    static double sum(const std::vector<float>& v) {
        double s = 0.0;
        for (float x : v) {
            s += x;
        }
        return s;
    }

    // Indices and values of the non-zero samples.
    static std::vector<std::pair<int, float>> impulsesOf(const std::vector<float>& v) {
        std::vector<std::pair<int, float>> out;
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] != 0.0f) {
                out.emplace_back(static_cast<int>(i), v[i]);
            }
        }
        return out;
    }

    ImpulseSet impulses;
    HRTFContext context;
    alignas(16) ReflectionConfig config{};
    std::vector<float> scratch = std::vector<float>(1024, 0.0f);
    std::vector<float> left, right;
    float makeup = 1.0f;
    int directDelay = 0;
    int lastTouched = 0;
};

} // namespace

TEST(ImageSourceGeometry, ReflectPointOffWall) {
    const TRX::Vector3f room(1.0f, 2.0f, 3.0f);
    const float dims[3] = {4.0f, 6.0f, 8.0f};
    struct Case {
        TRX::Vector3f point; // relative to the room's position
        int wall;
        TRX::Vector3f image; // relative to the room's position
        bool valid;
        float modifier;
    };
    const Case cases[] = {
        {{0.5f, 0, 0}, WallRight, {3.5f, 0, 0}, true, 1.0f},
        {{0.5f, 0, 0}, WallLeft, {-4.5f, 0, 0}, true, 1.0f},
        {{0, 2.5f, 1}, WallUp, {0, 3.5f, 1}, true, 0.5f / 1.5f}, // within a quarter of the height
        {{0, 2.5f, 1}, WallDown, {0, -8.5f, 1}, true, 1.0f},
        {{0, 0, 4.0f}, WallForward, {0, 0, 4.0f}, false, 0.0f}, // on the wall
        {{0, 0, -5.0f}, WallBack, {0, 0, -3.0f}, false, -0.5f}, // outside behind the back wall
        {{0, 0, -5.0f}, WallForward, {0, 0, 13.0f}, true, 1.0f},
    };
    for (const Case& c : cases) {
        float modifier = -1.0f;
        bool valid = !c.valid;
        const TRX::Vector3f image =
            reflectPointOffWall(c.point + room, room, dims, c.wall, &modifier, &valid) - room;
        EXPECT_EQ(valid, c.valid) << "wall " << c.wall;
        EXPECT_FLOAT_EQ(modifier, c.modifier) << "wall " << c.wall;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(image[i], c.image[i], 1e-5) << "wall " << c.wall << " axis " << i;
        }
    }
    for (int wall : {NO_WALL, static_cast<int>(WallMax)}) {
        float modifier;
        bool valid = true;
        reflectPointOffWall({0, 0, 0}, room, dims, wall, &modifier, &valid);
        EXPECT_FALSE(valid);
    }
}

TEST(ImageSourceGeometry, ListenerInsideRoomIncludesTheSurface) {
    const float dims[3] = {4.0f, 3.0f, 5.0f};
    EXPECT_TRUE(isListenerInsideRoom({0, 0, 0}, dims));
    EXPECT_TRUE(isListenerInsideRoom({-2.0f, 1.5f, 2.5f}, dims));
    EXPECT_FALSE(isListenerInsideRoom({0, 0, 2.51f}, dims));
    EXPECT_FALSE(isListenerInsideRoom({-2.01f, 0, 0}, dims));
    EXPECT_FALSE(isListenerInsideRoom({std::nanf(""), 0, 0}, dims));
}

TEST_F(ImageSources, VisitsEveryImagePositionOnce) {
    // Lattice points within taxicab distance n: 25 up to level 2, 1561 up to level 10.
    for (auto levels : {std::pair<int, double>{1, 1.0}, {3, 25.0}, {11, 1561.0}}) {
        config.levelMax = levels.first;
        run({0.0f, 0.0f, 0.5f});
        EXPECT_NEAR(sum(left), levels.second, 1e-3) << "levelMax " << levels.first;
        EXPECT_NEAR(sum(right), levels.second, 1e-3) << "levelMax " << levels.first;
    }
    // Paths below levelMin are walked but not written.
    config.levelMin = 1;
    config.levelMax = 3;
    run({0.0f, 0.0f, 0.5f});
    EXPECT_NEAR(sum(left), 24.0, 1e-3);
}

TEST_F(ImageSources, ArrivalOffsetsWithAndWithoutTimeOfArrival) {
    floorOnly(0.5f);
    const TRX::Vector3f source(0.0f, 0.0f, 1.0f);
    const int direct = samplesFor(1.0f);
    const int floor = samplesFor(std::sqrt(17.0f)); // image at (0, -4, 1)

    run(source);
    EXPECT_EQ(directDelay, direct);
    EXPECT_EQ(impulsesOf(left), (std::vector<std::pair<int, float>>{{0, 1.0f}, {floor - direct, 0.5f}}));
    EXPECT_EQ(impulsesOf(right), impulsesOf(left));
    EXPECT_EQ(lastTouched, floor - direct + HRTF_LENGTH);

    config.timeOfArrivalEnabled = true;
    run(source);
    EXPECT_EQ(directDelay, 0);
    EXPECT_EQ(impulsesOf(left), (std::vector<std::pair<int, float>>{{direct, 1.0f}, {floor, 0.5f}}));
    EXPECT_EQ(lastTouched, floor + HRTF_LENGTH);
}

TEST_F(ImageSources, DistanceGainsAndMakeUp) {
    floorOnly(0.5f);
    const TRX::Vector3f source(0.0f, 0.0f, 1.5f);
    const float dDirect = 1.5f, dFloor = std::sqrt(16.0f + 2.25f);
    const int offset = samplesFor(dFloor) - samplesFor(dDirect);
    config.rangeMin = 0.5f;
    config.rangeMax = 20.0f;
    const float aDirect = trxAudioShared_CalculateInverseSquaredAttenuationNX3D(dDirect, 0.0f, 0.5f, 20.0f);
    const float aFloor = trxAudioShared_CalculateInverseSquaredAttenuationNX3D(dFloor, 0.0f, 0.5f, 20.0f);
    ASSERT_LT(aDirect, 1.0f);

    for (AttenuationMode mode : {AttenuationMode_None, AttenuationMode_Fixed}) {
        config.mode = mode;
        run(source);
        EXPECT_FLOAT_EQ(left[0], 1.0f);
        EXPECT_NEAR(left[static_cast<size_t>(offset)], 0.5f * aFloor / aDirect, 1e-6);
        EXPECT_FLOAT_EQ(makeup, 1.0f / aDirect);
    }
    config.mode = AttenuationMode_InverseSquared;
    run(source);
    EXPECT_FLOAT_EQ(left[0], aDirect);
    EXPECT_NEAR(left[static_cast<size_t>(offset)], 0.5f * aFloor, 1e-6);

    // Beyond the range the direct path keeps unit gain and silences the reflections.
    config.mode = AttenuationMode_None;
    config.rangeMax = 1.0f;
    run(source);
    EXPECT_EQ(makeup, 0.0f);
    EXPECT_EQ(impulsesOf(left), (std::vector<std::pair<int, float>>{{0, 1.0f}}));
}

TEST_F(ImageSources, ListenerOutsideTheRoomHearsTheDirectPathOnly) {
    config.levelMax = 4;
    // The room stays centred at the origin while the listener's own position
    // is tested, even though sources are taken relative to the listener.
    for (const TRX::Vector3f& at : {TRX::Vector3f(5.0f, 0.0f, 0.0f), TRX::Vector3f(0.0f, 2.0f, 0.0f)}) {
        context.listener.setOrientation(at, {0, 0, 1}, {0, 1, 0});
        run({0.0f, 0.0f, 0.5f});
        EXPECT_NEAR(sum(left), 1.0, 1e-6) << at.x << "," << at.y;
    }
    // A tail, which starts at level 3, is empty.
    config.levelMin = 3;
    run({0.0f, 0.0f, 0.5f});
    EXPECT_EQ(lastTouched, 0);
    EXPECT_EQ(sum(left), 0.0);

    context.listener.setOrientation({0.5f, 0.0f, 0.0f}, {0, 0, 1}, {0, 1, 0});
    run({0.0f, 0.0f, 0.5f});
    EXPECT_GT(sum(left), 0.0);
}

TEST_F(ImageSources, JitterStretchesReflectionsOnlyAndRepeatsPerSeed) {
    floorOnly(0.5f);
    context.settings.setReverbRandomizationEnabled(true);
    const TRX::Vector3f source(0.0f, 0.0f, 1.0f);
    const int direct = samplesFor(1.0f);
    const float floorDelay = 48000.0f * (std::sqrt(17.0f) / SPEED_OF_SOUND);
    bool varied = false;
    int firstOffset = -1;
    // Large seeds: the generator's first value from a small seed is tiny.
    for (uint32_t seed = 1000003; seed <= 20000060; seed += 1000003) {
        run(source, seed);
        const auto paths = impulsesOf(left);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0].first, 0);
        EXPECT_EQ(directDelay, direct);
        const int offset = paths[1].first;
        EXPECT_GE(offset, static_cast<int>(std::round(floorDelay)) - direct);
        EXPECT_LE(offset, static_cast<int>(std::round(floorDelay * 1.01f)) - direct);
        varied |= firstOffset >= 0 && offset != firstOffset;
        firstOffset = firstOffset < 0 ? offset : firstOffset;

        const std::vector<float> once = left;
        run(source, seed);
        EXPECT_EQ(left, once) << "seed " << seed;
    }
    EXPECT_TRUE(varied);
}

TEST_F(ImageSources, WritesStayInsideTheBuffersWhateverTheInput) {
    config.irLengthMax = 512;
    config.timeOfArrivalEnabled = true;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const float arrivesAt250 = 250.0f / 48000.0f * SPEED_OF_SOUND; // just inside the margin
    struct Case {
        float radius;
        bool heard;
    };
    // Heads whose interaural delays exceed the margin, up to past any buffer; a
    // head that is not finite counts as none.
    for (const Case& c : {Case{0.5f, true}, Case{nan, true}, Case{inf, true}, Case{1e30f, false}}) {
        context.snowmanConfig.headRadius = c.radius;
        run({0.0f, 0.0f, arrivesAt250});
        EXPECT_LE(lastTouched, config.irLengthMax) << c.radius;
        EXPECT_EQ(sum(left) + sum(right) > 0.0, c.heard) << c.radius;
    }
    // On the right, the left ear's delay (220 samples) runs past the end: its
    // write is cut there, not dropped.
    context.snowmanConfig.headRadius = 0.5f;
    run({arrivesAt250, 0.0f, 0.0f});
    EXPECT_EQ(lastTouched, config.irLengthMax);
    const auto heard = impulsesOf(left);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GT(heard[0].first + HRTF_LENGTH, config.irLengthMax);

    for (bool arrival : {true, false}) {
        config.timeOfArrivalEnabled = arrival;
        for (const TRX::Vector3f& p : {TRX::Vector3f(nan, 0, 1), TRX::Vector3f(0, inf, 1),
                                       TRX::Vector3f(1e30f, 0, 0), TRX::Vector3f(-inf, inf, 0)}) {
            run(p, 7, 3);
            EXPECT_EQ(lastTouched, 0) << p.x << "," << p.y;
            EXPECT_EQ(directDelay, 3);
            EXPECT_EQ(sum(left), 0.0);
        }
    }
}

// Six different walls, a room off the origin and a source near two of them:
// each image takes the coefficient of the wall it was mirrored in, and only a
// first-order image is weakened by its own wall's nearness (a second-order
// image carries the weakening of the first wall in the generation order).
// The reference walks the image lattice instead of the recursion.
TEST_F(ImageSources, EveryImageTakesItsOwnWallsCoefficient) {
    Room room;
    const float dims[3] = {4.0f, 3.0f, 5.0f};
    const float coefficients[WallMax] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}; // by WallIndex
    std::copy(dims, dims + 3, room.dimensions);
    std::copy(coefficients, coefficients + WallMax, room.reflectionCoefficients);
    room.position = {0.4f, -0.3f, 0.6f}; // the listener, at the origin, is off every mid-plane
    context.settings.setRoom(room);

    const TRX::Vector3f source(1.1f, 0.9f, -1.7f);
    const TRX::Vector3f inRoom = source - room.position; // 0.3 m below the ceiling, 0.2 m before the back
    // Weakening of the image in a wall: its distance from the source over a quarter of the dimension.
    auto nearness = [&](int wall) {
        const int axis = wall / 2;
        const float half = dims[axis] / 2.0f;
        const float g = wall % 2 == 0 ? half - inRoom[axis] : inRoom[axis] + half;
        return std::min(1.0f, g / (dims[axis] / 4.0f));
    };
    ASSERT_LT(nearness(WallUp), 1.0f);
    ASSERT_LT(nearness(WallBack), 1.0f);

    std::vector<float> expected(static_cast<size_t>(config.irLengthMax), 0.0f);
    const int direct = samplesFor(source.Length());
    for (int kx = -2; kx <= 2; ++kx) {
        for (int ky = -2; ky <= 2; ++ky) {
            for (int kz = -2; kz <= 2; ++kz) {
                const int k[3] = {kx, ky, kz};
                if (std::abs(kx) + std::abs(ky) + std::abs(kz) > 2) {
                    continue;
                }
                // Lattice image k on an axis: (-1)^k x + 2k half; +1 is the even wall
                // (right, up, forward), -1 the odd one, +-2 both.
                TRX::Vector3f image = room.position;
                float gain = 1.0f;
                std::vector<int> walls;
                for (int a = 0; a < 3; ++a) {
                    image[a] +=
                        (k[a] % 2 == 0 ? 1.0f : -1.0f) * inRoom[a] + static_cast<float>(k[a]) * dims[a];
                    if (k[a] == 1 || k[a] == -1) {
                        walls.push_back(2 * a + (k[a] < 0));
                    } else if (k[a] != 0) {
                        // Odd wall first for +2 (x + 4 half), even wall first for -2.
                        walls.push_back(2 * a + (k[a] > 0));
                        walls.push_back(2 * a + (k[a] < 0));
                    }
                }
                for (int w : walls) {
                    gain *= coefficients[w];
                }
                if (!walls.empty()) {
                    // Across two axes the lower wall number comes first.
                    const bool oneAxis = walls.size() == 1 || walls[0] / 2 == walls[1] / 2;
                    gain *= nearness(oneAxis ? walls[0] : std::min(walls[0], walls[1]));
                }
                expected[static_cast<size_t>(samplesFor(image.Length()) - direct)] += gain;
            }
        }
    }
    run(source);
    for (const std::vector<float>* ear : {&left, &right}) {
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR((*ear)[i], expected[i], 1e-6) << "sample " << i;
        }
    }
}
