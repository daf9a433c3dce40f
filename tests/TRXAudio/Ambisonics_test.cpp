/*
 * Checks ambisonic encoding gains, decoding gains and AmbisonicStream rendering. Closed-form SN3D
 * harmonics, reordered through kFumaToAcn and with W reweighted for FuMa, are the reference for
 * monoToAmbisonic, which takes the interface frame, and for calculateAmbisonicGains, which takes
 * the engine frame. The stream tests share one HRTFContext fixture and compare each stream's
 * output with HRTFEffect references built from that context. The spherical-harmonics layout is
 * compared with an ambisonic-mode effect scaled by 0.4, and the speaker layouts with sums of
 * standalone mono speakers fed the decoder's gains. Other tests cover keeping idle speakers' state
 * across a layout switch, reset, and refusing out-of-range layouts, indices and lengths.
 */
#include "TRXAudio_Ambisonics.h"
#include "TRXAudio_HRTFContext.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using TRX::Vector3f;
using TrxHQ::AmbisonicStream;

constexpr TrxHQ_AmbisonicFormat kFormats[] = {TrxHQ_AmbisonicFormat_FuMa, TrxHQ_AmbisonicFormat_AmbiX};
// Entry c is the ACN index that FuMa channel c carries. For example, FuMa channel 1 (X) reads ACN
// 3, and channel 4 reads ACN 6, the (3Z^2-1)/2 term.
constexpr int kFumaToAcn[9] = {0, 3, 1, 2, 6, 7, 5, 8, 4};

int channelsOf(int order) {
    // Order 1 gives 4 channels and order 2 gives 9.
    return (order + 1) * (order + 1);
}

// The order-2 harmonics (SN3D, ACN, no Condon-Shortley phase) of a unit
// vector in ambisonic axes: X forward, Y left, Z up.
std::vector<double> harmonics(double ax, double ay, double az) {
    const double r3 = std::sqrt(3.0);
    return {1,
            ay,
            az,
            ax,
            r3 * ax * ay,
            r3 * ay * az,
            (3 * az * az - 1) / 2,
            r3 * ax * az,
            r3 / 2 * (ax * ax - ay * ay)};
}

// Engine frame: x right, y up, z forward.
std::vector<double> harmonicsOfEngineDirection(const Vector3f& d) {
    // Engine forward z becomes ambisonic X, engine right x becomes -Y, and engine up y becomes Z.
    // For example, engine left (-1,0,0) gives ay = 1.
    return harmonics(d.z, -d.x, d.y);
}

// The channel values a format carries for the ACN harmonics h; FuMa scales W by fumaW.
std::vector<double> inFormat(const std::vector<double>& h, TrxHQ_AmbisonicFormat format, int channels,
                             double fumaW) {
    std::vector<double> out(channels);
    for (int c = 0; c < channels; ++c) {
        const bool fuma = format == TrxHQ_AmbisonicFormat_FuMa;
        // Only FuMa's W is rescaled. Front at order 1 in FuMa gives {fumaW, 1, 0, 0}, because
        // channel 1 maps to ACN 3 (X = 1) and channels 2 and 3 map to Y and Z, both 0.
        out[c] = h[fuma ? kFumaToAcn[c] : c] * (fuma && c == 0 ? fumaW : 1.0);
    }
    return out;
}

// Encodes one unit sample; the encoder takes the interface frame (z backward).
std::vector<float> encode(const Vector3f& interfaceDirection, TrxHQ_AmbisonicFormat format, int order) {
    // The -99 fill makes any channel the encoder leaves unwritten fail the comparison, and with
    // one input sample exactly one frame is written.
    std::vector<float> out(channelsOf(order), -99.0f);
    const float one = 1.0f;
    AmbisonicStream::monoToAmbisonic(&one, interfaceDirection, format, order, out.data(), 1);
    return out;
}

std::vector<float> decoderGains(const Vector3f& engineDirection, TrxHQ_AmbisonicFormat format, int order) {
    TRX_QLB::AmbiCoefGenerator generator;
    generator.init(2);
    std::vector<float> gains(channelsOf(order), -99.0f);
    // The gain count passed is the channel count of the order, so the order-1 call must write only
    // the first 4 entries.
    TrxHQ::calculateAmbisonicGains(engineDirection, format, channelsOf(order), &generator, gains.data());
    return gains;
}

