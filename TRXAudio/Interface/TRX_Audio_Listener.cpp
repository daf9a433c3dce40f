/*
 * Sets and reads the listener's pose and the box-room model of a context. Setters refuse
 * non-finite or out-of-range input before taking the context lock, then convert the interface
 * frame to the engine frame by negating z and write the engine under the lock. Getters copy the
 * engine state under the lock and convert it back outside it. Pose calls turn a quaternion into
 * three axis vectors, and the pose-state setter feeds the z column as forward and the y column as
 * up. The room is set by hand unless a raycast callback is assigned; UpdateRoomModel then
 * estimates it from the game's ray answers.
 */
#include "TRX_Audio_Context.h"

#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_Profiler.h"

#include <algorithm>

namespace {

// Set and get both tag parameters with this size; the setter refuses any other value, which
// catches a caller built against a different layout.
constexpr uint32_t kBoxRoomSize = sizeof(trxAudioBoxRoomParameters);
// Example: a coefficient of 0.97 passes the 0 to 1 range test, is stored as 0.95, and reads back
// as 0.95.
constexpr float kReflectionMaximum = 0.95f;

const char* const kSetVectorsFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SetListenerVectors",
    "trxResult trxAudio_SetListenerVectors(trxAudioContext, float, float, float, float, float, "
    "float, float, float, float)");
const char* const kGetVectorsFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetListenerVectors",
    "trxResult trxAudio_GetListenerVectors(trxAudioContext, float*, float*, float*, float*, "
    "float*, float*, float*, float*, float*)");
const char* const kPoseFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetTransformFromPose",
    "trxResult trxAudio_GetTransformFromPose(const trxPosef*, float*, float*, float*, float*)");
const char* const kPoseStateFn =
    TRXA_FUNCTION_TEXT("trxAudio_SetListenerPoseStatef",
                       "trxResult trxAudio_SetListenerPoseStatef(trxAudioContext, const trxPoseStatef*)");
const char* const kSetRoomFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SetSimpleBoxRoomParameters",
    "trxResult trxAudio_SetSimpleBoxRoomParameters(trxAudioContext, const trxAudioBoxRoomParameters*)");
const char* const kGetRoomFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetSimpleBoxRoomParameters",
    "trxResult trxAudio_GetSimpleBoxRoomParameters(trxAudioContext, trxAudioBoxRoomParameters*)");
const char* const kRaycastFn =
    TRXA_FUNCTION_TEXT("trxAudio_AssignRaycastCallback",
                       "trxResult trxAudio_AssignRaycastCallback(trxAudioContext, TRXA_RAYCAST_CALLBACK)");
const char* const kUpdateRoomFn =
    TRXA_FUNCTION_TEXT("trxAudio_UpdateRoomModel", "trxResult trxAudio_UpdateRoomModel(trxAudioContext)");
const char* const kRoomDimensionsFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetRoomDimensions",
    "trxResult trxAudio_GetRoomDimensions(trxAudioContext, float*, float*, trxAudioVector3f*)");
const char* const kRaycastHitsFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetRaycastHits",
    "trxResult trxAudio_GetRaycastHits(trxAudioContext, trxAudioVector3f*, trxAudioVector3f*, int)");

// This dereferences the state without a check, so every caller tests trxaContextReady first.
TrxHQ::HRTFContext& engineOf(trxAudioContext Context) {
    return *Context->ZHQState->trevix_hq_context;
}

// The interface frame and the engine frame differ in the sign of z.
TRX::Vector3f toEngine(float x, float y, float z) {
    // Example: (1, 2, 3) becomes (1, 2, -3). Negating twice restores the value, so writeInterface
    // is the exact inverse.
    return {x, y, -z};
}

void writeInterface(const TRX::Vector3f& v, float* x, float* y, float* z) {
    *x = v.x;
    *y = v.y;
    *z = -v.z;
}

// Position in the interface frame; forward and up as the game gives them (the
// listener normalises them, a zero vector stays zero). A non-finite value is
// refused and the listener keeps its place.
trxResult setListener(const char* function, trxAudioContext Context, const TRX::Vector3f& position,
                      const TRX::Vector3f& forward, const TRX::Vector3f& up) {
    // The check comes before the lock, so a refused call neither waits on rendering nor changes
    // the listener.
    if (!trxaAllFinite(
            {position.x, position.y, position.z, forward.x, forward.y, forward.z, up.x, up.y, up.z})) {
        return trxaInvalidParameter(function);
    }
    const TRX::Vector3f p = toEngine(position.x, position.y, position.z);
    // Negating z does not change a vector's length, so normalising after the conversion gives the
    // same unit vector as normalising before it.
    const TRX::Vector3f f = toEngine(forward.x, forward.y, forward.z).Normalized();
    const TRX::Vector3f u = toEngine(up.x, up.y, up.z).Normalized();
    trxAudioContextLock lock(Context->ACLock);
    engineOf(Context).listener.setOrientation(p, f, u);
    return 0;
}

