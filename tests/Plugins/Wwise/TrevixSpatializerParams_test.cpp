/*
 * Drives the bus and attachment parameter classes directly, each built in the fake host's
 * allocator through HostParams. A test feeds a little-endian bank block through Init or
 * SetParamsBlock, or single values through SetParam, then reads the record back with GetParams and
 * inspects the change handler. Together the tests pin the block layouts, the one accepted bus
 * version, the defaults from the constructor and from Init, and the rule that a refused block or
 * value leaves both the record and the change bits untouched. Clone is checked to copy the record
 * and to return null when the allocator refuses.
 */
#include "FakeWwiseHost.h"
#include "TrevixSpatializerFXAttachmentParams.h"
#include "TrevixSpatializerFXParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Bank blocks are little-endian whatever the machine.
void PutFloat(std::vector<AkUInt8>& block, size_t offset, float value) {
    // The float's bits are copied into an integer and written low byte first, so 1.0f (0x3F800000)
    // lands as 00 00 80 3F whatever the machine's byte order.
    AkUInt32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<AkUInt8>(bits >> (8 * i));
}

// Owns a parameter object made in host memory, and hands it back through Term.
template <typename Params> struct HostParams {
    // allocator is declared before params, so it is constructed first and can serve the placement
    // new; the object lives in host memory, so Term returns it to the same allocator.
    HostParams() : params(new (allocator.Malloc(sizeof(Params))) Params()) {}
    ~HostParams() { params->Term(&allocator); }
    FakeWwise::Allocator allocator;
    Params* params;
};

// Pairs a float's byte offset in the bus block with the record field it must land in.
struct BusFloat {
    size_t offset;
    float TrevixSpatializerFXParamsBus::*field;
};
// Byte 0 holds the version and bytes 4 and 5 two switches, so the floats start at 6 and run four
// bytes apart to fGain at 46–49. Three switch bytes at 50–52 then push the two range floats to the
// unaligned offsets 53 and 57.
const BusFloat kBusFloats[] = {
    {6, &TrevixSpatializerFXParamsBus::fRoomSizeX},
    {10, &TrevixSpatializerFXParamsBus::fRoomSizeY},
    {14, &TrevixSpatializerFXParamsBus::fRoomSizeZ},
    {18, &TrevixSpatializerFXParamsBus::fReflectLeft},
    {22, &TrevixSpatializerFXParamsBus::fReflectRight},
    {26, &TrevixSpatializerFXParamsBus::fReflectFront},
    {30, &TrevixSpatializerFXParamsBus::fReflectBehind},
    {34, &TrevixSpatializerFXParamsBus::fReflectUp},
    {38, &TrevixSpatializerFXParamsBus::fReflectDown},
    {42, &TrevixSpatializerFXParamsBus::fGlobalScale},
    {46, &TrevixSpatializerFXParamsBus::fGain},
    {53, &TrevixSpatializerFXParamsBus::fReflectionsRangeMin},
    {57, &TrevixSpatializerFXParamsBus::fReflectionsRangeMax},
};

// A bus block whose every float is distinct (so a field read from the wrong
// offset shows) and whose switches alternate.
std::vector<AkUInt8> BusBlock(float version) {
    // The block starts zero-filled at the full size, so untouched bytes read as false switches.
    std::vector<AkUInt8> block(QSPWwise::kParamsBlockSize, 0);
    PutFloat(block, 0, version);
    // Table order gives 1.5, 2.5, … 13.5, for example 1.5 at offset 6 and 13.5 at offset 57.
    for (size_t i = 0; i < std::size(kBusFloats); ++i)
        PutFloat(block, kBusFloats[i].offset, 1.5f + static_cast<float>(i));
    block[4] = 1;  // bypass
    block[5] = 0;  // room modelling
    block[50] = 7; // clamp: any byte but 0 is true
    block[51] = 0; // misc
    block[52] = 1; // reverb
    return block;
}

