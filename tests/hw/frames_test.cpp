// Frames through the adapter: the transmit descriptors, the address filter,
// the receive ring's layout, wrap and overflow, the queue from the relay
// client to the ring and its limits, and the "bba-rx" event.

#include <gtest/gtest.h>

#include <string>

#include "tests/hw/rig.h"

namespace orvik::test {
namespace {

using namespace hw::rtl;

// Drives the adapter as a guest and a relay would and checks its registers, counters and the bytes
// it leaves in packet memory. Frames reach the receive ring by three routes: receive() directly,
// from_relay() followed by poll_rx() or the scheduled event, and a transmit in loopback.
// set_free() places the ring's offsets to leave a chosen amount of room; it uses the ring size, so
// the receiver is configured before it. Transmitted frames outside loopback collect in a pending
// queue, since these tests never connect.
const std::array<u8, 6> kOther = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::array<u8, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Bit 0 of the first byte marks a group address: it is set in 0x01 here and clear in kOther's
// 0x02.
const std::array<u8, 6> kGroup = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// Leaves exactly the given number of bytes between the write offset and the read offset, modulo
// the ring size. The register holds the read offset less 16: write 8190 and free 4098 in an
// 8192-byte ring give read 4096, so 4080 is written. A read offset below 16 wraps within 16 bits,
// and the assertion confirms that the adapter undoes both steps.
void set_free(Rig& rig, u32 write, u32 free) {
    rig.bba->rx_write = write;
    const u32 read = (write + free) % rig.bba->rx_ring_size;
    rig.set_rtl(kRxBufPtr, (read - 16) & 0xFFFF, 2);
    ASSERT_EQ(rig.bba->rx_read, read);
}

TEST(BbaReceive, AcceptanceByTheReceiveConfiguration) {
    struct Case {
        u32 rc;
        const std::array<u8, 6>* to;
        bool taken;
        u16 status;
    };
    // Bit 0 of rc takes all four addresses and leaves just bit 0 in the status. Bit 1 takes the
    // station's own address (status 0x4000), bit 2 groups (0x8000) and bit 3 broadcast (0x2000).
    // Broadcast is not let in by the group bit, even with the filter fully open.
    const Case cases[] = {
        {0x0A, &Bba::kMac, true, 0x4001},   {0x0A, &kBroadcast, true, 0x2001}, {0x0A, &kOther, false, 0},
        {0x0A, &kGroup, false, 0},          {0x01, &Bba::kMac, true, 0x0001},  {0x01, &kOther, true, 0x0001},
        {0x01, &kBroadcast, true, 0x0001},  {0x01, &kGroup, true, 0x0001},     {0x00, &Bba::kMac, false, 0},
        {0x00, &kBroadcast, false, 0},      {0x02, &kBroadcast, false, 0},     {0x04, &kGroup, true, 0x8001},
        {0x04, &kBroadcast, false, 0},      {0x0E, &kGroup, true, 0x8001},     {0x0E, &kOther, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.receiver(c.rc);
        // With every filter bit set, any group address passes the hash, so the outcome depends on
        // rc alone.
        rig.bba->mar.fill(0xFF);
        const Bytes f = frame_to(*c.to, 100, 1);
        const std::string what = "rc " + std::to_string(c.rc) + " to " + std::to_string((*c.to)[0]);
        EXPECT_EQ(rig.bba->receive(f.data(), f.size()), c.taken) << what;
        EXPECT_EQ(rig.bba->frames_in, c.taken ? 1u : 0u) << what;
        // A frame refused by the filter leaves no trace: the write offset stays put and no
        // interrupt status is raised.
        if (!c.taken) {
            EXPECT_EQ(rig.bba->rx_write, 0u) << what;
            EXPECT_EQ(rig.rtl(kIntrStatus, 2), 0u) << what;
            continue;
        }
        const RingEntry e = ring_entry(*rig.bba, 0);
        EXPECT_EQ(e.status, c.status) << what;
        EXPECT_EQ(e.frame, f) << what;
    }
}

// The Ethernet CRC from its definition: a 32-bit register of all ones takes
// the address bit by bit, each byte's least significant bit first (the order
// the bits go on the wire), shifting toward its top bit with the polynomial
// 0x04C11DB7. Drivers index the 64-bit filter by its top six bits.
u32 ethernet_crc(const u8* p, std::size_t n) {
    u32 crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const u32 in = (p[i] >> bit) & 1;
            const u32 top = crc >> 31;
            crc <<= 1;
            // The bit shifted out and the incoming bit together decide whether the polynomial is
            // applied.
            if ((top ^ in) != 0) crc ^= 0x04C11DB7;
        }
    }
    // The register is returned as it stands, with no final inversion or bit reversal, because the
    // filter index is its top six bits.
    return crc;
}

TEST(BbaReceive, MulticastFilterUsesTheDriversHashIndex) {
    const std::array<u8, 6> groups[] = {
        {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA},
        {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}, {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00},
        {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F}, {0x03, 0x00, 0x00, 0x00, 0x00, 0x01},
        {0x01, 0x0A, 0x0F, 0x0E, 0x00, 0x00}, {0xCF, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    for (const auto& g : groups) {
        const u32 index = ethernet_crc(g.data(), 6) >> 26;
        // The index a reading of the filter straight off the reflected CRC
        // would give: a different bit for every address here.
        const u32 other = zlib_crc(g.data(), 6) >> 26;
        // If the two indices were equal, the test could not tell which of them the adapter uses.
        ASSERT_NE(index, other);
        const Bytes f = frame_to(g, 80, 2);
        for (u32 bit : {index, other}) {
            Rig rig;
            rig.receiver(kRxAcceptMulticast);
            // The upper three bits of the index pick the byte and the lower three the bit: index
            // 37 is bit 5 of mar[4]. With one bit set, the frame may pass only if that bit is its
            // own.
            rig.bba->mar[bit >> 3] = u8(1u << (bit & 7));
            EXPECT_EQ(rig.bba->receive(f.data(), f.size()), bit == index) << "bit " << bit;
        }
        Rig rig;
        rig.receiver(kRxAcceptMulticast);
        rig.bba->mar.fill(0xFF);
        // The reverse check: every bit is open except the frame's own, so acceptance here would
        // mean that some other bit was consulted.
        rig.bba->mar[index >> 3] = u8(~(1u << (index & 7)));
        EXPECT_FALSE(rig.bba->receive(f.data(), f.size())) << "every bit but its own";
    }
}

TEST(BbaReceive, ShortFrameIsPaddedToSixtyBytes) {
    Rig rig;
    rig.set_gaps(0x14, 1, 4);
    rig.receiver(kRxAcceptMine);
    rig.bba->rx_buf = kSram + 0x100;
    const Bytes f = frame_to(Bba::kMac, 42, 3);
    ASSERT_TRUE(rig.bba->receive(f.data(), f.size()));
    const RingEntry e = ring_entry(*rig.bba, 0);
    EXPECT_EQ(e.status, 0x4001);
    EXPECT_EQ(e.length, 64u);
    EXPECT_EQ(e.frame, padded(f));
    // The CRC covers the 60 padded bytes, not the 42 that arrived.
    EXPECT_EQ(e.crc, zlib_crc(e.frame.data(), 60));
    // The entry takes 4 header bytes, 60 frame bytes and 4 CRC bytes. Its length field says 64
    // because it leaves out the header.
    EXPECT_EQ(rig.bba->rx_write, 68u);
    // The ring starts at 0x100 in packet memory, and the status 0x4001 is stored low byte first.
    EXPECT_EQ(rig.bba->sram[0x100], 0x01);
    // Received OK: status bit 0, and mask bit 0 set by the controller even
    // though the guest never set it.
    EXPECT_EQ(rig.rtl(kIntrStatus, 2), u32(kIntRxOk));
    EXPECT_EQ(rig.rtl(kIntrMask, 2), u32(kIntRxOk));
    EXPECT_TRUE(rig.line());
    EXPECT_EQ(rig.rtl(kChipCmd, 1) & kCmdRxEmpty, 0u);
}

TEST(BbaReceive, EntryAcrossTheRingEnd) {
    const Bytes f = frame_to(Bba::kMac, 60, 4);
    u8 crc[4];
    const u32 c = zlib_crc(f.data(), f.size());
    for (int i = 0; i < 4; ++i) crc[i] = u8(c >> (8 * i));
    // The header is little-endian: status 0x4001, then length 64, which is 60 frame bytes and the
    // CRC.
    Bytes stored = {0x01, 0x40, 64, 0};
    stored.insert(stored.end(), f.begin(), f.end());
    stored.insert(stored.end(), crc, crc + 4);  // 68 bytes from offset 8190

    for (bool wrap : {false, true}) {
        Rig rig;
        rig.receiver(kRxAcceptMine | (wrap ? kRxWrap : 0));
        rig.bba->rx_buf = kSram + 0x1000;  // ring at packet memory 0x1000
        // The free space comes to 4098 bytes, which puts the read offset at 4096, far beyond the
        // 68 bytes needed.
        set_free(rig, 8190, 4096 - 8190 + 8192);
        ASSERT_TRUE(rig.bba->receive(f.data(), f.size()));
        // 8190 + 68 is 8258, rounded up to a multiple of four 8260, and less the ring size 68. The
        // offset wraps in both modes, even when the bytes themselves run past the end.
        EXPECT_EQ(rig.bba->rx_write, 68u) << wrap;
        for (u32 i = 0; i < stored.size(); ++i) {
            // Without the wrap bit the entry continues at the ring's start
            // after its first two bytes; with it, past the end.
            const u32 at = wrap || i < 2 ? 0x1000 + 8190 + i : 0x1000 + (i - 2);
            ASSERT_EQ(rig.bba->sram[at], stored[i]) << "wrap " << wrap << " byte " << i;
        }
        const RingEntry e = ring_entry(*rig.bba, 8190);
        EXPECT_EQ(e.frame, f);
        EXPECT_EQ(e.crc, c);
    }
}

TEST(BbaReceive, WrapBitHasNoEffectOnASixtyFourKilobyteRing) {
    Rig rig;
    // Bits 11 and 12 both set select the 65536-byte ring that the next assertion checks.
    rig.receiver(kRxAcceptMine | kRxWrap | (3u << 11));
    ASSERT_EQ(rig.bba->rx_ring_size, 65536u);
    set_free(rig, 65534, 4096);
    const Bytes f = frame_to(Bba::kMac, 60, 5);
    ASSERT_TRUE(rig.bba->receive(f.data(), f.size()));
    EXPECT_EQ(rig.bba->rx_write, 68u);
    const RingEntry e = ring_entry(*rig.bba, 65534);
    EXPECT_EQ(e.frame, f);
    EXPECT_EQ(e.crc, zlib_crc(f.data(), f.size()));
}

TEST(BbaReceive, OverflowWhenTheFrameNeedsAtLeastTheFreeSpace) {
    struct Case {
        u32 free;
        bool taken;
    };
    // A 1514-byte frame needs 4 + 1514 + 4 rounded up: 1524 bytes.
    const Case cases[] = {{1520, false}, {1524, false}, {1525, true}, {1528, true}, {0, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.set_gaps(0x14, 1, 4);
        rig.receiver(kRxAcceptMine);
        rig.set_rtl(kIntrMask, kIntRxOverflow, 2);
        // Zero stands for leaving the offsets alone: the ring is empty and its whole size is free.
        if (c.free != 0) set_free(rig, 100, c.free);
        const Bytes f = frame_to(Bba::kMac, 1514, 6);
        EXPECT_EQ(rig.bba->receive(f.data(), f.size()), c.taken) << c.free;
        EXPECT_EQ(rig.rtl(kMissed, 4), c.taken ? 0u : 1u) << c.free;
        EXPECT_EQ(rig.rtl(kIntrStatus, 2), c.taken ? u32(kIntRxOk) : u32(kIntRxOverflow)) << c.free;
        // The line is up either way: overflow was unmasked above, and the controller sets the mask
        // bit for a received frame itself.
        EXPECT_TRUE(rig.line()) << c.free;
        EXPECT_EQ(rig.bba->frames_in, c.taken ? 1u : 0u);
    }
}

TEST(BbaReceive, HaltedOrDisabledReceiverDiscardsQueuedFrames) {
    for (int how = 0; how < 2; ++how) {
        Rig rig;
        rig.receiver(kRxAcceptMine);
        if (how == 0) rig.set_rtl(kRxRun, kRxRunHalt, 1);
        // Writing only the transmitter bit clears the receiver's enable bit in the same register.
        if (how == 1) rig.set_rtl(kChipCmd, kCmdTxOn, 1);
        set_free(rig, 0, 100);  // no room either: still taken off the queue
        rig.from_relay(frame_to(Bba::kMac, 1514, 1));
        rig.from_relay(frame_to(Bba::kMac, 60, 2));
        rig.bba->poll_rx();
        EXPECT_EQ(rig.bba->rx_queued(), 0u) << how;
        EXPECT_EQ(rig.bba->frames_in, 0u) << how;
        // Frames thrown away by a stopped receiver do not count as missed, unlike those that
        // overflow a running one.
        EXPECT_EQ(rig.bba->missed, 0u) << how;
        EXPECT_EQ(rig.bba->rx_write, 0u) << how;
    }
}

TEST(BbaTransmit, SizeZeroOrAboveMaximumCompletesWithoutAFrame) {
    // 1515 is one above the largest frame, and 0x1FFF sets all of the low 13 bits.
    for (u32 size : {0u, 1515u, 0x1FFFu}) {
        Rig rig;
        rig.set_gaps(0x14, 1, 4);
        rig.set_rtl(kChipCmd, kCmdTxOn, 1);
        rig.set_rtl(kIntrMask, kIntTxOk, 2);
        rig.set_rtl(kTxStatus0, size, 4);
        EXPECT_EQ(rig.rtl(kTxStatus0, 4), size | kTxOwn | kTxOk) << size;
        EXPECT_EQ(rig.bba->tx_current, 1u) << size;
        // The descriptor reads as done and OK, yet no interrupt status appears although the
        // transmit interrupt is unmasked.
        EXPECT_EQ(rig.rtl(kIntrStatus, 2), 0u) << size;
        EXPECT_FALSE(rig.line());
        EXPECT_EQ(rig.bba->frames_out, 0u);
        EXPECT_EQ(rig.bba->tx_pending(), 0u);
    }
}

TEST(BbaTransmit, DescriptorWaitsForTheTransmitterAndGoesOnAPoll) {
    Rig rig;
    std::memcpy(rig.bba->sram.data() + 0x4000, frame_to(kOther, 64, 1).data(), 64);
    rig.set_rtl(kTxAddr0, kSram + 0x4000, 4);
    // Writing the size hands the descriptor over, so the frame bytes and the buffer address have
    // to be in place first.
    rig.set_rtl(kTxStatus0, 64, 4);
    EXPECT_EQ(rig.rtl(kTxStatus0, 4), 64u) << "transmitter off: not taken";
    EXPECT_EQ(rig.bba->tx_current, 0u);
    rig.set_rtl(kChipCmd, kCmdTxOn, 1);
    rig.set_rtl(kTxPoll, 0x40, 1);
    EXPECT_EQ(rig.rtl(kTxStatus0, 4), 64u | kTxOwn | kTxOk);
    // The low four bits are the done flags of the four descriptors, set for the three unused ones
    // too; bit 12 is the OK flag of descriptor 0.
    EXPECT_EQ(rig.rtl(kTxSummary, 2), 0x100Fu);
    EXPECT_EQ(rig.bba->tx_current, 1u);
    EXPECT_EQ(rig.bba->frames_out, 1u);
    EXPECT_EQ(rig.rtl(kIntrStatus, 2), u32(kIntTxOk));
    // A poll with the current descriptor still done does nothing.
    rig.set_rtl(kTxPoll, 0x40, 1);
    EXPECT_EQ(rig.bba->tx_current, 1u);
    EXPECT_EQ(rig.bba->frames_out, 1u);
    // Offline, the frame waits for the connection.
    EXPECT_EQ(rig.bba->tx_pending(), 1u);
}

TEST(BbaTransmit, LoopbackFramesAreFilteredAndSkipTheRelay) {
    Rig rig;
    rig.receiver(kRxAcceptMine);
    rig.set_rtl(kTxConfig, kTxLoopback, 4);
    rig.transmit(frame_to(Bba::kMac, 100, 1), 0x4000);
    rig.transmit(frame_to(kOther, 100, 2), 0x4800);
    // Both frames count as sent, but the receive filter lets in only the one addressed to this
    // station.
    EXPECT_EQ(rig.bba->frames_out, 2u);
    EXPECT_EQ(rig.bba->frames_in, 1u);
    EXPECT_EQ(rig.bba->tx_pending(), 0u);
    EXPECT_EQ(rig.rtl(kIntrStatus, 2), u32(kIntRxOk | kIntTxOk));
    const std::vector<RingEntry> ring = ring_entries(*rig.bba, 0);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].frame, frame_to(Bba::kMac, 100, 1));

    // Only one of bits 17 and 18 is no loopback.
    rig.set_rtl(kTxConfig, 0x00020000, 4);
    rig.transmit(frame_to(Bba::kMac, 100, 3), 0x5000);
    // The frame carries the station's own address, so an unchanged count shows that it went to the
    // relay queue and did not come back.
    EXPECT_EQ(rig.bba->frames_in, 1u);
    EXPECT_EQ(rig.bba->tx_pending(), 1u);
}

TEST(BbaTransmit, LoopedBackFrameShorterThanAnAddressIsJudgedPadded) {
    // The station address ends in two zero bytes, so a 4-byte frame of its
    // first four bytes is, padded, a frame to this station; 3 bytes are not.
    const struct {
        std::size_t size;
        bool taken;
    } cases[] = {{1, false}, {3, false}, {4, true}, {5, true}};
    for (const auto& c : cases) {
        Rig rig;
        rig.receiver(kRxAcceptMine);
        rig.set_rtl(kTxConfig, kTxLoopback, 4);
        Bytes f(Bba::kMac.begin(), Bba::kMac.begin() + c.size);
        rig.transmit(f, 0x4000);
        EXPECT_EQ(rig.bba->frames_in, c.taken ? 1u : 0u) << c.size;
        // The same straight into receive, from a buffer of exactly that size.
        const auto exact = std::make_unique<u8[]>(c.size);
        // The heap block ends where the frame does, so a read beyond its length would leave the
        // allocation and show up under a memory checker.
        std::memcpy(exact.get(), f.data(), c.size);
        EXPECT_EQ(rig.bba->receive(exact.get(), c.size), c.taken) << c.size;
        if (!c.taken) continue;
        const RingEntry e = ring_entry(*rig.bba, 0);
        EXPECT_EQ(e.status, 0x4001);
        EXPECT_EQ(e.length, 64u);
        EXPECT_EQ(e.frame, padded(f));
    }
}

TEST(BbaTransmit, PendingQueueLimitAndTheGuestStillSeesSuccess) {
    Rig rig;
    rig.set_rtl(kChipCmd, kCmdTxOn, 1);
    for (u32 i = 0; i < 257; ++i) {
        // Read before transmitting, because sending moves tx_current on. It selects the buffer,
        // 0x800 bytes apart, and the status register, 4 bytes apart.
        const u32 d = rig.bba->tx_current;
        rig.transmit(frame_to(kOther, 60 + i, i), 0x4000 + 0x800 * d);
        ASSERT_EQ(rig.rtl(kTxStatus0 + 4 * d, 4), (60 + i) | kTxOwn | kTxOk) << i;
        // Writing the bit back acknowledges the interrupt before the next frame.
        rig.set_rtl(kIntrStatus, kIntTxOk, 2);
    }
    EXPECT_EQ(rig.bba->frames_out, 257u);
    // The queue holds 256 frames. The 257th transmit costs one frame, counted as dropped, although
    // its descriptor reported success like the others.
    EXPECT_EQ(rig.bba->tx_pending(), 256u);
    EXPECT_EQ(rig.bba->tx_dropped(), 1u);
}

TEST(BbaQueue, RelayFramesOutsideTheLimitsAndBeyondSixtyFour) {
    Rig rig;
    // These lengths lie just outside and well outside the accepted range of 6 to 1514 bytes, whose
    // two ends are queued below.
    for (std::size_t n : {0u, 5u, 1515u, 1600u}) rig.from_relay(Bytes(n, 0xAA));
    EXPECT_EQ(rig.bba->rx_queued(), 0u);
    EXPECT_EQ(rig.bba->rx_dropped(), 0u) << "ignored, not counted";
    rig.from_relay(frame_to(Bba::kMac, 6, 0));
    rig.from_relay(frame_to(Bba::kMac, 1514, 0));
    // Adds 63 frames to the two already queued, 65 in all, so exactly one exceeds the limit of 64.
    for (u32 i = 2; i < 65; ++i) rig.from_relay(frame_to(Bba::kMac, 100, i));
    EXPECT_EQ(rig.bba->rx_queued(), 64u);
    EXPECT_EQ(rig.bba->rx_dropped(), 1u);
}

TEST(BbaQueue, FramesWaitForRoomWhileOverflowInterruptsAreMasked) {
    Rig rig;
    rig.receiver(kRxAcceptMine);
    // Each frame needs 4 + 1200 + 4 = 1208 bytes, so 1000 is too few for even the first.
    set_free(rig, 0, 1000);
    const Bytes a = frame_to(Bba::kMac, 1200, 1), b = frame_to(Bba::kMac, 1200, 2);
    rig.from_relay(a);
    rig.from_relay(b);
    rig.bba->poll_rx();
    EXPECT_EQ(rig.bba->rx_queued(), 2u);
    EXPECT_EQ(rig.bba->missed, 0u);
    EXPECT_EQ(rig.bba->rx_write, 0u);

    // The guest frees the ring: both go in, in order.
    set_free(rig, 0, 4000);
    rig.bba->poll_rx();
    EXPECT_EQ(rig.bba->rx_queued(), 0u);
    const std::vector<RingEntry> ring = ring_entries(*rig.bba, 0);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0].frame, a);
    EXPECT_EQ(ring[1].frame, b);

