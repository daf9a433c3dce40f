// The spatializer pool, the ambisonic instances, per-slot source settings,
// the spatialize call and the drain list of tails.

#include "KAP_Global.h"

#include "KAP_Global_Internal.h"
#include "KAP_Utils.h"

using KAPInternal::guarded;
using KAPInternal::guardedVoid;
using KAPInternal::isAmbisonicInstance;
using KAPInternal::isPoolSlot;
using KAPInternal::scannedSlots;
using KAPInternal::validForEngine;

namespace {

constexpr float kMaxTailSeconds = 0.667f;

// A slot counts as in use only while its context is CONTEXT_MAIN; every other context value, free
// or not, reads as not in use here and in freeSlot and queueTail.
bool inUse(const KAPSpatializerInstance* c) {
    return c->cas_useContext == KAPSpatializerInstance::CONTEXT_MAIN;
}

// Sends the current count to the engine's profiler. takeFreeSlot calls it after each increment,
// and freeSlot calls it on every free, even when the count did not change.
void reportSpatializedCount() {
    trxAudioProfilerSetNumSpatializedSounds(s_kap_globals.kap_AudioContext,
                                            s_kap_globals.kap_TotalCurrentlyUsedSpatializedSounds);
}

void reportAmbisonicCount() {
    trxAudioProfilerSetNumAmbisonicSounds(s_kap_globals.kap_AudioContext,
                                          s_kap_globals.kap_TotalCurrentlyUsedAmbisonicSounds);
}

// First-fit scan: the lowest-indexed free slot among the scanned ones is claimed, marked
// CONTEXT_MAIN and counted. Returns null when none is free, and takeSlot then evicts a draining
// tail.
KAPSpatializerInstance* takeFreeSlot() {
    KAPGlobalState& g = s_kap_globals;
    const int32_t n = scannedSlots();
    for (int32_t i = 0; i < n; ++i) {
        KAPSpatializerInstance& slot = g.kap_Sounds[i];
        if (slot.cas_useContext == KAPSpatializerInstance::CONTEXT_FREE_SOUND) {
            slot.cas_useContext = KAPSpatializerInstance::CONTEXT_MAIN;
            // A rebuild frees slots under their voices, instances and all; the
            // new voice must not release an instance another voice now holds.
            slot.cas_ambisonicInstance = nullptr;
            g.kap_TotalCurrentlyUsedSpatializedSounds += 1;
            reportSpatializedCount();
            return &slot;
        }
    }
    return nullptr;
}

// The lowest drain entry in use, or -1.
int32_t firstDrainingEntry() {
    // Only the first scannedSlots() entries are searched, the same bound queueTail uses when
    // placing tails, so the lowest entry is also the first one filled among those still queued.
    const int32_t n = scannedSlots();
    for (int32_t i = 0; i < n; ++i) {
        if (s_kap_globals.kap_DrainTail[i]) {
            return i;
        }
    }
    return -1;
}

// A freed slot must not keep draining: its next occupant would be rendered as
// a tail and freed when that tail runs out.
void removeFromDrainList(const KAPSpatializerInstance* c) {
    // Walks the whole array rather than the scanned prefix and clears every entry that matches, so
    // a pointer queued more than once is removed everywhere.
    for (KAPSpatializerInstance*& entry : s_kap_globals.kap_DrainTail) {
        if (entry == c) {
            entry = nullptr;
        }
    }
}

// queueTail uses this to keep one slot from being queued twice.
bool isDraining(const KAPSpatializerInstance* c) {
    const int32_t n = scannedSlots();
    for (int32_t i = 0; i < n; ++i) {
        if (s_kap_globals.kap_DrainTail[i] == c) {
            return true;
        }
    }
    return false;
}

// Validates that the pointer is a pool slot, then resolves the slot through its stored
// cas_soundIndex. A bad index is logged and rejected before the array is touched. Freeing an
// already free slot still succeeds and returns 0.
trxResult freeSlot(KAPSpatializerInstance* c) {
    KAPGlobalState& g = s_kap_globals;
    if (!isPoolSlot(c)) {
        return trxError_AudioInvalidParam;
    }
    const int32_t index = c->cas_soundIndex;
    if (index < 0 || index >= scannedSlots()) {
        KapUtil::Log("ERROR KAPSpatializerInstance has invalid sound index\n");
        return trxError_AudioInvalidParam;
    }
    KAPSpatializerInstance& slot = g.kap_Sounds[index];
    // Freeing a free slot leaves the count alone, so that it never drops
    // below the number of slots in use.
    if (inUse(&slot)) {
        g.kap_TotalCurrentlyUsedSpatializedSounds -= 1;
    }
    slot.initVars();
    removeFromDrainList(&slot);
    reportSpatializedCount();
    return 0;
}

// Each pass either returns a slot or clears one drain entry. The drain entry is cleared even if
// freeSlot fails, so the number of queued tails shrinks every pass and the loop ends. Example:
// four slots, all in use, with tails queued in entries 1 and 3. The first pass evicts entry 1's
// slot, and the next pass claims it.
KAPSpatializerInstance* takeSlot() {
    KAPGlobalState& g = s_kap_globals;
    for (;;) {
        // An empty or negative pool has nothing to hand out, so there is no search and no
        // eviction.
        if (scannedSlots() <= 0) {
            return nullptr;
        }
        if (KAPSpatializerInstance* slot = takeFreeSlot()) {
            return slot;
        }
        // Pool full: the oldest-placed draining tail gives way to the new voice.
        const int32_t entry = firstDrainingEntry();
        if (entry < 0) {
            return nullptr;
        }
        KAPSpatializerInstance* draining = g.kap_DrainTail[entry];
        g.kap_DrainTail[entry] = nullptr;
        freeSlot(draining);
    }
}

// Order 2 has one dedicated instance, which is returned only when it is free. Order 1 takes the
// first free member of kap_Ambisonics.
KAPAmbisonicInstance* freeAmbisonicInstance(int32_t order) {
    KAPGlobalState& g = s_kap_globals;
    if (order == 2) {
        return g.kap_Ambisonics2ndOrder.as_inUse ? nullptr : &g.kap_Ambisonics2ndOrder;
    }
    for (KAPAmbisonicInstance& instance : g.kap_Ambisonics) {
        if (!instance.as_inUse) {
            return &instance;
        }
    }
    return nullptr;
}

// The stream is reset before it is handed out, so a new user never hears the previous owner's
// state. On any failure *asi is left untouched and the count does not change.
trxResult takeAmbisonicInstance(KAPAmbisonicInstance** asi, int32_t order) {
    if (!asi || (order != 1 && order != 2)) {
        return trxError_AudioInvalidParam;
    }
    KAPAmbisonicInstance* instance = freeAmbisonicInstance(order);
    if (!instance) {
        return trxError_AudioNoAvailableAmbisonicInstance;
    }
    instance->as_inUse = true;
    trxAudio_ResetAmbisonicStream(instance->as_Stream);
    *asi = instance;
    s_kap_globals.kap_TotalCurrentlyUsedAmbisonicSounds += 1;
    reportAmbisonicCount();
    return 0;
}

// Runs a per-slot engine setting when the slot is valid for the engine.
template <typename Setting> trxResult withEngineSlot(KAPSpatializerInstance* c, Setting&& setting) {
    // An exception yields trxError_AudioUnknown and an invalid slot yields
    // trxError_AudioInvalidParam. Otherwise the setting receives the engine context and the slot's
    // own index, and its result is returned unchanged.
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!validForEngine(c)) {
            return trxError_AudioInvalidParam;
        }
        return setting(s_kap_globals.kap_AudioContext, c->cas_soundIndex);
    });
}

