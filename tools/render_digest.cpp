// Renders a fixed set of scenes through the exported interface and prints one
// 64-bit digest of the exact output bits per scene, so that the output of two
// builds can be compared bit for bit:
//
//   render_digest > before.txt      (on the build to compare against)
//   render_digest > after.txt && diff before.txt after.txt
//
// With --raw DIR each scene's output is also written to DIR/<scene>.f32
// (interleaved stereo floats), to find where two builds part.
//
// Reflection randomization is switched off: its seed is the clock.
#include "TRX_Audio.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

struct Samples {
    explicit Samples(int count) : data(trxAudio_AllocSamples(count)) {
        std::memset(data, 0, sizeof(float) * size_t(count));
    }
    ~Samples() { trxAudio_FreeSamples(data); }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
    float* data;
};

// Collects the output of a scene: its digest and, when asked, a raw copy.
class Sink {
public:
    explicit Sink(std::FILE* raw) : mRaw(raw) {}
    // Hashes the exact bit pattern of each float, so 0.0 and -0.0 give different digests. Each
    // byte is taken low byte first, XORed in, then multiplied, as in 64-bit FNV-1a. The digest
    // depends on the order of calls as well as on the values. mCount adds up floats over all
    // calls.
    void add(const float* samples, int count) {
        for (int i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, samples + i, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                mHash = (mHash ^ ((bits >> (8 * b)) & 0xffu)) * 0x100000001b3ull;
            }
        }
        mCount += uint64_t(count);
        if (mRaw) {
            // The raw copy is written in the machine's native float layout, in the same order the
            // samples are hashed.
            std::fwrite(samples, sizeof(float), size_t(count), mRaw);
        }
    }
    uint64_t hash() const { return mHash; }
    uint64_t count() const { return mCount; }

private:
    std::FILE* mRaw;
    // FNV-1a starting value; a scene with no samples prints this unchanged.
    uint64_t mHash = 0xcbf29ce484222325ull;
    uint64_t mCount = 0;
};

// Describes one scene: block size in frames, number of sources and number of blocks. setUp runs
// before each block, after the sources are moved. sharedReverb adds one extra stereo output per
// block.
struct SceneSpec {
    const char* name;
    int frames;
    int sources;
    int blocks;
    std::function<void(trxAudioContext, int block)> setUp; // before every block
    bool sharedReverb;
};

