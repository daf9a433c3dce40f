#include "TRXAudio_Reverb.h"

#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffectConfig.h"
#include "TRXAudio_HRTFEffect_Reflections.h"
#include "TRXAudio_Random.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

Room defaultRoom() {
    Room room;
    room.dimensions[0] = 8.0f;
    room.dimensions[1] = 3.0f;
    room.dimensions[2] = 5.0f;
    const float coefficients[WallMax] = {0.25f, 0.25f, 0.5f, 0.1f, 0.25f, 0.25f};
    std::copy(coefficients, coefficients + WallMax, room.reflectionCoefficients);
    return room;
}

// A context as the interface creates it: 48 kHz, the default room and the
// shared reverberation's range of 0.25 … 250 m.
struct ReverbContext {
    std::unique_ptr<HRTFContext> context = std::make_unique<HRTFContext>();
    Reverb& reverb = context->reverb;

    explicit ReverbContext(int blockSize = kBlock) {
        context->settings.setSettings(kRate, blockSize);
        context->hrtfManager.init(kRate);
        context->snowmanConfig.headRadius = 0.078f;
        context->settings.setRoom(defaultRoom());
        reverb.setAttenuationSettings(0.25f, 250.0f);
        reverb.init(context.get());
    }

    void setRoom(const Room& room) { context->settings.setRoom(room); }
    bool builtFor(const Room& room) const {
        return std::memcmp(&reverb.currentRoom(), &room, sizeof(Room)) == 0;
    }
};

TEST(Reverb, DefaultRoomGivesItsReverberationTimeAndOrder) {
    // Sabine with the walls as the engine weights them: 0.16 V / 116.1 m².
    const double expectedTime =
        0.16 * 120.0 / (15 * 0.75 + 15 * 0.75 + 24 * 0.5 + 24 * 0.9 + 40 * 0.75 + 40 * 0.75);
    EXPECT_NEAR(Reverb::reverberationTime(defaultRoom()), expectedTime, 1e-6);
    // 250 m × 0.165 s / 100 × 0.8 × 343 over the 9.9 m diagonal: 11.46.
    EXPECT_EQ(Reverb::reflectionOrder(defaultRoom(), 250.0f), 11);
    // The range of a new reverb, 100 m: 4.58.
    EXPECT_EQ(Reverb::reflectionOrder(defaultRoom(), 100.0f), 4);
}

TEST(Reverb, OrderStaysWithinItsRangeForAnyRoom) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float dimensions[3];
        float coefficient; // every wall
        float maxDistance;
        int order;
    };
    const Case cases[] = {
        {"zero width", {0.0f, 3.0f, 5.0f}, 0.25f, 250.0f, 0},
        {"negative height", {8.0f, -3.0f, 5.0f}, 0.25f, 250.0f, 0},
        {"NaN depth", {8.0f, 3.0f, nan}, 0.25f, 250.0f, 0},
        {"infinite depth", {8.0f, 3.0f, inf}, 0.25f, 250.0f, 0},
        {"NaN range", {8.0f, 3.0f, 5.0f}, 0.25f, nan, 0},
        {"walls absorbing more than they get", {8.0f, 3.0f, 5.0f}, 1.5f, 250.0f, 0},
        {"walls reflecting everything", {8.0f, 3.0f, 5.0f}, 1.0f, 250.0f, Reverb::LEVEL_MAXIMUM},
        {"large reflective hall", {40.0f, 15.0f, 30.0f}, 0.9f, 250.0f, Reverb::LEVEL_MAXIMUM},
    };
    for (const Case& c : cases) {
        Room room;
        std::copy(c.dimensions, c.dimensions + 3, room.dimensions);
        std::fill(room.reflectionCoefficients, room.reflectionCoefficients + WallMax, c.coefficient);
        EXPECT_EQ(Reverb::reflectionOrder(room, c.maxDistance), c.order) << c.name;
    }
}

