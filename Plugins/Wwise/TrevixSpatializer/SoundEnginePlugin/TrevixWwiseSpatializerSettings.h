#pragma once

// Exports of the builds for the 2016.1 host generation only.

#include "TRXAudio_Platform.h"
#include "TRX_Audio.h"

#include <cstdint>

extern "C" {

typedef struct qspWWISEVector3f_ {
    float x;
    float y;
    float z;
} qspWWISEVector3f;

typedef void (*QSP_WWISE_RAYCAST_CALLBACK)(qspWWISEVector3f origin, qspWWISEVector3f direction,
                                           qspWWISEVector3f* hitPoint, qspWWISEVector3f* hitNormal);

TRX_EXPORT trxResult QSP_Wwise_SetProfilerEnabled(bool enabled);
TRX_EXPORT trxResult QSP_Wwise_SetProfilerPort(int32_t port);
// Registers the game's ray cast with the engine context, like
// KAP_AssignRayCastCallback; null unregisters it. The interface's result.
TRX_EXPORT trxResult QSP_Wwise_AssignRaycastCallback(QSP_WWISE_RAYCAST_CALLBACK callback);
// One step of the room estimate from the registered ray casts.
TRX_EXPORT void QSP_UpdateRoomModel();
}
