#pragma once

#include "Platforms/TRXAudio_Platform.h"

#include <cstdint>

constexpr uint32_t HRTF_HEADER_SIZE = 120;
constexpr uint32_t HRTF_FILE_ID = 0x54727848;   // 'TrxH'
constexpr uint32_t HRTF_CHECK_SUM = 0xCAFEF00D; // a fixed signature, not a checksum
constexpr int DEFAULT_HRTF_LENGTH = 128;
constexpr int DEFAULT_SH_HRTF_LENGTH = 256;
constexpr int HRTF_DEFAULT_SAMPLE_RATE = 48000;

enum HRTF_FILE_VERSIONS {
    HRTF_FILE_VERSION_ORIGINAL = 2,
    HRTF_FILE_VERSION_SPHERICALHARMONICS = 3,
    HRTF_FILE_VERSION_SH_MAG_HRTF = 4,
    HRTF_FILE_VERSION = HRTF_FILE_VERSION_SH_MAG_HRTF,
};

// Section tags, written like the magic.
constexpr uint32_t HRTF_DIMENSIONS_ID = 0x4B41446D; // 'KADm'
constexpr uint32_t HRTF_IR_ID = 0x4B414952;         // 'KAIR'
constexpr uint32_t HRTF_DELAY_ID = 0x4B41444C;      // 'KADL'
constexpr uint32_t HRTF_SH_ID = 0x4B415348;         // 'KASH'
constexpr uint32_t HRTF_SH_MAG_ID = 0x4B41534D;     // 'KASM'
constexpr uint32_t HRTF_END_ID = 0x4B414544;        // 'KAED'

// Result of a rejected image.
constexpr int BAD_FILE = 100;

// The same 120 bytes open the file and every data set, on every target.
struct HRTFDataHeader {
    uint32_t HeaderSize;
    uint32_t File_ID;
    uint32_t CheckSum;
    uint32_t Version;
    uint32_t SubType;
    uint32_t SampleRate;
    uint32_t AmbisonicOrder;
    uint32_t SpectrumSHOrder;
    uint32_t SpectrumLength;
    float ElevationMinimum;
    float ElevationMaximum;
    float AzimuthMinimum;
    float AzimuthMaximum;
    int32_t ElevationCount;
    char Name[64];
};
static_assert(sizeof(HRTFDataHeader) == HRTF_HEADER_SIZE, "the header is 120 bytes in files and in memory");

// Right half-sphere only (azimuth 0..180, the right ear nearer at 90); tables
// are not owned and must outlive every copy of the record.
//   HRTFData:                            [direction][ear][L]
//   Delays:                              [direction][ear]
//   HRTFSphericalHarmonicData:           [ear][channel (ACN)][S]
//   HRTFSphericalHarmonicMagnitudeData:  [ear][channel (ACN)][SpectrumLength]
struct HRTFDataSet {
    HRTFDataHeader Header;
    const int* AzimuthCounts;
    const float* HRTFData;
    const int* Delays;
    const float* HRTFSphericalHarmonicData;
    const float* HRTFSphericalHarmonicMagnitudeData;
};

// Plain names, so that a C caller or a lookup by name finds them.
extern "C" {
TRX_EXPORT int ambisonicChannelCount(int ambisonicOrder);
TRX_EXPORT int readHRTFDataSetMemory(void* buff, long buffSize, HRTFDataSet* set);
TRX_EXPORT int readHRTFDataSet(const char* fileName, HRTFDataSet* set);
TRX_EXPORT int writeHRTFDataSet(const char* fileName, HRTFDataSet* set, int sampleRate);
}

// readHRTFDataSet that hands over the image an accepted set points into: the
// caller keeps it as long as the set is used, or releases it.
int readHRTFDataSetImage(const char* fileName, HRTFDataSet* set, void** image);
void releaseHRTFDataSetImage(void* image);

// Taps per ear (L) and per spherical-harmonic filter (S) of a set at this rate.
int hrtfLengthForRate(uint32_t sampleRate);
int shHrtfLengthForRate(uint32_t sampleRate);
// The lookups turn the elevation limits into ring indices: a set whose
// angles are not all finite is refused wherever it enters.
bool hrtfHeaderAnglesFinite(const HRTFDataHeader& header);
