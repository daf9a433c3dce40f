/*
 * Owns the process-wide record and builds or tears down its one engine context. Under the state
 * lock, KAP_InitSpatializerContext compares the requested rate and block length with the recorded
 * pair and deletes a context that differs. It then frees the pool, creates the context, sets every
 * source's range, creates eight first-order streams and one second-order AmbiX stream, and only
 * then allocates the block-sized scratch buffers. A failure at either stage leaves kap_SampleRate
 * and kap_BufferSize at 0, so the next call with the same pair rebuilds instead of returning
 * early. The room model is applied to the engine and also stored, and queries read the stored
 * copy.
 */
#include "KAP_Global.h"

#include "KAP_Global_Internal.h"
#include "KAP_Utils.h"

#include <algorithm>

// Constant-initialised static storage shared with the layer's other files; the entry points here
// reach it only inside guarded or guardedVoid.
KAPGlobalState s_kap_globals;

namespace {

// Smallest accepted block length; initContext rejects anything shorter before recording the new
// pair.
constexpr int32_t kMinBufferSize = 32;
// One first-order AmbiX frame is 4 interleaved channels, so the input scratch buffer holds 4 x
// kap_BufferSize floats, e.g. 4 x 512 = 2048.
constexpr int32_t kAmbisonicInChannels = 4;
// The output scratch buffer holds interleaved stereo, 2 x kap_BufferSize floats.
constexpr int32_t kStereo = 2;
// Every scratch buffer uses this alignment, matching the 16-byte boundary that block buffers
// handed to the engine need.
constexpr size_t kBufferAlignment = 16;

// Frees the old block and allocates a new one of the given number of floats,
// zeroed.
bool renewBuffer(float*& buffer, int32_t floats) {
    KapUtil::AlignedFree(buffer);
    // The multiplication is done in size_t, not int32_t; e.g. 2048 floats give 8192 bytes.
    const size_t bytes = static_cast<size_t>(floats) * sizeof(float);
    buffer = static_cast<float*>(KapUtil::AlignedMalloc(bytes, kBufferAlignment));
    KapUtil::Memset(buffer, 0, bytes);
    // Success is judged by the pointer alone.
    return buffer != nullptr;
}

void releaseBuffer(float*& buffer) {
    KapUtil::AlignedFree(buffer);
    // Nulled after freeing, so a second delete or the next renewBuffer hands AlignedFree null
    // instead of a stale pointer.
    buffer = nullptr;
}

// Every slot free, every ambisonic instance free, nothing draining.
void renewPool(KAPGlobalState& g) {
    // Covers the whole array, not just kap_TotalSpatializedSounds, so slots beyond the active
    // count are reset too.
    for (int32_t i = 0; i < KAPGlobals::kMAX_SPATIALIZED_SOUNDS; ++i) {
        // Rewritten on every renewal because the zero-initialised record gives every slot index 0;
        // the index pairs the slot with the engine source of the same number.
        g.kap_Sounds[i].cas_soundIndex = i;
        // initVars marks the slot free and clears position, gain and warnings, but leaves
        // cas_ambisonicInstance as it is.
        g.kap_Sounds[i].initVars();
        // Emptying the drain list means no tail queued on the old context is rendered on the new
        // one.
        g.kap_DrainTail[i] = nullptr;
    }
    for (KAPAmbisonicInstance& instance : g.kap_Ambisonics) {
        instance.as_inUse = false;
    }
    g.kap_Ambisonics2ndOrder.as_inUse = false;
    // Both counts restart at zero because every slot and instance was just freed.
    g.kap_TotalCurrentlyUsedSpatializedSounds = 0;
    g.kap_TotalCurrentlyUsedAmbisonicSounds = 0;
}

// Called only after the context exists. The stream is made for the context's rate and block
// length, and that length is kept in the instance so that decoding passes the length the stream
// was made for.
void createStream(KAPGlobalState& g, KAPAmbisonicInstance& instance, int32_t order) {
    trxAudio_CreateAmbisonicStream(g.kap_AudioContext, g.kap_SampleRate, g.kap_BufferSize,
                                   trxAudioAmbisonicFormat_AmbiX, order, &instance.as_Stream);
    instance.as_BufferSize = g.kap_BufferSize;
    instance.as_inUse = false;
}

void destroyStream(KAPAmbisonicInstance& instance) {
    // The handle is nulled so that as_Stream never holds a destroyed stream.
    trxAudio_DestroyAmbisonicStream(instance.as_Stream);
    instance.as_Stream = nullptr;
}

bool renewBuffers(KAPGlobalState& g) {
    // Sizes come from the recorded block length, so initContext must record the new length before
    // calling this.
    const int32_t n = g.kap_BufferSize;
    bool allocated = renewBuffer(g.kap_DrainTailZeroBuffer, n);
    // The allocation sits before && so that every buffer is renewed even after an earlier failure;
    // the result is true only when all five succeed.
    allocated = renewBuffer(g.kap_DrainTailLeft, n) && allocated;
    allocated = renewBuffer(g.kap_DrainTailRight, n) && allocated;
    allocated = renewBuffer(g.kap_AmbisonicInChannels, kAmbisonicInChannels * n) && allocated;
    allocated = renewBuffer(g.kap_AmbisonicOutChannels, kStereo * n) && allocated;
    return allocated;
}

// The context is sized for kap_TotalSpatializedSounds sources at the recorded rate and block
// length.
trxResult createContext(KAPGlobalState& g, float reflectionsRangeMin, float reflectionsRangeMax) {
    trxAudioContextConfiguration config{};
    config.acc_Size = sizeof(trxAudioContextConfiguration);
    config.acc_MaxNumSources = static_cast<uint32_t>(g.kap_TotalSpatializedSounds);
    config.acc_SampleRate = static_cast<uint32_t>(g.kap_SampleRate);
    config.acc_BufferLength = static_cast<uint32_t>(g.kap_BufferSize);
    if (trxAudio_CreateContext(&g.kap_AudioContext, &config) != 0) {
        // Nulled on refusal so that checks such as validForEngine treat the context as absent.
        g.kap_AudioContext = nullptr;
        return trxError_AudioUnknown;
    }
    // Every source gets the reflection range before any sound is placed; the results are not
    // checked.
    for (int32_t s = 0; s < g.kap_TotalSpatializedSounds; ++s) {
        trxAudio_SetAudioSourceRange(g.kap_AudioContext, s, reflectionsRangeMin, reflectionsRangeMax);
    }
    for (KAPAmbisonicInstance& instance : g.kap_Ambisonics) {
        createStream(g, instance, 1);
    }
    createStream(g, g.kap_Ambisonics2ndOrder, 2);
    // Set only once the streams exist; falloffRange pushes ranges to the sources only while this
    // flag is true.
    g.kap_SpatializationInitialized = true;
    return 0;
}

trxResult initContext(int32_t sampleRate, int32_t bufferSize, float reflectionsRangeMin,
                      float reflectionsRangeMax) {
    KAPGlobalState& g = s_kap_globals;
    int major = 0, minor = 0, patch = 0;
    // Queried before any early return so that the version can be logged once a new context is
    // built.
    const char* version = trxAudio_GetVersion(&major, &minor, &patch);

    // A nonzero recorded rate or length means a context was built. The same pair returns 0 at once
    // and keeps every slot, instance and setting.
    if (g.kap_BufferSize > 0 || g.kap_SampleRate > 0) {
        if (bufferSize == g.kap_BufferSize && sampleRate == g.kap_SampleRate) {
            return 0;
        }
        KapUtil::Log(
            "KAP_InitTRXAudioContexts: configuration changed reinitializing to (%d @ %d Hz) from (%d "
            "@ %d Hz)\n",
            bufferSize, sampleRate, g.kap_BufferSize, g.kap_SampleRate);
        // The delete comes before the block-length check, so a rejected length still leaves no
        // context.
        KAP_DeleteSpatializerContext();
    }
    if (bufferSize < kMinBufferSize) {
        KapUtil::Log("KAP_InitSpatializerContext ERROR: buffer size less then 32:  %d\n", bufferSize);
        return trxError_AudioInvalidParam;
    }

    g.kap_SampleRate = sampleRate;
    g.kap_BufferSize = bufferSize;
    // Blocks per second; e.g. 48000 Hz with 512-frame blocks gives 93.75.
    g.kap_ProcFrequency = static_cast<float>(sampleRate) / static_cast<float>(bufferSize);
    // Ranges pushed to the old context's sources say nothing about the new one's.
    g.kap_FalloffNear = -1.0f;
    g.kap_FalloffFar = -1.0f;
    KapUtil::Log("Using trxAudio: \"%s\"\nVersion: %d.%d.%d\n", version ? version : "", major, minor, patch);
    // The pool is freed before the context exists, so slot pointers still held by voices point at
    // free slots from here on.
    renewPool(g);

    if (createContext(g, reflectionsRangeMin, reflectionsRangeMax) != 0) {
        KapUtil::Log("ERROR Could not initialize spatializer context\n");
        // Nothing is recorded, so that the same configuration is tried again
        // rather than taken for a working context.
        g.kap_SampleRate = 0;
        g.kap_BufferSize = 0;
        return trxError_AudioUnknown;
    }
    // Buffers come after the context because they are sized from the recorded length. On failure,
    // the full delete also destroys the context just made and zeroes the rate and length.
    if (!renewBuffers(g)) {
        KapUtil::Log("ERROR Could not initialize spatializer context\n");
        KAP_DeleteSpatializerContext();
        return trxError_AudioUnknown;
    }
    return 0;
}

// Maps the bus room onto the engine's box room: ReflectionKs[0..5] give left, right, up, down,
// behind and front, and Dimensions give width, height and depth.
void applyRoomModel(const KAPRoomModel& rm) {
    KAPGlobalState& g = s_kap_globals;
    trxAudioContext context = g.kap_AudioContext;
    if (rm.rm_Enable) {
        trxAudioBoxRoomParameters params{};
        params.brp_Size = sizeof(trxAudioBoxRoomParameters);
        params.brp_ReflectLeft = rm.rm_ReflectionKs[0];
        params.brp_ReflectRight = rm.rm_ReflectionKs[1];
        params.brp_ReflectUp = rm.rm_ReflectionKs[2];
        params.brp_ReflectDown = rm.rm_ReflectionKs[3];
        params.brp_ReflectBehind = rm.rm_ReflectionKs[4];
        params.brp_ReflectFront = rm.rm_ReflectionKs[5];
        params.brp_Width = rm.rm_Dimensions[0];
        params.brp_Height = rm.rm_Dimensions[1];
        params.brp_Depth = rm.rm_Dimensions[2];
        // The box room's result is ignored; reflections are switched on below whether or not the
        // engine took it.
        trxAudio_SetSimpleBoxRoomParameters(context, &params);
        trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, 1);
        trxAudio_Enable(context, trxAudioEnable_LateReverberation, rm.rm_ReverbOn ? 1 : 0);
        trxAudio_SetSharedReverbRange(context, rm.rm_SharedReverbRangeMin, rm.rm_SharedReverbRangeMax);
    } else {
        trxAudio_Enable(context, trxAudioEnable_SimpleRoomModeling, 0);
        trxAudio_Enable(context, trxAudioEnable_LateReverberation, 0);
    }
    // Stored whether enabled or not; KAP_GetGlobalEarlyReflectionEnabled reads this copy, not the
    // engine.
    g.kap_CurrentRoomModel = rm;
}

} // namespace

