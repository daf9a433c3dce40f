/*
 * Keeps one context's table of HRTF set records: init fills slot 0 with the built-in set for the
 * rate and selects it, registerDataSet appends checked copies of caller records after it,
 * setDataSetIndex selects a slot and caches its rate, and unloadAll drops back to slot 0. An
 * mCurrentIndex of -1 marks a manager before init, and registering needs init first.
 */
#include "TRXAudio_HRTFManager.h"

#include "TRXAudio_HRTFBuiltInData.h"

#include <cstring>

namespace TrxHQ {

namespace {

// Both built-in sets share their geometry; only the rate and the tables differ.
void fillBuiltIn(HRTFDataSet& slot, int sampleRate, const float* data, const int* delay, const float* shData,
                 const float* shMagData) {
    using namespace HRTFBuiltInLayout;
    HRTFDataHeader& header = slot.Header;
    header.File_ID = 0;
    header.CheckSum = 0;
    header.Version = 0;
    header.SubType = 0;
    header.SampleRate = uint32_t(sampleRate);
    header.AmbisonicOrder = AMBISONIC_ORDER;
    header.SpectrumSHOrder = SH_ORDER;
    header.SpectrumLength = SH_SPECTRUM_LENGTH;
    header.ElevationMinimum = ELEVATION_DEGREES_MIN;
    header.ElevationMaximum = ELEVATION_DEGREES_MAX;
    header.AzimuthMinimum = AZIMUTH_DEGREES_MIN;
    header.AzimuthMaximum = AZIMUTH_DEGREES_MAX;
    header.ElevationCount = ELEVATION_COUNT;
    // Only pointers to the built-in tables are stored; nothing is copied.
    slot.AzimuthCounts = AZIMUTH_COUNTS;
    slot.HRTFData = data;
    slot.Delays = delay;
    slot.HRTFSphericalHarmonicData = shData;
    slot.HRTFSphericalHarmonicMagnitudeData = shMagData;
}

// A set whose lookups would run past the 128-sample response buffers, or
// past its own tables, is refused.
bool usable(const HRTFDataSet& set) {
    const HRTFDataHeader& header = set.Header;
    if (header.SampleRate < uint32_t(SAMPLE_RATE_MINIMUM) ||
        header.SampleRate > uint32_t(SAMPLE_RATE_MAXIMUM) || header.ElevationCount < 1 ||
        !hrtfHeaderAnglesFinite(header) || set.AzimuthCounts == nullptr || set.HRTFData == nullptr ||
        set.Delays == nullptr || set.HRTFSphericalHarmonicData == nullptr ||
        set.HRTFSphericalHarmonicMagnitudeData == nullptr) {
        return false;
    }
    // A ring of 0 directions would still yield entry 0 in lookups, which is the next ring's first
    // entry or past the table's end.
    for (int ring = 0; ring < header.ElevationCount; ++ring) {
        if (set.AzimuthCounts[ring] < 1) {
            return false;
        }
    }
    return true;
}

} // namespace

// The count starts at 1 so that slot 0 stays reserved for the built-in set; the memset leaves
// unused slots with null table pointers.
HRTFManager::HRTFManager() : mDataSetCount(1), mCurrentIndex(-1), mSampleRate(0) {
    std::memset(static_cast<void*>(mDataSets), 0, sizeof mDataSets);
}

TrxHQ_RESULT HRTFManager::init(int sampleRate) {
    if (sampleRate < SAMPLE_RATE_MINIMUM || sampleRate > SAMPLE_RATE_MAXIMUM) {
        return TrxHQ_RESULT_INVALID_PARAMETER;
    }
    // Only exactly 16000 selects the 16 kHz tables; every other valid rate, such as 44100, gets
    // the 48 kHz set.
    if (sampleRate == DataSet16000::HRTFData::SAMPLE_RATE) {
        namespace Set = DataSet16000::HRTFData;
        fillBuiltIn(mDataSets[0], Set::SAMPLE_RATE, Set::data, Set::delay, Set::shData, Set::shMagData);
    } else {
        namespace Set = DataSet48000::HRTFData;
        fillBuiltIn(mDataSets[0], Set::SAMPLE_RATE, Set::data, Set::delay, Set::shData, Set::shMagData);
    }
    // The cached rate becomes the built-in set's rate, so for 44100 hrtfSampleRate reports 48000.
    return setDataSetIndex(0);
}

TrxHQ_RESULT HRTFManager::registerDataSet(const HRTFDataSet* dataSet, int* index) {
    if (dataSet == nullptr || !usable(*dataSet)) {
        return TrxHQ_RESULT_INVALID_PARAMETER;
    }
    // With slot 0 reserved, at most 63 sets can be registered.
    if (mDataSetCount >= DATA_SET_MAXIMUM) {
        return TrxHQ_RESULT_BAD_ALLOC;
    }
    if (mCurrentIndex == -1) {
        return TrxHQ_RESULT_UNINITIALIZED;
    }
    mDataSets[mDataSetCount] = *dataSet;
    if (index != nullptr) {
        *index = mDataSetCount;
    }
    ++mDataSetCount;
    return TrxHQ_SUCCESS;
}

TrxHQ_RESULT HRTFManager::setDataSetIndex(int index) {
    if (index < 0 || index >= mDataSetCount) {
        return TrxHQ_RESULT_INVALID_PARAMETER;
    }
    mCurrentIndex = index;
    mSampleRate = int(mDataSets[index].Header.SampleRate);
    return TrxHQ_SUCCESS;
}

TrxHQ_RESULT HRTFManager::unloadAll() {
    if (mCurrentIndex == -1) {
        return TrxHQ_SUCCESS;
    }
    // Registered records are not cleared; the next registration overwrites slot 1.
    mDataSetCount = 1;
    return setDataSetIndex(0);
}

} // namespace TrxHQ
