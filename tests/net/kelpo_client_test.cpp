// The relay client against the test relay on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <random>
#include <optional>
#include <sstream>
#include <string_view>
#include <string_view>

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "net/abort.h"
#include "net/kelpo_client.h"
#include "peers/test_relay.h"
#include "sink.h"

namespace orvik::test {
namespace {

using net::KelpoClient;
using Clock = std::chrono::steady_clock;

// The first two bytes, read low byte first like a record's length, give 6, which is the number of
// bytes that follow: five letters and 0x01.
const Bytes kProlog = {0x06, 0x00, 'K', 'E', 'L', 'P', 'O', 0x01};

// A client connected to relay in the Ethernet mode, its frames collected.
struct Connected {
    explicit Connected(TestRelay& relay, KelpoClient::Mode mode = KelpoClient::Mode::Ethernet) {
        // The sink is attached before start, so a frame that arrives right after the connect is
        // not missed.
        sink.attach(client);
        std::string error;
        // start returning true says only that the client's side is connected. Waiting for the
        // relay to have it as well lets the tests use connection 0 at once.
        ok = client.start(relay.host(), relay.port(), mode, error) && relay.wait_connections(1);
        EXPECT_TRUE(ok) << error;
    }
    KelpoClient client;
    Sink sink;
    // A constructor cannot use ASSERT_TRUE, which returns from the function it is in, so the
    // outcome is kept here and each test asserts it before going on.
    bool ok = false;
};

TEST(KelpoClient, StartSendsThePrologAndNothingMore) {
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.client.running());
    EXPECT_TRUE(c.client.connected());
    EXPECT_EQ(c.client.label(), "127.0.0.1:" + std::to_string(relay.port()));
    // The prolog is 8 bytes long. Once it is in, the pause below gives any further bytes time to
    // show up.
    ASSERT_TRUE(relay.wait_received(0, 8));
    std::this_thread::sleep_for(100ms);  // no login, no keep-alive follows
    EXPECT_EQ(relay.received(0), kProlog);
}

TEST(KelpoClient, SendFrameQueuesTheLengthThenTheFrame) {
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    // 1600 and 1 are the largest and smallest sizes a frame may have.
    const Bytes f1 = TestRelay::frame(1600, 1), f2 = TestRelay::frame(1, 2), f3 = TestRelay::frame(60, 3);
    for (const Bytes* f : {&f1, &f2, &f3}) EXPECT_TRUE(c.client.send_frame(f->data(), f->size()));
    ASSERT_TRUE(relay.wait_frames(0, 3));
    EXPECT_EQ(relay.frames(0), (std::vector<Bytes>{f1, f2, f3}));
    const Bytes wire = relay.received(0);
    // The prolog's 8 bytes, then each frame with its two length bytes: 1600 + 2, 1 + 2 and 60 + 2,
    // in all 1675.
    ASSERT_EQ(wire.size(), 8u + 1602 + 3 + 62);
    EXPECT_EQ(wire[8], 0x40);  // 1600 = 0x0640, low byte first
    EXPECT_EQ(wire[9], 0x06);
    EXPECT_EQ(c.client.frames_lost(), 0u);
}

TEST(KelpoClient, SendFrameRefusesBadSizesAndAClientNotConnected) {
    // One byte over the limit. The calls below with smaller sizes send just the start of this
    // buffer.
    const Bytes big = TestRelay::frame(1601, 1);
    KelpoClient idle;
    EXPECT_FALSE(idle.send_frame(big.data(), 60)) << "before start";

    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    EXPECT_FALSE(c.client.send_frame(big.data(), 0));
    EXPECT_FALSE(c.client.send_frame(big.data(), 1601));
    EXPECT_FALSE(c.client.send_frame(nullptr, 60));
    EXPECT_FALSE(c.client.send_byte(0x55)) << "no bytes in the Ethernet mode";
    // The prolog has to be in before the size is compared; the pause after it would let a wrongly
    // queued frame arrive and push the count above 8.
    ASSERT_TRUE(relay.wait_received(0, 8));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(relay.received(0).size(), 8u) << "a refused frame leaves nothing on the wire";
    EXPECT_EQ(c.client.queued_bytes(), 0u);

    c.client.stop();
    EXPECT_FALSE(c.client.send_frame(big.data(), 60)) << "after stop";
}

TEST(KelpoClient, RecordsSplitAcrossReadsAreDeliveredOnceWhenComplete) {
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    const Bytes f = TestRelay::frame(100, 7);
    const Bytes r = TestRelay::record(f);
    // The length's two bytes apart, then the frame in two pieces.
    ASSERT_TRUE(relay.send(0, std::span(r).first(1)));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(relay.send(0, std::span(r).subspan(1, 40)));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(c.sink.frames().empty()) << "delivered before it was complete";
    ASSERT_TRUE(relay.send(0, std::span(r).subspan(41)));
    ASSERT_TRUE(c.sink.wait_frames(1));
    // wait_frames returns as soon as one frame is there. The extra pause would expose a second
    // delivery of the same frame.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(c.sink.frames(), std::vector<Bytes>{f});
    EXPECT_TRUE(c.client.connected());
}

TEST(KelpoClient, RecordsMergedInOneReadAreDeliveredInOrder) {
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    std::vector<Bytes> frames;
    Bytes wire;
    // Both size limits are among these, and a short frame comes straight after the longest one, so
    // bytes left over from a long frame would show in the comparison.
    for (std::size_t n : {1, 60, 1600, 2, 1514}) {
        frames.push_back(TestRelay::frame(n, u32(n)));
        const Bytes r = TestRelay::record(frames.back());
        wire.insert(wire.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(relay.send(0, wire));
    ASSERT_TRUE(c.sink.wait_frames(frames.size()));
    EXPECT_EQ(c.sink.frames(), frames);
}

TEST(KelpoClient, AnyCutOfTheStreamGivesTheSameFrames) {
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    // The fixed seed makes each run use the same frames and cuts, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<Bytes> frames;
    Bytes wire;
    for (int i = 0; i < 300; ++i) {
        frames.push_back(TestRelay::frame(1 + rng() % 1600, u32(i)));
        const Bytes r = TestRelay::record(frames.back());
        wire.insert(wire.end(), r.begin(), r.end());
    }
    std::vector<std::size_t> cuts;
    // Cuts lie 1 to 5000 bytes apart while a record is at most 1602 long, so some pieces end
    // inside a length or a frame and others hold several records.
    for (std::size_t at = 0; at < wire.size(); at += 1 + rng() % 5000) cuts.push_back(at);
    ASSERT_TRUE(relay.send_pieces(0, wire, cuts, 0ms));
    ASSERT_TRUE(c.sink.wait_frames(frames.size()));
    EXPECT_EQ(c.sink.frames(), frames);
    EXPECT_TRUE(c.client.connected());
}

TEST(KelpoClient, ABadLengthFromTheRelayFailsTheConnection) {
    struct Case {
        std::size_t length;
        bool good;
    };
    for (const Case& k : {Case{1600, true}, Case{0, false}, Case{1601, false}, Case{0xFFFF, false}}) {
        SCOPED_TRACE(k.length);
        TestRelay relay;
        Connected c(relay);
        ASSERT_TRUE(c.ok);
        const Bytes before = TestRelay::frame(64, 1);
        Bytes wire = TestRelay::record(before);
        // For 0xFFFF the record claims 65535 bytes but just 1700 follow. The client must fail on
        // the length itself; if it waited for the rest, the connection would stay up and the test
        // would time out.
        const Bytes payload = TestRelay::frame(std::min<std::size_t>(k.length, 1700), 2);
        const Bytes tested = TestRelay::raw_record(k.length, payload);
        // The good record and the tested one go out in a single send, so the client may find both
        // in one read and must deliver the first before it fails on the second.
        wire.insert(wire.end(), tested.begin(), tested.end());
        ASSERT_TRUE(relay.send(0, wire));
        if (k.good) {
            ASSERT_TRUE(c.sink.wait_frames(2));
            EXPECT_EQ(c.sink.frames()[1], payload);
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(c.client.connected());
        } else {
            // The connection ends without a call to stop: running and connected both turn false by
            // themselves.
            EXPECT_TRUE(eventually([&] { return !c.client.connected(); }));
            EXPECT_FALSE(c.client.running());
            EXPECT_TRUE(relay.wait_ended(0)) << "the client let go of the connection";
            EXPECT_EQ(c.sink.frames(), std::vector<Bytes>{before}) << "the good record before it still counts";
        }
    }
}

TEST(KelpoClient, StartOnARunningClientDoesNotReconnect) {
    TestRelay relay, other;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    std::string error;
    // A start on a running client reports success but ignores the new host and port. Whoever wants
    // another relay has to stop first.
    EXPECT_TRUE(c.client.start(other.host(), other.port(), KelpoClient::Mode::Ethernet, error));
    // Nothing signals that a connection was not made, so the test gives a stray one 200 ms to
    // appear.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(relay.connections(), 1u);
    EXPECT_EQ(other.connections(), 0u);
    EXPECT_TRUE(c.client.connected());
}

TEST(KelpoClient, TheLabelIsTheFirstStartsAndStopMakesItIdle) {
    TestRelay first, second;
    Connected c(first);
    ASSERT_TRUE(c.ok);
    c.client.stop();
    EXPECT_FALSE(c.client.running());
    EXPECT_FALSE(c.client.connected());
    // The relay sees its side end too, so stop really closes the connection and does not just
    // change the client's state.
    EXPECT_TRUE(first.wait_ended(0));
    c.client.stop();  // a second stop finds nothing to do

    std::string error;
    ASSERT_TRUE(c.client.start(second.host(), second.port(), KelpoClient::Mode::Ethernet, error)) << error;
    EXPECT_TRUE(second.wait_connections(1));
    // The connection now goes to the second relay, yet the label still names the first one's port.
    // It must not be used to tell which relay the client is talking to.
    EXPECT_EQ(c.client.label(), "127.0.0.1:" + std::to_string(first.port()));
}

TEST(KelpoClient, TheRelayClosingFailsTheConnectionAndAStartMakesANewOne) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        TestRelay relay;
        Connected c(relay);
        ASSERT_TRUE(c.ok);
        // The relay must have read the prolog before it closes: closing a socket with unread data
        // sends a reset, and the two cases would then test the same thing.
        ASSERT_TRUE(relay.wait_received(0, 8));
        reset ? relay.reset(0) : relay.close(0);
        ASSERT_TRUE(eventually([&] { return !c.client.connected(); }));
        EXPECT_FALSE(c.client.running());
        const Bytes f = TestRelay::frame(60, 1);
        // Frames are refused as soon as the connection has failed, even though stop has not been
        // called.
        EXPECT_FALSE(c.client.send_frame(f.data(), f.size()));
        // No stop in between: the failed connection's threads are joined by start.
        std::string error;
        ASSERT_TRUE(c.client.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error)) << error;
        ASSERT_TRUE(relay.wait_connections(2));
        EXPECT_TRUE(c.client.send_frame(f.data(), f.size()));
        // The relay numbers connections in the order they came. The ended one keeps index 0, so
        // the new one is 1.
        ASSERT_TRUE(relay.wait_frames(1, 1));
        EXPECT_EQ(relay.frames(1)[0], f);
    }
}

