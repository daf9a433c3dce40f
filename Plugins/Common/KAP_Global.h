#pragma once

// The common plug-in layer: one process-wide state record holding the single
// engine context, the spatializer pool, the ambisonic instances, the drain
// list of tails and the scratch buffers, and the free functions over it.
//
// Threads and locks: every function may be called from any thread; the
// record is guarded by one recursive lock inside the layer, held for the
// whole call and taken before any engine context lock. While the game
// answers the ray casts of KAP_UpdateRoomModel, the layer's other calls,
// the audio thread's included, wait for it.
//
// Results: trxResult functions return the interface's codes (see
// TRX_Audio.h) and the layer's own: 2001 for a pointer that is not one of
// the layer's slots or instances, 2005 where a context is needed and there
// is none, 2000 when a lock or an allocation failed inside (no exception
// leaves the layer). Functions without a result drop the interface's.
//
// Real time: after KAP_InitSpatializerContext, the per-block calls
// (spatialize, drain, shared-reverb mix, conversions, ambisonic decoding)
// allocate nothing.
//
// Blocks: every block operation works on kap_BufferSize frames, the block
// length the context was made for. Sample buffers handed to the spatialize
// and mix calls start on a 16-byte boundary when that length is a power of
// two of at least 256 (the interface's rule); the layer's scratch buffers do.
//
// Coordinates: positions and orientations are in the interface frame (the
// host's with z negated, x right, y up, the front is -z); positions are
// multiplied by globalScale where one is passed.
//
// Ownership: the layer owns the context, its nine ambisonic streams, the
// pool and the scratch buffers; none is released when the library unloads.
// Slots and ambisonic instances are lent to voices until freed, and every
// rebuild of the context frees them all. Spectrum analyzers belong to their
// creator.

#include "TRXAudio_Platform.h"
#include "TRX_Audio.h"

#include <cstdint>

#if !defined(TRX_PLATFORM_ANDROID) && !defined(TRX_PLATFORM_MACOS)
#error "Define TRX_PLATFORM_ANDROID or TRX_PLATFORM_MACOS: the pool size depends on it"
#endif

namespace AK {
class IAkMixerInputContext;
}

namespace KAPGlobals {
#if defined(TRX_PLATFORM_MACOS)
constexpr int32_t kMAX_SPATIALIZED_SOUNDS = 64;
#else
constexpr int32_t kMAX_SPATIALIZED_SOUNDS = 32;
#endif
constexpr int32_t kMAX_AMBISONIC_SOUNDS = 8;
constexpr int32_t kMIN_SAMPLERATE = 16000;
constexpr int32_t kMAX_SAMPLERATE = 48000;
constexpr int32_t kMAX_AMBISONIC_ORDER = 1;
} // namespace KAPGlobals

// Bits of cas_warningFlags: a set bit means the warning was posted for the
// slot's current occupancy.
enum casWarningFlag : int32_t {
    casWarning_None = 0,
    casWarning_StereoToMono = 1,
    casWarning_MultiPos = 2,
};

struct KAPAmbisonicInstance;

// One pool slot, driving the engine source of the same index.
struct KAPSpatializerInstance {
    enum CASContext : int32_t {
        CONTEXT_FREE_SOUND = -1,
        CONTEXT_MAIN = 0,
    };

    int32_t cas_soundIndex;
    CASContext cas_useContext;
    int32_t cas_flags; // trxAudioSourceFlag bits
    AK::IAkMixerInputContext* cas_pInput;
    float cas_x, cas_y, cas_z; // interface frame, after global scaling
    float cas_xPrev, cas_yPrev, cas_zPrev;
    float cas_gainPrev; // scales the voice's draining tail
    int32_t cas_warningFlags;
    KAPAmbisonicInstance* cas_ambisonicInstance;
    // The mixer the voice was connected to, opaque to the layer; only that
    // mixer's mix drains the voice's tail.
    const void* cas_pMixer;

    // Frees the slot; the sound index and the ambisonic instance stay.
    void initVars();
};

struct KAPAmbisonicInstance {
    static constexpr int32_t VirtualSpeakerMode = trxAudioAmbisonicSpeakerLayout_Cube;
    static constexpr int32_t TrevixAmbiMode = trxAudioAmbisonicSpeakerLayout_SphericalHarmonics;

    trxAudioAmbisonicStream as_Stream;
    int32_t as_BufferSize;
    bool as_inUse;
};

