/*
 * Exercises the room analyzer, which casts rays from the listener through a game callback, builds
 * a box-shaped target room from the hits and moves the current room towards it on each update. A
 * fake box scene answers the ray casts. It lives in a global because the callback is a plain
 * function pointer, so each test resets it through setBox or FakeScene(). Injected direction
 * sources, either seeded Gaussian directions or a fixed cycle, make the rays repeatable. The tests
 * cover convergence, the z flip between the engine and interface frames, sparse walls, non-finite
 * answers, the hit cache and the random helpers.
 */
#include "TRXAudio_RoomAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace TrxHQ;
using TRX::Vector3f;

namespace {

// The game's scene for the fake ray casts, in the interface frame (the
// callback is a plain function, so it lives here).
struct FakeScene {
    // Box corners in the interface frame, whose z is the engine's negated; setBox does the
    // conversion.
    Vector3f boxMin, boxMax;
    bool openRoof = false; // rays leaving through the top hit nothing
    // Incremented by boxRaycast and by the numbered answer in the cache test; the convergence test
    // expects ten per update.
    int calls = 0;
    trxAudioVector3f lastOrigin{}, lastDirection{};
};
FakeScene gScene;

// Answers from inside the box: the ray leaves through the face it reaches first along any axis it
// moves on. A miss returns without writing either output.
void boxRaycast(trxAudioVector3f origin, trxAudioVector3f direction, trxAudioVector3f* hitPoint,
                trxAudioVector3f* hitNormal) {
    ++gScene.calls;
    const Vector3f o(origin.x, origin.y, origin.z), d(direction.x, direction.y, direction.z);
    float exitT = std::numeric_limits<float>::infinity();
    int exitAxis = -1;
    // Per axis, the distance to the face the ray heads for, e.g. origin y 0.2, max y 2 and d.y 1
    // give t = 1.8.
    for (int a = 0; a < 3; ++a) {
        // An axis the ray does not move along cannot be the exit, and skipping it avoids a
        // division by zero.
        if (d[a] == 0.0f) {
            continue;
        }
        const float t = ((d[a] > 0.0f ? gScene.boxMax[a] : gScene.boxMin[a]) - o[a]) / d[a];
        // Strict comparison: at an edge or corner the lower axis wins.
        if (t < exitT) {
            exitT = t;
            exitAxis = a;
        }
    }
    // A zero direction has no exit, and with openRoof a ray leaving through the top is a miss.
    if (exitAxis < 0 || (gScene.openRoof && exitAxis == 1 && d.y > 0.0f)) {
        return;
    }
    const Vector3f p = o + d * exitT;
    Vector3f n;
    // The normal points back into the box, against the ray on the exit axis; the other components
    // stay as default-constructed.
    n[exitAxis] = d[exitAxis] > 0.0f ? -1.0f : 1.0f;
    *hitPoint = {p.x, p.y, p.z};
    *hitNormal = {n.x, n.y, n.z};
}

// Engine-frame box [min, max] as the interface-frame scene.
void setBox(const Vector3f& min, const Vector3f& max) {
    gScene = FakeScene();
    // Negating z swaps the corners, e.g. engine z in [-4, 6] becomes interface z in [-6, 4].
    gScene.boxMin = Vector3f(min.x, min.y, -max.z);
    gScene.boxMax = Vector3f(max.x, max.y, -min.z);
}

RoomAnalyzer::DirectionSource seededDirections(uint32_t seed) {
    // The generator is shared, so every copy of the returned function draws from one sequence and
    // a seed always gives the same rays.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng]() {
        // Three independent normal components, normalised, give a direction uniform over the
        // sphere.
        std::normal_distribution<float> n;
        return Vector3f(n(*rng), n(*rng), n(*rng)).Normalized();
    };
}

RoomAnalyzer::DirectionSource cycle(std::vector<Vector3f> directions) {
    // Shared index so the cycle advances across copies, wrapping round, e.g. ten entries repeat
    // every update.
    auto next = std::make_shared<size_t>(0);
    return [directions, next]() { return directions[(*next)++ % directions.size()]; };
}

