#pragma once

#include "AkPlugin.h"

namespace QSPWwise {
// Format version of the bus block in sound banks; other versions are refused.
constexpr float kParamsVersion = 11.0f;
// Bytes of the bus block: packed, little-endian, floats at unaligned offsets.
constexpr AkUInt32 kParamsBlockSize = 61;
} // namespace QSPWwise

enum TrevixSpatializerParamID : AkPluginParamID {
    TREVIX_SPATIALIZER_VERSION = 0,
    TREVIX_SPATIALIZER_BYPASS,
    TREVIX_SPATIALIZER_ENABLE_ROOM_MODELING,
    TREVIX_SPATIALIZER_ROOM_SIZE_X,
    TREVIX_SPATIALIZER_ROOM_SIZE_Y,
    TREVIX_SPATIALIZER_ROOM_SIZE_Z,
    TREVIX_SPATIALIZER_REFLECT_LEFT,
    TREVIX_SPATIALIZER_REFLECT_RIGHT,
    TREVIX_SPATIALIZER_REFLECT_FRONT,
    TREVIX_SPATIALIZER_REFLECT_BEHIND,
    TREVIX_SPATIALIZER_REFLECT_UP,
    TREVIX_SPATIALIZER_REFLECT_DOWN,
    TREVIX_SPATIALIZER_GLOBAL_SCALE,
    TREVIX_SPATIALIZER_GAIN,
    TREVIX_SPATIALIZER_DEBUG_CLAMP_POS,
    TREVIX_SPATIALIZER_DEBUG_MISC,
    TREVIX_SPATIALIZER_REVERB_ON,
    TREVIX_SPATIALIZER_REFLECTIONS_RANGE_MIN,
    TREVIX_SPATIALIZER_REFLECTIONS_RANGE_MAX,
    TREVIX_SPATIALIZER_USE_PRIORITIES,
    TREVIX_SPATIALIZER_MAX_PARAMS
};

// The parameters of one bus carrying the spatializer.
struct TrevixSpatializerFXParamsBus {
    float fVersion = 0.0f;
    bool bBypass = false;
    bool bEnableRoomModeling = false;
    float fRoomSizeX = 0.0f;
    float fRoomSizeY = 0.0f;
    float fRoomSizeZ = 0.0f;
    float fReflectLeft = 0.0f;
    float fReflectRight = 0.0f;
    float fReflectFront = 0.0f;
    float fReflectBehind = 0.0f;
    float fReflectUp = 0.0f;
    float fReflectDown = 0.0f;
    float fGlobalScale = 0.0f; // host position units to metres
    float fGain = 0.0f;        // dB
    bool bDEBUGClampPos = false;
    bool bDEBUGMisc = false; // the spatializer applies the voice's volume ramp itself
    bool bReverbOn = false;
    float fReflectionsRangeMin = 0.0f;
    float fReflectionsRangeMax = 0.0f;
};

// The effect's copies of its bus parameters: in use, and as of the last frame end.
struct TrevixSpatializerFXInfo {
    TrevixSpatializerFXParamsBus params;
    TrevixSpatializerFXParamsBus prevParams;
};

class TrevixSpatializerFXParams : public AK::IAkPluginParam {
public:
    TrevixSpatializerFXParams() = default;
    TrevixSpatializerFXParams(const TrevixSpatializerFXParams& other);
    TrevixSpatializerFXParams& operator=(const TrevixSpatializerFXParams&) = delete;
    ~TrevixSpatializerFXParams() override = default;

    AKRESULT SetParam(AkPluginParamID id, const void* value, AkUInt32 size) override;
    AK::IAkPluginParam* Clone(AK::IAkPluginMemAlloc* allocator) override;
    AKRESULT Init(AK::IAkPluginMemAlloc* allocator, const void* block, AkUInt32 blockSize) override;
    AKRESULT Term(AK::IAkPluginMemAlloc* allocator) override;
    AKRESULT SetParamsBlock(const void* block, AkUInt32 blockSize) override;

    void GetParams(TrevixSpatializerFXParamsBus& out) const { out = m_params; }
    void ApplyParams() {}

    AK::AkFXParameterChangeHandler<TREVIX_SPATIALIZER_MAX_PARAMS> m_paramChangeHandler;

private:
    TrevixSpatializerFXParamsBus m_params;
};