// A room as the bus parameters give it.
struct KAPRoomModel {
    bool rm_Enable;
    bool rm_ReverbOn;
    int32_t rm_ReflectionOrder; // carried along, not used
    float rm_Dimensions[3];     // width, height, depth in metres
    float rm_ReflectionKs[6];   // left, right, up, down, behind, front
    float rm_SharedReverbRangeMin;
    float rm_SharedReverbRangeMax;
};

struct KAPGlobalState {
    float kap_LastRangeMax = -1.0f;
    float kap_FalloffNear = -1.0f;
    float kap_FalloffFar = -1.0f;
    bool kap_SpatializationInitialized = false;
    trxAudioContext kap_AudioContext = nullptr;
    // Zeroed at load, so every slot reads as in use until the first initialisation.
    KAPSpatializerInstance kap_Sounds[KAPGlobals::kMAX_SPATIALIZED_SOUNDS] = {};
    KAPAmbisonicInstance kap_Ambisonics[KAPGlobals::kMAX_AMBISONIC_SOUNDS] = {};
    KAPAmbisonicInstance kap_Ambisonics2ndOrder = {};
    int32_t kap_TotalSpatializedSounds = KAPGlobals::kMAX_SPATIALIZED_SOUNDS;
    int32_t kap_TotalCurrentlyUsedSpatializedSounds = 0;
    int32_t kap_TotalCurrentlyUsedAmbisonicSounds = 0;
    KAPSpatializerInstance* kap_DrainTail[KAPGlobals::kMAX_SPATIALIZED_SOUNDS] = {};
    float* kap_DrainTailZeroBuffer = nullptr;
    float* kap_DrainTailLeft = nullptr;
    float* kap_DrainTailRight = nullptr;
    KAPRoomModel kap_CurrentRoomModel = {};
    int32_t kap_SampleRate = 0;
    int32_t kap_BufferSize = 0; // the block length of every block operation of the layer
    float kap_ProcFrequency = 0.0f;
    float* kap_AmbisonicInChannels = nullptr;  // one block of 4 interleaved channels
    float* kap_AmbisonicOutChannels = nullptr; // one block of interleaved stereo
};

// Static storage, constant-initialised; nothing is released at unload.
extern KAPGlobalState s_kap_globals;

// Context, room model and queries.

// Creates the engine context, its sources' ranges and nine AmbiX streams
// (eight first-order, one second-order), or reuses it for the same rate and
// block length (0, nothing changed). Another pair deletes the old context
// first: every slot and instance is freed and every setting made on it is
// lost. 2001: a block length below 32 (an old context is already gone).
// 2000: the engine refused or an allocation failed; nothing is recorded, so
// the same pair is tried again by the next call.
TRX_EXPORT trxResult KAP_InitSpatializerContext(int32_t sample_rate, int32_t buffer_size,
                                                float reflectionsRangeMin, float reflectionsRangeMax);
// Destroys the streams, then the context, and frees the scratch buffers.
TRX_EXPORT void KAP_DeleteSpatializerContext();
// Applies a bus room and stores it: with rm_Enable, the box room (refused by
// the engine while a ray-cast callback is registered), reflections on, late
// reverberation as rm_ReverbOn says, and the shared-reverb range; without,
// reflections and late reverberation off.
TRX_EXPORT void KAP_EnableEarlyReflections(const KAPRoomModel& rm);
// rm_Enable of the stored room, 0 or 1.
TRX_EXPORT int32_t KAP_GetGlobalEarlyReflectionEnabled();
TRX_EXPORT const char* KAP_GetTRXAudioVersion(int32_t* Major, int32_t* Minor, int32_t* Patch);
// Writes 16000 and 48000 through the pointers that are not null; no lock.
TRX_EXPORT void KAP_GetSampleRateRange(int32_t* minVal, int32_t* maxVal);
// The context handle as an integer, 0 when there is none.
TRX_EXPORT intptr_t GetGlobalAudioContext();

// Spatializer pool.