// Fixed seeds make the input the same on every run. This holds for one standard library, since the
// standard does not fix how uniform_real_distribution draws its values.
std::vector<float> noise(int count, unsigned seed) {
    std::vector<float> v(static_cast<size_t>(count));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// Sources circle the listener at different radii and heights, some inside the near field.
void moveSources(trxAudioContext context, int sources, int block) {
    for (int i = 0; i < sources; ++i) {
        // Even sources turn one way and odd sources the other, 0.02 rad per block. Example: source
        // 1 at block 10 gives az = 0.37 + 0.2 = 0.57. Source 0 sits at radius 0.3, and each later
        // source is 0.9 farther out.
        const double az = 0.37 * i + 0.02 * block * (i % 2 ? 1 : -1);
        const double radius = 0.3 + 0.9 * i;
        const double height = 0.4 * std::sin(0.05 * block + i);
        trxAudio_SetAudioSourcePos(context, i, float(radius * std::sin(az)), float(height),
                                   float(-radius * std::cos(az)));
    }
}

void renderScene(const SceneSpec& spec, const std::string& rawDir) {
    // If the file cannot be opened, raw is null and the scene is only hashed.
    std::FILE* raw = rawDir.empty() ? nullptr : std::fopen((rawDir + "/" + spec.name + ".f32").c_str(), "wb");
    Sink sink(raw);
    // Fields in order: struct size, source count, sample rate, frames per block.
    const trxAudioContextConfiguration config = {sizeof(trxAudioContextConfiguration), uint32_t(spec.sources),
                                                 kRate, uint32_t(spec.frames)};
    trxAudioContext context = nullptr;
    // A nonzero return is a failure; the scene then prints no digest line.
    if (trxAudio_CreateContext(&context, &config) != 0) {
        std::fprintf(stderr, "%s: context refused\n", spec.name);
        return;
    }
    // Switched off before any audio is rendered, so the clock-based seed cannot reach the output.
    trxAudio_Enable(context, trxAudioEnable_RandomizeReverb, 0);
    // The input is laid out by block, then by source, each slice frames long. Example: direct-512
    // draws 512*60*4 = 122880 floats.
    const std::vector<float> input = noise(spec.frames * spec.blocks * spec.sources, 7u);
    Samples in(spec.frames), left(spec.frames), right(spec.frames);
    for (int b = 0; b < spec.blocks; ++b) {
        moveSources(context, spec.sources, b);
        // Runs after moveSources, so the flags and positions set for block b both take effect in
        // block b.
        spec.setUp(context, b);
        for (int i = 0; i < spec.sources; ++i) {
            std::memcpy(in.data, input.data() + size_t(b * spec.sources + i) * size_t(spec.frames),
                        sizeof(float) * size_t(spec.frames));
            uint32_t status = 0;
            // The last source falls silent half-way and rings out.
            const bool silent = i == spec.sources - 1 && b >= spec.blocks / 2;
            trxAudio_SpatializeMonoSourceLR(context, i, 0, &status, left.data, right.data,
                                            silent ? nullptr : in.data);
            // Within each block the hash takes source 0 L, then R, then source 1 L, R, and so on,
            // then the shared reverb.
            sink.add(left.data, spec.frames);
            sink.add(right.data, spec.frames);
        }
        if (spec.sharedReverb) {
            uint32_t status = 0;
            // Both buffers are cleared so this output does not start from the last source's
            // samples.
            std::memset(left.data, 0, sizeof(float) * size_t(spec.frames));
            std::memset(right.data, 0, sizeof(float) * size_t(spec.frames));
            trxAudio_MixInSharedReverbLR(context, 0, &status, left.data, right.data);
            sink.add(left.data, spec.frames);
            sink.add(right.data, spec.frames);
        }
    }
    trxAudio_DestroyContext(context);
    // Prints the name padded to 24 characters, the 16-digit hex digest and the float count.
    // Example: direct-512 counts 60*4*2*512 = 245760.
    std::printf("%-24s %016llx %llu\n", spec.name, static_cast<unsigned long long>(sink.hash()),
                static_cast<unsigned long long>(sink.count()));
    if (raw) {
        std::fclose(raw);
    }
}

void renderAmbisonic(const char* name, int order, trxAudioAmbisonicSpeakerLayout layout,
                     const std::string& rawDir) {
    std::FILE* raw = rawDir.empty() ? nullptr : std::fopen((rawDir + "/" + name + ".f32").c_str(), "wb");
    Sink sink(raw);
    constexpr int kFrames = 512;
    const trxAudioContextConfiguration config = {sizeof(trxAudioContextConfiguration), 1, kRate, kFrames};
    trxAudioContext context = nullptr;
    trxAudioAmbisonicStream stream = nullptr;
    if (trxAudio_CreateContext(&context, &config) != 0 ||
        trxAudio_CreateAmbisonicStream(context, kRate, kFrames, trxAudioAmbisonicFormat_AmbiX, order,
                                       &stream) != 0) {
        std::fprintf(stderr, "%s: stream refused\n", name);
        return;
    }
    trxAudio_SetAmbisonicSpeakerLayout(stream, layout);
    // Order 1 gives 4 channels and order 2 gives 9; each block consumes kFrames*channels input
    // floats.
    const int channels = (order + 1) * (order + 1);
    const std::vector<float> input = noise(kFrames * channels * 40, 11u);
    std::vector<float> out(size_t(2 * kFrames));
    for (int b = 0; b < 40; ++b) {
        // The yaw grows by 0.05 per block, 2 radians over 40 blocks. The first three values follow
        // the same sin/-cos pattern as the source positions; the last three stay at (0, 1, 0).
        const double yaw = 0.05 * b;
        trxAudio_SetAmbisonicOrientation(stream, float(std::sin(yaw)), 0.0f, float(-std::cos(yaw)), 0.0f,
                                         1.0f, 0.0f);
        trxAudio_ProcessAmbisonicStreamInterleaved(
            context, stream, input.data() + size_t(b * kFrames * channels), out.data(), kFrames);
        // out holds kFrames interleaved stereo frames, 1024 floats.
        sink.add(out.data(), 2 * kFrames);
    }
    trxAudio_DestroyAmbisonicStream(stream);
    trxAudio_DestroyContext(context);
    std::printf("%-24s %016llx %llu\n", name, static_cast<unsigned long long>(sink.hash()),
                static_cast<unsigned long long>(sink.count()));
    if (raw) {
        std::fclose(raw);
    }
}

void enable(trxAudioContext context, trxAudioEnable what, bool on) {
    trxAudio_Enable(context, what, on ? 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
    std::string rawDir;
    // Accepts either no arguments or exactly --raw DIR; anything else exits with 2. DIR is not
    // created here.
    if (argc == 3 && std::strcmp(argv[1], "--raw") == 0) {
        rawDir = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: render_digest [--raw DIR]\n");
        return 2;
    }
    const auto nothing = [](trxAudioContext, int) {};
    const auto reflections = [](trxAudioContext c, int) {
        enable(c, trxAudioEnable_SimpleRoomModeling, true);
    };
    const auto shared = [](trxAudioContext c, int) {
        enable(c, trxAudioEnable_SimpleRoomModeling, true);
        enable(c, trxAudioEnable_LateReverberation, true);
    };
    const auto perSource = [](trxAudioContext c, int) {
        enable(c, trxAudioEnable_SimpleRoomModeling, true);
        enable(c, trxAudioEnable_LateReverberation, true);
        enable(c, trxAudioEnable_PerSourceReverb, true);
    };
    // The path switches every few blocks: reflections, arrival time and the
    // band hints in turn, so that responses are handed over both ways.
    const auto handOver = [](trxAudioContext c, int b) {
        // Room modeling is off for blocks 0–4, on for 5–9, off for 10–14, and so on. Source 0 has
        // time of arrival during blocks 7–13, 21–27 and so on. Source 1 is wide-band during blocks
        // 3–5, 9–11 and so on.
        enable(c, trxAudioEnable_SimpleRoomModeling, (b / 5) % 2 == 1);
        trxAudio_SetAudioSourceFlags(c, 0, (b / 7) % 2 ? trxAudioSourceFlag_DirectTimeOfArrival : 0);
        trxAudio_SetAudioSourceFlags(
            c, 1, (b / 3) % 2 ? trxAudioSourceFlag_WideBand_HINT : trxAudioSourceFlag_NarrowBand_HINT);
        trxAudio_SetAudioSourceAttenuationMode(c, 2, trxAudioSourceAttenuationMode_InverseSquare, 1.0f);
    };
    const auto headphone = [](trxAudioContext c, int b) {
        // The headphone model is set for blocks 0–9 and room modeling is on from block 5, so
        // blocks 5–9 use both.
        trxAudio_SetHeadphoneModel(c, b < 10 ? trxAudioHeadphones_Vorn_INTERNAL0 : trxAudioHeadphones_None,
                                   nullptr, 0);
        enable(c, trxAudioEnable_SimpleRoomModeling, b >= 5);
    };
    // Fields in order: name, frames, sources, blocks, setUp, sharedReverb. direct-1 drives 3000
    // one-frame blocks.
    const SceneSpec scenes[] = {
        {"direct-512", 512, 4, 60, nothing, false},
        {"direct-256", 256, 3, 60, nothing, false},
        {"direct-100", 100, 2, 80, nothing, false},
        {"direct-1", 1, 2, 3000, nothing, false},
        {"reflections-512", 512, 3, 80, reflections, false},
        {"reflections-64", 64, 2, 200, reflections, false},
        {"shared-reverb-512", 512, 3, 80, shared, true},
        {"per-source-reverb-512", 512, 2, 80, perSource, true},
        {"hand-over-512", 512, 3, 80, handOver, false},
        {"headphone-512", 512, 2, 20, headphone, false},
    };
    // Each scene gets its own context and prints its line in this fixed order, so two output files
    // line up for diff.
    for (const SceneSpec& spec : scenes) {
        renderScene(spec, rawDir);
    }
    renderAmbisonic("ambisonic-1-cube", 1, trxAudioAmbisonicSpeakerLayout_Cube, rawDir);
    renderAmbisonic("ambisonic-2-sh", 2, trxAudioAmbisonicSpeakerLayout_SphericalHarmonics, rawDir);
    return 0;
}
