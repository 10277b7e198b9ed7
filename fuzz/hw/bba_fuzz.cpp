// Frames from the relay are outside input, and so is what a guest driver
// writes into the adapter's registers. The input is a script of register
// writes and reads, relay frames, polls and frames handed straight to the
// receive logic; every frame the ring takes must read back from where the
// write offset stood, padded, with its CRC, and the ring's offsets, the
// descriptor index and the queues must stay within their bounds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "holly/intc.h"
#include "hw/bba.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace {

using namespace orvik;
using hw::Bba;

// The reference CRC, bit by bit.
u32 crc32_bits(const u8* p, std::size_t n) {
    u32 c = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

struct Reader {
    const u8* p;
    std::size_t n;
    bool take(std::size_t k) { return n >= k; }
    u8 u8_() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    u32 u16_() { return u32(u8_()) | u32(u8_()) << 8; }
    u32 u32_() { return u16_() | u16_() << 16; }
    std::vector<u8> bytes(std::size_t k) {
        k = std::min(k, n);
        std::vector<u8> out(p, p + k);
        p += k;
        n -= k;
        return out;
    }
};

u32 size_of(u8 code) {
    static constexpr u32 kSizes[4] = {1, 2, 4, 4};
    return kSizes[code & 3];
}

void check_entry(const Bba& bba, u32 at, std::vector<u8> frame) {
    if (frame.size() < Bba::kMinFrame) frame.resize(Bba::kMinFrame, 0);
    const bool linear = (bba.rx_config & hw::rtl::kRxWrap) != 0 && bba.rx_ring_size < 65536;
    auto byte = [&](u32 pos) {
        if (!linear) pos %= bba.rx_ring_size;
        return bba.sram[(bba.rx_buf + pos) & hw::kSramMask];
    };
    const u32 length = u32(byte(at + 2)) | u32(byte(at + 3)) << 8;
    if ((byte(at) & 1) == 0 || length != frame.size() + 4) std::abort();
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (byte(at + 4 + u32(i)) != frame[i]) std::abort();
    }
    u32 crc = 0;
    for (u32 i = 0; i < 4; ++i) crc |= u32(byte(at + 4 + u32(frame.size()) + i)) << (8 * i);
    if (crc != crc32_bits(frame.data(), frame.size())) std::abort();
}

void check_bounds(const Bba& bba) {
    if (bba.rx_write >= bba.rx_ring_size || bba.rx_read >= bba.rx_ring_size) std::abort();
    if (bba.tx_current > 3 || bba.bank > 0x7FFF) std::abort();
    if (bba.rx_queued() > Bba::kRxQueueLimit || bba.tx_pending() > Bba::kPendingTxLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sched::Scheduler scheduler;
    sh4::Intc sh4;
    holly::Intc holly(sh4);
    Bba bba(scheduler, holly, Bba::Config{});
    Reader in{data, size};
    while (in.n > 0) {
        const u8 op = in.u8_();
        switch (op & 7) {
        case 0: {
            const u32 offset = in.u8_(), sz = size_of(in.u8_());
            bba.write(hw::kBbaBase + 0x1700 + offset, in.u32_(), sz);
            break;
        }
        case 1: {
            const u32 offset = in.u16_() & 0x1FF, sz = size_of(in.u8_());
            const u32 value = in.u32_();
            // The bridge reset prints a line; leave it out of the fuzzing.
            if (offset != hw::kGapsReset) bba.write(hw::kBbaBase + 0x1400 + offset, value, sz);
            break;
        }
        case 2: {
            const u32 offset = in.u32_() % (hw::kBbaEnd - hw::kBbaBase), sz = size_of(in.u8_());
            bba.read(hw::kBbaBase + offset, sz);
            break;
        }
        case 3: {
            const std::vector<u8> f = in.bytes(in.u16_() % 1601);
            bba.client().frame_handler(f.data(), f.size());
            break;
        }
        case 4: bba.poll_rx(); break;
        case 5: {
            const std::vector<u8> f = in.bytes(in.u16_() % (Bba::kMaxFrame + 1));
            const u32 at = bba.rx_write;
            if (bba.receive(f.data(), f.size())) check_entry(bba, at, f);
            break;
        }
        case 6: {
            const u32 offset = in.u16_(), sz = size_of(in.u8_());
            bba.write(hw::kBbaBase + 0x840000 + offset, in.u32_(), sz);
            break;
        }
        case 7: {
            const u32 offset = in.u8_(), sz = size_of(in.u8_());
            bba.write(hw::kBbaBase + 0x1600 + offset, in.u32_(), sz);
            break;
        }
        }
        check_bounds(bba);
    }
    return 0;
}
