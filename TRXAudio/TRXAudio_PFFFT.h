#pragma once

#include "TRXAudio_Complex.h"

#include <pffft.h>

namespace TrxHQ {

// Real FFT of one length. Spectra stay in the library's unordered layout
// unless a method says "Ordered" (there element 0 packs DC as re and Nyquist
// as im). Backward transforms are unnormalised. The work buffer is kept here
// so that no transform puts its scratch on the audio thread's stack.
class PFFFT {
public:
    PFFFT() = default;
    PFFFT(const PFFFT&) = delete;
    PFFFT& operator=(const PFFFT&) = delete;
    ~PFFFT() { destroy(); }

    // False (and no setup) for lengths the library cannot transform.
    bool init(int length);
    void destroy();
    bool valid() const { return mSetup != nullptr; }

    // Lengths the library accepts: a multiple of 32 (real) or 16 (complex)
    // whose remaining factors are 2, 3 and 5.
    static bool isSupportedLength(int length, pffft_transform_t transform);

    void processForward(const float* in, float* out) const;
    void processBackward(const float* in, float* out) const;
    void processForwardOrdered(const float* in, float* out) const;
    void processBackwardOrdered(const float* in, float* out) const;
    void processForward(const float* in, complex* out) const { processForward(in, &out->re); }
    void processBackward(const complex* in, float* out) const { processBackward(&in->re, out); }

    // dest += x0 * x1, unordered layout, N/2 complex values.
    void convolveFrequencyDomainAccumulate(const complex* x0, const complex* x1, complex* dest) const;
    void convolveFrequencyDomain(const complex* x0, const complex* x1, complex* dest) const;

    PFFFT_Setup* mSetup = nullptr;
    int N = 0;

private:
    void transform(const float* in, float* out, pffft_direction_t direction, bool ordered) const;

    float* mWork = nullptr;
};

} // namespace TrxHQ