TEST(TrevixBusParams, BlockOfTheCurrentVersionIsReadWhole) {
    HostParams<TrevixSpatializerFXParams> host;
    // Version 11 is the one accepted.
    const std::vector<AkUInt8> block = BusBlock(11.0f);
    ASSERT_EQ(host.params->Init(&host.allocator, block.data(), static_cast<AkUInt32>(block.size())),
              AK_Success);

    TrevixSpatializerFXParamsBus bus;
    host.params->GetParams(bus);
    EXPECT_EQ(bus.fVersion, 11.0f);
    for (size_t i = 0; i < std::size(kBusFloats); ++i)
        EXPECT_EQ(bus.*kBusFloats[i].field, 1.5f + static_cast<float>(i))
            << "offset " << kBusFloats[i].offset;
    EXPECT_TRUE(bus.bBypass);
    EXPECT_FALSE(bus.bEnableRoomModeling);
    EXPECT_TRUE(bus.bDEBUGClampPos);
    EXPECT_FALSE(bus.bDEBUGMisc);
    EXPECT_TRUE(bus.bReverbOn);
    // A whole block marks every parameter id below TREVIX_SPATIALIZER_MAX_PARAMS as changed.
    for (AkPluginParamID id = 0; id < TREVIX_SPATIALIZER_MAX_PARAMS; ++id)
        EXPECT_TRUE(host.params->m_paramChangeHandler.HasChanged(id)) << id;
}

TEST(TrevixBusParams, OtherVersionIsRefusedKeepingOnlyTheVersionRead) {
    HostParams<TrevixSpatializerFXParams> host;
    const std::vector<AkUInt8> block = BusBlock(10.0f);
    // A wrong version gives AK_Fail; the version field is stored, but the fields keep the
    // constructor's zeros and no change bit is set.
    EXPECT_EQ(host.params->Init(&host.allocator, block.data(), static_cast<AkUInt32>(block.size())), AK_Fail);
    TrevixSpatializerFXParamsBus bus;
    host.params->GetParams(bus);
    EXPECT_EQ(bus.fVersion, 10.0f);
    EXPECT_EQ(bus.fRoomSizeX, 0.0f);
    EXPECT_FALSE(bus.bBypass);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
}

TEST(TrevixBusParams, ShortOrMissingBlockIsRefusedUntouched) {
    HostParams<TrevixSpatializerFXParams> host;
    // Defaults are loaded first, so the refused blocks are checked against known values.
    ASSERT_EQ(host.params->Init(&host.allocator, nullptr, 0), AK_Success);
    // Heap blocks of the exact short size, so that a read past the end is caught.
    for (AkUInt32 size : {1u, 4u, QSPWwise::kParamsBlockSize - 1}) {
        std::vector<AkUInt8> full = BusBlock(11.0f);
        std::unique_ptr<AkUInt8[]> shortBlock(new AkUInt8[size]);
        std::memcpy(shortBlock.get(), full.data(), size);
        EXPECT_EQ(host.params->SetParamsBlock(shortBlock.get(), size), AK_InvalidParameter) << size;
    }
    // Null data with a nonzero size is refused too.
    EXPECT_EQ(host.params->Init(&host.allocator, nullptr, QSPWwise::kParamsBlockSize), AK_InvalidParameter);
    TrevixSpatializerFXParamsBus bus;
    host.params->GetParams(bus);
    // Even the 4-byte block, which holds a whole version, leaves the version at 0, unlike the
    // wrong-version case.
    EXPECT_EQ(bus.fVersion, 0.0f);
    EXPECT_EQ(bus.fRoomSizeX, 8.0f);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
}

TEST(TrevixBusParams, InitWithoutBlockGivesTheDefaults) {
    HostParams<TrevixSpatializerFXParams> host;
    // Loading defaults sets no change bit.
    ASSERT_EQ(host.params->Init(&host.allocator, nullptr, 0), AK_Success);
    TrevixSpatializerFXParamsBus bus;
    host.params->GetParams(bus);
    EXPECT_EQ(bus.fRoomSizeX, 8.0f);
    EXPECT_EQ(bus.fRoomSizeY, 3.0f);
    EXPECT_EQ(bus.fRoomSizeZ, 5.0f);
    for (float wall : {bus.fReflectLeft, bus.fReflectRight, bus.fReflectFront, bus.fReflectBehind})
        EXPECT_EQ(wall, 0.25f);
    EXPECT_EQ(bus.fReflectUp, 0.5f);
    EXPECT_EQ(bus.fReflectDown, 0.1f);
    EXPECT_EQ(bus.fGlobalScale, 1.0f);
    EXPECT_EQ(bus.fGain, 0.0f);
    EXPECT_EQ(bus.fReflectionsRangeMin, 0.0f);
    EXPECT_EQ(bus.fReflectionsRangeMax, 10000.0f);
    for (bool flag :
         {bus.bBypass, bus.bEnableRoomModeling, bus.bDEBUGClampPos, bus.bDEBUGMisc, bus.bReverbOn})
        EXPECT_FALSE(flag);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
}