// The position is stored in the slot before the engine call, so cas_x/y/z hold the new values even
// if the engine refuses them. rememberPosition copies them to the previous position after the next
// spatialized block.
trxResult setPosition(KAPSpatializerInstance* c, float x, float y, float z) {
    return withEngineSlot(c, [&](trxAudioContext context, int sound) {
        c->cas_x = x;
        c->cas_y = y;
        c->cas_z = z;
        return trxAudio_SetAudioSourcePos(context, sound, x, y, z);
    });
}

// A null buffer or a count of zero or less writes nothing.
void fillZeros(float* buffer, int32_t count) {
    for (int32_t i = 0; buffer && i < count; ++i) {
        buffer[i] = 0.0f;
    }
}

// Multiplies `frames` frames of `channels` interleaved samples by a gain that
// starts at prevVol and grows by one step per frame towards curVol.
void applyRamp(float* samples, int32_t channels, int32_t frames, float curVol, float prevVol) {
    // With both gains at 1 the block would not change, so it is skipped. frames <= 0 is also
    // rejected here, which keeps the division below from using zero.
    if (!samples || frames <= 0 || (curVol == 1.0f && prevVol == 1.0f)) {
        return;
    }
    // Example: prevVol 0, curVol 1 and 4 frames give step 0.25, so the frames are scaled by 0,
    // 0.25, 0.5 and 0.75. The last frame stops one step short of curVol, and the next block starts
    // from prevVol.
    const float step = (curVol - prevVol) / static_cast<float>(frames);
    float gain = prevVol;
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            // With channels = 1 this walks a planar buffer. With 2 it walks left/right pairs, and
            // every channel of a frame shares one gain.
            samples[i * channels + ch] *= gain;
        }
        gain += step;
    }
}

