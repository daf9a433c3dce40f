#pragma once

#include "TRXAudio_Constants.h"
#include "TRXAudio_Math.h"

namespace TrxHQ {

// Listener of one context in the engine frame. Orientation rows are right, up
// and forward, so multiplying a listener-relative vector by the matrix gives
// listener space (x right, y up, z forward).
class Listener {
public:
    Listener() { reset(); }

    void reset();
    // Forward and up are normalised but not made orthogonal: callers pass
    // what the game gives, and right is their cross product as it stands.
    void setOrientation(const TRX::Vector3f& position, const TRX::Vector3f& forward, const TRX::Vector3f& up);
    void getOrientation(TRX::Vector3f* position, TRX::Vector3f* forward, TRX::Vector3f* up) const;
    TRX::Vector3f transform(const TRX::Vector3f& position, ListenerTransformMode mode) const;

    TRX::Matrix3f getRotationMatrix() const { return mOrientation; }
    bool hasPosition() const { return mHasPosition; }
    bool forceCentered() const { return mForceCentered; }
    TRX::Vector3f position() const { return mPosition; }

private:
    TRX::Vector3f mPosition;
    TRX::Matrix3f mOrientation;
    bool mHasPosition = false;
    bool mForceCentered = true;
};

} // namespace TrxHQ
