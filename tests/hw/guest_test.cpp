// The adapter as a guest sees it: a driver of our own (guest/driver.c),
// interpreted on a System with the adapter mapped where the console has it,
// identifies the hardware, reads the EEPROM, and moves frames through the
// four transmit descriptors and the receive ring, in loopback and through
// the test relay.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "devinterp/devinterp.h"
#include "fenv/fenv.h"
#include "peers/test_relay.h"
#include "system/system.h"
#include "tests/hw/guest/bba_guest.h"
#include "tests/hw/rig.h"

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

constexpr u32 kStop = 0x8C00FFF0;  // the driver's return address ends the run
constexpr u32 kStack = 0x8C00F400;

// Each word written is an event the test reacts to, on the guest thread.
class ReadyProbe : public mem::MmioHandler {
public:
    std::function<void()> on_ready;
    u32 read(u32, u32) override { return 0; }
    void write(u32, u32, u32) override {
        if (on_ready) on_ready();
    }
};

struct Received {
    u32 offset = 0;
    u16 status = 0;
    u16 length = 0;
    Bytes frame;  // without the CRC
    u32 crc = 0;
};

struct GuestRig {
    System sys;
    Bba bba{sys.scheduler, sys.holly_intc, offline_config()};
    ReadyProbe probe;
    devinterp::Stats stats;

    GuestRig() {
        sys.memory.map_mmio(hw::kBbaBase, hw::kBbaEnd, &bba);
        sys.memory.map_p4(READY_PROBE, READY_PROBE + 4, &probe);
        sys.install();
        bba.start();
        std::ifstream in(ORVIK_BBA_DRIVER_BIN, std::ios::binary);
        const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(image.empty()) << ORVIK_BBA_DRIVER_BIN;
        EXPECT_LT(image.size(), std::size_t{INPUT_BASE - GUEST_ENTRY});
        std::memcpy(ram(GUEST_ENTRY), image.data(), image.size());
    }

    u8* ram(u32 address) { return sys.memory.ram_buf + (address & Memory::kRamMask); }
    u32 word(u32 address) {
        u32 v;
        std::memcpy(&v, ram(address), 4);
        return v;
    }
    void input(u32 index, u32 value) { std::memcpy(ram(INPUT_BASE + 4 * index), &value, 4); }

    // Interprets the driver to its return; 0 when it returned.
    int run() {
        sys.ctx.pc = GUEST_ENTRY;
        sys.ctx.pr = kStop;
        sys.ctx.r[15] = kStack;
        devinterp::Options options;
        options.instruction_budget = 2'000'000'000;
        sys.apply_guest_fp_mode();
        const int r = devinterp::run(sys.ctx, sys.memory, kStop, options, &stats);
        fenv::reset_host();
        return r;
    }

    std::map<u32, u32> report() {
        std::map<u32, u32> out;
        const u32 n = std::min(word(REPORT_BASE), REPORT_MAX);
        for (u32 i = 0; i < n; ++i) out[word(REPORT_BASE + 4 + 8 * i)] = word(REPORT_BASE + 8 + 8 * i);
        return out;
    }

    std::vector<Received> received(u32 count) {
        std::vector<Received> out;
        u32 at = RX_COPY;
        for (u32 i = 0; i < count; ++i) {
            Received r;
            r.offset = word(at);
            const u32 header = word(at + 4);
            r.status = u16(header);
            r.length = u16(header >> 16);
            r.frame.assign(ram(at + 8), ram(at + 8) + (r.length - 4));
            std::memcpy(&r.crc, ram(at + 8 + r.length - 4), 4);
            out.push_back(std::move(r));
            at += (8 + r.length + 3) & ~3u;
        }
        return out;
    }
};

// Frame i as the driver builds it: to the station address the EEPROM gave,
// from 02:00:00:00:00:i, ether type 0x88B5, then a payload of i.
Bytes driver_frame(u32 i, u32 size) {
    Bytes f(size);
    for (u32 j = 0; j < size; ++j) {
        if (j < 6) f[j] = Bba::kMac[j];
        else if (j < 11) f[j] = j == 6 ? 0x02 : 0x00;
        else if (j == 11) f[j] = u8(i);
        else if (j == 12) f[j] = 0x88;
        else if (j == 13) f[j] = 0xB5;
        else f[j] = u8(i * 31 + j * 7);
    }
    return f;
}