// The first free slot; when all are taken, the slot of the lowest draining
// tail (its tail stops); null when nothing can be freed. The slot's engine
// source keeps its state until KAP_ResetSpatializerInstance.
TRX_EXPORT KAPSpatializerInstance* KAP_GetAvailableSpatializerInstance();
// 2001 for a pointer that is not a pool slot. Freeing a free slot leaves the
// in-use count as it is.
TRX_EXPORT trxResult KAP_FreeSpatializerInstance(KAPSpatializerInstance* c);
// Resets the slot's engine source; 2001 unless the slot is in use on a
// context.
TRX_EXPORT trxResult KAP_ResetSpatializerInstance(KAPSpatializerInstance* c);
TRX_EXPORT int32_t KAP_CurrentUsedSpatializerInstanceCount();
// -1 for a pointer outside the pool.
TRX_EXPORT int32_t KAP_SpatializerInstanceToIndex(const KAPSpatializerInstance* c);
// Null for an index outside the pool.
TRX_EXPORT KAPSpatializerInstance* KAP_IndexToSpatializerInstance(int32_t index);

// Ambisonic instances; order 1 (eight instances) or 2 (one).

// Lends a free instance with its stream reset. 2001: a null pointer or
// another order. 2017: none free (*asi left as it was).
TRX_EXPORT trxResult KAP_GetAvailableAmbisonicInstance(KAPAmbisonicInstance** asi, int32_t order);
// 2001 for a pointer that is not an instance; releasing a free one leaves
// the count as it is.
TRX_EXPORT trxResult KAP_FreeAmbisonicInstance(KAPAmbisonicInstance* asi);
// 2001 for a pointer that is not an instance.
TRX_EXPORT trxResult KAP_ResetAmbisonicInstance(KAPAmbisonicInstance* asi);

// Per-slot source settings. Those that reach the engine return 2001 unless
// the slot is in use on a context, else the interface's result.

// Pushes cas_flags to the engine source.
TRX_EXPORT trxResult KAP_SetAudioSourceFlags(KAPSpatializerInstance* c);
// Changes cas_flags only; 2001 for a pointer that is not a pool slot.
TRX_EXPORT trxResult KAP_SetDisableReflectionsOnSound(KAPSpatializerInstance* c, bool disable);
// Adds WideBand (hint 1) or NarrowBand (hint 2) to cas_flags only; other
// hints change nothing. 2001 for a pointer that is not a pool slot.
TRX_EXPORT trxResult KAP_SetFrequencyHint(KAPSpatializerInstance* c, int32_t hint);
TRX_EXPORT trxResult KAP_SetSoundPositionXYZ(KAPSpatializerInstance* c, float x, float y, float z,
                                             float globalScale);
// Distance in the host's units, azimuth and elevation in radians.
TRX_EXPORT trxResult KAP_SetSoundPositionDAE(KAPSpatializerInstance* c, float distance, float azimuth,
                                             float elevation, float globalScale);
TRX_EXPORT trxResult KAP_SetAttenuationFixed(KAPSpatializerInstance* c, float attenuation);
TRX_EXPORT trxResult KAP_SetAttenuation(KAPSpatializerInstance* c, float attenuation);
TRX_EXPORT trxResult KAP_SetAttenuationInverseSquare(KAPSpatializerInstance* c);
TRX_EXPORT trxResult KAP_SetAttenuationRange(KAPSpatializerInstance* c, float near, float far);
TRX_EXPORT trxResult KAP_SetSourceRadius(KAPSpatializerInstance* c, float radius);
TRX_EXPORT void KAP_SetNearFieldDistance(KAPSpatializerInstance* c, float dist);

// The context's listener; only the position is scaled. 2005 without a context.
TRX_EXPORT trxResult KAP_SetListenerVectors(float xPos, float yPos, float zPos, float xForward,
                                            float yForward, float zForward, float xUp, float yUp, float zUp,
                                            float globalScale);

// One block of a slot, kap_BufferSize samples, with a gain ramp from prevVol
// towards curVol (applied also when the engine refused the block). A null
// `in` is silence. 2001 with zeroed outputs unless the slot is in use on a
// context; otherwise the interface's result (2004 for a misaligned buffer).
TRX_EXPORT trxResult KAP_Spatialize(KAPSpatializerInstance* c, uint32_t InFlags, uint32_t* OutStatus,
                                    const float* in, float* outLeft, float* outRight, float curVol,
                                    float prevVol);
// The same into 2 x kap_BufferSize interleaved floats; a refused slot also
// gets *OutStatus = Finished.
TRX_EXPORT trxResult KAP_SpatializeInterleaved(KAPSpatializerInstance* c, uint32_t InFlags,
                                               uint32_t* OutStatus, const float* in, float* out, float curVol,
                                               float prevVol);

