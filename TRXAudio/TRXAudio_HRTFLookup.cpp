#include "TRXAudio_HRTFLookup.h"

#include <pffft.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace TrxHQ {

namespace {

constexpr float RADIANS_TO_DEGREES = 57.29578f;
constexpr float ELEVATION_LIMIT = 89.99f;
constexpr float HALF_CIRCLE = 180.0f;
constexpr float FULL_CIRCLE = 360.0f;
constexpr float INVERSE_FFT_SCALE = 1.0f / HRTF_LENGTH;

float finiteOrZero(float angle) {
    return std::isfinite(angle) ? angle : 0.0f;
}

// A NaN lands on 0.
float clampUnit(float v) {
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// Ring below the elevation. The position is bounded before it becomes an
// index, so that no header (a zero or infinite ring step) can make it one
// outside the set.
int lowerRing(float position, int ringCount) {
    const float last = static_cast<float>(ringCount - 1);
    return position > 0.0f ? static_cast<int>(std::min(position, last)) : 0;
}

// Into 0..360; 360 itself (and whole turns above it) stays 360.
float wrapAzimuth(float a) {
    if (a < 0.0f) {
        a = std::fmod(a, FULL_CIRCLE);
        return a < 0.0f ? a + FULL_CIRCLE : a;
    }
    if (a > FULL_CIRCLE) {
        a = std::fmod(a, FULL_CIRCLE);
        return a == 0.0f ? FULL_CIRCLE : a;
    }
    return a;
}

struct RingEntries {
    int first;
    int second;
    bool firstFlipped;
    bool secondFlipped;
    float x;
};

// Azimuth a (0..180) on a ring of n stored directions: the two directions that
// bracket it. At 180 the second neighbour would lie past the ring's end; the
// last direction read mirrored stands in for it (behind the head, the mirror
// image of the last direction is its own neighbour).
RingEntries readStoredSide(float a, int n) {
    if (n <= 1) {
        return {0, 0, false, false, clampUnit(a / HALF_CIRCLE)};
    }
    const float step = HALF_CIRCLE / static_cast<float>(n - 1);
    const int first = static_cast<int>(a * static_cast<float>(n - 1) / HALF_CIRCLE);
    RingEntries entries{first, first + 1, false, false,
                        clampUnit((a - static_cast<float>(first) * step) / step)};
    if (entries.second >= n) {
        entries.second = n - 1;
        entries.secondFlipped = true;
    }
    return entries;
}

// A left-hand azimuth reads exactly the entries that its mirror image on the
// right reads, with every mirror flag toggled and the same fraction, so that
// each ear on the left gets what the other ear gets on the right.
RingEntries readRing(float a, int n) {
    if (a <= HALF_CIRCLE) {
        return readStoredSide(a, n);
    }
    RingEntries entries = readStoredSide(FULL_CIRCLE - a, n);
    entries.firstFlipped = !entries.firstFlipped;
    entries.secondFlipped = !entries.secondFlipped;
    return entries;
}

int ringOffset(const HRTFDataSet& data, int ring) {
    int offset = 0;
    for (int r = 0; r < ring; ++r) {
        offset += data.AzimuthCounts[r];
    }
    return offset;
}

void bilinearWeights(const InterpolationSample& s, float* w) {
    w[0] = (1.0f - s.y) * (1.0f - s.x[0]);
    w[1] = (1.0f - s.y) * s.x[0];
    w[2] = s.y * (1.0f - s.x[1]);
    w[3] = s.y * s.x[1];
}

// The nearer ring, then the nearer direction on it (the lower one on a tie).
// Its bilinear weight is at least 1/4, and a mirrored sample picks the mirror
// image of the entry that the direct one picks.
int nearestEntry(const InterpolationSample& s) {
    const int ring = s.y > 0.5f ? 1 : 0;
    return 2 * ring + (s.x[ring] > 0.5f ? 1 : 0);
}

int storedEar(const InterpolationSample& s, int k, int ear) {
    return s.flipped[k] ? 1 - ear : ear;
}

const float* entryResponse(const HRTFDataSet& data, const InterpolationSample& s, int k, int ear, int taps) {
    const size_t row = static_cast<size_t>(s.indices[k]) * STEREO + static_cast<size_t>(storedEar(s, k, ear));
    return data.HRTFData + row * static_cast<size_t>(taps);
}

// A negative onset (only a damaged set has one) is taken as none rather than
// written in front of the buffer.
int entryDelay(const HRTFDataSet& data, const InterpolationSample& s, int k, int ear) {
    return std::max(data.Delays[s.indices[k] * STEREO + storedEar(s, k, ear)], 0);
}

// One 128-point real transform serves every caller: a setup is read-only once
// built, and each call brings its own work buffer.
PFFFT_Setup* spectrumSetup() {
    struct Setup {
        PFFFT_Setup* setup = pffft_new_setup(HRTF_LENGTH, PFFFT_REAL);
        ~Setup() { pffft_destroy_setup(setup); }
    };
    static const Setup shared;
    return shared.setup;
}

// The magnitudes of the ordered spectrum and, when asked for, the phases; a
// phase that no method reads is not worth its arctangent.
void spectrumMagnitudePhase(const float* ir, complex* magPhase, bool withPhase) {
    alignas(16) float in[HRTF_LENGTH];
    alignas(16) float spectrum[HRTF_LENGTH];
    alignas(16) float work[HRTF_LENGTH];
    std::memcpy(in, ir, sizeof(in));
    pffft_transform_ordered(spectrumSetup(), in, spectrum, work, PFFFT_FORWARD);
    for (int b = 0; b < SPECTRUM_LENGTH; ++b) {
        const float re = spectrum[2 * b];
        const float im = spectrum[2 * b + 1];
        magPhase[b] = {std::sqrt(re * re + im * im), withPhase ? std::atan2(im, re) : 0.0f};
    }
}

void chooseNearest(const HRTFDataSet& data, const InterpolationSample& s, float** ir, int firstChan,
                   int lastChan, int taps) {
    const int k = nearestEntry(s);
    for (int c = firstChan; c <= lastChan; ++c) {
        std::memcpy(ir[c], entryResponse(data, s, k, c, taps), sizeof(float) * static_cast<size_t>(taps));
    }
}

void blendAtOnsets(const HRTFDataSet& data, const InterpolationSample& s, const float* w, float** ir,
                   int firstChan, int lastChan, int taps) {
    for (int c = 0; c < STEREO; ++c) {
        std::fill(ir[c], ir[c] + taps, 0.0f);
    }
    for (int k = 0; k < INTERPOLATION_ENTRIES; ++k) {
        if (w[k] == 0.0f) {
            continue;
        }
        for (int c = firstChan; c <= lastChan; ++c) {
            const float* response = entryResponse(data, s, k, c, taps);
            const int d = entryDelay(data, s, k, c);
            for (int t = 0; t < taps - d; ++t) {
                ir[c][t + d] += w[k] * response[t];
            }
        }
    }
}

void blendWithoutDelays(const HRTFDataSet& data, const InterpolationSample& s, const float* w, float** ir,
                        int firstChan, int lastChan, int taps) {
    for (int c = firstChan; c <= lastChan; ++c) {
        std::fill(ir[c], ir[c] + taps, 0.0f);
        for (int k = 0; k < INTERPOLATION_ENTRIES; ++k) {
            if (w[k] == 0.0f) {
                continue;
            }
            const float* response = entryResponse(data, s, k, c, taps);
            for (int t = 0; t < taps; ++t) {
                ir[c][t] += w[k] * response[t];
            }
        }
    }
}

// The nearest entry's phase, or the weighted mean of all four.
float combinedPhase(InterpolationMethod method, const complex (*pairs)[SPECTRUM_LENGTH], const float* w,
                    int nearest, int bin) {
    if (method == InterpolationMethod_PhaseTruncation) {
        return pairs[nearest][bin].im;
    }
    float phase = 0.0f;
    for (int k = 0; k < INTERPOLATION_ENTRIES; ++k) {
        phase += w[k] * pairs[k][bin].im;
    }
    return phase;
}

// Magnitudes are blended, the phase comes from the method; an entry of weight 0
// contributes nothing, so its spectrum is not computed (the nearest entry
// always has weight).
void blendMagnitudePhase(const HRTFDataSet& data, const InterpolationSample& s, const float* w, float** ir,
                         int firstChan, int lastChan, int taps) {
    const int nearest = nearestEntry(s);
    alignas(16) float response[HRTF_LENGTH];
    alignas(16) float spectrum[HRTF_LENGTH];
    alignas(16) float work[HRTF_LENGTH];
    complex pairs[INTERPOLATION_ENTRIES][SPECTRUM_LENGTH];
    for (int c = 0; c < STEREO; ++c) {
        if (c < firstChan || c > lastChan) {
            std::fill(ir[c], ir[c] + HRTF_LENGTH, 0.0f);
            continue;
        }
        for (int k = 0; k < INTERPOLATION_ENTRIES; ++k) {
            if (w[k] == 0.0f) {
                std::fill(&pairs[k][0].re, &pairs[k][0].re + HRTF_LENGTH, 0.0f);
                continue;
            }
            std::fill(response, response + HRTF_LENGTH, 0.0f);
            std::memcpy(response, entryResponse(data, s, k, c, taps),
                        sizeof(float) * static_cast<size_t>(taps));
            const bool phaseRead = s.method == InterpolationMethod_PhaseLerp ||
                                   (s.method == InterpolationMethod_PhaseTruncation && k == nearest);
            spectrumMagnitudePhase(response, pairs[k], phaseRead);
        }
        for (int b = 0; b < SPECTRUM_LENGTH; ++b) {
            float magnitude = 0.0f;
            for (int k = 0; k < INTERPOLATION_ENTRIES; ++k) {
                magnitude += w[k] * pairs[k][b].re;
            }
            magnitude *= INVERSE_FFT_SCALE;
            if (s.method == InterpolationMethod_NoPhase) { // cos 0 and sin 0, without the trigonometry
                spectrum[2 * b] = magnitude;
                spectrum[2 * b + 1] = 0.0f;
                continue;
            }
            const double phase = combinedPhase(s.method, pairs, w, nearest, b);
            spectrum[2 * b] = static_cast<float>(magnitude * std::cos(phase));
            spectrum[2 * b + 1] = static_cast<float>(magnitude * std::sin(phase));
        }
        pffft_transform_ordered(spectrumSetup(), spectrum, response, work, PFFFT_BACKWARD);
        std::memcpy(ir[c], response, sizeof(response));
    }
}

} // namespace

float calculateAzimuth(const TRX::Vector3f& vec) {
    return std::atan2(vec.x, vec.z) * RADIANS_TO_DEGREES;
}

float calculateElevation(const TRX::Vector3f& vec) {
    return std::atan2(vec.y, std::sqrt(vec.z * vec.z + vec.x * vec.x)) * RADIANS_TO_DEGREES;
}

void vectorToDistanceAndAngles(TRX::Vector3f vector, float* distance, float* azimuth, float* elevation) {
    *distance = vector.Length();
    if (*distance > INSIDE_HEAD_RADIUS) {
        *azimuth = calculateAzimuth(vector);
        *elevation = calculateElevation(vector);
    } else {
        *azimuth = 0.0f;
        *elevation = 0.0f;
    }
}

void angleToIndex(const HRTFDataSet& data, float azimuth, float elevation, InterpolationSample* sample) {
    const HRTFDataHeader& h = data.Header;
    const float e = std::min(finiteOrZero(elevation), ELEVATION_LIMIT);
    const int ringCount = h.ElevationCount;
    const float step = (h.ElevationMaximum - h.ElevationMinimum) / static_cast<float>(ringCount - 1);

    int rings[2];
    if (e < h.ElevationMinimum) {
        rings[0] = rings[1] = 0;
    } else if (e >= h.ElevationMaximum) {
        rings[0] = rings[1] = ringCount - 1;
    } else {
        rings[0] = lowerRing((e - h.ElevationMinimum) / step, ringCount);
        rings[1] = std::min(rings[0] + 1, ringCount - 1);
    }

    const float a = wrapAzimuth(finiteOrZero(azimuth));
    for (int i = 0; i < 2; ++i) {
        const RingEntries entries = readRing(a, data.AzimuthCounts[rings[i]]);
        const int offset = ringOffset(data, rings[i]);
        sample->indices[2 * i] = offset + entries.first;
        sample->indices[2 * i + 1] = offset + entries.second;
        sample->flipped[2 * i] = entries.firstFlipped;
        sample->flipped[2 * i + 1] = entries.secondFlipped;
        sample->x[i] = entries.x;
    }

    if (e > h.ElevationMinimum && ringCount != 1) {
        const float ringElevation = h.ElevationMinimum + static_cast<float>(rings[0]) * step;
        sample->y = clampUnit((e - ringElevation) / step);
    } else {
        sample->y = 0.0f;
    }
}

void interpolateHRTF(const HRTFDataSet& data, const InterpolationSample& sample, float** ir, int firstChan,
                     int lastChan) {
    const int taps = hrtfLengthForRate(data.Header.SampleRate);
    for (int c = firstChan; c <= lastChan; ++c) {
        std::fill(ir[c] + taps, ir[c] + HRTF_LENGTH, 0.0f);
    }
    float w[INTERPOLATION_ENTRIES];
    bilinearWeights(sample, w);
    switch (sample.method) {
    case InterpolationMethod_ChooseNearest:
        chooseNearest(data, sample, ir, firstChan, lastChan, taps);
        break;
    case InterpolationMethod_Blend:
        blendAtOnsets(data, sample, w, ir, firstChan, lastChan, taps);
        break;
    case InterpolationMethod_BlendMinDelay:
        blendWithoutDelays(data, sample, w, ir, firstChan, lastChan, taps);
        break;
    case InterpolationMethod_PhaseTruncation:
    case InterpolationMethod_PhaseLerp:
    case InterpolationMethod_NoPhase:
        blendMagnitudePhase(data, sample, w, ir, firstChan, lastChan, taps);
        break;
    }
}

void convertToMagnitudePhase(const float* ir, complex* magPhase) {
    spectrumMagnitudePhase(ir, magPhase, true);
}

} // namespace TrxHQ
