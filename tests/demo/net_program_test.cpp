// Two demo programs, each with online play on and a flash of its own whose
// console id makes it station 1 or 2, joined through the test relay acting
// as a hub: they find each other by ARP and exchange their numbered
// datagrams, each printing what it took on its serial port; a relay killed
// and started again at its port mid-exchange, both reconnect and the
// exchange completes. And single runs: online play on with a console
// without an id, online play off with one.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hle/flash.h"
#include "peers/test_relay.h"
#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "tests/demo/net_frames.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// A flash as boot set-up formats one, with a console id ending in `last`.
std::vector<u8> station_flash(u8 last) {
    std::vector<u8> image(hle::Flash::kSize, 0xFF);
    hle::Flash flash;
    flash.data = image.data();
    flash.format(hle::Language{1}, hle::region_from_name("USA"), hle::Broadcast{0},
                 hle::Flash::kSystemIdTemplate.data());
    std::memset(image.data() + hle::Flash::kConsoleId, 0, hle::Flash::kConsoleIdBytes);
    image[hle::Flash::kConsoleId + hle::Flash::kConsoleIdBytes - 1] = last;
    return image;
}

std::vector<std::string> online(u16 port) {
    return {"QVN_ONLINE=1", "QVN_SERVER=127.0.0.1", "QVN_SERVER_PORT=" + std::to_string(port)};
}

// The serial output the run driver prints last: "serial output (N bytes):",
// then the N bytes.
std::string serial_of(const std::string& out) {
    const std::string head = "\nserial output (";
    const size_t at = out.rfind(head);
    if (at == std::string::npos) return "";
    const size_t count = std::strtoull(out.c_str() + at + head.size(), nullptr, 10);
    return out.substr(out.find(":\n", at) + 2, count);
}

std::string report_line(const std::string& out, const std::string& prefix) {
    for (const std::string& l : lines_of(out)) {
        if (l.rfind(prefix, 0) == 0) return l;
    }
    return "";
}

// One demo program as a station, in a folder of its own.
struct Station {
    u32 number;
    TempDir dir;
    std::unique_ptr<RunningProgram> run;
    ProgramRun result;

    Station(u32 n, const std::string& test) : number(n), dir(test + ".station" + std::to_string(n)) {
        write_file(dir / "flash.bin", station_flash(static_cast<u8>(n == 1 ? 0x01 : 0x02)));
    }
    void start(u16 port, int frames) {
        run = std::make_unique<RunningProgram>(
            dir, ORVIK_DEMO_PROGRAM,
            std::vector<std::string>{"--config", demo_file("demo_scene.toml"), "--flash", dir / "flash.bin",
                                     "--max-frames", std::to_string(frames)},
            online(port));
    }
    std::string err() const { return read_text(dir / "stderr.txt"); }
    // Stopped as a quit stops a run: with the report and the serial output.
    void stop() { run->send(SIGINT); }
    void wait() { result = run->wait(120); }
};