Vector3f mirrored(const Vector3f& d) {
    // Negating z turns the engine frame (z forward) into the interface frame (z backward) that the
    // encoder expects.
    return {d.x, d.y, -d.z};
}

} // namespace

TEST(AmbisonicGains, EncoderAndDecoderMatchClosedForms) {
    // (1/3, 2/3, -2/3) has length 1 because 1/9 + 4/9 + 4/9 = 1, so all four directions are unit
    // vectors.
    const float third = 1.0f / 3.0f;
    const Vector3f directions[] = {
        {0, 0, 1},                      // front
        {-1, 0, 0},                     // left
        {0, 1, 0},                      // up
        {third, 2 * third, -2 * third}, // right, up and behind
    };
    for (const Vector3f& d : directions) {
        const std::vector<double> h = harmonicsOfEngineDirection(d);
        for (TrxHQ_AmbisonicFormat format : kFormats) {
            for (int order = 1; order <= 2; ++order) {
                SCOPED_TRACE(testing::Message() << "(" << d.x << "," << d.y << "," << d.z << ") format "
                                                << format << " order " << order);
                const std::vector<double> encoded =
                    inFormat(h, format, channelsOf(order), 1 / std::sqrt(2.0));
                const std::vector<double> decoded = inFormat(h, format, channelsOf(order), std::sqrt(2.0));
                const std::vector<float> enc = encode(mirrored(d), format, order);
                const std::vector<float> dec = decoderGains(d, format, order);
                for (int c = 0; c < channelsOf(order); ++c) {
                    EXPECT_NEAR(enc[c], encoded[c], 2e-7) << "encoder channel " << c;
                    EXPECT_NEAR(dec[c], decoded[c], 2e-7) << "decoder channel " << c;
                }
            }
        }
    }
}

TEST(AmbisonicGains, EncoderAtMirroredDirectionEqualsDecoder) {
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        const Vector3f d = Vector3f(n(rng), n(rng), n(rng)).Normalized();
        for (TrxHQ_AmbisonicFormat format : kFormats) {
            // Only W is weighted differently: down by sqrt(2) to encode, up by it to decode.
            const float wRatio = format == TrxHQ_AmbisonicFormat_FuMa ? 2.0f : 1.0f;
            for (int order = 1; order <= 2; ++order) {
                // The encoder normalises what it is given.
                const std::vector<float> enc = encode(mirrored(d) * 2.5f, format, order);
                const std::vector<float> dec = decoderGains(d, format, order);
                for (int c = 0; c < channelsOf(order); ++c) {
                    EXPECT_NEAR(dec[c], enc[c] * (c == 0 ? wRatio : 1.0f), 1e-5f)
                        << "trial " << trial << " format " << format << " order " << order << " channel "
                        << c;
                }
            }
        }
    }
}

TEST(AmbisonicGains, ZeroDirectionEncodesOnlyTheOmnidirectionalPart) {
    for (TrxHQ_AmbisonicFormat format : kFormats) {
        // 0.70710677 is 1/sqrt(2) rounded to float. The exact equality below requires the encoder
        // to produce exactly this W, with every other channel exactly zero.
        const float w = format == TrxHQ_AmbisonicFormat_FuMa ? 0.70710677f : 1.0f;
        for (int order = 1; order <= 2; ++order) {
            const std::vector<float> enc = encode({0, 0, 0}, format, order);
            EXPECT_EQ(enc[0], w) << format << "/" << order;
            for (int c = 1; c < channelsOf(order); ++c) {
                EXPECT_EQ(enc[c], 0.0f) << format << "/" << order << " channel " << c;
            }
        }
    }
}

