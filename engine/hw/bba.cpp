/*
 * Emulates a network adapter, an RTL8139 behind a bridge chip, as the guest sees it. Guest
 * accesses are routed by address to packet memory, bridge registers, PCI configuration space or
 * the RTL8139 registers, and the interrupt line follows the status, the mask and the bridge's
 * enable register. Frames from the relay client wait in a queue under a mutex until a periodic
 * scheduler event polls for them, which start() must arm. A second thread looks after the
 * connection, so the destructor stops threads in a fixed order.
 */
#include "hw/bba.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hw/say.h"

namespace orvik::hw {

namespace {

void say_to(std::FILE* stream, const char* format, va_list args) {
    char line[512];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n <= 0) return;
    // vsnprintf returns the full length even when it cut the text, so the count is capped: a
    // 600-character message writes the 511 characters that fit.
    std::fwrite(line, 1, std::min<std::size_t>(std::size_t(n), sizeof line - 1), stream);
    std::fflush(stream);
}

}  // namespace

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say_to(stdout, format, args);
    va_end(args);
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say_to(stderr, format, args);
    va_end(args);
}

Bba::Bba(sched::Scheduler& scheduler, holly::Intc& intc, Config config)
    : scheduler_(scheduler), intc_(intc), config_(std::move(config)) {
    // The frame handler and the register state must be in place before the reconnect thread
    // starts, as it may run at once.
    client_.frame_handler = [this](const u8* data, std::size_t length) { queue_relay_frame(data, length); };
    client_.debug = config_.debug;
    reset();
    reconnect_ = std::thread(&Bba::reconnect_main, this);
}

Bba::~Bba() {
    {
        // The flags change under the mutex, so a waiter that tests them under the same mutex
        // cannot miss the wake-up that follows.
        std::lock_guard lock(reconnect_mutex_);
        quit_ = true;
        want_ = false;
        online_requested_.store(false, std::memory_order_release);
        // A connect or a discovery under way gives up at once instead of
        // holding the end of the run for up to its time limit.
        abort_.fire();
    }
    reconnect_wake_.notify_all();
    // Once joined, the reconnect thread can no longer use the client that is stopped below. The
    // scheduler event is disarmed because its callback captures this object.
    reconnect_.join();
    if (rx_event_ >= 0) scheduler_.request(rx_event_, sched::kDisarmed);
    // Its reader thread must be gone before the receive queue is.
    std::lock_guard lock(client_mutex_);
    client_.stop();
}

void Bba::reset() {
    bridge.fill(0);
    std::memcpy(bridge.data() + kGapsIdAt, kGapsId, sizeof kGapsId - 1);
    std::memcpy(bridge.data() + kGapsTagAt, kGapsTag, sizeof kGapsTag - 1);

    pci.fill(0);
    // Stores a value low byte first, the order of PCI configuration space: 0x1234 with size 2
    // becomes 0x34, 0x12.
    auto put = [this](u32 offset, u32 value, u32 size) {
        for (u32 i = 0; i < size; ++i) pci[offset + i] = u8(value >> (8 * i));
    };
    put(kPciId, kPciIdValue, 4);
    put(kPciStatus, kPciStatusValue, 2);
    put(kPciRevision, kPciRevisionValue, 1);
    put(kPciClass, kPciClassNetwork, 1);
    put(kPciBar0, kPciBar0Value, 4);
    put(kPciBar1, kPciBar1Value, 4);
    put(kPciIntPin, kPciIntPinValue, 1);

    sram.fill(0);
    bank = 0;
    pending = false;
    {
        std::lock_guard lock(rx_mutex_);
        rx_queue_.clear();
    }
    pending_.clear();
    rx_pending_.store(false, std::memory_order_release);
    reset_rtl();
}