// The reverb's impulse response is the listener's image sources of orders 3
// to 10 over the range 0.25 … 250 m at gain 0.4, synthesised independently.
TEST(Reverb, ImpulseResponseIsTheListenersLateImages) {
    ReverbContext fixture;
    HRTFContext& context = *fixture.context;

    std::vector<float> left(Reverb::IR_LENGTH_MAXIMUM, 0.0f), right(Reverb::IR_LENGTH_MAXIMUM, 0.0f);
    std::vector<float> scratch(256);
    ReflectionConfig config{};
    config.context = &context;
    config.rangeMin = 0.25f;
    config.rangeMax = 250.0f;
    config.mode = AttenuationMode_InverseSquared;
    config.levelMin = 3;
    config.levelMax = 11;
    config.irLengthMax = Reverb::IR_LENGTH_MAXIMUM;
    config.scratch = scratch.data();
    config.NFstates.Init(static_cast<float>(kRate), 0.0f, 0.0f);
    RandomNumberGenerator random(0);
    float makeup = 1.0f;
    int directDelay = 0, tailLength = 0;
    addOneVirtualSource(context.listener.position(), 0.4f, 0, config, context.hrtfManager.currentDataSet(),
                        &random, NO_WALL, &makeup, &directDelay, &tailLength, left.data(), right.data());
    ASSERT_GT(tailLength, kBlock);

    const int blocks = (tailLength + kBlock - 1) / kBlock + 1;
    std::vector<float> in(kBlock, 0.0f), outLeft(blocks * kBlock, 0.0f), outRight(blocks * kBlock, 0.0f);
    in[0] = 1.0f;
    for (int b = 0; b < blocks; ++b) {
        fixture.reverb.process(in.data(), outLeft.data() + b * kBlock, outRight.data() + b * kBlock, kBlock);
        in[0] = 0.0f;
    }
    EXPECT_EQ(fixture.reverb.irLength(), tailLength);

    Deviation d;
    d.add(left.data(), tailLength, outLeft.data(), 0, blocks * kBlock);
    d.add(right.data(), tailLength, outRight.data(), 0, blocks * kBlock);
    ASSERT_GT(d.peak, 0.0);
    EXPECT_LT(d.maxError, 1e-5 * d.peak);
}

// Rebuilds follow a change at once on the first block, then at most once per
// 16 blocks while the room keeps moving; a change seen while waiting is
// picked up by the first rebuild after the wait.
TEST(Reverb, RebuildsAtOnceThenOncePerRefreshPeriod) {
    ReverbContext fixture;
    std::vector<float> in(kBlock, 0.0f), outLeft(kBlock), outRight(kBlock);

    std::vector<int> rebuiltAt;
    for (int block = 1; block <= 40; ++block) {
        Room room = defaultRoom();
        room.position.x = 0.01f * static_cast<float>(block); // a change of position alone
        fixture.setRoom(room);
        fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
        if (fixture.builtFor(room)) {
            rebuiltAt.push_back(block);
        }
    }
    EXPECT_EQ(rebuiltAt, (std::vector<int>{1, 17, 33}));

    // One change, then a still room: picked up when the wait is over.
    Room moved = defaultRoom();
    moved.position.z = -0.5f;
    fixture.setRoom(moved);
    int block = 41;
    for (; !fixture.builtFor(moved) && block <= 60; ++block) {
        fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
    }
    EXPECT_EQ(block - 1, 49);
}

TEST(Reverb, AnyFieldOfTheRoomCountsAsAChange) {
    std::vector<float> in(kBlock, 0.0f), outLeft(kBlock), outRight(kBlock);
    struct Case {
        const char* name;
        void (*change)(Room&);
    };
    const Case cases[] = {
        {"orientation", [](Room& r) { r.orientation.M[0][1] = 0.5f; }},
        {"position", [](Room& r) { r.position.y = 0.25f; }},
        {"coefficient", [](Room& r) { r.reflectionCoefficients[WallBack] = 0.3f; }},
        {"dimension", [](Room& r) { r.dimensions[2] = 6.0f; }},
    };
    for (const Case& c : cases) {
        ReverbContext fixture;
        // Past the refresh period with the room unchanged, a change rebuilds at once.
        for (int block = 0; block < Reverb::REFRESH_PERIOD + 2; ++block) {
            fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
        }
        Room room = defaultRoom();
        c.change(room);
        fixture.setRoom(room);
        fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
        EXPECT_TRUE(fixture.builtFor(room)) << c.name;
    }
}