TEST(TrevixBusParams, SetParamStoresFloatsAndReadsSwitchesAsFloats) {
    HostParams<TrevixSpatializerFXParams> host;
    TrevixSpatializerFXParamsBus bus;
    const float half = 0.5f;
    const float zero = 0.0f;
    const float scale = 2.5f;

    // Bus switches arrive as 4-byte floats, and any nonzero value is true: 0.5 gives true, 0.0
    // gives false.
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_BYPASS, &half, 4), AK_Success);
    host.params->GetParams(bus);
    EXPECT_TRUE(bus.bBypass);
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_BYPASS, &zero, 4), AK_Success);
    host.params->GetParams(bus);
    EXPECT_FALSE(bus.bBypass);

    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_GLOBAL_SCALE, &scale, 4), AK_Success);
    host.params->GetParams(bus);
    EXPECT_EQ(bus.fGlobalScale, 2.5f);
    // Change bits are kept per id, so setting the scale leaves the gain's bit clear.
    EXPECT_TRUE(host.params->m_paramChangeHandler.HasChanged(TREVIX_SPATIALIZER_GLOBAL_SCALE));
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasChanged(TREVIX_SPATIALIZER_GAIN));
}

TEST(TrevixBusParams, SetParamRefusesNullValuesAndIdsWithoutField) {
    HostParams<TrevixSpatializerFXParams> host;
    const float one = 1.0f;
    // A null value is refused before any change bit is set.
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_GAIN, nullptr, 4), AK_InvalidParameter);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
    // USE_PRIORITIES is an id without a record field; MAX_PARAMS and 1000 lie past the id range.
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_USE_PRIORITIES, &one, 4), AK_InvalidParameter);
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_MAX_PARAMS, &one, 4), AK_InvalidParameter);
    EXPECT_EQ(host.params->SetParam(1000, &one, 4), AK_InvalidParameter);
}

// A value in a heap block of exactly its size, so that a read past it is caught.
std::unique_ptr<AkUInt8[]> ShortValue(float value, AkUInt32 size) {
    // Exactly size bytes are allocated, with at least one so a zero size still has a valid
    // pointer. The first size bytes of the float are copied in, so reading a full four bytes runs
    // past the heap block.
    std::unique_ptr<AkUInt8[]> bytes(new AkUInt8[size > 0 ? size : 1]());
    std::memcpy(bytes.get(), &value, size);
    return bytes;
}

TEST(TrevixBusParams, SetParamRefusesValuesShorterThanAFloat) {
    HostParams<TrevixSpatializerFXParams> host;
    ASSERT_EQ(host.params->Init(&host.allocator, nullptr, 0), AK_Success);
    const struct {
        AkPluginParamID id;
        AkUInt32 size;
    } cases[] = {{TREVIX_SPATIALIZER_GLOBAL_SCALE, 3},
                 {TREVIX_SPATIALIZER_GLOBAL_SCALE, 0},
                 {TREVIX_SPATIALIZER_BYPASS, 1},
                 {TREVIX_SPATIALIZER_REFLECTIONS_RANGE_MAX, 2}};
    for (const auto& c : cases) {
        const std::unique_ptr<AkUInt8[]> value = ShortValue(2.5f, c.size);
        EXPECT_EQ(host.params->SetParam(c.id, value.get(), c.size), AK_InvalidParameter)
            << c.id << " " << c.size;
    }
    TrevixSpatializerFXParamsBus bus;
    host.params->GetParams(bus);
    // Every refused value leaves the defaults and the change bits as they were.
    EXPECT_EQ(bus.fGlobalScale, 1.0f);
    EXPECT_FALSE(bus.bBypass);
    EXPECT_EQ(bus.fReflectionsRangeMax, 10000.0f);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
}

