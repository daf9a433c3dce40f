/*
 * Exercises the global pool of spatializer slots and the ambisonic instances: how slots are taken,
 * freed, checked, queued to drain their tails and reused, how per-slot settings reach the engine,
 * and how the spatialize calls behave on good and bad input. Slots come from
 * KAP_GetAvailableSpatializerInstance in index order and go back with KAP_FreeSpatializerInstance,
 * while KAP_CurrentUsedSpatializerInstanceCount follows them. A slot queued with
 * KAP_AddSpatializerInstanceToDrainTail stays in use while room modelling is on, until
 * KAP_DrainTail finds its tail silent and frees it. KapSpatialize and KapDrain add helpers that
 * place and sound slots on the fixture's fresh context.
 */
#include "KAPFixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using kaptest::kBlock;
using kaptest::kPool;

namespace {

using kaptest::Block;

class KapPool : public kaptest::PluginLayer {
protected:
    // The nth call must return kap_Sounds[n], so the pool is full afterwards and slots were handed
    // out in index order.
    static void takeAll() {
        for (int32_t i = 0; i < kPool; ++i) {
            ASSERT_EQ(KAP_GetAvailableSpatializerInstance(), &s_kap_globals.kap_Sounds[i]);
        }
    }
};

TEST_F(KapPool, SlotsAreTakenInIndexOrderAndFreed) {
    KAPSpatializerInstance* first = KAP_GetAvailableSpatializerInstance();
    KAPSpatializerInstance* second = KAP_GetAvailableSpatializerInstance();
    EXPECT_EQ(KAP_SpatializerInstanceToIndex(first), 0);
    EXPECT_EQ(KAP_SpatializerInstanceToIndex(second), 1);
    EXPECT_EQ(KAP_IndexToSpatializerInstance(1), second);
    // CONTEXT_MAIN marks a slot in use; CONTEXT_FREE_SOUND marks it free.
    EXPECT_EQ(first->cas_useContext, KAPSpatializerInstance::CONTEXT_MAIN);
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 2);

    // Setting warnings and flags first shows that freeing clears both.
    first->cas_warningFlags = casWarning_StereoToMono | casWarning_MultiPos;
    first->cas_flags = trxAudioSourceFlag_ReflectionsDisabled;
    EXPECT_EQ(KAP_FreeSpatializerInstance(first), 0);
    EXPECT_EQ(first->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
    EXPECT_EQ(first->cas_warningFlags, 0);
    EXPECT_EQ(first->cas_flags, 0);
    // The slot keeps its own pool index, 0, after being freed.
    EXPECT_EQ(first->cas_soundIndex, 0);
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 1);
    // The freed slot is the lowest free one, so it is handed out next.
    EXPECT_EQ(KAP_GetAvailableSpatializerInstance(), first);
}

// The count follows the slots in use: a slot freed twice (say, by a voice
// disconnected after the pool was renewed) is counted once.
TEST_F(KapPool, FreeingAFreeSlotLeavesTheCount) {
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    EXPECT_EQ(KAP_FreeSpatializerInstance(slot), 0);
    // The second free still returns 0, but the count drops only once.
    EXPECT_EQ(KAP_FreeSpatializerInstance(slot), 0);
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 0);
}

