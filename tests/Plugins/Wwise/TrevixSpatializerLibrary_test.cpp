// The shipped library as a new host sees it: loaded with dlopen and reached
// only through what it exports. Nothing of the engine is linked in here; the
// types below are the host's, written from the plug-in interface.

#include "FakeWwiseHost.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Frames per block; the same count sizes the global context and every buffer, so one ConsumeInput
// call covers exactly one host block.
constexpr AkUInt16 kFrames = 256;
// Selects which exports and which build version the tests expect, since the settings exports
// belong to the 2016 generation alone.
constexpr bool kGeneration2016 = TRX_WWISE_GENERATION == 2016;

// Passed by value to the raycast callback, so it must keep the three-float layout the library's
// callback type expects.
struct Vector3 {
    float x, y, z;
};
using Raycast = void (*)(Vector3 origin, Vector3 direction, Vector3* hitPoint, Vector3* hitNormal);

class TrevixLibrary : public ::testing::Test {
protected:
    // Loaded once and never closed: the engine context the library builds lives
    // in it until the process ends.
    static void* Library() {
        // RTLD_NOW resolves every reference at load, so a missing dependency fails here instead of
        // at first call; RTLD_LOCAL keeps the library's symbols from binding to anything else in
        // the test process. The function-local static makes the dlopen run once for all tests.
        static void* handle = dlopen(TRX_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        return handle;
    }
    // On a failed load the handle stays null for every later test as well, and dlerror gives the
    // reason on the first failure.
    void SetUp() override { ASSERT_NE(Library(), nullptr) << dlerror(); }

    template <typename T> static T Symbol(const char* name) {
        return reinterpret_cast<T>(dlsym(Library(), name));
    }
    // The exported symbol is the pointer variable itself, so dlsym yields its address and one
    // dereference gives the head record.
    static AK::PluginRegistration* List() { return *Symbol<AK::PluginRegistration**>("g_pAKPluginList"); }

    // The exported name a factory of the list is found under, demangled.
    static std::string ExportedName(const void* function) {
        // dladdr reports the nearest symbol to the address; resolving that name back with dlsym
        // and requiring the same address rejects functions that are hidden or merely lie after
        // some other symbol, and those return an empty string. Demangling succeeds with status 0;
        // otherwise the raw symbol name is returned, and the buffer is freed with std::free.
        Dl_info info{};
        if (!dladdr(function, &info) || !info.dli_sname || dlsym(Library(), info.dli_sname) != function)
            return "";
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> name(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
        return status == 0 ? name.get() : info.dli_sname;
    }
};

TEST_F(TrevixLibrary, ExportsTheListTheFactoriesAndTheGenerationsExtras) {
    for (const char* name :
         {"g_pAKPluginList", "TrevixSpatializerWwiseRegistration", "TrevixSpatializerAttachmentRegistration",
          "TrevixSpatializerWwise_linkonceonly"})
        EXPECT_NE(dlsym(Library(), name), nullptr) << name;
    // Comparing presence with kGeneration2016 fails both when a 2016 build lacks these and when
    // another generation exports them.
    for (const char* name : {"QSP_Wwise_SetProfilerEnabled", "QSP_Wwise_SetProfilerPort",
                             "QSP_Wwise_AssignRaycastCallback", "QSP_UpdateRoomModel"})
        EXPECT_EQ(dlsym(Library(), name) != nullptr, kGeneration2016) << name;

    const AK::PluginRegistration* attachment = List();
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment, Symbol<AK::PluginRegistration*>("TrevixSpatializerAttachmentRegistration"));
    EXPECT_EQ(attachment->m_eType, AkPluginTypeEffect);
    EXPECT_EQ(attachment->m_ulCompanyID, 266u);
    EXPECT_EQ(attachment->m_ulPluginID, 501u);
    // The attachment record has no effect factory, only a parameter factory.
    EXPECT_EQ(attachment->m_pCreateFunc, nullptr);
    // Matching the demangled name checks that the factory is exported and takes exactly the
    // allocator argument.
    EXPECT_EQ(ExportedName(reinterpret_cast<const void*>(attachment->m_pCreateParamFunc)),
              "CreateTrevixSpatializerFXAttachmentParams(AK::IAkPluginMemAlloc*)");

    const AK::PluginRegistration* mixer = attachment->pNext;
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer, Symbol<AK::PluginRegistration*>("TrevixSpatializerWwiseRegistration"));
    // The link-once variable must point at the mixer record, not hold a copy of it.
    EXPECT_EQ(mixer, *Symbol<AK::PluginRegistration**>("TrevixSpatializerWwise_linkonceonly"));
    EXPECT_EQ(mixer->m_eType, AkPluginTypeMixer);
    EXPECT_EQ(mixer->m_ulCompanyID, 266u);
    EXPECT_EQ(mixer->m_ulPluginID, 146u);
    EXPECT_EQ(ExportedName(reinterpret_cast<const void*>(mixer->m_pCreateFunc)),
              "CreateTrevixSpatializerFX(AK::IAkPluginMemAlloc*)");
    EXPECT_EQ(ExportedName(reinterpret_cast<const void*>(mixer->m_pCreateParamFunc)),
              "CreateTrevixSpatializerFXParams(AK::IAkPluginMemAlloc*)");
    // The list ends after two records.
    EXPECT_EQ(mixer->pNext, nullptr);
}

