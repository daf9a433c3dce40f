/*
 * Holds one listener's position and a rotation whose rows are right, up and forward, and maps
 * world points into listener space. setOrientation builds the rows from the given vectors,
 * getOrientation reads the forward and up rows back, and transform applies the offset, the
 * rotation, or both.
 */
#include "TRXAudio_Listener.h"

namespace TrxHQ {

namespace {
void setRow(TRX::Matrix3f& m, int row, const TRX::Vector3f& v) {
    m.M[row][0] = v.x;
    m.M[row][1] = v.y;
    m.M[row][2] = v.z;
}

TRX::Vector3f row(const TRX::Matrix3f& m, int r) {
    return {m.M[r][0], m.M[r][1], m.M[r][2]};
}
} // namespace

void Listener::reset() {
    mPosition = TRX::Vector3f();
    mOrientation = TRX::Matrix3f();
    mHasPosition = false;
    // After reset the listener has no position and is forced to the centre, with an identity
    // rotation at the origin.
    mForceCentered = true;
}

void Listener::setOrientation(const TRX::Vector3f& position, const TRX::Vector3f& forward,
                              const TRX::Vector3f& up) {
    mPosition = position;
    const TRX::Vector3f f = forward.Normalized();
    const TRX::Vector3f u = up.Normalized();
    mHasPosition = true;
    setRow(mOrientation, 2, f);
    setRow(mOrientation, 1, u);
    // Right is up × forward; with up (0,1,0) and forward (0,0,1) this gives (1,0,0). Because the
    // inputs are not made orthogonal, the rows may not be either.
    setRow(mOrientation, 0, u.Cross(f));
}

void Listener::getOrientation(TRX::Vector3f* position, TRX::Vector3f* forward, TRX::Vector3f* up) const {
    if (position) {
        *position = mPosition;
    }
    if (forward) {
        *forward = row(mOrientation, 2);
    }
    if (up) {
        *up = row(mOrientation, 1);
    }
}

TRX::Vector3f Listener::transform(const TRX::Vector3f& position, ListenerTransformMode mode) const {
    switch (mode) {
    case ListenerTransformMode_Normal:
        // The point is made relative to the listener first and rotated second; reversing the order
        // would rotate the listener's offset as well.
        return mOrientation * (position - mPosition);
    case ListenerTransformMode_PositionOnly:
        return position - mPosition;
    case ListenerTransformMode_RotationOnly:
        return mOrientation * position;
    }
    // A mode outside the three handled values returns the point unchanged.
    return position;
}

} // namespace TrxHQ