TEST_F(KapPool, BadSlotsAndIndicesAreRefused) {
    KAPSpatializerInstance foreign{};
    EXPECT_EQ(KAP_FreeSpatializerInstance(nullptr), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_FreeSpatializerInstance(&foreign), trxError_AudioInvalidParam);
    // Translating a slot outside the pool, or nullptr, gives -1 rather than an error code.
    EXPECT_EQ(KAP_SpatializerInstanceToIndex(&foreign), -1);
    EXPECT_EQ(KAP_SpatializerInstanceToIndex(nullptr), -1);
    // Valid indices run from 0 to kPool - 1.
    EXPECT_EQ(KAP_IndexToSpatializerInstance(-1), nullptr);
    EXPECT_EQ(KAP_IndexToSpatializerInstance(kPool), nullptr);
    EXPECT_EQ(KAP_IndexToSpatializerInstance(kPool - 1), &s_kap_globals.kap_Sounds[kPool - 1]);

    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    // An out-of-range index stored in a taken slot makes freeing fail with one logged error line;
    // it is restored afterwards so TearDown meets a consistent slot.
    slot->cas_soundIndex = kPool;
    {
        kaptest::LogCapture log;
        EXPECT_EQ(KAP_FreeSpatializerInstance(slot), trxError_AudioInvalidParam);
        EXPECT_EQ(log.finish(), "ERROR KAPSpatializerInstance has invalid sound index\n");
    }
    slot->cas_soundIndex = 0;
}

TEST_F(KapPool, FullPoolTakesOverTheLowestDrainingTail) {
    takeAll();
    // A full pool with nothing draining has no slot to give.
    EXPECT_EQ(KAP_GetAvailableSpatializerInstance(), nullptr);

    KAPSpatializerInstance* heldBy3 = &s_kap_globals.kap_Sounds[10];
    KAPSpatializerInstance* heldBy7 = &s_kap_globals.kap_Sounds[20];
    s_kap_globals.kap_DrainTail[3] = heldBy3;
    s_kap_globals.kap_DrainTail[7] = heldBy7;
    // With every slot taken, the slot of the lowest occupied drain entry is reused: entry 3 before
    // entry 7. That entry is cleared, entry 7 stays, and the count stays at kPool because the slot
    // moves from draining to in use.
    EXPECT_EQ(KAP_GetAvailableSpatializerInstance(), heldBy3);
    EXPECT_EQ(heldBy3->cas_useContext, KAPSpatializerInstance::CONTEXT_MAIN);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[3], nullptr);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[7], heldBy7);
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), kPool);
}

TEST_F(KapPool, EveryFreeSlotReadsInUseBeforeTheFirstInitialisation) {
    // A freshly constructed state, as it is at load, reads slot 0 in use and the total at kPool,
    // so nothing can be taken before the first initialisation.
    KAPGlobalState atLoad;
    EXPECT_EQ(atLoad.kap_Sounds[0].cas_useContext, KAPSpatializerInstance::CONTEXT_MAIN);
    EXPECT_EQ(atLoad.kap_TotalSpatializedSounds, kPool);
    EXPECT_EQ(atLoad.kap_FalloffNear, -1.0f);
    EXPECT_EQ(atLoad.kap_AudioContext, nullptr);
}

TEST_F(KapPool, DisconnectedVoiceDrainsOnlyWhileRoomModellingIsOn) {
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    // The fixture's default room leaves modelling off, so queuing frees the slot at once and
    // returns 0.
    EXPECT_EQ(KAP_AddSpatializerInstanceToDrainTail(slot), 0);
    EXPECT_EQ(slot->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[0], nullptr);

    KAP_EnableEarlyReflections(room(true, true));
    slot = KAP_GetAvailableSpatializerInstance();
    // With modelling on the slot goes into drain entry 0 and stays in use; the call reports
    // trxError_AudioUnknown in this case.
    EXPECT_EQ(KAP_AddSpatializerInstanceToDrainTail(slot), trxError_AudioUnknown);
    EXPECT_EQ(slot->cas_useContext, KAPSpatializerInstance::CONTEXT_MAIN);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[0], slot);
    // Queued once only: a second entry would render its tail twice per mix.
    KAP_AddSpatializerInstanceToDrainTail(slot);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[1], nullptr);

    // The count of 1 shows the second, queued slot is still held.
    EXPECT_EQ(KAP_AddSpatializerInstanceToDrainTail(nullptr), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 1);
}

