/*
 * Estimates a box room around the listener from rays cast through the game's callback. Each
 * update, probeScene casts a fixed batch of rays without the lock held, and storeRays writes them
 * into a ring of parallel caches that keep points, normals, directions, weightings and wall
 * indices. estimateRoom then assigns every cached ray to one of six walls, takes each wall's
 * distance from the RMS of its hit offsets and its reflection coefficient from its hit ratio and
 * spread, and builds a target room. interpolateToTargetRoom moves the current room toward that
 * target. mMutex guards all of this shared state, and the callback is copied out under the lock
 * and called outside it.
 */
#include "TRXAudio_RoomAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace TrxHQ {

namespace {

using TRX::Vector3f;

// A wall's distance is measured only when more than this share of its classified rays are hits;
// otherwise it is put at kMAX_WALL_DISTANCE.
constexpr float kHitRatioThreshold = 0.3f;
// castRay writes a zero normal for a miss, so a normal within this tolerance on every axis counts
// as zero.
constexpr float kMissTolerance = 1e-5f;
// Used as the spread of a wall that has no hits. Such a wall also has a hit ratio of 0, so its
// coefficient comes out as 0.
constexpr float kDeviationWithoutHits = 10000.0f;
constexpr float kMaxReflectionCoefficient = 0.97f;
constexpr float kTwoPi = 6.2831855f;

bool isMiss(const Vector3f& normal) {
    return std::fabs(normal.x) <= kMissTolerance && std::fabs(normal.y) <= kMissTolerance &&
           std::fabs(normal.z) <= kMissTolerance;
}

bool isFinite(const Vector3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Walls come in pairs per axis: even ones face +axis, odd ones -axis.
int wallAxis(int wall) {
    // Walls 0 and 1 lie on x, 2 and 3 on y, 4 and 5 on z.
    return wall / 2;
}

float wallSign(int wall) {
    return wall % 2 == 0 ? 1.0f : -1.0f;
}

Vector3f wallOutward(int wall) {
    Vector3f v;
    v[wallAxis(wall)] = wallSign(wall);
    return v;
}

// True when the point lies beyond the listener along the wall's axis, on the side the wall faces.
bool onWallSide(const Vector3f& point, const Vector3f& listener, int wall) {
    const int a = wallAxis(wall);
    return wall % 2 == 0 ? point[a] > listener[a] : point[a] < listener[a];
}

// Negating z is its own inverse, so fromInterface uses the same formula.
trxAudioVector3f toInterface(const Vector3f& v) {
    return {v.x, v.y, -v.z};
}

Vector3f fromInterface(const trxAudioVector3f& v) {
    return {v.x, v.y, -v.z};
}

bool isFinite(const Room& room) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(room.dimensions[i])) {
            return false;
        }
    }
    for (float c : room.reflectionCoefficients) {
        if (!std::isfinite(c)) {
            return false;
        }
    }
    return isFinite(room.position);
}

// Moves a fifth of the way per call: current 10 toward target 20 gives 12, then 13.6.
float approach(float current, float target) {
    return RoomAnalyzer::INTERP_FACTOR * target + (1.0f - RoomAnalyzer::INTERP_FACTOR) * current;
}

// Both outputs are zeroed first, so a missing callback or a rejected answer reads as a miss.
void castRay(TRXA_RAYCAST_CALLBACK callback, const Vector3f& origin, const Vector3f& direction, Vector3f* hit,
             Vector3f* normal) {
    *hit = Vector3f();
    *normal = Vector3f();
    if (!callback) {
        return;
    }
    trxAudioVector3f h = {0.0f, 0.0f, 0.0f};
    trxAudioVector3f n = {0.0f, 0.0f, 0.0f};
    callback(toInterface(origin), toInterface(direction), &h, &n);
    // The game's answer is not trusted: anything not finite is a miss.
    const Vector3f hitPoint = fromInterface(h);
    const Vector3f hitNormal = fromInterface(n);
    if (isFinite(hitPoint) && isFinite(hitNormal)) {
        *hit = hitPoint;
        *normal = hitNormal;
    }
}

// Returns null when allocation fails; updateRoom and copyRaycastHits check for this before
// touching the caches.
template <typename T> T* allocCache(T value) {
    T* p = new (std::nothrow) T[RoomAnalyzer::kPOINT_CACHE_SIZE];
    if (p) {
        std::fill(p, p + RoomAnalyzer::kPOINT_CACHE_SIZE, value);
    }
    return p;
}

} // namespace

// r is scaled by 2^-31, so the result stays in [min, max) as long as r is below 2^31, which holds
// for lrand48.
float randomValue(float min, float max) {
#if defined(__APPLE__)
    const long r = rand();
#else
    const long r = lrand48();
#endif
    return min + static_cast<float>(r) * (1.0f / 2147483648.0f) * (max - min);
}

