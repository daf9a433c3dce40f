#pragma once

/* The engine's exported plain-function interface. */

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

/* Handles. Callers treat them as opaque. */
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

typedef enum {
    trxAudioSourceAttenuationMode_None = 0,
    trxAudioSourceAttenuationMode_Fixed = 1,
    trxAudioSourceAttenuationMode_InverseSquare = 2,
    trxAudioSourceAttenuationMode_COUNT = 3
} trxAudioSourceAttenuationMode;

typedef enum {
    trxAudioEnable_None = 0,
    trxAudioEnable_Doppler_RESERVED = 1,
    trxAudioEnable_SimpleRoomModeling = 2,
    trxAudioEnable_LateReverberation = 3,
    trxAudioEnable_RandomizeReverb = 4,
    trxAudioEnable_PerSourceReverb = 5,
    trxAudioEnable_COUNT = 6
} trxAudioEnable;

typedef enum {
    trxAudioSpatializationStatus_None = 0,
    trxAudioSpatializationStatus_Finished = 1,
    trxAudioSpatializationStatus_Working = 2
} trxAudioSpatializationStatus;

typedef enum { trxAudioSpatializationFlag_Silence = 0x01000000 } trxAudioSpatializationFlagInternal;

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
TRX_EXPORT trxResult trxAudio_CreateContext(trxAudioContext* pContext,
                                            const trxAudioContextConfiguration* pConfig);
TRX_EXPORT void trxAudio_DestroyContext(trxAudioContext Context);

/* Spatializing a source. The worker takes no lock and checks only the handle;
   its callers hold the context lock and pass checked arguments. */
TRX_EXPORT trxResult trxAudioSpatializeMonoSourceInternal(trxAudioContext Context, int Sound,
                                                          uint32_t InFlags, uint32_t* OutStatus,
                                                          float* DstLeft, float* DstRight, const float* Src);
TRX_EXPORT trxResult trxAudio_SpatializeMonoSourceLR(trxAudioContext Context, int Sound, uint32_t InFlags,
                                                     uint32_t* OutStatus, float* DstLeft, float* DstRight,
                                                     const float* Src);
TRX_EXPORT trxResult trxAudio_SpatializeMonoSourceInterleaved(trxAudioContext Context, int Sound,
                                                              uint32_t InFlags, uint32_t* OutStatus,
                                                              float* Dst, const float* Src);

/* Shared reverberation and feature switches. The mix calls OR their status
   bits into the caller's word. */
TRX_EXPORT trxResult MixInSharedReverbInternal(trxAudioContext Context, uint32_t InFlags, uint32_t* OutStatus,
                                               float* DstLeft, float* DstRight);
TRX_EXPORT trxResult trxAudio_MixInSharedReverbLR(trxAudioContext Context, uint32_t InFlags,
                                                  uint32_t* OutStatus, float* DstLeft, float* DstRight);
TRX_EXPORT trxResult trxAudio_MixInSharedReverbInterleaved(trxAudioContext Context, uint32_t InFlags,
                                                           uint32_t* OutStatus, float* DstInterleaved);
TRX_EXPORT trxResult trxAudio_SetSharedReverbRange(trxAudioContext Context, float RangeMin, float RangeMax);
TRX_EXPORT trxResult trxAudio_GetSharedReverbRange(trxAudioContext Context, float* pRangeMin,
                                                   float* pRangeMax);
TRX_EXPORT trxResult trxAudio_Enable(trxAudioContext Context, trxAudioEnable What, int Enable);
TRX_EXPORT trxResult trxAudio_IsEnabled(trxAudioContext Context, trxAudioEnable What, int* pEnabled);

/* Source settings; they take effect at the source's next spatialize call. */
TRX_EXPORT trxResult trxAudio_SetAudioSourcePos(trxAudioContext Context, int Sound, float X, float Y,
                                                float Z);
TRX_EXPORT trxResult trxAudio_GetAudioSourcePos(trxAudioContext Context, int Sound, float* pX, float* pY,
                                                float* pZ);
