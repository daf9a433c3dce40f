// Cost of decoding one second-order AmbiX block of 512 frames at 48 kHz by
// layout: the spherical-harmonic filters, and the virtual-speaker layouts
// from one to twenty speakers (each speaker rebuilds its response every
// block). Also reports how many such streams one core decodes in real time.
#include "TRXAudio_Ambisonics.h"
#include "TRXAudio_HRTFContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kOrder = 2;

void BM_DecodeBlock(benchmark::State& state) {
    auto context = std::make_unique<TrxHQ::HRTFContext>();
    context->settings.setSettings(kRate, kBlock);
    context->hrtfManager.init(kRate);
    context->snowmanConfig.headRadius = 0.078f;

    TrxHQ::AmbisonicStream stream(context.get(), kBlock, kOrder, TrxHQ_AmbisonicFormat_AmbiX);
    stream.setSpeakerLayout(static_cast<trxAudioAmbisonicSpeakerLayout>(state.range(0)));
    stream.setOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});

    std::vector<float> in(static_cast<size_t>(kBlock) * stream.channelCount()), left(kBlock), right(kBlock);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& x : in) {
        x = uniform(rng);
    }
    for (auto _ : state) {
        stream.process(in.data(), left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double blockSeconds = static_cast<double>(kBlock) / kRate;
    state.counters["us_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["streams_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_DecodeBlock)
    ->Arg(trxAudioAmbisonicSpeakerLayout_SphericalHarmonics)
    ->Arg(trxAudioAmbisonicSpeakerLayout_FrontOnly)
    ->Arg(trxAudioAmbisonicSpeakerLayout_Cube)
    ->Arg(trxAudioAmbisonicSpeakerLayout_Dodecahedron)
    ->ArgName("layout");
