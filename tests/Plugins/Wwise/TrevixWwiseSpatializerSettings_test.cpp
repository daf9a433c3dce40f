/*
 * Builds only for the 2016 generation and calls the QSP exports directly inside the KAP
 * plugin-layer fixture. One room update must call an assigned raycast callback ten times, and the
 * hits must come back through KAP_GetRaycastHits. Clearing the callback stops the calls, and once
 * the context is deleted, assigning a callback returns trxError_AudioInvalidParam.
 */
#include "Plugins/Common/KAPFixture.h"

#if TRX_WWISE_GENERATION == 2016

#include "TrevixWwiseSpatializerSettings.h"

#include <cmath>

namespace {

int gGameRays = 0;

// Hits a wall 4 m away along every ray.
void gameRay(qspWWISEVector3f, qspWWISEVector3f direction, qspWWISEVector3f* hit, qspWWISEVector3f* normal) {
    ++gGameRays;
    *hit = {direction.x * 4.0f, direction.y * 4.0f, direction.z * 4.0f};
    *normal = {-direction.x, -direction.y, -direction.z};
}

class QspExports : public kaptest::PluginLayer {};

TEST_F(QspExports, RaycastCallbackDrivesTheRoomEstimate) {
    gGameRays = 0;
    EXPECT_EQ(QSP_Wwise_AssignRaycastCallback(gameRay), 0);
    QSP_UpdateRoomModel();
    EXPECT_EQ(gGameRays, 10);
    trxAudioVector3f points[10], normals[10];
    KAP_GetRaycastHits(points, normals, 10);
    // The hit is the direction times four, so a length of 4 means the rays were cast with
    // unit-length directions.
    EXPECT_NEAR(std::sqrt(points[0].x * points[0].x + points[0].y * points[0].y + points[0].z * points[0].z),
                4.0f, 1e-3f);

    EXPECT_EQ(QSP_Wwise_AssignRaycastCallback(nullptr), 0);
    QSP_UpdateRoomModel();
    EXPECT_EQ(gGameRays, 10);

    // Without a context the interface's refusal comes back.
    KAP_DeleteSpatializerContext();
    EXPECT_EQ(QSP_Wwise_AssignRaycastCallback(gameRay), trxError_AudioInvalidParam);
}

} // namespace

#endif
