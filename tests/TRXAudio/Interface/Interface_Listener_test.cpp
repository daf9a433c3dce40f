/*
 * Checks how the listener, the box room and the raycast room model cross the interface, whose
 * frame has z negated relative to the engine's. Positions and directions are set through the
 * interface and read back either through the interface or straight from the engine, which engineOf
 * reaches. The room model tests register boxRaycast, which answers every ray against the
 * axis-aligned box held in gScene. They also give the engine's room analyzer a seeded direction
 * source so its rays repeat from run to run. rotate serves as a separate reference for the pose
 * conversion.
 */
#include "InterfaceFixture.h"

#include "TRXAudio_HRTFContext.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using TRX::Vector3f;

namespace {

// Signatures that expectLog takes as the names of the reporting functions.
const std::string kSetVectors =
    "trxResult trxAudio_SetListenerVectors(trxAudioContext, float, float, float, float, "
    "float, float, float, float, float)";
const std::string kGetVectors =
    "trxResult trxAudio_GetListenerVectors(trxAudioContext, float*, float*, float*, "
    "float*, float*, float*, float*, float*, float*)";
const std::string kPose =
    "trxResult trxAudio_GetTransformFromPose(const trxPosef*, float*, float*, float*, float*)";
const std::string kPoseState =
    "trxResult trxAudio_SetListenerPoseStatef(trxAudioContext, const trxPoseStatef*)";
const std::string kSetRoom =
    "trxResult trxAudio_SetSimpleBoxRoomParameters(trxAudioContext, const trxAudioBoxRoomParameters*)";
const std::string kGetRoom =
    "trxResult trxAudio_GetSimpleBoxRoomParameters(trxAudioContext, trxAudioBoxRoomParameters*)";
const std::string kRaycast =
    "trxResult trxAudio_AssignRaycastCallback(trxAudioContext, TRXA_RAYCAST_CALLBACK)";
const std::string kUpdateRoom = "trxResult trxAudio_UpdateRoomModel(trxAudioContext)";
const std::string kRoomDimensions =
    "trxResult trxAudio_GetRoomDimensions(trxAudioContext, float*, float*, trxAudioVector3f*)";
const std::string kRaycastHits =
    "trxResult trxAudio_GetRaycastHits(trxAudioContext, trxAudioVector3f*, trxAudioVector3f*, int)";

// Reaches the engine behind a context through the internal-context getter, so tests can read what
// the interface stored after its frame conversion.
TrxHQ::HRTFContext& engineOf(trxAudioContext context) {
    void* internal = nullptr;
    EXPECT_EQ(trxAudio_GetInternalContext(context, &internal), 0);
    return *static_cast<TrxHQ::HRTFContext*>(internal);
}

// A tolerance of 0 demands exact equality, which the tests use where the conversion is only a sign
// change or a normalisation of axis-aligned vectors.
void expectVector(const Vector3f& actual, const Vector3f& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Argument order follows the parameter struct: left, right, up, down, behind, front, then width,
// height and depth. The size field is always the struct size, which the getter test shows is 40.
trxAudioBoxRoomParameters boxRoom(float left, float right, float up, float down, float behind, float front,
                                  float width = 6.0f, float height = 2.5f, float depth = 9.0f) {
    return {sizeof(trxAudioBoxRoomParameters), left, right, up, down, behind, front, width, height, depth};
}

trxResult setBox(trxAudioContext context, const trxAudioBoxRoomParameters& params) {
    return trxAudio_SetSimpleBoxRoomParameters(context, &params);
}

// The game's scene: an axis-aligned box in the interface frame. Rays leave it
// through one face, whose inward normal is the answer.
struct Scene {
    // Corners of the box in the game's frame; calls counts callback invocations and lastOrigin
    // keeps the last ray origin exactly as the game received it.
    Vector3f boxMin, boxMax;
    int calls = 0;
    trxAudioVector3f lastOrigin{};
};
// Global because the callback is a plain function pointer with no user data; each test resets it
// with Scene() before registering.
Scene gScene;

// Finds where the ray leaves the box. Along each axis the ray moves on, it takes the distance to
// the face ahead, and the smallest one names the exit face. From origin (0, 0, 0) heading (1, 0,
// 0) in a box whose max x is 5, t is 5, the hit is (5, 0, 0) and the normal is (-1, 0, 0),
// pointing back inside. A zero direction leaves both outputs unwritten.
void boxRaycast(trxAudioVector3f origin, trxAudioVector3f direction, trxAudioVector3f* hitPoint,
                trxAudioVector3f* hitNormal) {
    ++gScene.calls;
    gScene.lastOrigin = origin;
    const Vector3f o(origin.x, origin.y, origin.z), d(direction.x, direction.y, direction.z);
    float exitT = std::numeric_limits<float>::infinity();
    int exitAxis = -1;
    for (int a = 0; a < 3; ++a) {
        if (d[a] != 0.0f) {
            const float t = ((d[a] > 0.0f ? gScene.boxMax[a] : gScene.boxMin[a]) - o[a]) / d[a];
            if (t < exitT) {
                exitT = t;
                exitAxis = a;
            }
        }
    }
    if (exitAxis < 0) {
        return;
    }
    const Vector3f p = o + d * exitT;
    Vector3f n;
    // The normal points against the travel along the exit axis, so it faces into the box; the
    // other two components are left as constructed.
    n[exitAxis] = d[exitAxis] > 0.0f ? -1.0f : 1.0f;
    *hitPoint = {p.x, p.y, p.z};
    *hitNormal = {n.x, n.y, n.z};
}

// The generator sits in a shared_ptr so every copy of the returned function draws from one
// sequence. Normalising three independent standard normal draws gives a direction uniform over the
// sphere, and a fixed seed repeats it exactly.
TrxHQ::RoomAnalyzer::DirectionSource seededDirections(uint32_t seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng]() {
        std::normal_distribution<float> n;
        return Vector3f(n(*rng), n(*rng), n(*rng)).Normalized();
    };
}

// v rotated by the unit quaternion (x, y, z, w), without a matrix.
Vector3f rotate(const trxQuatf& q, const Vector3f& v) {
    // With u the vector part, t = 2 u × v and the result v + w t + u × t rotates v by a unit
    // quaternion; for the identity (0, 0, 0, 1), t is zero and v comes back unchanged.
    const Vector3f u(q.x, q.y, q.z);
    const Vector3f t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}

} // namespace