// What a station's run must show once the exchange went through: the
// other's address found and its request answered, every datagram of the
// other station once and in order, the exchange complete both ways, and
// the adapter's report with frames both ways, connected at the end. After
// a lost connection the other station sends what waited in one burst, which
// may overrun the adapter's receive queue: those frames are sent again.
void expect_exchanged(const Station& s, u16 port, bool burst = false) {
    SCOPED_TRACE("station " + std::to_string(s.number));
    const ProgramRun& r = s.result;
    ASSERT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_NE(r.out.find("\nstop: interrupted\n"), std::string::npos) << r.out;
    const u32 peer = 3 - s.number;
    const std::string serial = serial_of(r.out);
    const std::string me = net::ip_text(net::station_ip(s.number));
    const std::string other = net::ip_text(net::station_ip(peer));
    EXPECT_NE(serial.find("\nnet: broadband adapter, station address 0c:0a:0f:0e:00:00; station " +
                          std::to_string(s.number) + " at " + me + ", its peer at " + other + "\n"),
              std::string::npos)
        << serial;
    EXPECT_NE(serial.find("\nnet: answered the ARP request of " + other + "\n"), std::string::npos) << serial;
    EXPECT_NE(serial.find("\nnet: " + other + " is at 0c:0a:0f:0e:00:00\n"), std::string::npos) << serial;
    std::vector<std::string> got;
    for (const std::string& l : lines_of(serial)) {
        if (l.rfind("net: got ", 0) == 0) got.push_back(l);
    }
    ASSERT_EQ(got.size(), NET_DATAGRAMS) << serial;
    for (u32 n = 1; n <= NET_DATAGRAMS; ++n) {
        ASSERT_EQ(got[n - 1], "net: got \"" + net::datagram_text(n, peer) + "\"") << "datagram " << n;
    }
    EXPECT_NE(serial.find("\nnet: all 1000 datagrams received\n"), std::string::npos);
    EXPECT_NE(serial.find("\nnet: all 1000 datagrams acknowledged\n"), std::string::npos);
    EXPECT_NE(serial.find("\nnet: the exchange is complete: 1000 datagrams each way; "), std::string::npos);

    EXPECT_NE(r.out.find("bba: enabled, Kelpo 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos);
    const std::string bba = report_line(r.out, "BBA: ");
    unsigned long long in = 0, out = 0, rx_dropped = 0, tx_dropped = 0;
    char state[64] = {};
    ASSERT_EQ(std::sscanf(bba.c_str(), "BBA: %llu frames in, %llu frames out, %llu RX dropped, %llu TX dropped, %63[^\n]",
                          &in, &out, &rx_dropped, &tx_dropped, state),
              5)
        << bba;
    // At least every datagram of the other station, and ours, went through.
    EXPECT_GE(in, NET_DATAGRAMS) << bba;
    EXPECT_GE(out, NET_DATAGRAMS) << bba;
    if (!burst) EXPECT_EQ(rx_dropped, 0u) << bba;
    EXPECT_STREQ(state, "online, connected");
}

// The highest datagram number each station sent through the relay so far,
// and the highest acknowledgement.
u32 highest(const TestRelay& relay, std::size_t connection, u8 kind) {
    u32 n = 0;
    for (const net::Bytes& f : relay.frames(connection)) {
        if (const auto d = net::parse_datagram(f); d && d->kind == kind) n = std::max(n, d->number);
    }
    return n;
}

// Once each station has acknowledged the other's last datagram, and the
// acknowledgements have had time to arrive, the runs are stopped; the frame
// limit they were started with only bounds them.
void stop_when_done(const TestRelay& relay, Station& one, Station& two) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline &&
           (highest(relay, 0, net::kAck) < NET_DATAGRAMS || highest(relay, 1, net::kAck) < NET_DATAGRAMS)) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(300ms);
    one.stop();
    two.stop();
    one.wait();
    two.wait();
}

TEST(DemoNetProgram, TwoDemosExchangeTheirDatagramsThroughTheRelay) {
    TestRelay relay;
    relay.set_hub(true);
    Station one(1, test_name());
    Station two(2, test_name());
    one.start(relay.port(), 3000);
    two.start(relay.port(), 3000);
    stop_when_done(relay, one, two);
    expect_exchanged(one, relay.port());
    expect_exchanged(two, relay.port());
    EXPECT_EQ(relay.connections(), 2u);
    EXPECT_EQ(one.result.err, "");
    EXPECT_EQ(two.result.err, "");
}