void expectVectorNear(const Vector3f& actual, const Vector3f& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Only position, dimensions and coefficients are checked, not orientation.
bool roomIsFinite(const Room& r) {
    bool finite = std::isfinite(r.position.x) && std::isfinite(r.position.y) && std::isfinite(r.position.z);
    for (float v : r.dimensions) {
        finite = finite && std::isfinite(v);
    }
    for (float v : r.reflectionCoefficients) {
        finite = finite && std::isfinite(v);
    }
    return finite;
}

} // namespace

// With no callback the target is a 200 m cube on the listener with zero coefficients, and each
// update sets current to 0.2 × target + 0.8 × current, e.g. a 10 m side becomes 48 m, then 78.4 m.
TEST(RoomAnalyzer, WithoutCallbackApproachesA200MetreCubeByAFifth) {
    RoomAnalyzer analyzer;
    Room initial = AudioSettings().room();
    initial.orientation.M[0][1] = 0.5f; // kept as it is: never interpolated
    analyzer.initialize(initial);
    EXPECT_FALSE(analyzer.hasRaycastCallback());
    const Vector3f listener(1.0f, 2.0f, 3.0f);

    Room expected = initial;
    for (int update = 0; update < 3; ++update) {
        analyzer.updateRoom(listener);
        for (int a = 0; a < 3; ++a) {
            expected.dimensions[a] = 0.2f * 200.0f + 0.8f * expected.dimensions[a];
            expected.position[a] = 0.2f * listener[a] + 0.8f * expected.position[a];
        }
        for (float& c : expected.reflectionCoefficients) {
            c = 0.8f * c;
        }
        const Room target = analyzer.targetRoom();
        const Room room = analyzer.currentRoom();
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(target.dimensions[a], 200.0f);
            EXPECT_FLOAT_EQ(target.position[a], listener[a]);
            EXPECT_FLOAT_EQ(room.dimensions[a], expected.dimensions[a]) << update;
            EXPECT_FLOAT_EQ(room.position[a], expected.position[a]) << update;
        }
        for (int w = 0; w < WallMax; ++w) {
            EXPECT_EQ(target.reflectionCoefficients[w], 0.0f);
            EXPECT_FLOAT_EQ(room.reflectionCoefficients[w], expected.reflectionCoefficients[w]) << update;
        }
    }

    // copyCurrentRoomTo writes the whole current room into the settings, orientation included.
    AudioSettings settings;
    analyzer.copyCurrentRoomTo(settings);
    EXPECT_EQ(settings.room().dimensions[0], analyzer.currentRoom().dimensions[0]);
    EXPECT_EQ(settings.room().orientation.M[0][1], 0.5f);
}

TEST(RoomAnalyzer, ConvergesToTheWallsAndCentreOfABox) {
    // Engine box 8 × 3 × 10 m centred on (1, 0.5, 1); the listener at (1.5, 0.2, -1) is
    // off-centre, so the centre must come from the walls.
    setBox({-3.0f, -1.0f, -4.0f}, {5.0f, 2.0f, 6.0f});
    RoomAnalyzer analyzer;
    analyzer.initialize(AudioSettings().room());
    analyzer.setRaycastCallback(boxRaycast);
    analyzer.setDirectionSource(seededDirections(11));
    EXPECT_TRUE(analyzer.hasRaycastCallback());
    // 300 updates of ten rays each, hence 3000 calls, leave 0.8^300 of the initial error.
    for (int update = 0; update < 300; ++update) {
        analyzer.updateRoom({1.5f, 0.2f, -1.0f});
    }
    EXPECT_EQ(gScene.calls, 3000);
    const Room room = analyzer.currentRoom();
    expectVectorNear({room.dimensions[0], room.dimensions[1], room.dimensions[2]}, {8.0f, 3.0f, 10.0f}, 1e-3f,
                     "dimensions");
    expectVectorNear(room.position, {1.0f, 0.5f, 1.0f}, 1e-3f, "centre");
    for (float c : room.reflectionCoefficients) {
        EXPECT_NEAR(c, 0.97f, 1e-4f); // every ray hits a wall where it is expected
    }
}