using InterfaceListener = InterfaceTest;

TEST_F(InterfaceListener, RefusesMissingContextOrPointers) {
    trxAudioContext context = create();
    trxAudioContext_ bare{}; // no source array: not initialised
    float f[9];
    trxAudioVector3f v[2];
    trxAudioBoxRoomParameters params = boxRoom(0, 0, 0, 0, 0, 0);
    trxPoseStatef poseState{};
    // Both a null handle and a bare record without its source array are refused by every function
    // here, each with a log entry.
    for (trxAudioContext c : {static_cast<trxAudioContext>(nullptr), &bare}) {
        EXPECT_EQ(trxAudio_SetListenerVectors(c, 0, 0, 0, 0, 0, -1, 0, 1, 0), 2001);
        expectLog(kSetVectors, "Invalid parameter");
        EXPECT_EQ(trxAudio_GetListenerVectors(c, f, f + 1, f + 2, f + 3, f + 4, f + 5, f + 6, f + 7, f + 8),
                  2001);
        expectLog(kGetVectors, "Invalid parameter");
        EXPECT_EQ(trxAudio_SetListenerPoseStatef(c, &poseState), 2001);
        expectLog(kPoseState, "Invalid parameter");
        EXPECT_EQ(trxAudio_SetSimpleBoxRoomParameters(c, &params), 2001);
        expectLog(kSetRoom, "Invalid parameter");
        EXPECT_EQ(trxAudio_GetSimpleBoxRoomParameters(c, &params), 2001);
        expectLog(kGetRoom, "Invalid parameter");
        EXPECT_EQ(trxAudio_AssignRaycastCallback(c, boxRaycast), 2001);
        expectLog(kRaycast, "Invalid parameter");
        EXPECT_EQ(trxAudio_UpdateRoomModel(c), 2001);
        expectLog(kUpdateRoom, "Invalid parameter");
        EXPECT_EQ(trxAudio_GetRoomDimensions(c, f, f + 3, v), 2001);
        expectLog(kRoomDimensions, "Invalid parameter");
        EXPECT_EQ(trxAudio_GetRaycastHits(c, v, v + 1, 1), 2001);
        expectLog(kRaycastHits, "Invalid parameter");
    }

    // Each of the nine outputs is made null in turn; any one of them is enough for a refusal.
    for (int missing = 0; missing < 9; ++missing) {
        float* p[9];
        for (int i = 0; i < 9; ++i) {
            p[i] = i == missing ? nullptr : f + i;
        }
        EXPECT_EQ(trxAudio_GetListenerVectors(context, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]),
                  2001);
        expectLog(kGetVectors, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_SetListenerPoseStatef(context, nullptr), 2001);
    expectLog(kPoseState, "Invalid parameter");
    EXPECT_EQ(trxAudio_SetSimpleBoxRoomParameters(context, nullptr), 2001);
    expectLog(kSetRoom, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetSimpleBoxRoomParameters(context, nullptr), 2001);
    expectLog(kGetRoom, "Invalid parameter");
    // The same holds for each of the three room-dimension outputs.
    for (int missing = 0; missing < 3; ++missing) {
        EXPECT_EQ(trxAudio_GetRoomDimensions(context, missing == 0 ? nullptr : f,
                                             missing == 1 ? nullptr : f + 3, missing == 2 ? nullptr : v),
                  2001);
        expectLog(kRoomDimensions, "Invalid parameter");
    }
    EXPECT_EQ(trxAudio_GetRaycastHits(context, nullptr, v, 1), 2001);
    expectLog(kRaycastHits, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetRaycastHits(context, v, nullptr, 1), 2001);
    expectLog(kRaycastHits, "Invalid parameter");
}

