#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// Uniform noise in [-gain, gain], the same for the same seed on every platform
// the tests run on.
inline std::vector<float> noise(size_t count, unsigned seed, float gain = 1.0f) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-gain, gain);
    std::vector<float> values(count);
    for (float& v : values) {
        v = uniform(generator);
    }
    return values;
}

// A cheap noise in [-1, 1) written over [first, last), from a linear
// congruential generator: for tests that need input, not its statistics.
inline void fillSteadyNoise(float* first, float* last, unsigned seed) {
    for (float* s = first; s != last; ++s) {
        seed = seed * 1103515245u + 12345u;
        *s = static_cast<float>((seed >> 9) & 0xFFFF) / 32768.0f - 1.0f;
    }
}

// How far a signal strays from its reference, in double: the reference's peak
// and the largest difference, gathered over one or more channels.
struct Deviation {
    double peak = 0.0;
    double maxError = 0.0;

    // Samples [from, to) against a reference that is silent from referenceLength on.
    void add(const float* reference, size_t referenceLength, const float* signal, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const double expected = i < referenceLength ? reference[i] : 0.0;
            peak = std::max(peak, std::fabs(expected));
            maxError = std::max(maxError, std::fabs(double(signal[i]) - expected));
        }
    }
};