TRX_EXPORT trxResult trxAudio_SetAudioSourceDirectionRESERVED(trxAudioContext Context, int Sound, float VX,
                                                              float VY, float VZ, float ConeAngle);
TRX_EXPORT trxResult trxAudio_SetAudioSourceAttenuationMode(trxAudioContext Context, int Sound,
                                                            trxAudioSourceAttenuationMode Mode,
                                                            float FixedScale);
TRX_EXPORT trxResult trxAudio_GetAudioSourceAttenuationMode(trxAudioContext Context, int Sound,
                                                            trxAudioSourceAttenuationMode* pMode,
                                                            float* pFixedScale);
TRX_EXPORT trxResult trxAudio_SetAudioSourceFlags(trxAudioContext Context, int Sound, uint32_t Flags);
TRX_EXPORT trxResult trxAudio_GetAudioSourceFlags(trxAudioContext Context, int Sound, uint32_t* pFlags);
TRX_EXPORT trxResult trxAudio_SetAudioSourceRange(trxAudioContext Context, int Sound, float RangeMin,
                                                  float RangeMax);
TRX_EXPORT trxResult trxAudio_GetAudioSourceRange(trxAudioContext Context, int Sound, float* pRangeMin,
                                                  float* pRangeMax);
TRX_EXPORT trxResult trxAudio_SetAudioSourceRadius(trxAudioContext Context, int Sound, float Radius);
TRX_EXPORT trxResult trxAudio_GetAudioSourceRadius(trxAudioContext Context, int Sound, float* pRadius);
TRX_EXPORT trxResult trxAudio_ResetAudioSource(trxAudioContext Context, int Sound);
TRX_EXPORT trxResult trxAudio_SetAudioSourcePropertyf(trxAudioContext Context, int Sound,
                                                      trxAudioSourceProperty Property, float Value);
TRX_EXPORT trxResult trxAudio_GetAudioSourcePropertyf(trxAudioContext Context, int Sound,
                                                      trxAudioSourceProperty Property, float* pValue);
TRX_EXPORT trxResult trxAudio_SetNearFieldDistance(trxAudioContext Context, int Sound, float dist);
TRX_EXPORT trxResult trxAudio_GetHRTFEffectPrivateState(trxAudioContext Context, int Sound,
                                                        TRXA_PrivateState_ID psid, float* pdest);

/* Listener, room and room estimation. */
TRX_EXPORT trxResult trxAudio_GetTransformFromPose(const trxPosef* Pose, float* Vx, float* Vy, float* Vz,
                                                   float* Pos);
TRX_EXPORT trxResult trxAudio_SetSimpleBoxRoomParameters(trxAudioContext Context,
                                                         const trxAudioBoxRoomParameters* Params);
TRX_EXPORT trxResult trxAudio_GetSimpleBoxRoomParameters(trxAudioContext Context,
                                                         trxAudioBoxRoomParameters* Params);
TRX_EXPORT trxResult trxAudio_SetListenerVectors(trxAudioContext Context, float PositionX, float PositionY,
                                                 float PositionZ, float ForwardX, float ForwardY,
                                                 float ForwardZ, float UpX, float UpY, float UpZ);
TRX_EXPORT trxResult trxAudio_GetListenerVectors(trxAudioContext Context, float* pPositionX,
                                                 float* pPositionY, float* pPositionZ, float* pForwardX,
                                                 float* pForwardY, float* pForwardZ, float* pUpX, float* pUpY,
                                                 float* pUpZ);
TRX_EXPORT trxResult trxAudio_SetListenerPoseStatef(trxAudioContext Context, const trxPoseStatef* PoseState);
TRX_EXPORT trxResult trxAudio_AssignRaycastCallback(trxAudioContext Context, TRXA_RAYCAST_CALLBACK callback);
TRX_EXPORT trxResult trxAudio_UpdateRoomModel(trxAudioContext Context);
TRX_EXPORT trxResult trxAudio_GetRoomDimensions(trxAudioContext Context, float* roomDimensions,
                                                float* reflectionsCoefs, trxAudioVector3f* position);
