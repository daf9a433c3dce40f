#include "TrevixWwiseSpatializerSettings.h"

#include "KAP_Global.h"

trxResult QSP_Wwise_SetProfilerEnabled(bool enabled) {
    return KAP_SetProfilerEnabled(enabled);
}

trxResult QSP_Wwise_SetProfilerPort(int32_t port) {
    return KAP_SetProfilerPort(port);
}

trxResult QSP_Wwise_AssignRaycastCallback(QSP_WWISE_RAYCAST_CALLBACK) {
    return 0;
}

void QSP_UpdateRoomModel() {
    KAP_UpdateRoomModel();
}
