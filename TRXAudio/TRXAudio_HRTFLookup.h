#pragma once

#include "TRXAudio_Complex.h"
#include "TRXAudio_Constants.h"
#include "TRXAudio_HRTFDataset.h"
#include "TRXAudio_Math.h"

// Direction lookup in an HRTF data set: listener-relative vector to azimuth and
// elevation (degrees; azimuth 0 ahead, 90 right; elevation up), the four
// measured directions around it, and their combination into a left and right
// response of HRTF_LENGTH taps at the set's rate. Sets store only the right half
// (azimuth 0..180); the left half is read from its mirror image with the ears
// exchanged, so a direction and its mirror image give the same responses with
// the ears swapped under every method.

namespace TrxHQ {

constexpr int INTERPOLATION_ENTRIES = 4;

struct InterpolationSample {
    // Entries 0 and 1 lie on the lower ring, 2 and 3 on the upper ring; the
    // second entry of a ring is the azimuth neighbour of the first.
    int indices[INTERPOLATION_ENTRIES];
    // The entry is read with its ears exchanged.
    bool flipped[INTERPOLATION_ENTRIES];
    // Per ring, the fraction of the way from its first entry to its second.
    float x[2];
    // The fraction of the way from the lower ring to the upper one.
    float y;
    // Set by the caller, not by angleToIndex.
    InterpolationMethod method;
};

float calculateAzimuth(const TRX::Vector3f& vec);
float calculateElevation(const TRX::Vector3f& vec);
// Inside INSIDE_HEAD_RADIUS (and for a vector without a length) the angles are 0.
void vectorToDistanceAndAngles(TRX::Vector3f vector, float* distance, float* azimuth, float* elevation);

// Fills everything but `method`. A non-finite angle is taken as 0.
void angleToIndex(const HRTFDataSet& data, float azimuth, float elevation, InterpolationSample* sample);

// Writes ears firstChan..lastChan of `ir` (two buffers of HRTF_LENGTH samples)
// by sample.method. Blend clears the first L taps of both ears; the magnitude
// and phase methods write all taps of both ears (an ear outside the range
// becomes silent).
void interpolateHRTF(const HRTFDataSet& data, const InterpolationSample& sample, float** ir, int firstChan,
                     int lastChan);

// HRTF_LENGTH-tap response to SPECTRUM_LENGTH (magnitude, phase) pairs of its
// ordered real spectrum; pair 0 is taken from DC (re) and Nyquist (im) packed
// together.
void convertToMagnitudePhase(const float* ir, complex* magPhase);

} // namespace TrxHQ