void Bba::reset_rtl() {
    if (config_.debug) say("bba: rtl8139 reset\n");
    mac = kMac;
    mar.fill(0);
    // Bit 13 set: every descriptor starts out the guest's.
    tx_status.fill(rtl::kTxOwn);
    tx_addr.fill(0);
    rx_buf = 0;
    rx_read = 0;
    rx_write = 0;
    rx_ring_size = rtl::kRxRingMin;
    cmd = rtl::kCmdReset;
    intr_mask = 0;
    intr_status = 0;
    multi_intr = 0;
    tx_config = 0x74800000;
    rx_config = 0;
    // cfg9346 keeps its value.
    config_bytes = {0x00, 0x0C, 0x01, 0x00, 0x00};
    bmcr = 0x1000;
    bmsr = 0x782D;
    anar = 0x05E1;
    anlpar = 0x05E1;
    aner = 0x0001;
    cscr = 0x0340;
    missed = 0;
    rx_run = 1;
    // Cleared before set_interrupt at the end, which therefore lowers the interrupt line.
    pending = false;
    tx_current = 0;
    prom_reset();
    set_interrupt();
}

void Bba::start() {
    // The event is added once and its id kept, so a repeated start only requests it again. The
    // callback requests itself after each poll, which makes it periodic.
    if (rx_event_ < 0) {
        rx_event_ = scheduler_.add("bba-rx", [this](u64, u64) {
            poll_rx();
            scheduler_.request(rx_event_, kRxPollPeriod);
        });
    }
    scheduler_.request(rx_event_, kRxPollPeriod);
}

u32 Bba::gaps_enable() const {
    u32 v;
    std::memcpy(&v, bridge.data() + kGapsEnable, 4);
    return v;
}

void Bba::update_irq() {
    // Has to be recomputed after a change to either register: status 5 with mask 4 is pending,
    // with mask 2 it is not.
    pending = (intr_status & intr_mask) != 0;
    set_interrupt();
}

void Bba::set_interrupt() {
    if (config_.debug) {
        say("bba: set_interrupt pending=%d mask_gaps_enable=%u intr_status=0x%x intr_mask=0x%x\n", pending ? 1 : 0,
            gaps_enable(), unsigned(intr_status), unsigned(intr_mask));
    }
    // A level: every change raises it again or clears it.
    if (pending && gaps_enable() != 0) {
        intc_.raise(holly::Irq::Bba);
    } else {
        intc_.clear(holly::Irq::Bba);
    }
}

// ---- address decoding ----

u32 Bba::read(u32 addr, u32 size) {
    if (addr < kBbaBase || addr >= kBbaEnd) return 0xFFFFFFFF;
    if (((addr >> 16) & 0xFF) == kSramSelect) return sram_read(addr, size);
    // Blocks are 256 bytes long, so the shift leaves the block number and the low address bits
    // select the register. Unclaimed blocks read as all ones, like addresses outside the card.
    switch (((addr & kBlockBits) - kBlockBase) >> 8) {
    case kBlockBridgeLo:
    case kBlockBridgeHi: return bridge_read(addr & kBridgeMask, size);
    case kBlockPci: return pci_read(addr & kPciMask, size);
    case kBlockRtl: return rtl_read(addr & 0xFF, size);
    default: return 0xFFFFFFFF;
    }
}

void Bba::write(u32 addr, u32 value, u32 size) {
    if (addr < kBbaBase || addr >= kBbaEnd) return;
    if (((addr >> 16) & 0xFF) == kSramSelect) {
        sram_write(addr, value, size);
        return;
    }
    switch (((addr & kBlockBits) - kBlockBase) >> 8) {
    case kBlockBridgeLo:
    case kBlockBridgeHi: bridge_write(addr & kBridgeMask, value, size); break;
    case kBlockPci: pci_write(addr & kPciMask, value, size); break;
    case kBlockRtl: rtl_write(addr & 0xFF, value, size); break;
    default: break;
    }
}

// ---- packet memory window ----

namespace {

// The window's byte index of byte i of an access: the upper half of the
// window is displaced by the bank offset.
u32 sram_index(u32 addr, u32 bank, u32 i) {
    const u32 base = (addr & kSramBanked) != 0 ? addr + bank : addr;
    // The mask is applied to every byte, so an access that runs past the end of packet memory
    // continues at its start.
    return (base + i) & kSramMask;
}

}  // namespace

