/*
 * Checks the lifecycle of HRTFManager. Before init it reports one slot, index -1 and rate 0, and
 * it refuses registration. Init picks one of two built-in tables by system rate and places it in
 * slot 0 as the current set. Registration validates each caller-owned set and appends it to the
 * next free slot until the table is full; a refused set leaves the output index and the count
 * untouched. Selection switches the current set and its reported rate, and unloadAll drops every
 * registered set but keeps the built-in one, so the slots are reused from 1.
 */
#include "TRXAudio_HRTFBuiltInData.h"
#include "TRXAudio_HRTFManager.h"
#include "TwoRingHRTFSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace TrxHQ;

namespace {

// A registrable set at 44.1 kHz with made-up tables.
struct OtherSet : TwoRingHRTFSet<44100, 4, 117, 235, 16> {
    // The set is accepted as built, so each fault below changes exactly one thing from a valid
    // baseline.
    OtherSet() : TwoRingHRTFSet({1, 3}) {}
};

} // namespace

// A fresh manager already counts one slot, yet with index -1 and rate 0 nothing is usable;
// unloadAll on it succeeds without selecting anything.
TEST(HRTFManager, StartsUninitialised) {
    HRTFManager manager;
    EXPECT_EQ(manager.dataSetCount(), 1);
    EXPECT_EQ(manager.currentIndex(), -1);
    EXPECT_EQ(manager.hrtfSampleRate(), 0);
    OtherSet other;
    EXPECT_EQ(manager.registerDataSet(&other.set, nullptr), TrxHQ_RESULT_UNINITIALIZED);
    EXPECT_EQ(manager.unloadAll(), TrxHQ_SUCCESS);
    EXPECT_EQ(manager.currentIndex(), -1);
}

TEST(HRTFManager, InitChoosesTheBuiltInSetByRate) {
    struct Case {
        int rate;
        TrxHQ_RESULT result;
        int setRate; // 0: stays uninitialised
    };
    // The accepted range is 16000..48000 inclusive. Exactly 16000 selects the 16 kHz tables, while
    // 16001, though far nearer 16000, already gets the 48 kHz ones.
    const Case cases[] = {{15999, TrxHQ_RESULT_INVALID_PARAMETER, 0},
                          {48001, TrxHQ_RESULT_INVALID_PARAMETER, 0},
                          {16000, TrxHQ_SUCCESS, 16000},
                          {16001, TrxHQ_SUCCESS, 48000},
                          {44100, TrxHQ_SUCCESS, 48000},
                          {48000, TrxHQ_SUCCESS, 48000}};
    for (const Case& c : cases) {
        HRTFManager manager;
        EXPECT_EQ(manager.init(c.rate), c.result) << c.rate;
        EXPECT_EQ(manager.hrtfSampleRate(), c.setRate) << c.rate;
        // A refused init leaves the manager as if never initialised, so registration still reports
        // UNINITIALIZED.
        if (c.setRate == 0) {
            EXPECT_EQ(manager.currentIndex(), -1);
            OtherSet other;
            EXPECT_EQ(manager.registerDataSet(&other.set, nullptr), TrxHQ_RESULT_UNINITIALIZED);
            continue;
        }
        EXPECT_EQ(manager.currentIndex(), 0);
        const HRTFDataSet& set = manager.currentDataSet();
        const HRTFDataHeader& h = set.Header;
        EXPECT_EQ(h.SampleRate, uint32_t(c.setRate));
        // The built-in set carries no file header: size, ID, checksum, version and subtype are all
        // zero. Its layout fields give 19 rings from -90 to 90 degrees, azimuths 0 to 180, order-8
        // harmonics and 256-bin spectra.
        EXPECT_EQ(h.HeaderSize, 0u);
        EXPECT_EQ(h.File_ID, 0u);
        EXPECT_EQ(h.CheckSum, 0u);
        EXPECT_EQ(h.Version, 0u);
        EXPECT_EQ(h.SubType, 0u);
        EXPECT_EQ(h.AmbisonicOrder, 8u);
        EXPECT_EQ(h.SpectrumSHOrder, 8u);
        EXPECT_EQ(h.SpectrumLength, 256u);
        EXPECT_EQ(h.ElevationMinimum, -90.0f);
        EXPECT_EQ(h.ElevationMaximum, 90.0f);
        EXPECT_EQ(h.AzimuthMinimum, 0.0f);
        EXPECT_EQ(h.AzimuthMaximum, 180.0f);
        EXPECT_EQ(h.ElevationCount, 19);
        // These compare pointers, not contents: the set shares the layout's azimuth-count table
        // and points straight at the compiled-in arrays for the chosen rate.
        EXPECT_EQ(set.AzimuthCounts, HRTFBuiltInLayout::AZIMUTH_COUNTS);
        const bool low = c.setRate == 16000;
        EXPECT_EQ(set.HRTFData, low ? DataSet16000::HRTFData::data : DataSet48000::HRTFData::data);
        EXPECT_EQ(set.Delays, low ? DataSet16000::HRTFData::delay : DataSet48000::HRTFData::delay);
        EXPECT_EQ(set.HRTFSphericalHarmonicData,
                  low ? DataSet16000::HRTFData::shData : DataSet48000::HRTFData::shData);
        EXPECT_EQ(set.HRTFSphericalHarmonicMagnitudeData,
                  low ? DataSet16000::HRTFData::shMagData : DataSet48000::HRTFData::shMagData);
    }
}