    // With overflow interrupts unmasked they are offered and overflow.
    Rig unmasked;
    unmasked.receiver(kRxAcceptMine);
    // Unmasking overflow changes what poll_rx does with a frame that has no room: it leaves the
    // queue and is counted as missed, where above it waited.
    unmasked.set_rtl(kIntrMask, kIntRxOverflow, 2);
    set_free(unmasked, 0, 1000);
    unmasked.from_relay(a);
    unmasked.from_relay(b);
    unmasked.bba->poll_rx();
    EXPECT_EQ(unmasked.bba->rx_queued(), 0u);
    EXPECT_EQ(unmasked.bba->missed, 2u);
    EXPECT_EQ(unmasked.rtl(kIntrStatus, 2), u32(kIntRxOverflow));
    EXPECT_EQ(unmasked.bba->frames_in, 0u);
}

TEST(BbaQueue, EachFrameWaitsForItsOwnNeed) {
    // 1520 bytes free: a full-size frame (it needs 1524) waits rather than
    // being offered to overflow; a short frame before it fits and goes in.
    Rig rig;
    rig.receiver(kRxAcceptMine);
    set_free(rig, 0, 1520);
    const Bytes small = frame_to(Bba::kMac, 60, 1), full = frame_to(Bba::kMac, 1514, 2);
    rig.from_relay(small);
    rig.from_relay(full);
    rig.bba->poll_rx();
    // The short frame took 68 bytes and left 1452, so the full-size one stays queued and is not
    // counted as missed.
    EXPECT_EQ(rig.bba->rx_queued(), 1u);
    EXPECT_EQ(rig.bba->missed, 0u);
    EXPECT_EQ(rig.bba->frames_in, 1u);
    // The guest reads on: 1600 bytes are free.
    set_free(rig, rig.bba->rx_write, 1600);
    rig.bba->poll_rx();
    EXPECT_EQ(rig.bba->rx_queued(), 0u);
    EXPECT_EQ(rig.bba->missed, 0u);
    EXPECT_EQ(rig.bba->frames_in, 2u);
    // The second entry starts where the first ended, after 4 + 60 + 4 bytes.
    EXPECT_EQ(ring_entry(*rig.bba, 68).frame, full);
}

