#include "platform_common.h"

#include <android/log.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

struct CapturedLine {
    int prio;
    std::string tag;
    std::string text;
};
// Cleared in SetUp, so each test sees only the lines it produced.
std::vector<CapturedLine> gLines;

void capture(int prio, const char* tag, const char* text) {
    gLines.push_back({prio, tag, text});
}

class AndroidLog : public ::testing::Test {
protected:
    void SetUp() override {
        gLines.clear();
        androidLogStandIn_SetSink(capture);
    }
    void TearDown() override { androidLogStandIn_SetSink(nullptr); }
};

} // namespace

TEST_F(AndroidLog, ArgumentsAreAppliedInsideOneInfoLine) {
    trxAudioInternal_Log("f", "%d", 5);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].prio, ANDROID_LOG_INFO);
    EXPECT_EQ(gLines[0].tag, "TrxAudio");
    EXPECT_EQ(gLines[0].text, "f: 5");
}

TEST_F(AndroidLog, PerCentInFunctionNameIsTakenLiterally) {
    trxAudioInternal_Log("trxResult f(int %s %n)", "%s", "Invalid parameter");
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].text, "trxResult f(int %s %n): Invalid parameter");
}

TEST_F(AndroidLog, LongLinesAreCutTo254Characters) {
    const std::string name(200, 'n');
    const std::string fmt(100, 'x');
    trxAudioInternal_Log(name.c_str(), "%s%d", fmt.c_str(), 7);
    ASSERT_EQ(gLines.size(), 1u);
    // The name (200), ": " (2) and 101 formatted characters make 303, so the cut keeps the name,
    // the separator and the first 52 x's.
    const std::string expected = (name + ": " + fmt + "7").substr(0, 254);
    EXPECT_EQ(gLines[0].text, expected);
}

TEST_F(AndroidLog, NullTextsLogAnEmptyPart) {
    trxAudioInternal_Log(nullptr, nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].text, ": ");
}

TEST(AndroidClock, MicrosecondsOfTheWallClock) {
    EXPECT_EQ(trxAudioInternal_GetClocksPerSecond(), 1000000);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Wall-clock time in microseconds, matching the rate of 1000000 asserted above; the test
    // allows one second of difference.
    const int64_t expected = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    // Past the 32-bit range, so a 32-bit product would show here.
    EXPECT_GT(expected, int64_t(1) << 40);
    EXPECT_NEAR(static_cast<double>(trxAudioInternal_GetClocks()), static_cast<double>(expected), 1e6);
}