u32 Bba::sram_read(u32 addr, u32 size) const {
    u32 v = 0;
    // Low byte first: 78 56 34 12 in memory reads as 0x12345678, and a narrower read leaves the
    // upper bits zero.
    for (u32 i = 0; i < size && i < 4; ++i) v |= u32(sram[sram_index(addr, bank, i)]) << (8 * i);
    return v;
}

void Bba::sram_write(u32 addr, u32 value, u32 size) {
    for (u32 i = 0; i < size && i < 4; ++i) sram[sram_index(addr, bank, i)] = u8(value >> (8 * i));
}

// The card's own view of packet memory: the offset is linear and the guest's bank plays no part.
// Like the guest's accesses, a copy wraps at the end.
void Bba::dma_read(u32 offset, u8* destination, std::size_t length) const {
    for (std::size_t i = 0; i < length; ++i) destination[i] = sram[(offset + i) & kSramMask];
}

void Bba::dma_write(u32 offset, const u8* source, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) sram[(offset + i) & kSramMask] = source[i];
}

// ---- bridge ----

u32 Bba::bridge_read(u32 offset, u32 size) const {
    // The reset register reads back its low byte only.
    if (offset == kGapsReset) return bridge[offset];
    u32 v = 0;
    for (u32 i = 0; i < size && i < 4; ++i) v |= u32(bridge[(offset + i) & kBridgeMask]) << (8 * i);
    return v;
}

void Bba::bridge_write(u32 offset, u32 value, u32 size) {
    // The bytes are stored before the side effects run, since set_interrupt reads the enable
    // register back from them.
    for (u32 i = 0; i < size && i < 4; ++i) bridge[(offset + i) & kBridgeMask] = u8(value >> (8 * i));
    if (config_.debug) say("bba: gaps write +0x%02x = 0x%x (size %u)\n", offset, value, size);
    switch (offset) {
    // Turning the enable off lowers the line but keeps pending, so turning it on again raises an
    // interrupt that is still outstanding.
    case kGapsEnable: set_interrupt(); break;
    case kGapsReset:
        if ((value & 1) != 0) {
            say("bba: bridge reset\n");
            reset_rtl();
            drop_connection();
        }
        break;
    // Kept apart from the stored bytes, and used by the next guest access to the upper half of the
    // packet window.
    case kGapsBank: bank = value & kGapsBankMask; break;
    default: break;
    }
}

// ---- PCI configuration space ----

u32 Bba::pci_read(u32 offset, u32 size) const {
    u32 v = 0;
    for (u32 i = 0; i < size && i < 4; ++i) v |= u32(pci[(offset + i) & kPciMask]) << (8 * i);
    return v;
}

void Bba::pci_write(u32 offset, u32 value, u32 size) {
    if (!pci_writable(offset)) return;
    // Stops at the end of the space, where pci_read wraps instead.
    for (u32 i = 0; i < size && i < 4 && offset + i < kPciSize; ++i) pci[offset + i] = u8(value >> (8 * i));
    // Sizing a base address: the bits below the windows' 256-byte alignment
    // read 0 (bit 0 of the I/O one, its space indicator, as written).
    auto mask = [this](u32 at, u32 keep) {
        // A guest finds a window's size by writing all ones and reading back: a 256-byte memory
        // window returns 0xFFFFFF00, whose complement plus one is 0x100.
        u32 w;
        std::memcpy(&w, pci.data() + at, 4);
        w &= keep;
        std::memcpy(pci.data() + at, &w, 4);
    };
    if (size == 4 && offset == kPciBar0) mask(kPciBar0, kPciBar0Mask);
    if (size == 4 && offset == kPciBar1) mask(kPciBar1, kPciBar1Mask);
    if (config_.debug) say("bba: pci write +0x%02x = 0x%x\n", offset, value);
}

// ---- queues and counters ----

u64 Bba::tx_dropped() const {
    // Adds the frames dropped here to those the relay client lost.
    return tx_dropped_.load(std::memory_order_acquire) + client_.frames_lost();
}

std::size_t Bba::rx_queued() const {
    // The count covers rx_queue_ only, not pending_, and may be out of date once the lock is
    // released.
    std::lock_guard lock(rx_mutex_);
    return rx_queue_.size();
}

}  // namespace orvik::hw