// CONTEXT_FREE_SOUND makes validForEngine reject the slot. Position and gain are zeroed so that
// the next occupant does not inherit the last voice's values.
void KAPSpatializerInstance::initVars() {
    cas_useContext = CONTEXT_FREE_SOUND;
    cas_flags = 0;
    cas_pInput = nullptr;
    cas_x = cas_y = cas_z = 0.0f;
    cas_xPrev = cas_yPrev = cas_zPrev = 0.0f;
    cas_gainPrev = 0.0f;
    cas_warningFlags = casWarning_None;
    cas_pMixer = nullptr;
}

namespace KAPInternal {

// A function-local static, so the mutex exists on first use whatever order the files' statics are
// initialised in.
std::recursive_mutex& stateMutex() {
    // Never destroyed: the layer may still be called while the library unloads.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

int32_t scannedSlots() {
    // Clamped so that a scan over kap_Sounds cannot run past the array; e.g. 70 on a 64-slot build
    // gives 64.
    return std::clamp(s_kap_globals.kap_TotalSpatializedSounds, 0, KAPGlobals::kMAX_SPATIALIZED_SOUNDS);
}

bool isPoolSlot(const KAPSpatializerInstance* c) {
    // Membership is decided by address: KAP_SpatializerInstanceToIndex gives -1 for any pointer
    // outside kap_Sounds.
    return KAP_SpatializerInstanceToIndex(c) >= 0;
}

bool validForEngine(const KAPSpatializerInstance* c) {
    // A call reaches the engine only when all three hold: the pointer is a pool slot, the slot is
    // occupied on the main context, and a context exists.
    return isPoolSlot(c) && c->cas_useContext == KAPSpatializerInstance::CONTEXT_MAIN &&
           s_kap_globals.kap_AudioContext != nullptr;
}

// Compares addresses against the nine instances, so a copy of an instance, or null, is rejected.
bool isAmbisonicInstance(const KAPAmbisonicInstance* asi) {
    if (!asi) {
        return false;
    }
    if (asi == &s_kap_globals.kap_Ambisonics2ndOrder) {
        return true;
    }
    for (const KAPAmbisonicInstance& instance : s_kap_globals.kap_Ambisonics) {
        if (asi == &instance) {
            return true;
        }
    }
    return false;
}

} // namespace KAPInternal

using KAPInternal::guarded;
using KAPInternal::guardedVoid;

trxResult KAP_InitSpatializerContext(int32_t sample_rate, int32_t buffer_size, float reflectionsRangeMin,
                                     float reflectionsRangeMax) {
    // trxError_AudioUnknown is what the caller gets if the lock or an allocation fails inside.
    return guarded<trxResult>(trxError_AudioUnknown, [&] {
        return initContext(sample_rate, buffer_size, reflectionsRangeMin, reflectionsRangeMax);
    });
}

void KAP_DeleteSpatializerContext() {
    // Streams are destroyed before the context they were made on. The pool is left as it is and is
    // freed by the next initialisation.
    guardedVoid([] {
        KAPGlobalState& g = s_kap_globals;
        for (KAPAmbisonicInstance& instance : g.kap_Ambisonics) {
            destroyStream(instance);
        }
        destroyStream(g.kap_Ambisonics2ndOrder);
        trxAudio_DestroyContext(g.kap_AudioContext);
        g.kap_AudioContext = nullptr;
        g.kap_SpatializationInitialized = false;
        releaseBuffer(g.kap_DrainTailZeroBuffer);
        releaseBuffer(g.kap_DrainTailLeft);
        releaseBuffer(g.kap_DrainTailRight);
        releaseBuffer(g.kap_AmbisonicInChannels);
        releaseBuffer(g.kap_AmbisonicOutChannels);
        // Zeroing the pair makes the next KAP_InitSpatializerContext build from scratch instead of
        // returning early.
        g.kap_BufferSize = 0;
        g.kap_SampleRate = 0;
    });
}

void KAP_EnableEarlyReflections(const KAPRoomModel& rm) {
    guardedVoid([&] { applyRoomModel(rm); });
}

int32_t KAP_GetGlobalEarlyReflectionEnabled() {
    // Reads the stored copy, so it reports the last room applied, even one the engine refused.
    return guarded<int32_t>(0, [] { return s_kap_globals.kap_CurrentRoomModel.rm_Enable ? 1 : 0; });
}

const char* KAP_GetTRXAudioVersion(int32_t* Major, int32_t* Minor, int32_t* Patch) {
    return guarded<const char*>(nullptr, [&] { return trxAudio_GetVersion(Major, Minor, Patch); });
}

// Takes no lock: only constants are written.
void KAP_GetSampleRateRange(int32_t* minVal, int32_t* maxVal) {
    if (minVal) {
        *minVal = KAPGlobals::kMIN_SAMPLERATE;
    }
    if (maxVal) {
        *maxVal = KAPGlobals::kMAX_SAMPLERATE;
    }
}

intptr_t GetGlobalAudioContext() {
    // Read under the lock, so a rebuild running at the same moment is not seen halfway through.
    return guarded<intptr_t>(0, [] { return reinterpret_cast<intptr_t>(s_kap_globals.kap_AudioContext); });
}