TRX_EXPORT trxResult trxAudio_GetRaycastHits(trxAudioContext Context, trxAudioVector3f* points,
                                             trxAudioVector3f* normals, int length);

/* Context services. */
TRX_EXPORT float* trxAudio_AllocSamples(int Count);
TRX_EXPORT void trxAudio_FreeSamples(float* Samples);
TRX_EXPORT const char* trxAudio_GetVersion(int* Major, int* Minor, int* Patch);
TRX_EXPORT trxResult trxAudio_SetHeadphoneModel(trxAudioContext Context, trxAudioHeadphones Model,
                                                const float* ImpulseResponse, int NumSamples);
TRX_EXPORT trxResult trxAudio_GetHeadphoneModel(trxAudioContext Context, trxAudioHeadphones* pModel,
                                                const float** pImpulseResponse, int* pNumSamples);
TRX_EXPORT trxResult trxAudio_HeadphoneCorrection(trxAudioContext Context, float* OutLeft, float* OutRight,
                                                  const float* InLeft, const float* InRight, int NumSamples);
TRX_EXPORT trxResult trxAudio_GetPerformanceCounter(trxAudioContext Context,
                                                    trxAudioPerformanceCounter Counter, int64_t* Count,
                                                    double* TimeMicroSeconds);
TRX_EXPORT trxResult trxAudio_ResetPerformanceCounter(trxAudioContext Context,
                                                      trxAudioPerformanceCounter Counter);
TRX_EXPORT trxResult trxAudio_SetHeadRadius(trxAudioContext Context, float HeadRadius);
TRX_EXPORT trxResult trxAudio_GetHeadRadius(trxAudioContext Context, float* HeadRadius);
TRX_EXPORT trxResult trxAudio_GetPrivateAPI(trxAudioContext Context, trxAudioPrivateAPI* Dst);
TRX_EXPORT trxResult trxAudio_SetHRTFInterpolationMethod(trxAudioContext Context,
                                                         trxAudioHRTFInterpolationMethod interpMethod);
TRX_EXPORT trxResult trxAudio_GetHRTFInterpolationMethod(
    trxAudioContext Context, trxAudioHRTFInterpolationMethod* pInterpolationMethod);
TRX_EXPORT trxResult trxAudio_RegisterHRTFDataSet(trxAudioContext Context, const HRTFDataSet* DataSet,
                                                  int* Index);
TRX_EXPORT trxResult trxAudio_LoadHRTFDataSet(trxAudioContext Context, const char* Path, int* Index);
TRX_EXPORT trxResult trxAudio_SetHRTFDataSetIndex(trxAudioContext Context, int Index);
TRX_EXPORT trxResult trxAudio_SetHRTFModeSphericalHarmonicsEnabled(int Enabled);
TRX_EXPORT trxResult trxAudio_SetHRTFSphericalHarmonicsOrder(int Order);
TRX_EXPORT trxResult trxAudio_CalculateSphericalHarmonicProjection(trxAudioContext Context, int Sound,
                                                                   const float* Coefficients,
                                                                   float* Intensity);

/* Spectrum analyzers. */
TRX_EXPORT trxResult trxAudio_CreateSpectrumAnalyzer(int ChannelCount, int WindowLength, int Overlap,
                                                     trxAudioSpectrumAnalyzer* pSpectrumAnalyzer);
TRX_EXPORT trxResult trxAudio_DestroySpectrumAnalyzer(trxAudioSpectrumAnalyzer SpectrumAnalyzer);
TRX_EXPORT trxResult trxAudio_ResetSpectrumAnalyzer(trxAudioSpectrumAnalyzer SpectrumAnalyzer);
TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerProcessBufferInterleaved(
    trxAudioSpectrumAnalyzer SpectrumAnalyzer, const float* Buffer, int LengthFrames);