// Columns of the quaternion's rotation matrix, z negated, for the interface frame.
void transformFromPose(const trxPosef& pose, float* Vx, float* Vy, float* Vz, float* Pos) {
    const float x = pose.Orientation.x, y = pose.Orientation.y, z = pose.Orientation.z,
                w = pose.Orientation.w;
    Vx[0] = w * w + x * x - y * y - z * z;
    Vx[1] = 2.0f * (x * y + z * w);
    Vx[2] = -2.0f * (x * z - y * w);
    Vy[0] = 2.0f * (x * y - z * w);
    Vy[1] = w * w - x * x + y * y - z * z;
    Vy[2] = -2.0f * (y * z + x * w);
    Vz[0] = 2.0f * (x * z + y * w);
    Vz[1] = 2.0f * (y * z - x * w);
    Vz[2] = -(w * w - x * x - y * y + z * z);
    Pos[0] = pose.Position.x;
    Pos[1] = pose.Position.y;
    Pos[2] = pose.Position.z;
}

bool reflectionInRange(float coefficient) {
    // NaN makes both comparisons false, so it passes and clampReflection turns it into 0.
    return !(coefficient < 0.0f || coefficient > 1.0f);
}

// A NaN passes the range test and lands on 0 here.
float clampReflection(float coefficient) {
    return coefficient > 0.0f ? std::min(coefficient, kReflectionMaximum) : 0.0f;
}

} // namespace

extern "C" {

TRX_EXPORT trxResult trxAudio_SetListenerVectors(trxAudioContext Context, float PositionX, float PositionY,
                                                 float PositionZ, float ForwardX, float ForwardY,
                                                 float ForwardZ, float UpX, float UpY, float UpZ) {
    // Each exported entry runs inside trxaBoundary, so an exception from the lock or the engine
    // becomes trxError_AudioUnknown.
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context)) {
            return trxaInvalidParameter(kSetVectorsFn);
        }
        return setListener(kSetVectorsFn, Context, {PositionX, PositionY, PositionZ},
                           {ForwardX, ForwardY, ForwardZ}, {UpX, UpY, UpZ});
    });
}

TRX_EXPORT trxResult trxAudio_GetListenerVectors(trxAudioContext Context, float* pPositionX,
                                                 float* pPositionY, float* pPositionZ, float* pForwardX,
                                                 float* pForwardY, float* pForwardZ, float* pUpX, float* pUpY,
                                                 float* pUpZ) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || trxaAnyNull({pPositionX, pPositionY, pPositionZ, pForwardX,
                                                       pForwardY, pForwardZ, pUpX, pUpY, pUpZ})) {
            return trxaInvalidParameter(kGetVectorsFn);
        }
        TRX::Vector3f position, forward, up;
        {
            trxAudioContextLock lock(Context->ACLock);
            // Only the engine read is done under the lock; the frame conversion runs after it is
            // released.
            engineOf(Context).listener.getOrientation(&position, &forward, &up);
        }
        writeInterface(position, pPositionX, pPositionY, pPositionZ);
        writeInterface(forward, pForwardX, pForwardY, pForwardZ);
        writeInterface(up, pUpX, pUpY, pUpZ);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetTransformFromPose(const trxPosef* Pose, float* Vx, float* Vy, float* Vz,
                                                   float* Pos) {
    return trxaBoundary([&]() -> trxResult {
        if (trxaAnyNull({Pose, Vx, Vy, Vz, Pos})) {
            return trxaInvalidParameter(kPoseFn);
        }
        transformFromPose(*Pose, Vx, Vy, Vz, Pos);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetListenerPoseStatef(trxAudioContext Context, const trxPoseStatef* PoseState) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || PoseState == nullptr) {
            return trxaInvalidParameter(kPoseStateFn);
        }
        float vx[3], vy[3], vz[3], pos[3];
        // The axes come out in the interface frame, the frame setListener expects, so the engine
        // still receives z negated exactly once.
        transformFromPose(PoseState->ThePose, vx, vy, vz, pos);
        // The pose's z column is used as forward and its y column as up; Vx is computed but not
        // used.
        return setListener(kPoseStateFn, Context, {pos[0], pos[1], pos[2]}, {vz[0], vz[1], vz[2]},
                           {vy[0], vy[1], vy[2]});
    });
}

