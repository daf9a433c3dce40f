#include "TRXAudio_HeadphoneConfig.h"

#include <gtest/gtest.h>

#include "Platforms/TRXAudio_Platform.h"

#include <memory>
#include <vector>

using namespace TrxHQ;

namespace {

std::vector<float> ramp(int length, float scale = 1.0f) {
    std::vector<float> r(length);
    for (int n = 0; n < length; ++n) {
        r[n] = scale * static_cast<float>(n + 1) / static_cast<float>(length);
    }
    return r;
}

// The response behind a transfer function: its inverse transform, normalised.
std::vector<float> responseOf(const complex* transferFunction, int fftSize) {
    PFFFT fft;
    EXPECT_TRUE(fft.init(fftSize));
    using Samples = std::unique_ptr<float, decltype(&ka_FreeSamples)>;
    Samples spectrum(ka_AllocSamples(fftSize), ka_FreeSamples), out(ka_AllocSamples(fftSize), ka_FreeSamples);
    std::copy(&transferFunction[0].re, &transferFunction[0].re + fftSize, spectrum.get());
    fft.processBackward(spectrum.get(), out.get());
    std::vector<float> response(fftSize);
    for (int n = 0; n < fftSize; ++n) {
        response[n] = out.get()[n] / static_cast<float>(fftSize);
    }
    return response;
}

// The first `kept` samples of `ir`, zero-extended to `length`.
std::vector<float> truncated(const std::vector<float>& ir, int kept, int length) {
    std::vector<float> r(length, 0.0f);
    std::copy(ir.begin(), ir.begin() + std::min<size_t>(kept, ir.size()), r.begin());
    return r;
}

void expectResponse(const complex* transferFunction, int fftSize, const std::vector<float>& expected) {
    ASSERT_NE(transferFunction, nullptr);
    const std::vector<float> actual = responseOf(transferFunction, fftSize);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t n = 0; n < actual.size(); ++n) {
        ASSERT_NEAR(actual[n], expected[n], 1e-5f) << "sample " << n << " of " << fftSize;
    }
}

} // namespace

TEST(HeadphoneConfig, ConstructedWithoutCorrection) {
    HeadphoneConfig config;
    EXPECT_EQ(config.irLength(), 1);
    config.prepare(512);
    EXPECT_EQ(config.transferFunctionLong(512), nullptr);
    EXPECT_EQ(config.transferFunctionShort(), nullptr);

    const std::vector<float> ir = ramp(2);
    ASSERT_EQ(config.setIR(ir.data(), 2, 48000, 48000), TrxHQ_SUCCESS);
    config.prepare(512);
    expectResponse(config.transferFunctionLong(512), 512, truncated(ir, 2, 512));

    // No response at all is accepted and, like one sample, asks for no correction.
    ASSERT_EQ(config.setIR(ir.data(), 0, 48000, 48000), TrxHQ_SUCCESS);
    config.prepare(512);
    EXPECT_EQ(config.irLength(), 0);
    EXPECT_EQ(config.transferFunctionLong(512), nullptr);
    EXPECT_EQ(config.transferFunctionShort(), nullptr);
}

TEST(HeadphoneConfig, SetIRRejectsBadArguments) {
    HeadphoneConfig config;
    const std::vector<float> installed = ramp(300);
    ASSERT_EQ(config.setIR(installed.data(), 300, 48000, 48000), TrxHQ_SUCCESS);
    config.prepare(1024);

    const std::vector<float> other = ramp(1025, -1.0f);
    struct Case {
        const float* ir;
        int length, srcRate, destRate;
    } cases[] = {
        {other.data(), 1025, 48000, 48000}, {other.data(), -1, 48000, 48000},
        {nullptr, 10, 48000, 48000},        {other.data(), 10, 15999, 48000},
        {other.data(), 10, 48001, 48000},   {other.data(), 10, 48000, 15999},
        {other.data(), 10, 48000, 48001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.setIR(c.ir, c.length, c.srcRate, c.destRate), TrxHQ_RESULT_INVALID_PARAMETER)
            << c.length << " " << c.srcRate << " " << c.destRate;
    }
    EXPECT_EQ(config.irLength(), 300);
    config.prepare(1024);
    expectResponse(config.transferFunctionLong(1024), 1024, truncated(installed, 300, 1024));
    // The longest response is accepted.
    EXPECT_EQ(config.setIR(other.data(), 1024, 16000, 48000), TrxHQ_SUCCESS);
    EXPECT_EQ(config.irLength(), 1024);
}