// Needs both the global spatialization flag and a pool slot that is in use with a context present.
bool canSpatialize(const KAPSpatializerInstance* c) {
    return s_kap_globals.kap_SpatializationInitialized && validForEngine(c);
}

void rememberPosition(KAPSpatializerInstance* c) {
    c->cas_xPrev = c->cas_x;
    c->cas_yPrev = c->cas_y;
    c->cas_zPrev = c->cas_z;
}

// Each output holds kap_BufferSize samples. On an invalid slot both outputs are zeroed and
// outStatus is not written. drainTails relies on its own status starting at 0 in that case.
trxResult spatializePlanar(KAPSpatializerInstance* c, uint32_t inFlags, uint32_t* outStatus, const float* in,
                           float* outLeft, float* outRight, float curVol, float prevVol) {
    const int32_t n = s_kap_globals.kap_BufferSize;
    if (!canSpatialize(c)) {
        fillZeros(outLeft, n);
        fillZeros(outRight, n);
        return trxError_AudioInvalidParam;
    }
    const trxResult result = trxAudio_SpatializeMonoSourceLR(
        s_kap_globals.kap_AudioContext, c->cas_soundIndex, inFlags, outStatus, outLeft, outRight, in);
    // A refused block leaves the outputs as they were, which may be another
    // voice's block; it must sound as silence.
    if (result != 0) {
        fillZeros(outLeft, n);
        fillZeros(outRight, n);
    }
    // The ramp also runs on zeroed output, where it has no effect. It runs after the engine so
    // that the fade scales the spatialized signal.
    applyRamp(outLeft, 1, n, curVol, prevVol);
    applyRamp(outRight, 1, n, curVol, prevVol);
    rememberPosition(c);
    return result;
}

// The output holds 2 * kap_BufferSize interleaved left/right samples. Unlike the planar path, an
// invalid slot also reports Finished through outStatus.
trxResult spatializeInterleaved(KAPSpatializerInstance* c, uint32_t inFlags, uint32_t* outStatus,
                                const float* in, float* out, float curVol, float prevVol) {
    const int32_t n = s_kap_globals.kap_BufferSize;
    if (!canSpatialize(c)) {
        if (outStatus) {
            *outStatus = trxAudioSpatializationStatus_Finished;
        }
        fillZeros(out, 2 * n);
        return trxError_AudioInvalidParam;
    }
    const trxResult result = trxAudio_SpatializeMonoSourceInterleaved(
        s_kap_globals.kap_AudioContext, c->cas_soundIndex, inFlags, outStatus, out, in);
    if (result != 0) {
        fillZeros(out, 2 * n);
    }
    applyRamp(out, 2, n, curVol, prevVol);
    rememberPosition(c);
    return result;
}

