#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

// Streams live metrics of one engine context to a remote profiling tool: an
// ENet server that the tool joins as a client. Every metric is one reliable
// packet on channel 0, sent to the tool that connected last, whose data is
// the text "<message number>:<value>" and a zero byte, the value a float
// printed as printf's %g prints it in the C locale. Nothing the tool sends is
// read.
//
// The profiler has no thread: the owner services the network from its audio
// calls (Update, one queued packet and one poll without waiting per call).
// While no tool is connected, metrics wait in a queue of at most 32 packets
// (the rest are dropped) that drains one packet per Update once a tool joins.
// Each setter sends only the values that differ from the last value it
// offered; a new connection clears those, so the tool gets every metric again
// as soon as it is set to something other than 0.
//
// Results are the interface's codes: 0 for success, 2000 when a metric was
// queued, dropped or could not be sent, when the server could not start, and
// when Update saw a disconnection; 2001 for a port out of range.
//
// Every operation may be called from any thread: one internal lock
// serialises them. A disabled profiler costs one flag test per call.
class AudioProfiler {
public:
    enum ProfilerMessage : int32_t {
        Message_None = 0,
        Message_ResetServer = 1,
        Message_VersionMajor = 2,
        Message_VersionMinor = 3,
        Message_VersionPatch = 4,
        Message_MaxSpatializedSounds = 5,
        Message_SampleRateMin = 6,
        Message_SampleRateMax = 7,
        Message_MaxAmbisonicSounds = 8,
        Message_MaxAmbisonicsOrder = 9,
        Message_CPUPercent = 10,
        Message_CurrSpatializedSounds = 11,
        Message_CurrAmbisonicSounds = 12,
        Message_IsBypassed = 13,
        Message_Gain = 14,
        Message_GlobalScale = 15,
        Message_ReflectionEngineEnabled = 16,
        Message_LateReverberationEnabled = 17,
        Message_SharedReverbRangeMin = 18,
        Message_SharedReverbRangeMax = 19,
        Message_PerSoundBypass = 20,
        Message_PerSoundIsAmbisonics = 21,
        Message_PerSoundReflectionsEnabled = 22,
        Message_PerSoundTrevixAttenEnabled = 23,
        Message_PerSoundAttenRangeMin = 24,
        Message_PerSoundAttenRangeMax = 25,
        Message_RMDepth = 26,
        Message_RMWidth = 27,
        Message_RMHeight = 28,
        Message_RMRight = 29,
        Message_RMLeft = 30,
        Message_RMUp = 31,
        Message_RMDown = 32,
        Message_RMFront = 33,
        Message_RMBack = 34,
        Message_COUNT = 35
    };

    // One metric waiting for a tool.
    struct ProfilerPacket {
        ProfilerMessage messageID;
        float data;
    };

    // The start of an open timed scope, in nanoseconds of the profiler clock.
    struct ScopeTracePoint {
        int64_t t;
        const char* name;
    };

    // Nanoseconds since the clock's epoch.
    using Clock = int64_t (*)();
    // The wall clock on Android, a monotonic clock on macOS.
    static int64_t DefaultClock();

    static constexpr int32_t kResultSuccess = 0;
    static constexpr int32_t kResultUnknown = 2000;
    static constexpr int32_t kResultInvalidParam = 2001;

    static constexpr uint16_t kDefaultPort = 2121;
    static constexpr int BUFFERSIZE = 32;
    static constexpr unsigned kMaxPacketQueuSize = 32;
    static constexpr float kMinCPUMetricUpdateDeltaTimeMS = 500.0f;
    // Scopes left open (a tool that went away between the two ends of a
    // scope) are forgotten oldest first beyond this depth.
    static constexpr size_t kMaxOpenScopes = 8;

    // Disabled, port 2121, every last value 0. The clock is for tests.
    explicit AudioProfiler(Clock clock = DefaultClock);
    // Stops the server when it still runs.
    ~AudioProfiler();
    AudioProfiler(const AudioProfiler&) = delete;
    AudioProfiler& operator=(const AudioProfiler&) = delete;

    // The switch of trxAudio_SetProfilerEnabled. Non-zero starts the server
    // (when the profiler is not already enabled) and queues the version; a
    // server that cannot start leaves the profiler enabled without one, and
    // switching off and on again retries. Zero stops a running profiler. The
    // result is always 0.
    int32_t SetEnabled(int Enabled);
    // trxAudio_SetProfilerPort: stores the port for the next start; 2001 for a
    // port that, taken as unsigned, exceeds 65535 (so every negative one).
    int32_t SetPort(int portNumber);
    // Context destruction: disconnects the tool, stops the server and empties
    // the queue. Leaves the switch, the last values and open scopes as they
    // are; does nothing while disabled.
    void Shutdown();

    // From the spatialize call after each block: sends the oldest queued
    // packet to a connected tool, then polls the network once without
    // waiting and handles at most one event. A new tool gets the version and
    // the sound counts at once. 2000 when the event was a disconnection.
    int32_t Update();

