// Renders a clicking source that circles the listener once, with early
// reflections of the default room and the shared late reverberation, into a
// 16-bit stereo WAV file, and reports the per-block cost and how the level
// moves between the ears.
#include "TRXAudio_AudioSettings.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_HRTFEffect.h"
#include "TRX_AudioShared.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
// 4 * 48000 / 512 is exactly 375 blocks, four seconds of sound. The source's angle runs through
// one full turn over these blocks.
constexpr int kBlocks = 4 * kRate / kBlock;
constexpr float kRadius = 2.0f;
constexpr float kPi = 3.14159265f;

// Writes the value least significant byte first, as the RIFF format stores its numbers, whatever
// the host's byte order.
void put32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool writeWav(const char* path, const std::vector<float>& interleaved) {
    std::vector<int16_t> pcm(interleaved.size());
    trxAudioShared_ResampleFloatToShort(interleaved.data(), int(interleaved.size()), pcm.data(),
                                        int(pcm.size()));
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        return false;
    }
    // Each stereo frame holds two 16-bit samples, so the data chunk is two bytes per interleaved
    // sample.
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: the 36 bytes of header that follow plus
    // the data.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    // Format 1 is integer PCM. The next fields are 2 channels, kRate frames per second, kRate * 4
    // bytes per second (2 channels of 2 bytes) and 4 bytes per frame.
    put16(f, 1);
    put16(f, 2);
    put32(f, kRate);
    put32(f, kRate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (int16_t s : pcm) {
        put16(f, uint16_t(s));
    }
    // Reports a failure from closing too, since buffered writes may only fail when they are
    // flushed.
    return std::fclose(f) == 0;
}

// A short noise click every 100 ms.
std::vector<float> clicks(int frames) {
    // A fixed seed makes every run render the same clicks.
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> in(frames, 0.0f);
    for (int i = 0; i < frames; ++i) {
        // One period is kRate / 10 = 4800 frames (100 ms). Its first 240 frames, 5 ms, carry noise
        // and the rest is silence.
        in[i] = (i % (kRate / 10)) < 240 ? noise(gen) : 0.0f;
    }
    return in;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "render_demo.wav";
    TrxHQ::HRTFContext context;
    context.settings.setSettings(kRate, kBlock);
    context.snowmanConfig = {0.078f, 0.19f, 0.053f, 0.1f, 2.6179938f, 0.3f};
    context.hrtfManager.init(kRate);
    context.reverb.init(&context);

    TrxHQ::HRTFEffect source(false);
    source.init(&context, TrxHQ::ConvolutionMode_Mono, 0, TrxHQ_AmbisonicFormat_None);
    source.setAttenuationSettings(1.0f, 100.0f, AttenuationMode_InverseSquared, 0.0f, 1.0f);
    source.setReflectionsEnabled(true);

    const std::vector<float> in = clicks(kBlocks * kBlock);
    std::vector<float> left(kBlock), right(kBlock), out;
    out.reserve(size_t(2) * in.size());
    // Energy per ear in each quarter of the turn, compared at the end.
    double leftEnergy[4] = {}, rightEnergy[4] = {};
    double seconds = 0;
    for (int b = 0; b < kBlocks; ++b) {
        // Starts straight ahead and turns to the right (+x) first.
        const float angle = 2 * kPi * float(b) / kBlocks;
        // Cleared before every block, because the source and then the reverberation both render
        // into this same pair of channels.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // The timing covers the position update, the source and the reverberation, but not the
        // bookkeeping below.
        const auto start = std::chrono::steady_clock::now();
        // At b = 0 the source is at (0, 0, 2), ahead. A quarter turn later, angle pi / 2, it is at
        // (2, 0, 0).
        source.setPosition({kRadius * std::sin(angle), 0.0f, kRadius * std::cos(angle)});
        source.process(in.data() + size_t(b) * kBlock, 1, left.data(), right.data(), kBlock);
        // The reverberation is fed the same dry block as the source.
        context.reverb.process(in.data() + size_t(b) * kBlock, left.data(), right.data(), kBlock);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Maps the block to a quarter 0..3. For example b = 93 gives 372 / 375 = 0 and b = 94
        // gives 376 / 375 = 1.
        const int quarter = 4 * b / kBlocks;
        for (int i = 0; i < kBlock; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
            leftEnergy[quarter] += double(left[i]) * left[i];
            rightEnergy[quarter] += double(right[i]) * right[i];
        }
    }
    if (!writeWav(path, out)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("wrote %s: %d blocks of %d frames at %d Hz\n", path, kBlocks, kBlock, kRate);
    std::printf("render cost: %.1f us per block (%.2f %% of real time)\n", 1e6 * seconds / kBlocks,
                100.0 * seconds / (double(kBlocks) * kBlock / kRate));
    const char* where[4] = {"front-right", "back-right", "back-left", "front-left"};
    for (int q = 0; q < 4; ++q) {
        // A positive value means the right ear received more energy in that quarter.
        std::printf("%-11s quarter: right/left level %+5.1f dB\n", where[q],
                    10.0 * std::log10(rightEnergy[q] / leftEnergy[q]));
    }
    return 0;
}
