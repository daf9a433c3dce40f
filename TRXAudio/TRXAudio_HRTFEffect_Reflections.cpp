/*
 * Builds the direct and room-reflection part of a binaural impulse response by the image-source
 * method in a box room. addOneVirtualSource recurses through mirror images of the source up to
 * levelMax, pruning images that would arrive too late or too quietly. It hands each level from
 * levelMin on to addOneImpulseResponse, which looks up the HRIR and interaural delays, applies
 * attenuation and mixes both ears into the caller's buffers. The direct delay and a makeup gain
 * are shared through pointers across the recursion. When level 0 is rendered it writes them before
 * its images are visited, the delay only when time of arrival is off.
 */
#include "TRXAudio_HRTFEffect_Reflections.h"

#include "TRXAudio_DspUtils.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect_SourceModels.h"
#include "TRXAudio_HRTFLookup.h"
#include "TRX_AudioShared.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TrxHQ {

namespace {

// Arrival times at or beyond this many samples fit no buffer; rejecting them
// in floating point keeps every conversion to int defined.
constexpr float kDelayLimitSamples = 1073741824.0f;

// Walls 2a and 2a+1 share axis a, so walls 0..5 map to axes 0, 0, 1, 1, 2, 2.
int axisOf(int wall) {
    return wall / 2;
}

// Open box around room.position: a point on a wall, or a coordinate that is not finite, counts as
// outside.
bool strictlyInside(const TRX::Vector3f& p, const Room& room) {
    for (int i = 0; i < 3; ++i) {
        const float half = room.dimensions[i] / 2.0f;
        if (!(p[i] > room.position[i] - half && p[i] < room.position[i] + half)) {
            return false;
        }
    }
    return true;
}

// After a wall only the opposite wall and higher walls on other axes follow,
// so that every image is generated once.
bool followsWall(int wall, int reflectionWall) {
    // After wall 2, for example, only walls 3, 4 and 5 follow; a negative reflectionWall lets
    // every wall follow.
    if (wall == reflectionWall) {
        return false;
    }
    return axisOf(wall) == axisOf(reflectionWall) || wall > reflectionWall;
}

// Samples of a 128-tap write from start that stay inside length samples.
int writableCount(int64_t start, int64_t length) {
    // Clamps length − start to 0..HRTF_LENGTH: with length 1000, a start of 950 gives 50, and a
    // start of 1000 or more gives 0.
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(length - start, HRTF_LENGTH)));
}

} // namespace

TRX::Vector3<float> reflectPointOffWall(const TRX::Vector3<float>& point, TRX::Vector3<float> roomPosition,
                                        const float* dimensions, int wall, float* gainModifier,
                                        bool* isValid) {
    *gainModifier = 1.0f;
    *isValid = false;
    // An out-of-range wall returns the point unchanged, invalid, with gain 1.
    if (wall < 0 || wall >= WallMax) {
        return point;
    }
    TRX::Vector3f r = point - roomPosition;
    const int a = axisOf(wall);
    const float halfD = dimensions[a] / 2.0f;
    float g;
    // Odd walls lie at −halfD along the axis, even walls at +halfD; g is the point's distance in
    // front of the wall, and the image lies 2g beyond the point, as far behind the wall as the
    // point is in front. With halfD 4 and r 1, an even wall gives g 3 and image 7, an odd wall g 5
    // and image −9.
    if (wall % 2 == 1) {
        g = r[a] + halfD;
        r[a] = r[a] - 2.0f * g;
    } else {
        g = halfD - r[a];
        r[a] = r[a] + 2.0f * g;
    }
    *isValid = g > 0.0f;
    // A point on or behind the wall has no valid image. Within a quarter of the room's extent from
    // the wall the gain fades linearly: with dimension 8, a g of 0.5 gives 0.25.
    const float quarterD = dimensions[a] / 4.0f;
    *gainModifier = g < quarterD ? g / quarterD : 1.0f;
    return r + roomPosition;
}

// Box centred on the origin, bounds included; a coordinate that is not finite fails.
bool isListenerInsideRoom(const TRX::Vector3<float>& pos, const float* dims) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(pos[i]) <= dims[i] / 2.0f)) {
            return false;
        }
    }
    return true;
}

void addOneVirtualSource(const TRX::Vector3<float>& position, float gain, int level, ReflectionConfig& config,
                         const HRTFDataSet& dataSet, RandomNumberGenerator* rng, int reflectionWall,
                         float* reflectionMakeupGain, int* directDelay, int* lastTouchedSample, float* irLeft,
                         float* irRight) {
    if (level >= config.levelMax) {
        return;
    }
    const HRTFContext& context = *config.context;
    const Listener& listener = context.listener;
    const bool relative = listener.forceCentered() && !context.roomAnalyzer.hasRaycastCallback();
    const TRX::Vector3f v = listener.transform(position, relative ? ListenerTransformMode_RotationOnly
                                                                  : ListenerTransformMode_Normal);

    // The direct path without time of arrival is never rejected here, since that path sets the
    // direct delay.
    if (level > 0 || config.timeOfArrivalEnabled) {
        // Room for the largest jitter, so that no jittered path outgrows the buffer.
        const float fs = static_cast<float>(context.settings.sampleRate());
        double e = std::round(fs * (v.Length() / SPEED_OF_SOUND) * MAX_RANDOMIZATION);
        if (!config.timeOfArrivalEnabled) {
            e -= *directDelay;
        }
        // A path that is not finite fails this test too.
        if (!(e < static_cast<double>(config.irLengthMax))) {
            return;
        }
    }
    if (level >= config.levelMin) {
        addOneImpulseResponse(v, gain, level, config, dataSet, rng, reflectionMakeupGain, directDelay,
                              lastTouchedSample, irLeft, irRight);
    }
    // The next level would be levelMax, which the recursion rejects, so the walls are not visited.
    if (level + 1 == config.levelMax) {
        return;
    }
    const Room& room = context.settings.room();
    // Images are generated only while the listener is strictly inside the room.
    if (!strictlyInside(listener.position(), room)) {
        return;
    }
    for (int w = 0; w < WallMax; ++w) {
        if (!followsWall(w, reflectionWall)) {
            continue;
        }
        float gainModifier;
        bool isValid;
        const TRX::Vector3f image =
            reflectPointOffWall(position, room.position, room.dimensions, w, &gainModifier, &isValid);
        if (!isValid) {
            continue;
        }
        float imageGain = gain * room.reflectionCoefficients[w];
        // The near-wall fade from reflectPointOffWall applies to first-order images only.
        if (level == 0) {
            imageGain *= gainModifier;
        }
        // An image below SILENCE is pruned along with every image that would follow it.
        if (!(imageGain < SILENCE)) {
            addOneVirtualSource(image, imageGain, level + 1, config, dataSet, rng, w, reflectionMakeupGain,
                                directDelay, lastTouchedSample, irLeft, irRight);
        }
    }
}

