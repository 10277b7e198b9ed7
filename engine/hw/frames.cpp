// Frames through the packet memory: the four transmit descriptors, the
// receive ring with its header, padding and CRC, the address filter, and the
// queue between the relay client's reader thread and the ring.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "hw/bba.h"
#include "hw/say.h"

namespace orvik::hw {

using namespace rtl;

namespace {

constexpr std::array<u32, 256> make_crc_table() {
    std::array<u32, 256> table{};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<u32, 256> kCrcTable = make_crc_table();

// CRC-32 as IEEE 802.3 defines it: reflected, polynomial 0xEDB88320, all
// ones in, complemented out. Stored little-endian after a frame, it is the
// frame check sequence.
u32 crc32_ieee(const u8* data, std::size_t length) {
    u32 c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

u8 bitrev6(u32 v) {
    u8 r = 0;
    for (int i = 0; i < 6; ++i) r = u8(r | ((v >> i) & 1) << (5 - i));
    return r;
}

// The multicast filter bit of a group address, as drivers program it: the
// top six bits of the address's CRC taken most significant bit first. That
// register is the bit reversal of the reflected one before its final
// complement, so its top six bits are the low six of ~crc32, reversed.
u32 multicast_index(const u8* destination) { return bitrev6(~crc32_ieee(destination, 6) & 0x3F); }

void put16(u8* p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

// What a frame of `length` bytes takes in the ring: header, the frame padded
// to 60 bytes, CRC, rounded up to 4 bytes.
u32 ring_need(std::size_t length) { return u32((std::max(length, Bba::kMinFrame) + 11) & ~std::size_t{3}); }

void dump_tx(const u8* frame, u32 size, u32 d) {
    constexpr u32 kShown = 128;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line = "bba: tx " + std::to_string(size) + " bytes (descriptor " + std::to_string(d) + "):";
    for (u32 i = 0; i < size && i < kShown; ++i) {
        line += ' ';
        line += kHex[frame[i] >> 4];
        line += kHex[frame[i] & 0xF];
    }
    if (size > kShown) line += " ...";
    say("%s\n", line.c_str());
}

}  // namespace

// ---- transmit ----

bool Bba::transmit() {
    if (!transmit_one(tx_current)) return false;
    tx_current = (tx_current + 1) % 4;
    return true;
}

bool Bba::transmit_one(u32 d) {
    if ((cmd & kCmdTxOn) == 0) return false;
    u32& w = tx_status[d & 3];
    if ((w & kTxOwn) != 0) return false;
    const u32 size = w & kTxSizeMask;
    if (size == 0 || size > kMaxFrame) {
        // Completed at once, nothing sent, counted or interrupted.
        w |= kTxOwn | kTxOk;
        return true;
    }
    std::array<u8, kMaxFrame> frame;
    dma_read(tx_addr[d & 3], frame.data(), size);
    w |= kTxOwn | kTxOk;
    frames_out += 1;
    if (config_.debug) dump_tx(frame.data(), size, d);

    if ((tx_config & kTxLoopback) == kTxLoopback) {
        receive(frame.data(), size);
    } else {
        ensure_online();
        // After a bridge reset the old connection is on its way out: frames
        // wait for the one the reconnect thread makes next.
        const bool current =
            live_generation_.load(std::memory_order_acquire) == generation_.load(std::memory_order_relaxed);
        if (!current || !client_.send_frame(frame.data(), size)) {
            if (!pending_.push_back(frame.data(), size)) tx_dropped_.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    // Reported as sent whatever became of the frame.
    intr_status |= kIntTxOk;
    update_irq();
    return true;
}

// ---- receive ----

bool Bba::accept(const u8* destination, u16& status) const {
    static constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if ((rx_config & kRxAcceptAll) != 0) {
        status = 0;
        return true;
    }
    if (std::memcmp(destination, kBroadcast, 6) == 0) {
        status = kRxStatusBroadcast;
        return (rx_config & kRxAcceptBroadcast) != 0;
    }
    if ((destination[0] & 1) != 0) {
        const u32 index = multicast_index(destination);
        status = kRxStatusMulticast;
        return (rx_config & kRxAcceptMulticast) != 0 && ((mar[index >> 3] >> (index & 7)) & 1) != 0;
    }
    status = kRxStatusPhysical;
    return (rx_config & kRxAcceptMine) != 0 && std::memcmp(destination, mac.data(), 6) == 0;
}

bool Bba::receive(const u8* data, std::size_t length) {
    if (!rx_enabled()) return false;
    // Neither the relay nor a descriptor hands over more.
    if (length > kMaxFrame) return false;
    if (config_.debug) say("bba: rx %zu bytes\n", length);

    // Padded before the filter looks at it: a looped-back frame of fewer
    // than 6 bytes has no whole destination address otherwise.
    std::array<u8, kMinFrame> padded{};
    if (length < kMinFrame) {
        if (length > 0) std::memcpy(padded.data(), data, length);
        data = padded.data();
        length = kMinFrame;
    }

    u16 status = 0;
    if (!accept(data, status)) return false;

    // A free space of 0 means the ring is empty. The ring is never filled to
    // the last byte, so that full and empty stay apart.
    const u32 free = ring_free();
    const u32 need = ring_need(length);
    if (free != 0 && need >= free) {
        intr_status |= kIntRxOverflow;
        missed += 1;
        update_irq();
        return false;
    }

    u8 header[4];
    put16(header, u16(status | kRxStatusOk));
    put16(header + 2, u16(length + 4));  // the frame and its CRC
    u8 crc[4];
    put32(crc, crc32_ieee(data, length));
    receive_write(header, 4);
    receive_write(data, length);
    receive_write(crc, 4);
    rx_write = ((rx_write + 3) & ~3u) % rx_ring_size;

    intr_status |= kIntRxOk;
    intr_mask |= kIntRxOk;  // the controller sets it even when the guest cleared it
    pending = true;
    set_interrupt();
    frames_in += 1;
    return true;
}

void Bba::receive_write(const u8* bytes, std::size_t n) {
    const u32 p = rx_write;
    const u32 size = rx_ring_size;
    // With the wrap bit a frame runs on past the ring's end (the guest keeps
    // room behind its ring for that); it has no effect on a 64 KiB ring.
    const bool wrap = size < 65536 && (rx_config & kRxWrap) != 0;
    if (p + n <= size || (p + n) % size == 0 || wrap) {
        dma_write(rx_buf + p, bytes, n);
        rx_write = u32(p + n);
        return;
    }
    const u32 k = u32((p + n) % size);
    dma_write(rx_buf + p, bytes, n - k);
    dma_write(rx_buf, bytes + (n - k), k);
    rx_write = k;
}

bool Bba::can_receive(std::size_t length) const {
    // A receiver that is off takes frames only to discard them.
    if (!rx_enabled()) return true;
    const u32 free = ring_free();
    if (free == 0 || free > ring_need(length)) return true;
    // No room for this frame: with overflow interrupts unmasked it is
    // offered anyway and counted as missed; masked, it waits for room.
    return (intr_mask & kIntRxOverflow) != 0;
}

void Bba::poll_rx() {
    if (!rx_pending_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(rx_mutex_);
    while (true) {
        if (rx_queue_.empty()) {
            rx_pending_.store(false, std::memory_order_release);
            return;
        }
        if (!can_receive(rx_queue_.front().size())) {
            rx_pending_.store(true, std::memory_order_release);
            return;
        }
        receive(rx_queue_.front().data(), rx_queue_.front().size());
        rx_queue_.pop_front();
    }
}

void Bba::queue_relay_frame(const u8* data, std::size_t length) {
    if (length < kMinRelayFrame || length > kMaxFrame) return;
    {
        std::lock_guard lock(rx_mutex_);
        if (rx_queue_.size() >= kRxQueueLimit) {
            rx_dropped_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        rx_queue_.emplace_back(data, data + length);
    }
    rx_pending_.store(true, std::memory_order_release);
}

}  // namespace orvik::hw