TEST(TrevixBusParams, CloneCopiesTheRecordWithEveryChangeBitSet) {
    HostParams<TrevixSpatializerFXParams> host;
    ASSERT_EQ(host.params->Init(&host.allocator, nullptr, 0), AK_Success);
    // The clone is made in the same allocator and must be returned through it.
    AK::IAkPluginParam* clone = host.params->Clone(&host.allocator);
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<TrevixSpatializerFXParams*>(clone);
    TrevixSpatializerFXParamsBus bus;
    copy->GetParams(bus);
    EXPECT_EQ(bus.fRoomSizeY, 3.0f);
    // The copy starts with every change bit set, so anything reading it takes up the whole record.
    EXPECT_TRUE(copy->m_paramChangeHandler.HasChanged(TREVIX_SPATIALIZER_REFLECTIONS_RANGE_MAX));
    EXPECT_EQ(clone->Term(&host.allocator), AK_Success);

    // failAll makes each request fail; Clone must then return null. The flag is cleared so the
    // HostParams destructor can return the original.
    host.allocator.failAll = true;
    EXPECT_EQ(host.params->Clone(&host.allocator), nullptr);
    host.allocator.failAll = false;
}

// ---------------------------------------------------------------------------

TEST(TrevixAttachmentParams, InitWithoutBlockGivesTheInitDefaults) {
    // Before Init the record holds the constructor's values, which differ from Init's defaults
    // checked below.
    HostParams<TrevixSpatializerFXAttachmentParams> host;
    _TrevixSpatializerFXAttachmentParams record;
    host.params->GetParams(record);
    EXPECT_EQ(record.fAttenuationRangeMin, 1.0f); // the constructor's range
    EXPECT_EQ(record.fAttenuationRangeMax, 100.0f);

    ASSERT_EQ(host.params->Init(&host.allocator, nullptr, 0), AK_Success);
    host.params->GetParams(record);
    EXPECT_FALSE(record.bBypass);
    EXPECT_TRUE(record.bEnableReflections);
    EXPECT_FALSE(record.bUseInvSquareAttenuation);
    EXPECT_EQ(record.fAttenuationRangeMin, 0.25f);
    EXPECT_EQ(record.fAttenuationRangeMax, 250.0f);
    EXPECT_EQ(record.fVolumetricRadius, 0.0f);
    EXPECT_EQ(record.fNearfieldRadius, 1.0f);
    EXPECT_FALSE(record.bAmbisonic);
    EXPECT_FALSE(record.bAmbisonicVSpeakerMode);
}

TEST(TrevixAttachmentParams, BlockIsReadFromItsUnalignedOffsets) {
    HostParams<TrevixSpatializerFXAttachmentParams> host;
    // Attachment layout: three switch bytes at 0–2, floats at the unaligned offsets 3, 7 and 11,
    // and switches at 15 and 16.
    std::vector<AkUInt8> block(QSPWwise::kAttachmentParamsBlockSize, 0);
    block[0] = 0;
    block[1] = 1;
    block[2] = 2; // any byte but 0 is true
    PutFloat(block, 3, 0.5f);
    PutFloat(block, 7, 40.0f);
    PutFloat(block, 11, 0.75f);
    block[15] = 1;
    block[16] = 0;
    ASSERT_EQ(host.params->Init(&host.allocator, block.data(), static_cast<AkUInt32>(block.size())),
              AK_Success);

    _TrevixSpatializerFXAttachmentParams record;
    host.params->GetParams(record);
    EXPECT_FALSE(record.bBypass);
    EXPECT_TRUE(record.bEnableReflections);
    EXPECT_TRUE(record.bUseInvSquareAttenuation);
    EXPECT_EQ(record.fAttenuationRangeMin, 0.5f);
    EXPECT_EQ(record.fAttenuationRangeMax, 40.0f);
    EXPECT_EQ(record.fVolumetricRadius, 0.75f);
    EXPECT_TRUE(record.bAmbisonic);
    EXPECT_FALSE(record.bAmbisonicVSpeakerMode);
    // The change bit for the last id in the block is set as well.
    EXPECT_TRUE(
        host.params->m_paramChangeHandler.HasChanged(TREVIX_SPATIALIZER_ATTACH_AMBISONIC_VSPEAKER_MODE));
}

TEST(TrevixAttachmentParams, ShortOrMissingBlockIsRefusedUntouched) {
    HostParams<TrevixSpatializerFXAttachmentParams> host;
    const AkUInt32 size = QSPWwise::kAttachmentParamsBlockSize - 1;
    std::unique_ptr<AkUInt8[]> shortBlock(new AkUInt8[size]());
    // With no Init, the record keeps the constructor's values through both refusals.
    EXPECT_EQ(host.params->SetParamsBlock(shortBlock.get(), size), AK_InvalidParameter);
    EXPECT_EQ(host.params->Init(&host.allocator, nullptr, QSPWwise::kAttachmentParamsBlockSize),
              AK_InvalidParameter);
    _TrevixSpatializerFXAttachmentParams record;
    host.params->GetParams(record);
    EXPECT_TRUE(record.bEnableReflections);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
}