// A uniform height u together with a uniform angle gives a direction uniform over the sphere; t is
// the radius of the circle at height u.
TRX::Vector3f randomDirection() {
    const float theta = randomValue(0.0f, kTwoPi);
    const float u = randomValue(-1.0f, 1.0f);
    const float t = std::sqrt(1.0f - u * u);
    return {static_cast<float>(t * std::cos(static_cast<double>(theta))), u,
            static_cast<float>(t * std::sin(static_cast<double>(theta)))};
}

// wallIndex_ starts as WallInvalid, so each slot is classified the first time estimateRoom sees
// it.
RoomAnalyzer::RoomAnalyzer()
    : points_(allocCache(Vector3f())), normals_(allocCache(Vector3f())), directions_(allocCache(Vector3f())),
      weightings_(allocCache(0.0f)), wallIndex_(allocCache(static_cast<int>(WallInvalid))),
      directionSource_(randomDirection) {}

RoomAnalyzer::~RoomAnalyzer() {
    delete[] points_;
    delete[] normals_;
    delete[] directions_;
    delete[] weightings_;
    delete[] wallIndex_;
}

void RoomAnalyzer::initialize(const Room& defaultRoom) {
    std::lock_guard<std::mutex> lock(mMutex);
    room_ = defaultRoom;
}

void RoomAnalyzer::setRaycastCallback(TRXA_RAYCAST_CALLBACK callback) {
    std::lock_guard<std::mutex> lock(mMutex);
    raycast_ = callback;
}

bool RoomAnalyzer::hasRaycastCallback() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return raycast_ != nullptr;
}

void RoomAnalyzer::setDirectionSource(DirectionSource source) {
    std::lock_guard<std::mutex> lock(mMutex);
    // A null source brings back randomDirection rather than leaving updates with nothing to call.
    directionSource_ = source ? std::move(source) : DirectionSource(randomDirection);
}

Room RoomAnalyzer::currentRoom() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return room_;
}

Room RoomAnalyzer::targetRoom() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return roomTarget_;
}

void RoomAnalyzer::copyCurrentRoomTo(AudioSettings& settings) const {
    std::lock_guard<std::mutex> lock(mMutex);
    settings.setRoom(room_);
}

// Returns 0 before locking when an argument is null, the length is not positive or the caches
// failed to allocate.
int RoomAnalyzer::copyRaycastHits(trxAudioVector3f* points, trxAudioVector3f* normals, int length) const {
    if (!points || !normals || !points_ || length <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const int count = std::min(length, kPOINT_CACHE_SIZE);
    for (int i = 0; i < count; ++i) {
        points[i] = toInterface(points_[i]);
        normals[i] = toInterface(normals_[i]);
    }
    return count;
}

void RoomAnalyzer::raycastInternal(const TRX::Vector3f& origin, TRX::Vector3f direction, TRX::Vector3f* hit,
                                   TRX::Vector3f* normal) const {
    TRXA_RAYCAST_CALLBACK callback;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        callback = raycast_;
    }
    castRay(callback, origin, direction, hit, normal);
}

// Probing runs unlocked. Storing, estimating and interpolating then share one locked section, so
// readers never see a cache or room that is only half updated.
void RoomAnalyzer::updateRoom(const TRX::Vector3f& listenerPosition) {
    if (!points_ || !normals_ || !directions_ || !weightings_ || !wallIndex_) {
        return;
    }
    Ray rays[kRAY_COUNT_PER_FRAME];
    probeScene(listenerPosition, rays);
    std::lock_guard<std::mutex> lock(mMutex);
    storeRays(rays);
    estimateRoom(listenerPosition);
    interpolateToTargetRoom();
}

void RoomAnalyzer::probeScene(const TRX::Vector3f& listenerPosition, Ray* rays) const {
    TRXA_RAYCAST_CALLBACK callback;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        callback = raycast_;
        for (int i = 0; i < kRAY_COUNT_PER_FRAME; ++i) {
            rays[i].direction = directionSource_();
        }
    }
    // Outside the lock: the game's ray casts may take a while or call back in.
    for (int i = 0; i < kRAY_COUNT_PER_FRAME; ++i) {
        castRay(callback, listenerPosition, rays[i].direction, &rays[i].point, &rays[i].normal);
    }
}

// Overwrites the oldest slots in ring order. With 2048 slots and 10 rays per update, a ray stays
// in the cache for about 204 updates. Each slot's wall is reset so that it gets reclassified.
void RoomAnalyzer::storeRays(const Ray* rays) {
    for (int i = 0; i < kRAY_COUNT_PER_FRAME; ++i) {
        const int slot = currentIndex_;
        directions_[slot] = rays[i].direction;
        points_[slot] = rays[i].point;
        normals_[slot] = rays[i].normal;
        wallIndex_[slot] = WallInvalid;
        currentIndex_ = (slot + 1) % kPOINT_CACHE_SIZE;
    }
}

