/*
 * Passes the profiler switches and the room-model step straight to the engine. It adapts the
 * game's ray-cast callback, whose vector type differs from the engine's, by keeping it in an
 * atomic and registering ForwardRaycast in its place.
 */
#include "TrevixWwiseSpatializerSettings.h"

#include "KAP_Global.h"

#include <atomic>

namespace {

// The game's ray cast, registered with the engine through ForwardRaycast:
// the two callback types have the same shape but are distinct types.
std::atomic<QSP_WWISE_RAYCAST_CALLBACK> s_gameRaycast{nullptr};

qspWWISEVector3f ToGame(const trxAudioVector3f& v) {
    return {v.x, v.y, v.z};
}

trxAudioVector3f ToInterface(const qspWWISEVector3f& v) {
    return {v.x, v.y, v.z};
}

void ForwardRaycast(trxAudioVector3f origin, trxAudioVector3f direction, trxAudioVector3f* hitPoint,
                    trxAudioVector3f* hitNormal) {
    // With no callback or no output pointers, the outputs stay as they are; the current hit values
    // go in, so the callback may leave them unchanged.
    const QSP_WWISE_RAYCAST_CALLBACK raycast = s_gameRaycast.load();
    if (!raycast || !hitPoint || !hitNormal)
        return;
    qspWWISEVector3f point = ToGame(*hitPoint);
    qspWWISEVector3f normal = ToGame(*hitNormal);
    raycast(ToGame(origin), ToGame(direction), &point, &normal);
    *hitPoint = ToInterface(point);
    *hitNormal = ToInterface(normal);
}

} // namespace

trxResult QSP_Wwise_SetProfilerEnabled(bool enabled) {
    return KAP_SetProfilerEnabled(enabled);
}

trxResult QSP_Wwise_SetProfilerPort(int32_t port) {
    return KAP_SetProfilerPort(port);
}

trxResult QSP_Wwise_AssignRaycastCallback(QSP_WWISE_RAYCAST_CALLBACK callback) {
    // Stored before the forwarder is registered, so a forwarded call finds the new callback; null
    // unregisters it.
    s_gameRaycast.store(callback);
    return KAP_AssignRayCastCallback(callback ? ForwardRaycast : nullptr);
}

void QSP_UpdateRoomModel() {
    KAP_UpdateRoomModel();
}