TEST(AmbisonicGains, MonoToAmbisonicWritesOneFramePerSample) {
    const float in[3] = {0.5f, -2.0f, 0.25f};
    const Vector3f direction(0.3f, -0.4f, 0.5f);
    const std::vector<float> gains = encode(direction, TrxHQ_AmbisonicFormat_AmbiX, 2);
    // 3 frames of 9 channels fill 27 floats. The extra float at index 27 is a guard, and it must
    // still hold -99 afterwards.
    std::vector<float> out(3 * 9 + 1, -99.0f);
    AmbisonicStream::monoToAmbisonic(in, direction, TrxHQ_AmbisonicFormat_AmbiX, 2, out.data(), 3);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 9; ++c) {
            // Output is interleaved frame by frame, and each value must equal the input sample
            // times the single-sample gain exactly.
            EXPECT_EQ(out[i * 9 + c], in[i] * gains[c]) << i << "/" << c;
        }
    }
    EXPECT_EQ(out[27], -99.0f);
}

TEST(AmbisonicGains, HigherOrderEncoderWritesNothingAboveOrderTwo) {
    // Order 3 would need 16 channels. The test expects the call to leave every entry at -99.
    std::vector<float> gains(16, -99.0f);
    TrxHQ::CalculateAmbisonicGainsHigherOrder(TrxHQ_AmbisonicFormat_AmbiX, 3, {0, 0, -1}, gains.data());
    for (float g : gains) {
        EXPECT_EQ(g, -99.0f);
    }
}

namespace {

using TrxHQ::HRTFContext;
using TrxHQ::HRTFEffect;

// The rate and block size configure the context and are the default stream length, so each decode
// in these tests processes 256 frames.
constexpr int kRate = 48000;
constexpr int kBlock = 256;

using Signal = std::vector<float>;

struct Stereo {
    Signal left, right;
};

Stereo silence(int length = kBlock) {
    return {Signal(length, 0.0f), Signal(length, 0.0f)};
}

void expectNear(const Stereo& actual, const Stereo& expected, float tolerance) {
    // Only the left sizes are compared, and ASSERT stops at the first mismatched sample, naming
    // the ear and the index.
    ASSERT_EQ(actual.left.size(), expected.left.size());
    for (size_t i = 0; i < actual.left.size(); ++i) {
        ASSERT_NEAR(actual.left[i], expected.left[i], tolerance) << "left " << i;
        ASSERT_NEAR(actual.right[i], expected.right[i], tolerance) << "right " << i;
    }
}

double energy(const Stereo& s) {
    double e = 0;
    for (size_t i = 0; i < s.left.size(); ++i) {
        // The sum of squares over both ears is accumulated in double so that long blocks do not
        // lose precision.
        e += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    }
    return e;
}

Stereo decode(AmbisonicStream& stream, const Signal& block) {
    // The frame count is the interleaved length divided by the stream's channel count; 256 * 9
    // floats with 9 channels gives 256 frames.
    Stereo out = silence(static_cast<int>(block.size()) / stream.channelCount());
    EXPECT_TRUE(
        stream.process(block.data(), out.left.data(), out.right.data(), static_cast<int>(out.left.size())));
    return out;
}

// A virtual speaker as the stream sets it up, standing alone.
std::unique_ptr<HRTFEffect> makeSpeaker(HRTFContext& context) {
    auto speaker = std::make_unique<HRTFEffect>(true);
    speaker->init(&context, TrxHQ::ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
    speaker->setReflectionsEnabled(false);
    speaker->setAttenuationSettings(1.0f, 100.0f, AttenuationMode_None, 0.0f, 1.0f);
    return speaker;
}

Stereo renderSpeaker(HRTFEffect& speaker, const Vector3f& position, const Signal& feed) {
    Stereo out = silence(static_cast<int>(feed.size()));
    // The position is set before processing, so the first block already renders from it.
    speaker.setPosition(position);
    speaker.process(feed.data(), 1, out.left.data(), out.right.data(), static_cast<int>(feed.size()));
    return out;
}

class AmbisonicStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets a fresh context: rate and block size, an HRTF manager at the same rate,
        // and a head radius of 0.078.
        context.settings.setSettings(kRate, kBlock);
        context.hrtfManager.init(kRate);
        context.snowmanConfig.headRadius = 0.078f;
    }
    std::unique_ptr<AmbisonicStream> makeStream(int order, TrxHQ_AmbisonicFormat format,
                                                int length = kBlock) {
        // length caps the frames that one process call accepts; the refusal test shows a stream of
        // 64 rejecting 65.
        return std::make_unique<AmbisonicStream>(&context, length, order, format);
    }
    void placeListener(const Vector3f& position) {
        // The listener is placed at position and faces engine forward (0,0,1) with up (0,1,0).
        context.listener.setOrientation(position, {0, 0, 1}, {0, 1, 0});
    }
    HRTFContext context;
};

} // namespace

