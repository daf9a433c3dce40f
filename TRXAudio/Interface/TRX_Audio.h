#pragma once

/* The engine's exported plain-function interface, for C and C++ callers.

   Results: every function returns a trxResult (0 is success) except
   trxAudio_GetVersion, trxAudio_AllocSamples, trxAudio_FreeSamples and
   trxAudio_DestroyContext. A call that takes a context, stream or analyzer
   refuses a null one with 2001 (the profiler calls with 2000). A refused
   call changes nothing and writes no output unless its comment says
   otherwise; most refusals also log one line "<function>: <message>"
   through the platform log. No exception leaves the
   library: a failed allocation or lock inside a call returns 2000.

   Threads and locks: the library creates no thread; every call runs on its
   caller's thread. Each context has one recursive lock. "Locks" below means
   the call holds it for its work, so it may run on a game thread while an
   audio thread renders. "No lock" means it reads or writes without it: make
   such calls on the rendering thread, or order them against rendering
   yourself. Rendering takes the engine's process-wide lock inside, always
   after the context lock.

   Real time: after creation, the rendering calls (spatialize, shared-reverb
   mix, ambisonic-stream process, quad binaural, spectrum-analyzer process and
   read-out) allocate nothing; the create calls allocate everything. While the
   profiler is enabled, the spatialize call also services its network, which
   allocates.

   Blocks: a context renders blocks of exactly acc_BufferLength samples per
   channel; every spatialize and mix call reads and writes that many. When the
   block length is a power of two of at least 256, the sample buffers of those
   calls must start on a 16-byte boundary (2004 otherwise, nothing written);
   other block lengths skip the check. trxAudio_AllocSamples gives such
   buffers.

   Coordinates: the interface frame is x right, y up, z backward (the front
   is -z), in metres; the engine's frame is the same with z negated. The
   interface converts positions and directions both ways; a call that reports
   the engine's frame says so.

   Ownership: a context, an ambisonic stream and a spectrum analyzer belong to
   whoever created them until their destroy call. Pointers passed in are not
   kept unless a comment says so. */

#include "TRX_AudioTypes.h"

#include <stdint.h>