TEST_F(KapPool, FullDrainListFreesAtOnce) {
    KAP_EnableEarlyReflections(room(true, true));
    takeAll();
    // Queuing slots 0 to kPool - 2 fills entries 0 to kPool - 2 in order.
    for (int32_t i = 0; i < kPool - 1; ++i) {
        KAP_AddSpatializerInstanceToDrainTail(&s_kap_globals.kap_Sounds[i]);
    }
    KAPSpatializerInstance* last = &s_kap_globals.kap_Sounds[kPool - 1];
    // Filling the last entry by hand leaves the list with no room.
    s_kap_globals.kap_DrainTail[kPool - 1] = &s_kap_globals.kap_Sounds[0]; // list full
    EXPECT_EQ(KAP_AddSpatializerInstanceToDrainTail(last), 0);
    // With no room left the slot is freed at once instead of being queued, and the call returns 0.
    EXPECT_EQ(last->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
}

TEST_F(KapPool, FreedSlotLeavesTheDrainList) {
    KAP_EnableEarlyReflections(room(true, true));
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    KAP_AddSpatializerInstanceToDrainTail(slot);
    KAP_FreeSpatializerInstance(slot);
    // Freeing a queued slot directly also clears its drain entry.
    EXPECT_EQ(s_kap_globals.kap_DrainTail[0], nullptr);
}

TEST_F(KapPool, AmbisonicInstancesByOrder) {
    KAPAmbisonicInstance* asi = nullptr;
    // Only orders 1 and 2 are accepted, and the out pointer must not be null.
    EXPECT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 3), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 0), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_GetAvailableAmbisonicInstance(nullptr, 1), trxError_AudioInvalidParam);
    for (int i = 0; i < KAPGlobals::kMAX_AMBISONIC_SOUNDS; ++i) {
        // Order 1 takes the kap_Ambisonics entries in index order and marks each as_inUse.
        ASSERT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 1), 0);
        EXPECT_EQ(asi, &s_kap_globals.kap_Ambisonics[i]);
        EXPECT_TRUE(asi->as_inUse);
    }
    KAPAmbisonicInstance* untouched = nullptr;
    // When none is free the call fails and leaves the out pointer as it was.
    EXPECT_EQ(KAP_GetAvailableAmbisonicInstance(&untouched, 1), trxError_AudioNoAvailableAmbisonicInstance);
    EXPECT_EQ(untouched, nullptr);
    ASSERT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 2), 0);
    // Order 2 has a single instance, kap_Ambisonics2ndOrder, so a second request fails.
    EXPECT_EQ(asi, &s_kap_globals.kap_Ambisonics2ndOrder);
    EXPECT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 2), trxError_AudioNoAvailableAmbisonicInstance);
    // All first-order instances plus the one second-order instance make 9.
    EXPECT_EQ(s_kap_globals.kap_TotalCurrentlyUsedAmbisonicSounds, 9);

    KAPAmbisonicInstance* third = &s_kap_globals.kap_Ambisonics[2];
    EXPECT_EQ(KAP_FreeAmbisonicInstance(third), 0);
    // Freeing the same instance twice still returns 0, but the count drops only once, from 9 to 8.
    EXPECT_EQ(KAP_FreeAmbisonicInstance(third), 0);
    EXPECT_EQ(s_kap_globals.kap_TotalCurrentlyUsedAmbisonicSounds, 8);
    ASSERT_EQ(KAP_GetAvailableAmbisonicInstance(&asi, 1), 0);
    // The freed instance is the only free one, so it is handed out again.
    EXPECT_EQ(asi, third);

    KAPAmbisonicInstance foreign{};
    EXPECT_EQ(KAP_FreeAmbisonicInstance(nullptr), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_FreeAmbisonicInstance(&foreign), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_ResetAmbisonicInstance(nullptr), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_ResetAmbisonicInstance(third), 0);
}

