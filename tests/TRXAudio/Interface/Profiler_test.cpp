/*
 * Drives an AudioProfiler through its public calls while Tool plays a remote profiling client over
 * ENet on the loopback address. The fixture initializes ENet and sets a free port before each
 * test, and Join connects a tool and drains the profiler's waiting queue. Tool::Connect pumps the
 * profiler's Update together with its own ENet host, while Take and TakeUntilMarker wait with no
 * Update, so each test decides when queued packets move. Return codes are checked as seen here: 0,
 * 2000 when a value is queued or cannot be sent, and 2001 for a port out of range. The last test
 * injects a clock to pin down the CPU-load report.
 */
#include "TRXAudio_Profiler.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Bounds every WaitFor, so a wait whose condition never holds fails after three seconds instead of
// hanging the test.
constexpr auto kPatience = std::chrono::seconds(3);

// A UDP port nobody holds at the moment.
uint16_t UnusedPort() {
    // Binding port 0 lets the system pick a free port, which is read back and released. The port
    // is only free at that moment, so another process could still take it before the profiler
    // binds.
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = 0;
    enet_socket_bind(socket, &address);
    enet_socket_get_address(socket, &address);
    enet_socket_destroy(socket);
    return address.port;
}

// A remote profiling tool: an ENet client that records the text of every
// packet it receives after checking its framing.
class Tool {
public:
    // A host with no address is a client only: one peer, two channels so SendData can also use
    // channel 1, and no bandwidth limits.
    Tool() : host(enet_host_create(nullptr, 1, 2, 0, 0)) {}
    ~Tool() { enet_host_destroy(host); }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Connects and services both ends until the profiler has taken the tool
    // on, which it answers at once with the version; its Update runs only
    // until then.
    bool Connect(AudioProfiler& profiler, uint16_t port) {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host, &address, 2, 0);
        // The profiler sends the version as soon as it takes a tool on, so a non-empty `received`
        // shows the connection is accepted at both ends. Update runs only inside this wait, so
        // anything still queued stays in the profiler's queue.
        return peer != nullptr && WaitFor(&profiler, [&] { return connected && !received.empty(); });
    }

    // Handles every event waiting at the tool's end.
    void Service() {
        ENetEvent event;
        // A zero timeout makes the poll non-blocking, so the loop ends once no event is left
        // waiting. Each packet is destroyed only after Record has copied its text.
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                connected = true;
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                connected = false;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                Record(event);
                enet_packet_destroy(event.packet);
            }
        }
    }

    // Services the tool (and the profiler's Update when given) until `done`
    // holds; false when it never does.
    template <typename Done> bool WaitFor(AudioProfiler* profiler, Done done) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (profiler != nullptr) {
                profiler->Update();
            }
            Service();
            if (done()) {
                return true;
            }
            // Sleeping 1 ms between rounds lets loopback traffic arrive without busy spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The next `count` texts received, waiting without running Update.
    std::vector<std::string> Take(size_t count) {
        // The result of the wait is ignored, so on a timeout fewer than `count` texts come back
        // and the caller's comparison fails.
        WaitFor(nullptr, [&] { return received.size() >= count; });
        std::vector<std::string> texts;
        while (texts.size() < count && !received.empty()) {
            texts.push_back(received.front());
            received.pop_front();
        }
        return texts;
    }

    // Everything received until the profiler's marker metric arrives; the
    // marker itself is left out.
    std::vector<std::string> TakeUntilMarker(AudioProfiler& profiler) {
        // With a tool connected, SendPacket returns 0 and the marker is sent at once, since this
        // wait runs no Update. Channel 0 is reliable and ordered, so every text sent earlier
        // arrives before "15:4242".
        EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_GlobalScale, 4242.0f), 0);
        WaitFor(nullptr, [&] { return !received.empty() && received.back() == "15:4242"; });
        // The whole deque is taken, including texts that arrived before this call.
        std::vector<std::string> texts(received.begin(), received.end());
        received.clear();
        if (texts.empty() || texts.back() != "15:4242") {
            ADD_FAILURE() << "the marker never arrived";
            return texts;
        }
        texts.pop_back();
        return texts;
    }

    // The packet is filled with 'x' and flushed right away, so it is on the wire before either
    // host is serviced again.
    void SendData(size_t size, enet_uint8 channel) {
        std::vector<char> data(size, 'x');
        enet_peer_send(peer, channel, enet_packet_create(data.data(), size, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    // These fields are public so tests can read `connected` and `received` and use `host` and
    // `peer` directly.
    ENetHost* host;
    ENetPeer* peer = nullptr;
    bool connected = false;
    std::deque<std::string> received;

private:
    // Checks the framing of every packet the profiler sends. A failing ASSERT_GT returns from
    // Record only, so Service still destroys the packet.
    void Record(const ENetEvent& event) {
        const ENetPacket* packet = event.packet;
        const char* data = reinterpret_cast<const char*>(packet->data);
        // Text and exactly one terminating zero, on channel 0.
        EXPECT_EQ(event.channelID, 0);
        ASSERT_GT(packet->dataLength, 0u);
        EXPECT_EQ(data[packet->dataLength - 1], '\0');
        EXPECT_EQ(std::strlen(data) + 1, packet->dataLength);
        EXPECT_TRUE(packet->flags & ENET_PACKET_FLAG_RELIABLE);
        received.emplace_back(data);
    }
};

// ENet is initialized and deinitialized around every test. The profiler is constructed before
// SetUp and gets its port there, but it is not enabled.
class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        port = UnusedPort();
        ASSERT_EQ(profiler.SetPort(port), 0);
    }
    void TearDown() override { enet_deinitialize(); }

    // Connects the tool and lets the queue drain to it; what it received.
    std::vector<std::string> Join(Tool& tool) {
        EXPECT_TRUE(tool.Connect(profiler, port));
        for (int i = 0; i < 64 && profiler.QueuedPacketCount() > 0; ++i) {
            profiler.Update();
        }
        EXPECT_EQ(profiler.QueuedPacketCount(), 0u);
        return tool.TakeUntilMarker(profiler);
    }

    uint16_t port = 0;
    AudioProfiler profiler;
};

