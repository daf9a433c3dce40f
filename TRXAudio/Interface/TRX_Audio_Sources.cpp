/*
 * Holds the per-source setters and getters. Each call finds its record in ACSources by the sound
 * index and reads or writes one group of fields. withSource runs the shared guards through
 * trxaCheckSource, wraps the body in trxaBoundary, and takes ACLock only when asked. Position
 * reads, flag reads and writes, and private-state reads run without the lock; every other call
 * here locks. Several setters validate their arguments before withSource, so a refusal costs no
 * lock. Reset restores a few fields, realigns the delay write positions and resets the source's
 * renderer.
 */
#include "TRX_Audio_Context.h"

#include "TRXAudio_HRTFEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Cone angles outside 0 to 180 inclusive are refused.
constexpr float kConeAngleMaximum = 180.0f;
// Direction vectors shorter than this are refused rather than normalized, which avoids dividing by
// a near-zero length.
constexpr float kDirectionLengthMinimum = 0.00001f;
// Upper clamp for the Diameter property only; MaxSpeed has no upper bound.
constexpr float kDiameterMaximum = 100.0f;

// Builds each call's text from its name and the parameters after the context and index. For
// example, kSetRangeFn's signature reads trxResult trxAudio_SetAudioSourceRange(trxAudioContext,
// int, float, float).
#define TRXA_SOURCE_FN(name, parameters)                                                                     \
    TRXA_FUNCTION_TEXT(#name, "trxResult " #name "(trxAudioContext, int" parameters ")")

const char* const kSetPosFn = TRXA_SOURCE_FN(trxAudio_SetAudioSourcePos, ", float, float, float");
const char* const kGetPosFn = TRXA_SOURCE_FN(trxAudio_GetAudioSourcePos, ", float*, float*, float*");
const char* const kSetDirectionFn =
    TRXA_SOURCE_FN(trxAudio_SetAudioSourceDirectionRESERVED, ", float, float, float, float");
const char* const kSetAttenuationFn =
    TRXA_SOURCE_FN(trxAudio_SetAudioSourceAttenuationMode, ", trxAudioSourceAttenuationMode, float");
const char* const kGetAttenuationFn =
    TRXA_SOURCE_FN(trxAudio_GetAudioSourceAttenuationMode, ", trxAudioSourceAttenuationMode*, float*");
const char* const kSetFlagsFn = TRXA_SOURCE_FN(trxAudio_SetAudioSourceFlags, ", uint32_t");
const char* const kGetFlagsFn = TRXA_SOURCE_FN(trxAudio_GetAudioSourceFlags, ", uint32_t*");
const char* const kSetRangeFn = TRXA_SOURCE_FN(trxAudio_SetAudioSourceRange, ", float, float");
const char* const kGetRangeFn = TRXA_SOURCE_FN(trxAudio_GetAudioSourceRange, ", float*, float*");
const char* const kSetRadiusFn = TRXA_SOURCE_FN(trxAudio_SetAudioSourceRadius, ", float");
const char* const kGetRadiusFn = TRXA_SOURCE_FN(trxAudio_GetAudioSourceRadius, ", float*");
const char* const kResetFn = TRXA_SOURCE_FN(trxAudio_ResetAudioSource, "");
const char* const kSetPropertyFn =
    TRXA_SOURCE_FN(trxAudio_SetAudioSourcePropertyf, ", trxAudioSourceProperty, float");
const char* const kGetPropertyFn =
    TRXA_SOURCE_FN(trxAudio_GetAudioSourcePropertyf, ", trxAudioSourceProperty, float*");
const char* const kSetNearFieldFn = TRXA_SOURCE_FN(trxAudio_SetNearFieldDistance, ", float");
const char* const kPrivateStateFn =
    TRXA_SOURCE_FN(trxAudio_GetHRTFEffectPrivateState, ", TRXA_PrivateState_ID, float*");

#undef TRXA_SOURCE_FN

// Guards, then the body on the source record; under the context lock when
// the setter or getter takes it.
template <typename Body>
trxResult withSource(const char* function, trxAudioContext Context, int Sound,
                     std::initializer_list<const void*> pointers, bool locked, Body&& body) {
    // pointers lists the out-parameters to null-check; setters pass an empty list.
    if (trxResult refused = trxaCheckSource(function, Context, Sound, pointers)) {
        return refused;
    }
    return trxaBoundary([&]() -> trxResult {
        // Sound has already passed trxaCheckSource, so indexing ACSources here stays in range.
        trxAudioSource_& source = Context->ACSources[Sound];
        // The lock is scoped to the body, so it is released before trxaBoundary returns.
        if (!locked) {
            return body(source);
        }
        trxAudioContextLock lock(Context->ACLock);
        return body(source);
    });
}

// Maps a property to the float that holds it. Any other raw value yields null, which both property
// calls turn into AudioInvalidParam.
float* propertyField(trxAudioSource_& source, const trxAudioSourceProperty& property) {
    switch (trxaRawValue(property)) {
    case trxAudioSourceProperty_Diameter:
        return &source.AudioSourceDiameter;
    case trxAudioSourceProperty_MaxSpeed:
        return &source.AudioSourceMaxSpeed;
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

TRX_EXPORT trxResult trxAudio_SetAudioSourcePos(trxAudioContext Context, int Sound, float X, float Y,
                                                float Z) {
    return withSource(kSetPosFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        // Non-finite coordinates are refused and the old position stays.
        if (!trxaAllFinite({X, Y, Z})) {
            return trxaInvalidParameter(kSetPosFn);
        }
        source.AudioSourcePos[0] = X;
        source.AudioSourcePos[1] = Y;
        source.AudioSourcePos[2] = Z;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAudioSourcePos(trxAudioContext Context, int Sound, float* pX, float* pY,
                                                float* pZ) {
    // Reads the position without the context lock.
    return withSource(kGetPosFn, Context, Sound, {pX, pY, pZ}, false, [&](trxAudioSource_& source) {
        *pX = source.AudioSourcePos[0];
        *pY = source.AudioSourcePos[1];
        *pZ = source.AudioSourcePos[2];
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetAudioSourceDirectionRESERVED(trxAudioContext Context, int Sound, float VX,
                                                              float VY, float VZ, float ConeAngle) {
    return withSource(kSetDirectionFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        // Example: 0 and 180 are accepted, while -1 and 180.5 are refused.
        if (ConeAngle < 0.0f || ConeAngle > kConeAngleMaximum) {
            return trxaInvalidParameter(kSetDirectionFn);
        }
        // Example: (0, 3, 4) has length 5 and is stored as (0, 0.6, 0.8).
        const float length = std::sqrt(VX * VX + VY * VY + VZ * VZ);
        if (length < kDirectionLengthMinimum) {
            return trxaInvalidParameter(kSetDirectionFn);
        }
        source.as_Dir[0] = VX / length;
        source.as_Dir[1] = VY / length;
        source.as_Dir[2] = VZ / length;
        source.as_ConeAngle = ConeAngle;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetAudioSourceAttenuationMode(trxAudioContext Context, int Sound,
                                                            trxAudioSourceAttenuationMode Mode,
                                                            float FixedScale) {
    return withSource(kSetAttenuationFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        // Stored as passed, whatever the value.
        std::memcpy(&source.AudioSourceAttenuationMode, &Mode, sizeof Mode);
        // FixedScale is stored without any check.
        source.AudioSourceAttenuation = FixedScale;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAudioSourceAttenuationMode(trxAudioContext Context, int Sound,
                                                            trxAudioSourceAttenuationMode* pMode,
                                                            float* pFixedScale) {
    return withSource(kGetAttenuationFn, Context, Sound, {pMode, pFixedScale}, true,
                      [&](trxAudioSource_& source) {
                          std::memcpy(pMode, &source.AudioSourceAttenuationMode, sizeof *pMode);
                          *pFixedScale = source.AudioSourceAttenuation;
                          return 0;
                      });
}

TRX_EXPORT trxResult trxAudio_SetAudioSourceFlags(trxAudioContext Context, int Sound, uint32_t Flags) {
    // Flags are written without the context lock.
    return withSource(kSetFlagsFn, Context, Sound, {}, false, [&](trxAudioSource_& source) {
        source.AudioSourceFlags = Flags;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAudioSourceFlags(trxAudioContext Context, int Sound, uint32_t* pFlags) {
    return withSource(kGetFlagsFn, Context, Sound, {pFlags}, false, [&](trxAudioSource_& source) {
        *pFlags = source.AudioSourceFlags;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetAudioSourceRange(trxAudioContext Context, int Sound, float RangeMin,
                                                  float RangeMax) {
    // Index and range are both checked before the lock, and withSource checks the source once
    // more.
    if (trxResult refused = trxaCheckSource(kSetRangeFn, Context, Sound)) {
        return refused;
    }
    if (trxResult refused = trxaCheckRange(kSetRangeFn, RangeMin, RangeMax)) {
        return refused;
    }
    return withSource(kSetRangeFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        source.AudioSourceRangeMin = RangeMin;
        source.AudioSourceRangeMax = RangeMax;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAudioSourceRange(trxAudioContext Context, int Sound, float* pRangeMin,
                                                  float* pRangeMax) {
    return withSource(kGetRangeFn, Context, Sound, {pRangeMin, pRangeMax}, true,
                      [&](trxAudioSource_& source) {
                          *pRangeMin = source.AudioSourceRangeMin;
                          *pRangeMax = source.AudioSourceRangeMax;
                          return 0;
                      });
}

TRX_EXPORT trxResult trxAudio_SetAudioSourceRadius(trxAudioContext Context, int Sound, float Radius) {
    if (trxResult refused = trxaCheckSource(kSetRadiusFn, Context, Sound)) {
        return refused;
    }
    // Zero is accepted; only negative values fail, with a message that carries the value.
    if (Radius < 0.0f) {
        return trxaFail(trxError_AudioInvalidParam, kSetRadiusFn, "Radius %f is less than 0.0",
                        static_cast<double>(Radius));
    }
    return withSource(kSetRadiusFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        source.AudioSourceRadius = Radius;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAudioSourceRadius(trxAudioContext Context, int Sound, float* pRadius) {
    return withSource(kGetRadiusFn, Context, Sound, {pRadius}, true, [&](trxAudioSource_& source) {
        *pRadius = source.AudioSourceRadius;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetNearFieldDistance(trxAudioContext Context, int Sound, float dist) {
    if (trxResult refused = trxaCheckSource(kSetNearFieldFn, Context, Sound)) {
        return refused;
    }
    // Zero is accepted here too; only negative distances are refused.
    if (dist < 0.0f) {
        return trxaFail(trxError_AudioInvalidParam, kSetNearFieldFn, "dist %f is less than 0.0",
                        static_cast<double>(dist));
    }
    return withSource(kSetNearFieldFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        source.nearfieldDistance = dist;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetAudioSourcePropertyf(trxAudioContext Context, int Sound,
                                                      trxAudioSourceProperty Property, float Value) {
    return withSource(kSetPropertyFn, Context, Sound, {}, true, [&](trxAudioSource_& source) -> trxResult {
        float* field = propertyField(source, Property);
        if (!field) {
            return trxError_AudioInvalidParam;
        }
        // Values are clamped, not refused. Example: a Diameter of 150 is stored as 100 and -3 as
        // 0, while a MaxSpeed of 150 stays 150.
        const float upper = field == &source.AudioSourceDiameter ? kDiameterMaximum : INFINITY;
        *field = std::min(std::max(Value, 0.0f), upper);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAudioSourcePropertyf(trxAudioContext Context, int Sound,
                                                      trxAudioSourceProperty Property, float* pValue) {
    // This getter reports a bad index as a bad parameter.
    if (!trxaContextReady(Context) || !pValue || !trxaSoundInRange(Context, Sound)) {
        return trxaInvalidParameter(kGetPropertyFn);
    }
    return withSource(kGetPropertyFn, Context, Sound, {}, true, [&](trxAudioSource_& source) -> trxResult {
        // For an unknown property the output is still written, with 0, before the error is
        // returned.
        const float* field = propertyField(source, Property);
        *pValue = field ? *field : 0.0f;
        return field ? 0 : trxError_AudioInvalidParam;
    });
}

TRX_EXPORT trxResult trxAudio_ResetAudioSource(trxAudioContext Context, int Sound) {
    if (!trxaContextReady(Context)) {
        return trxaInvalidParameter(kResetFn);
    }
    // An out-of-range index returns the code directly, without going through trxaInvalidParameter.
    if (!trxaSoundInRange(Context, Sound)) {
        return trxError_AudioInvalidParam;
    }
    return withSource(kResetFn, Context, Sound, {}, true, [&](trxAudioSource_& source) {
        // Only these fields and the renderer are reset. Position, range, radius, flags, direction
        // and properties keep their values.
        source.AudioSourceElevation = 0;
        source.AudioSourceAzimuth = 0;
        source.AudioSourceAttenuation = 1.0f;
        source.AudioSourceDelayInputWritePosition = 0;
        // The input write position restarts at 0 and the output one at ACDelayLength, keeping the
        // two that far apart.
        source.AudioSourceDelayOutputWritePosition = Context->ACDelayLength;
        // The next spatialize call pushes every setting again.
        Context->ZHQState->trevix_hq_effects[Sound]->reset();
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetHRTFEffectPrivateState(trxAudioContext Context, int Sound,
                                                        TRXA_PrivateState_ID psid, float* pdest) {
    return withSource(kPrivateStateFn, Context, Sound, {pdest}, false, [&](trxAudioSource_&) {
        // IDs from ILD_Left through HDiff_Right are read from the source's renderer. Any other ID
        // yields 0 and still succeeds.
        const int32_t id = trxaRawValue(psid);
        *pdest = id >= ILD_Left && id <= HDiff_Right
                     ? Context->ZHQState->trevix_hq_effects[Sound]->getNFstate(
                           static_cast<TRXA_PrivateState_ID>(id))
                     : 0.0f;
        return 0;
    });
}

} // extern "C"
