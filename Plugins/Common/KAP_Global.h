#pragma once

// The common plug-in layer: one process-wide state record holding the single
// engine context, the spatializer pool, the ambisonic instances, the drain
// list of tails and the scratch buffers, and the free functions over it.
// Every function may be called from any thread; the record is guarded by one
// lock inside the layer, taken before any engine context lock.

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
TRX_EXPORT trxResult KAP_InitSpatializerContext(int32_t sample_rate, int32_t buffer_size,
                                                float reflectionsRangeMin, float reflectionsRangeMax);
TRX_EXPORT void KAP_DeleteSpatializerContext();
TRX_EXPORT void KAP_EnableEarlyReflections(const KAPRoomModel& rm);
TRX_EXPORT int32_t KAP_GetGlobalEarlyReflectionEnabled();
TRX_EXPORT const char* KAP_GetTRXAudioVersion(int32_t* Major, int32_t* Minor, int32_t* Patch);
TRX_EXPORT void KAP_GetSampleRateRange(int32_t* minVal, int32_t* maxVal);
TRX_EXPORT intptr_t GetGlobalAudioContext();

// Spatializer pool.
TRX_EXPORT KAPSpatializerInstance* KAP_GetAvailableSpatializerInstance();
TRX_EXPORT trxResult KAP_FreeSpatializerInstance(KAPSpatializerInstance* c);
TRX_EXPORT trxResult KAP_ResetSpatializerInstance(KAPSpatializerInstance* c);
TRX_EXPORT int32_t KAP_CurrentUsedSpatializerInstanceCount();
TRX_EXPORT int32_t KAP_SpatializerInstanceToIndex(const KAPSpatializerInstance* c);
TRX_EXPORT KAPSpatializerInstance* KAP_IndexToSpatializerInstance(int32_t index);

// Ambisonic instances; order 1 (eight instances) or 2 (one).
TRX_EXPORT trxResult KAP_GetAvailableAmbisonicInstance(KAPAmbisonicInstance** asi, int32_t order);
TRX_EXPORT trxResult KAP_FreeAmbisonicInstance(KAPAmbisonicInstance* asi);
TRX_EXPORT trxResult KAP_ResetAmbisonicInstance(KAPAmbisonicInstance* asi);

// Per-slot source settings.
TRX_EXPORT trxResult KAP_SetAudioSourceFlags(KAPSpatializerInstance* c);
TRX_EXPORT trxResult KAP_SetDisableReflectionsOnSound(KAPSpatializerInstance* c, bool disable);
TRX_EXPORT trxResult KAP_SetFrequencyHint(KAPSpatializerInstance* c, int32_t hint);
TRX_EXPORT trxResult KAP_SetSoundPositionXYZ(KAPSpatializerInstance* c, float x, float y, float z,
                                             float globalScale);
TRX_EXPORT trxResult KAP_SetSoundPositionDAE(KAPSpatializerInstance* c, float distance, float azimuth,
                                             float elevation, float globalScale);
TRX_EXPORT trxResult KAP_SetAttenuationFixed(KAPSpatializerInstance* c, float attenuation);
TRX_EXPORT trxResult KAP_SetAttenuation(KAPSpatializerInstance* c, float attenuation);
TRX_EXPORT trxResult KAP_SetAttenuationInverseSquare(KAPSpatializerInstance* c);
TRX_EXPORT trxResult KAP_SetAttenuationRange(KAPSpatializerInstance* c, float near, float far);
TRX_EXPORT trxResult KAP_SetSourceRadius(KAPSpatializerInstance* c, float radius);
TRX_EXPORT void KAP_SetNearFieldDistance(KAPSpatializerInstance* c, float dist);

// The context's listener; only the position is scaled.
TRX_EXPORT trxResult KAP_SetListenerVectors(float xPos, float yPos, float zPos, float xForward,
                                            float yForward, float zForward, float xUp, float yUp, float zUp,
                                            float globalScale);

// One block of a slot, kap_BufferSize samples, with a gain ramp from prevVol
// towards curVol.
TRX_EXPORT trxResult KAP_Spatialize(KAPSpatializerInstance* c, uint32_t InFlags, uint32_t* OutStatus,
                                    const float* in, float* outLeft, float* outRight, float curVol,
                                    float prevVol);
TRX_EXPORT trxResult KAP_SpatializeInterleaved(KAPSpatializerInstance* c, uint32_t InFlags,
                                               uint32_t* OutStatus, const float* in, float* out, float curVol,
                                               float prevVol);

// Drain list: tails of disconnected voices, rendered until they run out.
TRX_EXPORT trxResult KAP_AddSpatializerInstanceToDrainTail(KAPSpatializerInstance* c);
TRX_EXPORT trxResult KAP_DrainTail(float* left, float* right);
TRX_EXPORT float KAP_CalculateMaxTailSize();