TEST_F(ProfilerTest, DisabledProfilerStoresQueuesAndSendsNothing) {
    // While disabled, every call returns 0. Nothing is queued or stored, and no server is started.
    EXPECT_FALSE(profiler.IsEnabled());
    EXPECT_EQ(profiler.SetSDKVersion(1, 20, 3), 0);
    EXPECT_EQ(profiler.SetGlobals(32, 16000, 48000, 8, 1), 0);
    EXPECT_EQ(profiler.SetNumSpatializedSounds(3), 0);
    EXPECT_EQ(profiler.SetNumAmbisonicSounds(2), 0);
    EXPECT_EQ(profiler.SetReflectionEngineEnabled(1), 0);
    EXPECT_EQ(profiler.SetLateReverberationEnabled(1), 0);
    EXPECT_EQ(profiler.SetSharedReverbRange(1.0f, 2.0f), 0);
    EXPECT_EQ(profiler.SetRoomParams(1, 2, 3, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 0);
    EXPECT_EQ(profiler.SetBypassed(1), 0);
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, 1.0f), 0);
    EXPECT_EQ(profiler.Update(), 0);
    profiler.BeginScopeTrace();
    profiler.EndScopeTrace();
    profiler.Shutdown();
    EXPECT_EQ(profiler.QueuedPacketCount(), 0u);
    EXPECT_FALSE(profiler.IsServerRunning());

    // Enabled without a tool, the values offered above are news (stored
    // nothing) and each is queued with 2000; a 0 equals the cleared value.
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    ASSERT_TRUE(profiler.IsServerRunning());
    EXPECT_EQ(profiler.QueuedPacketCount(), 2u) << "the major and minor version";
    EXPECT_EQ(profiler.SetNumSpatializedSounds(3), 2000);
    EXPECT_EQ(profiler.SetRoomParams(1, 2, 3, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 2000);
    EXPECT_EQ(profiler.SetNumAmbisonicSounds(0), 0);
    EXPECT_EQ(profiler.QueuedPacketCount(), 4u);
}

