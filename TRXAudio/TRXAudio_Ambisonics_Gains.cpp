#include "TRXAudio_Ambisonics.h"

#include <algorithm>
#include <cmath>

namespace TrxHQ {

namespace {

constexpr int kTableLength = 16;
// FuMa's W X Y Z R S T U V K L M N O P Q in ACN order; AmbiX is ACN itself.
constexpr int kFumaToAcn[kTableLength] = {0, 3, 1, 2, 6, 7, 5, 8, 4, 12, 13, 11, 14, 10, 15, 9};
// FuMa weights W alone: down by sqrt(2) when encoding, up by it when decoding.
constexpr float kFumaEncoderW = 0.70710677f;
constexpr float kFumaDecoderW = 1.4142135f;

// pi/2 as the single-precision constant the elevation was always measured with.
constexpr double kHalfPi = static_cast<double>(1.5707963705062866f);

float elevation(float y) {
    return static_cast<float>(kHalfPi - std::acos(static_cast<double>(y)));
}

// Channel c carries harmonic mapping[c] with weight 1, FuMa's W weighted by fumaW.
void harmonicsToChannels(const TRX_QLB::AmbiCoefGenerator& generator, TrxHQ_AmbisonicFormat format,
                         float fumaW, int channels, float* gains) {
    const bool fuma = format == TrxHQ_AmbisonicFormat_FuMa;
    channels = std::min(channels, kTableLength);
    for (int c = 0; c < channels; ++c) {
        const float weight = fuma && c == 0 ? fumaW : 1.0f;
        gains[c] = generator.getSphericalHarmonic(fuma ? kFumaToAcn[c] : c) * weight;
    }
}

} // namespace

void calculateAmbisonicGains(const TRX::Vector3f& direction, TrxHQ_AmbisonicFormat format, int channels,
                             TRX_QLB::AmbiCoefGenerator* generator, float* gains) {
    // Azimuth counter-clockwise from the front (z forward, x right): left is positive.
    const float theta = -std::atan2(direction.x, direction.z);
    generator->setThetaPhi(theta, elevation(direction.y));
    harmonicsToChannels(*generator, format, kFumaDecoderW, channels, gains);
}

void CalculateAmbisonicGainsFirstOrder(TrxHQ_AmbisonicFormat format, TRX::Vector3f direction, float* gains) {
    const TRX::Vector3f d = direction.Normalized();
    if (format == TrxHQ_AmbisonicFormat_AmbiX) {
        const float g[4] = {1.0f, -d.x, d.y, -d.z};
        std::copy(g, g + 4, gains);
    } else if (format == TrxHQ_AmbisonicFormat_FuMa) {
        const float g[4] = {kFumaEncoderW, -d.z, -d.x, d.y};
        std::copy(g, g + 4, gains);
    }
}

void CalculateAmbisonicGainsHigherOrder(TrxHQ_AmbisonicFormat format, int order, TRX::Vector3f direction,
                                        float* gains) {
    if (order < 0 || order > AMBISONIC_ORDER_MAXIMUM) {
        return;
    }
    const int channels = (order + 1) * (order + 1);
    if (direction.LengthSq() == 0.0f) {
        // No direction: the omnidirectional part alone, as the first-order form gives.
        std::fill(gains, gains + channels, 0.0f);
        gains[0] = format == TrxHQ_AmbisonicFormat_FuMa ? kFumaEncoderW : 1.0f;
        return;
    }
    TRX_QLB::AmbiCoefGenerator generator;
    generator.init(order);
    // The interface frame's front is -z.
    generator.setThetaPhi(-std::atan2(direction.x, -direction.z), elevation(direction.y));
    harmonicsToChannels(generator, format, kFumaEncoderW, channels, gains);
}

void AmbisonicStream::monoToAmbisonic(const float* inMono, const TRX::Vector3f& position,
                                      TrxHQ_AmbisonicFormat format, int ambisonicOrder, float* outAmbisonic,
                                      int length) {
    const int channels = (ambisonicOrder + 1) * (ambisonicOrder + 1);
    const TRX::Vector3f d = position.Normalized();
    float gains[kTableLength] = {};
    if (ambisonicOrder == 1) {
        CalculateAmbisonicGainsFirstOrder(format, d, gains);
    } else {
        CalculateAmbisonicGainsHigherOrder(format, ambisonicOrder, d, gains);
    }
    const int written = std::min(channels, kTableLength);
    for (int i = 0; i < length; ++i) {
        float* frame = outAmbisonic + static_cast<size_t>(i) * channels;
        for (int c = 0; c < written; ++c) {
            frame[c] = inMono[i] * gains[c];
        }
    }
}

} // namespace TrxHQ