TEST(DemoNetProgram, BothReconnectToARelayStartedAgainAndTheExchangeCompletes) {
    auto relay = std::make_unique<TestRelay>();
    relay->set_hub(true);
    const u16 port = relay->port();
    Station one(1, test_name());
    Station two(2, test_name());
    // Frames enough for the outage too: the relay is down for up to two
    // seconds (the connected pass's second, then the backoff's), some
    // thousand frames of an unpaced run.
    one.start(port, 6000);
    two.start(port, 6000);

    // Mid-exchange, with some hundreds of datagrams through each way.
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline &&
           (highest(*relay, 0, net::kData) < 200 || highest(*relay, 1, net::kData) < 200)) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(relay->connections(), 2u);
    const u32 before[2] = {highest(*relay, 0, net::kData), highest(*relay, 1, net::kData)};
    relay.reset();
    const auto killed = Clock::now();
    for (const u32 b : before) {
        EXPECT_GE(b, 200u);
        EXPECT_LT(b, NET_DATAGRAMS) << "the exchange was still under way";
    }

    // Each finds the connection lost and fails to connect again, then
    // tries again a second later.
    const std::string failed = "bba: Kelpo connect/reconnect failed (cannot connect to 127.0.0.1:" +
                               std::to_string(port) + "); retrying in 1 s\n";
    while (Clock::now() < deadline && (one.err().find(failed) == std::string::npos ||
                                       two.err().find(failed) == std::string::npos)) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_NE(one.err().find(failed), std::string::npos) << one.err();
    ASSERT_NE(two.err().find(failed), std::string::npos) << two.err();
    TestRelay::Options options;
    options.port = port;
    relay = std::make_unique<TestRelay>(options);
    relay->set_hub(true);
    ASSERT_TRUE(relay->wait_connections(2, 10s));
    EXPECT_GE(Clock::now() - killed, 1s) << "a retry came sooner than the backoff's second";

    stop_when_done(*relay, one, two);
    expect_exchanged(one, port, true);
    expect_exchanged(two, port, true);
    for (const Station* s : {&one, &two}) {
        SCOPED_TRACE("station " + std::to_string(s->number));
        // The first failure says 1 second; the second connection is said
        // as the first was.
        EXPECT_EQ(s->result.err.rfind("bba: Kelpo connect/reconnect failed", 0), 0u) << s->result.err;
        EXPECT_EQ(s->result.err.substr(0, failed.size()), failed);
        const std::string connected = "bba: Kelpo connected at 127.0.0.1:" + std::to_string(port) + "\n";
        size_t n = 0;
        for (size_t at = s->result.out.find(connected); at != std::string::npos;
             at = s->result.out.find(connected, at + 1)) {
            ++n;
        }
        EXPECT_EQ(n, 2u) << s->result.out;
        // What the lost connection took with it was sent again.
        const std::string serial = serial_of(s->result.out);
        const size_t at = serial.find("1000 datagrams each way; ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(std::strtoul(serial.c_str() + at + 25, nullptr, 10), 0u) << serial.substr(at);
    }
    EXPECT_EQ(relay->connections(), 2u);
}

// Runs of one program without a peer: the main entry to its frame limit.
TEST(DemoNetProgram, OnlinePlayWithoutAConsoleIdAndAConsoleIdWithoutOnlinePlay) {
    constexpr int kFrames = kQuietFrames;
    const TempDir dir(test_name());
    Console c;
    c.boot(demo_file("demo.gdi"));
    const std::string plain = expected_serial(c.sys.memory.flash);
    {
        // Without an id the demo looks for no adapter: it runs as before,
        // and the adapter is never asked to connect.
        TestRelay relay;
        const ProgramRun r = run_program(dir, ORVIK_DEMO_PROGRAM,
                                         {"--config", demo_file("demo.toml"), "--max-frames", std::to_string(kFrames)},
                                         online(relay.port()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(serial_of(r.out), plain);
        EXPECT_EQ(report_line(r.out, "BBA: "), "BBA: 0 frames in, 0 frames out, 0 RX dropped, 0 TX dropped, idle");
        EXPECT_EQ(report_line(r.out, "unmapped memory accesses: "), "unmapped memory accesses: 0");
        EXPECT_EQ(relay.connections(), 0u);
    }
    {
        // With an id and no adapter, the probe finds no bridge's name where
        // the adapter's would be (nothing answers there, or the title's
        // absent-device stub), and the demo goes on without a network.
        const std::vector<u8> flash = station_flash(0x01);
        write_file(dir / "flash.bin", flash);
        const ProgramRun r = run_program(dir, ORVIK_DEMO_PROGRAM,
                                         {"--config", demo_file("demo.toml"), "--max-frames", std::to_string(kFrames),
                                          "--flash", dir / "flash.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string want = expected_serial(flash.data());
        want.insert(want.find("sound: SOUND.DRV, "), "net: no broadband adapter answers; the network is not used\n");
        EXPECT_EQ(serial_of(r.out), want);
        EXPECT_EQ(report_line(r.out, "BBA: "), "");
    }
}

}  // namespace
}  // namespace orvik::test