TEST_F(InterfaceListener, ListenerVectorsCrossTheBoundaryWithZNegated) {
    trxAudioContext context = create();
    // Interface position (1, 2, 3) reaches the engine as (1, 2, -3), and forward (0, 0, -2) as (0,
    // 0, 1), scaled to unit length; up (0, 3, 0) becomes (0, 1, 0).
    ASSERT_EQ(trxAudio_SetListenerVectors(context, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, -2.0f, 0.0f, 3.0f, 0.0f), 0);
    Vector3f position, forward, up;
    engineOf(context).listener.getOrientation(&position, &forward, &up);
    expectVector(position, {1.0f, 2.0f, -3.0f}, 0.0f, "engine position");
    expectVector(forward, {0.0f, 0.0f, 1.0f}, 0.0f, "engine forward is +z");
    expectVector(up, {0.0f, 1.0f, 0.0f}, 0.0f, "engine up");

    float p[3], fw[3], u[3];
    // Reading back negates z again but returns the normalised directions, not the lengths that
    // were given.
    ASSERT_EQ(trxAudio_GetListenerVectors(context, p, p + 1, p + 2, fw, fw + 1, fw + 2, u, u + 1, u + 2), 0);
    expectVector({p[0], p[1], p[2]}, {1.0f, 2.0f, 3.0f}, 0.0f, "position back");
    expectVector({fw[0], fw[1], fw[2]}, {0.0f, 0.0f, -1.0f}, 0.0f, "forward back, normalised");
    expectVector({u[0], u[1], u[2]}, {0.0f, 1.0f, 0.0f}, 0.0f, "up back, normalised");

    // A zero vector is not made a NaN.
    ASSERT_EQ(trxAudio_SetListenerVectors(context, 0, 0, 0, 0, 0, 0, 0, 1, 0), 0);
    ASSERT_EQ(trxAudio_GetListenerVectors(context, p, p + 1, p + 2, fw, fw + 1, fw + 2, u, u + 1, u + 2), 0);
    expectVector({fw[0], fw[1], fw[2]}, {0.0f, 0.0f, 0.0f}, 0.0f, "zero forward");
    expectNoLog();
}

