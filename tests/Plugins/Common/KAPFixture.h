/*
 * Gives each plug-in layer test a freshly built engine context, plus two helpers: an aligned
 * sample buffer for the spatialize calls and a capture of the log output. PluginLayer::SetUp
 * deletes any context left over, resets early reflections to a default-constructed room model,
 * then initialises at 48 kHz with 512-frame blocks. TearDown deletes the context again, so no test
 * sees another's engine state. LogCapture gathers text through a sink on Android and through
 * googletest's stdout capture elsewhere, and finish must run before the text is read.
 */
#pragma once

// A fresh engine context for every test of the plug-in layer, and a capture
// of the log lines written meanwhile.

#include "KAP_Global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#if defined(TRX_PLATFORM_ANDROID)
#include <android/log.h>
#endif

namespace kaptest {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;
// Pool tests walk slots 0 to kPool - 1 and expect index kPool to be out of range.
constexpr int32_t kPool = KAPGlobals::kMAX_SPATIALIZED_SOUNDS;

// A 16-byte aligned sample block, as the engine's spatialize calls want it.
class Block {
public:
    // Fills all size samples with value, so Block(kBlock) is a silent block of one engine block.
    explicit Block(int size, float value = 0.0f) : size_(size), data_(ka_AllocSamples(size)) {
        std::fill(begin(), end(), value);
    }
    // Moving leaves the source holding nullptr, so only one Block ever passes a given pointer to
    // ka_FreeSamples; impulse() relies on this to return a Block by value. Copying is deleted
    // because two copies would free the same pointer.
    Block(Block&& other) noexcept : size_(other.size_), data_(std::exchange(other.data_, nullptr)) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { ka_FreeSamples(data_); }

    float* data() const { return data_; }
    float* begin() const { return data_; }
    float* end() const { return data_ + size_; }
    float& operator[](int i) const { return data_[i]; }

private:
    int size_;
    float* data_;
};

// Everything logged while it lives, one line after the other.
class LogCapture {
public:
    // On Android the shared text is cleared and append becomes the sink, so only lines logged
    // after construction are kept.
    LogCapture() {
#if defined(TRX_PLATFORM_ANDROID)
        text() = "";
        androidLogStandIn_SetSink(append);
#else
        ::testing::internal::CaptureStdout();
#endif
    }
    // Finishing on destruction ends the stdout capture even when a test never calls finish.
    ~LogCapture() {
        finish();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops capturing and returns the text.
    const std::string& finish() {
        // Only the first call stops the capture; later calls, including the one from the
        // destructor, return the stored text again.
        if (active_) {
            active_ = false;
#if defined(TRX_PLATFORM_ANDROID)
            androidLogStandIn_SetSink(nullptr);
            captured_ = text();
#else
            captured_ = ::testing::internal::GetCapturedStdout();
#endif
        }
        return captured_;
    }

private:
#if defined(TRX_PLATFORM_ANDROID)
    // A function-local static, because append is passed as a plain function pointer and has no
    // object to write into.
    static std::string& text() {
        static std::string lines;
        return lines;
    }
    // Adds a newline when a line lacks one, so Android output reads one line per entry like
    // captured stdout.
    static void append(int, const char*, const char* line) {
        text() += line;
        if (text().empty() || text().back() != '\n') {
            text() += '\n';
        }
    }
#endif
    bool active_ = true;
    std::string captured_;
};

class PluginLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting first drops a context an earlier test may have left, and the room reset comes
        // before initialisation so every context starts from a default room model.
        KAP_DeleteSpatializerContext();
        KAP_EnableEarlyReflections(KAPRoomModel{});
        ASSERT_EQ(KAP_InitSpatializerContext(kRate, kBlock, 1.0f, 100.0f), 0);
        ASSERT_NE(context(), nullptr);
    }
    void TearDown() override { KAP_DeleteSpatializerContext(); }

    // Read straight from the global state, so tests can query the engine with the trxAudio_
    // getters.
    static trxAudioContext context() { return s_kap_globals.kap_AudioContext; }

    // A 6 x 3 x 4 room with reflection coefficients 0.1, 0.2 up to 0.6 by wall and a shared reverb
    // range of 2 to 40; enable and reverb choose whether modelling and the shared reverb are on.
    static KAPRoomModel room(bool enable, bool reverb) {
        KAPRoomModel rm{};
        rm.rm_Enable = enable;
        rm.rm_ReverbOn = reverb;
        rm.rm_Dimensions[0] = 6.0f;
        rm.rm_Dimensions[1] = 3.0f;
        rm.rm_Dimensions[2] = 4.0f;
        for (int i = 0; i < 6; ++i) {
            rm.rm_ReflectionKs[i] = 0.1f * static_cast<float>(i + 1);
        }
        rm.rm_SharedReverbRangeMin = 2.0f;
        rm.rm_SharedReverbRangeMax = 40.0f;
        return rm;
    }
};

} // namespace kaptest