TEST(KelpoClient, AFrameCutOffByALostConnectionIsNotPrefixedToTheNext) {
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    // Half a record, then the relay goes away.
    const Bytes cut = TestRelay::record(TestRelay::frame(200, 1));
    // The record is 202 bytes, so the client holds the length and 98 frame bytes and still waits
    // for 102. If that state outlived the connection, the first 102 bytes of the next stream would
    // be taken as the end of this frame.
    ASSERT_TRUE(relay.send(0, std::span(cut).first(100)));
    std::this_thread::sleep_for(50ms);
    relay.close(0);
    ASSERT_TRUE(eventually([&] { return !c.client.connected(); }));
    c.client.stop();

    std::string error;
    ASSERT_TRUE(c.client.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error)) << error;
    ASSERT_TRUE(relay.wait_connections(2));
    const Bytes f = TestRelay::frame(300, 2);
    ASSERT_TRUE(relay.send(1, TestRelay::record(f)));
    ASSERT_TRUE(c.sink.wait_frames(1));
    std::this_thread::sleep_for(50ms);
    // The sink is the same one across both connections, so a frame pieced together from the old
    // remainder would show up here.
    EXPECT_EQ(c.sink.frames(), std::vector<Bytes>{f});
    EXPECT_TRUE(c.client.connected());
}