TEST(TrevixAttachmentParams, SetParamTakesTheFirstByteOfSwitches) {
    HostParams<TrevixSpatializerFXAttachmentParams> host;
    _TrevixSpatializerFXAttachmentParams record;
    const AkUInt8 on[4] = {1, 0, 0, 0};
    const float oneAsFloat = 1.0f; // first byte 0 on a little-endian machine
    const float range = 30.0f;

    // Attachment switches read only the first byte, so a 1-byte value is enough.
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_ATTACH_AMBISONIC, on, 1), AK_Success);
    host.params->GetParams(record);
    EXPECT_TRUE(record.bAmbisonic);
    // The float 1.0f is stored as 00 00 80 3F, so its first byte turns the switch off.
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_ATTACH_AMBISONIC, &oneAsFloat, 4), AK_Success);
    host.params->GetParams(record);
    EXPECT_FALSE(record.bAmbisonic);

    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_ATTACH_ATTEN_RANGE_MAX, &range, 4), AK_Success);
    host.params->GetParams(record);
    EXPECT_EQ(record.fAttenuationRangeMax, 30.0f);

    // A null value and an id at the MAX bound are both refused, and neither sets the bypass bit.
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_ATTACH_BYPASS, nullptr, 1), AK_InvalidParameter);
    EXPECT_EQ(host.params->SetParam(TREVIX_SPATIALIZER_MAX_ATTACH_PARAMS, on, 1), AK_InvalidParameter);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasChanged(TREVIX_SPATIALIZER_ATTACH_BYPASS));
}

TEST(TrevixAttachmentParams, SetParamRefusesValuesShorterThanTheField) {
    HostParams<TrevixSpatializerFXAttachmentParams> host;
    const struct {
        AkPluginParamID id;
        AkUInt32 size;
    } cases[] = {{TREVIX_SPATIALIZER_ATTACH_ATTEN_RANGE_MAX, 3},
                 {TREVIX_SPATIALIZER_ATTACH_VOLUMETRIC_RADIUS, 1},
                 {TREVIX_SPATIALIZER_ATTACH_AMBISONIC, 0}};
    for (const auto& c : cases) {
        const std::unique_ptr<AkUInt8[]> value = ShortValue(1.0f, c.size);
        // The first byte is forced to 1 so that an accepted switch would read true. A zero-size
        // case still has that byte, because ShortValue allocates at least one.
        value[0] = 1;
        EXPECT_EQ(host.params->SetParam(c.id, value.get(), c.size), AK_InvalidParameter)
            << c.id << " " << c.size;
    }
    _TrevixSpatializerFXAttachmentParams record;
    host.params->GetParams(record);
    // The constructor's 100 and 0 remain, since no Init was run.
    EXPECT_EQ(record.fAttenuationRangeMax, 100.0f);
    EXPECT_EQ(record.fVolumetricRadius, 0.0f);
    EXPECT_FALSE(record.bAmbisonic);
    EXPECT_FALSE(host.params->m_paramChangeHandler.HasAnyChanged());
}

TEST(TrevixAttachmentParams, CloneCopiesAndFailsWithTheAllocator) {
    HostParams<TrevixSpatializerFXAttachmentParams> host;
    const float radius = 2.0f;
    // The result of SetParam is not checked; the clone must carry the radius.
    host.params->SetParam(TREVIX_SPATIALIZER_ATTACH_VOLUMETRIC_RADIUS, &radius, 4);
    AK::IAkPluginParam* clone = host.params->Clone(&host.allocator);
    ASSERT_NE(clone, nullptr);
    _TrevixSpatializerFXAttachmentParams record;
    static_cast<TrevixSpatializerFXAttachmentParams*>(clone)->GetParams(record);
    EXPECT_EQ(record.fVolumetricRadius, 2.0f);
    clone->Term(&host.allocator);

    host.allocator.failAll = true;
    EXPECT_EQ(host.params->Clone(&host.allocator), nullptr);
    host.allocator.failAll = false;
}

} // namespace