// Context-wide settings and the shared reverberation.
TRX_EXPORT trxResult KAP_GetInternalContext(void** internalContext);
TRX_EXPORT trxResult KAP_SetProfilerEnabled(bool enabled);
TRX_EXPORT trxResult KAP_SetProfilerPort(int32_t port);
TRX_EXPORT void KAP_SetHeadSize(float headSize);
TRX_EXPORT trxResult KAP_EnablePerSourceReverb(int32_t enable);
TRX_EXPORT void KAP_SetReflectionsEnabled(bool reflectionsEnabled, bool reverbEnabled);
TRX_EXPORT trxResult KAP_SetSharedReverbAttenuationRange(float near, float far);
TRX_EXPORT trxResult KAP_SetFalloffRange(float near, float far);
TRX_EXPORT trxResult KAP_MixInSharedReverb(float* left, float* right, bool* isProcessing);
TRX_EXPORT trxResult KAP_MixInSharedReverbInterleaved(float* swizzledOut, bool* isProcessing);

// Block conversions over kap_BufferSize frames where no length is given.
TRX_EXPORT void KAP_InterleavedToLR(const float* interleaved, int32_t numChannels, float* left, float* right);
TRX_EXPORT void KAP_LRToInterleaved(const float* left, const float* right, float* interleaved,
                                    int32_t numChannels);
TRX_EXPORT void KAP_StereoToMono(const float* left, const float* right, float* mono);
TRX_EXPORT trxResult KAP_ChannelsToInterleaved(const float* const* channels, int32_t numChannels,
                                               int32_t channelSize, float* interleaved);
TRX_EXPORT trxResult KAP_InterleavedToChannels(const float* interleaved, float* const* channels,
                                               int32_t numChannels, int32_t channelSize);
TRX_EXPORT trxResult KAP_GetAmbisonicScratchBuffers(float** inBuffer, float** outBuffer);

// Streams of the ambisonic instances.
TRX_EXPORT trxResult KAP_SetAmbisonicSourceVectors(KAPAmbisonicInstance* asi, float xForward, float yForward,
                                                   float zForward, float xUp, float yUp, float zUp);
TRX_EXPORT trxResult KAP_SpatializeAmbisonicInterleaved(KAPAmbisonicInstance* asi, const float* in,
                                                        float* out);
TRX_EXPORT trxResult KAP_SetAmbisonicSpeakerLayout(KAPAmbisonicInstance* asi, int32_t LayoutIndex);
TRX_EXPORT trxResult KAP_GetAmbisonicSpeakerLayout(KAPAmbisonicInstance* asi, int32_t* LayoutIndex);
TRX_EXPORT trxResult KAP_GetAmbisonicSpeakerCount(KAPAmbisonicInstance* asi, int32_t* Count);
TRX_EXPORT trxResult KAP_GetAmbisonicSpeakerPosition(KAPAmbisonicInstance* asi, int32_t SpeakerIndex,
                                                     float* PositionX, float* PositionY, float* PositionZ);

// Ambisonic operations without an instance or a context.
TRX_EXPORT void KAP_ProcessQuadBinaural(const float* ForwardLR, const float* RightLR, const float* BackLR,
                                        const float* LeftLR, float LookDirectionX, float LookDirectionY,
                                        float LookDirectionZ, int32_t NumSamples, float* Dst);
TRX_EXPORT void KAP_MonoToAmbisonic(const float* InMono, float DirectionX, float DirectionY, float DirectionZ,
                                    int32_t AmbisonicOrder, float* OutAmbisonic, int32_t NumSamples);

// HRTF data sets and the process-wide spherical-harmonic settings.
TRX_EXPORT void KAP_LoadHRTFDataSet(const char* path, int32_t* index);
TRX_EXPORT void KAP_SetHRTFDataSetIndex(int32_t index);
TRX_EXPORT void KAP_SetHRTFModeSphericalHarmonicsEnabled(int32_t enabled);
TRX_EXPORT void KAP_SetHRTFSphericalHarmonicsOrder(int32_t order);
TRX_EXPORT void KAP_CalculateSphericalHarmonicProjection(KAPSpatializerInstance* c, const float* coefs,
                                                         float* intensity);

// Spectrum analyzers, owned by whoever creates them.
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

// Room estimation by the game's ray casts.
TRX_EXPORT void KAP_AssignRayCastCallback(TRXA_RAYCAST_CALLBACK callback);
TRX_EXPORT void KAP_UpdateRoomModel();
TRX_EXPORT void KAP_GetRoomDimensions(float* roomDimensions, float* reflectionsCoefs,
                                      trxAudioVector3f* position);
TRX_EXPORT void KAP_GetRaycastHits(trxAudioVector3f* points, trxAudioVector3f* normals, int32_t length);