TRX_EXPORT trxResult trxAudio_SetSimpleBoxRoomParameters(trxAudioContext Context,
                                                         const trxAudioBoxRoomParameters* Params) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || Params == nullptr) {
            return trxaInvalidParameter(kSetRoomFn);
        }
        const trxAudioBoxRoomParameters& p = *Params;
        if (p.brp_Size != kBoxRoomSize) {
            return trxaFail(trxError_AudioInvalidParam, kSetRoomFn,
                            "Param size invalid -- mismatched versions?");
        }
        TrxHQ::HRTFContext& engine = engineOf(Context);
        // The estimated room is in force while the game answers ray casts.
        if (engine.roomAnalyzer.hasRaycastCallback()) {
            // This refusal returns the code without logging a message.
            return trxError_AudioInvalidParam;
        }
        // All six coefficients are checked before any is written, so a single bad value leaves the
        // whole room unchanged.
        for (float c : {p.brp_ReflectFront, p.brp_ReflectBehind, p.brp_ReflectRight, p.brp_ReflectLeft,
                        p.brp_ReflectUp, p.brp_ReflectDown}) {
            if (!reflectionInRange(c)) {
                return trxaFail(trxError_AudioInvalidParam, kSetRoomFn,
                                "Reflection parameter out of range, must be between 0 and 0.95");
            }
        }
        trxAudioContextLock lock(Context->ACLock);
        // setRoom takes right, left, up, down, forward, back in that order, so front maps to
        // forward and behind maps to back.
        engine.settings.setRoom(p.brp_Width, p.brp_Height, p.brp_Depth, clampReflection(p.brp_ReflectRight),
                                clampReflection(p.brp_ReflectLeft), clampReflection(p.brp_ReflectUp),
                                clampReflection(p.brp_ReflectDown), clampReflection(p.brp_ReflectFront),
                                clampReflection(p.brp_ReflectBehind));
        // The profiler is given the values as passed, not clamped.
        Context->Profiler->SetRoomParams(p.brp_Depth, p.brp_Width, p.brp_Height, p.brp_ReflectLeft,
                                         p.brp_ReflectRight, p.brp_ReflectUp, p.brp_ReflectDown,
                                         p.brp_ReflectBehind, p.brp_ReflectFront);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetSimpleBoxRoomParameters(trxAudioContext Context,
                                                         trxAudioBoxRoomParameters* Params) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || Params == nullptr) {
            return trxaInvalidParameter(kGetRoomFn);
        }
        trxAudioContextLock lock(Context->ACLock);
        const TrxHQ::Room& room = engineOf(Context).settings.room();
        const float* c = room.reflectionCoefficients;
        *Params = {kBoxRoomSize, c[WallLeft],    c[WallRight],       c[WallUp],          c[WallDown],
                   c[WallBack],  c[WallForward], room.dimensions[0], room.dimensions[1], room.dimensions[2]};
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_AssignRaycastCallback(trxAudioContext Context, TRXA_RAYCAST_CALLBACK callback) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context)) {
            return trxaInvalidParameter(kRaycastFn);
        }
        // The callback is stored without the context lock.
        engineOf(Context).roomAnalyzer.setRaycastCallback(callback);
        return 0;
    });
}

// The rays are cast without the context lock, so rendering goes on while the
// game answers them; only the hand-over of the new room waits for the block
// being rendered.
TRX_EXPORT trxResult trxAudio_UpdateRoomModel(trxAudioContext Context) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context)) {
            return trxaInvalidParameter(kUpdateRoomFn);
        }
        TrxHQ::HRTFContext& engine = engineOf(Context);
        TRX::Vector3f listenerPosition;
        {
            trxAudioContextLock lock(Context->ACLock);
            // Only the listener position is copied under the lock, so the ray casts below run on
            // that copy.
            listenerPosition = engine.listener.position();
        }
        engine.roomAnalyzer.updateRoom(listenerPosition);
        // The lock is taken again only for the hand-over, so the new room never replaces the old
        // one in the middle of a rendered block.
        trxAudioContextLock lock(Context->ACLock);
        engine.roomAnalyzer.copyCurrentRoomTo(engine.settings);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetRoomDimensions(trxAudioContext Context, float* roomDimensions,
                                                float* reflectionsCoefs, trxAudioVector3f* position) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || trxaAnyNull({roomDimensions, reflectionsCoefs, position})) {
            return trxaInvalidParameter(kRoomDimensionsFn);
        }
        TrxHQ::Room room;
        {
            // A room-model update on another thread replaces the room under this lock.
            trxAudioContextLock lock(Context->ACLock);
            // The whole room is copied by value so the caller's buffers are filled after the lock
            // is released.
            room = engineOf(Context).settings.room();
        }
        std::copy(room.dimensions, room.dimensions + 3, roomDimensions);
        // reflectionsCoefs must hold WallMax floats, and roomDimensions must hold three.
        std::copy(room.reflectionCoefficients, room.reflectionCoefficients + WallMax, reflectionsCoefs);
        // The room position is stored in the engine frame and is returned with z negated back.
        writeInterface(room.position, &position->x, &position->y, &position->z);
        return 0;
    });
}

// Lengths beyond the estimator's cache write the cached entries only.
TRX_EXPORT trxResult trxAudio_GetRaycastHits(trxAudioContext Context, trxAudioVector3f* points,
                                             trxAudioVector3f* normals, int length) {
    return trxaBoundary([&]() -> trxResult {
        if (!trxaContextReady(Context) || trxaAnyNull({points, normals})) {
            return trxaInvalidParameter(kRaycastHitsFn);
        }
        // The length is passed on unchecked, and the copy runs without the context lock.
        engineOf(Context).roomAnalyzer.copyRaycastHits(points, normals, length);
        return 0;
    });
}

} // extern "C"