TEST(Reverb, ResetAndRangeChangeForceARebuild) {
    ReverbContext fixture;
    std::vector<float> in(kBlock, 0.0f), outLeft(kBlock), outRight(kBlock);
    fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
    const int longTail = fixture.reverb.irLength();

    // A shorter range lowers the order: the next due rebuild shortens the tail.
    fixture.reverb.setAttenuationSettings(0.25f, 100.0f);
    for (int block = 2; block <= Reverb::REFRESH_PERIOD + 1; ++block) {
        fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
        ASSERT_EQ(fixture.reverb.irLength(), longTail) << block;
    }
    fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
    const int shortTail = fixture.reverb.irLength();
    EXPECT_GT(shortTail, 0);
    EXPECT_LT(shortTail, longTail);

    // After reset the first block rebuilds at once, even with a new room.
    Room room = defaultRoom();
    room.dimensions[0] = 9.0f;
    fixture.setRoom(room);
    fixture.reverb.reset();
    EXPECT_EQ(fixture.reverb.irLength(), 0);
    fixture.reverb.process(in.data(), outLeft.data(), outRight.data(), kBlock);
    EXPECT_TRUE(fixture.builtFor(room));
    EXPECT_GT(fixture.reverb.irLength(), 0);
}

// Planar output adds to both buffers, interleaved output adds 2 × length
// values to the left one, and a null output is skipped.
TEST(Reverb, OutputsAddToWhatTheBuffersHold) {
    constexpr int kBlocks = 8; // the earliest third-order image arrives after the third block
    const std::vector<float> send = noise(kBlocks * kBlock, 1);
    const std::vector<float> heldLeft = noise(kBlock, 2), heldRight = noise(kBlock, 3);

    ReverbContext planar, interleaved, rightOnly, none;
    std::vector<float> wetLeft, wetRight;
    bool heard = false;
    for (int b = 0; b < kBlocks; ++b) {
        const float* in = send.data() + b * kBlock;
        std::vector<float> left = heldLeft, right = heldRight;
        planar.reverb.process(in, left.data(), right.data(), kBlock);

        std::vector<float> mixed(2 * kBlock);
        for (int i = 0; i < kBlock; ++i) {
            mixed[2 * i] = heldLeft[i];
            mixed[2 * i + 1] = heldRight[i];
        }
        interleaved.reverb.process(in, mixed.data(), nullptr, kBlock);

        std::vector<float> rightAlone = heldRight;
        rightOnly.reverb.process(in, nullptr, rightAlone.data(), kBlock);
        none.reverb.process(in, nullptr, nullptr, kBlock);

        for (int i = 0; i < kBlock; ++i) {
            const float addedLeft = left[i] - heldLeft[i], addedRight = right[i] - heldRight[i];
            heard = heard || addedLeft != 0.0f;
            ASSERT_EQ(mixed[2 * i] - heldLeft[i], addedLeft) << b << ":" << i;
            ASSERT_EQ(mixed[2 * i + 1] - heldRight[i], addedRight) << b << ":" << i;
            ASSERT_EQ(rightAlone[i], right[i]) << b << ":" << i;
        }
    }
    EXPECT_TRUE(heard);
}

TEST(Reverb, RoomWithoutAUsableSizeIsSilent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float width : {0.0f, -8.0f, nan, std::numeric_limits<float>::infinity()}) {
        ReverbContext fixture;
        Room room = defaultRoom();
        room.dimensions[0] = width;
        fixture.setRoom(room);
        const std::vector<float> send = noise(kBlock, 4);
        std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
        for (int b = 0; b < 4; ++b) {
            fixture.reverb.process(send.data(), left.data(), right.data(), kBlock);
        }
        EXPECT_EQ(fixture.reverb.irLength(), 0) << width;
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; })) << width;
        EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 0.0f; })) << width;
    }
}