// Fills the client's queue against a relay that has stopped reading until the
// writer is blocked in a send: the queue then stays full. With keep_going it
// goes on offering frames until the connection fails. Bounded: at most
// 20,000 frames (32 MB) or 20 s.
struct Backlog {
    // Frames that send_frame took into the queue, which does not mean that they reached the relay.
    u64 accepted = 0;
    bool blocked = false;  // the queue stayed full for 200 ms
    std::size_t most = 0;  // the longest queue seen
};
// Returns early without blocked set if the connection fails or a bound is reached first, so
// callers that need a stuck writer must check it.
Backlog fill_until_blocked(KelpoClient& client, bool keep_going) {
    const Bytes f = TestRelay::frame(1600, 5);
    Backlog b;
    const auto start = Clock::now();
    // When the present run of refusals began; empty while frames are being accepted.
    std::optional<Clock::time_point> full_since;
    while (client.connected() && b.accepted < 20000 && Clock::now() - start < 20s) {
        if (client.send_frame(f.data(), f.size())) {
            ++b.accepted;
            // Any accepted frame starts the 200 ms over. A queue that is full for a moment while
            // the writer still makes progress therefore does not count as blocked.
            full_since.reset();
        } else {
            if (!full_since) full_since = Clock::now();
            if (Clock::now() - *full_since >= 200ms) {
                b.blocked = true;
                if (!keep_going) break;
            }
            std::this_thread::sleep_for(1ms);
        }
        // Sampled after each attempt, refused ones included, so the peak is seen while the queue
        // is at its fullest.
        b.most = std::max(b.most, client.queued_bytes());
    }
    return b;
}

