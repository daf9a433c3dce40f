#pragma once

#include "Platforms/TRXAudio_Platform.h"

#include <atomic>
#include <mutex>

namespace TrxHQ {
// The engine lock: held while impulse responses are swapped and blocks are
// convolved. Callers holding a context lock take it first.
extern std::recursive_mutex gProcessMutex;
} // namespace TrxHQ

// Process-wide volumetric-source settings, written from any thread and read at
// the next impulse-response build.
TRX_EXPORT extern std::atomic<bool> HRTF_ModeSHMangitudeEnabled;
TRX_EXPORT extern std::atomic<int> HRTF_SphericalHarmonicOrder;