// Dirty and clean, observed through what prepare builds: a change of system
// rate alone is not a change (the comparison leaves it out), so a clean
// configuration keeps its unresampled spectrum; a new source rate is a change.
TEST(HeadphoneConfig, RebuildsOnlyWhenTheResponseChanges) {
    HeadphoneConfig config;
    const std::vector<float> ir = ramp(512);
    ASSERT_EQ(config.setIR(ir.data(), 512, 48000, 48000), TrxHQ_SUCCESS);
    config.prepare(2048);
    const std::vector<float> asInstalled = truncated(ir, 512, 2048);
    expectResponse(config.transferFunctionLong(2048), 2048, asInstalled);

    EXPECT_EQ(config.setIR(ir.data(), 512, 48000, 44100), TrxHQ_SUCCESS);
    config.prepare(2048);
    expectResponse(config.transferFunctionLong(2048), 2048, asInstalled);

    // Same samples, another source rate: rebuilt, resampled 44100 -> 48000.
    // The result spans 512 samples at 48 kHz, linear between the ramp's points.
    EXPECT_EQ(config.setIR(ir.data(), 512, 44100, 48000), TrxHQ_SUCCESS);
    expectResponse(config.transferFunctionLong(2048), 2048, asInstalled); // stale until prepared
    config.prepare(2048);
    std::vector<float> resampled(2048, 0.0f);
    for (int s = 0; s < 512; ++s) {
        const double pos = s * 44100.0 / 48000.0;
        resampled[s] = static_cast<float>((pos + 1) / 512); // the ramp is (n + 1) / 512
    }
    expectResponse(config.transferFunctionLong(2048), 2048, resampled);
}

// Filters of one context use several long FFT sizes; each gets a transfer
// function of its own size, with the response cut to half of it.
TEST(HeadphoneConfig, EachFFTSizeGetsItsOwnTransferFunction) {
    HeadphoneConfig config;
    const std::vector<float> ir = ramp(512);
    ASSERT_EQ(config.setIR(ir.data(), 512, 48000, 48000), TrxHQ_SUCCESS);
    config.prepare(1024);
    config.prepare(256);
    config.prepare(4096);
    const complex* tf1024 = config.transferFunctionLong(1024);
    const complex* tf256 = config.transferFunctionLong(256);
    EXPECT_NE(tf1024, tf256);
    expectResponse(tf1024, 1024, truncated(ir, 512, 1024));
    expectResponse(tf256, 256, truncated(ir, 128, 256));
    expectResponse(config.transferFunctionLong(4096), 4096, truncated(ir, 512, 4096));
    // The short spectrum came with the first size built after the change.
    expectResponse(config.transferFunctionShort(), 256, truncated(ir, 256, 256));

    // Sizes never prepared, or that no filter uses, have none.
    config.prepare(128);
    config.prepare(1000);
    config.prepare(-512);
    for (int size : {512, 128, 1000, -512, 0}) {
        EXPECT_EQ(config.transferFunctionLong(size), nullptr) << size;
    }

    // A new response reaches every size at its next preparation, in place.
    const std::vector<float> other = ramp(100, -2.0f);
    ASSERT_EQ(config.setIR(other.data(), 100, 48000, 48000), TrxHQ_SUCCESS);
    config.prepare(256);
    config.prepare(1024);
    EXPECT_EQ(config.transferFunctionLong(1024), tf1024);
    expectResponse(tf1024, 1024, truncated(other, 100, 1024));
    expectResponse(tf256, 256, truncated(other, 100, 256));
    expectResponse(config.transferFunctionShort(), 256, truncated(other, 100, 256));
}