TEST(KelpoClient, EndingAConnectionInTheMiddleOfASendDoesNotRaiseSigpipe) {
    // SIGPIPE keeps its default action, which would end this process: a send
    // on a socket that was shut down raises it unless told not to.
    std::signal(SIGPIPE, SIG_DFL);
    for (const std::string_view how : {"stop", "bad length", "reset"}) {
        SCOPED_TRACE(how);
        // A small receive buffer makes the relay's side fill up early, so the writer blocks after
        // fewer frames.
        TestRelay relay({.receive_buffer = 4096});
        Connected c(relay);
        ASSERT_TRUE(c.ok);
        relay.pause_reading(0, true);
        // The writer must be inside a send when the connection ends, otherwise the case would pass
        // without testing anything.
        ASSERT_TRUE(fill_until_blocked(c.client, false).blocked);
        std::this_thread::sleep_for(20ms);
        // The three ways end the connection from different places: stop from this thread, a zero
        // length from the client's receiving side, and a reset from the relay.
        if (how == "bad length") {
            ASSERT_TRUE(relay.send(0, TestRelay::raw_record(0, {})));
        } else if (how == "reset") {
            relay.reset(0);
        }
        if (how != "stop") EXPECT_TRUE(eventually([&] { return !c.client.connected(); }));
        c.client.stop();
        EXPECT_FALSE(c.client.connected());
        // The queue was full when the connection ended, and what was left in it must be counted as
        // lost.
        EXPECT_GT(c.client.frames_lost(), 0u);
    }
}

// It does nothing but has to exist: an ignored signal is dropped without interrupting a system
// call, while a handled one makes the call return EINTR.
void ignore_signal(int) {}

// A process-directed signal goes to one thread of the system's choosing,
// which may always be the same; this one reaches every thread that does not
// block it (the others keep it pending until the test restores their mask).
void signal_every_thread(int signal) {
    // The directory has one entry per thread of this process, named by its thread id.
    DIR* tasks = ::opendir("/proc/self/task");
    // Without the listing, one signal to the process as a whole is the best that can be done.
    if (tasks == nullptr) {
        ::kill(::getpid(), signal);
        return;
    }
    while (const dirent* e = ::readdir(tasks)) {
        // Skips "." and "..", which are not thread ids.
        if (e->d_name[0] == '.') continue;
        ::syscall(SYS_tgkill, ::getpid(), std::atoi(e->d_name), signal);
    }
    ::closedir(tasks);
}