TEST(BbaQueue, RxEventPollsEveryMillisecondOfGuestTime) {
    Rig rig;
    rig.receiver(kRxAcceptMine);
    rig.bba->start();
    const int id = rig.bba->rx_event();
    ASSERT_GE(id, 0);
    EXPECT_EQ(rig.scheduler.events[std::size_t(id)].name, "bba-rx");
    // One millisecond is 200000 scheduler ticks.
    EXPECT_EQ(rig.scheduler.deadlines[std::size_t(id)], 200000u);
    rig.bba->start();  // arms again, adds nothing
    EXPECT_EQ(rig.scheduler.events.size(), std::size_t(id) + 1);

    rig.from_relay(frame_to(Bba::kMac, 100, 1));
    // One tick before the deadline the frame must still be in the queue.
    rig.scheduler.advance_to(199999);
    EXPECT_EQ(rig.bba->frames_in, 0u);
    rig.scheduler.advance_to(200000);
    EXPECT_EQ(rig.bba->frames_in, 1u);
    EXPECT_EQ(rig.scheduler.deadlines[std::size_t(id)], 400000u);
    rig.from_relay(frame_to(Bba::kMac, 100, 2));
    // The event rearms itself each time it runs: it fires at 400000 and every 200000 after that,
    // the last time at 1000000, which leaves 1200000 as the next deadline.
    rig.scheduler.advance_to(1000000);
    EXPECT_EQ(rig.bba->frames_in, 2u);
    EXPECT_EQ(rig.scheduler.deadlines[std::size_t(id)], 1200000u);

    // The scheduler outlives the adapter here, so an event left armed would call into a destroyed
    // object.
    rig.bba.reset();
    EXPECT_EQ(rig.scheduler.deadlines[std::size_t(id)], sched::kDisarmed) << "the destructor disarms it";
}

TEST(BbaQueue, BridgeResetDropsPendingTransmitsButKeepsReceivedFrames) {
    Rig rig;
    rig.set_rtl(kChipCmd, kCmdTxOn, 1);
    // Without a connection the three frames stay pending, which gives the reset something to
    // discard.
    for (u32 i = 0; i < 3; ++i) rig.transmit(frame_to(kOther, 80, i), 0x4000 + 0x800 * rig.bba->tx_current);
    rig.from_relay(frame_to(Bba::kMac, 80, 1));
    rig.from_relay(frame_to(Bba::kMac, 80, 2));
    ASSERT_EQ(rig.bba->tx_pending(), 3u);
    // Keeps whatever the reset prints out of the test output; the capture has to be ended again
    // after the write.
    testing::internal::CaptureStdout();
    rig.set_gaps(0x18, 1, 4);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.bba->tx_pending(), 0u);
    EXPECT_EQ(rig.bba->rx_queued(), 2u);
    // Frames discarded by the reset are not added to the drop counter, which the full queue does
    // raise.
    EXPECT_EQ(rig.bba->tx_dropped(), 0u);
}

}  // namespace
}  // namespace orvik::test