TEST_F(AmbisonicStreamTest, MonoLayoutIsHalfOfW) {
    for (TrxHQ_AmbisonicFormat format : kFormats) {
        for (int order = 1; order <= 2; ++order) {
            auto stream = makeStream(order, format);
            ASSERT_TRUE(stream->setSpeakerLayout(trxAudioAmbisonicSpeakerLayout_Mono));
            stream->setOrientation({1, 0, 0}, {0, 1, 0}); // ignored
            const Signal in = noise(size_t(kBlock) * channelsOf(order), 3);
            const Stereo out = decode(*stream, in);
            for (int i = 0; i < kBlock; ++i) {
                // In both formats the output is exactly half of channel 0 of each frame, on both
                // ears, even for FuMa, whose W carries a different weight.
                ASSERT_EQ(out.left[i], 0.5f * in[size_t(i) * channelsOf(order)]) << i;
                ASSERT_EQ(out.right[i], out.left[i]) << i;
            }
        }
    }
}

TEST_F(AmbisonicStreamTest, NewStreamDecodesThroughTheHarmonicFiltersTimesPointFour) {
    const int order = 2;
    auto stream = makeStream(order, TrxHQ_AmbisonicFormat_FuMa);
    // A stream that has been given no layout starts with the spherical-harmonics layout.
    EXPECT_EQ(stream->speakerLayout(), trxAudioAmbisonicSpeakerLayout_SphericalHarmonics);
    HRTFEffect reference(true);
    reference.init(&context, TrxHQ::ConvolutionMode_Ambi, order, TrxHQ_AmbisonicFormat_FuMa);
    const Vector3f look = Vector3f(1, 0, 1).Normalized(), up(0, 1, 0);
    stream->setOrientation(look, up);
    reference.setAmbisonicRotation(look, up);
    for (unsigned block = 0; block < 3; ++block) {
        const Signal in = noise(size_t(kBlock) * channelsOf(order), block);
        Stereo expected = silence();
        // The reference updates its rotation before each block, so both start each block from the
        // same orientation.
        reference.updateAmbisonicRotation();
        reference.process(in.data(), channelsOf(order), expected.left.data(), expected.right.data(), kBlock);
        for (int i = 0; i < kBlock; ++i) {
            expected.left[i] *= 0.4f;
            expected.right[i] *= 0.4f;
        }
        const Stereo out = decode(*stream, in);
        // The tolerance is zero, so the stream must match the scaled reference sample for sample.
        // The energy check rules out the case where both are silent.
        expectNear(out, expected, 0.0f);
        EXPECT_GT(energy(out), 1.0);
    }
}

// One speaker straight ahead hears 0.707 x (the decoder's gains of the front
// applied to the channels): W weighted sqrt(2) in FuMa, X at index 1 in FuMa
// and 3 in AmbiX. The orientation turns where it sounds from; the listener's
// position moves it along.
TEST_F(AmbisonicStreamTest, FrontOnlyIsOneSpeakerStraightAhead) {
    struct Case {
        // look and up orient the stream, expectedDirection is where the single speaker must end
        // up, and listener is where the listener is placed.
        Vector3f look, up, expectedDirection, listener;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {5, -1, 3}},
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-4, 2, 7}},
    };
    for (TrxHQ_AmbisonicFormat format : kFormats) {
        const bool fuma = format == TrxHQ_AmbisonicFormat_FuMa;
        // 1.4142135 is sqrt(2) as a float, the FuMa W weight of a decoder.
        const float w = fuma ? 1.4142135f : 1.0f;
        const int x = fuma ? 1 : 3;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "format " << format << " look " << c.look.x << " listener " << c.listener.x);
            placeListener(c.listener);
            auto stream = makeStream(1, format);
            ASSERT_TRUE(stream->setSpeakerLayout(trxAudioAmbisonicSpeakerLayout_FrontOnly));
            stream->setOrientation(c.look, c.up);
            Vector3f direction;
            ASSERT_TRUE(stream->getSpeakerPosition(0, &direction));
            EXPECT_NEAR(direction.Distance(c.expectedDirection), 0.0f, 1e-7f);

            // One reference speaker serves all three blocks, so its history from earlier blocks
            // matches that of the stream's speaker.
            auto reference = makeSpeaker(context);
            for (unsigned block = 0; block < 3; ++block) {
                const Signal in = noise(size_t(kBlock) * 4, 10 + block);
                Signal feed(kBlock);
                for (int i = 0; i < kBlock; ++i) {
                    feed[i] = 0.707f * (w * in[4 * i] + in[4 * i + x]);
                }
                // The speaker sits one unit from the listener along expectedDirection, so moving
                // the listener moves it too.
                const Stereo expected = renderSpeaker(*reference, c.listener + c.expectedDirection, feed);
                expectNear(decode(*stream, in), expected, 2e-6f);
            }
        }
    }
}

