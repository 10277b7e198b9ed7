// The adapter's relay connection against the test relay and directory on
// loopback: asked for by the first transmitted frame, retried with its
// backoff (on a fast clock), discovery asked once, frames that waited sent in
// order, the connection dropped on a bridge reset and cut short by the
// destructor. The test's thread plays the guest thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hw/pending.h"
#include "peers/test_relay.h"
#include "tests/hw/rig.h"

namespace orvik::test {
namespace {

using namespace hw::rtl;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::array<u8, 6> kPeer = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

Bba::Config config_for(const std::string& host, u16 port, bool discovery = false) {
    Bba::Config c;
    c.host = host;
    c.port = port;
    c.discovery = discovery;
    return c;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Standard output or error captured for a scope. Failures reported inside
// it would be captured too: when the test has failed, what was captured is
// passed on, also when a fatal assertion leaves the scope early.
class Captured {
public:
    enum Stream { Out, Err };
    explicit Captured(Stream stream) : stream_(stream) {
        if (stream_ == Out) {
            testing::internal::CaptureStdout();
        } else {
            testing::internal::CaptureStderr();
        }
    }
    ~Captured() {
        if (!taken_) take();
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    std::string take() {
        taken_ = true;
        std::string text = stream_ == Out ? testing::internal::GetCapturedStdout()
                                          : testing::internal::GetCapturedStderr();
        if (testing::Test::HasFailure()) std::fputs(text.c_str(), stream_ == Out ? stdout : stderr);
        return text;
    }

private:
    Stream stream_;
    bool taken_ = false;
};

// The reconnect thread's clock and a window on its attempts. A backoff of
// s seconds lasts s milliseconds; from wait number `slow_after` on it lasts
// an hour, which stops the retries. While a hold is set the thread waits in
// the hook (bounded, so a failing test cannot hang).
class Pacer {
public:
    std::size_t slow_after = std::numeric_limits<std::size_t>::max();

    Bba::ReconnectHooks hooks() {
        Bba::ReconnectHooks h;
        h.backoff = [this](u32 seconds) -> Clock::duration {
            std::unique_lock lock(mutex_);
            waits_.push_back(seconds);
            changed_.notify_all();
            changed_.wait_for(lock, kPeerWait, [&] { return !hold_backoff_; });
            if (waits_.size() > slow_after) return 1h;
            return std::chrono::milliseconds(seconds);
        };
        h.attempted = [this](bool up) {
            std::unique_lock lock(mutex_);
            attempts_.push_back(up);
            changed_.notify_all();
            if (up) changed_.wait_for(lock, kPeerWait, [&] { return !hold_up_; });
        };
        return h;
    }

    // The next backoff, or the next attempt that finds the client up, waits
    // until release().
    void hold_backoff() { set(hold_backoff_, true); }
    void hold_up() { set(hold_up_, true); }
    void release() {
        set(hold_backoff_, false);
        set(hold_up_, false);
    }

    std::vector<u32> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    std::vector<bool> attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    bool wait_waits(std::size_t n) const { return wait([&] { return waits_.size() >= n; }); }
    bool wait_attempts(std::size_t n, std::chrono::milliseconds timeout = kPeerWait) const {
        return wait([&] { return attempts_.size() >= n; }, timeout);
    }
    // Two more passes: whatever the pass before them printed is out.
    bool settle() const { return wait_attempts(attempts().size() + 2); }
    bool wait_up() const {
        return wait([&] { return !attempts_.empty() && attempts_.back(); });
    }

private:
    void set(bool& flag, bool on) {
        std::lock_guard lock(mutex_);
        flag = on;
        changed_.notify_all();
    }
    template <typename Cond>
    bool wait(Cond cond, std::chrono::milliseconds timeout = kPeerWait) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, cond);
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<u32> waits_;
    std::vector<bool> attempts_;
    bool hold_backoff_ = false;
    bool hold_up_ = false;
};

// An adapter with its transmitter on and the pacer's hooks.
struct Online : Rig {
    explicit Online(Pacer& pacer, Bba::Config config = offline_config()) : Rig(std::move(config)) {
        bba->set_reconnect_hooks(pacer.hooks());
        set_rtl(kChipCmd, kCmdTxOn, 1);
    }
    void send(const Bytes& frame) { transmit(frame, 0x4000 + 0x800 * bba->tx_current); }
    std::string state() const { return bba->state_text(); }
    bool wait_state(const std::string& want) const {
        return eventually([&] { return state() == want; });
    }
};

TEST(BbaOnline, WithoutATransmittedFrameItNeverConnects) {
    TestRelay relay;
    Pacer pacer;
    Online rig(pacer, config_for(relay.host(), relay.port()));
    EXPECT_EQ(rig.state(), "idle");
    // A looped-back frame never leaves the adapter, so it asks for nothing.
    rig.set_rtl(kTxConfig, kTxLoopback, 4);
    rig.send(frame_to(kPeer, 60, 1));
    EXPECT_EQ(rig.bba->frames_out, 1u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(relay.connections(), 0u);
    EXPECT_TRUE(pacer.attempts().empty());
    EXPECT_FALSE(rig.bba->online_requested());
    EXPECT_EQ(rig.state(), "idle");
}

TEST(BbaOnline, RefusedConnectsBackOffUpToThirtySeconds) {
    Pacer pacer;
    pacer.slow_after = 7;
    Online rig(pacer);
    const std::string target = "127.0.0.1:" + std::to_string(rig.bba->config().port);
    Captured out_capture(Captured::Out);
    Captured err_capture(Captured::Err);
    rig.send(frame_to(kPeer, 60, 1));
    const bool waited = pacer.wait_waits(7);
    const std::string err = err_capture.take();
    const std::string out = out_capture.take();
    ASSERT_TRUE(waited);
    const std::vector<u32> seconds = {1, 2, 4, 8, 16, 30, 30};
    const std::vector<u32> asked = pacer.waits();
    EXPECT_EQ(std::vector<u32>(asked.begin(), asked.begin() + 7), seconds);
    std::string lines;
    for (u32 s : seconds) {
        lines += "bba: Kelpo connect/reconnect failed (cannot connect to " + target + "); retrying in " +
                 std::to_string(s) + " s\n";
    }
    EXPECT_EQ(err.substr(0, lines.size()), lines);
    EXPECT_EQ(out, "bba: Kelpo connection requested; connecting in background\n");
    EXPECT_EQ(rig.state(), "online, disconnected");
    EXPECT_EQ(rig.bba->tx_pending(), 1u);
}

// A relay that goes away: the pass that finds the connection lost fails
// and retries after 1 second, then 2, 4, ... as from a fresh request.
TEST(BbaOnline, AfterALostConnectionTheBackoffStartsAgainAtOneSecond) {
    auto relay = std::make_unique<TestRelay>();
    const std::string target = relay->host() + ":" + std::to_string(relay->port());
    Pacer pacer;
    Online rig(pacer, config_for(relay->host(), relay->port()));
    Captured out_capture(Captured::Out);
    Captured err_capture(Captured::Err);
    rig.send(frame_to(kPeer, 60, 1));
    ASSERT_TRUE(relay->wait_frames(0, 1));
    ASSERT_TRUE(rig.wait_state("online, connected"));
    ASSERT_TRUE(pacer.settle());
    const std::size_t connected = pacer.attempts().size();
    relay.reset();  // its connections close, and nothing listens at its port
    const auto failed_after_loss = [&] {
        const std::vector<bool> a = pacer.attempts();
        return std::count(a.begin() + std::ptrdiff_t(connected), a.end(), false);
    };
    const bool failed = eventually([&] { return failed_after_loss() >= 3; });
    const std::string err = err_capture.take();
    out_capture.take();
    ASSERT_TRUE(failed);
    std::string lines;
    for (u32 s : {1, 2, 4}) {
        lines += "bba: Kelpo connect/reconnect failed (cannot connect to " + target + "); retrying in " +
                 std::to_string(s) + " s\n";
    }
    EXPECT_EQ(err.substr(0, lines.size()), lines);
    EXPECT_EQ(rig.state(), "online, disconnected");
}

TEST(BbaOnline, FramesQueuedOfflineArriveInOrderOnceConnected) {
    const u16 port = closed_port();
    Pacer pacer;
    Online rig(pacer, config_for("127.0.0.1", port));
    Captured out_capture(Captured::Out);
    Captured err_capture(Captured::Err);
    // The first frame asks for the connection, which is refused; the thread
    // is held in its backoff while two more frames wait behind the first.
    pacer.hold_backoff();
    const std::vector<Bytes> frames = {frame_to(kPeer, 60, 1), frame_to(kPeer, 1514, 2), frame_to(kPeer, 300, 3)};
    rig.send(frames[0]);
    ASSERT_TRUE(pacer.wait_waits(1));
    rig.send(frames[1]);
    rig.send(frames[2]);
    EXPECT_EQ(rig.bba->tx_pending(), 3u);
    EXPECT_EQ(rig.state(), "online, disconnected");

    TestRelay::Options options;
    options.port = port;
    TestRelay relay(options);
    pacer.release();
    ASSERT_TRUE(relay.wait_frames(0, 3));
    EXPECT_EQ(relay.frames(0), frames);
    EXPECT_TRUE(rig.wait_state("online, connected"));
    EXPECT_EQ(rig.bba->tx_pending(), 0u);

    // While connected the thread looks every (fast) second; it says it is
    // connected once, when it got there.
    const std::size_t passes = pacer.attempts().size();
    EXPECT_TRUE(pacer.wait_attempts(passes + 20));
    const std::string out = out_capture.take();
    const std::string err = err_capture.take();
    EXPECT_EQ(out,
              "bba: Kelpo connection requested; connecting in background\n"
              "bba: Kelpo connected at 127.0.0.1:" + std::to_string(port) + "\n");
    EXPECT_EQ(count_of(err, "bba: Kelpo connect/reconnect failed"), 1u) << err;
    EXPECT_EQ(relay.connections(), 1u);
}

TEST(PendingFrames, ARefusedFrameGoesBackInFront) {
    hw::PendingFrames queue;
    const std::vector<Bytes> frames = {frame_to(kPeer, 60, 1), frame_to(kPeer, 70, 2), frame_to(kPeer, 80, 3)};
    for (const Bytes& f : frames) ASSERT_TRUE(queue.push_back(f.data(), f.size()));
    const auto live = [] { return true; };

    std::vector<Bytes> sent;
    int calls = 0;
    queue.flush(live, [&](const u8* d, std::size_t n) {
        if (++calls == 2) return false;  // the client refuses the second
        sent.emplace_back(d, d + n);
        return true;
    });
    EXPECT_EQ(sent, std::vector<Bytes>{frames[0]});
    EXPECT_EQ(queue.size(), 2u);
    queue.flush(live, [&](const u8* d, std::size_t n) {
        sent.emplace_back(d, d + n);
        return true;
    });
    EXPECT_EQ(sent, frames);
    EXPECT_EQ(queue.size(), 0u);

    // Not live: nothing is taken out.
    queue.push_back(frames[0].data(), frames[0].size());
    queue.flush([] { return false; }, [&](const u8*, std::size_t) {
        ADD_FAILURE() << "sent while not live";
        return true;
    });
    EXPECT_EQ(queue.size(), 1u);
    // A clear while a frame is out (a bridge reset during a flush): the
    // refused frame does not come back.
    queue.flush(live, [&](const u8*, std::size_t) {
        queue.clear();
        return false;
    });
    EXPECT_EQ(queue.size(), 0u);

    for (std::size_t i = 0; i < hw::PendingFrames::kLimit; ++i) EXPECT_TRUE(queue.push_back(frames[0].data(), 60));
    EXPECT_FALSE(queue.push_back(frames[0].data(), 60));
    EXPECT_EQ(queue.size(), hw::PendingFrames::kLimit);
}

TEST(BbaOnline, DiscoveryIsAskedOnceEvenAcrossAConnectionLoss) {
    // The relay sits on another loopback address than the directory, at the
    // same port number (the port is the relay's TCP and the directory's UDP
    // port).
    TestRelay::Options options;
    options.address = "127.0.0.2";
    TestRelay relay(options);
    TestDirectory directory("127.0.0.1", relay.port());
    directory.answer(TestDirectory::reply({{0x7F000002, "relay"}}));
    Pacer pacer;
    Online rig(pacer, config_for("127.0.0.1", relay.port(), true));
    Captured out_capture(Captured::Out);

    const Bytes first = frame_to(kPeer, 100, 1);
    rig.send(first);
    ASSERT_TRUE(relay.wait_frames(0, 1));
    EXPECT_EQ(relay.frames(0), std::vector<Bytes>{first});
    EXPECT_EQ(directory.requests(), 1u);
    ASSERT_TRUE(rig.wait_state("online, connected"));

    // The relay drops the connection; the next pass connects to the same
    // relay again without asking the directory.
    relay.close(0);
    ASSERT_TRUE(relay.wait_connections(2));
    ASSERT_TRUE(rig.wait_state("online, connected"));
    const Bytes second = frame_to(kPeer, 100, 2);
    rig.send(second);
    ASSERT_TRUE(relay.wait_frames(1, 1));
    EXPECT_EQ(relay.frames(1), std::vector<Bytes>{second});
    EXPECT_EQ(directory.requests(), 1u);
    EXPECT_TRUE(pacer.settle());
    const std::string out = out_capture.take();
    EXPECT_EQ(count_of(out, "bba: Kelpo connected at 127.0.0.2:" + std::to_string(relay.port()) + "\n"), 2u) << out;
    EXPECT_EQ(count_of(out, "bba: Kelpo connection requested"), 1u) << out;
}

TEST(BbaOnline, BridgeResetWhileConnectedDropsTheConnectionUntilTheNextFrame) {
    TestRelay relay;
    Pacer pacer;
    Online rig(pacer, config_for(relay.host(), relay.port()));
    Captured out_capture(Captured::Out);
    rig.send(frame_to(kPeer, 60, 1));
    ASSERT_TRUE(relay.wait_frames(0, 1));
    ASSERT_TRUE(rig.wait_state("online, connected"));
    ASSERT_TRUE(pacer.settle());

    rig.set_gaps(0x18, 1, 4);
    EXPECT_EQ(rig.state(), "idle");
    ASSERT_TRUE(relay.wait_ended(0));
    EXPECT_TRUE(eventually([&] { return !rig.bba->client().connected(); }));
    // Idle: no attempt until the guest transmits again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(relay.connections(), 1u);
    EXPECT_EQ(rig.state(), "idle");

    // The guest set the controller up again after the reset.
    rig.set_rtl(kChipCmd, kCmdTxOn, 1);
    const Bytes again = frame_to(kPeer, 90, 2);
    rig.send(again);
    ASSERT_TRUE(relay.wait_frames(1, 1));
    EXPECT_EQ(relay.frames(1), std::vector<Bytes>{again});
    EXPECT_TRUE(rig.wait_state("online, connected"));
    EXPECT_TRUE(pacer.settle());
    const std::string out = out_capture.take();
    EXPECT_EQ(count_of(out, "bba: Kelpo connection requested; connecting in background\n"), 2u) << out;
    EXPECT_EQ(count_of(out, "bba: bridge reset\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "bba: Kelpo connected at "), 2u) << out;
}

TEST(BbaOnline, AConnectThatEndsAfterABridgeResetIsDropped) {
    // The connect succeeds, then the reconnect thread is held before it
    // looks at the request again; the guest resets the bridge meanwhile.
    TestRelay relay;
    Pacer pacer;
    Online rig(pacer, config_for(relay.host(), relay.port()));
    Captured out_capture(Captured::Out);
    pacer.hold_up();
    rig.send(frame_to(kPeer, 60, 1));
    ASSERT_TRUE(pacer.wait_up());
    ASSERT_TRUE(relay.wait_connections(1));
    rig.set_gaps(0x18, 1, 4);
    EXPECT_EQ(rig.state(), "idle");
    EXPECT_EQ(rig.bba->tx_pending(), 0u);
    pacer.release();

    ASSERT_TRUE(relay.wait_ended(0)) << "the connection outlived the reset";
    EXPECT_TRUE(eventually([&] { return !rig.bba->client().connected(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.state(), "idle");
    EXPECT_EQ(relay.connections(), 1u);
    const std::string out = out_capture.take();
    EXPECT_EQ(count_of(out, "bba: Kelpo connected at "), 0u) << out;
}

TEST(BbaOnline, FramesAfterABridgeResetWaitForTheNextConnection) {
    // The reset lands while the thread is held on a pass that found the old
    // connection up, so that connection is still open when the guest
    // transmits again: the frame waits for the new one.
    TestRelay relay;
    Pacer pacer;
    Online rig(pacer, config_for(relay.host(), relay.port()));
    Captured out_capture(Captured::Out);
    const Bytes before = frame_to(kPeer, 60, 1);
    rig.send(before);
    ASSERT_TRUE(relay.wait_frames(0, 1));
    ASSERT_TRUE(pacer.settle());
    pacer.hold_up();
    ASSERT_TRUE(pacer.wait_attempts(pacer.attempts().size() + 1));
    rig.set_gaps(0x18, 1, 4);
    rig.set_rtl(kChipCmd, kCmdTxOn, 1);
    const Bytes after = frame_to(kPeer, 60, 2);
    rig.send(after);
    EXPECT_TRUE(rig.bba->client().connected()) << "the old connection is still open";
    EXPECT_EQ(rig.bba->tx_pending(), 1u);
    EXPECT_EQ(rig.state(), "online, disconnected");
    pacer.release();

    ASSERT_TRUE(relay.wait_frames(1, 1));
    EXPECT_EQ(relay.frames(1), std::vector<Bytes>{after});
    EXPECT_TRUE(relay.wait_ended(0));
    EXPECT_EQ(relay.frames(0), std::vector<Bytes>{before});
    EXPECT_TRUE(rig.wait_state("online, connected"));
    out_capture.take();
}

TEST(BbaOnline, ABridgeResetNeverWaitsForAConnectUnderWay) {
    // A relay whose connects never finish: the attempt would take its full
    // five seconds; the reset cuts it short, off the guest thread.
    HungListener hung;
    Pacer pacer;
    Online rig(pacer, config_for("127.0.0.1", hung.port()));
    Captured out_capture(Captured::Out);
    Captured err_capture(Captured::Err);
    rig.send(frame_to(kPeer, 60, 1));
    std::this_thread::sleep_for(200ms);
    const auto before = Clock::now();
    rig.set_gaps(0x18, 1, 4);
    const auto reset_took = Clock::now() - before;
    const bool ended = pacer.wait_attempts(1, 2500ms);
    out_capture.take();
    const std::string err = err_capture.take();
    EXPECT_LT(reset_took, 500ms);
    ASSERT_TRUE(ended) << "the connect was not cut short";
    EXPECT_EQ(pacer.attempts(), std::vector<bool>{false});
    EXPECT_EQ(rig.state(), "idle");
    EXPECT_EQ(err, "") << "an abandoned attempt is no failure to retry";
}

TEST(BbaOnline, TheDestructorCutsAConnectOrADiscoveryShort) {
    {
        SCOPED_TRACE("connect");
        HungListener hung;
        Pacer pacer;
        Online rig(pacer, config_for("127.0.0.1", hung.port()));
        Captured out_capture(Captured::Out);
        rig.send(frame_to(kPeer, 60, 1));
        std::this_thread::sleep_for(200ms);
        const auto before = Clock::now();
        rig.bba.reset();
        const auto took = Clock::now() - before;
        out_capture.take();
        EXPECT_LT(took, 2500ms);  // the connect limit is 5 s
    }
    {
        SCOPED_TRACE("discovery");
        TestDirectory directory;
        directory.stay_silent();
        Pacer pacer;
        Online rig(pacer, config_for(directory.host(), directory.port(), true));
        Captured out_capture(Captured::Out);
        rig.send(frame_to(kPeer, 60, 1));
        ASSERT_TRUE(directory.wait_requests(1));
        const auto before = Clock::now();
        rig.bba.reset();
        const auto took = Clock::now() - before;
        out_capture.take();
        EXPECT_LT(took, 700ms);  // the directory gets a second
    }
}

}  // namespace
}  // namespace orvik::test