void addOneImpulseResponse(const TRX::Vector3<float>& position, float gain, int level,
                           ReflectionConfig& config, const HRTFDataSet& dataSet, RandomNumberGenerator* rng,
                           float* reflectionMakeupGain, int* directDelay, int* lastTouchedSample,
                           float* irLeft, float* irRight) {
    const HRTFContext& context = *config.context;
    const int fs = context.settings.sampleRate();
    float distance, azimuth, elevation;
    vectorToDistanceAndAngles(position, &distance, &azimuth, &elevation);
    float delay = static_cast<float>(fs) * (distance / SPEED_OF_SOUND);
    // Reflections only: when randomization is on and a generator is given, the delay is stretched
    // by 2% of the generator's value.
    if (level > 0 && context.settings.reverbRandomizationEnabled() && rng) {
        delay *= 1.0f + 0.02f * rng->nextValue();
    }
    // Negative, non-finite or overlong delays are dropped before the conversion to int.
    if (!(delay >= 0.0f && delay < kDelayLimitSamples)) {
        return;
    }
    const int n = static_cast<int>(std::round(delay));

    int64_t offset;
    InterpolationMethod method = InterpolationMethod_BlendMinDelay;
    if (level > 0 || config.timeOfArrivalEnabled) {
        // A direct path at 100 samples and a reflection at 340 give an offset of 240; an arrival
        // earlier than the direct path is clamped to 0. Reflections use the nearest measured
        // direction instead of a blend.
        offset = std::max<int64_t>(static_cast<int64_t>(n) - *directDelay, 0);
        if (level > 0) {
            method = InterpolationMethod_ChooseNearest;
        }
    } else {
        *directDelay = n;
        offset = 0;
    }
    // An arrival that leaves fewer than IR_MARGIN samples of buffer is skipped.
    if (offset + IR_MARGIN >= config.irLengthMax) {
        return;
    }

    float outsideness = 1.0f;
    float* hrir[2] = {config.scratch, config.scratch + HRTF_LENGTH};
    // The lookup writes both HRIRs into the first 2 × HRTF_LENGTH scratch samples and reports
    // outsideness, which getITD then uses for the per-ear delays.
    getHRTFInternal(dataSet, azimuth, elevation, distance, method, config, &outsideness, config.fftSetup,
                    config.coefs, hrir, level);
    int itd[2] = {0, 0};
    getITD(position, context.snowmanConfig, fs, outsideness, itd);

    const float a = trxAudioShared_CalculateInverseSquaredAttenuationNX3D(distance, config.radius,
                                                                          config.rangeMin, config.rangeMax);
    float p;
    // Inverse-squared mode applies the attenuation to every path. Otherwise the direct path plays
    // at unit gain and stores 1/a, and reflections get a times that makeup, keeping their level
    // relative to the direct path: a direct a of 0.25 and a reflection a of 0.1 give 0.4. A zero a
    // on the direct path zeroes every later reflection.
    if (config.mode == AttenuationMode_InverseSquared) {
        p = a;
    } else if (level == 0) {
        *reflectionMakeupGain = a == 0.0f ? 0.0f : 1.0f / a;
        p = 1.0f;
    } else {
        p = a * *reflectionMakeupGain;
    }
    p *= gain;
    // Gains at or below SILENCE, or not numbers, add nothing.
    if (!(p > SILENCE)) {
        return;
    }

    // Each ear writes only what fits behind its interaural delay.
    const int64_t length = config.irLengthMax;
    float* out[2] = {irLeft, irRight};
    // Each ear is also scaled by its near-field ILD from the configuration.
    for (int e = 0; e < 2; ++e) {
        const int64_t start = offset + itd[e];
        const int count = writableCount(start, length);
        if (count > 0) {
            Dsp::mixMono(hrir[e], out[e] + start, static_cast<size_t>(count), p * config.NFstates.ILDs[e]);
        }
    }
    // lastTouchedSample only grows: it takes the end of the unshifted write plus the larger
    // interaural delay, capped at the buffer length.
    const int64_t touched =
        std::min<int64_t>(offset + writableCount(offset, length) + std::max(itd[0], itd[1]), length);
    *lastTouchedSample = static_cast<int>(std::max<int64_t>(*lastTouchedSample, touched));
}

} // namespace TrxHQ
