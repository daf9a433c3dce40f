#include "TRXAudio_HRTFDataset.h"

int ambisonicChannelCount(int ambisonicOrder) {
    return (ambisonicOrder + 1) * (ambisonicOrder + 1);
}

int shHrtfLengthForRate(uint32_t sampleRate) {
    return int(float(sampleRate) / float(HRTF_DEFAULT_SAMPLE_RATE) * float(DEFAULT_SH_HRTF_LENGTH));
}
