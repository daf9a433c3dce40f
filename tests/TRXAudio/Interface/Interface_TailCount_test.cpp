#include "InterfaceFixture.h"

#include <vector>

using InterfaceTailCount = InterfaceTest;

// Silent blocks count the tail down by the block length; the block that
// brings the count to zero or below is the last one rendered and reports
// Finished with Working, whatever the count's remainder.
TEST_F(InterfaceTailCount, FinishedComesInTheBlockWhereTheCountRunsOut) {
    constexpr int kBlock = 256;
    constexpr uint32_t W = trxAudioSpatializationStatus_Working;
    constexpr uint32_t F = trxAudioSpatializationStatus_Finished;
    struct Case {
        int remaining;
        std::vector<uint32_t> statuses;
    };
    const Case cases[] = {
        {2 * kBlock, {W, W | F, F}},
        {2 * kBlock + 1, {W, W, W | F}},
        {2 * kBlock - 1, {W, W | F, F}},
        {kBlock, {W | F, F, F}},
        {1, {W | F, F, F}},
    };
    trxAudioContext context = create(1, 48000, kBlock);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(trxAudio_SetAudioSourcePos(context, 0, 1.0f, 0.0f, -1.0f), 0);
    Samples in(kBlock, 0.5f), left(kBlock), right(kBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remaining);
        ASSERT_EQ(
            trxAudio_SpatializeMonoSourceLR(context, 0, 0, nullptr, left.data(), right.data(), in.data()), 0);
        context->ACSources[0].as_TailSamplesRemaining = c.remaining;
        std::vector<uint32_t> statuses;
        for (size_t call = 0; call < c.statuses.size(); ++call) {
            uint32_t status = 0;
            ASSERT_EQ(
                trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left.data(), right.data(), nullptr),
                0);
            statuses.push_back(status);
        }
        EXPECT_EQ(statuses, c.statuses);
    }
}