// Every layout is the sum of its speakers: each a simple renderer at the
// listener's position plus its point turned by the orientation, fed the
// decoder's gains of the unturned point, times 0.707 / sqrt(count).
TEST_F(AmbisonicStreamTest, SpeakerLayoutsSumTheirSpeakers) {
    const Vector3f look = Vector3f(0.3f, 0.2f, -1).Normalized();
    const Vector3f up = Vector3f(0.1f, 1, 0.2f).Normalized();
    // right is up crossed with look. The turned point below maps p's x, y and z onto right, up and
    // look.
    const Vector3f right = up.Cross(look);
    const Vector3f listener(2, 0.5f, -3);
    placeListener(listener);
    const int order = 2;
    for (int layout = 0; layout < AmbisonicStream::LAYOUT_COUNT; ++layout) {
        SCOPED_TRACE(layout);
        auto stream = makeStream(order, TrxHQ_AmbisonicFormat_AmbiX);
        ASSERT_TRUE(stream->setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(layout)));
        stream->setOrientation(look, up);
        const int count = stream->speakerCount();
        ASSERT_EQ(count, AmbisonicStream::layouts[layout].count);
        // For example, the cube's 8 speakers give 0.707 / 2.828 = 0.25 per speaker.
        const float scale = 0.707f / std::sqrt(float(count));

        std::vector<std::unique_ptr<HRTFEffect>> speakers;
        std::vector<Vector3f> positions;
        std::vector<std::vector<float>> gains;
        for (int k = 0; k < count; ++k) {
            const Vector3f p = AmbisonicStream::layouts[layout].getSpeakerPosition(k);
            const Vector3f turned = right * p.x + up * p.y + look * p.z;
            Vector3f reported;
            ASSERT_TRUE(stream->getSpeakerPosition(k, &reported));
            EXPECT_NEAR(reported.Distance(turned), 0.0f, 1e-6f) << k;
            speakers.push_back(makeSpeaker(context));
            positions.push_back(listener + turned);
            // The gains come from the unturned layout point p. The orientation only moves where
            // the speaker is rendered.
            gains.push_back(decoderGains(p, TrxHQ_AmbisonicFormat_AmbiX, order));
        }
        for (unsigned block = 0; block < 2; ++block) {
            const Signal in = noise(size_t(kBlock) * 9, 20 + block);
            Stereo expected = silence();
            for (int k = 0; k < count; ++k) {
                Signal feed(kBlock, 0.0f);
                for (int i = 0; i < kBlock; ++i) {
                    for (int c = 0; c < 9; ++c) {
                        // Each speaker's feed is its 9 decoder gains dotted with the frame's 9
                        // channels, times scale.
                        feed[i] += gains[k][c] * in[9 * i + c] * scale;
                    }
                }
                const Stereo one = renderSpeaker(*speakers[k], positions[k], feed);
                for (int i = 0; i < kBlock; ++i) {
                    expected.left[i] += one.left[i];
                    expected.right[i] += one.right[i];
                }
            }
            expectNear(decode(*stream, in), expected, 1e-5f);
        }
    }
}

