/*
 * Parses one sound's attachment settings, from single host changes or from a packed sound-bank
 * block, into the record that GetParams hands out. A table maps each parameter id to its record
 * field and block offset, so SetParam and SetParamsBlock share one layout. Each update also flags
 * the changed ids in the change handler.
 */
#include "TrevixSpatializerFXAttachmentParams.h"

#include "TrevixSpatializerFXBankBlock.h"

#include <new>

namespace {

using Record = _TrevixSpatializerFXAttachmentParams;

// Indexed by parameter id.
using AttachmentField = TrevixBankBlock::Field<Record>;
// Offsets follow the packed widths: three one-byte switches at 0 to 2, three floats at 3, 7 and
// 11, then two switches at 15 and 16. Reordering an entry changes which id reaches which field.
constexpr AttachmentField kAttachmentFields[] = {
    {nullptr, &Record::bBypass, 0},
    {nullptr, &Record::bEnableReflections, 1},
    {nullptr, &Record::bUseInvSquareAttenuation, 2},
    {&Record::fAttenuationRangeMin, nullptr, 3},
    {&Record::fAttenuationRangeMax, nullptr, 7},
    {&Record::fVolumetricRadius, nullptr, 11},
    {nullptr, &Record::bAmbisonic, 15},
    {nullptr, &Record::bAmbisonicVSpeakerMode, 16},
};
constexpr AkUInt32 kNumAttachmentFields = sizeof(kAttachmentFields) / sizeof(kAttachmentFields[0]);
static_assert(kNumAttachmentFields == TREVIX_SPATIALIZER_MAX_ATTACH_PARAMS, "one field per parameter id");
// The last switch sits at 16 and is one byte wide, so 16 + 1 must equal the 17-byte block size.
static_assert(kAttachmentFields[kNumAttachmentFields - 1].offset + 1 == QSPWwise::kAttachmentParamsBlockSize,
              "block size");

} // namespace

TrevixSpatializerFXAttachmentParams::TrevixSpatializerFXAttachmentParams(
    const TrevixSpatializerFXAttachmentParams& other)
    : AK::IAkPluginParam(), m_params(other.m_params) {
    // A copy starts with every parameter flagged as changed, so its user rereads them all.
    m_paramChangeHandler.SetAllParamChanges();
}

AKRESULT TrevixSpatializerFXAttachmentParams::SetParam(AkPluginParamID id, const void* value, AkUInt32 size) {
    if (!value)
        return AK_InvalidParameter;
    // Ids run 0 to 7; fNearfieldRadius has no id, so it cannot be set here.
    if (id >= kNumAttachmentFields)
        return AK_InvalidParameter;
    // Switches take the first byte of the value, numbers the float; a shorter value is refused.
    const AttachmentField& field = kAttachmentFields[id];
    if (size < field.Width())
        return AK_InvalidParameter;
    if (field.number)
        m_params.*field.number = TrevixBankBlock::ReadFloatValue(value);
    else
        m_params.*field.flag = *static_cast<const AkUInt8*>(value) != 0;
    m_paramChangeHandler.SetParamChange(id);
    return AK_Success;
}

AK::IAkPluginParam* TrevixSpatializerFXAttachmentParams::Clone(AK::IAkPluginMemAlloc* allocator) {
    void* memory = allocator->Malloc(sizeof(TrevixSpatializerFXAttachmentParams));
    // The copy lives in allocator memory and is released through Term, not delete; a failed Malloc
    // yields null.
    return memory ? new (memory) TrevixSpatializerFXAttachmentParams(*this) : nullptr;
}

AKRESULT TrevixSpatializerFXAttachmentParams::Init(AK::IAkPluginMemAlloc*, const void* block,
                                                   AkUInt32 blockSize) {
    // An empty block means defaults, which differ from the record's member initializers (0.25 and
    // 250 against 1 and 100).
    if (blockSize > 0)
        return SetParamsBlock(block, blockSize);
    m_params.bBypass = false;
    m_params.bEnableReflections = true;
    m_params.bUseInvSquareAttenuation = false;
    m_params.fAttenuationRangeMin = 0.25f;
    m_params.fAttenuationRangeMax = 250.0f;
    m_params.fVolumetricRadius = 0.0f;
    m_params.bAmbisonic = false;
    m_params.bAmbisonicVSpeakerMode = false;
    return AK_Success;
}

AKRESULT TrevixSpatializerFXAttachmentParams::Term(AK::IAkPluginMemAlloc* allocator) {
    // The object sits in allocator memory, so it destroys itself and then returns that memory;
    // nothing may touch it afterwards.
    this->~TrevixSpatializerFXAttachmentParams();
    allocator->Free(this);
    return AK_Success;
}

AKRESULT TrevixSpatializerFXAttachmentParams::SetParamsBlock(const void* block, AkUInt32 blockSize) {
    // Bank data comes from outside: a block too short to hold every field is refused untouched.
    if (!block || blockSize < QSPWwise::kAttachmentParamsBlockSize)
        return AK_InvalidParameter;
    const auto* bytes = static_cast<const AkUInt8*>(block);
    // A block longer than 17 bytes is accepted and its extra bytes are ignored.
    for (const AttachmentField& field : kAttachmentFields)
        field.Read(bytes, &m_params);
    m_paramChangeHandler.SetAllParamChanges();
    return AK_Success;
}