TEST(RoomAnalyzer, CallbackSeesTheInterfaceFrame) {
    // Every ray forward and to the right; the game answers with a wall 7 m
    // ahead of its origin in its own frame (front = -z).
    struct Answer {
        static void cast(trxAudioVector3f origin, trxAudioVector3f direction, trxAudioVector3f* hitPoint,
                         trxAudioVector3f* hitNormal) {
            gScene.lastOrigin = origin;
            gScene.lastDirection = direction;
            *hitPoint = {4.0f, 2.0f, -7.0f};
            *hitNormal = {0.0f, 0.0f, 1.0f};
        }
    };
    gScene = FakeScene();
    RoomAnalyzer analyzer;
    analyzer.setRaycastCallback(Answer::cast);
    analyzer.setDirectionSource(cycle({Vector3f(0.6f, 0.0f, 0.8f)}));
    analyzer.updateRoom({1.0f, 2.0f, 3.0f});

    // Listener z 3 arrives as -3 and the direction (0.6, 0, 0.8) as (0.6, 0, -0.8). The answer's z
    // of -7 is engine z 7, 4 m ahead; with nothing behind, the back wall stays at 100 m, so the
    // depth is 104 and the centre z is 3 + (4 - 100) / 2 = -45.
    EXPECT_EQ(gScene.lastOrigin.z, -3.0f);
    EXPECT_EQ(gScene.lastDirection.x, 0.6f);
    EXPECT_EQ(gScene.lastDirection.z, -0.8f);
    // The hit lies 4 m ahead in the engine frame: the forward wall.
    const Room target = analyzer.targetRoom();
    EXPECT_FLOAT_EQ(target.dimensions[2], 4.0f + 100.0f);
    EXPECT_FLOAT_EQ(target.position.z, 3.0f + (4.0f - 100.0f) / 2.0f);
    // The hits come back in the interface frame.
    std::vector<trxAudioVector3f> points(3), normals(3);
    // Three of the ten cached hits are asked for and returned, still in the callback's frame.
    EXPECT_EQ(analyzer.copyRaycastHits(points.data(), normals.data(), 3), 3);
    EXPECT_EQ(points[2].z, -7.0f);
    EXPECT_EQ(normals[2].z, 1.0f);
}

TEST(RoomAnalyzer, WallWithFewHitsIsPutFarAway) {
    // Ten rays per update towards the ceiling, k of which hit it 2 m above the
    // listener (the others leave through an open roof).
    struct Case {
        int hitsPerTen;
        float upDistance, upCoefficient;
    } cases[] = {
        {0, 100.0f, 0.0f},
        {3, 100.0f, 0.3f * (100.0f - 98.0f) / 100.0f}, // a ratio of 0.3 is not enough
        {4, 2.0f, 0.4f},
    };
    // The hitting ray has x > 0 and meets the ceiling about 2.04 m along it; HalfRoof drops the
    // missing ray, whose x < 0, unanswered.
    const Vector3f hitting = Vector3f(0.2f, 1.0f, 0.0f).Normalized();
    const Vector3f missing = Vector3f(-0.2f, 1.0f, 0.0f).Normalized();
    for (const Case& c : cases) {
        // Reset for each case: a 100 m box whose ceiling is 2 m above the listener.
        setBox({-50.0f, -50.0f, -50.0f}, {50.0f, 2.0f, 50.0f});
        std::vector<Vector3f> directions(10, missing);
        std::fill(directions.begin(), directions.begin() + c.hitsPerTen, hitting);
        struct HalfRoof {
            static void cast(trxAudioVector3f o, trxAudioVector3f d, trxAudioVector3f* p,
                             trxAudioVector3f* n) {
                if (d.x > 0.0f) {
                    boxRaycast(o, d, p, n);
                }
            }
        };
        RoomAnalyzer analyzer;
        analyzer.setRaycastCallback(HalfRoof::cast);
        analyzer.setDirectionSource(cycle(directions));
        analyzer.updateRoom({0.0f, 0.0f, 0.0f});
        const Room target = analyzer.targetRoom();
        // With three hits in ten the ceiling stays at 100 m and only its coefficient rises, to 0.3
        // × 2 / 100 = 0.006; four hits place it at 2 m with coefficient 0.4.
        EXPECT_NEAR(target.dimensions[1], c.upDistance + 100.0f, 1e-4f) << c.hitsPerTen;
        EXPECT_NEAR(target.reflectionCoefficients[WallUp], c.upCoefficient, 1e-5f) << c.hitsPerTen;
        EXPECT_EQ(target.dimensions[0], 200.0f) << "walls without rays stay at 100 m";
    }
}