// Everything made through the list's factories in the host's guarded memory,
// one voice rendered through the bus, and everything given back.
TEST_F(TrevixLibrary, MixerFromTheListRendersAVoiceInHostMemory) {
    const AK::PluginRegistration* attachmentRecord = List();
    ASSERT_NE(attachmentRecord, nullptr);
    const AK::PluginRegistration* mixerRecord = attachmentRecord->pNext;
    ASSERT_NE(mixerRecord, nullptr);

    FakeWwise::Allocator allocator;
    AK::IAkPluginParam* bus = mixerRecord->m_pCreateParamFunc(&allocator);
    AK::IAkPluginParam* attachment = attachmentRecord->m_pCreateParamFunc(&allocator);
    auto* effect = static_cast<AK::IAkMixerEffectPlugin*>(mixerRecord->m_pCreateFunc(&allocator));
    ASSERT_TRUE(bus && attachment && effect);
    // A null block with size 0 makes Init load its defaults rather than fail.
    ASSERT_EQ(bus->Init(&allocator, nullptr, 0), AK_Success);
    ASSERT_EQ(attachment->Init(&allocator, nullptr, 0), AK_Success);
    AkPluginInfo info;
    ASSERT_EQ(effect->GetPluginInfo(info), AK_Success);
    // The expected build version differs by generation; the values are taken as given.
    EXPECT_EQ(info.uBuildVersion, kGeneration2016 ? 0x7E001u : 0x7E101u);

    FakeWwise::GlobalContext global(kFrames);
    FakeWwise::MixerContext mixerContext(&global);
    AkAudioFormat format = FakeWwise::StereoFormat(48000);
    // The effect takes the bus parameter object at Init, so the bus must be initialised first.
    ASSERT_EQ(effect->Init(&allocator, &mixerContext, bus, format), AK_Success);

    FakeWwise::VoiceInfo voiceInfo;
    voiceInfo.emitter = FakeWwise::VoiceInfo::Facing({1.0f, 0.0f, 1.0f});
    FakeWwise::Input input;
    input.voiceInfo = &voiceInfo;
    input.attachment = attachment;
    // A mono block with one unit sample at frame 0, feeding a stereo mix.
    FakeWwise::Buffer block(AK_SPEAKER_SETUP_MONO, 1, kFrames);
    block.Channel(0)[0] = 1.0f;
    FakeWwise::Buffer mix(AK_SPEAKER_SETUP_STEREO, 2, kFrames);
    effect->OnInputConnected(&input);
    // The effect must hang its per-voice state on userData here, because ConsumeInput reads it
    // back from the same input.
    ASSERT_NE(input.userData, nullptr);
    effect->ConsumeInput(&input, AkRamp(), AkRamp(), &block.buffer, &mix.buffer);
    EXPECT_EQ(global.mixChannelGains.size(), 2u);
    // For this emitter the right channel (1) must carry more energy than the left, and the left
    // must not be silent.
    EXPECT_GT(mix.Energy(1), mix.Energy(0));
    EXPECT_GT(mix.Energy(0), 0.0);
    effect->OnMixDone(&mix.buffer);
    effect->OnEffectsProcessed(&mix.buffer);
    effect->OnInputDisconnected(&input);

    // The effect is terminated before the parameter objects it was given; live at 0 shows every
    // host allocation was returned.
    EXPECT_EQ(effect->Term(&allocator), AK_Success);
    EXPECT_EQ(attachment->Term(&allocator), AK_Success);
    EXPECT_EQ(bus->Term(&allocator), AK_Success);
    EXPECT_EQ(allocator.live, 0);
}

