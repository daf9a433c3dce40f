/*
 * Streams engine metrics to one external tool over an ENet host. SetEnabled starts and stops the
 * host. Update must be called repeatedly: it sends at most one queued packet and handles at most
 * one network event per call. The setters go through Offer, which sends a value only when it
 * differs from the last one recorded. While no tool is connected, packets wait in a bounded queue.
 * Every operation that touches shared state takes one recursive mutex, because the methods call
 * one another while holding it.
 */
#include "TRXAudio_Profiler.h"

#include <enet/enet.h>

#include <charconv>
#include <chrono>

namespace {

// The version announced to every tool.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 20;
constexpr int kVersionPatch = 0;

// A tool sends nothing that is read; whatever it sends anyway is held to this
// much per peer instead of ENet's default of many megabytes.
constexpr size_t kMaxToolData = 4096;

// Whole microseconds (truncated), as milliseconds.
float Milliseconds(int64_t nanoseconds) {
    // Example: 1,234,567 ns truncates to 1234 µs and gives 1.234 ms.
    return static_cast<float>(nanoseconds / 1000) / 1000.0f;
}

} // namespace

int64_t AudioProfiler::DefaultClock() {
#if defined(TRX_PLATFORM_MACOS)
    using ProfilerClock = std::chrono::steady_clock;
#else
    using ProfilerClock = std::chrono::system_clock;
#endif
    // Only differences between two readings are used, so the clock's epoch does not matter.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ProfilerClock::now().time_since_epoch())
        .count();
}

// ENet's state stays out of the header, so that includers need not see ENet.
struct AudioProfiler::Network {
    ENetHost* server = nullptr;
    ENetEvent event{};
    ENetPeer* peer = nullptr;
};

AudioProfiler::AudioProfiler(Clock clock) : clock(clock), network(std::make_unique<Network>()) {
    packetQueue.reserve(kMaxPacketQueuSize);
    tracePoints.reserve(kMaxOpenScopes);
}

AudioProfiler::~AudioProfiler() {
    Shutdown();
}

template <typename Work> int32_t AudioProfiler::WhenEnabled(Work&& work) {
    // This lock-free check lets disabled calls return at once, and the lock is recursive because
    // work often re-enters WhenEnabled through nested calls.
    if (!enabled.load(std::memory_order_acquire)) {
        return kResultSuccess;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The switch may have turned while this call waited for the lock.
    return enabled.load(std::memory_order_relaxed) ? work() : kResultSuccess;
}

int32_t AudioProfiler::SetEnabled(int Enabled) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (Enabled != 0) {
        if (!enabled.load(std::memory_order_relaxed)) {
            // The flag is set before Init, because Init's SetSDKVersion goes through WhenEnabled
            // and would be skipped while the flag is false. For the same reason, Shutdown runs
            // before the flag is cleared.
            enabled.store(true, std::memory_order_release);
            Init();
        }
    } else if (enabled.load(std::memory_order_relaxed)) {
        Shutdown();
        enabled.store(false, std::memory_order_release);
    }
    return kResultSuccess;
}