// Speakers beyond the current layout's count neither run nor lose their
// state. The first block carries a signal that the cube's speakers 0 to 5 do
// not pick up, so after it only speakers 6 and 7 still ring; switching to the
// octahedron for a block and back must leave that ring for the cube's next block.
TEST_F(AmbisonicStreamTest, LayoutSwitchResumesIdleSpeakersWithTheirState) {
    const TrxHQ_AmbisonicFormat format = TrxHQ_AmbisonicFormat_AmbiX;
    const AmbisonicStream::SpeakerLayout& cube =
        AmbisonicStream::layouts[trxAudioAmbisonicSpeakerLayout_Cube];
    // Gram-Schmidt: the part of speaker 6's gains orthogonal to those of speakers 0 to 5.
    std::vector<std::vector<double>> basis;
    std::vector<double> silentForFirstSix;
    // Each vector has its components along the earlier basis vectors removed and is then
    // normalised. Speakers 0 to 5 build an orthonormal basis, and speaker 6's remainder is stored.
    // The division assumes speaker 6's gains are not a combination of those of speakers 0 to 5.
    for (int k = 0; k <= 6; ++k) {
        const std::vector<float> g = decoderGains(cube.getSpeakerPosition(k), format, 2);
        std::vector<double> v(g.begin(), g.end());
        for (const std::vector<double>& b : basis) {
            double dot = 0;
            for (int c = 0; c < 9; ++c) {
                dot += v[c] * b[c];
            }
            for (int c = 0; c < 9; ++c) {
                v[c] -= dot * b[c];
            }
        }
        double norm = 0;
        for (double x : v) {
            norm += x * x;
        }
        for (double& x : v) {
            x /= std::sqrt(norm);
        }
        if (k < 6) {
            basis.push_back(v);
        } else {
            silentForFirstSix = v;
        }
    }
    const Signal source = noise(kBlock, 5);
    Signal first(size_t(kBlock) * 9);
    for (int i = 0; i < kBlock; ++i) {
        for (int c = 0; c < 9; ++c) {
            // Every frame is the source sample times the same 9-vector, so speakers 0 to 5 receive
            // zero feed.
            first[9 * i + c] = static_cast<float>(source[i] * silentForFirstSix[c]);
        }
    }
    const Signal quiet(size_t(kBlock) * 9, 0.0f);

    auto switching = makeStream(2, format);
    // The steady stream keeps the cube throughout. Its second, quiet block is the ring that the
    // switching stream must reproduce.
    auto steady = makeStream(2, format);
    ASSERT_TRUE(switching->setSpeakerLayout(trxAudioAmbisonicSpeakerLayout_Cube));
    ASSERT_TRUE(steady->setSpeakerLayout(trxAudioAmbisonicSpeakerLayout_Cube));
    decode(*switching, first);
    decode(*steady, first);
    const Stereo ring = decode(*steady, quiet);
    // This check makes sure there is a real tail to lose, so the final comparison can fail.
    ASSERT_GT(energy(ring), 1e-3);

    ASSERT_TRUE(switching->setSpeakerLayout(trxAudioAmbisonicSpeakerLayout_Octahedron));
    // The octahedron's 6 speakers are the ones that received no feed from the first block, so a
    // quiet block through them should be near silent.
    EXPECT_LT(energy(decode(*switching, quiet)), 1e-9);
    ASSERT_TRUE(switching->setSpeakerLayout(trxAudioAmbisonicSpeakerLayout_Cube));
    expectNear(decode(*switching, quiet), ring, 1e-6f);
}

TEST_F(AmbisonicStreamTest, ResetClearsHistoryButKeepsLayoutAndOrientation) {
    // look and up are unit length and orthogonal (0.48 - 0.48 = 0), so the exact comparisons after
    // reset can require the stored values unchanged.
    const Vector3f look(0, 0.6f, 0.8f), up(0, 0.8f, -0.6f);
    for (int layout :
         {trxAudioAmbisonicSpeakerLayout_SphericalHarmonics, trxAudioAmbisonicSpeakerLayout_Octahedron}) {
        SCOPED_TRACE(layout);
        auto used = makeStream(1, TrxHQ_AmbisonicFormat_FuMa);
        auto fresh = makeStream(1, TrxHQ_AmbisonicFormat_FuMa);
        for (AmbisonicStream* s : {used.get(), fresh.get()}) {
            ASSERT_TRUE(s->setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(layout)));
            s->setOrientation(look, up);
        }
        decode(*used, noise(size_t(kBlock) * 4, 1));
        used->reset();
        EXPECT_EQ(used->speakerLayout(), layout);
        Vector3f gotLook, gotUp;
        used->getOrientation(&gotLook, &gotUp);
        EXPECT_EQ(gotLook.Distance(look), 0.0f);
        EXPECT_EQ(gotUp.Distance(up), 0.0f);
        const Signal in = noise(size_t(kBlock) * 4, 2);
        // A used stream after reset must render the same new input as a fresh stream with the same
        // layout and orientation.
        expectNear(decode(*used, in), decode(*fresh, in), 1e-6f);
    }
}

