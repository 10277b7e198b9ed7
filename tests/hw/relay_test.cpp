// The adapter against the test relay on loopback: frames the relay sends
// are queued by the relay client's reader thread and reach the ring on the
// "bba-rx" event; frames the guest transmits reach the relay.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "peers/test_relay.h"
#include "tests/hw/rig.h"

namespace orvik::test {
namespace {

using namespace hw::rtl;
using namespace std::chrono_literals;

// An adapter whose relay client is connected to a test relay. (Connecting
// on the guest's first frame is the owner's business; here the test does it.)
struct Online : Rig {
    TestRelay relay;
    bool ok = false;
    Online() {
        std::string error;
        ok = bba->client().start(relay.host(), relay.port(), net::KelpoClient::Mode::Ethernet, error) &&
             relay.wait_connections(1) && relay.wait_received(0, net::kProlog.size());
        EXPECT_TRUE(ok) << error;
    }
};

TEST(BbaRelay, FramesFromTheRelayReachTheRingOnTheEvent) {
    Online o;
    ASSERT_TRUE(o.ok);
    o.receiver(kRxAcceptMine | kRxAcceptBroadcast);
    o.bba->start();
    const std::vector<Bytes> frames = {frame_to(Bba::kMac, 42, 1), frame_to(Bba::kMac, 1514, 2),
                                       frame_to({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 300, 3)};
    Bytes wire;
    for (const Bytes& f : frames) {
        const Bytes r = TestRelay::record(f);
        wire.insert(wire.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(o.relay.send(0, wire));
    ASSERT_TRUE(eventually([&] { return o.bba->rx_queued() == frames.size(); }));
    EXPECT_EQ(o.bba->frames_in, 0u) << "nothing before the event";

    o.scheduler.advance_to(Bba::kRxPollPeriod);
    EXPECT_EQ(o.bba->frames_in, frames.size());
    EXPECT_EQ(o.bba->rx_queued(), 0u);
    const std::vector<RingEntry> ring = ring_entries(*o.bba, 0);
    ASSERT_EQ(ring.size(), frames.size());
    const u16 status[] = {0x4001, 0x4001, 0x2001};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(ring[i].frame, padded(frames[i])) << i;
        EXPECT_EQ(ring[i].status, status[i]) << i;
        EXPECT_EQ(ring[i].crc, zlib_crc(ring[i].frame.data(), ring[i].frame.size())) << i;
    }
}

TEST(BbaRelay, TransmittedFramesReachTheRelayThroughAllFourDescriptors) {
    Online o;
    ASSERT_TRUE(o.ok);
    o.set_rtl(kChipCmd, kCmdTxOn, 1);
    std::vector<Bytes> sent;
    for (u32 i = 0; i < 8; ++i) {
        const u32 d = o.bba->tx_current;
        EXPECT_EQ(d, i % 4);
        sent.push_back(frame_to({0x02, 0, 0, 0, 0, u8(i)}, 60 + 190 * i, i));
        o.transmit(sent.back(), 0x4000 + 0x800 * d);
        EXPECT_EQ(o.rtl(kTxStatus0 + 4 * d, 4) & (kTxOwn | kTxOk), kTxOwn | kTxOk);
    }
    ASSERT_TRUE(o.relay.wait_frames(0, sent.size()));
    EXPECT_EQ(o.relay.frames(0), sent);
    EXPECT_EQ(o.bba->tx_pending(), 0u);
    EXPECT_EQ(o.bba->tx_dropped(), 0u);
    EXPECT_EQ(o.bba->frames_out, sent.size());
}

TEST(BbaRelay, ReceiveQueueLimitWithTheReaderThread) {
    Online o;
    ASSERT_TRUE(o.ok);
    Bytes wire;
    auto add = [&](const Bytes& f) {
        const Bytes r = TestRelay::record(f);
        wire.insert(wire.end(), r.begin(), r.end());
    };
    // Records the relay may carry but no Ethernet frame: ignored, uncounted.
    add(Bytes(5, 0x11));
    add(Bytes(1515, 0x22));
    add(Bytes(1600, 0x33));
    for (u32 i = 0; i < 70; ++i) add(frame_to(Bba::kMac, 64, i));
    ASSERT_TRUE(o.relay.send(0, wire));
    ASSERT_TRUE(eventually([&] { return o.bba->rx_dropped() == 6; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(o.bba->rx_dropped(), 6u);
    EXPECT_EQ(o.bba->rx_queued(), 64u);
    EXPECT_TRUE(o.bba->client().connected());

    // The first 64 are the ones kept.
    o.receiver(kRxAcceptMine);
    o.bba->start();
    o.scheduler.advance_to(Bba::kRxPollPeriod);
    const std::vector<RingEntry> ring = ring_entries(*o.bba, 0);
    ASSERT_EQ(ring.size(), 64u);
    for (u32 i = 0; i < 64; ++i) EXPECT_EQ(ring[i].frame, frame_to(Bba::kMac, 64, i)) << i;
}

TEST(BbaRelay, TwoAdaptersOnOneRelayShareTheStationAddress) {
    // Every adapter has the same station address, so a frame one sends to
    // "itself" is a frame to the other as well; the hub passes it on to the
    // other connection whatever the address says.
    TestRelay relay;
    relay.set_hub(true);
    Rig a, b;
    for (Rig* r : {&a, &b}) {
        std::string error;
        ASSERT_TRUE(r->bba->client().start(relay.host(), relay.port(), net::KelpoClient::Mode::Ethernet, error))
            << error;
        r->receiver(kRxAcceptMine);
        r->bba->start();
    }
    ASSERT_TRUE(relay.wait_connections(2));
    ASSERT_TRUE(relay.wait_received(0, net::kProlog.size()) && relay.wait_received(1, net::kProlog.size()));
    EXPECT_EQ(a.bba->mac, b.bba->mac);
    const Bytes f = frame_to(a.bba->mac, 100, 7);
    a.transmit(f, 0x4000);
    ASSERT_TRUE(eventually([&] { return b.bba->rx_queued() == 1; }));
    b.scheduler.advance_to(Bba::kRxPollPeriod);
    a.scheduler.advance_to(Bba::kRxPollPeriod);
    const std::vector<RingEntry> ring = ring_entries(*b.bba, 0);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].status, 0x4001) << "taken as a frame to its own address";
    EXPECT_EQ(ring[0].frame, f);
    EXPECT_EQ(a.bba->frames_in, 0u) << "not back to the sender";
}

TEST(BbaRelay, GuestKeepsUpWithARelayThatKeepsSending) {
    // The reader thread appends while the guest thread polls and reads the
    // ring: every frame arrives once, in order, with nothing dropped.
    Online o;
    ASSERT_TRUE(o.ok);
    o.receiver(kRxAcceptMine);
    o.bba->start();
    constexpr u32 kBursts = 12, kPerBurst = 16, kTotal = kBursts * kPerBurst;
    std::atomic<u32> consumed{0};
    std::atomic<bool> sender_ok{true};
    std::thread sender([&] {
        for (u32 b = 0; b < kBursts; ++b) {
            // At most two bursts in flight: within the queue's 64.
            if (!eventually([&] { return consumed.load() + kPerBurst >= b * kPerBurst; })) break;
            Bytes wire;
            for (u32 i = 0; i < kPerBurst; ++i) {
                const u32 n = b * kPerBurst + i;
                const Bytes r = TestRelay::record(frame_to(Bba::kMac, 60 + (n * 97) % 1455, n));
                wire.insert(wire.end(), r.begin(), r.end());
            }
            if (!o.relay.send(0, wire)) sender_ok = false;
        }
    });

    u32 got = 0;
    bool order_ok = true;
    const auto deadline = std::chrono::steady_clock::now() + kPeerWait;
    while (got < kTotal && std::chrono::steady_clock::now() < deadline) {
        o.scheduler.advance_to(o.scheduler.now + Bba::kRxPollPeriod);
        while (o.bba->rx_read != o.bba->rx_write) {
            const RingEntry e = ring_entry(*o.bba, o.bba->rx_read);
            const Bytes want = frame_to(Bba::kMac, 60 + (got * 97) % 1455, got);
            if (e.frame != want || e.crc != zlib_crc(e.frame.data(), e.frame.size())) order_ok = false;
            const u32 next = ((o.bba->rx_read + e.length + 4 + 3) & ~3u) % o.bba->rx_ring_size;
            o.set_rtl(kRxBufPtr, (next - 16) & 0xFFFF, 2);
            consumed.store(++got);
        }
        std::this_thread::sleep_for(200us);
    }
    sender.join();
    EXPECT_TRUE(sender_ok);
    EXPECT_EQ(got, kTotal);
    EXPECT_TRUE(order_ok);
    EXPECT_EQ(o.bba->rx_dropped(), 0u);
    EXPECT_EQ(o.bba->missed, 0u);
}

}  // namespace
}  // namespace orvik::test
