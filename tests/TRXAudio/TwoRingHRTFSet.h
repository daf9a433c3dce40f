#pragma once

#include "TRXAudio_HRTFDataset.h"

#include <array>
#include <cstdint>

// A first-order set of two rings held in the test, its tables laid out by the
// file rule for its rate: Directions = the sum of the counts, L and S the tap
// counts of the rate, Bins the spectrum length.
template <uint32_t Rate, int Directions, int L, int S, int Bins> struct TwoRingHRTFSet {
    int counts[2];
    float data[Directions * 2 * L] = {};
    int delays[Directions * 2] = {};
    float sh[2 * 4 * S] = {};
    float magnitudes[2 * 4 * Bins] = {};
    HRTFDataSet set{};

    explicit TwoRingHRTFSet(const std::array<int, 2>& ringCounts) : counts{ringCounts[0], ringCounts[1]} {
        set.Header.SampleRate = Rate;
        set.Header.AmbisonicOrder = 1;
        set.Header.SpectrumLength = Bins;
        set.Header.ElevationCount = 2;
        set.AzimuthCounts = counts;
        set.HRTFData = data;
        set.Delays = delays;
        set.HRTFSphericalHarmonicData = sh;
        set.HRTFSphericalHarmonicMagnitudeData = magnitudes;
    }
};
