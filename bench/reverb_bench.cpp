// Per-block cost of the shared late reverberation at 48 kHz with blocks of 512
// frames, for the default room and for a large reflective hall: a still room
// (convolution only), a room that moves every block (a rebuild every 16
// blocks, averaged over them) and one rebuild on its own.
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_Reverb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

TrxHQ::Room makeRoom(bool hall) {
    TrxHQ::Room room;
    if (hall) {
        // Order 32 (the cap), and a tail that fills all 32768 samples.
        room.dimensions[0] = 40.0f;
        room.dimensions[1] = 15.0f;
        room.dimensions[2] = 30.0f;
        std::fill(room.reflectionCoefficients, room.reflectionCoefficients + WallMax, 0.9f);
    } else {
        // The room of a new context: order 11.
        room.dimensions[0] = 8.0f;
        room.dimensions[1] = 3.0f;
        room.dimensions[2] = 5.0f;
        const float coefficients[WallMax] = {0.25f, 0.25f, 0.5f, 0.1f, 0.25f, 0.25f};
        std::copy(coefficients, coefficients + WallMax, room.reflectionCoefficients);
    }
    return room;
}

struct Fixture {
    std::unique_ptr<TrxHQ::HRTFContext> context = std::make_unique<TrxHQ::HRTFContext>();
    std::vector<float> send = std::vector<float>(kBlock);
    std::vector<float> left = std::vector<float>(kBlock, 0.0f);
    std::vector<float> right = std::vector<float>(kBlock, 0.0f);
    TrxHQ::Room room;

    explicit Fixture(bool hall) : room(makeRoom(hall)) {
        context->settings.setSettings(kRate, kBlock);
        context->hrtfManager.init(kRate);
        context->settings.setRoom(room);
        context->reverb.setAttenuationSettings(0.25f, 250.0f);
        context->reverb.init(context.get());
        std::mt19937 engine(1);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (float& v : send) {
            v = uniform(engine);
        }
        processBlock(); // the first block builds the tail
    }

    void processBlock() {
        context->reverb.process(send.data(), left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
};

void stillRoom(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    for (auto _ : state) {
        f.processBlock();
    }
    state.counters["irLength"] = f.context->reverb.irLength();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void movingRoom(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    float step = 0.0f;
    for (auto _ : state) {
        // Small steps keep the tail alike from rebuild to rebuild.
        step = step > 0.5f ? 0.0f : step + 0.001f;
        f.room.position.x = step;
        f.context->settings.setRoom(f.room);
        f.processBlock();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void rebuild(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    for (auto _ : state) {
        f.context->reverb.refreshLateReverberation();
    }
    state.counters["irLength"] = f.context->reverb.irLength();
}

} // namespace

BENCHMARK(stillRoom)->Name("reverb/process/stillRoom")->ArgName("hall")->Arg(0)->Arg(1);
BENCHMARK(movingRoom)->Name("reverb/process/movingRoom")->ArgName("hall")->Arg(0)->Arg(1);
BENCHMARK(rebuild)->Name("reverb/rebuild")->ArgName("hall")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