// Drain list: tails of disconnected voices, rendered until they run out.

// Queues the slot while the stored room has room modelling on and an entry
// is free, returning 2000 (the slot stays in use); otherwise frees it.
TRX_EXPORT trxResult KAP_AddSpatializerInstanceToDrainTail(KAPSpatializerInstance* c);
// Renders one block of every queued tail and adds it, scaled by the slot's
// cas_gainPrev, to whichever of left and right is not null; a finished tail
// frees its slot. 0 while a tail still sounds, else 2000.
TRX_EXPORT trxResult KAP_DrainTail(float* left, float* right);
// The same for the tails of the voices that were connected to one mixer, so
// that each bus mixes only its own tails.
TRX_EXPORT trxResult KAP_DrainTailsOf(const void* mixer, float* left, float* right);
// Cuts off the tails of one mixer's voices, when that mixer goes away.
TRX_EXPORT void KAP_FreeTailsOf(const void* mixer);
// Seconds: 0.667 while the stored room has room modelling on, else 0.
TRX_EXPORT float KAP_CalculateMaxTailSize();

// Context-wide settings and the shared reverberation, forwarded to the
// context that exists at the call.

TRX_EXPORT trxResult KAP_GetInternalContext(void** internalContext);
TRX_EXPORT trxResult KAP_SetProfilerEnabled(bool enabled);
TRX_EXPORT trxResult KAP_SetProfilerPort(int32_t port);
TRX_EXPORT void KAP_SetHeadSize(float headSize);
TRX_EXPORT trxResult KAP_EnablePerSourceReverb(int32_t enable);
TRX_EXPORT void KAP_SetReflectionsEnabled(bool reflectionsEnabled, bool reverbEnabled);
TRX_EXPORT trxResult KAP_SetSharedReverbAttenuationRange(float near, float far);
// Sets every source's range. The same pair as last time returns 0 without a
// push; without a context the pair is recorded and 2000 returned; a new
// context forgets it. Otherwise the first refusal's code, or 0.
TRX_EXPORT trxResult KAP_SetFalloffRange(float near, float far);
// Adds the block's shared reverberation. 2005 without a context, else the
// interface's result (2009 while it is off). *isProcessing, when given, is
// true while reverberation sounded.
TRX_EXPORT trxResult KAP_MixInSharedReverb(float* left, float* right, bool* isProcessing);
TRX_EXPORT trxResult KAP_MixInSharedReverbInterleaved(float* swizzledOut, bool* isProcessing);

// Block conversions over kap_BufferSize frames where no length is given.
// Those without a result do nothing for a null pointer or fewer than two
// channels.

TRX_EXPORT void KAP_InterleavedToLR(const float* interleaved, int32_t numChannels, float* left, float* right);
TRX_EXPORT void KAP_LRToInterleaved(const float* left, const float* right, float* interleaved,
                                    int32_t numChannels);
TRX_EXPORT void KAP_StereoToMono(const float* left, const float* right, float* mono);
// 2001: a null pointer or channel, fewer than two channels, channelSize
// below 1.
TRX_EXPORT trxResult KAP_ChannelsToInterleaved(const float* const* channels, int32_t numChannels,
                                               int32_t channelSize, float* interleaved);
TRX_EXPORT trxResult KAP_InterleavedToChannels(const float* interleaved, float* const* channels,
                                               int32_t numChannels, int32_t channelSize);
// The layer's one block of 4 interleaved input channels and one of
// interleaved stereo; owned by the layer, renewed with the context. 2001: a
// null pointer.
TRX_EXPORT trxResult KAP_GetAmbisonicScratchBuffers(float** inBuffer, float** outBuffer);

// Streams of the ambisonic instances; each returns 2001 for a pointer that
// is not one of the layer's instances.

// Forward and up in the interface frame; 0 whatever the stream says.
TRX_EXPORT trxResult KAP_SetAmbisonicSourceVectors(KAPAmbisonicInstance* asi, float xForward, float yForward,
                                                   float zForward, float xUp, float yUp, float zUp);
// Decodes one block (the instance's length) of interleaved AmbiX channels,
// 4 or 9 by order, into interleaved stereo.
TRX_EXPORT trxResult KAP_SpatializeAmbisonicInterleaved(KAPAmbisonicInstance* asi, const float* in,
                                                        float* out);