TRX_EXPORT trxResult
trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(trxAudioSpectrumAnalyzer SpectrumAnalyzer, float* Spectrum);
TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(
    trxAudioSpectrumAnalyzer SpectrumAnalyzer, float DirectionX, float DirectionY, float DirectionZ,
    float* Coefs);
TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(trxAudioSpectrumAnalyzer SpectrumAnalyzer,
                                                                   const float* Coefs, float* Spectrum);

/* Engine state, quad binaural, ambisonic streams and encoding. */
TRX_EXPORT trxResult trxAudio_GetInternalContext(trxAudioContext Context, void** InternalContext);
TRX_EXPORT trxResult trxAudio_ProcessQuadBinaural(const float* ForwardLR, const float* RightLR,
                                                  const float* BackLR, const float* LeftLR,
                                                  float LookDirectionX, float LookDirectionY,
                                                  float LookDirectionZ, int NumSamples, float* Dst);
TRX_EXPORT trxResult trxAudio_CreateAmbisonicStream(trxAudioContext Context, int SampleRate,
                                                    int AudioBufferLength, trxAudioAmbisonicFormat format,
                                                    int order, trxAudioAmbisonicStream* pAmbisonicStream);
TRX_EXPORT trxResult trxAudio_ResetAmbisonicStream(trxAudioAmbisonicStream AmbisonicStream);
TRX_EXPORT trxResult trxAudio_DestroyAmbisonicStream(trxAudioAmbisonicStream AmbisonicStream);
TRX_EXPORT trxResult trxAudio_ProcessAmbisonicStreamInterleaved(trxAudioContext Context,
                                                                trxAudioAmbisonicStream AmbisonicStream,
                                                                const float* Src, float* Dst, int NumSamples);
TRX_EXPORT trxResult trxAudio_SetAmbisonicOrientation(trxAudioAmbisonicStream AmbisonicStream,
                                                      float LookDirectionX, float LookDirectionY,
                                                      float LookDirectionZ, float UpDirectionX,
                                                      float UpDirectionY, float UpDirectionZ);
TRX_EXPORT trxResult trxAudio_GetAmbisonicOrientation(trxAudioAmbisonicStream AmbisonicStream,
                                                      float* pLookDirectionX, float* pLookDirectionY,
                                                      float* pLookDirectionZ, float* pUpDirectionX,
                                                      float* pUpDirectionY, float* pUpDirectionZ);
TRX_EXPORT trxResult trxAudio_SetAmbisonicSpeakerLayout(trxAudioAmbisonicStream AmbisonicStream,
                                                        trxAudioAmbisonicSpeakerLayout Layout);
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerLayout(trxAudioAmbisonicStream AmbisonicStream,
                                                        trxAudioAmbisonicSpeakerLayout* Layout);
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerCount(trxAudioAmbisonicStream AmbisonicStream, int* Count);
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerPosition(trxAudioAmbisonicStream AmbisonicStream,
                                                          int SpeakerIndex, float* PositionX,
                                                          float* PositionY, float* PositionZ);
TRX_EXPORT trxResult trxAudio_MonoToAmbisonic(const float* InMono, float DirectionX, float DirectionY,
                                              float DirectionZ, trxAudioAmbisonicFormat Format,
                                              int AmbisonicOrder, float* OutAmbisonic, int NumSamples);

/* Profiler switches. */
TRX_EXPORT trxResult trxAudio_SetProfilerEnabled(trxAudioContext Context, int Enabled);
TRX_EXPORT trxResult trxAudio_SetProfilerPort(trxAudioContext Context, int portNumber);

#ifdef __cplusplus
}

/* Sound counts of the plug-in layer; C++ linkage. */
TRX_EXPORT trxResult trxAudioProfilerSetNumSpatializedSounds(trxAudioContext Context, int numSounds);
TRX_EXPORT trxResult trxAudioProfilerSetNumAmbisonicSounds(trxAudioContext Context, int numSounds);
#endif
