/*
 * Exercises the sample allocator and the clock: blocks must be non-null, 16-byte aligned and
 * writable, negative counts must give null, and zeroed blocks must read as zero. The clock must
 * also run forward at a positive rate.
 */
#pragma once

// Checks every platform layer must pass; included by each layer's test file.
#include "TRXAudio_Platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PlatformSamples, EveryCountGivesAlignedWritableBlocks) {
    // Zero is included: an empty request must still give a non-null aligned block that
    // ka_FreeSamples accepts.
    for (int n = 0; n <= 33; ++n) {
        float* block = ka_AllocSamples(n);
        ASSERT_NE(block, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << n;
        // Under AddressSanitizer a write past the block is reported here.
        for (int i = 0; i < n; ++i) {
            block[i] = static_cast<float>(i);
        }
        ka_FreeSamples(block);
    }
}

TEST(PlatformSamples, NegativeCountAndNullAreHandled) {
    EXPECT_EQ(ka_AllocSamples(-1), nullptr);
    EXPECT_EQ(ka_AllocSamples(INT32_MIN), nullptr);
    ka_FreeSamples(nullptr);
}

TEST(PlatformSamples, ZeroedBlocksAreAlignedZeroAndFreedLikeAnyOther) {
    for (int n : {0, 1, 5, 33, 1 << 20}) {
        float* block = ka_AllocZeroedSamples(n);
        ASSERT_NE(block, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << n;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(block[i], 0.0f) << n << " at " << i;
        }
        ka_FreeSamples(block);
    }
    EXPECT_EQ(ka_AllocZeroedSamples(-1), nullptr);
}

TEST(PlatformSamples, LargeCountKeepsItsSize) {
    const int n = 1 << 22;
    float* block = ka_AllocSamples(n);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, sizeof(float) * n);
    ka_FreeSamples(block);
}

TEST(PlatformClock, RateIsPositiveAndTimeAdvances) {
    const int64_t rate = trxAudioInternal_GetClocksPerSecond();
    ASSERT_GT(rate, 0);
    const int64_t start = trxAudioInternal_GetClocks();
    volatile double sink = 0;
    // Busy-waits for one hundredth of a second of ticks; the volatile sink keeps the loop from
    // being optimised away.
    while (trxAudioInternal_GetClocks() - start < rate / 100) {
        sink = sink + 1;
    }
    const int64_t elapsed = trxAudioInternal_GetClocks() - start;
    EXPECT_GE(elapsed, rate / 100);
    // An elapsed time of ten seconds or more would mean the ticks do not match the reported rate.
    EXPECT_LT(elapsed, rate * 10);
}