TEST_F(KapPool, TakenSlotStartsWithoutAnAmbisonicInstance) {
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    // The instance pointer is stored in the slot itself.
    ASSERT_EQ(KAP_GetAvailableAmbisonicInstance(&slot->cas_ambisonicInstance, 1), 0);
    // A rebuild frees the slot while its voice still holds the instance.
    KAP_DeleteSpatializerContext();
    ASSERT_EQ(KAP_InitSpatializerContext(kaptest::kRate, kBlock, 1.0f, 100.0f), 0);
    // Slot 0 comes back first after re-initialisation, with its instance pointer cleared.
    ASSERT_EQ(KAP_GetAvailableSpatializerInstance(), slot);
    EXPECT_EQ(slot->cas_ambisonicInstance, nullptr);
}

TEST_F(KapPool, FlagsAreCollectedThenPushed) {
    // The setters only change cas_flags; the engine sees them only once KAP_SetAudioSourceFlags
    // pushes them.
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    EXPECT_EQ(KAP_SetDisableReflectionsOnSound(slot, true), 0);
    EXPECT_EQ(KAP_SetFrequencyHint(slot, 1), 0);
    EXPECT_EQ(KAP_SetFrequencyHint(slot, 2), 0);
    EXPECT_EQ(KAP_SetFrequencyHint(slot, 3), 0);
    EXPECT_EQ(slot->cas_flags, 0x130);
    EXPECT_EQ(KAP_SetDisableReflectionsOnSound(slot, false), 0);
    // Turning reflections back on clears only what disabling them added, leaving 0x30 from the
    // frequency hints.
    EXPECT_EQ(slot->cas_flags, 0x30);

    uint32_t flags = 0;
    // Source 0 in the engine is this slot, whose pool index is 0.
    ASSERT_EQ(trxAudio_GetAudioSourceFlags(context(), 0, &flags), 0);
    EXPECT_EQ(flags, 0u) << "nothing is pushed until asked";
    EXPECT_EQ(KAP_SetAudioSourceFlags(slot), 0);
    ASSERT_EQ(trxAudio_GetAudioSourceFlags(context(), 0, &flags), 0);
    // After the push the engine holds the slot's flags as they stood.
    EXPECT_EQ(flags, 0x30u);

    EXPECT_EQ(KAP_SetDisableReflectionsOnSound(nullptr, true), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_SetFrequencyHint(nullptr, 1), trxError_AudioInvalidParam);
}

TEST_F(KapPool, PositionsAreScaledStoredAndPushed) {
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    KAP_GetAvailableSpatializerInstance();
    KAPSpatializerInstance* second = KAP_IndexToSpatializerInstance(1);
    // The position is multiplied by the last argument, stored in cas_x, cas_y and cas_z, and
    // pushed to the engine source with the slot's index.
    EXPECT_EQ(KAP_SetSoundPositionXYZ(slot, 1.0f, -2.0f, 3.0f, 2.0f), 0);
    EXPECT_EQ(slot->cas_x, 2.0f);
    EXPECT_EQ(slot->cas_y, -4.0f);
    EXPECT_EQ(slot->cas_z, 6.0f);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(trxAudio_GetAudioSourcePos(context(), 0, &x, &y, &z), 0);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, -4.0f);
    EXPECT_EQ(z, 6.0f);

    // Half a metre to the right at global scale 4: two metres along x.
    const float quarterTurn = 1.5707963f;
    EXPECT_EQ(KAP_SetSoundPositionDAE(second, 0.5f, quarterTurn, 0.0f, 4.0f), 0);
    ASSERT_EQ(trxAudio_GetAudioSourcePos(context(), 1, &x, &y, &z), 0);
    EXPECT_NEAR(x, 2.0f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    EXPECT_NEAR(z, 0.0f, 1e-6f);
    // The stored coordinates are the scaled Cartesian result, not the distance and angles given.
    EXPECT_EQ(second->cas_x, x);
}

