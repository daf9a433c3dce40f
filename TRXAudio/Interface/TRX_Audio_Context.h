#pragma once

// Records and helpers shared by the interface's source files; not exported.

#include "Platforms/TRXAudio_Platform.h"
#include "TRXAudio_AudioSettings.h"
#include "TRX_Audio.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <type_traits>

namespace TrxHQ {
struct HRTFContext;
class HRTFEffect;
} // namespace TrxHQ

class AudioProfiler;

// The log passes the prototype text of each function; the macOS builds pass
// its bare name.
#if defined(TRX_PLATFORM_MACOS)
#define TRXA_FUNCTION_TEXT(name, prototype) name
#else
#define TRXA_FUNCTION_TEXT(name, prototype) prototype
#endif

using trxAudioLock = std::recursive_mutex;

// The head model of a new context; only the head radius can be changed.
constexpr SnowmanConfig kTrxaHeadModel = {0.078f, 0.19f, 0.053f, 0.1f, 2.6179938f, 0.3f};

struct trxAudioPerformanceCounterState {
    int64_t Count;
    int64_t TotalTime; // platform clock ticks
};

struct trxAudioPerformanceCounters {
    trxAudioPerformanceCounterState APC_Counters[trxAudioPerformanceCounter_COUNT];

    void Accumulate(trxAudioPerformanceCounter counter, int64_t duration) {
        APC_Counters[counter].Count += 1;
        APC_Counters[counter].TotalTime += duration;
    }
    void GetCounter(trxAudioPerformanceCounter counter, int64_t* count, int64_t* totalTime) const {
        *count = APC_Counters[counter].Count;
        *totalTime = APC_Counters[counter].TotalTime;
    }
    void ResetCounter(trxAudioPerformanceCounter counter) { APC_Counters[counter] = {0, 0}; }
};

// The link from the interface to the engine objects, all owned.
struct TREVIXHQState {
    TrxHQ::HRTFContext* trevix_hq_context;
    TrxHQ::HRTFEffect** trevix_hq_effects; // one renderer per source, by index
};

// One source: settings are stored here and pushed into the source's renderer
// at its next spatialize call. Positions are in the interface frame.
struct trxAudioSource_ {
    float AudioSourcePos[3];
    float AudioSourcePrevPos[3]; // reserved
    float as_Dir[3];             // not rendered
    float as_ConeAngle;          // not rendered
    uint32_t AudioSourceFlags;
    trxAudioSourceAttenuationMode AudioSourceAttenuationMode;
    float AudioSourceRadius;
    float nearfieldDistance;
    float sharedReverbSendGain;   // reserved
    int32_t AudioSourceElevation; // reserved
    int32_t AudioSourceAzimuth;   // reserved
    float AudioSourceAttenuation; // fixed gain of the Fixed mode
    float AudioSourceRangeMin;
    float AudioSourceRangeMax;
    float AudioSourceDiameter; // not rendered
    float AudioSourceMaxSpeed; // not rendered
    // A delay line that nothing reads yet: it only exists while the block
    // length is not a power of two of at least 256.
    int32_t AudioSourceDelayInputWritePosition;
    int32_t AudioSourceDelayOutputWritePosition;
    bool AudioSourceDelayHasInputData;
    bool AudioSourceDelayHasOutputData;
    float* AudioSourceDelayInputBuffer;
    float* AudioSourceDelayOutputBufferLeft;
    float* AudioSourceDelayOutputBufferRight;
    // Samples of tail still to render once the input is silent; -1 once finished.
    int32_t as_TailSamplesRemaining;
};
using trxAudioSource = trxAudioSource_;

struct trxAudioContext_ {
    trxAudioPerformanceCounters ACPerformanceCounters;
    int32_t ACSampleRate;
    int32_t ACInputBufferLength; // samples of every call and every scratch buffer
    int32_t ACProcessBufferLength;
    int32_t ACDelayLength; // not 0: no alignment checks, sources own delay lines
    int32_t ACMaxNumSources;
    trxAudioSource_* ACSources; // not null marks an initialised context
    bool ACEnabled[trxAudioEnable_COUNT];
    float* ACTempLeft;
    float* ACTempRight;
    const float* ACSilence;
    float* ACReverbInput; // the shared-reverb send of the current block
    uint64_t ACReverbSoundMask;
    bool ACReverbHasInput;
    int32_t ACSharedReverbTailSamplesRemaining;
    trxAudioHeadphones ACHeadphoneModel;
    const float* ACHeadphoneIR; // never owned
    int32_t ACHeadphoneIRLength;
    TREVIXHQState* ZHQState;
    AudioProfiler* Profiler;
    int32_t ACReflectionRandomization; // reserved
    trxAudioLock ACLock;
};

// The response of headphone model None: one unit sample, no correction.
extern const float s_None_ImpulseResponse[1];

// The context lock. Engine code takes TrxHQ::gProcessMutex inside, so the
// order is always context lock first, then the engine lock; the interface
// never takes the engine lock itself.
using trxAudioContextLock = std::lock_guard<trxAudioLock>;

// Guard 1: a handle with its source array.
inline bool trxaContextReady(trxAudioContext Context) {
    return Context != nullptr && Context->ACSources != nullptr;
}
inline bool trxaSoundInRange(trxAudioContext Context, int Sound) {
    return Sound >= 0 && Sound < Context->ACMaxNumSources;
}
inline bool trxaAnyNull(std::initializer_list<const void*> pointers) {
    for (const void* pointer : pointers) {
        if (pointer == nullptr) {
            return true;
        }
    }
    return false;
}
// One non-finite coordinate would reach every renderer and the shared send.
inline bool trxaAllFinite(std::initializer_list<float> values) {
    for (float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}
inline bool trxaAligned(const void* pointer) {
    return (reinterpret_cast<uintptr_t>(pointer) & 15u) == 0;
}

// The value a caller passed for an enumeration, read as its bytes: a C caller
// may pass any 32-bit value, and loading one outside the enumerators' range
// as the enumeration type is undefined in C++.
template <typename Enum> int32_t trxaRawValue(const Enum& value) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "interface enumerations are 32 bits");
    int32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// Logs "<function>: <message>" and returns code.
trxResult trxaFail(trxResult code, const char* function, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
inline trxResult trxaInvalidParameter(const char* function) {
    return trxaFail(trxError_AudioInvalidParam, function, "Invalid parameter");
}

// The guards in order: context, pointers, then the source index. Returns 0
// when all pass, else the logged refusal.
trxResult trxaCheckSource(const char* function, trxAudioContext Context, int Sound,
                          std::initializer_list<const void*> pointers = {});

// A distance range holds 0 <= RangeMin < RangeMax; NaN in either end fails.
// Returns 0, else the logged refusal.
trxResult trxaCheckRange(const char* function, float RangeMin, float RangeMax);

// No exception crosses the interface: a failed allocation or lock becomes the
// general failure.
template <typename Body> auto trxaBoundary(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        if constexpr (std::is_void_v<decltype(body())>) {
            return;
        } else {
            return trxError_AudioUnknown;
        }
    }
}
