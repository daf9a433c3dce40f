#pragma once

#include "AmbiCoefGenerator.h"
#include "Platforms/TRXAudio_Platform.h"
#include "TRXAudio_Constants.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_Math.h"
#include "TRX_AudioTypes.h"

#include <array>
#include <memory>

namespace TrxHQ {

struct HRTFContext;

// Decodes interleaved first- or second-order ambisonics into binaural stereo:
// the omnidirectional channel alone (Mono), spherical-harmonic HRTF filters
// (SphericalHarmonics) or virtual loudspeakers on a fixed layout, each a simple
// renderer fed a weighted mix of the channels. One caller drives a stream at a
// time; its renderers take the engine lock themselves.
class AmbisonicStream {
public:
    struct SpeakerLayout {
        const float* points; // x, y, z per speaker, unit length, listener frame
        int count;
        TRX::Vector3f getSpeakerPosition(int i) const {
            return {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        }
    };

    static constexpr int SPEAKER_COUNT_MAX = 20;
    static constexpr int LAYOUT_COUNT = 6;
    static const SpeakerLayout layouts[LAYOUT_COUNT];

    // ambisonicOrder 1 or 2, format FuMa or AmbiX; the context must outlive the stream.
    AmbisonicStream(HRTFContext* context, int bufferLength, int ambisonicOrder, TrxHQ_AmbisonicFormat format);
    AmbisonicStream(const AmbisonicStream&) = delete;
    AmbisonicStream& operator=(const AmbisonicStream&) = delete;
    ~AmbisonicStream();

    // Clears every renderer; speaker positions, orientation and layout survive.
    void reset();
    // Decodes length frames of channelCount() interleaved channels, overwriting
    // both outputs. A length outside 0..bufferLength() is refused (false) and
    // nothing is written.
    bool process(const float* in, float* outLeft, float* outRight, int length);

    // Rows of the sound field's orientation: look, up and up x look, not normalised.
    void setOrientation(const TRX::Vector3f& look, const TRX::Vector3f& up);
    void getOrientation(TRX::Vector3f* look, TRX::Vector3f* up) const;

    // Values above the last speaker layout are refused (false); values below
    // Mono are kept and decode to silence.
    bool setSpeakerLayout(trxAudioAmbisonicSpeakerLayout layout);
    trxAudioAmbisonicSpeakerLayout speakerLayout() const { return layoutIndex_; }
    // 0 for any value that is not a speaker layout.
    int speakerCount() const;
    // Direction of speaker i of the current layout turned by the orientation,
    // engine frame. Refused (false, nothing written) without such a speaker.
    bool getSpeakerPosition(int i, TRX::Vector3f* position) const;

    int channelCount() const { return channelCount_; }
    int bufferLength() const { return bufferLength_; }

    // Pans a mono signal into length frames of (ambisonicOrder + 1)^2 channels,
    // overwriting them. The direction is in the interface frame (front = -z);
    // a zero direction encodes the omnidirectional channel alone.
    static void monoToAmbisonic(const float* inMono, const TRX::Vector3f& position,
                                TrxHQ_AmbisonicFormat format, int ambisonicOrder, float* outAmbisonic,
                                int length);

private:
    struct SampleDeleter {
        void operator()(float* samples) const { ka_FreeSamples(samples); }
    };

    TRX::Vector3f rotatedPoint(const TRX::Vector3f& p) const;
    void decodeMono(const float* in, float* outLeft, float* outRight, int length) const;
    void decodeSphericalHarmonics(const float* in, float* outLeft, float* outRight, int length);
    void decodeSpeakers(const float* in, float* outLeft, float* outRight, int length);
    // Speaker k's mix of one block into the feed slice.
    void mixSpeakerFeed(const TRX::Vector3f& point, int speakers, const float* in, int length);
    float* slice(int i) const { return scratch_.get() + static_cast<size_t>(i) * bufferLength_; }

    HRTFContext* context_;
    int bufferLength_;
    HRTFEffect ambisonicHRTF_;
    std::array<HRTFEffect, SPEAKER_COUNT_MAX> virtualSpeakers_;
    trxAudioAmbisonicSpeakerLayout layoutIndex_ = trxAudioAmbisonicSpeakerLayout_SphericalHarmonics;
    int channelCount_;
    TrxHQ_AmbisonicFormat format_;
    // Slices of bufferLength_ samples: the speaker feed, its left and right output.
    std::unique_ptr<float[], SampleDeleter> scratch_;
    TRX_QLB::AmbiCoefGenerator coefGen_;
};

// Decoder gains of `channels` input channels (at most 16) for a unit direction
// in the engine frame (z forward), from a generator of order 2 or more.
void calculateAmbisonicGains(const TRX::Vector3f& direction, TrxHQ_AmbisonicFormat format, int channels,
                             TRX_QLB::AmbiCoefGenerator* generator, float* gains);
// Encoder gains for a direction in the interface frame (z backward): four in
// closed form; a zero direction gives the omnidirectional channel alone.
void CalculateAmbisonicGainsFirstOrder(TrxHQ_AmbisonicFormat format, TRX::Vector3f direction, float* gains);
// (order + 1)^2 encoder gains for orders 0 to 2; other orders write nothing.
void CalculateAmbisonicGainsHigherOrder(TrxHQ_AmbisonicFormat format, int order, TRX::Vector3f direction,
                                        float* gains);

} // namespace TrxHQ
