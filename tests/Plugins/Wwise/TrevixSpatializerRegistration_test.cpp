/*
 * Checks the registration list and factories as linked straight into the test binary rather than
 * loaded with dlopen. The list must hold the attachment record and then the mixer record, with
 * their type, ids and factory addresses, and every record must leave the file, bank and callback
 * slots null. The factories must each make one allocation in the host allocator, give the expected
 * plugin info, and return null when the allocator refuses.
 */
#include "FakeWwiseHost.h"
#include "TrevixSpatializerFX.h"

#include <gtest/gtest.h>

namespace {

TEST(TrevixRegistration, ListHoldsTheAttachmentThenTheMixer) {
    const AK::PluginRegistration* entry = g_pAKPluginList;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_eType, AkPluginTypeEffect);
    EXPECT_EQ(entry->m_ulCompanyID, 266u);
    EXPECT_EQ(entry->m_ulPluginID, 501u);
    // The attachment record carries only a parameter factory.
    EXPECT_EQ(entry->m_pCreateFunc, nullptr);
    EXPECT_EQ(entry->m_pCreateParamFunc, &CreateTrevixSpatializerFXAttachmentParams);

    entry = entry->pNext;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &TrevixSpatializerWwiseRegistration);
    EXPECT_EQ(entry->m_eType, AkPluginTypeMixer);
    EXPECT_EQ(entry->m_ulCompanyID, 266u);
    EXPECT_EQ(entry->m_ulPluginID, 146u);
    EXPECT_EQ(entry->m_pCreateFunc, &CreateTrevixSpatializerFX);
    EXPECT_EQ(entry->m_pCreateParamFunc, &CreateTrevixSpatializerFXParams);
    EXPECT_EQ(entry->pNext, nullptr);

    // The link-once variable holds the mixer record's address.
    EXPECT_EQ(TrevixSpatializerWwise_linkonceonly, &TrevixSpatializerWwiseRegistration);
    for (const AK::PluginRegistration* r = g_pAKPluginList; r; r = r->pNext) {
        EXPECT_EQ(r->m_pFileCreateFunc, nullptr);
        EXPECT_EQ(r->m_pBankCreateFunc, nullptr);
        EXPECT_EQ(r->m_pRegisterCallback, nullptr);
        EXPECT_EQ(r->m_pRegisterCallbackCookie, nullptr);
    }
}

TEST(TrevixRegistration, FactoriesBuildInHostMemoryAndFailWithIt) {
    FakeWwise::Allocator allocator;
    AK::IAkPlugin* effect = CreateTrevixSpatializerFX(&allocator);
    AK::IAkPluginParam* bus = CreateTrevixSpatializerFXParams(&allocator);
    AK::IAkPluginParam* attachment = CreateTrevixSpatializerFXAttachmentParams(&allocator);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(attachment, nullptr);
    // Each factory makes exactly one allocation.
    EXPECT_EQ(allocator.live, 3);

    AkPluginInfo info;
    EXPECT_EQ(effect->GetPluginInfo(info), AK_Success);
    EXPECT_EQ(info.eType, AkPluginTypeMixer);
    EXPECT_EQ(info.uBuildVersion, TRX_WWISE_GENERATION == 2016 ? 0x7E001u : 0x7E101u);
    EXPECT_TRUE(info.bIsInPlace);
    EXPECT_FALSE(info.bIsAsynchronous);
    EXPECT_FALSE(effect->SupportMediaRelocation());

    // A bus parameter object starts with every field zero.
    TrevixSpatializerFXParamsBus record;
    // A nonzero value is set first so that a GetParams that wrote nothing would show.
    record.fGlobalScale = 3.0f;
    static_cast<TrevixSpatializerFXParams*>(bus)->GetParams(record);
    EXPECT_EQ(record.fGlobalScale, 0.0f);

    // An effect that never ran Init frees only itself.
    EXPECT_EQ(effect->Term(&allocator), AK_Success);
    EXPECT_EQ(bus->Term(&allocator), AK_Success);
    EXPECT_EQ(attachment->Term(&allocator), AK_Success);
    EXPECT_EQ(allocator.live, 0);

    allocator.failAll = true;
    // With every allocation failing, each factory returns null and leaves nothing to free.
    EXPECT_EQ(CreateTrevixSpatializerFX(&allocator), nullptr);
    EXPECT_EQ(CreateTrevixSpatializerFXParams(&allocator), nullptr);
    EXPECT_EQ(CreateTrevixSpatializerFXAttachmentParams(&allocator), nullptr);
}

} // namespace