// Picks the wall whose outward axis the ray points along with the highest confidence. A hit must
// lie on that wall's side of the listener, while a miss can go to any wall. Example: a ray along
// +x that hits a normal (-1,0,0) gets confidence 1 + 1 = 2 for wall 0. If no wall scores above 0,
// the slot stays invalid.
void RoomAnalyzer::classify(int slot, const TRX::Vector3f& listenerPosition) {
    const bool miss = isMiss(normals_[slot]);
    float best = 0.0f;
    for (int wall = 0; wall < WallMax; ++wall) {
        const Vector3f outward = wallOutward(wall);
        const float directionMatch = outward.Dot(directions_[slot]);
        if (!(directionMatch > 0.0f)) {
            continue;
        }
        // A surface facing back toward the listener makes the wall likelier.
        const float confidence = directionMatch - outward.Dot(normals_[slot]);
        if (confidence > best && (miss || onWallSide(points_[slot], listenerPosition, wall))) {
            wallIndex_[slot] = wall;
            weightings_[slot] = confidence;
            best = confidence;
        }
    }
}

void RoomAnalyzer::estimateRoom(const TRX::Vector3f& listenerPosition) {
    const Vector3f& L = listenerPosition;
    float wallDistance[WallMax] = {};
    int hits[WallMax] = {};
    int misses[WallMax] = {};
    for (int i = 0; i < kPOINT_CACHE_SIZE; ++i) {
        // A hit the listener has walked past no longer bounds that wall. Clearing its normal makes
        // it count as a miss once it is reclassified.
        if (wallIndex_[i] >= 0 && !onWallSide(points_[i], L, wallIndex_[i])) {
            // The listener has passed this hit: from now on it is a miss.
            wallIndex_[i] = WallInvalid;
            normals_[i] = Vector3f();
        }
        if (wallIndex_[i] < 0) {
            classify(i, L);
        }
        const int wall = wallIndex_[i];
        if (wall < 0) {
            continue;
        }
        if (isMiss(normals_[i])) {
            ++misses[wall];
        } else {
            ++hits[wall];
            // Only the offset along the wall's own axis counts; the sum becomes an RMS distance
            // below.
            const float offset = points_[i][wallAxis(wall)] - L[wallAxis(wall)];
            wallDistance[wall] += offset * offset;
        }
    }

    float hitRatio[WallMax];
    for (int wall = 0; wall < WallMax; ++wall) {
        const int count = hits[wall] + misses[wall];
        hitRatio[wall] = count > 0 ? static_cast<float>(hits[wall]) / static_cast<float>(count) : 0.0f;
        // Distances are signed by wall: hits at offsets 3 and 5 on wall 0 give +sqrt(17) ≈ 4.12,
        // and the same on wall 1 would give about -4.12.
        wallDistance[wall] =
            hitRatio[wall] > kHitRatioThreshold
                ? wallSign(wall) * std::sqrt(wallDistance[wall] / static_cast<float>(hits[wall]))
                : wallSign(wall) * kMAX_WALL_DISTANCE;
    }

    // RMS distance of each wall's hits from the plane just estimated for that wall.
    float deviation[WallMax] = {};
    for (int i = 0; i < kPOINT_CACHE_SIZE; ++i) {
        const int wall = wallIndex_[i];
        if (wall >= 0 && !isMiss(normals_[i])) {
            const int a = wallAxis(wall);
            const float d = L[a] + wallDistance[wall] - points_[i][a];
            deviation[wall] += d * d;
        }
    }

    for (int wall = 0; wall < WallMax; ++wall) {
        deviation[wall] = hits[wall] > 0 ? std::sqrt(deviation[wall] / static_cast<float>(hits[wall]))
                                         : kDeviationWithoutHits;
        const float distance = std::fabs(wallDistance[wall]);
        // Equals hitRatio × (1 − deviation / distance). For example, ratio 0.8, distance 4 and
        // deviation 1 give 0.6. The result is clamped to the range [0, 0.97].
        const float coefficient = hitRatio[wall] * (distance - deviation[wall]) / distance;
        roomTarget_.reflectionCoefficients[wall] =
            coefficient > 0.0f ? std::min(coefficient, kMaxReflectionCoefficient) : 0.0f;
    }
    for (int a = 0; a < 3; ++a) {
        // Wall distances of +4 and -2 give a size of 6 and a centre 1 unit past the listener.
        roomTarget_.dimensions[a] = wallDistance[2 * a] - wallDistance[2 * a + 1];
        roomTarget_.position[a] = L[a] + (wallDistance[2 * a] + wallDistance[2 * a + 1]) / 2.0f;
    }
}

// Dimensions, position and all six coefficients each approach their targets at INTERP_FACTOR per
// update.
void RoomAnalyzer::interpolateToTargetRoom() {
    // An estimate with a field that is not finite would poison the room for good.
    if (!isFinite(roomTarget_)) {
        return;
    }
    for (int a = 0; a < 3; ++a) {
        room_.dimensions[a] = approach(room_.dimensions[a], roomTarget_.dimensions[a]);
        room_.position[a] = approach(room_.position[a], roomTarget_.position[a]);
    }
    for (int wall = 0; wall < WallMax; ++wall) {
        room_.reflectionCoefficients[wall] =
            approach(room_.reflectionCoefficients[wall], roomTarget_.reflectionCoefficients[wall]);
    }
}

} // namespace TrxHQ
