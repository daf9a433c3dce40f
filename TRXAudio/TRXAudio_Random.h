#pragma once

#include <cstdint>
#include <random>

namespace TrxHQ {

// Minimal-standard generator for reflection jitter; a renderer seeds one per
// impulse-response build so that a rebuild repeats the same jitter.
class RandomNumberGenerator {
public:
    explicit RandomNumberGenerator(uint32_t seed) : mRandom(seed) {}

    // Values lie in [0, 0.5): the state is below 2^31 and is scaled by 2^-32.
    float nextValue() { return static_cast<float>(mRandom()) * (1.0f / 4294967296.0f); }

private:
    std::minstd_rand mRandom;
};

} // namespace TrxHQ
