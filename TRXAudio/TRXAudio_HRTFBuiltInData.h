#pragma once

// The two data sets compiled into the library. Their tables are generated at
// build time from measurements of a dummy head (tools/hrtf_dataset_generator).
// Directions cover the right half of the sphere (azimuth 0..180, the right
// ear nearer at 90) on 19 rings from -90 to 90 degrees elevation.

namespace HRTFBuiltInLayout {

constexpr float ELEVATION_DEGREES_MIN = -90.0f;
constexpr float ELEVATION_DEGREES_MAX = 90.0f;
constexpr float AZIMUTH_DEGREES_MIN = 0.0f;
constexpr float AZIMUTH_DEGREES_MAX = 180.0f;
constexpr int ELEVATION_COUNT = 19;
constexpr int AMBISONIC_ORDER = 8;
constexpr int SH_ORDER = 8;
constexpr int SH_SPECTRUM_LENGTH = 256;
constexpr int SH_CHANNEL_COUNT = (AMBISONIC_ORDER + 1) * (AMBISONIC_ORDER + 1);
constexpr int EAR_COUNT = 2;
// Directions per ring from -90 degrees upwards; a ring of n directions spans
// azimuth 0 to 180 in steps of 180 / (n - 1).
inline constexpr int AZIMUTH_COUNTS[ELEVATION_COUNT] = {1,  8,  14, 19, 25, 29, 33, 35, 37, 37,
                                                        37, 35, 33, 29, 25, 19, 14, 8,  1};

constexpr int directionCount() {
    int count = 0;
    for (int ringCount : AZIMUTH_COUNTS) {
        count += ringCount;
    }
    return count;
}
constexpr int DIRECTION_COUNT = directionCount();
static_assert(DIRECTION_COUNT == 439, "the built-in sets hold 439 directions");

} // namespace HRTFBuiltInLayout

// Tables, ear 0 left:
//   data       [direction][ear][HRTF_TAPS], without onset delay
//   delay      [direction][ear], onset in samples at SAMPLE_RATE
//   shData     [ear][channel (ACN)][SH_TAPS]
//   shMagData  [ear][channel (ACN)][SH_SPECTRUM_LENGTH], mirror-symmetric magnitudes

namespace DataSet48000 {
namespace HRTFData {
using namespace HRTFBuiltInLayout;
constexpr int SAMPLE_RATE = 48000;
constexpr int HRTF_TAPS = 128;
constexpr int SH_TAPS = 256;
extern const float data[DIRECTION_COUNT * EAR_COUNT * HRTF_TAPS];
extern const int delay[DIRECTION_COUNT * EAR_COUNT];
extern const float shData[EAR_COUNT * SH_CHANNEL_COUNT * SH_TAPS];
extern const float shMagData[EAR_COUNT * SH_CHANNEL_COUNT * SH_SPECTRUM_LENGTH];
} // namespace HRTFData
} // namespace DataSet48000

// The spherical-harmonic filters follow the file rule for 16000 Hz, 85 taps,
// so that one stride serves every set.
namespace DataSet16000 {
namespace HRTFData {
using namespace HRTFBuiltInLayout;
constexpr int SAMPLE_RATE = 16000;
constexpr int HRTF_TAPS = 42;
constexpr int SH_TAPS = 85;
extern const float data[DIRECTION_COUNT * EAR_COUNT * HRTF_TAPS];
extern const int delay[DIRECTION_COUNT * EAR_COUNT];
extern const float shData[EAR_COUNT * SH_CHANNEL_COUNT * SH_TAPS];
extern const float shMagData[EAR_COUNT * SH_CHANNEL_COUNT * SH_SPECTRUM_LENGTH];
} // namespace HRTFData
} // namespace DataSet16000
