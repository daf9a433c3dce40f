#pragma once

// Contexts made through the exported interface, freed after each test, and
// the log lines they write (captured on the Android build, whose log stand-in
// has a sink; other builds capture nothing).

#include "TRX_Audio.h"
#include "TRX_Audio_Context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(TRX_PLATFORM_ANDROID)
#include <android/log.h>
#endif

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        lines().clear();
#if defined(TRX_PLATFORM_ANDROID)
        androidLogStandIn_SetSink([](int, const char*, const char* text) { lines().push_back(text); });
#endif
    }

    void TearDown() override {
        for (trxAudioContext context : mContexts) {
            trxAudio_DestroyContext(context);
        }
#if defined(TRX_PLATFORM_ANDROID)
        androidLogStandIn_SetSink(nullptr);
#endif
    }

    static trxAudioContextConfiguration config(uint32_t sources, uint32_t rate, uint32_t block) {
        return {sizeof(trxAudioContextConfiguration), sources, rate, block};
    }

    trxAudioContext create(uint32_t sources = 2, uint32_t rate = 48000, uint32_t block = 256) {
        trxAudioContext context = nullptr;
        const trxAudioContextConfiguration c = config(sources, rate, block);
        EXPECT_EQ(trxAudio_CreateContext(&context, &c), 0);
        if (context) {
            mContexts.push_back(context);
        }
        return context;
    }

    // The lines logged since the last call, then forgets them.
    static std::vector<std::string> takeLog() {
        std::vector<std::string> taken;
        taken.swap(lines());
        return taken;
    }

    // One line "<prototype>: <message>" was logged since the last call (on
    // the builds that capture), nothing else.
    static void expectLog(const std::string& prototype, const std::string& message) {
        const std::vector<std::string> logged = takeLog();
#if defined(TRX_PLATFORM_ANDROID)
        EXPECT_EQ(logged, std::vector<std::string>{prototype + ": " + message});
#else
        (void)logged;
        (void)prototype;
        (void)message;
#endif
    }
    static void expectNoLog() {
        EXPECT_TRUE(takeLog().empty());
    }

    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }

private:
    std::vector<trxAudioContext> mContexts;
};

// Any 32-bit value as an interface enumeration, the way a C caller may pass it.
template <typename Enum> Enum rawEnum(int32_t value) {
    Enum e;
    std::memcpy(&e, &value, sizeof e);
    return e;
}

// A 16-byte aligned block of samples from the platform allocator.
class Samples {
public:
    explicit Samples(int count, float value = 0.0f) : mData(ka_AllocSamples(count)), mCount(count) {
        std::fill(mData, mData + count, value);
    }
    ~Samples() { ka_FreeSamples(mData); }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    float* data() const { return mData; }
    float& operator[](int i) const { return mData[i]; }
    std::vector<float> values() const { return std::vector<float>(mData, mData + mCount); }

private:
    float* mData;
    int mCount;
};