// 2001: outside -2 to 5.
TRX_EXPORT trxResult KAP_SetAmbisonicSpeakerLayout(KAPAmbisonicInstance* asi, int32_t LayoutIndex);
TRX_EXPORT trxResult KAP_GetAmbisonicSpeakerLayout(KAPAmbisonicInstance* asi, int32_t* LayoutIndex);
TRX_EXPORT trxResult KAP_GetAmbisonicSpeakerCount(KAPAmbisonicInstance* asi, int32_t* Count);
TRX_EXPORT trxResult KAP_GetAmbisonicSpeakerPosition(KAPAmbisonicInstance* asi, int32_t SpeakerIndex,
                                                     float* PositionX, float* PositionY, float* PositionZ);

// Ambisonic operations without an instance or a context; nothing happens
// for a null buffer. KAP_MonoToAmbisonic always encodes AmbiX.

TRX_EXPORT void KAP_ProcessQuadBinaural(const float* ForwardLR, const float* RightLR, const float* BackLR,
                                        const float* LeftLR, float LookDirectionX, float LookDirectionY,
                                        float LookDirectionZ, int32_t NumSamples, float* Dst);
TRX_EXPORT void KAP_MonoToAmbisonic(const float* InMono, float DirectionX, float DirectionY, float DirectionZ,
                                    int32_t AmbisonicOrder, float* OutAmbisonic, int32_t NumSamples);

// HRTF data sets and the process-wide spherical-harmonic settings. Results
// are dropped: a refused load leaves *index as it was, a refused index
// leaves the current set. Sets belong to the context and are lost with it.

TRX_EXPORT void KAP_LoadHRTFDataSet(const char* path, int32_t* index);
TRX_EXPORT void KAP_SetHRTFDataSetIndex(int32_t index);
TRX_EXPORT void KAP_SetHRTFModeSphericalHarmonicsEnabled(int32_t enabled);
TRX_EXPORT void KAP_SetHRTFSphericalHarmonicsOrder(int32_t order);
TRX_EXPORT void KAP_CalculateSphericalHarmonicProjection(KAPSpatializerInstance* c, const float* coefs,
                                                         float* intensity);

// Spectrum analyzers, owned by whoever creates them; results are dropped (a
// refused creation leaves *pSpectrumAnalyzer as it was).
typedef trxAudioSpectrumAnalyzer KAPSpectrumAnalyzer;
TRX_EXPORT void KAP_CreateSpectrumAnalyzer(int32_t channelCount, int32_t windowLength, int32_t overlap,
                                           KAPSpectrumAnalyzer* pSpectrumAnalyzer);
TRX_EXPORT void KAP_DestroySpectrumAnalyzer(KAPSpectrumAnalyzer spectrumAnalyzer);
TRX_EXPORT void KAP_ResetSpectrumAnalyzer(KAPSpectrumAnalyzer spectrumAnalyzer);
TRX_EXPORT void KAP_SpectrumAnalyzerProcessBufferInterleaved(KAPSpectrumAnalyzer spectrumAnalyzer,
                                                             const float* buffer, int32_t lengthFrames);
TRX_EXPORT void KAP_SpectrumAnalyzerGetSpectrumInterleaved(KAPSpectrumAnalyzer spectrumAnalyzer,
                                                           float* spectrum);
TRX_EXPORT void KAP_SpectrumAnalyzerCalculateAmbisonicCoefficients(KAPSpectrumAnalyzer spectrumAnalyzer,
                                                                   float directionX, float directionY,
                                                                   float directionZ, float* coefs);
TRX_EXPORT void KAP_SpectrumAnalyzerGetSpectrumAmbisonic(KAPSpectrumAnalyzer spectrumAnalyzer,
                                                         const float* coefs, float* spectrum);

// Room estimation by the game's ray casts, on the current context (a rebuilt
// context has no callback).

// While registered, the box room pushed from the bus is refused and the
// estimated room is in force. Returns the interface's result.
TRX_EXPORT trxResult KAP_AssignRayCastCallback(TRXA_RAYCAST_CALLBACK callback);
// One estimation step: the callback runs on this thread under the layer's
// lock, and may call back into the layer.
TRX_EXPORT void KAP_UpdateRoomModel();
TRX_EXPORT void KAP_GetRoomDimensions(float* roomDimensions, float* reflectionsCoefs,
                                      trxAudioVector3f* position);
TRX_EXPORT void KAP_GetRaycastHits(trxAudioVector3f* points, trxAudioVector3f* normals, int32_t length);
