/*
 * Checks the macOS layer: log lines go to standard output with the function name taken literally,
 * formatted text is cut at 1023 characters, and the clock ticks in nanoseconds.
 */
#include "platform_common.h"

#include <cstdio>
#include <string>

TEST(MacLog, LineGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    trxAudioInternal_Log("f%s", "%d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "f%s: 5\n");
}

TEST(MacLog, TextIsCutAt1023Characters) {
    const std::string fmt(2000, 'x');
    testing::internal::CaptureStdout();
    trxAudioInternal_Log("f", "%s", fmt.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "f: " + fmt.substr(0, 1023) + "\n");
}

TEST(MacClock, NanosecondTicksOfTheStandIn) {
    EXPECT_EQ(trxAudioInternal_GetClocksPerSecond(), 1000000000);
}