TEST_F(ProfilerTest, WaitingQueueHoldsThirtyTwoAndDrainsOldestFirstOnePerUpdate) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    // Enabling queued the major and minor version, and this count brings the queue to 3. The 29
    // gains then fill it to 32.
    EXPECT_EQ(profiler.SetNumSpatializedSounds(3), 2000);
    for (int i = 0; i < 29; ++i) {
        EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, i), 2000);
    }
    ASSERT_EQ(profiler.QueuedPacketCount(), 32u);
    // A 33rd packet is not queued, but the caller still gets 2000.
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, 999), 2000) << "dropped";
    EXPECT_EQ(profiler.QueuedPacketCount(), 32u);

    Tool tool;
    ASSERT_TRUE(tool.Connect(profiler, port));
    // The new tool hears the version and the non-zero counts at once.
    EXPECT_EQ(tool.Take(3), (std::vector<std::string>{"2:1", "3:20", "11:3"}));

    // The texts the tool heard at once do not come from the queue. The drain repeats them first,
    // oldest first, and then the gains 0 to 28.
    std::vector<std::string> expected = {"2:1", "3:20", "11:3"};
    for (int i = 0; i < 29; ++i) {
        expected.push_back("14:" + std::to_string(i));
    }
    // Each Update moves exactly one packet: the count must fall by one per call, from 32 down to
    // 0.
    for (size_t left = 32; left > 0; --left) {
        ASSERT_EQ(profiler.QueuedPacketCount(), left);
        EXPECT_EQ(profiler.Update(), 0);
    }
    EXPECT_EQ(profiler.QueuedPacketCount(), 0u);
    EXPECT_EQ(tool.TakeUntilMarker(profiler), expected) << "no patch number 0, no dropped metric";
}

TEST_F(ProfilerTest, PacketTextIsTheMessageNumberAndThePercentGOfTheValue) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool tool;
    ASSERT_TRUE(tool.Connect(profiler, port));
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{"2:1", "3:20"}));

    struct Case {
        AudioProfiler::ProfilerMessage message;
        float value;
        const char* text;
    };
    // The text is the message number, a colon and the value printed with %g: six significant
    // digits, with exponent form for very large or small values. For example, 1/3 gives "0.333333"
    // and 123456789 gives "1.23457e+08".
    const Case cases[] = {
        {AudioProfiler::Message_CurrSpatializedSounds, 3.0f, "11:3"},
        {AudioProfiler::Message_CPUPercent, 500.0f, "10:500"},
        {AudioProfiler::Message_SharedReverbRangeMin, 0.25f, "18:0.25"},
        {AudioProfiler::Message_SampleRateMax, 48000.0f, "7:48000"},
        {AudioProfiler::Message_Gain, 1e6f, "14:1e+06"},
        {AudioProfiler::Message_Gain, 1e-5f, "14:1e-05"},
        {AudioProfiler::Message_RMBack, -12.5f, "34:-12.5"},
        {AudioProfiler::Message_Gain, 1.0f / 3.0f, "14:0.333333"},
        {AudioProfiler::Message_Gain, 123456789.0f, "14:1.23457e+08"},
        {AudioProfiler::Message_RMFront, -1.234567e-5f, "33:-1.23457e-05"},
        {AudioProfiler::Message_Gain, -0.0f, "14:-0"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(profiler.SendPacket(c.message, c.value), 0);
        expected.push_back(c.text);
    }
    // A boolean value travels as 1 or 0.
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_IsBypassed, true), 0);
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_IsBypassed, false), 0);
    expected.insert(expected.end(), {"13:1", "13:0"});
    EXPECT_EQ(tool.TakeUntilMarker(profiler), expected);

    // Against the C library's own %g, over values of every magnitude.
    std::setlocale(LC_NUMERIC, "C");
    expected.clear();
    // Exponents from -40 to 38 in steps of 3 make 27 magnitudes, times four mantissas, for 108
    // values. They reach into float denormals at the low end, and some products overflow to
    // infinity at 10^38. A mantissa of 9.999996 checks rounding that carries into the next digit.
    for (int e = -40; e <= 38; e += 3) {
        for (const float mantissa : {1.0f, -2.5f, 9.999996f, 7.123456789f}) {
            // The value is computed in float and widened to double for snprintf, so the expected
            // text prints the same float the profiler receives.
            const float value = mantissa * std::pow(10.0f, static_cast<float>(e));
            char text[64];
            std::snprintf(text, sizeof text, "%d:%g", AudioProfiler::Message_Gain,
                          static_cast<double>(value));
            expected.push_back(text);
            EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, value), 0);
        }
    }
    // The extremes: the largest float, the smallest denormal and infinity.
    for (const float value : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity()}) {
        char text[64];
        std::snprintf(text, sizeof text, "14:%g", static_cast<double>(value));
        expected.push_back(text);
        EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, value), 0);
    }
    EXPECT_EQ(tool.TakeUntilMarker(profiler), expected);
}

