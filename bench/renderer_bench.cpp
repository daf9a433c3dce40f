// Cost of one source rendered at 48 kHz in blocks of 512, moving every block
// (so its response is rebuilt every block): the direct path alone, with early
// reflections, and with early reflections and its own late tail. Besides the
// time per block, each case reports how many such sources one core renders in
// real time. Both figures are rate counters, so the tool prints them with a
// "/s" or "s" suffix that means nothing here.
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace TrxHQ;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

enum Scene { DirectOnly, EarlyReflections, LateTail };

void BM_MovingSource(benchmark::State& state) {
    const Scene scene = static_cast<Scene>(state.range(0));
    auto context = std::make_unique<HRTFContext>();
    context->settings.setSettings(kRate, kBlock);
    context->settings.setSharedReverbEnabled(scene != LateTail);
    context->hrtfManager.init(kRate);
    context->snowmanConfig.headRadius = 0.078f;

    HRTFEffect renderer(false);
    renderer.init(context.get(), ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
    // The interface's defaults for a new source.
    renderer.setAttenuationSettings(0.25f, 250.0f, AttenuationMode_None, 0.0f, 1.0f);
    renderer.setReflectionsEnabled(scene != DirectOnly);
    renderer.setLateReverberationEnabled(scene == LateTail);
    renderer.setBlendLength(256);

    std::vector<float> in(kBlock), left(kBlock), right(kBlock);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& x : in) {
        x = uniform(rng);
    }
    float angle = 0.0f;
    for (auto _ : state) {
        angle += 0.01f;
        renderer.setPosition({2.0f * std::sin(angle), 0.3f, 2.0f * std::cos(angle)});
        renderer.process(in.data(), 1, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double blockSeconds = static_cast<double>(kBlock) / kRate;
    state.counters["us_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sources_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_MovingSource)->Arg(DirectOnly)->Arg(EarlyReflections)->Arg(LateTail)->ArgName("scene");