TEST(KelpoClient, SignalsDoNotBreakTheConnection) {
    struct sigaction action {}, old{};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked recv or send returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    sigset_t usr1, mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // Only the client's threads take the signal: this thread and the relay's
    // block it (threads inherit the mask of the thread that makes them).
    pthread_sigmask(SIG_BLOCK, &usr1, &mask);
    {
        TestRelay relay({.receive_buffer = 4096});
        KelpoClient client;
        Sink sink;
        sink.attach(client);
        std::string error;
        // Unblocked just for the length of start, so that the client's threads inherit a mask that
        // lets the signal in. The relay was made earlier, with the signal still blocked.
        pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
        const bool started = client.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        // Checked after the mask is blocked again, so a failure does not leave this thread open to
        // the signal.
        ASSERT_TRUE(started) << error;
        ASSERT_TRUE(relay.wait_connections(1));
        constexpr int kRounds = 100;
        std::vector<Bytes> out;
        for (int i = 0; i < kRounds; ++i) {
            signal_every_thread(SIGUSR1);
            std::this_thread::sleep_for(1ms);
            // Sizes run from 1 to 1288 bytes (1 + 99 * 13), so the interrupted reads meet short
            // and long records.
            const Bytes f = TestRelay::frame(1 + i * 13, u32(i));
            ASSERT_TRUE(relay.send(0, TestRelay::record(f)));
            out.push_back(TestRelay::frame(1600, u32(i)));
            EXPECT_TRUE(client.send_frame(out.back().data(), out.back().size())) << i;
            // Signals go out both before and after the traffic of a round, to catch the client's
            // threads while they wait and while they move data.
            signal_every_thread(SIGUSR1);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(sink.wait_frames(kRounds));
        EXPECT_TRUE(relay.wait_frames(0, kRounds));
        EXPECT_EQ(relay.frames(0), out);
        EXPECT_TRUE(client.connected());

        // Signals that hit the writer blocked in a send: well within the send
        // time limit the relay reads again, and everything arrives.
        relay.pause_reading(0, true);
        const Backlog b = fill_until_blocked(client, false);
        ASSERT_TRUE(b.blocked);
        for (int i = 0; i < 50; ++i) {
            signal_every_thread(SIGUSR1);
            std::this_thread::sleep_for(2ms);
        }
        relay.pause_reading(0, false);
        // The 100 frames of the rounds plus those accepted while filling up. An interrupted send
        // has to go on where it stopped; repeating or skipping bytes would spoil the records after
        // it.
        EXPECT_TRUE(relay.wait_frames(0, kRounds + b.accepted));
        EXPECT_TRUE(client.connected());
        EXPECT_EQ(client.frames_lost(), 0u);
        client.stop();
    }
    // The mask comes first and the old action second. This thread has a SIGUSR1 pending from the
    // calls above, and it is delivered on unblocking; with the default action already back, it
    // would end the process.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(KelpoClient, ARelayThatStopsReadingNeitherGrowsTheQueueNorHangsTheWriter) {
    TestRelay relay({.receive_buffer = 4096});
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    relay.pause_reading(0, true);
    const auto start = Clock::now();
    // Frames are still offered after the queue is full, which is when a queue without a firm limit
    // would keep growing.
    const Backlog b = fill_until_blocked(c.client, true);
    EXPECT_TRUE(b.blocked) << "the queue took " << b.accepted << " frames";
    EXPECT_LE(b.most, KelpoClient::kQueueLimit);
    // The blocked send gives up within its time limit.
    EXPECT_TRUE(eventually([&] { return !c.client.connected(); }, 15s));
    // Counted from before the filling, so it covers that as well as the time the blocked send
    // takes to give up.
    EXPECT_LT(Clock::now() - start, 10s);
    c.client.stop();
    EXPECT_GT(c.client.frames_lost(), 0u);
    // Frames that send_frame refused are the caller's concern and are not counted as lost, so the
    // count cannot exceed the accepted ones.
    EXPECT_LE(c.client.frames_lost(), b.accepted);
}

// The client's socket has TCP keep-alive on: the system shows its
// keep-alive timer (timer kind 2) in /proc/net/tcp.
TEST(KelpoClient, TheConnectionHasKeepAliveOn) {
    // Opened here just to see whether the table exists. It is opened again after the connect,
    // because its content is produced when it is read.
    std::ifstream table("/proc/net/tcp");
    if (!table) GTEST_SKIP() << "no /proc/net/tcp here";
    table.close();
    TestRelay relay;
    Connected c(relay);
    ASSERT_TRUE(c.ok);
    char local[16], remote[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", relay.peer_port(0));
    std::snprintf(remote, sizeof remote, "0100007F:%04X", relay.port());
    std::string timer;
    table.open("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string sl, l, r, st, queues, tr;
        // The columns in order: slot, local address, remote address, state, queue sizes, and the
        // timer as kind:time.
        fields >> sl >> l >> r >> st >> queues >> tr;
        // Both ends of a loopback connection are listed, with the addresses swapped. Matching
        // local and remote together picks the client's end and not the relay's.
        if (l == local && r == remote) timer = tr;
    }
    ASSERT_FALSE(timer.empty()) << "the client's connection is not listed";
    EXPECT_EQ(timer.substr(0, 3), "02:") << timer;
}

TEST(KelpoClient, AConnectThatHangsIsGivenUpAfterFiveSeconds) {
    // A connect to this listener neither succeeds nor is refused, so only the client's own time
    // limit can end it.
    HungListener hung;
    KelpoClient client;
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(client.start("127.0.0.1", hung.port(), KelpoClient::Mode::Ethernet, error));
    const auto took = Clock::now() - start;
    EXPECT_EQ(error, "cannot connect to 127.0.0.1:" + std::to_string(hung.port()));
    // The lower bound shows that the client really waited and did not fail at once for some other
    // reason.
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(client.running());
}

TEST(KelpoClient, AnAbortCutsAConnectShort) {
    HungListener hung;
    KelpoClient client;
    net::Abort abort;
    std::thread trigger([&] {
        std::this_thread::sleep_for(100ms);
        abort.fire();
    });
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(client.start("127.0.0.1", hung.port(), KelpoClient::Mode::Ethernet, error, &abort));
    // Well under the five seconds a hanging connect is given, so only the abort can have ended it.
    EXPECT_LT(Clock::now() - start, 2s);
    trigger.join();
    // An abort has its own message, so a caller can tell it from the "cannot connect" of a
    // timeout.
    EXPECT_EQ(error, "connecting to 127.0.0.1:" + std::to_string(hung.port()) + " was aborted");

    // Cleared, it lets the next connect through.
    abort.clear();
    TestRelay relay;
    EXPECT_TRUE(client.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error, &abort)) << error;
}

TEST(KelpoClient, ConnectErrorsNameTheHost) {
    // A label longer than 63 bytes cannot be put into a DNS query, so the
    // resolver fails without asking any server.
    const std::string unresolvable = std::string(70, 'a') + ".invalid";
    // A port with no listener, so the connect is refused at once and does not run into the time
    // limit.
    const u16 refused = closed_port();
    struct Case {
        std::string host;
        u16 port;
        std::string error;
    };
    // A failed lookup names the host alone, while a failed connect adds the port.
    for (const Case& k : {Case{unresolvable, 7655, "cannot resolve " + unresolvable},
                          Case{"127.0.0.1", refused, "cannot connect to 127.0.0.1:" + std::to_string(refused)}}) {
        KelpoClient client;
        std::string error;
        EXPECT_FALSE(client.start(k.host, k.port, KelpoClient::Mode::Ethernet, error));
        EXPECT_EQ(error, k.error);
        EXPECT_FALSE(client.running());
        EXPECT_FALSE(client.connected());
    }
}

TEST(KelpoClient, TheByteStreamModeCarriesRawBytesBothWays) {
    // The relay must not look for a prolog or lengths here, as this mode sends neither.
    TestRelay relay({.frames = false});
    Connected c(relay, KelpoClient::Mode::Stream);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.client.mode(), KelpoClient::Mode::Stream);
    // Zeros, 0xFF and a piece resembling the start of a prolog: none of them may be changed,
    // dropped or treated specially.
    const Bytes out = {0x00, 0x06, 'K', 0xFF, 0x10, 0x00};
    for (u8 b : out) EXPECT_TRUE(c.client.send_byte(b));
    const Bytes f = TestRelay::frame(60, 1);
    // Each mode has its own send call: send_byte is refused in the Ethernet mode and send_frame in
    // this one.
    EXPECT_FALSE(c.client.send_frame(f.data(), f.size())) << "no frames in the byte stream";
    ASSERT_TRUE(relay.wait_received(0, out.size()));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(relay.received(0), out) << "no prolog, no lengths";

    // Even what looks like a bad length is only bytes here.
    const Bytes in = {0x00, 0x00, 0x41, 0xFF, 0xFF, 0x07, 0x08};
    // The bytes go out as 00 00, then 41, then the rest. In the Ethernet mode the first piece
    // alone would be a zero length and end the connection.
    ASSERT_TRUE(relay.send_pieces(0, in, {2, 3}));
    ASSERT_TRUE(c.sink.wait_bytes(in.size()));
    EXPECT_EQ(c.sink.bytes(), in);
    EXPECT_TRUE(c.sink.frames().empty());
    EXPECT_TRUE(c.client.connected());
}