TEST_F(AmbisonicStreamTest, RefusesWhatLiesOutsideItsTablesAndBuffers) {
    auto stream = makeStream(1, TrxHQ_AmbisonicFormat_AmbiX, 64);
    const struct {
        int layout, count;
    } counts[] = {{-3, 0}, {-2, 0}, {-1, 0}, {0, 1}, {1, 6}, {2, 8}, {3, 12}, {4, 20}, {5, 20}};
    for (const auto& c : counts) {
        ASSERT_TRUE(stream->setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(c.layout)));
        EXPECT_EQ(stream->speakerCount(), c.count) << c.layout;
        Vector3f p(9, 9, 9);
        EXPECT_TRUE(c.count == 0 || stream->getSpeakerPosition(c.count - 1, &p)) << c.layout;
        EXPECT_FALSE(stream->getSpeakerPosition(c.count, &p)) << c.layout;
        EXPECT_FALSE(stream->getSpeakerPosition(-1, &p)) << c.layout;
    }
    // Values 6 and 100 are refused, and the layout stays at the last one accepted, value 5 from
    // the loop above.
    for (int bad : {6, 100}) {
        EXPECT_FALSE(stream->setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(bad)));
        EXPECT_EQ(stream->speakerLayout(), trxAudioAmbisonicSpeakerLayout_20PointElectron);
    }

    // Below Mono: silence.
    ASSERT_TRUE(stream->setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(-3)));
    const Signal in = noise(65 * 4, 4);
    // 65 output samples prefilled with 7 leave one sample past the 64 processed, and that sample
    // must stay untouched.
    Stereo out{Signal(65, 7.0f), Signal(65, 7.0f)};
    ASSERT_TRUE(stream->process(in.data(), out.left.data(), out.right.data(), 64));
    EXPECT_EQ(out.left, [] {
        Signal s(65, 0.0f);
        s[64] = 7.0f;
        return s;
    }());
    EXPECT_EQ(out.right, out.left);

    // Longer than the stream's buffer, or negative: nothing is read or written.
    for (int layout : {-2, -1, 0, 5}) {
        ASSERT_TRUE(stream->setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(layout)));
        for (int length : {65, -1}) {
            Stereo untouched{Signal(65, 7.0f), Signal(65, 7.0f)};
            EXPECT_FALSE(stream->process(in.data(), untouched.left.data(), untouched.right.data(), length));
            EXPECT_EQ(untouched.left, Signal(65, 7.0f));
            EXPECT_EQ(untouched.right, Signal(65, 7.0f));
        }
    }
}

// Catches a mistyped coordinate: every point on the unit sphere, no two alike.
TEST(AmbisonicSpeakerLayouts, PointsAreDistinctUnitDirections) {
    // These counts repeat the refusal test's table for layouts 0 to 5.
    const int counts[] = {1, 6, 8, 12, 20, 20};
    for (int l = 0; l < AmbisonicStream::LAYOUT_COUNT; ++l) {
        const AmbisonicStream::SpeakerLayout& layout = AmbisonicStream::layouts[l];
        ASSERT_EQ(layout.count, counts[l]);
        for (int i = 0; i < layout.count; ++i) {
            EXPECT_NEAR(layout.getSpeakerPosition(i).Length(), 1.0f, 2e-6f) << l << "/" << i;
            for (int j = 0; j < i; ++j) {
                // Points closer than 0.5 fail, which catches two equal points and points apart by
                // a small slip in a coordinate.
                EXPECT_GT(layout.getSpeakerPosition(i).Distance(layout.getSpeakerPosition(j)), 0.5f)
                    << l << ": " << i << " and " << j;
            }
        }
    }
}