TEST_F(InterfaceListener, PoseGivesTheRotatedAxesInTheInterfaceFrame) {
    float vx[3], vy[3], vz[3], pos[3];
    const trxPosef identity = {{0, 0, 0, 1}, {1, 2, 3}};
    // The identity pose gives the x and y axes unchanged and z as (0, 0, -1), since the axes come
    // out in the interface frame; the position is passed through with z as given.
    ASSERT_EQ(trxAudio_GetTransformFromPose(&identity, vx, vy, vz, pos), 0);
    expectVector({vx[0], vx[1], vx[2]}, {1, 0, 0}, 0.0f, "Vx");
    expectVector({vy[0], vy[1], vy[2]}, {0, 1, 0}, 0.0f, "Vy");
    expectVector({vz[0], vz[1], vz[2]}, {0, 0, -1}, 0.0f, "Vz");
    expectVector({pos[0], pos[1], pos[2]}, {1, 2, 3}, 0.0f, "position keeps its z");

    // Arbitrary unit quaternions against a rotation without a matrix.
    const trxQuatf turns[] = {{0.0f, 0.38268343f, 0.0f, 0.92387953f},
                              {0.5f, 0.5f, 0.5f, 0.5f},
                              {0.18257419f, -0.36514837f, 0.54772256f, 0.73029674f}};
    // The first turn is 45 degrees about y and the second 120 degrees about the (1, 1, 1)
    // diagonal. Each output axis must equal the reference rotation of the matching unit vector
    // with z negated, to within 1e-6.
    for (const trxQuatf& q : turns) {
        const trxPosef pose = {q, {0, 0, 0}};
        ASSERT_EQ(trxAudio_GetTransformFromPose(&pose, vx, vy, vz, pos), 0);
        const float* axes[3] = {vx, vy, vz};
        for (int a = 0; a < 3; ++a) {
            Vector3f unit;
            unit[a] = 1.0f;
            const Vector3f r = rotate(q, unit);
            expectVector({axes[a][0], axes[a][1], axes[a][2]}, {r.x, r.y, -r.z}, 1e-6f, "rotated axis");
        }
    }

    // A null pose or a null position output is refused with 2001.
    EXPECT_EQ(trxAudio_GetTransformFromPose(nullptr, vx, vy, vz, pos), 2001);
    expectLog(kPose, "Invalid parameter");
    EXPECT_EQ(trxAudio_GetTransformFromPose(&identity, vx, vy, vz, nullptr), 2001);
    expectLog(kPose, "Invalid parameter");
}

TEST_F(InterfaceListener, PoseStatePlacesTheListener) {
    trxAudioContext context = create();
    trxPoseStatef state{};
    // Only the pose is used. Position (1, 2, 3) lands at (1, 2, -3) in the engine, and the
    // identity orientation faces engine +z with y up, the same result as the vectors (0, 0, -1)
    // and (0, 1, 0) give.
    state.ThePose = {{0, 0, 0, 1}, {1, 2, 3}};
    state.LinearVelocity = {100, 100, 100}; // not used
    ASSERT_EQ(trxAudio_SetListenerPoseStatef(context, &state), 0);
    Vector3f position, forward, up;
    engineOf(context).listener.getOrientation(&position, &forward, &up);
    expectVector(position, {1, 2, -3}, 0.0f, "position");
    expectVector(forward, {0, 0, 1}, 0.0f, "forward");
    expectVector(up, {0, 1, 0}, 0.0f, "up");
}

