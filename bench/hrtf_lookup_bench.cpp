// Per-direction cost of the HRTF lookup at 48 kHz: angleToIndex and one
// interpolation of both ears, as every source does at every impulse-response
// build, on a synthetic set of the built-in shape (439 directions, 19 rings).
#include "TRXAudio_HRTFLookup.h"
#include "TRXAudio_Resample.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace TrxHQ;

namespace {

// Directions per elevation ring, from -90 to 90 degrees.
const int kCounts[] = {1, 8, 14, 19, 25, 29, 33, 35, 37, 37, 37, 35, 33, 29, 25, 19, 14, 8, 1};

struct Set48k {
    Set48k() {
        int directions = 0;
        for (int c : kCounts) {
            directions += c;
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        // Two ears of HRTF_LENGTH taps for each of the 439 directions.
        data.resize(static_cast<size_t>(directions) * 2 * HRTF_LENGTH);
        for (size_t i = 0; i < data.size(); ++i) {
            // Taps decay as exp(-t/16) with their index t in the response, so late taps are small,
            // as in measured data.
            data[i] = uniform(rng) * std::exp(-static_cast<float>(i % HRTF_LENGTH) / 16.0f);
        }
        // Every direction and ear gets the same delay of 45.
        delays.assign(static_cast<size_t>(directions) * 2, 45);
        set.Header.SampleRate = 48000;
        set.Header.ElevationMinimum = -90.0f;
        set.Header.ElevationMaximum = 90.0f;
        set.Header.ElevationCount = 19;
        // The set only points at kCounts and at this struct's vectors, so it is valid only while
        // this object lives.
        set.AzimuthCounts = kCounts;
        set.HRTFData = data.data();
        set.Delays = delays.data();
        std::uniform_real_distribution<float> azimuth(-180.0f, 180.0f), elevation(-90.0f, 90.0f);
        // 64 random directions, shared by every method, so all methods visit the same points.
        for (auto& d : directionsToVisit) {
            d[0] = azimuth(rng);
            d[1] = elevation(rng);
        }
    }
    HRTFDataSet set{};
    std::vector<float> data;
    std::vector<int> delays;
    float directionsToVisit[64][2];
};

void BM_Lookup(benchmark::State& state) {
    // Static, so the set is built once and reused by every run.
    static const Set48k s;
    const auto method = static_cast<InterpolationMethod>(state.range(0));
    alignas(16) float left[HRTF_LENGTH], right[HRTF_LENGTH];
    float* ir[2] = {left, right};
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the 64 directions.
        const float* d = s.directionsToVisit[i++ % 64];
        InterpolationSample sample;
        angleToIndex(s.set, d[0], d[1], &sample);
        // Replaces the method that angleToIndex chose with the one under test.
        sample.method = method;
        interpolateHRTF(s.set, sample, ir, 0, 1);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
}
BENCHMARK(BM_Lookup)->ArgName("method")->DenseRange(InterpolationMethod_ChooseNearest,
                                                    InterpolationMethod_NoPhase);

void BM_Resample48kTo44k(benchmark::State& state) {
    const bool highQuality = state.range(0) != 0;
    alignas(16) float ir[HRTF_LENGTH];
    for (auto _ : state) {
        // Refilled each pass, because the resampling overwrites the response in place.
        for (int t = 0; t < HRTF_LENGTH; ++t) {
            ir[t] = static_cast<float>(t % 7);
        }
        resampleInPlace(ir, HRTF_LENGTH, 48000, 44100, highQuality);
        benchmark::DoNotOptimize(ir);
    }
}
BENCHMARK(BM_Resample48kTo44k)->ArgName("highQuality")->Arg(0)->Arg(1);

} // namespace
