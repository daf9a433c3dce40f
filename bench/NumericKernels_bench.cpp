/*
 * Times vectorized kernels against their scalar counterparts on identical inputs with Google
 * Benchmark: absLog and magPhaseToComplex over spectra of kBins, a four-lane IIR1FilterV4 over one
 * 128-frame block, and ambixHarmonics at several orders. The Spectrum fixture allocates aligned
 * buffers and fills them with repeating, deterministic values, so the SIMD and scalar runs see the
 * same data. Where a kernel overwrites its input in place, the input is restored with the timer
 * paused.
 */
#include "TRXAudio_Buffers.h"
#include "TRXAudio_IIRFilters.h"
#include "TRXAudio_SpectrumAnalyzer_SphericalHarmonics.h"
#include "TRXAudio_VolumetricMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The volumetric model's spectra run up to 8096 bins; 8192 is the nearest complex FFT size.
constexpr int kBins = 8192;

// Owns kBins aligned floats and complex values: magnitude[i] is 1 + (i mod 97)/100, so 1.00 to
// 1.96, and filter[i] has a zero real part and an imaginary part of (i mod 1000)/1000, so 0 to
// 0.999.
struct Spectrum {
    Spectrum()
        : magnitude(TrxHQ::AlignedAllocator<float>::alloc(kBins)),
          filter(TrxHQ::AlignedAllocator<TrxHQ::complex>::alloc(kBins)) {
        for (int i = 0; i < kBins; ++i) {
            magnitude[i] = 1.0f + static_cast<float>(i % 97) * 0.01f;
            filter[i] = {0.0f, 0.001f * static_cast<float>(i % 1000)};
        }
    }
    ~Spectrum() {
        TrxHQ::AlignedAllocator<float>::free(magnitude);
        TrxHQ::AlignedAllocator<TrxHQ::complex>::free(filter);
    }
    float* magnitude;
    TrxHQ::complex* filter;
};

void AbsLogSimd(benchmark::State& state) {
    Spectrum s;
    for (auto _ : state) {
        TrxHQ::absLogSIMD(s.magnitude, s.filter, kBins);
        // Without this the unused result would let the compiler drop the call and time an empty
        // loop.
        benchmark::DoNotOptimize(s.filter);
    }
}
void AbsLogScalar(benchmark::State& state) {
    Spectrum s;
    for (auto _ : state) {
        TrxHQ::absLogScalar(s.magnitude, s.filter, kBins);
        benchmark::DoNotOptimize(s.filter);
    }
}
// Each pass overwrites the phases, so they are restored outside the timing.
void MagPhase(benchmark::State& state, bool simd) {
    Spectrum s;
    std::vector<TrxHQ::complex> phases(s.filter, s.filter + kBins);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(phases.begin(), phases.end(), s.filter);
        state.ResumeTiming();
        if (simd) {
            TrxHQ::magPhaseToComplexInPlaceSIMD(s.filter, s.magnitude, 1.0f, kBins);
        } else {
            TrxHQ::magPhaseToComplexInPlaceScalar(s.filter, s.magnitude, 1.0f, kBins);
        }
        benchmark::DoNotOptimize(s.filter);
    }
}
void MagPhaseSimd(benchmark::State& state) {
    MagPhase(state, true);
}
void MagPhaseScalar(benchmark::State& state) {
    MagPhase(state, false);
}

// The near-field head shadow: one 128-frame four-lane block.
void HeadShadowBlock(benchmark::State& state) {
    float* buffer = TrxHQ::AlignedAllocator<float>::alloc(4 * 128);
    for (int i = 0; i < 4 * 128; ++i) {
        buffer[i] = std::sin(0.1f * static_cast<float>(i));
    }
    TrxHQ::Dsp::IIR1FilterV4 f;
    f.setParamsModal(TrxHQ::Dsp::LPF, 0.3f, 0);
    f.setParamsModal(TrxHQ::Dsp::LPF, 0.6f, 1);
    // Lanes 2 and 3 take the parameters of lanes 0 and 1, so the four lanes form two pairs set
    // with 0.3 and 0.6.
    f.replicateChanParams(0, 2);
    f.replicateChanParams(1, 3);
    for (auto _ : state) {
        // Cleared before every pass so each timed block starts from the same filter history.
        f.resetHistory();
        // Argument 1 times processBuffer and argument 0 times processBufferScalar.
        if (state.range(0)) {
            f.processBuffer(buffer, buffer, 128);
        } else {
            f.processBufferScalar(buffer, buffer, 128);
        }
        benchmark::DoNotOptimize(buffer);
    }
    TrxHQ::AlignedAllocator<float>::free(buffer);
}

void AmbixHarmonics(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    // Holds (order + 1)^2 values: 81 at order 8, 400 at 19, 441 at 20, 961 at 30.
    std::vector<float> out((order + 1) * (order + 1));
    for (auto _ : state) {
        // The direction (0.36, 0.48, -0.8) has unit length, since 0.1296 + 0.2304 + 0.64 = 1.
        SH::ambixHarmonics(order, 0.36f, 0.48f, -0.8f, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(AbsLogSimd);
BENCHMARK(AbsLogScalar);
BENCHMARK(MagPhaseSimd);
BENCHMARK(MagPhaseScalar);
BENCHMARK(HeadShadowBlock)->Arg(1)->Arg(0);
BENCHMARK(AmbixHarmonics)->Arg(8)->Arg(19)->Arg(20)->Arg(30);
