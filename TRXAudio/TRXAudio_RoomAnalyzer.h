#pragma once

#include "TRXAudio_AudioSettings.h"
#include "TRXAudio_Math.h"
#include "TRX_AudioTypes.h"

#include <functional>
#include <mutex>

namespace TrxHQ {

// Uniform float in [min, max) from libc's process-wide generator.
float randomValue(float min, float max);
// Uniform unit vector, y up.
TRX::Vector3f randomDirection();

// Estimates the box room around the listener from rays that the game casts
// for it, and follows that estimate a fifth of the way per update.
//
// Positions and directions are in the engine frame; the game's callback sees
// the interface frame (z negated). Updates may run on another thread than the
// rendering: the analyzer guards its own state, and the callback is called
// without that guard held, so it may call back into the engine.
class RoomAnalyzer {
public:
    static constexpr int kPOINT_CACHE_SIZE = 2048;
    static constexpr int kRAY_COUNT_PER_FRAME = 10;
    static constexpr float kMAX_WALL_DISTANCE = 100.0f;
    static constexpr float INTERP_FACTOR = 0.2f;

    // Source of the ray directions; randomDirection unless replaced.
    using DirectionSource = std::function<TRX::Vector3f()>;

    RoomAnalyzer();
    ~RoomAnalyzer();
    RoomAnalyzer(const RoomAnalyzer&) = delete;
    RoomAnalyzer& operator=(const RoomAnalyzer&) = delete;

    void initialize(const Room& defaultRoom);
    void setRaycastCallback(TRXA_RAYCAST_CALLBACK callback);
    bool hasRaycastCallback() const;
    void setDirectionSource(DirectionSource source);

    // Casts one update's rays from the listener, re-estimates the room from
    // every cached ray and moves the current room towards the estimate.
    void updateRoom(const TRX::Vector3f& listenerPosition);

    Room currentRoom() const;
    Room targetRoom() const;
    // Copies the whole current room into the settings; call it with the
    // context's lock held, as renderers read the settings under that lock.
    void copyCurrentRoomTo(AudioSettings& settings) const;
    // Writes up to length cached hit points and normals in the interface frame
    // (z negated); returns how many were written (at most kPOINT_CACHE_SIZE).
    int copyRaycastHits(trxAudioVector3f* points, trxAudioVector3f* normals, int length) const;

    // One ray through the callback; a miss, or an answer that is not finite,
    // gives a zero hit point and normal.
    void raycastInternal(const TRX::Vector3f& origin, TRX::Vector3f direction, TRX::Vector3f* hit,
                         TRX::Vector3f* normal) const;

private:
    struct Ray {
        TRX::Vector3f direction, point, normal;
    };

    void probeScene(const TRX::Vector3f& listenerPosition, Ray* rays) const;
    void storeRays(const Ray* rays);
    void estimateRoom(const TRX::Vector3f& listenerPosition);
    void interpolateToTargetRoom();
    void classify(int slot, const TRX::Vector3f& listenerPosition);

    mutable std::mutex mMutex;
    TRXA_RAYCAST_CALLBACK raycast_ = nullptr;
    Room roomTarget_;
    Room room_;
    TRX::Vector3f* points_ = nullptr;
    TRX::Vector3f* normals_ = nullptr;
    TRX::Vector3f* directions_ = nullptr;
    float* weightings_ = nullptr;
    int* wallIndex_ = nullptr;
    int currentIndex_ = 0;
    DirectionSource directionSource_;
};

} // namespace TrxHQ