// Returns the result of freeSlot (0 on success) when the slot is freed at once. This happens when
// it is not a pool slot in use, when the room model is off, or when no drain entry is empty.
// trxError_AudioUnknown means the slot is still held as a tail, whether it was queued just now or
// was already queued.
trxResult queueTail(KAPSpatializerInstance* c) {
    KAPGlobalState& g = s_kap_globals;
    if (!isPoolSlot(c) || !inUse(c) || !g.kap_CurrentRoomModel.rm_Enable) {
        return freeSlot(c);
    }
    // A slot already in the list is not added a second time. It is still reported as held rather
    // than freed.
    if (isDraining(c)) {
        return trxError_AudioUnknown;
    }
    const int32_t n = scannedSlots();
    for (int32_t i = 0; i < n; ++i) {
        if (!g.kap_DrainTail[i]) {
            g.kap_DrainTail[i] = c;
            return trxError_AudioUnknown;
        }
    }
    return freeSlot(c);
}

// Mixes the source into the destination. A null buffer on either side skips the mix.
void addScaled(float* destination, const float* source, float gain, int32_t count) {
    if (!destination || !source) {
        return;
    }
    for (int32_t j = 0; j < count; ++j) {
        destination[j] += gain * source[j];
    }
}

// Renders one block of every queued tail that `drains` accepts.
template <typename Accept> trxResult drainTails(float* left, float* right, Accept&& drains) {
    KAPGlobalState& g = s_kap_globals;
    // The result becomes 0 only if at least one tail reports Working after this block. A return of
    // 0 therefore means tails remain, and trxError_AudioUnknown means none of the accepted tails
    // is still running.
    trxResult result = trxError_AudioUnknown;
    // scannedSlots() is read again on each pass rather than cached.
    for (int32_t i = 0; i < scannedSlots(); ++i) {
        KAPSpatializerInstance* slot = g.kap_DrainTail[i];
        if (!slot || !drains(*slot)) {
            continue;
        }
        // Starts at 0 so that a tail is freed whenever the engine does not set Working, including
        // when the render is refused.
        uint32_t status = 0;
        // There is no input, so the tail is rendered from the engine's remaining state into the
        // shared scratch buffers at unity ramp. It is then mixed into the caller's buffers at
        // cas_gainPrev.
        const trxResult rendered = spatializePlanar(slot, 0, &status, nullptr, g.kap_DrainTailLeft,
                                                    g.kap_DrainTailRight, 1.0f, 1.0f);
        if (rendered == 0) {
            const int32_t n = g.kap_BufferSize;
            addScaled(left, g.kap_DrainTailLeft, slot->cas_gainPrev, n);
            addScaled(right, g.kap_DrainTailRight, slot->cas_gainPrev, n);
            if (status & trxAudioSpatializationStatus_Working) {
                result = 0;
                continue;
            }
        }
        // Reached when the render fails or the tail has finished. The entry is cleared before
        // freeSlot, and freeSlot would also clear any other entry that held this slot.
        g.kap_DrainTail[i] = nullptr;
        freeSlot(slot);
    }
    return result;
}

} // namespace

// Returns null both when no slot can be freed up and when an exception occurs under the lock.
KAPSpatializerInstance* KAP_GetAvailableSpatializerInstance() {
    return guarded<KAPSpatializerInstance*>(nullptr, [] { return takeSlot(); });
}

trxResult KAP_FreeSpatializerInstance(KAPSpatializerInstance* c) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] { return freeSlot(c); });
}

trxResult KAP_ResetSpatializerInstance(KAPSpatializerInstance* c) {
    return withEngineSlot(
        c, [](trxAudioContext context, int sound) { return trxAudio_ResetAudioSource(context, sound); });
}

// An exception reads as a count of 0.
int32_t KAP_CurrentUsedSpatializerInstanceCount() {
    return guarded<int32_t>(0, [] { return s_kap_globals.kap_TotalCurrentlyUsedSpatializedSounds; });
}

// Compares addresses only and never dereferences c, so a null or foreign pointer safely yields -1.
int32_t KAP_SpatializerInstanceToIndex(const KAPSpatializerInstance* c) {
    return guarded<int32_t>(-1, [&] {
        const int32_t n = scannedSlots();
        for (int32_t i = 0; c && i < n; ++i) {
            if (c == &s_kap_globals.kap_Sounds[i]) {
                return i;
            }
        }
        return -1;
    });
}

// Checks only the index range. The returned slot may be free or in use.
KAPSpatializerInstance* KAP_IndexToSpatializerInstance(int32_t index) {
    return guarded<KAPSpatializerInstance*>(nullptr, [&]() -> KAPSpatializerInstance* {
        if (index < 0 || index >= scannedSlots()) {
            return nullptr;
        }
        return &s_kap_globals.kap_Sounds[index];
    });
}