TEST(RoomAnalyzer, AnswersThatAreNotFiniteLeaveTheRoomFinite) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Answers {
        static void nanPoint(trxAudioVector3f, trxAudioVector3f, trxAudioVector3f* p, trxAudioVector3f* n) {
            *p = {nan, 0.0f, 0.0f};
            *n = {1.0f, 0.0f, 0.0f};
        }
        static void infNormal(trxAudioVector3f, trxAudioVector3f, trxAudioVector3f* p, trxAudioVector3f* n) {
            *p = {1.0f, 1.0f, 1.0f};
            *n = {0.0f, -inf, 0.0f};
        }
        static void nanNormal(trxAudioVector3f, trxAudioVector3f, trxAudioVector3f* p, trxAudioVector3f* n) {
            *p = {1.0f, 1.0f, 1.0f};
            *n = {nan, nan, nan};
        }
        // Finite, but its square overflows: the estimate itself is not finite.
        static void farPoint(trxAudioVector3f, trxAudioVector3f d, trxAudioVector3f* p, trxAudioVector3f* n) {
            *p = {d.x * 1e30f, d.y * 1e30f, d.z * 1e30f};
            *n = {-d.x, -d.y, -d.z};
        }
    };
    // Each case is one update of ten seeded rays. A non-finite point or normal is cached as an
    // all-zero hit. The far point is cached as it came, but after that update the current room's
    // width is unchanged.
    struct Case {
        TRXA_RAYCAST_CALLBACK callback;
        bool countsAsMiss;
        const char* what;
    } cases[] = {
        {Answers::nanPoint, true, "NaN hit point"},
        {Answers::infNormal, true, "infinite normal"},
        {Answers::nanNormal, true, "NaN normal"},
        {Answers::farPoint, false, "hit point beyond float range squared"},
    };
    const Room initial = AudioSettings().room();
    for (const Case& c : cases) {
        RoomAnalyzer analyzer;
        analyzer.initialize(initial);
        analyzer.setRaycastCallback(c.callback);
        analyzer.setDirectionSource(seededDirections(3));
        analyzer.updateRoom({0.0f, 0.0f, 0.0f});
        const Room room = analyzer.currentRoom();
        EXPECT_TRUE(roomIsFinite(room)) << c.what;
        std::vector<trxAudioVector3f> points(10), normals(10);
        analyzer.copyRaycastHits(points.data(), normals.data(), 10);
        for (int i = 0; i < 10; ++i) {
            const bool zero = points[i].x == 0.0f && points[i].y == 0.0f && points[i].z == 0.0f &&
                              normals[i].x == 0.0f && normals[i].y == 0.0f && normals[i].z == 0.0f;
            EXPECT_EQ(zero, c.countsAsMiss) << c.what << " ray " << i;
        }
        if (!c.countsAsMiss) {
            EXPECT_EQ(room.dimensions[0], initial.dimensions[0]) << c.what << ": not approached";
        }
    }

    RoomAnalyzer lost;
    lost.initialize(initial);
    // A NaN listener with no callback must still leave the room finite.
    lost.updateRoom({nan, 0.0f, 0.0f});
    EXPECT_TRUE(roomIsFinite(lost.currentRoom())) << "listener position not finite";
}