TEST(KelpoClient, WithDebugEachReceivedFrameIsDumped) {
    TestRelay relay;
    KelpoClient client;
    Sink sink;
    sink.attach(client);
    // Set before start, so it is in place before the client receives anything.
    client.debug = true;
    std::string error;
    ASSERT_TRUE(client.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error)) << error;
    ASSERT_TRUE(relay.wait_connections(1));
    const Bytes small = {0x01, 0xab, 0x00};
    Bytes big(200);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = u8(i);
    // Capturing begins once the connection is up, so the comparison covers the frame dumps and not
    // what may be printed while connecting.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(relay.send(0, TestRelay::record(small)));
    ASSERT_TRUE(sink.wait_frames(1));
    ASSERT_TRUE(relay.send(0, TestRelay::record(big)));
    // The output is collected right after the sink has the second frame. This relies on the client
    // writing the dump before it delivers the frame.
    ASSERT_TRUE(sink.wait_frames(2));
    const std::string out = testing::internal::GetCapturedStdout();
    std::string expected = "kelpo: rx 3 bytes: 01 ab 00\nkelpo: rx 200 bytes:";
    // The dump stops after 128 bytes and ends in " ...", so the last 72 of the 200 are left out.
    // The byte values equal their positions, which is why i can be printed directly.
    for (int i = 0; i < 128; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", i);
        expected += hex;
    }
    expected += " ...\n";
    EXPECT_EQ(out, expected);
}

