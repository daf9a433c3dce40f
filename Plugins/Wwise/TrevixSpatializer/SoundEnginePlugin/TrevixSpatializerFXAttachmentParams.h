/*
 * Declares the per-sound parameter ids, the plain record of one sound's spatializer settings and
 * the parameter object that holds it for the host. The ids index the field table and the change
 * handler, so their order must match the block layout.
 */
#pragma once

#include "AkPlugin.h"

namespace QSPWwise {
// Bytes of the per-sound block: packed, little-endian, no version field.
constexpr AkUInt32 kAttachmentParamsBlockSize = 17;
} // namespace QSPWwise

// Eight ids, 0 to 7; the last enumerator is their count and sizes the change handler.
enum MixerStubAttachmentParamID : AkPluginParamID {
    TREVIX_SPATIALIZER_ATTACH_BYPASS = 0,
    TREVIX_SPATIALIZER_ATTACH_ENABLE_REFLECTIONS,
    TREVIX_SPATIALIZER_ATTACH_USE_INVSQ_ATTEN,
    TREVIX_SPATIALIZER_ATTACH_ATTEN_RANGE_MIN,
    TREVIX_SPATIALIZER_ATTACH_ATTEN_RANGE_MAX,
    TREVIX_SPATIALIZER_ATTACH_VOLUMETRIC_RADIUS,
    TREVIX_SPATIALIZER_ATTACH_AMBISONIC,
    TREVIX_SPATIALIZER_ATTACH_AMBISONIC_VSPEAKER_MODE,
    TREVIX_SPATIALIZER_MAX_ATTACH_PARAMS
};

// The settings one sound carries to the spatializer's bus.
struct _TrevixSpatializerFXAttachmentParams {
    bool bBypass = false;
    bool bEnableReflections = true;
    bool bUseInvSquareAttenuation = false; // the engine attenuates, not the host
    float fAttenuationRangeMin = 1.0f;
    float fAttenuationRangeMax = 100.0f;
    float fVolumetricRadius = 0.0f;
    // Has no id and no block bytes, so it keeps 1.0 unless code sets it directly.
    float fNearfieldRadius = 1.0f;
    bool bAmbisonic = false;             // four channels of first-order ambisonics
    bool bAmbisonicVSpeakerMode = false; // decode by virtual speakers, not by spherical-harmonic filters
};

class TrevixSpatializerFXAttachmentParams : public AK::IAkPluginParam {
public:
    TrevixSpatializerFXAttachmentParams() = default;
    TrevixSpatializerFXAttachmentParams(const TrevixSpatializerFXAttachmentParams& other);
    TrevixSpatializerFXAttachmentParams& operator=(const TrevixSpatializerFXAttachmentParams&) = delete;
    ~TrevixSpatializerFXAttachmentParams() override = default;

    AKRESULT SetParam(AkPluginParamID id, const void* value, AkUInt32 size) override;
    AK::IAkPluginParam* Clone(AK::IAkPluginMemAlloc* allocator) override;
    AKRESULT Init(AK::IAkPluginMemAlloc* allocator, const void* block, AkUInt32 blockSize) override;
    AKRESULT Term(AK::IAkPluginMemAlloc* allocator) override;
    AKRESULT SetParamsBlock(const void* block, AkUInt32 blockSize) override;

    // Copies the whole record, so the caller holds a snapshot that later SetParam calls do not
    // alter.
    void GetParams(_TrevixSpatializerFXAttachmentParams& out) const { out = m_params; }

    // SetParam flags one id; a block load or a copy flags all of them.
    AK::AkFXParameterChangeHandler<TREVIX_SPATIALIZER_MAX_ATTACH_PARAMS> m_paramChangeHandler;

private:
    _TrevixSpatializerFXAttachmentParams m_params;
};