TEST_F(KapPool, AttenuationRangeAndRadiusArePushed) {
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    trxAudioSourceAttenuationMode mode = trxAudioSourceAttenuationMode_None;
    float scale = 0.0f;
    // Fixed attenuation reads back as its mode together with the given scale.
    EXPECT_EQ(KAP_SetAttenuationFixed(slot, 0.5f), 0);
    trxAudio_GetAudioSourceAttenuationMode(context(), 0, &mode, &scale);
    EXPECT_EQ(mode, trxAudioSourceAttenuationMode_Fixed);
    EXPECT_EQ(scale, 0.5f);
    // KAP_SetAttenuation changes the scale; only the scale is read back here.
    EXPECT_EQ(KAP_SetAttenuation(slot, 0.25f), 0);
    trxAudio_GetAudioSourceAttenuationMode(context(), 0, &mode, &scale);
    EXPECT_EQ(scale, 0.25f);
    EXPECT_EQ(KAP_SetAttenuationInverseSquare(slot), 0);
    trxAudio_GetAudioSourceAttenuationMode(context(), 0, &mode, &scale);
    EXPECT_EQ(mode, trxAudioSourceAttenuationMode_InverseSquare);

    EXPECT_EQ(KAP_SetAttenuationRange(slot, 3.0f, 30.0f), 0);
    float rangeMin = 0, rangeMax = 0;
    trxAudio_GetAudioSourceRange(context(), 0, &rangeMin, &rangeMax);
    EXPECT_EQ(rangeMin, 3.0f);
    EXPECT_EQ(rangeMax, 30.0f);
    // A reversed range is refused.
    EXPECT_EQ(KAP_SetAttenuationRange(slot, 30.0f, 3.0f), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_SetSourceRadius(slot, 0.75f), 0);
    float radius = 0;
    trxAudio_GetAudioSourceRadius(context(), 0, &radius);
    EXPECT_EQ(radius, 0.75f);
    EXPECT_EQ(KAP_ResetSpatializerInstance(slot), 0);
}

// Valid for the engine: a pool slot, in use, with a context.
TEST_F(KapPool, SettingsNeedASlotInUseAndAContext) {
    // Slot 5 is never taken in this test, so it is free.
    KAPSpatializerInstance* freeSlot = KAP_IndexToSpatializerInstance(5);
    KAPSpatializerInstance foreign{};
    // Marking an object outside the pool as in use is not enough; it is still refused.
    foreign.cas_useContext = KAPSpatializerInstance::CONTEXT_MAIN;
    for (KAPSpatializerInstance* c : {freeSlot, &foreign, static_cast<KAPSpatializerInstance*>(nullptr)}) {
        EXPECT_EQ(KAP_SetAudioSourceFlags(c), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetSoundPositionXYZ(c, 1, 2, 3, 1), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetSoundPositionDAE(c, 1, 2, 3, 1), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetAttenuationFixed(c, 1), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetAttenuationInverseSquare(c), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetAttenuationRange(c, 1, 2), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_SetSourceRadius(c, 1), trxError_AudioInvalidParam);
        EXPECT_EQ(KAP_ResetSpatializerInstance(c), trxError_AudioInvalidParam);
        // Its result is not checked; the call only has to return.
        KAP_SetNearFieldDistance(c, 1);
    }
    // The refused position left the free slot's stored coordinates at zero.
    EXPECT_EQ(freeSlot->cas_x, 0.0f);

    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    KAP_DeleteSpatializerContext();
    // Once the context is gone even a taken slot is refused, and listener calls report
    // trxError_AudioUninitialized instead.
    EXPECT_EQ(KAP_SetSoundPositionXYZ(slot, 1, 2, 3, 1), trxError_AudioInvalidParam);
    EXPECT_EQ(KAP_SetListenerVectors(0, 0, 0, 0, 0, -1, 0, 1, 0, 1), trxError_AudioUninitialized);
}

TEST_F(KapPool, ListenerPositionIsScaledOrientationIsNot) {
    // The position 1, 2, -3 is scaled by 2 to 2, 4, -6, while the two direction vectors come back
    // as given.
    EXPECT_EQ(KAP_SetListenerVectors(1, 2, -3, 0, 0, 1, 0, 1, 0, 2.0f), 0);
    float v[9] = {};
    ASSERT_EQ(
        trxAudio_GetListenerVectors(context(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]),
        0);
    const float expected[9] = {2, 4, -6, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(v[i], expected[i], 1e-6f) << i;
    }
}