// What every run reports before its frames.
void expect_identity(std::map<u32, u32>& r) {
    EXPECT_EQ(r[K_GAPS_ID + 0], 0x53504147u);  // "GAPS"
    EXPECT_EQ(r[K_GAPS_ID + 1], 0x5F494350u);  // "PCI_"
    EXPECT_EQ(r[K_GAPS_ID + 2], 0x44495242u);  // "BRID"
    EXPECT_EQ(r[K_GAPS_ID + 3], 0x325F4547u);  // "GE_2"
    EXPECT_EQ(r[K_GAPS_TAG], 0x56524154u);     // "TARV"
    EXPECT_EQ(r[K_PCI_ID], 0x813910ECu);
    EXPECT_EQ(r[K_PCI_BAR1_SIZED], 0xFFFFFF00u);  // a 256-byte memory window
    EXPECT_EQ(r[K_PCI_BAR1], 0x01000000u);
    EXPECT_EQ(r[K_RESET_POLLS], 0u);
    EXPECT_EQ(r[K_CMD_AFTER_RESET], 0x01u);  // off, ring empty
    EXPECT_EQ(r[K_CONFIG1_LOCKED], 0x0Cu);
    EXPECT_EQ(r[K_CONFIG1_UNLOCKED], 0x0Du);
    EXPECT_EQ(r[K_CONFIG1_RELOCKED], 0x0Du);
    // Read with 8 address bits the word comes out shifted by the two extra
    // bits; the probe falls back to 6.
    EXPECT_EQ(r[K_EE_WORD0_8BITS], 0x04A7u);
    EXPECT_EQ(r[K_EE_WORD0_6BITS], 0x8129u);
    EXPECT_EQ(r[K_EE_ADDR_BITS], 6u);
    EXPECT_EQ(r[K_EE_VENDOR], 0x10ECu);
    EXPECT_EQ(r[K_EE_DEVICE], 0x8139u);
    EXPECT_EQ(r[K_EE_MAC + 0], 0x0A0Cu);
    EXPECT_EQ(r[K_EE_MAC + 1], 0x0E0Fu);
    EXPECT_EQ(r[K_EE_MAC + 2], 0x0000u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(r[K_IDR + i], Bba::kMac[i]) << "IDR" << i;
    EXPECT_EQ(r[K_DONE], 1u);
}

TEST(BbaGuest, DriverIdentifiesTheAdapterAndReadsItsEeprom) {
    GuestRig rig;
    rig.input(IN_MODE, MODE_IDENTITY);
    ASSERT_EQ(rig.run(), 0);
    std::map<u32, u32> r = rig.report();
    expect_identity(r);
    EXPECT_EQ(r[K_RX_COUNT], 0u);
}

// Sizes whose ring entries add up to more than the 8 KiB ring, with a short
// frame among them; frame i goes through descriptor i % 4.
const u32 kSizes[] = {1514, 1200, 42, 1514, 777, 1514, 1514, 100, 1514, 64};
constexpr u32 kFrames = sizeof kSizes / sizeof kSizes[0];

void check_ring_walk(const std::vector<Received>& got, const std::vector<Bytes>& sent, bool wrap) {
    ASSERT_EQ(got.size(), sent.size());
    u32 at = 0;
    u32 crossings = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Received& e = got[i];
        EXPECT_EQ(e.offset, at) << i;
        EXPECT_EQ(e.status, 0x4001) << i;
        EXPECT_EQ(e.length, std::max<std::size_t>(sent[i].size(), 60) + 4) << i;
        EXPECT_EQ(e.frame, padded(sent[i])) << i;
        // The Ethernet frame check sequence, checked as a receiver does,
        // with zlib's CRC-32.
        EXPECT_TRUE(fcs_ok(e.frame, e.crc)) << i;
        EXPECT_FALSE(fcs_ok(e.frame, e.crc ^ 1)) << i;
        if (e.offset + 4 + e.length > RX_RING_SIZE) crossings += 1;
        at = (e.offset + e.length + 4 + 3) & ~3u & (RX_RING_SIZE - 1);
    }
    EXPECT_EQ(crossings, 1u) << "the walk crosses the ring's end once, wrap " << wrap;
}

class BbaGuestLoopback : public ::testing::TestWithParam<bool> {};