TEST_F(InterfaceListener, BoxRoomMapsWallsAndClampsCoefficients) {
    trxAudioContext context = create();
    // The engine orders walls right, left, up, down, forward, back, so left 0.1 lands at index 1,
    // right 0.2 at index 0, front 0.6 at index 4 and behind 0.5 at index 5.
    ASSERT_EQ(setBox(context, boxRoom(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f)), 0);
    const TrxHQ::Room& room = engineOf(context).settings.room();
    const float expected[WallMax] = {0.2f, 0.1f, 0.3f,
                                     0.4f, 0.6f, 0.5f}; // right, left, up, down, forward, back
    for (int w = 0; w < WallMax; ++w) {
        EXPECT_EQ(room.reflectionCoefficients[w], expected[w]) << w;
    }
    EXPECT_EQ(room.dimensions[0], 6.0f);
    EXPECT_EQ(room.dimensions[1], 2.5f);
    EXPECT_EQ(room.dimensions[2], 9.0f);

    trxAudioBoxRoomParameters back{};
    ASSERT_EQ(trxAudio_GetSimpleBoxRoomParameters(context, &back), 0);
    EXPECT_EQ(back.brp_Size, 40u);
    const trxAudioBoxRoomParameters given = boxRoom(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f);
    // The getter hands back the same bytes that were set, size field included.
    EXPECT_EQ(std::memcmp(&back, &given, sizeof back), 0);

    struct Clamp {
        float given, stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values above 0.95 up to 1.0 are stored as 0.95, negative zero as positive zero and NaN as 0.
    for (const Clamp& c : {Clamp{0.97f, 0.95f}, Clamp{1.0f, 0.95f}, Clamp{0.95f, 0.95f}, Clamp{0.0f, 0.0f},
                           Clamp{-0.0f, 0.0f}, Clamp{nan, 0.0f}}) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(
            setBox(context, boxRoom(c.given, c.given, c.given, c.given, c.given, c.given, -4.0f, 3.0f, 5.0f)),
            0);
        ASSERT_EQ(trxAudio_GetSimpleBoxRoomParameters(context, &back), 0);
        for (float stored : {back.brp_ReflectLeft, back.brp_ReflectRight, back.brp_ReflectUp,
                             back.brp_ReflectDown, back.brp_ReflectBehind, back.brp_ReflectFront}) {
            EXPECT_EQ(stored, c.stored);
            EXPECT_FALSE(std::signbit(stored));
        }
        EXPECT_EQ(back.brp_Width, -4.0f) << "dimensions are not tested";
    }
    expectNoLog();
}