#if TRX_WWISE_GENERATION == 2016
int gRays = 0;
// Places a surface five units along each ray with the normal pointing back: direction (0,0,1)
// gives hit (0,0,5) and normal (0,0,-1); the origin is ignored.
void CastRay(Vector3, Vector3 direction, Vector3* hitPoint, Vector3* hitNormal) {
    ++gRays;
    *hitPoint = {direction.x * 5.0f, direction.y * 5.0f, direction.z * 5.0f};
    *hitNormal = {-direction.x, -direction.y, -direction.z};
}

TEST_F(TrevixLibrary, SettingsExportsReachTheEngine) {
    const auto setEnabled = Symbol<int32_t (*)(bool)>("QSP_Wwise_SetProfilerEnabled");
    const auto setPort = Symbol<int32_t (*)(int32_t)>("QSP_Wwise_SetProfilerPort");
    const auto assign = Symbol<int32_t (*)(Raycast)>("QSP_Wwise_AssignRaycastCallback");
    const auto update = Symbol<void (*)()>("QSP_UpdateRoomModel");
    // The signatures are the host's own reading of the exports, so each symbol must resolve before
    // it is called.
    ASSERT_TRUE(setEnabled && setPort && assign && update);

    // A bus gives the library its engine context.
    FakeWwise::Allocator allocator;
    AK::PluginRegistration* mixerRecord = List()->pNext;
    AK::IAkPluginParam* bus = mixerRecord->m_pCreateParamFunc(&allocator);
    auto* effect = static_cast<AK::IAkMixerEffectPlugin*>(mixerRecord->m_pCreateFunc(&allocator));
    ASSERT_EQ(bus->Init(&allocator, nullptr, 0), AK_Success);
    FakeWwise::GlobalContext global(kFrames);
    FakeWwise::MixerContext mixerContext(&global);
    AkAudioFormat format = FakeWwise::StereoFormat(48000);
    ASSERT_EQ(effect->Init(&allocator, &mixerContext, bus, format), AK_Success);

    EXPECT_EQ(setPort(19117), 0);
    EXPECT_EQ(setEnabled(false), 0);
    // gRays is process-wide, so it is reset before counting.
    gRays = 0;
    EXPECT_EQ(assign(CastRay), 0);
    update();
    // One room update casts ten rays through the assigned callback.
    EXPECT_EQ(gRays, 10);
    EXPECT_EQ(assign(nullptr), 0);
    update();
    // With the callback cleared, an update casts none and the count stays at ten.
    EXPECT_EQ(gRays, 10);

    // Return values are not checked here; the calls only hand the objects back.
    effect->Term(&allocator);
    bus->Term(&allocator);
}
#endif

} // namespace