TEST_P(BbaGuestLoopback, FourDescriptorsIntoTheRingAndAroundItsEnd) {
    const bool wrap = GetParam();
    GuestRig rig;
    rig.input(IN_MODE, MODE_LOOPBACK);
    rig.input(IN_WRAP, wrap ? 1 : 0);
    rig.input(IN_TX_FRAMES, kFrames);
    for (u32 i = 0; i < kFrames; ++i) rig.input(IN_SIZES + i, kSizes[i]);
    ASSERT_EQ(rig.run(), 0);
    std::map<u32, u32> r = rig.report();
    expect_identity(r);
    EXPECT_EQ(r.count(K_RX_BAD), 0u) << std::hex << r[K_RX_BAD];
    ASSERT_EQ(r[K_RX_COUNT], kFrames);

    std::vector<Bytes> sent;
    for (u32 i = 0; i < kFrames; ++i) {
        sent.push_back(driver_frame(i, kSizes[i]));
        EXPECT_EQ(r[K_TX_DESCRIPTOR + i], i % 4) << i;
        EXPECT_EQ(r[K_TX_STATUS + i], kSizes[i] | hw::rtl::kTxOwn | hw::rtl::kTxOk) << i;
        // Interrupt 35 after each frame (received and sent, both unmasked),
        // except the last, sent while the bridge's enable word was 0.
        EXPECT_EQ(r[K_IRQ_AFTER_TX + i], i + 1 < kFrames ? 1u : 0u) << i;
    }
    check_ring_walk(rig.received(kFrames), sent, wrap);

    EXPECT_EQ(r[K_IRQ_IDLE], 0u);
    EXPECT_EQ(r[K_IRQ_GAPS_OFF], 0u);
    EXPECT_EQ(r[K_IRQ_GAPS_ON], 1u);
    EXPECT_EQ(r[K_IRQ_ACKED], 0u);
    EXPECT_EQ(r[K_TX_SUMMARY], 0xF00Fu);  // every descriptor done and sent
    EXPECT_EQ(rig.bba.frames_out, kFrames);
    EXPECT_EQ(rig.bba.frames_in, kFrames);
    EXPECT_EQ(rig.bba.tx_pending(), 0u) << "loopback never reaches the relay";
}

INSTANTIATE_TEST_SUITE_P(Wrap, BbaGuestLoopback, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WrapBitSet" : "WrapBitClear"; });

TEST(BbaGuest, DriverTalksToTheRelay) {
    GuestRig rig;
    TestRelay relay;
    std::string error;
    ASSERT_TRUE(rig.bba.client().start(relay.host(), relay.port(), net::KelpoClient::Mode::Ethernet, error)) << error;
    ASSERT_TRUE(relay.wait_connections(1));

    // The relay's frames, sent once the driver says its receiver is set up.
    std::vector<Bytes> incoming;
    for (u32 i = 0; i < kFrames; ++i) incoming.push_back(frame_to(Bba::kMac, kSizes[kFrames - 1 - i], 100 + i));
    bool sent_ok = false;
    rig.probe.on_ready = [&] {
        Bytes wire;
        for (const Bytes& f : incoming) {
            const Bytes rec = TestRelay::record(f);
            wire.insert(wire.end(), rec.begin(), rec.end());
        }
        sent_ok = relay.send(0, wire);
    };

    constexpr u32 kOut = 4;
    rig.input(IN_MODE, MODE_RELAY);
    rig.input(IN_TX_FRAMES, kOut);
    rig.input(IN_RX_FRAMES, kFrames);
    for (u32 i = 0; i < kOut; ++i) rig.input(IN_SIZES + i, 60 + 400 * i);
    ASSERT_EQ(rig.run(), 0);
    EXPECT_TRUE(sent_ok);
    std::map<u32, u32> r = rig.report();
    expect_identity(r);
    EXPECT_EQ(r.count(K_RX_BAD), 0u) << std::hex << r[K_RX_BAD];
    ASSERT_EQ(r[K_RX_COUNT], kFrames) << "spins " << r[K_RX_SPINS];

    std::vector<Bytes> out;
    for (u32 i = 0; i < kOut; ++i) {
        out.push_back(driver_frame(i, 60 + 400 * i));
        EXPECT_EQ(r[K_TX_DESCRIPTOR + i], i);
        EXPECT_EQ(r[K_IRQ_AFTER_TX + i], 1u);
    }
    ASSERT_TRUE(relay.wait_frames(0, kOut));
    EXPECT_EQ(relay.frames(0), out);
    check_ring_walk(rig.received(kFrames), incoming, false);
    EXPECT_EQ(rig.bba.rx_dropped(), 0u);
    EXPECT_EQ(rig.bba.missed, 0u);
}

}  // namespace
}  // namespace orvik::test
