#pragma once

#include "TRXAudio_Constants.h"
#include "TRXAudio_HRTFDataset.h"

namespace TrxHQ {

// The data sets of one context: slot 0 holds the built-in set chosen by the
// system rate, later slots the registered ones. Records are copied, tables
// never: they must outlive the manager. Frees nothing and logs nothing.
class HRTFManager {
public:
    static constexpr int DATA_SET_MAXIMUM = 64;

    HRTFManager();

    TrxHQ_RESULT init(int sampleRate);
    TrxHQ_RESULT registerDataSet(const HRTFDataSet* dataSet, int* index);
    TrxHQ_RESULT setDataSetIndex(int index);
    // Defined only after init.
    const HRTFDataSet& currentDataSet() const { return mDataSets[mCurrentIndex]; }
    int hrtfSampleRate() const { return mSampleRate; }
    TrxHQ_RESULT unloadAll();

    int dataSetCount() const { return mDataSetCount; }
    int currentIndex() const { return mCurrentIndex; }

private:
    HRTFDataSet mDataSets[DATA_SET_MAXIMUM];
    int mDataSetCount;
    int mCurrentIndex;
    int mSampleRate;
};

} // namespace TrxHQ