TEST(HRTFManager, RegistrationFillsAllSlotsThenRefuses) {
    HRTFManager manager;
    ASSERT_EQ(manager.init(48000), TrxHQ_SUCCESS);
    OtherSet other;
    // Slot 0 holds the built-in set, so slots 1 to DATA_SET_MAXIMUM − 1 are free. The same set
    // fills all of them, so duplicates are not refused.
    for (int slot = 1; slot < HRTFManager::DATA_SET_MAXIMUM; ++slot) {
        int index = -1;
        ASSERT_EQ(manager.registerDataSet(&other.set, &index), TrxHQ_SUCCESS) << slot;
        EXPECT_EQ(index, slot);
    }
    // This pins DATA_SET_MAXIMUM at 64: one built-in set plus 63 registrations.
    EXPECT_EQ(manager.dataSetCount(), 64);
    // Registering does not change the current set.
    EXPECT_EQ(manager.currentIndex(), 0);
    EXPECT_EQ(manager.hrtfSampleRate(), 48000);

    // -7 is a sentinel showing that a refused registration does not write the output index.
    int index = -7;
    EXPECT_EQ(manager.registerDataSet(&other.set, &index), TrxHQ_RESULT_BAD_ALLOC);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(manager.dataSetCount(), 64);
    // Even with the table full, a null set gives INVALID_PARAMETER rather than BAD_ALLOC, so the
    // null check comes before the capacity check.
    EXPECT_EQ(manager.registerDataSet(nullptr, nullptr), TrxHQ_RESULT_INVALID_PARAMETER);

    // Index 63 is the last registered copy; selecting it switches the reported rate to the set's
    // own 44100.
    ASSERT_EQ(manager.setDataSetIndex(63), TrxHQ_SUCCESS);
    EXPECT_EQ(manager.currentDataSet().HRTFData, other.data);
    EXPECT_EQ(manager.hrtfSampleRate(), 44100);
}

TEST(HRTFManager, RefusesSetsTheLookupsCannotIndexSafely) {
    // Each fault breaks one thing in a fresh valid set: a rate outside 16000..48000, an empty or
    // negative ring count, a missing table pointer, or a non-finite angle limit.
    const std::vector<std::pair<const char*, std::function<void(OtherSet&)>>> faults = {
        {"rate 15999", [](OtherSet& s) { s.set.Header.SampleRate = 15999; }},
        {"rate 48001", [](OtherSet& s) { s.set.Header.SampleRate = 48001; }},
        {"rate 96000", [](OtherSet& s) { s.set.Header.SampleRate = 96000; }},
        {"no rings", [](OtherSet& s) { s.set.Header.ElevationCount = 0; }},
        {"a ring without directions", [](OtherSet& s) { s.counts[1] = 0; }},
        {"a negative count", [](OtherSet& s) { s.counts[0] = -1; }},
        {"no counts", [](OtherSet& s) { s.set.AzimuthCounts = nullptr; }},
        {"no responses", [](OtherSet& s) { s.set.HRTFData = nullptr; }},
        {"no delays", [](OtherSet& s) { s.set.Delays = nullptr; }},
        {"no filters", [](OtherSet& s) { s.set.HRTFSphericalHarmonicData = nullptr; }},
        {"no spectra", [](OtherSet& s) { s.set.HRTFSphericalHarmonicMagnitudeData = nullptr; }},
        {"NaN lowest ring", [](OtherSet& s) { s.set.Header.ElevationMinimum = std::nanf(""); }},
        {"-inf lowest ring", [](OtherSet& s) { s.set.Header.ElevationMinimum = -INFINITY; }},
        {"NaN highest ring", [](OtherSet& s) { s.set.Header.ElevationMaximum = std::nanf(""); }},
        {"NaN azimuth limit", [](OtherSet& s) { s.set.Header.AzimuthMaximum = std::nanf(""); }},
    };
    HRTFManager manager;
    ASSERT_EQ(manager.init(48000), TrxHQ_SUCCESS);
    for (const auto& fault : faults) {
        OtherSet other;
        fault.second(other);
        int index = -7;
        EXPECT_EQ(manager.registerDataSet(&other.set, &index), TrxHQ_RESULT_INVALID_PARAMETER) << fault.first;
        EXPECT_EQ(index, -7) << fault.first;
        // The count stays at 1, so a refused set takes no slot.
        EXPECT_EQ(manager.dataSetCount(), 1) << fault.first;
    }
}

TEST(HRTFManager, SelectionAndUnloading) {
    HRTFManager manager;
    ASSERT_EQ(manager.init(16000), TrxHQ_SUCCESS);
    OtherSet other;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(manager.registerDataSet(&other.set, nullptr), TrxHQ_SUCCESS);
    }
    // With three sets registered the valid indices are 0..3, so 4 is one past the end and 64 is
    // past the table. A refused index keeps the current set.
    for (int bad : {-1, 4, 64}) {
        EXPECT_EQ(manager.setDataSetIndex(bad), TrxHQ_RESULT_INVALID_PARAMETER) << bad;
        EXPECT_EQ(manager.currentIndex(), 0);
    }
    ASSERT_EQ(manager.setDataSetIndex(2), TrxHQ_SUCCESS);
    EXPECT_EQ(manager.hrtfSampleRate(), 44100);

    // unloadAll falls back to the built-in slot 0 and its 16000 rate, not to -1, and slot 1 stops
    // existing until something is registered again.
    EXPECT_EQ(manager.unloadAll(), TrxHQ_SUCCESS);
    EXPECT_EQ(manager.dataSetCount(), 1);
    EXPECT_EQ(manager.currentIndex(), 0);
    EXPECT_EQ(manager.hrtfSampleRate(), 16000);
    EXPECT_EQ(manager.setDataSetIndex(1), TrxHQ_RESULT_INVALID_PARAMETER);
    int index = -1;
    // The next registration reuses slot 1.
    EXPECT_EQ(manager.registerDataSet(&other.set, &index), TrxHQ_SUCCESS);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(manager.setDataSetIndex(0), TrxHQ_SUCCESS);
}