    // Around the spatialize call, the shared-reverberation mix and the
    // ambisonic decode: while a tool is connected, the time inside these
    // scopes is summed and reported as a share of wall time (message 10) at
    // most once per 500 ms, at a scope's end.
    void BeginScopeTrace();
    void EndScopeTrace();

    // On a new connection: clears the last values and announces the version
    // and the sound counts again.
    void ResetMetrics();

    // The setters send, in their order, each value that differs from its last
    // one, storing it first; the first send that does not succeed (a queued
    // metric included) ends the call with its result, so while no tool is
    // connected each call queues at most one value. 0 when nothing was sent.
    // SetSDKVersion returns only the result of the patch number.
    int32_t SetSDKVersion(int major, int minor, int patch);
    int32_t SetGlobals(int maxSpatializedSounds, int sampleRateMin, int sampleRateMax, int maxAmbisonicSounds,
                       int maxAmbisonicsOrder);
    // trxAudioProfilerSetNumSpatializedSounds, trxAudioProfilerSetNumAmbisonicSounds.
    int32_t SetNumSpatializedSounds(int count);
    int32_t SetNumAmbisonicSounds(int count);
    // trxAudio_Enable: the switch's argument as given, not reduced to 0 or 1.
    int32_t SetReflectionEngineEnabled(int value);
    int32_t SetLateReverberationEnabled(int value);
    // Every accepted trxAudio_SetSharedReverbRange.
    int32_t SetSharedReverbRange(float minimum, float maximum);
    // Every accepted trxAudio_SetSimpleBoxRoomParameters, the values as the
    // caller passed them (not clamped); sent depth, width, height, left,
    // right, up, down, behind, front.
    int32_t SetRoomParams(float depth, float width, float height, float left, float right, float up,
                          float down, float behind, float front);
    int32_t SetBypassed(int value);

    // Sends one metric to the connected tool (0), or queues it while none is
    // connected (2000; dropped when the queue is full). 0 while disabled.
    int32_t SendPacket(ProfilerMessage message, float value);
    int32_t SendPacket(ProfilerMessage message, int value);
    int32_t SendPacket(ProfilerMessage message, bool value);

    bool IsEnabled() const { return enabled.load(std::memory_order_acquire); }
    bool IsConnected() const;
    bool IsServerRunning() const;
    uint16_t GetPort() const;
    size_t QueuedPacketCount() const;

private:
    template <typename T> struct Offered {
        ProfilerMessage message;
        T value;
        T* last;
    };

    // Runs `work` under the lock unless the profiler is disabled (0 then).
    template <typename Work> int32_t WhenEnabled(Work&& work);
    void Init();
    template <typename T> int32_t Offer(ProfilerMessage message, T value, T& last);
    template <typename T> int32_t OfferEach(std::initializer_list<Offered<T>> values);
    int32_t SendToPeer(ProfilerMessage message, float value);
    // One service of the server; data from a tool is discarded here.
    int PollOnce(uint32_t timeOutMS);
    void ClearLastValues();

    uint16_t port = kDefaultPort;
    std::atomic<bool> enabled{false};
    bool connected = false;
    char packetStrBuffer[BUFFERSIZE] = {};
    const int disconnectTimeOutMS = 0;
    const int peerCount = 32;
    const int channelCount = 2;
    const int bandWidthIn = 0;
    const int bandWidthOut = 0;
    int lastVersionMaj = 0;
    int lastVersionMin = 0;
    int lastVersionPatch = 0;
    int lastMaxSpatializedSounds = 0;
    int lastSampleRateMin = 0;
    int lastSampleRateMax = 0;
    int lastMaxAmbisonicSounds = 0;
    int lastMaxAmbisonicsOrder = 0;
    int lastNumSounds = 0;
    int lastNumAmbixSounds = 0;
    float lastSharedReverbRangeMin = 0.0f;
    float lastSharedReverbRangeMax = 0.0f;
    int lastReflectionEngineEnabled = 0;
    int lastLateReverberationEnabled = 0;
    float lastRMDepth = 0.0f;
    float lastRMWidth = 0.0f;
    float lastRMHeight = 0.0f;
    float lastRMRight = 0.0f;
    float lastRMLeft = 0.0f;
    float lastRMUp = 0.0f;
    float lastRMDown = 0.0f;
    float lastRMBack = 0.0f;
    float lastRMFront = 0.0f;
    int lastBypassed = 0;
    // Newest first; reserved once, never grown past its capacity.
    std::vector<ProfilerPacket> packetQueue;
    std::vector<ScopeTracePoint> tracePoints;
    int64_t lastCPUMetricUpdate = 0;
    float perfCountTotalMS = 0.0f;

    Clock clock;
    struct Network;
    std::unique_ptr<Network> network;
    mutable std::recursive_mutex mutex;
};
