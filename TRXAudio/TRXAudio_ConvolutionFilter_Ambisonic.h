#pragma once

#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_ConvolutionFilter_Rotation.h"

namespace TrxHQ {

// Decodes a first- or second-order ambisonic stream to the two ears through
// the data set's spherical-harmonic filters, rotated so that the sound field
// stays put while the head turns. Runs the long path with one partition and
// cross-fades to freshly rotated filters on every block.
class ConvolutionFilterAmbisonic : public ConvolutionFilter {
public:
    // Orders outside 1..2 are taken as the nearest of them.
    ConvolutionFilterAmbisonic(int bufferSize, int irLengthMax, TrxHQ_AmbisonicFormat ambisonicFormat,
                               int ambisonicOrder, const HRTFDataSet& data, const HeadphoneConfig& headphone);
    ~ConvolutionFilterAmbisonic() override = default;

    // Loads the set's filters at its own tap count; channels the set does not
    // hold stay silent.
    TrxHQ_RESULT setSphericalHRTF(const HRTFDataSet& data, int channelCount);
    // mtrx is the listener-relative rotation in the engine frame (x right, y up, z forward).
    TrxHQ_RESULT setRotation(const HRTFDataSet& data, const TRX::Matrix3f& mtrx) override;

protected:
    TrxHQ_RESULT prepareLongIR() override;

private:
    // The ACN channel whose rotated filter input channel c takes; -1 for none.
    int sourceChannel(int c) const;

    TrxHQ_AmbisonicFormat mAmbisonicFormat;
    TRX::Matrix3f mSphericalHarmonicRotation;
    MultiDimensionalBuffer<complex, 3> mSphericalHarmonicsF;
    MultiDimensionalBuffer<complex, 3> mSphericalHarmonicsFTempA;
    AmbisonicRotationMatrix mSHRotationMatrix{AmbisonicChannelCounts};
    // Rotating every block must not allocate.
    AmbisonicRotationScratch mRotationScratch;
    int mAmbisonicOrder;
    const void* mLoadedHRTFDataSet = nullptr;
};

} // namespace TrxHQ