trxResult KAP_GetAvailableAmbisonicInstance(KAPAmbisonicInstance** asi, int32_t order) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] { return takeAmbisonicInstance(asi, order); });
}

// Does not reset the stream. The reset happens in takeAmbisonicInstance when the instance is next
// handed out.
trxResult KAP_FreeAmbisonicInstance(KAPAmbisonicInstance* asi) {
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!isAmbisonicInstance(asi)) {
            return trxError_AudioInvalidParam;
        }
        // Releasing a free instance leaves the count alone.
        if (asi->as_inUse) {
            s_kap_globals.kap_TotalCurrentlyUsedAmbisonicSounds -= 1;
        }
        asi->as_inUse = false;
        reportAmbisonicCount();
        return 0;
    });
}

trxResult KAP_ResetAmbisonicInstance(KAPAmbisonicInstance* asi) {
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!isAmbisonicInstance(asi)) {
            return trxError_AudioInvalidParam;
        }
        trxAudio_ResetAmbisonicStream(asi->as_Stream);
        return 0;
    });
}

// In this file, cas_flags changed by KAP_SetDisableReflectionsOnSound and KAP_SetFrequencyHint
// reach the engine only through this call.
trxResult KAP_SetAudioSourceFlags(KAPSpatializerInstance* c) {
    return withEngineSlot(c, [&](trxAudioContext context, int sound) {
        return trxAudio_SetAudioSourceFlags(context, sound, static_cast<uint32_t>(c->cas_flags));
    });
}

// Requires only a pool slot, not one in use or a context. It edits cas_flags locally and sends
// nothing to the engine.
trxResult KAP_SetDisableReflectionsOnSound(KAPSpatializerInstance* c, bool disable) {
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!isPoolSlot(c)) {
            return trxError_AudioInvalidParam;
        }
        if (disable) {
            c->cas_flags |= trxAudioSourceFlag_ReflectionsDisabled;
        } else {
            c->cas_flags &= ~trxAudioSourceFlag_ReflectionsDisabled;
        }
        return 0;
    });
}

trxResult KAP_SetFrequencyHint(KAPSpatializerInstance* c, int32_t hint) {
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        if (!isPoolSlot(c)) {
            return trxError_AudioInvalidParam;
        }
        // A hint of 1 sets the wide-band bit and 2 sets the narrow-band bit. Any other value
        // changes nothing, and no branch clears a bit set earlier, so calling with 1 and then 2
        // leaves both bits set.
        if (hint == 1) {
            c->cas_flags |= trxAudioSourceFlag_WideBand_HINT;
        } else if (hint == 2) {
            c->cas_flags |= trxAudioSourceFlag_NarrowBand_HINT;
        }
        return 0;
    });
}

// Example: (1, 2, 3) with globalScale 2 places the source at (2, 4, 6).
trxResult KAP_SetSoundPositionXYZ(KAPSpatializerInstance* c, float x, float y, float z, float globalScale) {
    return setPosition(c, x * globalScale, y * globalScale, z * globalScale);
}

// Only the distance is scaled. The azimuth and elevation pass through to the Cartesian conversion
// unchanged.
trxResult KAP_SetSoundPositionDAE(KAPSpatializerInstance* c, float distance, float azimuth, float elevation,
                                  float globalScale) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    KapUtil::SphericalToCartesian(distance * globalScale, azimuth, elevation, &x, &y, &z);
    return setPosition(c, x, y, z);
}

trxResult KAP_SetAttenuationFixed(KAPSpatializerInstance* c, float attenuation) {
    return withEngineSlot(c, [&](trxAudioContext context, int sound) {
        return trxAudio_SetAudioSourceAttenuationMode(context, sound, trxAudioSourceAttenuationMode_Fixed,
                                                      attenuation);
    });
}

// Same behaviour as KAP_SetAttenuationFixed.
trxResult KAP_SetAttenuation(KAPSpatializerInstance* c, float attenuation) {
    return KAP_SetAttenuationFixed(c, attenuation);
}