TEST_F(ProfilerTest, SettersSendOnlyChangedValuesInTheirOrder) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool tool;
    ASSERT_TRUE(tool.Connect(profiler, port));
    tool.TakeUntilMarker(profiler);

    // depth, width, height, left, right, up, down, behind, front
    EXPECT_EQ(profiler.SetRoomParams(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    // The values go out in parameter order, not in message-number order: left (30) comes before
    // right (29), and behind (34) before front (33).
    EXPECT_EQ(
        tool.TakeUntilMarker(profiler),
        (std::vector<std::string>{"26:1", "27:2", "28:3", "30:4", "29:5", "31:6", "32:7", "34:8", "33:9"}));
    // Only depth changed, so only message 26 is sent. Repeating the same call sends nothing.
    EXPECT_EQ(profiler.SetRoomParams(10, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{"26:10"}));
    EXPECT_EQ(profiler.SetRoomParams(10, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{}));

    // A NaN never equals the last value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(profiler.SetSharedReverbRange(nan, 5.0f), 0);
    EXPECT_EQ(profiler.SetSharedReverbRange(nan, 5.0f), 0);
    // The first call sends both bounds. The second sends only the NaN minimum, because the maximum
    // 5 is unchanged.
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{"18:nan", "19:5", "18:nan"}));

    // Switches carry the caller's value, not reduced to 0 or 1.
    EXPECT_EQ(profiler.SetReflectionEngineEnabled(7), 0);
    EXPECT_EQ(profiler.SetLateReverberationEnabled(-1), 0);
    EXPECT_EQ(profiler.SetBypassed(1), 0);
    // The first SetGlobals sends messages 5 to 9. Repeating it sends nothing.
    EXPECT_EQ(profiler.SetGlobals(32, 16000, 48000, 8, 1), 0);
    EXPECT_EQ(profiler.SetGlobals(32, 16000, 48000, 8, 1), 0);
    EXPECT_EQ(profiler.SetNumAmbisonicSounds(2), 0);
    // Major and minor are unchanged, so only the patch, message 4, goes out.
    EXPECT_EQ(profiler.SetSDKVersion(1, 20, 4), 0);
    EXPECT_EQ(tool.TakeUntilMarker(profiler),
              (std::vector<std::string>{"16:7", "17:-1", "13:1", "5:32", "6:16000", "7:48000", "8:8", "9:1",
                                        "12:2", "4:4"}));
}

TEST_F(ProfilerTest, WithoutToolEachSetterCallQueuesOneValueAndKeepsTheRestForLater) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    // With no tool, a call stops after queuing its first new value and returns 2000. The minimum
    // is queued and stored here, so the maximum is still new for the next call.
    EXPECT_EQ(profiler.SetSharedReverbRange(1.0f, 2.0f), 2000);
    EXPECT_EQ(profiler.QueuedPacketCount(), 3u);
    EXPECT_EQ(profiler.SetSharedReverbRange(1.0f, 2.0f), 2000);
    EXPECT_EQ(profiler.QueuedPacketCount(), 4u);
    // Both bounds now match the stored values, so nothing is queued and the call returns 0.
    EXPECT_EQ(profiler.SetSharedReverbRange(1.0f, 2.0f), 0);
    EXPECT_EQ(profiler.QueuedPacketCount(), 4u);

    Tool tool;
    ASSERT_TRUE(tool.Connect(profiler, port));
    // The tool hears the version at once on connect. Then four Updates drain the queue: the
    // version queued at enable and both range bounds.
    for (int i = 0; i < 4; ++i) {
        profiler.Update();
    }
    EXPECT_EQ(tool.TakeUntilMarker(profiler),
              (std::vector<std::string>{"2:1", "3:20", "2:1", "3:20", "18:1", "19:2"}));
    // The connection cleared the last values: the range is news again.
    EXPECT_EQ(profiler.SetSharedReverbRange(1.0f, 2.0f), 0);
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{"18:1", "19:2"}));
}

