/*
 * Decodes an interleaved ambisonic stream to binaural stereo in one of three ways, chosen per
 * block by the layout value: the first channel alone, a spherical-harmonic renderer, or virtual
 * speakers on fixed unit-vector layouts. The speaker path takes each speaker in turn through three
 * scratch slices. The channels are weighted into a mono feed, the speaker's own renderer turns
 * that feed into a stereo pair, and the pair is added to the outputs. The orientation is kept in
 * the spherical-harmonic renderer and also turns the speaker directions.
 */
#include "TRXAudio_Ambisonics.h"

#include "TRXAudio_DspUtils.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFDataset.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace TrxHQ {

namespace {

constexpr float c = 0.57735026f;  // cube corners, dodecahedron
constexpr float ia = 0.52573115f; // icosahedron
constexpr float ib = 0.85065085f; // icosahedron
constexpr float dp = 0.35682207f; // dodecahedron
constexpr float dq = 0.93417233f; // dodecahedron

// Listener frame: x right, y up, z forward.
constexpr float layoutFrontOnly[][3] = {{0, 0, 1}};
constexpr float layoutOctahedron[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr float layoutCube[][3] = {{c, c, c},  {c, c, -c},  {c, -c, c},  {c, -c, -c},
                                   {-c, c, c}, {-c, c, -c}, {-c, -c, c}, {-c, -c, -c}};
constexpr float layoutIcosahedron[][3] = {{0, ia, -ib}, {ia, ib, 0},   {-ia, ib, 0}, {0, ia, ib},
                                          {0, -ia, ib}, {-ib, 0, ia},  {ib, 0, ia},  {0, -ia, -ib},
                                          {ib, 0, -ia}, {-ib, 0, -ia}, {ia, -ib, 0}, {-ia, -ib, 0}};
constexpr float layoutDodecahedron[][3] = {
    {dp, 0, dq},  {-dp, 0, dq}, {-c, c, c},    {0, dq, dp},  {c, c, c},     {c, -c, c},  {0, -dq, dp},
    {-c, -c, c},  {dp, 0, -dq}, {-dp, 0, -dq}, {-c, -c, -c}, {0, -dq, -dp}, {c, -c, -c}, {c, c, -c},
    {0, dq, -dp}, {-c, c, -c},  {dq, dp, 0},   {-dq, dp, 0}, {-dq, -dp, 0}, {dq, -dp, 0}};
// Stored as measured, with their small asymmetries.
constexpr float layout20PointElectron[][3] = {{0.996312f, 0.0858023f, 0},
                                              {0.572465f, 0.819929f, 0},
                                              {-0.572465f, 0.819929f, 0},
                                              {-0.423849f, -0.905733f, 0},
                                              {0.423849f, -0.905733f, 0},
                                              {-0.996312f, 0.0858023f, 0},
                                              {0, 0, 1},
                                              {0, 0.837228f, 0.546854f},
                                              {0, 0.837228f, -0.546854f},
                                              {0, 0, -1},
                                              {0, -0.724367f, -0.689414f},
                                              {0, -0.724368f, 0.689414f},
                                              {-0.62732f, 0.362184f, 0.689415f},
                                              {0.72506f, -0.418614f, -0.546856f},
                                              {-0.62732f, 0.362184f, -0.689414f},
                                              {-0.72506f, -0.418613f, 0.546856f},
                                              {0.62732f, 0.362184f, 0.689414f},
                                              {0.62732f, 0.362184f, -0.689415f},
                                              {-0.72506f, -0.418613f, -0.546856f},
                                              {0.72506f, -0.418613f, 0.546856f}};

// Wraps a constant point table as a layout view; the count comes from the array bound.
template <size_t N> constexpr AmbisonicStream::SpeakerLayout layout(const float (&points)[N][3]) {
    return {&points[0][0], static_cast<int>(N)};
}

// The speaker feed's weight: 0.707 as stored, not 1/sqrt(2), over sqrt of the count.
constexpr float kSpeakerGain = 0.707f;

// Expands the index pack so that each of the N array elements is built as HRTFEffect(true); the
// index only sets how many there are.
template <size_t... I> std::array<HRTFEffect, sizeof...(I)> simpleRenderers(std::index_sequence<I...>) {
    return {{(static_cast<void>(I), HRTFEffect(true))...}};
}

// An allocation failure or a count beyond int throws std::bad_alloc, so a constructed stream
// always owns its scratch. Example: 512 samples and 4 channels give 2048 floats.
float* allocScratch(int bufferLength, int channels) {
    const long long count = static_cast<long long>(bufferLength) * channels;
    float* samples = count <= INT_MAX ? ka_AllocSamples(static_cast<int>(count)) : nullptr;
    if (!samples) {
        throw std::bad_alloc();
    }
    return samples;
}

} // namespace

// Indexed directly by the layout value, so the entries must stay in the order of that enumeration.
const AmbisonicStream::SpeakerLayout AmbisonicStream::layouts[LAYOUT_COUNT] = {
    layout(layoutFrontOnly),   layout(layoutOctahedron),   layout(layoutCube),
    layout(layoutIcosahedron), layout(layoutDodecahedron), layout(layout20PointElectron),
};

// scratch_ is sized from channelCount_, which the class declares earlier; reordering those members
// would allocate from an unset count.
AmbisonicStream::AmbisonicStream(HRTFContext* context, int bufferLength, int ambisonicOrder,
                                 TrxHQ_AmbisonicFormat format)
    : context_(context), bufferLength_(bufferLength), ambisonicHRTF_(true),
      virtualSpeakers_(simpleRenderers(std::make_index_sequence<SPEAKER_COUNT_MAX>())),
      channelCount_(ambisonicChannelCount(ambisonicOrder)), format_(format),
      scratch_(allocScratch(bufferLength, channelCount_)) {
    for (HRTFEffect& speaker : virtualSpeakers_) {
        // Each speaker is a mono renderer with no reflections and no distance attenuation, so only
        // its direction, at unit distance from the listener, shapes the feed.
        speaker.init(context, ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
        speaker.setReflectionsEnabled(false);
        speaker.setAttenuationSettings(1.0f, 100.0f, AttenuationMode_None, 0.0f, 1.0f);
    }
    ambisonicHRTF_.init(context, ConvolutionMode_Ambi, ambisonicOrder, format);
    // Built at the maximum order, because the gain calculation needs a generator of order 2 or
    // more.
    coefGen_.init(AMBISONIC_ORDER_MAXIMUM);
}

AmbisonicStream::~AmbisonicStream() = default;

void AmbisonicStream::reset() {
    for (HRTFEffect& speaker : virtualSpeakers_) {
        // The position is saved around the reset so that speaker directions survive it.
        const TRX::Vector3f position = speaker.position();
        speaker.reset();
        speaker.setPosition(position);
    }
    ambisonicHRTF_.reset();
}

bool AmbisonicStream::process(const float* in, float* outLeft, float* outRight, int length) {
    // Checked before any decoding, so a refused call writes nothing.
    if (length < 0 || length > bufferLength_) {
        return false;
    }
    switch (layoutIndex_) {
    case trxAudioAmbisonicSpeakerLayout_Mono:
        decodeMono(in, outLeft, outRight, length);
        break;
    case trxAudioAmbisonicSpeakerLayout_SphericalHarmonics:
        decodeSphericalHarmonics(in, outLeft, outRight, length);
        break;
    // Every other value, negative ones included, goes to the speaker decoder; a value with no
    // layout has zero speakers and decodes to silence.
    default:
        decodeSpeakers(in, outLeft, outRight, length);
        break;
    }
    return true;
}

void AmbisonicStream::decodeMono(const float* in, float* outLeft, float* outRight, int length) const {
    for (int i = 0; i < length; ++i) {
        // Only channel 0 of each frame is read and halved into both ears; with 4 channels, the
        // frames start at in[0], in[4] and in[8].
        outLeft[i] = outRight[i] = 0.5f * in[static_cast<size_t>(i) * channelCount_];
    }
}

void AmbisonicStream::decodeSphericalHarmonics(const float* in, float* outLeft, float* outRight, int length) {
    ambisonicHRTF_.updateAmbisonicRotation();
    ambisonicHRTF_.process(in, channelCount_, outLeft, outRight, length);
    Dsp::ampMono(outLeft, outLeft, static_cast<size_t>(length), NORMALIZATION_GAIN);
    Dsp::ampMono(outRight, outRight, static_cast<size_t>(length), NORMALIZATION_GAIN);
}

void AmbisonicStream::decodeSpeakers(const float* in, float* outLeft, float* outRight, int length) {
    const size_t n = static_cast<size_t>(length);
    // Cleared first because each speaker's pair is added onto the outputs.
    std::memset(outLeft, 0, n * sizeof(float));
    std::memset(outRight, 0, n * sizeof(float));
    const int count = speakerCount();
    if (count == 0) {
        return;
    }
    const SpeakerLayout& layout = layouts[layoutIndex_];
    // The speakers sit around the listener, wherever it stands.
    const TRX::Vector3f listener = context_ ? context_->listener.position() : TRX::Vector3f();
    for (int k = 0; k < count; ++k) {
        const TRX::Vector3f point = layout.getSpeakerPosition(k);
        mixSpeakerFeed(point, count, in, length);
        // The gains sample the field in the stream's own frame; the speaker
        // sounds from the direction the orientation turns that point to.
        HRTFEffect& speaker = virtualSpeakers_[k];
        speaker.setPosition(listener + rotatedPoint(point));
        // Slice 0 carries the feed into the renderer, and slices 1 and 2 receive its stereo
        // output, which is then summed into the outputs.
        speaker.process(slice(0), MONO, slice(1), slice(2), length);
        Dsp::accumulateSignals(slice(1), outLeft, n);
        Dsp::accumulateSignals(slice(2), outRight, n);
    }
}

void AmbisonicStream::mixSpeakerFeed(const TRX::Vector3f& point, int speakers, const float* in, int length) {
    float gains[AMBISONIC_CHANNEL_MAXIMUM] = {};
    // Channels beyond AMBISONIC_CHANNEL_MAXIMUM get no gain, but frames are still stepped by the
    // full channelCount_.
    const int channels = std::min(channelCount_, AMBISONIC_CHANNEL_MAXIMUM);
    calculateAmbisonicGains(point, format_, channels, &coefGen_, gains);
    // Example: the 8-speaker cube gives 0.707 / sqrt(8) = 0.25, and 20 speakers give about 0.158.
    const float scale = kSpeakerGain / std::sqrt(static_cast<float>(speakers));
    float* feed = slice(0);
    for (int i = 0; i < length; ++i) {
        const float* frame = in + static_cast<size_t>(i) * channelCount_;
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch) {
            sum += gains[ch] * frame[ch] * scale;
        }
        feed[i] = sum;
    }
}

TRX::Vector3f AmbisonicStream::rotatedPoint(const TRX::Vector3f& p) const {
    // Rows right, up, look: x * right + y * up + z * look.
    return ambisonicHRTF_.ambisonicRotation().Transposed() * p;
}

void AmbisonicStream::setOrientation(const TRX::Vector3f& look, const TRX::Vector3f& up) {
    ambisonicHRTF_.setAmbisonicRotation(look, up);
}

void AmbisonicStream::getOrientation(TRX::Vector3f* look, TRX::Vector3f* up) const {
    ambisonicHRTF_.getAmbisonicRotation(look, up);
}

bool AmbisonicStream::setSpeakerLayout(trxAudioAmbisonicSpeakerLayout layout) {
    // Only the upper bound is checked; negative values are stored, and speakerCount maps them to
    // 0.
    if (layout >= LAYOUT_COUNT) {
        return false;
    }
    layoutIndex_ = layout;
    return true;
}

int AmbisonicStream::speakerCount() const {
    return layoutIndex_ >= 0 && layoutIndex_ < LAYOUT_COUNT ? layouts[layoutIndex_].count : 0;
}

bool AmbisonicStream::getSpeakerPosition(int i, TRX::Vector3f* position) const {
    if (i < 0 || i >= speakerCount()) {
        return false;
    }
    *position = rotatedPoint(layouts[layoutIndex_].getSpeakerPosition(i));
    return true;
}

} // namespace TrxHQ