class KapSpatialize : public KapPool {
protected:
    // A slot one metre ahead of the listener.
    static KAPSpatializerInstance* placedSlot() {
        KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
        // The scale argument is 1, so the position is stored and pushed as given.
        EXPECT_EQ(KAP_SetSoundPositionXYZ(slot, 0.5f, 0.0f, -1.0f, 1.0f), 0);
        return slot;
    }
    static Block impulse() {
        Block in(kBlock, 0.0f);
        in[0] = 1.0f;
        in[100] = -0.5f;
        return in;
    }
};

// Two sources with the same settings and input render alike; one of them is
// ramped.
TEST_F(KapSpatialize, GainRampScalesTheRenderedBlock) {
    // Both slots sit at the same place and get the same input, so their outputs may differ only by
    // the gain.
    KAPSpatializerInstance* plain = placedSlot();
    KAPSpatializerInstance* ramped = placedSlot();
    const Block in = impulse();
    Block plainL(kBlock), plainR(kBlock), rampL(kBlock), rampR(kBlock);
    uint32_t status = 0;
    ASSERT_EQ(KAP_Spatialize(plain, 0, &status, in.data(), plainL.data(), plainR.data(), 1.0f, 1.0f), 0);
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Working));
    // With these two gain arguments the checks below expect a gain of i / kBlock at sample i: 0 at
    // the first sample, 0.5 at sample 256.
    ASSERT_EQ(KAP_Spatialize(ramped, 0, &status, in.data(), rampL.data(), rampR.data(), 1.0f, 0.0f), 0);

    double energy = 0.0;
    for (int i = 0; i < kBlock; ++i) {
        const float gain = static_cast<float>(i) / kBlock;
        // The gain is accumulated step by step, so allow for its rounding.
        EXPECT_NEAR(rampL[i], plainL[i] * gain, 1e-4f * std::fabs(plainL[i]) + 1e-9f) << i;
        EXPECT_NEAR(rampR[i], plainR[i] * gain, 1e-4f * std::fabs(plainR[i]) + 1e-9f) << i;
        energy += plainL[i] * plainL[i];
    }
    // Requiring some energy keeps the comparison from passing on two silent outputs.
    EXPECT_GT(energy, 1e-4);
    // After rendering a block the slot keeps the position it rendered at in cas_xPrev and
    // cas_zPrev.
    EXPECT_EQ(plain->cas_xPrev, 0.5f);
    EXPECT_EQ(plain->cas_zPrev, -1.0f);
}

TEST_F(KapSpatialize, InterleavedRampCoversBothSamplesOfAFrame) {
    KAPSpatializerInstance* planar = placedSlot();
    KAPSpatializerInstance* interleaved = placedSlot();
    const Block in = impulse();
    Block left(kBlock), right(kBlock), both(2 * kBlock);
    // The same position, input and 0.5 gains go through both calls; interleaved left sits at even
    // and right at odd positions.
    ASSERT_EQ(KAP_Spatialize(planar, 0, nullptr, in.data(), left.data(), right.data(), 0.5f, 0.5f), 0);
    ASSERT_EQ(KAP_SpatializeInterleaved(interleaved, 0, nullptr, in.data(), both.data(), 0.5f, 0.5f), 0);
    for (int i = 0; i < kBlock; ++i) {
        EXPECT_NEAR(both[2 * i], left[i], 1e-6f) << i;
        EXPECT_NEAR(both[2 * i + 1], right[i], 1e-6f) << i;
    }
}