// A second init rebuilds the buffers for the context's new block length
// (and frees the old ones: the sanitizer build reports a leak otherwise).
TEST(Reverb, SecondInitFollowsTheNewBlockLength) {
    ReverbContext fixture(256);
    fixture.context->settings.setSettings(kRate, 1024);
    fixture.reverb.init(fixture.context.get());

    const std::vector<float> send = noise(1024, 5);
    std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
    for (int b = 0; b < 6; ++b) {
        fixture.reverb.process(send.data(), left.data(), right.data(), 1024);
    }
    EXPECT_GT(fixture.reverb.irLength(), 0);
    EXPECT_TRUE(std::any_of(left.begin() + 256, left.end(), [](float v) { return v != 0.0f; }));
}

// A block longer than the one the reverb was built for is cut to it (the
// sanitizer build catches a write past the block buffers).
TEST(Reverb, LongerBlockIsCutToTheBuiltLength) {
    ReverbContext fixture;
    const std::vector<float> send = noise(2 * kBlock, 6);
    std::vector<float> left(2 * kBlock, 0.0f), right(2 * kBlock, 0.0f);
    for (int b = 0; b < 6; ++b) {
        fixture.reverb.process(send.data(), left.data(), right.data(), 2 * kBlock);
    }
    EXPECT_TRUE(std::any_of(left.begin(), left.begin() + kBlock, [](float v) { return v != 0.0f; }));
    EXPECT_TRUE(std::all_of(left.begin() + kBlock, left.end(), [](float v) { return v == 0.0f; }));
}

// The response to one impulse sent in the next block, over the given blocks.
std::vector<float> impulseResponse(Reverb& reverb, int blocks) {
    std::vector<float> in(kBlock, 0.0f), out(2 * blocks * kBlock, 0.0f);
    in[0] = 1.0f;
    for (int b = 0; b < blocks; ++b) {
        reverb.process(in.data(), out.data() + b * kBlock, out.data() + (blocks + b) * kBlock, kBlock);
        in[0] = 0.0f;
    }
    return out;
}

// The synthesis adds into its buffers: a rebuild for the same room must give
// the same response, not the sum of every build so far.
TEST(Reverb, RebuildForTheSameRoomGivesTheSameResponse) {
    ReverbContext fixture;
    std::vector<float> silence(kBlock, 0.0f), left(kBlock), right(kBlock);
    auto silentBlock = [&] { fixture.reverb.process(silence.data(), left.data(), right.data(), kBlock); };
    const int blocks = 40; // past the tail of the default room at 250 m
    const std::vector<float> first = impulseResponse(fixture.reverb, blocks);
    ASSERT_LT(fixture.reverb.irLength(), (blocks - 1) * kBlock);
    double peak = 0.0;
    for (float v : first) {
        peak = std::max(peak, std::fabs(double(v)));
    }
    ASSERT_GT(peak, 0.0);

    struct Case {
        const char* name;
        void (*rebuild)(ReverbContext&, const std::function<void()>&);
    };
    const Case cases[] = {
        {"reset", [](ReverbContext& f, const std::function<void()>&) { f.reverb.reset(); }},
        {"room moved and back",
         [](ReverbContext& f, const std::function<void()>& block) {
             Room moved = defaultRoom();
             moved.position.x = 0.5f;
             for (const Room& room : {moved, defaultRoom()}) {
                 f.setRoom(room);
                 for (int b = 0; b <= Reverb::REFRESH_PERIOD && !f.builtFor(room); ++b) {
                     block();
                 }
                 ASSERT_TRUE(f.builtFor(room));
             }
             block(); // the block that cross-fades to the rebuilt tail
         }},
    };
    for (const Case& c : cases) {
        c.rebuild(fixture, silentBlock);
        const std::vector<float> again = impulseResponse(fixture.reverb, blocks);
        double maxError = 0.0;
        for (size_t i = 0; i < first.size(); ++i) {
            maxError = std::max(maxError, std::fabs(double(again[i]) - first[i]));
        }
        EXPECT_LT(maxError, 1e-5 * peak) << c.name;
    }
}

TEST(Reverb, ProcessBeforeInitLeavesTheOutputs) {
    Reverb reverb;
    std::vector<float> in(kBlock, 1.0f), left(kBlock, 0.5f), right(kBlock, 0.5f);
    reverb.process(in.data(), left.data(), right.data(), kBlock);
    reverb.reset();
    EXPECT_EQ(reverb.irLength(), 0);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.5f; }));
}

} // namespace
