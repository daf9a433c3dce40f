// Per-block cost of the hot block operations at the renderer's usual block
// length, vector loops against the sample-by-sample reference.
#include "TRXAudio_DspUtils.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

// The renderer's usual block length.
constexpr size_t kBlock = 512;

// Each buffer holds two blocks. This leaves room for interleave's 1024 output samples and for
// reads shifted by one sample.
struct Buffers {
    // Constant inputs, 0.25 and -0.5, so every run mixes the same values.
    std::vector<float> in0 = std::vector<float>(2 * kBlock, 0.25f);
    std::vector<float> in1 = std::vector<float>(2 * kBlock, -0.5f);
    std::vector<float> out = std::vector<float>(2 * kBlock, 0.0f);
};

// The argument shifts both buffers off their 16-byte alignment by that many
// samples: the early reflections mix at arbitrary offsets.
template <void (*Mix)(const float*, float*, size_t, float)> void mixMono(benchmark::State& state) {
    // A shift of 1 reads and writes samples 1 to 512, which still fits in the 1024-sample buffers.
    Buffers b;
    const size_t shift = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        Mix(b.in0.data() + shift, b.out.data() + shift, kBlock, 0.999f);
        benchmark::DoNotOptimize(b.out.data());
        // Forces the stores to memory, so writes into the same buffer on every pass cannot be
        // merged away.
        benchmark::ClobberMemory();
    }
    // One item per sample, so the reported rate is samples per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

template <void (*Interleave)(const void*, const void*, void*, size_t)>
void interleave(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // Two 512-sample inputs into 1024 interleaved samples of out.
        Interleave(b.in0.data(), b.in1.data(), b.out.data(), kBlock);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

template <void (*Deinterleave)(const void*, void*, void*, size_t)>
void deinterleave(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // Splits in0 into out and in1. After the first pass in1 holds output, which does not
        // change the amount of work.
        Deinterleave(b.in0.data(), b.out.data(), b.in1.data(), kBlock);
        benchmark::DoNotOptimize(b.out.data());
        // Both outputs are kept, so neither half of the split can be dropped.
        benchmark::DoNotOptimize(b.in1.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

template <void (*Sum)(const float*, const float*, float*, size_t)> void addSignals(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Sum(b.in0.data(), b.in1.data(), b.out.data(), kBlock);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

template <void (*Accumulate)(const float*, float*, size_t)> void accumulateSignals(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Accumulate(b.in0.data(), b.out.data(), kBlock);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

// In place, as the renderer scales its impulse responses.
template <void (*Amp)(const float*, float*, size_t, float)> void ampMono(benchmark::State& state) {
    // Only out is used, so the scale runs in place, starting from zeros.
    Buffers b;
    for (auto _ : state) {
        Amp(b.out.data(), b.out.data(), kBlock, 0.999f);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

template <float (*Ramp)(const float*, float*, size_t, float, float)> void rampMono(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // The gain starts at 1 and moves by -1/512 per sample, ending at 1/512 on the last sample.
        // The returned value is kept so the call cannot be dropped.
        benchmark::DoNotOptimize(Ramp(b.in0.data(), b.out.data(), kBlock, 1.0f, -1.0f / kBlock));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

template <float (*Peak)(const float*, size_t)> void peakLevel(benchmark::State& state) {
    // The kernel only reads, so no clobber is needed. Every input sample is -0.5.
    Buffers b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Peak(b.in1.data(), kBlock));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

} // namespace

// Arguments 0 and 1 are the shifts, in samples.
BENCHMARK(mixMono<TrxHQ::Dsp::mixMono>)->Name("mixMono/simd/512/shift")->Arg(0)->Arg(1);
BENCHMARK(mixMono<TrxHQ::Dsp::Scalar::mixMono>)->Name("mixMono/scalar/512/shift")->Arg(0)->Arg(1);
BENCHMARK(interleave<TrxHQ::Dsp::interleave2x32>)->Name("interleave2x32/simd/512");
BENCHMARK(interleave<TrxHQ::Dsp::Scalar::interleave2x32>)->Name("interleave2x32/scalar/512");
BENCHMARK(deinterleave<TrxHQ::Dsp::deinterleave2x32>)->Name("deinterleave2x32/simd/512");
BENCHMARK(deinterleave<TrxHQ::Dsp::Scalar::deinterleave2x32>)->Name("deinterleave2x32/scalar/512");
BENCHMARK(addSignals<TrxHQ::Dsp::addSignals>)->Name("addSignals/simd/512");
BENCHMARK(addSignals<TrxHQ::Dsp::Scalar::addSignals>)->Name("addSignals/scalar/512");
BENCHMARK(accumulateSignals<TrxHQ::Dsp::accumulateSignals>)->Name("accumulateSignals/simd/512");
BENCHMARK(accumulateSignals<TrxHQ::Dsp::Scalar::accumulateSignals>)->Name("accumulateSignals/scalar/512");
BENCHMARK(ampMono<TrxHQ::Dsp::ampMono>)->Name("ampMono/simd/512");
BENCHMARK(ampMono<TrxHQ::Dsp::Scalar::ampMono>)->Name("ampMono/scalar/512");
BENCHMARK(rampMono<TrxHQ::Dsp::rampMono>)->Name("rampMono/simd/512");
BENCHMARK(rampMono<TrxHQ::Dsp::Scalar::rampMono>)->Name("rampMono/scalar/512");
BENCHMARK(peakLevel<TrxHQ::Dsp::getPeakLevelMono>)->Name("getPeakLevelMono/simd/512");
BENCHMARK(peakLevel<TrxHQ::Dsp::Scalar::getPeakLevelMono>)->Name("getPeakLevelMono/scalar/512");
