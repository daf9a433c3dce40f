#pragma once

#include "TRXAudio_AudioSettings.h"
#include "TRXAudio_ConvolutionScratch.h"
#include "TRXAudio_HRTFManager.h"
#include "TRXAudio_HeadphoneConfig.h"
#include "TRXAudio_Listener.h"
#include "TRXAudio_Reverb.h"
#include "TRXAudio_RoomAnalyzer.h"

namespace TrxHQ {

// Engine state of one interface context. It has no lock of its own: the
// interface's per-context lock guards it. Renderers, the reverb and ambisonic
// streams keep plain pointers to it and never own it.
struct HRTFContext {
    Listener listener;
    AudioSettings settings;
    SnowmanConfig snowmanConfig{};
    HeadphoneConfig headphoneConfig;
    HRTFManager hrtfManager;
    Reverb reverb;
    RoomAnalyzer roomAnalyzer;
    // Shared by the mono filters of the context's renderers.
    ConvolutionScratch convolutionScratch;
};

} // namespace TrxHQ