int32_t AudioProfiler::SetPort(int portNumber) {
    // Casting to unsigned turns negative ports into huge values, so this one comparison rejects
    // both ends. The new port is used at the next Init.
    if (static_cast<unsigned>(portNumber) > 65535u) {
        return kResultInvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    port = static_cast<uint16_t>(portNumber);
    return kResultSuccess;
}

void AudioProfiler::Init() {
    // If either step fails, enabled stays set without a server: Update then returns at once and
    // packets only queue.
    if (enet_initialize() != 0) {
        return;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    network->server = enet_host_create(&address, peerCount, channelCount, bandWidthIn, bandWidthOut);
    if (network->server == nullptr) {
        return;
    }
    network->server->maximumPacketSize = kMaxToolData;
    network->server->maximumWaitingData = kMaxToolData;
    SetSDKVersion(kVersionMajor, kVersionMinor, kVersionPatch);
}

void AudioProfiler::Shutdown() {
    WhenEnabled([&] {
        if (network->peer != nullptr) {
            enet_peer_disconnect_now(network->peer, 0);
            // Waits up to disconnectTimeOutMS for one event before the host is destroyed.
            PollOnce(static_cast<uint32_t>(disconnectTimeOutMS));
            network->peer = nullptr;
        }
        if (network->server != nullptr) {
            enet_host_destroy(network->server);
            network->server = nullptr;
        }
        enet_deinitialize();
        connected = false;
        // Clearing the queue keeps packets from one session from reaching the next tool.
        packetQueue.clear();
        return kResultSuccess;
    });
}

int AudioProfiler::PollOnce(uint32_t timeOutMS) {
    const int dispatched = enet_host_service(network->server, &network->event, timeOutMS);
    if (dispatched > 0 && network->event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(network->event.packet);
        network->event.packet = nullptr;
    }
    return dispatched;
}

int32_t AudioProfiler::Update() {
    return WhenEnabled([&] {
        if (connected && !packetQueue.empty()) {
            // SendPacket inserts at the front, so the back holds the oldest packet. The value is
            // copied, and it stays queued when sending fails, to be retried on the next call.
            const ProfilerPacket oldest = packetQueue.back();
            if (SendPacket(oldest.messageID, oldest.data) == kResultSuccess) {
                packetQueue.pop_back();
            }
        }
        // A zero timeout keeps Update from blocking.
        if (network->server == nullptr || PollOnce(0) <= 0) {
            return kResultSuccess;
        }
        switch (network->event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            network->peer = network->event.peer;
            connected = true;
            // A new tool has seen nothing yet, so the recorded values are reset and the key state
            // is sent again.
            ResetMetrics();
            return kResultSuccess;
        case ENET_EVENT_TYPE_DISCONNECT:
            // Whichever peer left, sending stops until the next connection.
            connected = false;
            return kResultUnknown;
        default:
            return kResultSuccess;
        }
    });
}

void AudioProfiler::BeginScopeTrace() {
    WhenEnabled([&] {
        if (connected) {
            // When the limit is reached, the oldest open scope is dropped to make room.
            if (tracePoints.size() >= kMaxOpenScopes) {
                tracePoints.erase(tracePoints.begin());
            }
            tracePoints.push_back({clock(), nullptr});
        }
        return kResultSuccess;
    });
}

void AudioProfiler::EndScopeTrace() {
    WhenEnabled([&] {
        if (!connected) {
            return kResultSuccess;
        }
        const int64_t now = clock();
        if (tracePoints.empty()) {
            return kResultSuccess;
        }
        // The CPU figure is the scope time summed since the last report over the wall time
        // elapsed. For example, 5 ms of scopes in 50 ms gives 10.
        perfCountTotalMS += Milliseconds(now - tracePoints.back().t);
        tracePoints.pop_back();
        const float elapsedMS = Milliseconds(now - lastCPUMetricUpdate);
        if (elapsedMS >= kMinCPUMetricUpdateDeltaTimeMS) {
            SendPacket(Message_CPUPercent, perfCountTotalMS / elapsedMS * 100.0f);
            lastCPUMetricUpdate = now;
            perfCountTotalMS = 0.0f;
        }
        return kResultSuccess;
    });
}

void AudioProfiler::ClearLastValues() {
    lastVersionMaj = lastVersionMin = lastVersionPatch = 0;
    lastMaxSpatializedSounds = lastSampleRateMin = lastSampleRateMax = 0;
    lastMaxAmbisonicSounds = lastMaxAmbisonicsOrder = 0;
    lastNumSounds = lastNumAmbixSounds = 0;
    lastSharedReverbRangeMin = lastSharedReverbRangeMax = 0.0f;
    lastReflectionEngineEnabled = lastLateReverberationEnabled = 0;
    lastRMDepth = lastRMWidth = lastRMHeight = 0.0f;
    lastRMRight = lastRMLeft = lastRMUp = lastRMDown = lastRMBack = lastRMFront = 0.0f;
    lastBypassed = 0;
}

void AudioProfiler::ResetMetrics() {
    WhenEnabled([&] {
        // The version and the counts are saved before clearing, and everything else is cleared so
        // that each later setter call sends its value again.
        const int major = lastVersionMaj;
        const int minor = lastVersionMin;
        const int patch = lastVersionPatch;
        const int numSounds = lastNumSounds;
        const int numAmbixSounds = lastNumAmbixSounds;
        ClearLastValues();
        SetSDKVersion(major, minor, patch);
        SetNumSpatializedSounds(numSounds);
        SetNumAmbisonicSounds(numAmbixSounds);
        return kResultSuccess;
    });
}

template <typename T> int32_t AudioProfiler::Offer(ProfilerMessage message, T value, T& last) {
    // A NaN never equals its last value, so it is always sent.
    if (value == last) {
        return kResultSuccess;
    }
    // The value is recorded even when the packet only goes to the queue, so the same value is not
    // queued twice.
    last = value;
    return SendPacket(message, value);
}

template <typename T> int32_t AudioProfiler::OfferEach(std::initializer_list<Offered<T>> values) {
    for (const Offered<T>& offered : values) {
        // Stops at the first failure, so later values are not offered and their recorded values
        // stay as they were.
        const int32_t result = Offer(offered.message, offered.value, *offered.last);
        if (result != kResultSuccess) {
            return result;
        }
    }
    return kResultSuccess;
}

int32_t AudioProfiler::SetSDKVersion(int major, int minor, int patch) {
    return WhenEnabled([&] {
        // Only the patch result is returned; the first two results are ignored.
        Offer(Message_VersionMajor, major, lastVersionMaj);
        Offer(Message_VersionMinor, minor, lastVersionMin);
        return Offer(Message_VersionPatch, patch, lastVersionPatch);
    });
}

int32_t AudioProfiler::SetGlobals(int maxSpatializedSounds, int sampleRateMin, int sampleRateMax,
                                  int maxAmbisonicSounds, int maxAmbisonicsOrder) {
    return WhenEnabled([&] {
        return OfferEach<int>(
            {{Message_MaxSpatializedSounds, maxSpatializedSounds, &lastMaxSpatializedSounds},
             {Message_SampleRateMin, sampleRateMin, &lastSampleRateMin},
             {Message_SampleRateMax, sampleRateMax, &lastSampleRateMax},
             {Message_MaxAmbisonicSounds, maxAmbisonicSounds, &lastMaxAmbisonicSounds},
             {Message_MaxAmbisonicsOrder, maxAmbisonicsOrder, &lastMaxAmbisonicsOrder}});
    });
}

int32_t AudioProfiler::SetNumSpatializedSounds(int count) {
    return WhenEnabled([&] { return Offer(Message_CurrSpatializedSounds, count, lastNumSounds); });
}

int32_t AudioProfiler::SetNumAmbisonicSounds(int count) {
    return WhenEnabled([&] { return Offer(Message_CurrAmbisonicSounds, count, lastNumAmbixSounds); });
}

int32_t AudioProfiler::SetReflectionEngineEnabled(int value) {
    return WhenEnabled(
        [&] { return Offer(Message_ReflectionEngineEnabled, value, lastReflectionEngineEnabled); });
}

int32_t AudioProfiler::SetLateReverberationEnabled(int value) {
    return WhenEnabled(
        [&] { return Offer(Message_LateReverberationEnabled, value, lastLateReverberationEnabled); });
}

int32_t AudioProfiler::SetSharedReverbRange(float minimum, float maximum) {
    return WhenEnabled([&] {
        return OfferEach<float>({{Message_SharedReverbRangeMin, minimum, &lastSharedReverbRangeMin},
                                 {Message_SharedReverbRangeMax, maximum, &lastSharedReverbRangeMax}});
    });
}

int32_t AudioProfiler::SetRoomParams(float depth, float width, float height, float left, float right,
                                     float up, float down, float behind, float front) {
    return WhenEnabled([&] {
        return OfferEach<float>({{Message_RMDepth, depth, &lastRMDepth},
                                 {Message_RMWidth, width, &lastRMWidth},
                                 {Message_RMHeight, height, &lastRMHeight},
                                 {Message_RMLeft, left, &lastRMLeft},
                                 {Message_RMRight, right, &lastRMRight},
                                 {Message_RMUp, up, &lastRMUp},
                                 {Message_RMDown, down, &lastRMDown},
                                 {Message_RMBack, behind, &lastRMBack},
                                 {Message_RMFront, front, &lastRMFront}});
    });
}

int32_t AudioProfiler::SetBypassed(int value) {
    return WhenEnabled([&] { return Offer(Message_IsBypassed, value, lastBypassed); });
}

int32_t AudioProfiler::SendPacket(ProfilerMessage message, float value) {
    return WhenEnabled([&] {
        if (!connected || network->peer == nullptr) {
            // When the queue is full, the new packet is dropped; the call still reports
            // kResultUnknown either way.
            if (packetQueue.size() < kMaxPacketQueuSize) {
                packetQueue.insert(packetQueue.begin(), ProfilerPacket{message, value});
            }
            return kResultUnknown;
        }
        return SendToPeer(message, value);
    });
}

int32_t AudioProfiler::SendPacket(ProfilerMessage message, int value) {
    return SendPacket(message, static_cast<float>(value));
}

int32_t AudioProfiler::SendPacket(ProfilerMessage message, bool value) {
    return SendPacket(message, value ? 1.0f : 0.0f);
}

int32_t AudioProfiler::SendToPeer(ProfilerMessage message, float value) {
    // to_chars writes %g's text without consulting the locale.
    char* const last = packetStrBuffer + BUFFERSIZE - 1;
    std::to_chars_result written = std::to_chars(packetStrBuffer, last, static_cast<int>(message));
    if (written.ec != std::errc() || written.ptr == last) {
        return kResultUnknown;
    }
    *written.ptr++ = ':';
    written = std::to_chars(written.ptr, last, static_cast<double>(value), std::chars_format::general, 6);
    if (written.ec != std::errc()) {
        return kResultUnknown;
    }
    *written.ptr = '\0';
    // The length includes the terminating NUL.
    const size_t length = static_cast<size_t>(written.ptr - packetStrBuffer) + 1;

    ENetPacket* packet = enet_packet_create(packetStrBuffer, length, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) {
        return kResultUnknown;
    }
    // A tool that has gone while its departure waits to be polled refuses
    // the packet, which then stays ours to free.
    if (enet_peer_send(network->peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
        return kResultUnknown;
    }
    // Flushing sends the packet now instead of at the next service call.
    enet_host_flush(network->server);
    return kResultSuccess;
}

bool AudioProfiler::IsConnected() const {
    // Reads take the same lock, so they never see a half-finished update.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return connected;
}

bool AudioProfiler::IsServerRunning() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return network->server != nullptr;
}

uint16_t AudioProfiler::GetPort() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return port;
}

size_t AudioProfiler::QueuedPacketCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return packetQueue.size();
}