#ifndef TRX_EXPORT
#define TRX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
struct HRTFDataSet;
extern "C" {
#else
typedef struct HRTFDataSet HRTFDataSet;
#endif

/* 0 is success; every other value is a trxAudioError code. */
typedef int32_t trxResult;

/* 2000: a failed allocation or lock inside a call, an unreadable data-set
   file, a profiler call without a context.
   2001: a null handle or pointer, a source index out of range, a record of
   the wrong size, a value or enumerator out of range.
   2002: sample rate or block length out of range at context creation.
   2004: a sample buffer off its 16-byte boundary (not logged).
   2005: no usable context.
   2007: a private-interface record too small.
   2009: the shared-reverb mix while it is off (not logged).
   2017: the plug-in layer has no free ambisonic instance.
   2003, 2006, 2008 and 2099 are never returned. */
typedef enum {
    trxError_AudioUnknown = 2000,
    trxError_AudioInvalidParam = 2001,
    trxError_AudioBadSampleRate = 2002,
    trxError_AudioMissingDLL = 2003,
    trxError_AudioBadAlignment = 2004,
    trxError_AudioUninitialized = 2005,
    trxError_AudioHRTFInitFailure = 2006,
    trxError_AudioBadVersion = 2007,
    trxError_AudioSymbolNotFound = 2008,
    trxError_SharedReverbDisabled = 2009,
    trxError_AudioNoAvailableAmbisonicInstance = 2017,
    trxError_AudioInternalEnd = 2099
} trxAudioError;

/* Handles. Callers treat them as opaque; a destroyed handle dangles and must
   not be passed again. */
typedef struct trxAudioContext_* trxAudioContext;
typedef struct trxAudioAmbisonicStream_* trxAudioAmbisonicStream;
typedef void* trxAudioSpectrumAnalyzer;

/* Records that begin with a size field are refused when the size differs, so
   that a caller built against another layout is caught. */
typedef struct _trxAudioContextConfig {
    uint32_t acc_Size; /* 16 */
    uint32_t acc_MaxNumSources;
    uint32_t acc_SampleRate;   /* Hz, 16000 to 48000 */
    uint32_t acc_BufferLength; /* samples per block, 1 to 65536 */
} trxAudioContextConfiguration;

typedef struct _trxAudioBoxRoomParameters {
    uint32_t brp_Size; /* 40 */
    float brp_ReflectLeft;
    float brp_ReflectRight;
    float brp_ReflectUp;
    float brp_ReflectDown;
    float brp_ReflectBehind;
    float brp_ReflectFront;
    float brp_Width;  /* metres, x */
    float brp_Height; /* metres, y */
    float brp_Depth;  /* metres, z */
} trxAudioBoxRoomParameters;

typedef struct _trxAudioPrivateAPI {
    uint32_t apapi_Size;
} trxAudioPrivateAPI;

typedef struct trxQuatf_ {
    float x;
    float y;
    float z;
    float w;
} trxQuatf;

typedef struct trxVector3f_ {
    float x;
    float y;
    float z;
} trxVector3f;

typedef struct trxPosef_ {
    trxQuatf Orientation;
    trxVector3f Position;
} trxPosef;

typedef struct trxPoseStatef_ {
    trxPosef ThePose;
    trxVector3f AngularVelocity;
    trxVector3f LinearVelocity;
    trxVector3f AngularAcceleration;
    trxVector3f LinearAcceleration;
    uint8_t pad0[4];
    double TimeInSeconds;
} trxPoseStatef;

/* Bits of a source's flag word. WideBand_HINT and NarrowBand_HINT blend a
   new impulse response over 64 or 1024 samples instead of 256 (at most the
   block length); DirectTimeOfArrival delays the direct sound by its distance;
   ReflectionsDisabled takes the source out of reflections and per-source
   reverberation. The others are stored and not read. */
typedef enum {
    trxAudioSourceFlag_None = 0,
    trxAudioSourceFlag_Spatialize2D_HINT_RESERVED = 0x1,
    trxAudioSourceFlag_Doppler_RESERVED = 0x2,
    trxAudioSourceFlag_WideBand_HINT = 0x10,
    trxAudioSourceFlag_NarrowBand_HINT = 0x20,
    trxAudioSourceFlag_BassCompensation_DEPRECATED = 0x40,
    trxAudioSourceFlag_DirectTimeOfArrival = 0x80,
    trxAudioSourceFlag_ReflectionsDisabled = 0x100,
    trxAudioSourceFlag_DisableResampling_RESERVED = 0x8000
} trxAudioSourceFlag;

/* Distance attenuation of a source; a value outside Fixed and InverseSquare
   renders as None. */
typedef enum {
    trxAudioSourceAttenuationMode_None = 0,
    trxAudioSourceAttenuationMode_Fixed = 1,
    trxAudioSourceAttenuationMode_InverseSquare = 2,
    trxAudioSourceAttenuationMode_COUNT = 3
} trxAudioSourceAttenuationMode;

/* The feature switches of a context, 1 to 5. Late reverberation is shared
   while PerSourceReverb is off, rendered per source while it is on, and absent
   while LateReverberation is off. A new context has only RandomizeReverb on. */
typedef enum {
    trxAudioEnable_None = 0,
    trxAudioEnable_Doppler_RESERVED = 1,
    trxAudioEnable_SimpleRoomModeling = 2,
    trxAudioEnable_LateReverberation = 3,
    trxAudioEnable_RandomizeReverb = 4,
    trxAudioEnable_PerSourceReverb = 5,
    trxAudioEnable_COUNT = 6
} trxAudioEnable;

/* Bits of the status word: Working, the call produced sound; Finished, a
   silent source's (or the shared reverberation's) tail has run out. */
typedef enum {
    trxAudioSpatializationStatus_None = 0,
    trxAudioSpatializationStatus_Finished = 1,
    trxAudioSpatializationStatus_Working = 2
} trxAudioSpatializationStatus;

/* Bit of the input-flag word: the input block is silence. */
typedef enum { trxAudioSpatializationFlag_Silence = 0x01000000 } trxAudioSpatializationFlagInternal;

/* Headphone correction: None (no correction), the built-in 512-sample
   responses 1 to 3, or Custom, the caller's response. 0, 4 and 5 have none. */
typedef enum {
    trxAudioHeadphones_None = -1,
    trxAudioHeadphones_Vorn = 0,
    trxAudioHeadphones_Vorn_INTERNAL0 = 1,
    trxAudioHeadphones_Vorn_INTERNAL1 = 2,
    trxAudioHeadphones_Vorn_INTERNAL2 = 3,
    trxAudioHeadphones_Vorn_INTERNAL3 = 4,
    trxAudioHeadphones_Vorn_INTERNAL4 = 5,
    trxAudioHeadphones_Custom = 10,
    trxAudioHeadphones_COUNT = 11
} trxAudioHeadphones;

typedef enum {
    trxAudioPerformanceCounter_Spatialization = 0,
    trxAudioPerformanceCounter_SharedReverb = 1,
    trxAudioPerformanceCounter_HeadphoneCorrection = 2,
    trxAudioPerformanceCounter_COUNT = 3
} trxAudioPerformanceCounter;

typedef enum { trxAudioAmbisonicFormat_FuMa = 0, trxAudioAmbisonicFormat_AmbiX = 1 } trxAudioAmbisonicFormat;

typedef enum {
    trxAudioSourceProperty_Diameter = 0,
    trxAudioSourceProperty_MaxSpeed = 1
} trxAudioSourceProperty;

typedef enum {
    trxAudioHRTFInterpolationMethod_Nearest = 0,
    trxAudioHRTFInterpolationMethod_SimpleTimeDomain = 1,
    trxAudioHRTFInterpolationMethod_MinPhaseTimeDomain = 2,
    trxAudioHRTFInterpolationMethod_PhaseTruncation = 3,
    trxAudioHRTFInterpolationMethod_PhaseLerp = 4,
    trxAudioHRTFInterpolationMethod_COUNT = 5
} trxAudioHRTFInterpolationMethod;

/* Context. */

/* No lock. Builds a whole context for the configuration and stores its
   handle; on failure *pContext is left as it was. 2001: a null pointer,
   acc_Size not 16, acc_MaxNumSources 0 or less (read as signed). 2002: a
   sample rate outside 16000 to 48000 or a block length outside 1 to 65536.
   2000: an allocation failed (nothing is kept). */
TRX_EXPORT trxResult trxAudio_CreateContext(trxAudioContext* pContext,
                                            const trxAudioContextConfiguration* pConfig);
/* Locks while it frees the context and everything it owns; no other call
   may be running on it or follow. Destroy the context's ambisonic streams
   first. A null handle is logged and ignored. */
TRX_EXPORT void trxAudio_DestroyContext(trxAudioContext Context);

/* Spatializing a source: one call renders one block of one mono source to
   binaural stereo and feeds the shared-reverb send. Spatialize every source
   once per block and then mix the shared reverberation once: a source
   spatialized twice before the mix starts the send anew. */

/* The worker: takes no lock and logs nothing. Its caller holds the context
   lock and passes an index in range, a status word, two outputs and a block
   of input; 2001 for anything else. ORs the status bits into *OutStatus. */
TRX_EXPORT trxResult trxAudioSpatializeMonoSourceInternal(trxAudioContext Context, int Sound,
                                                          uint32_t InFlags, uint32_t* OutStatus,
                                                          float* DstLeft, float* DstRight, const float* Src);
/* Locks. Renders source Sound into DstLeft and DstRight (overwritten). A
   null Src, or the Silence bit in InFlags, is a silent block: the source's
   tail goes on until it has run out. OutStatus may be null; otherwise it
   receives this call's status (Working, then Working and Finished on the
   last block of a tail, then Finished with zeroed outputs). 2001: a null
   context or output, an index out of range. 2004: a misaligned buffer,
   nothing written. */
TRX_EXPORT trxResult trxAudio_SpatializeMonoSourceLR(trxAudioContext Context, int Sound, uint32_t InFlags,
                                                     uint32_t* OutStatus, float* DstLeft, float* DstRight,
                                                     const float* Src);
/* Locks. As the planar call, into 2 x block length interleaved floats (left
   first). 2001 and 2005 (a context whose rate is out of range) leave Dst as
   it was; 2004 (a misaligned Src) zeroes it. */
TRX_EXPORT trxResult trxAudio_SpatializeMonoSourceInterleaved(trxAudioContext Context, int Sound,
                                                              uint32_t InFlags, uint32_t* OutStatus,
                                                              float* Dst, const float* Src);

/* Shared reverberation and feature switches. The mix calls add the block's
   shared reverberation to the outputs and OR their status bits into the
   caller's word, which the caller clears first. */

/* The worker: logs nothing. 2001: a null context, status word or DstLeft.
   2009 without taking the lock while LateReverberation is off or
   PerSourceReverb is on; otherwise locks. 2004: a misaligned output. A null
   DstRight mixes interleaved into DstLeft. */
TRX_EXPORT trxResult MixInSharedReverbInternal(trxAudioContext Context, uint32_t InFlags, uint32_t* OutStatus,
                                               float* DstLeft, float* DstRight);
/* Locks. OutStatus may be null. 2001: a null context or output. 2009 and
   2004 as the worker, without a log line. */
TRX_EXPORT trxResult trxAudio_MixInSharedReverbLR(trxAudioContext Context, uint32_t InFlags,
                                                  uint32_t* OutStatus, float* DstLeft, float* DstRight);
/* Locks. As the planar call into 2 x block length interleaved floats. */
TRX_EXPORT trxResult trxAudio_MixInSharedReverbInterleaved(trxAudioContext Context, uint32_t InFlags,
                                                           uint32_t* OutStatus, float* DstInterleaved);
/* Locks. Distances in metres over which the shared send is attenuated. 2001:
   RangeMin not below RangeMax, or RangeMin below 0. */
TRX_EXPORT trxResult trxAudio_SetSharedReverbRange(trxAudioContext Context, float RangeMin, float RangeMax);
/* No lock. */
TRX_EXPORT trxResult trxAudio_GetSharedReverbRange(trxAudioContext Context, float* pRangeMin,
                                                   float* pRangeMax);
/* Locks. Sets switch What (1 to 5) on for any non-zero Enable. Any call for
   LateReverberation while it is off empties the send and restarts the
   reverberation. 2001: a null context, What outside 1 to 5. */
TRX_EXPORT trxResult trxAudio_Enable(trxAudioContext Context, trxAudioEnable What, int Enable);
/* No lock. Writes 0 or 1. 2001: a null context or pointer, What outside 1
   to 5. */
TRX_EXPORT trxResult trxAudio_IsEnabled(trxAudioContext Context, trxAudioEnable What, int* pEnabled);

/* Source settings, by index 0 to acc_MaxNumSources - 1; they are stored and
   take effect at the source's next spatialize call. Each returns 2001 for a
   null context or pointer and, logged as "Sound index out of range", for an
   index out of range. Positions are in the interface frame, in metres. */

/* Locks. 2001 for a non-finite coordinate; the previous position stays. */
TRX_EXPORT trxResult trxAudio_SetAudioSourcePos(trxAudioContext Context, int Sound, float X, float Y,
                                                float Z);
/* No lock. */
TRX_EXPORT trxResult trxAudio_GetAudioSourcePos(trxAudioContext Context, int Sound, float* pX, float* pY,
                                                float* pZ);
/* Locks. Stored normalised; not rendered. 2001: a cone angle outside 0 to
   180 degrees, a direction shorter than 0.00001. */
TRX_EXPORT trxResult trxAudio_SetAudioSourceDirectionRESERVED(trxAudioContext Context, int Sound, float VX,
                                                              float VY, float VZ, float ConeAngle);
/* Locks. Mode and FixedScale (the gain of the Fixed mode) are stored as
   passed. */
TRX_EXPORT trxResult trxAudio_SetAudioSourceAttenuationMode(trxAudioContext Context, int Sound,
                                                            trxAudioSourceAttenuationMode Mode,
                                                            float FixedScale);
/* Locks. */
TRX_EXPORT trxResult trxAudio_GetAudioSourceAttenuationMode(trxAudioContext Context, int Sound,
                                                            trxAudioSourceAttenuationMode* pMode,
                                                            float* pFixedScale);
/* No lock. Every bit is stored as passed (trxAudioSourceFlag bits). */
TRX_EXPORT trxResult trxAudio_SetAudioSourceFlags(trxAudioContext Context, int Sound, uint32_t Flags);
/* No lock. */
TRX_EXPORT trxResult trxAudio_GetAudioSourceFlags(trxAudioContext Context, int Sound, uint32_t* pFlags);
/* Locks. Attenuation from RangeMin to RangeMax metres. 2001: RangeMin not
   below RangeMax, or RangeMin below 0. */
TRX_EXPORT trxResult trxAudio_SetAudioSourceRange(trxAudioContext Context, int Sound, float RangeMin,
                                                  float RangeMax);
/* Locks. */
TRX_EXPORT trxResult trxAudio_GetAudioSourceRange(trxAudioContext Context, int Sound, float* pRangeMin,
                                                  float* pRangeMax);
/* Locks. Radius of a volumetric source in metres. 2001: below 0. */
TRX_EXPORT trxResult trxAudio_SetAudioSourceRadius(trxAudioContext Context, int Sound, float Radius);
/* Locks. */
TRX_EXPORT trxResult trxAudio_GetAudioSourceRadius(trxAudioContext Context, int Sound, float* pRadius);
/* Locks. Clears the renderer's history and responses and sets the fixed gain
   back to 1; position, flags, range and radius stay. An index out of range
   returns 2001 without a log line. */
TRX_EXPORT trxResult trxAudio_ResetAudioSource(trxAudioContext Context, int Sound);
/* Locks. Stored, not rendered: Diameter limited to 0 to 100, MaxSpeed to at
   least 0. Another property returns 2001 without a log line. */
TRX_EXPORT trxResult trxAudio_SetAudioSourcePropertyf(trxAudioContext Context, int Sound,
                                                      trxAudioSourceProperty Property, float Value);
/* Locks. Another property writes 0 and returns 2001 without a log line; an
   index out of range is logged as "Invalid parameter". */
TRX_EXPORT trxResult trxAudio_GetAudioSourcePropertyf(trxAudioContext Context, int Sound,
                                                      trxAudioSourceProperty Property, float* pValue);
/* Locks. 2001: below 0. */
TRX_EXPORT trxResult trxAudio_SetNearFieldDistance(trxAudioContext Context, int Sound, float dist);
/* No lock. Writes the renderer's near-field value psid, or 0 for an unknown
   id (still 0 returned). */
TRX_EXPORT trxResult trxAudio_GetHRTFEffectPrivateState(trxAudioContext Context, int Sound,
                                                        TRXA_PrivateState_ID psid, float* pdest);

/* Listener, room and room estimation. */

/* No context. Writes the three columns of the pose's rotation matrix (the
   quaternion is not normalised) with z negated, and the position unchanged:
   three floats each. 2001: a null pointer. */
TRX_EXPORT trxResult trxAudio_GetTransformFromPose(const trxPosef* Pose, float* Vx, float* Vy, float* Vz,
                                                   float* Pos);
/* Locks. Coefficients are stored clamped to 0.95; sizes are not checked.
   2001: brp_Size not 40, a coefficient outside 0 to 1; and, without a log
   line, any room while a ray-cast callback is registered (the estimated
   room stays in force). */
TRX_EXPORT trxResult trxAudio_SetSimpleBoxRoomParameters(trxAudioContext Context,
                                                         const trxAudioBoxRoomParameters* Params);
/* Locks. Writes the room in force with brp_Size 40. */
TRX_EXPORT trxResult trxAudio_GetSimpleBoxRoomParameters(trxAudioContext Context,
                                                         trxAudioBoxRoomParameters* Params);
/* Locks. Position, forward and up in the interface frame; forward and up
   are normalised (a zero vector stays zero). 2001 for a non-finite value; the
   listener stays where it was. */
TRX_EXPORT trxResult trxAudio_SetListenerVectors(trxAudioContext Context, float PositionX, float PositionY,
                                                 float PositionZ, float ForwardX, float ForwardY,
                                                 float ForwardZ, float UpX, float UpY, float UpZ);
/* Locks. */
TRX_EXPORT trxResult trxAudio_GetListenerVectors(trxAudioContext Context, float* pPositionX,
                                                 float* pPositionY, float* pPositionZ, float* pForwardX,
                                                 float* pForwardY, float* pForwardZ, float* pUpX, float* pUpY,
                                                 float* pUpZ);
/* Locks. The listener at the pose's position, facing Vz with Vy up, as
   trxAudio_GetTransformFromPose gives them (the identity faces -z with y
   up); velocities and time are not used. 2001 as trxAudio_SetListenerVectors. */
TRX_EXPORT trxResult trxAudio_SetListenerPoseStatef(trxAudioContext Context, const trxPoseStatef* PoseState);
/* No lock. The function that trxAudio_UpdateRoomModel casts its rays
   through; null removes it. While one is registered, box rooms are refused. */
TRX_EXPORT trxResult trxAudio_AssignRaycastCallback(trxAudioContext Context, TRXA_RAYCAST_CALLBACK callback);
/* One room-estimation step: ten rays through the callback, cast on this
   thread without the context lock so that rendering goes on; the lock is
   taken only to hand over the new room, which the next blocks render. The
   listener's position is the origin of the rays. */
TRX_EXPORT trxResult trxAudio_UpdateRoomModel(trxAudioContext Context);
/* Locks. Writes width, height and depth, the six coefficients in the order
   right, left, up, down, forward, back, and the room's position. */
TRX_EXPORT trxResult trxAudio_GetRoomDimensions(trxAudioContext Context, float* roomDimensions,
                                                float* reflectionsCoefs, trxAudioVector3f* position);
/* No lock. Writes up to length cached hit points and normals (at most the
   2048 cached); length 0 or less writes nothing. */
TRX_EXPORT trxResult trxAudio_GetRaycastHits(trxAudioContext Context, trxAudioVector3f* points,
                                             trxAudioVector3f* normals, int length);

/* Context services. */

/* No context. Count floats on a 16-byte boundary, contents undefined, or
   null for a Count of 0 or less. Give them back through trxAudio_FreeSamples. */
TRX_EXPORT float* trxAudio_AllocSamples(int Count);
/* Null is ignored. */
TRX_EXPORT void trxAudio_FreeSamples(float* Samples);
/* Writes 1, 20, 0 through the pointers that are not null; returns "1.20.0". */
TRX_EXPORT const char* trxAudio_GetVersion(int* Major, int* Minor, int* Patch);
/* Locks. None, a built-in response (1 to 3), or Custom: the caller's
   ImpulseResponse of NumSamples (1 to 1024) samples, referenced, not copied:
   it must stay valid and unchanged while selected, since every spatialize
   call reads it. 2001: a model above 10; and, with the model recorded all
   the same while the previous response stays in force, a model without a
   response or a custom response that is null, empty or longer than 1024. */
TRX_EXPORT trxResult trxAudio_SetHeadphoneModel(trxAudioContext Context, trxAudioHeadphones Model,
                                                const float* ImpulseResponse, int NumSamples);
/* Locks. The response pointer is a built-in table or the caller's array. */
TRX_EXPORT trxResult trxAudio_GetHeadphoneModel(trxAudioContext Context, trxAudioHeadphones* pModel,
                                                const float** pImpulseResponse, int* pNumSamples);
/* Locks. Copies NumSamples input samples to the outputs (the correction
   itself happens inside every renderer); input and output may be the same
   buffers. 2001: NumSamples below 0. */
TRX_EXPORT trxResult trxAudio_HeadphoneCorrection(trxAudioContext Context, float* OutLeft, float* OutRight,
                                                  const float* InLeft, const float* InRight, int NumSamples);
/* Locks. Calls counted and their total time in microseconds. 2001: Counter
   outside 0 to 2. */
TRX_EXPORT trxResult trxAudio_GetPerformanceCounter(trxAudioContext Context,
                                                    trxAudioPerformanceCounter Counter, int64_t* Count,
                                                    double* TimeMicroSeconds);
/* Locks. 2001: Counter outside 0 to 2. */
TRX_EXPORT trxResult trxAudio_ResetPerformanceCounter(trxAudioContext Context,
                                                      trxAudioPerformanceCounter Counter);
/* Locks. Metres, not checked. */
TRX_EXPORT trxResult trxAudio_SetHeadRadius(trxAudioContext Context, float HeadRadius);
/* No lock. */
TRX_EXPORT trxResult trxAudio_GetHeadRadius(trxAudioContext Context, float* HeadRadius);
/* No lock. Reserved: writes nothing. 2007: apapi_Size below 4. */
TRX_EXPORT trxResult trxAudio_GetPrivateAPI(trxAudioContext Context, trxAudioPrivateAPI* Dst);
/* Locks. Applies to every source's renderer (not to ambisonic streams); 5 is
   the engine's blend without phase. 2001: outside 0 to 5. */
TRX_EXPORT trxResult trxAudio_SetHRTFInterpolationMethod(trxAudioContext Context,
                                                         trxAudioHRTFInterpolationMethod interpMethod);
/* No lock. The method of source 0. */
TRX_EXPORT trxResult trxAudio_GetHRTFInterpolationMethod(
    trxAudioContext Context, trxAudioHRTFInterpolationMethod* pInterpolationMethod);
/* Locks; logs nothing. Adds a data set to the context's 64 slots (slot 0 is
   the built-in set) and writes its slot to *Index. The record is copied; the
   arrays it points to are not and must outlive the context. 2001: a null
   pointer, a set that cannot be rendered from, all slots taken (*Index left
   as it was). */
TRX_EXPORT trxResult trxAudio_RegisterHRTFDataSet(trxAudioContext Context, const HRTFDataSet* DataSet,
                                                  int* Index);
/* Locks; logs nothing. Reads a data-set file and registers it as above. The
   file image stays allocated for the life of the process once registered;
   when all slots are taken it is freed. 2000: the file cannot be read or is
   malformed. */
TRX_EXPORT trxResult trxAudio_LoadHRTFDataSet(trxAudioContext Context, const char* Path, int* Index);
/* Locks; logs nothing. Renders from the next block on with slot Index.
   2001: no set is registered at Index; the current set stays. */
TRX_EXPORT trxResult trxAudio_SetHRTFDataSetIndex(trxAudioContext Context, int Index);
/* No context, no lock: a process-wide switch of the volumetric source
   model, on at load. Returns 0. */
TRX_EXPORT trxResult trxAudio_SetHRTFModeSphericalHarmonicsEnabled(int Enabled);
/* No context, no lock: process-wide, 8 at load, not checked. Returns 0. */
TRX_EXPORT trxResult trxAudio_SetHRTFSphericalHarmonicsOrder(int Order);
/* No lock. Projects source Sound's last volumetric coefficients onto
   Coefficients (81, order 8). 2001: a null pointer, an index out of range. */
TRX_EXPORT trxResult trxAudio_CalculateSphericalHarmonicProjection(trxAudioContext Context, int Sound,
                                                                   const float* Coefficients,
                                                                   float* Intensity);

/* Spectrum analyzers: independent of every context, owned by their creator,
   driven by one caller at a time; no lock. Each refuses a null pointer with
   2001. */

/* Allocates. 2001: ChannelCount or WindowLength 0 or less, a window length
   its FFT cannot take, Overlap outside 0 to WindowLength - 1. */
TRX_EXPORT trxResult trxAudio_CreateSpectrumAnalyzer(int ChannelCount, int WindowLength, int Overlap,
                                                     trxAudioSpectrumAnalyzer* pSpectrumAnalyzer);
/* Frees the analyzer; the handle dangles afterwards. */
TRX_EXPORT trxResult trxAudio_DestroySpectrumAnalyzer(trxAudioSpectrumAnalyzer SpectrumAnalyzer);
TRX_EXPORT trxResult trxAudio_ResetSpectrumAnalyzer(trxAudioSpectrumAnalyzer SpectrumAnalyzer);
/* LengthFrames frames of ChannelCount interleaved samples. 2001: LengthFrames
   0 or less. */
TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerProcessBufferInterleaved(
    trxAudioSpectrumAnalyzer SpectrumAnalyzer, const float* Buffer, int LengthFrames);
/* Writes WindowLength / 2 x ChannelCount floats, bin by bin. */
TRX_EXPORT trxResult
trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(trxAudioSpectrumAnalyzer SpectrumAnalyzer, float* Spectrum);
/* The direction is passed on unchanged and read in the engine's frame
   (z forward). */
TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(
    trxAudioSpectrumAnalyzer SpectrumAnalyzer, float DirectionX, float DirectionY, float DirectionZ,
    float* Coefs);
/* Writes WindowLength / 2 floats. */
TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(trxAudioSpectrumAnalyzer SpectrumAnalyzer,
                                                                   const float* Coefs, float* Spectrum);

/* Engine state, quad binaural, ambisonic streams and encoding. A refusal
   returns 2001; only the quad-binaural call refuses without a log line. */

/* No lock. The engine state of the context, valid as long as the context. */
TRX_EXPORT trxResult trxAudio_GetInternalContext(trxAudioContext Context, void** InternalContext);
/* No context. Cross-fades the two of four stereo renderings (made facing
   forward, right, back, left) around the look direction's azimuth in the
   interface frame (y unused): NumSamples interleaved frames each. NumSamples
   0 or less writes nothing. */
TRX_EXPORT trxResult trxAudio_ProcessQuadBinaural(const float* ForwardLR, const float* RightLR,
                                                  const float* BackLR, const float* LeftLR,
                                                  float LookDirectionX, float LookDirectionY,
                                                  float LookDirectionZ, int NumSamples, float* Dst);
/* No lock; allocates. A stream decoding blocks of up to AudioBufferLength
   frames on the context's listener and data set; SampleRate is not used. It
   belongs to the caller and must be destroyed before its context. 2001: a
   null or uninitialised context or pointer, order other than 1 or 2, format
   other than 0 or 1, AudioBufferLength below 1. */
TRX_EXPORT trxResult trxAudio_CreateAmbisonicStream(trxAudioContext Context, int SampleRate,
                                                    int AudioBufferLength, trxAudioAmbisonicFormat format,
                                                    int order, trxAudioAmbisonicStream* pAmbisonicStream);
/* Clears the stream's history. */
TRX_EXPORT trxResult trxAudio_ResetAmbisonicStream(trxAudioAmbisonicStream AmbisonicStream);
/* Frees the stream; the handle dangles afterwards. */
TRX_EXPORT trxResult trxAudio_DestroyAmbisonicStream(trxAudioAmbisonicStream AmbisonicStream);
/* Locks the context (one caller per stream at a time). Decodes NumSamples
   frames of 4 (order 1) or 9 (order 2) interleaved channels in the stream's
   format into NumSamples interleaved stereo frames (overwritten). 2001: a
   null pointer, NumSamples outside 0 to the stream's block length. */
TRX_EXPORT trxResult trxAudio_ProcessAmbisonicStreamInterleaved(trxAudioContext Context,
                                                                trxAudioAmbisonicStream AmbisonicStream,
                                                                const float* Src, float* Dst, int NumSamples);
/* The sound field's look and up directions in the interface frame, not
   normalised. */
TRX_EXPORT trxResult trxAudio_SetAmbisonicOrientation(trxAudioAmbisonicStream AmbisonicStream,
                                                      float LookDirectionX, float LookDirectionY,
                                                      float LookDirectionZ, float UpDirectionX,
                                                      float UpDirectionY, float UpDirectionZ);
/* Returns the values set. */
TRX_EXPORT trxResult trxAudio_GetAmbisonicOrientation(trxAudioAmbisonicStream AmbisonicStream,
                                                      float* pLookDirectionX, float* pLookDirectionY,
                                                      float* pLookDirectionZ, float* pUpDirectionX,
                                                      float* pUpDirectionY, float* pUpDirectionZ);
/* 2001: outside -2 to 5. */
TRX_EXPORT trxResult trxAudio_SetAmbisonicSpeakerLayout(trxAudioAmbisonicStream AmbisonicStream,
                                                        trxAudioAmbisonicSpeakerLayout Layout);
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerLayout(trxAudioAmbisonicStream AmbisonicStream,
                                                        trxAudioAmbisonicSpeakerLayout* Layout);
/* 0 for the SphericalHarmonics and Mono layouts. */
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerCount(trxAudioAmbisonicStream AmbisonicStream, int* Count);
/* In the engine's frame (z forward), turned by the orientation. 2001: a
   layout without speakers, an index outside its speakers. */
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerPosition(trxAudioAmbisonicStream AmbisonicStream,
                                                          int SpeakerIndex, float* PositionX,
                                                          float* PositionY, float* PositionZ);
/* No context. Encodes NumSamples samples from a direction in the interface
   frame (the front is -z) into NumSamples frames of (order + 1)^2 channels
   (overwritten). 2001: order other than 1 or 2, format other than 0 or 1,
   NumSamples 0 or less. */
TRX_EXPORT trxResult trxAudio_MonoToAmbisonic(const float* InMono, float DirectionX, float DirectionY,
                                              float DirectionZ, trxAudioAmbisonicFormat Format,
                                              int AmbisonicOrder, float* OutAmbisonic, int NumSamples);

/* Profiler switches: no context lock (the profiler guards itself), no log
   line; 2000 for a null context. */

/* Starts or stops the network server on the context; 0 even when the start
   fails (disable and enable to retry). */
TRX_EXPORT trxResult trxAudio_SetProfilerEnabled(trxAudioContext Context, int Enabled);
/* Taken at the next start. 2001: above 65535 or negative. */
TRX_EXPORT trxResult trxAudio_SetProfilerPort(trxAudioContext Context, int portNumber);

#ifdef __cplusplus
}

/* Sound counts of the plug-in layer; C++ linkage. 0 and nothing sent while
   the profiler is disabled; 2000 for a null context. */
TRX_EXPORT trxResult trxAudioProfilerSetNumSpatializedSounds(trxAudioContext Context, int numSounds);
TRX_EXPORT trxResult trxAudioProfilerSetNumAmbisonicSounds(trxAudioContext Context, int numSounds);
#endif