TEST(RoomAnalyzer, ListenerPassingAHitTurnsItIntoAMiss) {
    // A wall 5 m ahead; every ray straight ahead.
    setBox({-50.0f, -50.0f, -50.0f}, {50.0f, 50.0f, 5.0f});
    RoomAnalyzer analyzer;
    analyzer.setRaycastCallback(boxRaycast);
    analyzer.setDirectionSource(cycle({Vector3f(0.0f, 0.0f, 1.0f)}));
    analyzer.updateRoom({0.0f, 0.0f, 0.0f});
    // Ten hits on the face 5 m ahead give a depth of 5 + 100.
    EXPECT_FLOAT_EQ(analyzer.targetRoom().dimensions[2], 105.0f);

    // Past the wall, casting into nothing: the ten old hits count as misses
    // too, so the forward wall has no hits at all.
    analyzer.setRaycastCallback(nullptr);
    // At z = 6 the listener is past every cached hit, so the forward side reverts to 100 m and the
    // depth to 200.
    analyzer.updateRoom({0.0f, 0.0f, 6.0f});
    EXPECT_FLOAT_EQ(analyzer.targetRoom().dimensions[2], 200.0f);
    std::vector<trxAudioVector3f> points(10), normals(10);
    analyzer.copyRaycastHits(points.data(), normals.data(), 10);
    // The cached points keep their interface z of -5, but their normals now read zero.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(points[i].z, -5.0f) << i;
        EXPECT_EQ(normals[i].z, 0.0f) << i;
    }
}

TEST(RoomAnalyzer, CacheKeepsTheLast2048Rays) {
    struct Numbered {
        // Each answer carries its ray's number.
        static void cast(trxAudioVector3f, trxAudioVector3f, trxAudioVector3f* p, trxAudioVector3f* n) {
            *p = {static_cast<float>(gScene.calls++), 1.0f, 1.0f};
            *n = {0.0f, -1.0f, 0.0f};
        }
    };
    // Each answer carries its call number in x, so the cache shows which rays survived.
    gScene = FakeScene();
    RoomAnalyzer analyzer;
    analyzer.setRaycastCallback(Numbered::cast);
    // 205 updates × 10 rays = 2050: the 2048-slot ring wraps, so rays 2048 and 2049 overwrite
    // slots 0 and 1 while slot 2 keeps ray 2, and the copy comes out in slot order.
    for (int update = 0; update < 205; ++update) {
        analyzer.updateRoom({0.0f, 0.0f, 0.0f});
    }
    std::vector<trxAudioVector3f> points(4096), normals(4096);
    EXPECT_EQ(analyzer.copyRaycastHits(points.data(), normals.data(), 4096), 2048);
    EXPECT_EQ(points[0].x, 2048.0f);
    EXPECT_EQ(points[1].x, 2049.0f);
    EXPECT_EQ(points[2].x, 2.0f);
    EXPECT_EQ(points[2047].x, 2047.0f);

    // A zero or negative count returns 0 and writes nothing.
    trxAudioVector3f untouched = {7.0f, 7.0f, 7.0f};
    EXPECT_EQ(analyzer.copyRaycastHits(&untouched, &untouched, 0), 0);
    EXPECT_EQ(analyzer.copyRaycastHits(&untouched, &untouched, -3), 0);
    EXPECT_EQ(untouched.x, 7.0f);
}

TEST(RoomAnalyzer, RandomDirectionsAreUniformUnitVectors) {
    constexpr int count = 20000;
    Vector3f mean;
    int upperQuarter = 0;
    for (int i = 0; i < count; ++i) {
        const Vector3f d = randomDirection();
        ASSERT_NEAR(d.Length(), 1.0f, 1e-5f);
        mean += d * (1.0f / count);
        // Counts the cap above y = 0.5, which should hold a quarter of the directions.
        upperQuarter += d.y > 0.5f ? 1 : 0;
        const float v = randomValue(-2.0f, 3.0f);
        ASSERT_GE(v, -2.0f);
        ASSERT_LE(v, 3.0f);
    }
    expectVectorNear(mean, Vector3f(), 0.03f, "mean direction");
    // y is uniform in [-1, 1) on the unit sphere.
    EXPECT_NEAR(upperQuarter / static_cast<float>(count), 0.25f, 0.02f);
}