TEST_F(KapSpatialize, RefusedSlotGivesSilence) {
    KAPSpatializerInstance* freeSlot = KAP_IndexToSpatializerInstance(3);
    Block left(kBlock, 1.0f), right(kBlock, 1.0f), both(2 * kBlock, 1.0f);
    uint32_t status = 77;
    // A free slot is refused, its outputs are zeroed, and the planar call leaves the status at 77.
    EXPECT_EQ(KAP_Spatialize(freeSlot, 0, &status, nullptr, left.data(), right.data(), 1, 1),
              trxError_AudioInvalidParam);
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(left[kBlock - 1], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
    EXPECT_EQ(KAP_SpatializeInterleaved(freeSlot, 0, &status, nullptr, both.data(), 1, 1),
              trxError_AudioInvalidParam);
    // The interleaved call, unlike the planar one, sets the status to
    // trxAudioSpatializationStatus_Finished when it refuses.
    EXPECT_EQ(status, uint32_t(trxAudioSpatializationStatus_Finished));
    EXPECT_EQ(both[2 * kBlock - 1], 0.0f);
    // Missing outputs are not written.
    EXPECT_EQ(KAP_Spatialize(freeSlot, 0, &status, nullptr, nullptr, nullptr, 1, 1),
              trxError_AudioInvalidParam);
    KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
    // A taken slot is refused too when its left output is missing.
    EXPECT_EQ(KAP_Spatialize(slot, 0, &status, nullptr, nullptr, right.data(), 0.5f, 1.0f),
              trxError_AudioInvalidParam);
}

TEST_F(KapSpatialize, BlockRefusedByTheEngineGivesSilence) {
    KAPSpatializerInstance* slot = placedSlot();
    // One extra sample lets in.data() + 1 hold a whole block while sitting four bytes off the
    // allocation's alignment.
    const Block in(kBlock + 4, 0.5f);
    Block left(kBlock, 7.0f), right(kBlock, 7.0f);
    // The engine wants 16-byte aligned blocks.
    EXPECT_EQ(KAP_Spatialize(slot, 0, nullptr, in.data() + 1, left.data(), right.data(), 0.5f, 1.0f),
              trxError_AudioBadAlignment);
    // Both outputs, filled with 7 beforehand, are zeroed after the refusal.
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float s) { return s == 0.0f; }));
}

class KapDrain : public KapSpatialize {
protected:
    void SetUp() override {
        KapSpatialize::SetUp();
        // Every drain test runs with room modelling and its reverb on, so queued slots stay queued
        // rather than being freed.
        KAP_EnableEarlyReflections(room(true, true));
        // Each renderer seeds its reflection jitter from the clock at creation,
        // so two slots only render alike without it.
        ASSERT_EQ(trxAudio_Enable(s_kap_globals.kap_AudioContext, trxAudioEnable_RandomizeReverb, 0), 0);
    }
    // A slot that has rendered a block and so carries a tail.
    static KAPSpatializerInstance* sounding() {
        KAPSpatializerInstance* slot = placedSlot();
        const Block in = impulse();
        Block l(kBlock), r(kBlock);
        // Spatializing one impulse block leaves the slot with a tail to drain.
        EXPECT_EQ(KAP_Spatialize(slot, 0, nullptr, in.data(), l.data(), r.data(), 1, 1), 0);
        return slot;
    }
};