TEST_F(InterfaceListener, BoxRoomRefusalsLeaveTheRoomAsItWas) {
    trxAudioContext context = create();
    const TrxHQ::Room before = engineOf(context).settings.room();
    for (int wall = 0; wall < 6; ++wall) {
        // Any single wall just above 1 or just below 0 refuses the whole call, while 1.0 itself is
        // clamped in the test above.
        for (float bad : {1.01f, -0.01f}) {
            float c[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
            c[wall] = bad;
            EXPECT_EQ(setBox(context, boxRoom(c[0], c[1], c[2], c[3], c[4], c[5])), 2001);
            expectLog(kSetRoom, "Reflection parameter out of range, must be between 0 and 0.95");
        }
    }
    trxAudioBoxRoomParameters wrongSize = boxRoom(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    // Any size but the struct's own is refused, with its own message.
    wrongSize.brp_Size = 36;
    EXPECT_EQ(trxAudio_SetSimpleBoxRoomParameters(context, &wrongSize), 2001);
    expectLog(kSetRoom, "Param size invalid -- mismatched versions?");
    EXPECT_EQ(std::memcmp(&engineOf(context).settings.room(), &before, sizeof before), 0);

    // The getter fills in the size whatever the caller put there.
    ASSERT_EQ(trxAudio_GetSimpleBoxRoomParameters(context, &wrongSize), 0);
    EXPECT_EQ(wrongSize.brp_Size, 40u);
    // Up 0.5 and down 0.1 are the new context's defaults, so none of the refused calls changed the
    // room.
    EXPECT_EQ(wrongSize.brp_ReflectUp, 0.5f);
    EXPECT_EQ(wrongSize.brp_ReflectDown, 0.1f);
}

TEST_F(InterfaceListener, RegisteredCallbackSilentlyRefusesBoxRooms) {
    trxAudioContext context = create();
    const TrxHQ::Room before = engineOf(context).settings.room();
    ASSERT_EQ(trxAudio_AssignRaycastCallback(context, boxRaycast), 0);
    // With a callback registered the box is refused with 2001 and no log entry, and the room stays
    // as it was.
    EXPECT_EQ(setBox(context, boxRoom(0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f)), 2001);
    expectNoLog();
    EXPECT_EQ(std::memcmp(&engineOf(context).settings.room(), &before, sizeof before), 0);

    // The size is still checked first, with its message.
    trxAudioBoxRoomParameters wrongSize = boxRoom(0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f);
    wrongSize.brp_Size = 41;
    EXPECT_EQ(trxAudio_SetSimpleBoxRoomParameters(context, &wrongSize), 2001);
    expectLog(kSetRoom, "Param size invalid -- mismatched versions?");

    // Unregistering with null makes box rooms accepted again.
    ASSERT_EQ(trxAudio_AssignRaycastCallback(context, nullptr), 0);
    EXPECT_EQ(setBox(context, boxRoom(0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f)), 0);
    EXPECT_EQ(engineOf(context).settings.room().reflectionCoefficients[WallUp], 0.1f);
}

TEST_F(InterfaceListener, RoomModelFollowsTheGamesBox) {
    trxAudioContext context = create();
    TrxHQ::HRTFContext& engine = engineOf(context);
    engine.roomAnalyzer.setDirectionSource(seededDirections(5));
    // Engine-frame box x -3..5, y -1..2, z -4..6; the game sees z negated.
    gScene = Scene();
    gScene.boxMin = {-3.0f, -1.0f, -6.0f};
    gScene.boxMax = {5.0f, 2.0f, 4.0f};
    ASSERT_EQ(trxAudio_AssignRaycastCallback(context, boxRaycast), 0);
    // Listener at interface (1.5, 0.2, 1.0), that is engine z -1.0, inside the box.
    ASSERT_EQ(trxAudio_SetListenerVectors(context, 1.5f, 0.2f, 1.0f, 0, 0, -1, 0, 1, 0), 0);

    ASSERT_EQ(trxAudio_UpdateRoomModel(context), 0);
    // The first update asks the game for 10 rays, the last of them starting at the listener.
    EXPECT_EQ(gScene.calls, 10);
    EXPECT_EQ(gScene.lastOrigin.x, 1.5f);
    EXPECT_EQ(gScene.lastOrigin.z, 1.0f) << "the game gets the listener in its own frame";
    // Each update moves the context's room, not just the estimator's.
    const TrxHQ::Room estimate = engine.roomAnalyzer.currentRoom();
    EXPECT_EQ(std::memcmp(&engine.settings.room(), &estimate, sizeof estimate), 0);

    // 299 more updates let the estimate settle within the 1e-3 that the checks below allow.
    for (int update = 1; update < 300; ++update) {
        ASSERT_EQ(trxAudio_UpdateRoomModel(context), 0);
    }
    float dimensions[3], coefficients[6];
    trxAudioVector3f centre{};
    ASSERT_EQ(trxAudio_GetRoomDimensions(context, dimensions, coefficients, &centre), 0);
    // Expected from the box: 5 - (-3) = 8, 2 - (-1) = 3 and 4 - (-6) = 10. The centre's interface
    // z is (-6 + 4) / 2 = -1, which the engine holds as +1.
    expectVector({dimensions[0], dimensions[1], dimensions[2]}, {8.0f, 3.0f, 10.0f}, 1e-3f, "dimensions");
    expectVector({centre.x, centre.y, centre.z}, {1.0f, 0.5f, -1.0f}, 1e-3f, "centre, interface frame");
    const TrxHQ::Room& room = engine.settings.room();
    EXPECT_FLOAT_EQ(room.position.z, 1.0f);
    // The coefficients reported are the ones the context now uses.
    for (int w = 0; w < WallMax; ++w) {
        EXPECT_EQ(coefficients[w], room.reflectionCoefficients[w]) << w;
    }
    expectNoLog();
}

TEST_F(InterfaceListener, RaycastHitsComeBackInTheInterfaceFrame) {
    trxAudioContext context = create();
    TrxHQ::HRTFContext& engine = engineOf(context);
    engine.roomAnalyzer.setDirectionSource(seededDirections(9));
    gScene = Scene();
    gScene.boxMin = {-2.0f, -1.0f, -7.0f};
    gScene.boxMax = {2.0f, 3.0f, 1.0f};
    ASSERT_EQ(trxAudio_AssignRaycastCallback(context, boxRaycast), 0);
    ASSERT_EQ(trxAudio_UpdateRoomModel(context), 0);

    const trxAudioVector3f sentinel = {7.0f, 7.0f, 7.0f};
    std::vector<trxAudioVector3f> points(3000, sentinel), normals(3000, sentinel);
    // A length of 0 or a negative length is not an error and writes nothing.
    ASSERT_EQ(trxAudio_GetRaycastHits(context, points.data(), normals.data(), 0), 0);
    EXPECT_EQ(points[0].x, 7.0f) << "length 0 writes nothing";
    ASSERT_EQ(trxAudio_GetRaycastHits(context, points.data(), normals.data(), -1), 0);
    EXPECT_EQ(points[0].x, 7.0f);

    // Only the estimator's 2048 entries are written.
    ASSERT_EQ(trxAudio_GetRaycastHits(context, points.data(), normals.data(), 3000), 0);
    // Entries from index 2048 on keep the sentinel, so a longer buffer is filled only up to the
    // estimator's count.
    EXPECT_EQ(points[2048].x, 7.0f);
    EXPECT_EQ(normals[2999].z, 7.0f);
    for (int i = 0; i < TrxHQ::RoomAnalyzer::kRAY_COUNT_PER_FRAME; ++i) {
        // Each hit lies on the face of the game's box that its normal names.
        const Vector3f p(points[i].x, points[i].y, points[i].z), n(normals[i].x, normals[i].y, normals[i].z);
        ASSERT_FLOAT_EQ(n.LengthSq(), 1.0f) << i;
        for (int a = 0; a < 3; ++a) {
            if (n[a] != 0.0f) {
                // An inward normal of +1 on an axis means the ray left through that axis's minimum
                // face, so the hit must lie on it in the game's own coordinates.
                EXPECT_FLOAT_EQ(p[a], n[a] > 0.0f ? gScene.boxMin[a] : gScene.boxMax[a]) << i;
            }
        }
    }
    expectNoLog();
}

// A non-finite listener would misplace every source: each way of setting it
// refuses one and keeps the previous listener.
TEST_F(InterfaceListener, NonFiniteListenerIsRefused) {
    trxAudioContext context = create();
    ASSERT_EQ(trxAudio_SetListenerVectors(context, 1, 2, 3, 0, 0, -1, 0, 1, 0), 0);
    const float nan = std::nanf(""), inf = INFINITY;
    // Each of the nine arguments in turn is made non-finite, NaN at even positions and infinity at
    // odd ones.
    for (int i = 0; i < 9; ++i) {
        float v[9] = {4, 5, 6, 1, 0, 0, 0, 1, 0};
        v[i] = i % 2 ? inf : nan;
        EXPECT_EQ(trxAudio_SetListenerVectors(context, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]),
                  2001)
            << i;
        expectLog(kSetVectors, "Invalid parameter");
    }
    trxPoseStatef state{};
    // A NaN position or an infinite quaternion component is refused just the same.
    state.ThePose = {{0, 0, 0, 1}, {4, nan, 6}};
    EXPECT_EQ(trxAudio_SetListenerPoseStatef(context, &state), 2001);
    expectLog(kPoseState, "Invalid parameter");
    state.ThePose = {{0, inf, 0, 1}, {4, 5, 6}};
    EXPECT_EQ(trxAudio_SetListenerPoseStatef(context, &state), 2001);
    expectLog(kPoseState, "Invalid parameter");

    Vector3f position, forward, up;
    // The engine still holds the listener from the first call, (1, 2, 3) with z negated.
    engineOf(context).listener.getOrientation(&position, &forward, &up);
    expectVector(position, {1, 2, -3}, 0.0f, "position kept");
    expectVector(forward, {0, 0, 1}, 0.0f, "forward kept");
    expectVector(up, {0, 1, 0}, 0.0f, "up kept");
}
