/*
 * Defines the engine lock and the volumetric settings, with their start values.
 */
#include "TRXAudio_Globals.h"

namespace TrxHQ {
std::recursive_mutex gProcessMutex;
} // namespace TrxHQ

TRX_EXPORT std::atomic<bool> HRTF_ModeSHMangitudeEnabled{true};
TRX_EXPORT std::atomic<int> HRTF_SphericalHarmonicOrder{8};
