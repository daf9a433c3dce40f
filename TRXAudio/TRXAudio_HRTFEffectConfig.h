#pragma once

#include "TRXAudio_Constants.h"
#include "TRXAudio_IIRFilters.h"

#include <algorithm>
#include <pffft.h>

namespace TrxHQ {

struct HRTFContext;

// Near-field state of one impulse-response synthesis. The lookup models write
// the filters, ILDs, azs and diff; the synthesis sets the distance terms.
struct NearfieldStates {
    Dsp::IIR1FilterV4 HSfilters;
    Dsp::IIR1FilterV4 ITDfilters;
    float headRadius;
    // Carried for the head-shadow model; no model reads them.
    float HSkw0;
    float HSrcpKw0;
    float HSnormalizer;
    float maxItd;
    float diffracMin;
    float NFdist;
    float ILDscale;
    float ILDs[2];
    float azs[2];
    float diff[2];
    float actualDistance;
    float wetGainNormalized;

    // The near field is on when 0 < hRadius < nearFieldRadius; otherwise the
    // distance terms are neutral (NFdist 0, unit scales).
    void Init(float sampleRate, float hRadius, float nearFieldRadius) {
        (void)sampleRate;
        HSfilters.init();
        ITDfilters.init();
        headRadius = hRadius;
        HSkw0 = HSrcpKw0 = HSnormalizer = maxItd = 0.0f;
        const bool on = hRadius > 0.0f && hRadius < nearFieldRadius;
        NFdist = on ? nearFieldRadius : 0.0f;
        ILDscale = on ? 1.0f / (nearFieldRadius - hRadius) : 1.0f;
        diffracMin = ILDscale;
        ILDs[0] = ILDs[1] = 1.0f;
        azs[0] = azs[1] = 0.0f;
        diff[0] = diff[1] = 0.0f;
        actualDistance = 0.0f;
        wetGainNormalized = 1.0f;
    }

    bool IsNearfield() const { return NFdist > 0.0f && actualDistance < NFdist; }

    // A source never comes closer than the head surface; inside the near field
    // its wet gain falls quadratically towards the head.
    void SetActualDistance(float d) {
        actualDistance = std::max(d, headRadius);
        if (IsNearfield()) {
            const float t = (actualDistance - headRadius) * ILDscale;
            wetGainNormalized = std::min(std::max(t * t, 0.0f), 1.0f);
        }
    }
};

// Read-mostly state of one impulse-response synthesis, handed through the
// image-source recursion into the HRTF lookup. Builders zero it and fill it
// field by field; it lives on their stack for one synthesis.
struct alignas(16) ReflectionConfig {
    HRTFContext* context;
    float rangeMin;
    float rangeMax;
    AttenuationMode mode;
    float radius;
    bool timeOfArrivalEnabled;
    int levelMin;
    int levelMax;
    int irLengthMax;
    // The first 256 samples hold the temporary left and right HRIRs; the lookup uses the rest.
    float* scratch;
    NearfieldStates NFstates;
    float* coefs;
    PFFFT_Setup** fftSetup;
};

} // namespace TrxHQ
