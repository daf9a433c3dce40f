#include "TRXAudio_PFFFT.h"

#include <cstring>
#include <initializer_list>

namespace TrxHQ {

bool PFFFT::isSupportedLength(int length, pffft_transform_t transform) {
    const int unit = transform == PFFFT_REAL ? 32 : 16;
    if (length <= 0 || length % unit != 0) {
        return false;
    }
    int rest = length / unit;
    for (int factor : {2, 3, 5}) {
        while (rest % factor == 0) {
            rest /= factor;
        }
    }
    return rest == 1;
}

bool PFFFT::init(int length) {
    destroy();
    if (!isSupportedLength(length, PFFFT_REAL)) {
        return false;
    }
    mSetup = pffft_new_setup(length, PFFFT_REAL);
    mWork = static_cast<float*>(pffft_aligned_malloc(sizeof(float) * static_cast<size_t>(length)));
    if (!mSetup || !mWork) {
        destroy();
        return false;
    }
    N = length;
    return true;
}

void PFFFT::destroy() {
    if (mSetup) {
        pffft_destroy_setup(mSetup);
        mSetup = nullptr;
    }
    pffft_aligned_free(mWork);
    mWork = nullptr;
    N = 0;
}

void PFFFT::transform(const float* in, float* out, pffft_direction_t direction, bool ordered) const {
    if (ordered) {
        pffft_transform_ordered(mSetup, in, out, mWork, direction);
    } else {
        pffft_transform(mSetup, in, out, mWork, direction);
    }
}

void PFFFT::processForward(const float* in, float* out) const {
    transform(in, out, PFFFT_FORWARD, false);
}
void PFFFT::processBackward(const float* in, float* out) const {
    transform(in, out, PFFFT_BACKWARD, false);
}
void PFFFT::processForwardOrdered(const float* in, float* out) const {
    transform(in, out, PFFFT_FORWARD, true);
}
void PFFFT::processBackwardOrdered(const float* in, float* out) const {
    transform(in, out, PFFFT_BACKWARD, true);
}

void PFFFT::convolveFrequencyDomainAccumulate(const complex* x0, const complex* x1, complex* dest) const {
    pffft_zconvolve_accumulate(mSetup, &x0->re, &x1->re, &dest->re, 1.0f);
}

void PFFFT::convolveFrequencyDomain(const complex* x0, const complex* x1, complex* dest) const {
    std::memset(static_cast<void*>(dest), 0, sizeof(complex) * static_cast<size_t>(N / 2));
    convolveFrequencyDomainAccumulate(x0, x1, dest);
}

} // namespace TrxHQ
