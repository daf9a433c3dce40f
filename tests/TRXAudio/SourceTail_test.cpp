#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRXAudio_HRTFEffectConfig.h"
#include "TRXAudio_HRTFEffect_Reflections.h"
#include "TRXAudio_Random.h"
#include "TRXAudio_Reverb.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kTailLength = 32768;

Room makeRoom(float width, float height, float depth, std::vector<float> coefficients) {
    Room room;
    room.dimensions[0] = width;
    room.dimensions[1] = height;
    room.dimensions[2] = depth;
    std::copy(coefficients.begin(), coefficients.end(), room.reflectionCoefficients);
    return room;
}

// The room of a new interface context.
Room defaultRoom() {
    return makeRoom(8.0f, 3.0f, 5.0f, {0.25f, 0.25f, 0.5f, 0.1f, 0.25f, 0.25f});
}

// A room whose order lies a hair below 7 when time, range and the constants
// are all multiplied in single precision, and a hair above when only time ×
// range is: 6.99999989 against 7.00000000.
Room hallAtAWholeOrder() {
    return makeRoom(40.0f, 10.0f, 15.0f, {0.25f, 0.8f, 0.15f, 0.8f, 0.2f, 0.05f});
}

} // namespace

TEST(SourceTail, OrderRoundsOnlyTimeTimesRangeToSinglePrecision) {
    struct Case {
        const char* name;
        Room room;
        float maxDistance;
        int order;
        int sharedOrder;
    };
    const Case cases[] = {
        {"default room, interface range", defaultRoom(), 250.0f, 11, 11},
        {"default room, 100 m", defaultRoom(), 100.0f, 4, 4},
        {"hall at a whole order", hallAtAWholeOrder(), 188.0f, 7, 6},
        {"another room at a whole order",
         makeRoom(27.0f, 12.0f, 14.0f, {0.65f, 0.3f, 0.6f, 0.0f, 0.55f, 0.85f}), 211.0f, 15, 14},
        {"no size", makeRoom(0.0f, 3.0f, 5.0f, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}), 250.0f, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reverb::sourceReflectionOrder(c.room, c.maxDistance), c.order) << c.name;
        EXPECT_EQ(Reverb::reflectionOrder(c.room, c.maxDistance), c.sharedOrder) << c.name;
    }
}

// A source's own tail, heard without early reflections: the listener's images
// of orders 3 to order − 1 over the source's own range, at the send's scale
// (0.4 × 0.105), synthesised independently, and faded with the direct sound
// past half the source's range. The tail arrives after the first partition,
// which holds the direct response alone.
TEST(SourceTail, IsTheListenersLateImagesAtTheSendScaleFadedWithTheSource) {
    struct Case {
        const char* name;
        Room room;
        float rangeMin, rangeMax;
        AttenuationMode mode;
        float fixedGain;
        float distance;
        int order;
        float gain; // of the tail past the first partition
    };
    const Case cases[] = {
        {"default room, interface range", defaultRoom(), 0.25f, 250.0f, AttenuationMode_None, 1.0f, 2.0f, 11,
         1.0f},
        {"faded half way", defaultRoom(), 0.5f, 200.0f, AttenuationMode_InverseSquared, 1.0f, 150.0f, 9,
         0.5f},
        {"fixed gain, third order only", defaultRoom(), 0.25f, 100.0f, AttenuationMode_Fixed, 0.5f, 2.0f, 4,
         0.5f},
        {"hall at a whole order", hallAtAWholeOrder(), 0.25f, 188.0f, AttenuationMode_None, 1.0f, 2.0f, 7,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRTFContext context;
        context.settings.setSettings(kRate, kBlock);
        context.hrtfManager.init(kRate);
        context.snowmanConfig.headRadius = 0.078f;
        context.settings.setRoom(c.room);
        context.settings.setSharedReverbEnabled(false);
        context.settings.setReverbRandomizationEnabled(false);

        std::vector<float> left(kTailLength, 0.0f), right(kTailLength, 0.0f), scratch(256);
        ReflectionConfig config{};
        config.context = &context;
        config.rangeMin = c.rangeMin;
        config.rangeMax = c.rangeMax;
        config.mode = AttenuationMode_InverseSquared;
        config.levelMin = 3;
        config.levelMax = c.order;
        config.irLengthMax = kTailLength;
        config.scratch = scratch.data();
        config.NFstates.Init(static_cast<float>(kRate), 0.0f, 0.0f);
        RandomNumberGenerator random(0);
        float makeup = 1.0f;
        int directDelay = 0, tailLength = 0;
        addOneVirtualSource(context.listener.position(), 0.4f * 0.105f * c.gain, 0, config,
                            context.hrtfManager.currentDataSet(), &random, NO_WALL, &makeup, &directDelay,
                            &tailLength, left.data(), right.data());
        ASSERT_GT(tailLength, 2 * kBlock);

        HRTFEffect renderer(false);
        renderer.init(&context, ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
        renderer.setAttenuationSettings(c.rangeMin, c.rangeMax, c.mode, 0.0f, c.fixedGain);
        renderer.setNFdist(0.0f);
        renderer.setLateReverberationEnabled(true);
        const int blocks = tailLength / kBlock + 2;
        std::vector<float> in(kBlock, 0.0f), outLeft(blocks * kBlock), outRight(blocks * kBlock);
        in[0] = 1.0f;
        for (int b = 0; b < blocks; ++b) {
            renderer.setPosition({0.0f, 0.0f, c.distance});
            renderer.process(in.data(), 1, outLeft.data() + b * kBlock, outRight.data() + b * kBlock, kBlock);
            in[0] = 0.0f;
        }
        EXPECT_EQ(renderer.irLength(), tailLength);

        Deviation d;
        d.add(left.data(), tailLength, outLeft.data(), kBlock, blocks * kBlock);
        d.add(right.data(), tailLength, outRight.data(), kBlock, blocks * kBlock);
        ASSERT_GT(d.peak, 0.0);
        // Float transforms whose noise follows the direct sound in the same block.
        EXPECT_LT(d.maxError, 1e-3 * d.peak);
    }
}
