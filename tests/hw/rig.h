#pragma once
// An adapter on its own scheduler and interrupt controllers, reached through
// its device interface with the addresses a guest uses, and helpers that
// build frames and read the receive ring back.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "holly/intc.h"
#include "hw/bba.h"
#include "peers/test_relay.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace orvik::test {

using Bytes = std::vector<u8>;
using hw::Bba;

inline constexpr u32 kGaps = 0x01001400;
inline constexpr u32 kPci = 0x01001600;
inline constexpr u32 kRtl = 0x01001700;
inline constexpr u32 kSram = 0x01840000;

// A relay that refuses at once: a frame the guest transmits makes the
// adapter try to connect, and the attempt must stay on this machine.
inline Bba::Config offline_config() {
    Bba::Config c;
    c.host = "127.0.0.1";
    c.port = closed_port();
    return c;
}

inline Bba::Config debug_config(bool debug) {
    Bba::Config c = offline_config();
    c.debug = debug;
    return c;
}

struct Rig {
    sched::Scheduler scheduler;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    std::unique_ptr<Bba> bba;

    explicit Rig(Bba::Config config = offline_config()) : bba(std::make_unique<Bba>(scheduler, holly, std::move(config))) {}

    u32 rtl(u32 offset, u32 size) { return bba->read(kRtl + offset, size); }
    void set_rtl(u32 offset, u32 value, u32 size) { bba->write(kRtl + offset, value, size); }
    u32 gaps(u32 offset, u32 size) { return bba->read(kGaps + offset, size); }
    void set_gaps(u32 offset, u32 value, u32 size) { bba->write(kGaps + offset, value, size); }
    u32 pci(u32 offset, u32 size) { return bba->read(kPci + offset, size); }
    void set_pci(u32 offset, u32 value, u32 size) { bba->write(kPci + offset, value, size); }
    bool line() const { return holly.raised(holly::Irq::Bba); }

    // The receiver on with the given receive configuration (8 KiB ring at 0
    // unless the configuration says otherwise).
    void receiver(u32 rx_config) {
        set_rtl(hw::rtl::kChipCmd, hw::rtl::kCmdRxOn | hw::rtl::kCmdTxOn, 1);
        set_rtl(hw::rtl::kRxConfig, rx_config, 4);
    }
    // Puts frame into packet memory at `at` and sends it through the current
    // descriptor.
    void transmit(const Bytes& frame, u32 at) {
        std::memcpy(bba->sram.data() + at, frame.data(), frame.size());
        const u32 d = bba->tx_current;
        set_rtl(hw::rtl::kTxAddr0 + 4 * d, kSram + at, 4);
        set_rtl(hw::rtl::kTxStatus0 + 4 * d, u32(frame.size()), 4);
    }
    // Hands a frame to the adapter as the relay client's reader does.
    void from_relay(const Bytes& frame) { bba->client().frame_handler(frame.data(), frame.size()); }
};

// A frame of n bytes to dst whose remaining bytes depend on seed.
inline Bytes frame_to(const std::array<u8, 6>& dst, std::size_t n, u32 seed) {
    Bytes f(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = u8(seed * 131 + i * 7 + (i >> 8));
    std::memcpy(f.data(), dst.data(), std::min<std::size_t>(6, n));
    return f;
}

// Polls cond until it holds or the wait runs out.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds timeout = kPeerWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline u32 zlib_crc(const u8* data, std::size_t n) { return u32(crc32(0, data, uInt(n))); }

// The receiver's frame check: the CRC over a frame followed by its frame
// check sequence (least significant byte first) leaves the constant residue
// 0x2144DF1C.
inline bool fcs_ok(const Bytes& frame, u32 fcs) {
    const u8 tail[4] = {u8(fcs), u8(fcs >> 8), u8(fcs >> 16), u8(fcs >> 24)};
    uLong c = crc32(0, frame.data(), uInt(frame.size()));
    c = crc32(c, tail, 4);
    return c == 0x2144DF1Cu;
}

// One entry of the receive ring as the controller wrote it.
struct RingEntry {
    u32 offset = 0;
    u16 status = 0;
    u16 length = 0;  // frame and CRC
    Bytes frame;     // length - 4 bytes
    u32 crc = 0;
};

// Reads the entry at ring offset `at`, following the wrap rule the
// configuration chose: linear past the end with the wrap bit, else around.
inline RingEntry ring_entry(const Bba& bba, u32 at) {
    const bool linear = (bba.rx_config & hw::rtl::kRxWrap) != 0 && bba.rx_ring_size < 65536;
    auto byte = [&](u32 pos) {
        if (!linear) pos %= bba.rx_ring_size;
        return bba.sram[(bba.rx_buf + pos) & hw::kSramMask];
    };
    RingEntry e;
    e.offset = at;
    e.status = u16(byte(at) | byte(at + 1) << 8);
    e.length = u16(byte(at + 2) | byte(at + 3) << 8);
    if (e.length < 4) return e;
    for (u32 i = 0; i < e.length - 4u; ++i) e.frame.push_back(byte(at + 4 + i));
    for (u32 i = 0; i < 4; ++i) e.crc |= u32(byte(at + e.length + i)) << (8 * i);
    return e;
}

// Every entry from ring offset `at` up to the write offset.
inline std::vector<RingEntry> ring_entries(const Bba& bba, u32 at) {
    std::vector<RingEntry> out;
    while (at != bba.rx_write && out.size() < 1000) {
        out.push_back(ring_entry(bba, at));
        if (out.back().length < 4) break;
        at = ((at + out.back().length + 4 + 3) & ~3u) % bba.rx_ring_size;
    }
    return out;
}

// The frame as the ring holds it: zero-padded to 60 bytes.
inline Bytes padded(Bytes f) {
    if (f.size() < 60) f.resize(60, 0);
    return f;
}

}  // namespace orvik::test
