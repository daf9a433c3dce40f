/*
 * Wraps the pffft real transform. init checks the length, takes a setup from a process-wide
 * registry and allocates this instance's own work buffer. The registry hands the same setup, with
 * a use count, to every instance of that length, under a mutex. destroy gives back both the setup
 * and the buffer. Transforms and spectral products pass the kept setup and work buffer to pffft,
 * so init must have succeeded before any of them is called.
 */
#include "TRXAudio_PFFFT.h"

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace TrxHQ {

namespace {

// Setups are read-only once made, so every transform of one length shares
// one: with a filter per source, a copy each would crowd the cache.
struct SharedSetup {
    int length;
    // Owned by the registry; destroyed when users falls to zero.
    PFFFT_Setup* setup;
    // Number of PFFFT instances currently holding this setup.
    int users;
};

struct SetupRegistry {
    std::mutex mutex;
    std::vector<SharedSetup> setups;
};

// Never destroyed, so that transforms in static objects may outlive it.
SetupRegistry& registry() {
    static SetupRegistry* const instance = new SetupRegistry();
    return *instance;
}

PFFFT_Setup* acquireSetup(int length) {
    SetupRegistry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Lengths are matched exactly, so each length appears at most once in the list.
    for (SharedSetup& entry : shared.setups) {
        if (entry.length == length) {
            ++entry.users;
            return entry.setup;
        }
    }
    // A failed setup is returned as null without being recorded, so a later call for that length
    // tries again.
    PFFFT_Setup* setup = pffft_new_setup(length, PFFFT_REAL);
    if (setup) {
        // If recording the entry throws, the new setup would be unreachable, so it is destroyed
        // and the caller gets null.
        try {
            shared.setups.push_back({length, setup, 1});
        } catch (...) {
            pffft_destroy_setup(setup);
            return nullptr;
        }
    }
    return setup;
}

void releaseSetup(PFFFT_Setup* setup) {
    SetupRegistry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (size_t i = 0; i < shared.setups.size(); ++i) {
        // Only the entry holding this setup is decremented. A pointer that is not in the list
        // changes nothing.
        if (shared.setups[i].setup == setup && --shared.setups[i].users == 0) {
            pffft_destroy_setup(setup);
            shared.setups.erase(shared.setups.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

} // namespace

bool PFFFT::isSupportedLength(int length, pffft_transform_t transform) {
    // Example: real length 96 gives 96/32 = 3, and dividing out 3 leaves 1, so it is accepted.
    // Length 224 gives 7, which no factor removes, so it is rejected.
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
    // Releases any earlier setup first, so calling init again does not leak a registry reference.
    destroy();
    if (!isSupportedLength(length, PFFFT_REAL)) {
        return false;
    }
    mSetup = acquireSetup(length);
    mWork = static_cast<float*>(pffft_aligned_malloc(sizeof(float) * static_cast<size_t>(length)));
    // Whichever of the two was obtained is given back, leaving N at 0 and valid() false.
    if (!mSetup || !mWork) {
        destroy();
        return false;
    }
    N = length;
    return true;
}

void PFFFT::destroy() {
    if (mSetup) {
        releaseSetup(mSetup);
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
    // The scale of 1.0 adds the plain product into dest, which keeps its earlier contents.
    pffft_zconvolve_accumulate(mSetup, &x0->re, &x1->re, &dest->re, 1.0f);
}

void PFFFT::convolveFrequencyDomain(const complex* x0, const complex* x1, complex* dest) const {
    // N/2 complex values are N floats, the whole unordered spectrum. Zeroing them turns the
    // accumulate into a plain product.
    std::memset(static_cast<void*>(dest), 0, sizeof(complex) * static_cast<size_t>(N / 2));
    convolveFrequencyDomainAccumulate(x0, x1, dest);
}

} // namespace TrxHQ