TEST_F(ProfilerTest, SwitchingOffDisconnectsTheToolAndFreesThePort) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool first;
    ASSERT_TRUE(first.Connect(profiler, port));
    // Enabling a running profiler keeps the server and the connected tool, so the first tool hears
    // the version only once.
    EXPECT_EQ(profiler.SetEnabled(1), 0) << "no restart";
    EXPECT_EQ(first.TakeUntilMarker(profiler), (std::vector<std::string>{"2:1", "3:20"}));

    // A new port waits for the next start.
    const uint16_t otherPort = UnusedPort();
    ASSERT_EQ(profiler.SetPort(otherPort), 0);
    Tool second;
    // The second tool still connects on the old port, which shows SetPort does not rebind a
    // running server.
    ASSERT_TRUE(second.Connect(profiler, port));

    // The second tool has taken over, so the gain is sent and returns 0.
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, 1.0f), 0);
    ASSERT_EQ(profiler.SetEnabled(0), 0);
    EXPECT_FALSE(profiler.IsEnabled());
    EXPECT_FALSE(profiler.IsServerRunning());
    EXPECT_FALSE(profiler.IsConnected());
    // Disabling closes the connection from the profiler's side, and the tool sees the disconnect.
    EXPECT_TRUE(second.WaitFor(nullptr, [&] { return !second.connected; }));
    EXPECT_EQ(profiler.SetEnabled(0), 0);
    EXPECT_FALSE(profiler.IsEnabled());

    // Restarted on the same port, then on the new one.
    ASSERT_EQ(profiler.SetPort(port), 0);
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    // Nothing is queued this time, because the version values stored by the first start are not
    // new.
    EXPECT_EQ(profiler.QueuedPacketCount(), 0u) << "the stored version is still 1.20";
    Tool third;
    ASSERT_TRUE(third.Connect(profiler, port));
    EXPECT_EQ(third.TakeUntilMarker(profiler), (std::vector<std::string>{"2:1", "3:20"}));
    ASSERT_EQ(profiler.SetEnabled(0), 0);
    ASSERT_EQ(profiler.SetPort(otherPort), 0);
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool fourth;
    ASSERT_TRUE(fourth.Connect(profiler, otherPort));
    EXPECT_EQ(fourth.TakeUntilMarker(profiler), (std::vector<std::string>{"2:1", "3:20"}));
}

TEST_F(ProfilerTest, PortInUseLeavesTheProfilerEnabledWithoutServerUntilRestarted) {
    ENetSocket holder = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    ASSERT_EQ(enet_socket_bind(holder, &address), 0);

    // Binding fails because another socket holds the port, yet SetEnabled still returns 0 and the
    // profiler reports itself enabled. The version is not queued.
    EXPECT_EQ(profiler.SetEnabled(1), 0);
    EXPECT_TRUE(profiler.IsEnabled());
    EXPECT_FALSE(profiler.IsServerRunning());
    EXPECT_EQ(profiler.QueuedPacketCount(), 0u);
    EXPECT_EQ(profiler.Update(), 0);
    for (int i = 0; i < 40; ++i) {
        // With no server, sends are queued and return 2000, and only the first 32 of the 40 are
        // kept.
        EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, i), 2000);
    }
    EXPECT_EQ(profiler.QueuedPacketCount(), 32u);
    EXPECT_EQ(profiler.SetEnabled(1), 0);
    EXPECT_FALSE(profiler.IsServerRunning()) << "enabling an enabled profiler retries nothing";

    enet_socket_destroy(holder);
    // Disabling empties the queue. Enabling again binds the freed port and queues the version, as
    // on a first start.
    ASSERT_EQ(profiler.SetEnabled(0), 0);
    EXPECT_EQ(profiler.QueuedPacketCount(), 0u);
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    EXPECT_TRUE(profiler.IsServerRunning());
    EXPECT_EQ(profiler.QueuedPacketCount(), 2u);
    Tool tool;
    EXPECT_TRUE(tool.Connect(profiler, port));
}

