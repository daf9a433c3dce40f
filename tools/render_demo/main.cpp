// Renders a voice circling the listener through the mixer plug-in, driven as
// a host drives it: the library is loaded, the mixer and its attachment are
// found in the library's exported plug-in list and created in host memory,
// the voice is connected and mixed block after block while the game moves its
// emitter, with early reflections and the shared late reverberation on. The
// binaural bus goes to a 16-bit stereo WAV file through libsndfile, and the
// plug-in's cost per block and the level between the ears are printed.
//
//   render_demo [output.wav [library.so]]
#include "DemoHost.h"

#include <dlfcn.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr AkUInt32 kRate = 48000;
constexpr AkUInt16 kBlock = 512;
constexpr int kVoiceBlocks = 4 * kRate / kBlock; // one turn in four seconds
constexpr int kTailBlocks = kRate / kBlock;      // then a second of tails
constexpr float kRadius = 2.0f;
constexpr float kPi = 3.14159265f;

// The plug-ins' ids as a sound bank names them.
constexpr AkUInt32 kCompanyId = 266;
constexpr AkUInt32 kMixerId = 146;
constexpr AkUInt32 kAttachmentId = 501;
// Bus parameters the game turns on through the host (floats, as the host sends them).
constexpr AkPluginParamID kBusRoomModeling = 2;
constexpr AkPluginParamID kBusReverbOn = 16;

const AK::PluginRegistration* Find(const AK::PluginRegistration* list, AkPluginType type, AkUInt32 id) {
    for (; list; list = list->pNext)
        if (list->m_eType == type && list->m_ulCompanyID == kCompanyId && list->m_ulPluginID == id)
            return list;
    return nullptr;
}

// A short noise click every 100 ms: easy to place by ear.
void Clicks(float* out, int firstFrame, int frames) {
    for (int i = 0; i < frames; ++i) {
        const unsigned n = static_cast<unsigned>(firstFrame + i);
        const unsigned hash = (n * 2654435761u) >> 8;
        out[i] = n % (kRate / 10) < 240 ? static_cast<float>(hash & 0xFFFF) / 65536.0f - 0.5f : 0.0f;
    }
}

bool WriteWav(const char* path, const std::vector<float>& interleaved) {
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

struct Cost {
    double total = 0.0;
    double worst = 0.0;
    void Add(double seconds) {
        total += seconds;
        worst = seconds > worst ? seconds : worst;
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "render_demo.wav";
    const char* libraryPath = argc > 2 ? argv[2] : TRX_DEMO_LIBRARY;

    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryPath, dlerror());
        return 1;
    }
    auto** list = static_cast<AK::PluginRegistration**>(dlsym(library, "g_pAKPluginList"));
    const AK::PluginRegistration* mixer = list ? Find(*list, AkPluginTypeMixer, kMixerId) : nullptr;
    const AK::PluginRegistration* attach = list ? Find(*list, AkPluginTypeEffect, kAttachmentId) : nullptr;
    if (!mixer || !attach || !mixer->m_pCreateFunc || !mixer->m_pCreateParamFunc ||
        !attach->m_pCreateParamFunc) {
        std::fprintf(stderr, "%s does not register the spatializer mixer and its attachment\n", libraryPath);
        return 1;
    }

    DemoHost::Allocator allocator;
    DemoHost::GlobalServices global(kBlock);
    DemoHost::MixerContext mixerContext(&global);
    AK::IAkPluginParam* bus = mixer->m_pCreateParamFunc(&allocator);
    AK::IAkPluginParam* attachment = attach->m_pCreateParamFunc(&allocator);
    auto* effect = static_cast<AK::IAkMixerEffectPlugin*>(mixer->m_pCreateFunc(&allocator));
    if (!bus || !attachment || !effect) {
        std::fprintf(stderr, "the plug-in could not be created\n");
        return 1;
    }
    bus->Init(&allocator, nullptr, 0);
    attachment->Init(&allocator, nullptr, 0);
    const float on = 1.0f;
    bus->SetParam(kBusRoomModeling, &on, sizeof(on));
    bus->SetParam(kBusReverbOn, &on, sizeof(on));

    AkAudioFormat format;
    format.uSampleRate = kRate;
    format.channelConfig.SetStandard(AK_SPEAKER_SETUP_STEREO);
    if (effect->Init(&allocator, &mixerContext, bus, format) != AK_Success) {
        std::fprintf(stderr, "the plug-in refused to start\n");
        return 1;
    }

    DemoHost::GameObjects objects;
    DemoHost::VoiceInput voice(&objects, attachment);
    DemoHost::Buffer input(allocator, AK_SPEAKER_SETUP_MONO, kBlock);
    DemoHost::Buffer mix(allocator, AK_SPEAKER_SETUP_STEREO, kBlock);
    effect->OnInputConnected(&voice);

    std::vector<float> out;
    out.reserve(size_t(2) * kBlock * (kVoiceBlocks + kTailBlocks));
    double leftEnergy[4] = {}, rightEnergy[4] = {};
    Cost cost;
    for (int b = 0; b < kVoiceBlocks + kTailBlocks; ++b) {
        const bool playing = b < kVoiceBlocks;
        if (b == kVoiceBlocks)
            effect->OnInputDisconnected(&voice);
        // Starts straight ahead and turns to the right (+x) first.
        const float angle = 2 * kPi * float(b) / kVoiceBlocks;
        objects.MoveEmitter({kRadius * std::sin(angle), 0.0f, kRadius * std::cos(angle)});
        Clicks(input.Audio().GetChannel(0), b * kBlock, kBlock);
        mix.Clear();

        const auto start = std::chrono::steady_clock::now();
        if (playing)
            effect->ConsumeInput(&voice, {1.0f, 1.0f}, {1.0f, 1.0f}, &input.Audio(), &mix.Audio());
        effect->OnMixDone(&mix.Audio());
        effect->OnEffectsProcessed(&mix.Audio());
        effect->OnFrameEnd(&mix.Audio(), nullptr);
        cost.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        const float* left = mix.Audio().GetChannel(0);
        const float* right = mix.Audio().GetChannel(1);
        for (int i = 0; i < kBlock; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
            if (playing) {
                leftEnergy[4 * b / kVoiceBlocks] += double(left[i]) * left[i];
                rightEnergy[4 * b / kVoiceBlocks] += double(right[i]) * right[i];
            }
        }
    }
    effect->Term(&allocator);
    attachment->Term(&allocator);
    bus->Term(&allocator);
    dlclose(library);

    if (!WriteWav(path, out))
        return 1;
    const int blocks = kVoiceBlocks + kTailBlocks;
    const double blockSeconds = double(kBlock) / kRate;
    std::printf("wrote %s: %d blocks of %d frames at %u Hz through %s\n", path, blocks, kBlock, kRate,
                libraryPath);
    std::printf("plug-in cost per block: %.1f us on average (%.2f %% of real time), %.1f us at worst\n",
                1e6 * cost.total / blocks, 100.0 * cost.total / (blocks * blockSeconds), 1e6 * cost.worst);
    const char* where[4] = {"front-right", "back-right", "back-left", "front-left"};
    for (int q = 0; q < 4; ++q)
        std::printf("%-11s quarter: right/left level %+5.1f dB\n", where[q],
                    10.0 * std::log10(rightEnergy[q] / leftEnergy[q]));
    return 0;
}
