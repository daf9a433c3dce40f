/*
 * Parses the bus parameters, from single host changes or from a versioned packed sound-bank block,
 * into the record that GetParams hands out. A table maps ids 0 to 18 to record fields and block
 * offsets; the use-priorities id has no field. A block's leading version float must equal
 * kParamsVersion before any other field is read.
 */
#include "TrevixSpatializerFXParams.h"

#include "KAP_Utils.h"
#include "TrevixSpatializerFXBankBlock.h"

#include <new>

namespace {

using Bus = TrevixSpatializerFXParamsBus;

// Indexed by parameter id.
using BusField = TrevixBankBlock::Field<Bus>;
// Offsets: the version float at 0, switches at 4 and 5, eleven floats from 6 to 46, switches at 50
// to 52, then floats at 53 and 57.
constexpr BusField kBusFields[] = {
    {&Bus::fVersion, nullptr, 0},
    {nullptr, &Bus::bBypass, 4},
    {nullptr, &Bus::bEnableRoomModeling, 5},
    {&Bus::fRoomSizeX, nullptr, 6},
    {&Bus::fRoomSizeY, nullptr, 10},
    {&Bus::fRoomSizeZ, nullptr, 14},
    {&Bus::fReflectLeft, nullptr, 18},
    {&Bus::fReflectRight, nullptr, 22},
    {&Bus::fReflectFront, nullptr, 26},
    {&Bus::fReflectBehind, nullptr, 30},
    {&Bus::fReflectUp, nullptr, 34},
    {&Bus::fReflectDown, nullptr, 38},
    {&Bus::fGlobalScale, nullptr, 42},
    {&Bus::fGain, nullptr, 46},
    {nullptr, &Bus::bDEBUGClampPos, 50},
    {nullptr, &Bus::bDEBUGMisc, 51},
    {nullptr, &Bus::bReverbOn, 52},
    {&Bus::fReflectionsRangeMin, nullptr, 53},
    {&Bus::fReflectionsRangeMax, nullptr, 57},
};
constexpr AkUInt32 kNumBusFields = sizeof(kBusFields) / sizeof(kBusFields[0]);
static_assert(kNumBusFields == TREVIX_SPATIALIZER_USE_PRIORITIES, "one field per parameter id with a field");
// The last float starts at 57, and 57 + 4 = 61 bytes.
static_assert(kBusFields[kNumBusFields - 1].offset + 4 == QSPWwise::kParamsBlockSize, "block size");

} // namespace

TrevixSpatializerFXParams::TrevixSpatializerFXParams(const TrevixSpatializerFXParams& other)
    : AK::IAkPluginParam(), m_params(other.m_params) {
    m_paramChangeHandler.SetAllParamChanges();
}

AKRESULT TrevixSpatializerFXParams::SetParam(AkPluginParamID id, const void* value, AkUInt32 size) {
    if (!value)
        return AK_InvalidParameter;
    // Every value, switches too, comes as a float; a shorter one would be read past its end.
    if (id < kNumBusFields && size < sizeof(float))
        return AK_InvalidParameter;
    AKRESULT result = AK_InvalidParameter;
    if (id < kNumBusFields) {
        const BusField& field = kBusFields[id];
        const float number = TrevixBankBlock::ReadFloatValue(value);
        // A switch is true for any nonzero float: 1.0f and 0.5f give true, while 0.0f and -0.0f
        // give false.
        if (field.number)
            m_params.*field.number = number;
        else
            m_params.*field.flag = number != 0.0f;
        result = AK_Success;
    }
    // An id past the table, such as the use-priorities id, stores nothing and returns
    // AK_InvalidParameter, yet it is still flagged and ApplyParams still runs.
    m_paramChangeHandler.SetParamChange(id);
    ApplyParams();
    return result;
}

AK::IAkPluginParam* TrevixSpatializerFXParams::Clone(AK::IAkPluginMemAlloc* allocator) {
    void* memory = allocator->Malloc(sizeof(TrevixSpatializerFXParams));
    return memory ? new (memory) TrevixSpatializerFXParams(*this) : nullptr;
}

AKRESULT TrevixSpatializerFXParams::Init(AK::IAkPluginMemAlloc*, const void* block, AkUInt32 blockSize) {
    if (blockSize > 0)
        return SetParamsBlock(block, blockSize);
    // An empty block means defaults; this version 0 never meets the version check, which only
    // block loads make.
    m_params.fVersion = 0.0f;
    m_params.bBypass = false;
    m_params.bEnableRoomModeling = false;
    m_params.fRoomSizeX = 8.0f;
    m_params.fRoomSizeY = 3.0f;
    m_params.fRoomSizeZ = 5.0f;
    m_params.fReflectLeft = 0.25f;
    m_params.fReflectRight = 0.25f;
    m_params.fReflectFront = 0.25f;
    m_params.fReflectBehind = 0.25f;
    m_params.fReflectUp = 0.5f;
    m_params.fReflectDown = 0.1f;
    m_params.fGlobalScale = 1.0f;
    m_params.fGain = 0.0f;
    m_params.bDEBUGClampPos = false;
    m_params.bDEBUGMisc = false;
    m_params.bReverbOn = false;
    m_params.fReflectionsRangeMin = 0.0f;
    m_params.fReflectionsRangeMax = 10000.0f;
    return AK_Success;
}

AKRESULT TrevixSpatializerFXParams::Term(AK::IAkPluginMemAlloc* allocator) {
    // The object sits in allocator memory: it destroys itself, then frees that memory, and nothing
    // may touch it afterwards.
    this->~TrevixSpatializerFXParams();
    allocator->Free(this);
    return AK_Success;
}

AKRESULT TrevixSpatializerFXParams::SetParamsBlock(const void* block, AkUInt32 blockSize) {
    // Bank data comes from outside: a block too short to hold every field is refused untouched.
    if (!block || blockSize < QSPWwise::kParamsBlockSize)
        return AK_InvalidParameter;
    const auto* bytes = static_cast<const AkUInt8*>(block);
    m_params.fVersion = TrevixBankBlock::ReadFloat(bytes, 0);
    // The comparison is exact: a block written with any other format version, say 10.0f, is
    // refused with AK_Fail, and fields 1 to 18 keep their values.
    if (m_params.fVersion != QSPWwise::kParamsVersion) {
        KapUtil::Log(
            "ERROR! TrevixSpatializer runtime DLL version does not match sound bank data format. Sound "
            "banks must be generated with the same DLL version used by application runtime.\n");
        return AK_Fail;
    }
    // Starts at 1 because the version, id 0, is already read and checked.
    for (AkUInt32 id = 1; id < kNumBusFields; ++id)
        kBusFields[id].Read(bytes, &m_params);
    m_paramChangeHandler.SetAllParamChanges();
    return AK_Success;
}