TEST_F(ProfilerTest, PortRange) {
    struct Case {
        int port;
        int32_t result;
        uint16_t stored;
    };
    const Case cases[] = {
        {0, 0, 0}, {65535, 0, 65535}, {65536, 2001, 65535}, {-1, 2001, 65535}, {2121, 0, 2121}};
    for (const Case& c : cases) {
        EXPECT_EQ(profiler.SetPort(c.port), c.result) << c.port;
        EXPECT_EQ(profiler.GetPort(), c.stored) << c.port;
    }
    // A freshly constructed profiler uses port 2121.
    EXPECT_EQ(AudioProfiler().GetPort(), 2121);
}

TEST_F(ProfilerTest, TheLastToolToConnectTakesOverAndAnyDisconnectStopsSending) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool first;
    // The first two texts arrive on connect. The next two are the version queued at enable, which
    // Join drains.
    EXPECT_EQ(Join(first), (std::vector<std::string>{"2:1", "3:20", "2:1", "3:20"}));
    Tool second;
    ASSERT_TRUE(second.Connect(profiler, port));
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, 5.0f), 0);
    EXPECT_EQ(second.TakeUntilMarker(profiler), (std::vector<std::string>{"2:1", "3:20", "14:5"}));
    // The first tool stays connected but hears nothing more.
    const auto quiet = Clock::now() + std::chrono::milliseconds(200);
    // For 200 ms, only the first tool's own host is serviced, giving any stray packet time to
    // arrive.
    first.WaitFor(nullptr, [&] { return Clock::now() >= quiet; });
    EXPECT_TRUE(first.connected);
    EXPECT_TRUE(first.received.empty());

    // The first tool leaving stops the sending to the second as well.
    enet_peer_disconnect(first.peer, 0);
    // The first tool keeps servicing its host so the disconnect handshake completes. The
    // profiler's Update returns 2000 once it polls that disconnect, even though the second tool is
    // still connected.
    ASSERT_TRUE(first.WaitFor(nullptr, [&] { return profiler.Update() == 2000; }));
    EXPECT_FALSE(profiler.IsConnected());
    // Having lost its connection, the profiler queues the gain and returns 2000.
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, 6.0f), 2000);
    EXPECT_EQ(profiler.QueuedPacketCount(), 1u);
}

TEST_F(ProfilerTest, DataFromTheToolIsDiscarded) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool tool;
    Join(tool);
    // Small packets alternate between channels 0 and 1. The 100000-byte packet is large enough
    // that ENet must fragment it.
    for (int i = 0; i < 20; ++i) {
        tool.SendData(64, static_cast<enet_uint8>(i % 2));
    }
    tool.SendData(100000, 0);
    // Every Update returns 0 while the data is read and dropped, the connection stays open, and
    // nothing is sent back in reply.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(profiler.Update(), 0);
        tool.Service();
    }
    EXPECT_TRUE(profiler.IsConnected());
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{}));
}

TEST_F(ProfilerTest, SendingToAToolThatHasLeftFailsUntilItsDepartureIsPolled) {
    ASSERT_EQ(profiler.SetEnabled(1), 0);
    Tool other;
    ASSERT_TRUE(other.Connect(profiler, port));
    Tool current;
    ASSERT_TRUE(current.Connect(profiler, port));

    // Data from the other tool reaches the server ahead of the current tool's
    // departure, so the poll hands out the data and leaves the departure
    // waiting.
    other.SendData(8, 0);
    enet_peer_disconnect(current.peer, 0);
    enet_host_flush(current.host);
    // The pause lets both packets reach the profiler's host before the next poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(profiler.Update(), 0);
    ASSERT_TRUE(profiler.IsConnected());

    // The current tool is gone at the ENet level, so the send fails with 2000. The next Update
    // polls the departure and also returns 2000.
    EXPECT_EQ(profiler.SendPacket(AudioProfiler::Message_Gain, 1.0f), 2000);
    EXPECT_EQ(profiler.Update(), 2000);
    EXPECT_FALSE(profiler.IsConnected());
}