TEST(KelpoClient, TwoClientsTalkThroughTheHub) {
    TestRelay relay;
    relay.set_hub(true);
    Connected a(relay);
    ASSERT_TRUE(a.ok);
    KelpoClient b;
    Sink b_sink;
    b_sink.attach(b);
    std::string error;
    ASSERT_TRUE(b.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error)) << error;
    ASSERT_TRUE(relay.wait_connections(2));
    ASSERT_TRUE(relay.wait_received(1, 8));
    std::vector<Bytes> to_b, to_a;
    for (u32 i = 0; i < 50; ++i) {
        // Sizes rise from 60 to 1481 one way and fall from 1514 to 1171 the other, so both
        // directions carry differing frames at the same time.
        to_b.push_back(TestRelay::frame(60 + i * 29, i));
        to_a.push_back(TestRelay::frame(1514 - i * 7, i + 100));
        EXPECT_TRUE(a.client.send_frame(to_b.back().data(), to_b.back().size()));
        EXPECT_TRUE(b.send_frame(to_a.back().data(), to_a.back().size()));
    }
    ASSERT_TRUE(b_sink.wait_frames(to_b.size()));
    ASSERT_TRUE(a.sink.wait_frames(to_a.size()));
    // Equality also shows that the hub does not send a client its own frames back, since those
    // would be extra entries.
    EXPECT_EQ(b_sink.frames(), to_b);
    EXPECT_EQ(a.sink.frames(), to_a);
}

// The adapter sends from the guest thread while its reconnect thread starts
// and stops the client: every connection must still open with the prolog and
// carry whole records only.
TEST(KelpoClient, FramesSentDuringStartsAndStopsKeepTheStreamWhole) {
    TestRelay relay;
    KelpoClient client;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const Bytes f = TestRelay::frame(700, 9);
        while (!done.load()) {
            // Between connections the client refuses frames. The thread then yields and tries
            // again, so it is likely to be sending at the very moment a start or stop takes place.
            if (!client.send_frame(f.data(), f.size())) std::this_thread::yield();
        }
    });
    constexpr int kCycles = 40;
    for (int i = 0; i < kCycles; ++i) {
        std::string error;
        ASSERT_TRUE(client.start(relay.host(), relay.port(), KelpoClient::Mode::Ethernet, error)) << error;
        // Long enough for some frames to pass, short enough that stop often comes while the sender
        // is busy.
        std::this_thread::sleep_for(2ms);
        client.stop();
    }
    done.store(true);
    sender.join();
    ASSERT_TRUE(relay.wait_connections(kCycles));
    for (int i = 0; i < kCycles; ++i) {
        // The relay's findings are read once a connection has ended, so they cover all that
        // arrived on it. A frame sent ahead of the prolog would show in the first check, a broken
        // length in the second.
        ASSERT_TRUE(relay.wait_ended(std::size_t(i)));
        EXPECT_TRUE(relay.prolog_seen(std::size_t(i))) << i;
        EXPECT_FALSE(relay.bad_record(std::size_t(i))) << i;
    }
}

}  // namespace
}  // namespace orvik::test