// The tail is what the voice's own slot renders from silence, scaled by its
// last gain: a twin slot fed the same way is the reference.
TEST_F(KapDrain, TailIsMixedWithTheVoiceGainUntilItRunsOut) {
    KAPSpatializerInstance* voice = sounding();
    KAPSpatializerInstance* twin = sounding();
    // 0.5 is the gain the drained tail must carry, whatever gain the twin renders with.
    voice->cas_gainPrev = 0.5f;
    KAP_AddSpatializerInstanceToDrainTail(voice);

    Block left(kBlock), right(kBlock), twinL(kBlock), twinR(kBlock);
    int blocks = 0;
    trxResult result = 0;
    for (; blocks < 1000; ++blocks) {
        // Left is filled with 0.25 each pass, so the drained tail must appear added on top of it;
        // right is null, so only left is mixed.
        std::fill(left.begin(), left.end(), 0.25f);
        result = KAP_DrainTail(left.data(), nullptr);
        // The twin renders from silence in the same pass, so both advance one block together and
        // its output is the reference for this block.
        KAP_Spatialize(twin, 0, nullptr, nullptr, twinL.data(), twinR.data(), 1, 1);
        // A nonzero result means the tail ran out and the voice was freed; that last block is not
        // compared.
        if (result != 0) {
            break;
        }
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(left[i], 0.25f + 0.5f * twinL[i], 1e-6f) << "block " << blocks << ", sample " << i;
        }
    }
    EXPECT_EQ(result, trxError_AudioUnknown);
    // The tail lasts more than one block but ends well before the 1000-block cap.
    EXPECT_GT(blocks, 1);
    EXPECT_LT(blocks, 1000);
    EXPECT_EQ(voice->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[0], nullptr);
    // Only the twin is left in use.
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 1);
    // With nothing queued a further call also returns trxError_AudioUnknown.
    EXPECT_EQ(KAP_DrainTail(left.data(), right.data()), trxError_AudioUnknown);
}

TEST_F(KapDrain, QueuedTailOutlivesTheRoomSwitch) {
    KAPSpatializerInstance* voice = sounding();
    KAP_AddSpatializerInstanceToDrainTail(voice);
    // Switching the room off after queuing does not free the voice; draining goes on while its
    // tail still sounds.
    KAP_EnableEarlyReflections(room(false, false));
    EXPECT_EQ(KAP_DrainTail(nullptr, nullptr), 0);
    EXPECT_EQ(voice->cas_useContext, KAPSpatializerInstance::CONTEXT_MAIN);
    int blocks = 0;
    // The cap stops the loop even if the tail never ends.
    while (KAP_DrainTail(nullptr, nullptr) == 0 && blocks < 1000) {
        ++blocks;
    }
    EXPECT_EQ(voice->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
}

TEST_F(KapDrain, SilentSlotIsRetiredAtOnce) {
    KAPSpatializerInstance* quiet = placedSlot();
    KAP_AddSpatializerInstanceToDrainTail(quiet);
    // A slot that never rendered has no tail, so the first drain frees it and reports
    // trxError_AudioUnknown.
    EXPECT_EQ(KAP_DrainTail(nullptr, nullptr), trxError_AudioUnknown);
    EXPECT_EQ(quiet->cas_useContext, KAPSpatializerInstance::CONTEXT_FREE_SOUND);
}

// After the context is gone the queued tails can no longer be rendered; they
// are retired without touching the released buffers.
TEST_F(KapDrain, TailsWithoutAContextAreRetired) {
    KAPSpatializerInstance* voice = sounding();
    KAP_AddSpatializerInstanceToDrainTail(voice);
    KAP_DeleteSpatializerContext();
    Block left(kBlock, 0.0f);
    EXPECT_EQ(KAP_DrainTail(left.data(), nullptr), trxError_AudioUnknown);
    EXPECT_EQ(s_kap_globals.kap_DrainTail[0], nullptr);
    // Left is still 0, so nothing was mixed into it.
    EXPECT_EQ(left[0], 0.0f);
}

// Voices come and go on several threads at once; the pool must account for
// every slot.
TEST_F(KapPool, ConcurrentTakeAndFreeKeepTheCount) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Four threads each take and free a slot 500 times; a missing slot, one not marked
    // CONTEXT_MAIN, or a failed free counts as a failure.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 500; ++i) {
                KAPSpatializerInstance* slot = KAP_GetAvailableSpatializerInstance();
                if (!slot || slot->cas_useContext != KAPSpatializerInstance::CONTEXT_MAIN) {
                    ++failures;
                    continue;
                }
                KAP_SetFrequencyHint(slot, 1);
                if (KAP_FreeSpatializerInstance(slot) != 0) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Every slot taken was freed again, so the count ends at zero.
    EXPECT_EQ(KAP_CurrentUsedSpatializerInstanceCount(), 0);
}

} // namespace
