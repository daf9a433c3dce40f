/*
 * These tests check how a Listener maps world vectors into listener space. They cover the state of
 * a new listener, setOrientation (which normalises forward and up and derives a right row for the
 * rotation matrix), the degenerate and non-orthogonal inputs, and reset. Each test builds its own
 * Listener, so no state is shared between tests.
 */
#include "TRXAudio_Listener.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TrxHQ;

namespace {
// Compares component by component with an absolute tolerance. The default 1e-6 works because every
// expected value here is exact or a rounded square root.
void expectVector(const TRX::Vector3f& v, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}
} // namespace

TEST(Listener, NewListenerLeavesVectorsUnchangedInEveryMode) {
    Listener listener;
    EXPECT_FALSE(listener.hasPosition());
    EXPECT_TRUE(listener.forceCentered());
    // Casting 0 to 3 to ListenerTransformMode covers every mode the tests use. A new listener must
    // return the input unchanged in each of them.
    for (int mode = 0; mode <= 3; ++mode) {
        expectVector(listener.transform({1, 2, 3}, static_cast<ListenerTransformMode>(mode)), 1, 2, 3);
    }
}

TEST(Listener, PositionAndOrientationAreNormalisedAndApplied) {
    Listener listener;
    // Forward (0,0,2) and up (0,3,0) are not unit length, yet getOrientation returns them at
    // length 1. With forward on +z the rotation is the identity, so (1,0,5) minus the position
    // (1,0,0) gives (0,0,5).
    listener.setOrientation({1, 0, 0}, {0, 0, 2}, {0, 3, 0});
    EXPECT_TRUE(listener.hasPosition());
    expectVector(listener.transform({1, 0, 5}, ListenerTransformMode_Normal), 0, 0, 5);
    expectVector(listener.transform({1, 0, 5}, ListenerTransformMode_PositionOnly), 0, 0, 5);
    TRX::Vector3f position, forward, up;
    listener.getOrientation(&position, &forward, &up);
    expectVector(position, 1, 0, 0);
    expectVector(forward, 0, 0, 1);
    expectVector(up, 0, 1, 0);
}

TEST(Listener, FacingRightTurnsTheWorldAround) {
    Listener listener;
    listener.setOrientation({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const TRX::Matrix3f m = listener.getRotationMatrix();
    // Row 0 is the right vector. With forward +x and up +y it is (0,0,-1), which equals up ×
    // forward; the identity case gives (1,0,0) the same way.
    expectVector({m.M[0][0], m.M[0][1], m.M[0][2]}, 0, 0, -1);
    // A point in front of the listener lies straight ahead in listener space,
    // and one on the old +z axis lies to the left.
    expectVector(listener.transform({2, 0, 0}, ListenerTransformMode_RotationOnly), 0, 0, 2);
    // The listener sits at the origin, so Normal mode reduces to the rotation. (0,0,1) dotted with
    // the right row (0,0,-1) gives -1 on x.
    expectVector(listener.transform({0, 0, 1}, ListenerTransformMode_Normal), -1, 0, 0);
}

TEST(Listener, ZeroForwardLosesForwardAndRight) {
    Listener listener;
    listener.setOrientation({0, 0, 0}, {0, 0, 0}, {0, 1, 0});
    // A zero forward leaves the forward and right rows at zero, so only the up component survives:
    // (1,2,3) becomes (0,2,0).
    expectVector(listener.transform({1, 2, 3}, ListenerTransformMode_Normal), 0, 2, 0);
}

TEST(Listener, RightRowIsNotOrthogonalised) {
    Listener listener;
    listener.setOrientation({0, 0, 0}, {0, 1, 1}, {0, 1, 0});
    const TRX::Matrix3f m = listener.getRotationMatrix();
    // Forward (0,1,1) normalises to (0,0.707,0.707). Up × forward is then (0.707,0,0), of length
    // sqrt(0.5), because the right row is never rescaled.
    const float rightLength =
        std::sqrt(m.M[0][0] * m.M[0][0] + m.M[0][1] * m.M[0][1] + m.M[0][2] * m.M[0][2]);
    EXPECT_NEAR(rightLength, std::sqrt(0.5f), 1e-6f);
}

TEST(Listener, ResetReturnsToTheOrigin) {
    Listener listener;
    listener.setOrientation({4, 5, 6}, {1, 0, 0}, {0, 1, 0});
    // After reset, hasPosition is false and transform is the identity again, as on a new listener.
    listener.reset();
    EXPECT_FALSE(listener.hasPosition());
    expectVector(listener.transform({1, 2, 3}, ListenerTransformMode_Normal), 1, 2, 3);
}