TEST_F(ProfilerTest, SwitchingOnAnotherThreadWhileTheAudioThreadRuns) {
    std::atomic<bool> done{false};
    // The audio thread keeps opening and closing scopes, setting room parameters and running
    // Update while the main thread switches the profiler on and off.
    std::thread audio([&] {
        for (int i = 0; !done.load(); ++i) {
            profiler.BeginScopeTrace();
            profiler.SetRoomParams(static_cast<float>(i), 2, 3, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
            profiler.EndScopeTrace();
            profiler.Update();
        }
    });
    // The last iteration, i = 1999, is odd, so the loop ends with the profiler disabled. Disabling
    // empties the queue, which the final checks rely on.
    for (int i = 0; i < 2000; ++i) {
        profiler.SetEnabled(i % 2 == 0);
        profiler.SetNumSpatializedSounds(i);
    }
    done = true;
    audio.join();
    EXPECT_FALSE(profiler.IsEnabled());
    EXPECT_FALSE(profiler.IsServerRunning());
    EXPECT_EQ(profiler.QueuedPacketCount(), 0u);
}

// A fake clock in units where 1 ms is 1000000, given to the profiler at construction so every
// scope time is set by the test.
std::atomic<int64_t> gNow{0};
int64_t TestClock() {
    return gNow.load();
}

TEST(ProfilerCpuLoad, ReportedAtScopeEndsAtMostEveryFiveHundredMilliseconds) {
    ASSERT_EQ(enet_initialize(), 0);
    constexpr int64_t ms = 1000000;
    // The clock starts at 10000 ms. Because this test is not a fixture test, it handles ENet
    // itself.
    gNow = 10000 * ms;
    AudioProfiler profiler(TestClock);
    const uint16_t port = UnusedPort();
    ASSERT_EQ(profiler.SetPort(port), 0);
    ASSERT_EQ(profiler.SetEnabled(1), 0);

    // Untimed while no tool is connected.
    profiler.BeginScopeTrace();
    gNow += 300 * ms;
    profiler.EndScopeTrace();
    // Only the version is queued; the scope added nothing.
    EXPECT_EQ(profiler.QueuedPacketCount(), 2u);

    Tool tool;
    ASSERT_TRUE(tool.Connect(profiler, port));
    tool.TakeUntilMarker(profiler);
    profiler.EndScopeTrace(); // none open

    // The first report comes at the first scope's end: 2 ms of 10.302 s since
    // the clock's epoch.
    const int64_t start = gNow;
    profiler.BeginScopeTrace();
    gNow += 2 * ms;
    profiler.EndScopeTrace();
    std::vector<std::string> reports = tool.TakeUntilMarker(profiler);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].rfind("10:", 0), 0u) << reports[0];
    // 2/10302 × 100 ≈ 0.0194137. The %g text has six significant digits, which is well within the
    // 1e-5 tolerance.
    EXPECT_NEAR(std::stod(reports[0].substr(3)), 2.0 / 10302.0 * 100.0, 1e-5);

    // 199 ms of scopes in 499 ms: no report; at 500 ms, 200 ms of scopes: 40 %.
    const int64_t reported = start + 2 * ms;
    // The scopes from 299 to 399 ms and from 400 to 499 ms add up to 199 ms. The scope that ends
    // at 499 ms is under 500 ms since the last report, so nothing is sent.
    gNow = reported + 299 * ms;
    profiler.BeginScopeTrace();
    gNow = reported + 399 * ms;
    profiler.EndScopeTrace();
    gNow = reported + 400 * ms;
    profiler.BeginScopeTrace();
    gNow = reported + 499 * ms;
    profiler.EndScopeTrace();
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{}));
    // This scope runs from 499 to 500 ms and brings the total to 200 ms over 500 ms: 40 %.
    profiler.BeginScopeTrace();
    gNow = reported + 500 * ms;
    profiler.EndScopeTrace();
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{"10:40"}));

    // Nested scopes close innermost first.
    profiler.BeginScopeTrace();
    gNow += 100 * ms;
    profiler.BeginScopeTrace();
    gNow += 400 * ms;
    // Closing the inner scope at 500 ms since the last report sends its 400 ms: 400/500 = 80 %.
    profiler.EndScopeTrace();
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{"10:80"}));
    // The outer scope ends with no time passed since that report, so nothing is sent.
    profiler.EndScopeTrace();
    EXPECT_EQ(tool.TakeUntilMarker(profiler), (std::vector<std::string>{}));

    // Disabling tears the server down while ENet is still initialized. The profiler itself is
    // destroyed only when the test's scope ends, after enet_deinitialize.
    ASSERT_EQ(profiler.SetEnabled(0), 0);
    enet_deinitialize();
}

} // namespace