trxResult KAP_SetAttenuationInverseSquare(KAPSpatializerInstance* c) {
    return withEngineSlot(c, [](trxAudioContext context, int sound) {
        return trxAudio_SetAudioSourceAttenuationMode(context, sound,
                                                      trxAudioSourceAttenuationMode_InverseSquare, 0.0f);
    });
}

trxResult KAP_SetAttenuationRange(KAPSpatializerInstance* c, float near, float far) {
    return withEngineSlot(c, [&](trxAudioContext context, int sound) {
        return trxAudio_SetAudioSourceRange(context, sound, near, far);
    });
}

trxResult KAP_SetSourceRadius(KAPSpatializerInstance* c, float radius) {
    return withEngineSlot(c, [&](trxAudioContext context, int sound) {
        return trxAudio_SetAudioSourceRadius(context, sound, radius);
    });
}

// The engine's result and any validation failure are discarded, since this entry point returns
// nothing.
void KAP_SetNearFieldDistance(KAPSpatializerInstance* c, float dist) {
    withEngineSlot(c, [&](trxAudioContext context, int sound) {
        return trxAudio_SetNearFieldDistance(context, sound, dist);
    });
}

// The position is scaled but the forward and up vectors are not. Without a context the call
// returns trxError_AudioUninitialized.
trxResult KAP_SetListenerVectors(float xPos, float yPos, float zPos, float xForward, float yForward,
                                 float zForward, float xUp, float yUp, float zUp, float globalScale) {
    return guarded<trxResult>(trxError_AudioUnknown, [&]() -> trxResult {
        trxAudioContext context = s_kap_globals.kap_AudioContext;
        if (!context) {
            return trxError_AudioUninitialized;
        }
        return trxAudio_SetListenerVectors(context, xPos * globalScale, yPos * globalScale,
                                           zPos * globalScale, xForward, yForward, zForward, xUp, yUp, zUp);
    });
}

trxResult KAP_Spatialize(KAPSpatializerInstance* c, uint32_t InFlags, uint32_t* OutStatus, const float* in,
                         float* outLeft, float* outRight, float curVol, float prevVol) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] {
        return spatializePlanar(c, InFlags, OutStatus, in, outLeft, outRight, curVol, prevVol);
    });
}

trxResult KAP_SpatializeInterleaved(KAPSpatializerInstance* c, uint32_t InFlags, uint32_t* OutStatus,
                                    const float* in, float* out, float curVol, float prevVol) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] {
        return spatializeInterleaved(c, InFlags, OutStatus, in, out, curVol, prevVol);
    });
}

// 0 means the slot was freed at once. trxError_AudioUnknown means it now drains or already did.
trxResult KAP_AddSpatializerInstanceToDrainTail(KAPSpatializerInstance* c) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] { return queueTail(c); });
}

// Every queued tail is rendered, so 0 means some tail is still running and this should be called
// again next block.
trxResult KAP_DrainTail(float* left, float* right) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] {
        return drainTails(left, right, [](const KAPSpatializerInstance&) { return true; });
    });
}

// Only tails whose cas_pMixer equals the given pointer are rendered or freed. The pointer is
// compared, never dereferenced.
trxResult KAP_DrainTailsOf(const void* mixer, float* left, float* right) {
    return guarded<trxResult>(trxError_AudioUnknown, [&] {
        return drainTails(left, right,
                          [&](const KAPSpatializerInstance& c) { return c.cas_pMixer == mixer; });
    });
}

// Frees the matching tails at once without rendering them.
void KAP_FreeTailsOf(const void* mixer) {
    guardedVoid([&] {
        const int32_t n = scannedSlots();
        for (int32_t i = 0; i < n; ++i) {
            KAPSpatializerInstance* slot = s_kap_globals.kap_DrainTail[i];
            if (slot && slot->cas_pMixer == mixer) {
                s_kap_globals.kap_DrainTail[i] = nullptr;
                freeSlot(slot);
            }
        }
    });
}

// Reports kMaxTailSeconds while the room model is enabled and 0 otherwise. An exception also reads
// as 0.
float KAP_CalculateMaxTailSize() {
    return guarded<float>(
        0.0f, [] { return s_kap_globals.kap_CurrentRoomModel.rm_Enable ? kMaxTailSeconds : 0.0f; });
}
