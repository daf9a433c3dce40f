// Per-block cost of the convolution filter at 48 kHz with 512-frame blocks,
// each beside a floor that makes only the FFT calls the path needs.
#include "TRXAudio_ConvolutionFilter.h"
#include "TRXAudio_HeadphoneConfig.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace TrxHQ;

namespace {

// Frames per call to process.
constexpr int BLOCK = 512;
// Input samples before each block that process is given as history.
constexpr int HISTORY = 218;
// Longest response the filter is built for; also the length of the tail response.
constexpr int IR_MAX = 32768;

// Uniform values in [-0.01, 0.01) from a fixed seed, so every run sees the same input and
// responses.
std::vector<float> noise(int length, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-0.01f, 0.01f);
    std::vector<float> v(static_cast<size_t>(length));
    for (float& s : v) {
        s = uniform(gen);
    }
    return v;
}

// Aligned buffer of count elements, filled with count * sizeof(T) / sizeof(float) floats of noise,
// with seed 99.
template <typename T> struct Aligned {
    T* data;
    explicit Aligned(int count) : data(AlignedAllocator<T>::alloc(count)) {
        std::vector<float> values = noise(count * int(sizeof(T) / sizeof(float)), 99);
        std::copy(values.begin(), values.end(), reinterpret_cast<float*>(data));
    }
    ~Aligned() { AlignedAllocator<T>::free(data); }
};

// The headphone and data members are declared before filter, so they exist when filter is built
// with them.
struct Rig {
    HeadphoneConfig headphone;
    HRTFDataSet data{};
    ConvolutionFilterMono filter{BLOCK, IR_MAX, data, headphone, false};
    std::vector<float> in = noise(HISTORY + BLOCK, 1), left = std::vector<float>(BLOCK),
                       right = std::vector<float>(BLOCK);

    explicit Rig(int irLength) {
        // Each ear gets its own seed, so the two responses differ.
        const std::vector<float> irLeft = noise(irLength, 2), irRight = noise(irLength, 3);
        filter.setIR(irLeft.data(), 10, irRight.data(), 30, irLength);
        // Prepared with the filter's FFT buffer size, which is read only after setIR.
        headphone.prepare(filter.fftBufferSize());
    }
    void process() {
        // The input pointer is the start of the HISTORY samples that precede the block.
        filter.process(in.data(), 1, HISTORY, left.data(), right.data(), BLOCK);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
};

void LongPath(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.process();
    }
}

// One forward transform of the frame, then per ear one multiply-accumulate
// per partition and one inverse transform.
void LongPathFloor(benchmark::State& state) {
    // Partitions of BLOCK samples, rounded up: 256 gives 1, 4096 gives 8, 32768 gives 64.
    const int partitions = (static_cast<int>(state.range(0)) - 1) / BLOCK + 1;
    // Each frame holds two blocks of samples.
    const int n = 2 * BLOCK;
    PFFFT fft;
    fft.init(n);
    Aligned<float> frame(n), out(n);
    Aligned<complex> spectrum(n / 2), accumulator(n / 2), partition(partitions * n / 2);
    for (auto _ : state) {
        fft.processForward(frame.data, spectrum.data);
        for (int ear = 0; ear < 2; ++ear) {
            for (int p = 0; p < partitions; ++p) {
                fft.convolveFrequencyDomainAccumulate(spectrum.data, partition.data + p * n / 2,
                                                      accumulator.data);
            }
            fft.processBackward(accumulator.data, out.data);
        }
        benchmark::DoNotOptimize(out.data);
    }
}

void ShortPath(benchmark::State& state) {
    Rig rig(HRTF_LENGTH);
    for (auto _ : state) {
        rig.process();
    }
}

// Per ear and 128-sample chunk: forward transform, multiply-accumulate, inverse transform.
void ShortPathFloor(benchmark::State& state) {
    const int n = FFT_BLOCK_SIZE_SHORT;
    PFFFT fft;
    fft.init(n);
    Aligned<float> frame(n), out(n);
    Aligned<complex> spectrum(n / 2), accumulator(n / 2), response(n / 2);
    for (auto _ : state) {
        for (int ear = 0; ear < 2; ++ear) {
            // One chunk per HRTF_LENGTH samples of the block.
            for (int chunk = 0; chunk < BLOCK / HRTF_LENGTH; ++chunk) {
                fft.processForward(frame.data, spectrum.data);
                fft.convolveFrequencyDomainAccumulate(spectrum.data, response.data, accumulator.data);
                fft.processBackward(accumulator.data, out.data);
            }
        }
        benchmark::DoNotOptimize(out.data);
    }
}

// What a moving source costs: a new direct response every block, cross-faded,
// in front of a late tail that stays.
void LongPathNewResponseEveryBlock(benchmark::State& state) {
    const int irLength = static_cast<int>(state.range(0));
    Rig rig(irLength);
    const std::vector<float> tail = noise(IR_MAX, 4), irLeft = noise(irLength, 5),
                             irRight = noise(irLength, 6);
    // The tail is set once. Only the direct response changes in the loop.
    rig.filter.setTailIR(tail.data(), tail.data(), IR_MAX);
    rig.filter.setBlendLength(256);
    // One untimed block first, so the timed blocks start with the filter already running.
    rig.process();
    for (auto _ : state) {
        // A new response every iteration, so each timed block pays for the switch and the blend.
        rig.filter.setIR(irLeft.data(), 0, irRight.data(), 0, irLength);
        rig.process();
    }
}

} // namespace

BENCHMARK(LongPath)->Arg(256)->Arg(4096)->Arg(32768);
BENCHMARK(LongPathFloor)->Arg(256)->Arg(4096)->Arg(32768);
BENCHMARK(ShortPath);
BENCHMARK(ShortPathFloor);
BENCHMARK(LongPathNewResponseEveryBlock)->Arg(1024)->Arg(4096);
