// The network controller's register window: reads and writes by size, the
// configuration lock and the EEPROM control register.

#include "hw/bba.h"
#include "hw/say.h"

namespace orvik::hw {

using namespace rtl;

namespace {

// Serves guest accesses to the controller's registers by splitting them on size: rtl_read and
// rtl_write pick the 8-, 16- or 32-bit routine, and an offset with no case at one width is built
// from two accesses of the next smaller width, low half first. Registers with side effects act
// inside the write routines, which start transmission, reset the controller, resize the receive
// ring or call update_irq. Writes to Cfg9346 set a mode that later decides whether most
// configuration bytes accept changes and whether the EEPROM's wires move.
u8 byte_of(u32 word, u32 offset) { return u8(word >> (8 * (offset & 3))); }

}  // namespace

// Bytes from the write offset forward to the read offset, around the ring. With an 8192-byte ring,
// read at 0x100 and write at 0x200 give 7936. Equal offsets give 0, which the ChipCmd read reports
// as an empty ring, so 0 must not be taken to mean full.
u32 Bba::ring_free() const { return (rx_read + rx_ring_size - rx_write) % rx_ring_size; }

// Two separate guest switches must agree: the run state set through 0x75 and the receive bit in
// ChipCmd.
bool Bba::rx_enabled() const { return rx_run == 1 && (cmd & kCmdRxOn) != 0; }

u8* Bba::config_byte(u32 offset) {
    switch (offset) {
    case kConfig0: return &config_bytes[0];
    case kConfig1: return &config_bytes[1];
    case kConfig2: return &config_bytes[2];
    case kConfig3: return &config_bytes[3];
    case kConfig4: return &config_bytes[4];
    default: return nullptr;
    }
}

// ---- reads ----

u32 Bba::rtl_read(u32 offset, u32 size) {
    switch (size) {
    case 1: return read8(offset);
    case 2: return read16(offset);
    case 4: return read32(offset);
    default: return 0;
    }
}

u8 Bba::read8(u32 o) {
    if (o < kIdr0 + 6) return mac[o - kIdr0];
    if (o >= kMar0 && o < kMar0 + 8) return mar[o - kMar0];
    // byte_of can take the register offset itself because these registers start on multiples of
    // four: 0x16 picks word 1 and shifts it right by 16.
    if (o >= kTxStatus0 && o < kTxStatus0 + 16) return byte_of(tx_status[(o - kTxStatus0) / 4], o);
    if (o >= kTxAddr0 && o < kTxAddr0 + 16) return byte_of(tx_addr[(o - kTxAddr0) / 4], o);
    if (o >= kRxBuf && o < kRxBuf + 4) return byte_of(rx_buf, o);
    if (o >= kTxConfig && o < kTxConfig + 4) return byte_of(tx_config, o);
    if (o >= kRxConfig && o < kRxConfig + 4) return byte_of(rx_config, o);
    if (u8* c = config_byte(o)) return *c;
    switch (o) {
    case kChipCmd:
        if (config_.debug) say("bba: rtl mmio read +0x0037 (ChipCmd) = 0x%x\n", unsigned(cmd));
        return u8(cmd | (ring_free() == 0 ? kCmdRxEmpty : 0));
    // Adding 0xFFF0 subtracts 16 modulo 0x10000, so a read offset of 0 reads back as 0xFFF0.
    case kRxBufPtr: return u8(rx_read + 0xFFF0);
    case kRxBufPtr + 1: return u8((rx_read + 0xFFF0) >> 8);
    case kIntrMask: return u8(intr_mask);
    case kIntrMask + 1: return u8(intr_mask >> 8);
    case kIntrStatus: return u8(intr_status);
    case kIntrStatus + 1: return u8(intr_status >> 8);
    case kCfg9346: return cfg9346_read();
    // The base has bit 2 set, so a set link bit clears it: 0xD4 becomes 0xD0.
    case kMediaStatus: return u8(kMediaStatusBase ^ (bmsr & kBmsrLinkBit));
    case kRevision: return kRevisionValue;
    case kRxRun: return rx_run;
    case kEC: return 0xFF;
    default: return 0;
    }
}

u16 Bba::read16(u32 o) {
    switch (o) {
    case kRxBufPtr: return u16(rx_read + 0xFFF0);  // the read offset minus 16
    case kRxBufAddr: return u16(rx_write);
    case kIntrMask:
        if (config_.debug) say("bba: rtl mmio read +0x003c (IntrMask) = 0x%x\n", unsigned(intr_mask));
        return intr_mask;
    case kIntrStatus:
        if (config_.debug) say("bba: rtl mmio read +0x003e (IntrStatus) = 0x%x\n", unsigned(intr_status));
        return intr_status;
    case kMultiIntr: return multi_intr;
    case kTxSummary: {
        // Bits 0-3: each descriptor's "done" bit; bits 12-15: its "sent" bit.
        u16 v = 0;
        // Descriptor 2 with both bits set contributes 0x4004.
        for (u32 d = 0; d < 4; ++d) {
            if ((tx_status[d] & kTxOwn) != 0) v |= u16(1u << d);
            if ((tx_status[d] & kTxOk) != 0) v |= u16(1u << (12 + d));
        }
        return v;
    }
    case kBasicModeCtrl: return bmcr;
    case kBasicModeStatus: return bmsr;
    case kNWayAdvert: return anar;
    case kNWayLpar: return anlpar;
    case kNWayExpansion: return aner;
    case kCsConfig: return cscr;
    case kCpCmd: return 0xFFFF;
    default: return u16(read8(o) | read8(o + 1) << 8);
    }
}

u32 Bba::read32(u32 o) {
    if (o >= kTxStatus0 && o < kTxStatus0 + 16) return tx_status[(o - kTxStatus0) / 4];
    if (o >= kTxAddr0 && o < kTxAddr0 + 16) return tx_addr[(o - kTxAddr0) / 4];
    switch (o) {
    case kRxBuf: return rx_buf;
    case kTxConfig: return tx_config;
    case kRxConfig: return rx_config;
    case kTimer: return 0;
    case kMissed: return missed;
    // A read at 0x3C therefore returns the interrupt mask in the low half and the status in the
    // high half.
    default: return u32(read16(o)) | u32(read16(o + 2)) << 16;
    }
}

// ---- writes ----

void Bba::rtl_write(u32 offset, u32 value, u32 size) {
    if (config_.debug) say("bba: rtl mmio write +0x%04x = 0x%x (size %u)\n", offset, value, size);
    switch (size) {
    case 4: write32(offset, value); break;
    case 2: write16(offset, u16(value)); break;
    case 1: write8(offset, u8(value)); break;
    default: break;
    }
}

void Bba::write8(u32 o, u8 v) {
    if (o < kIdr0 + 6) {
        mac[o - kIdr0] = v;
        return;
    }
    if (o >= kMar0 && o < kMar0 + 8) {
        mar[o - kMar0] = v;
        return;
    }
    // The configuration bytes other than 0x56 take writes only while
    // Cfg9346 has them unlocked (mode 11).
    const bool unlocked = cfg9346 >= kCfgModeUnlock;
    switch (o) {
    case kChipCmd:
        // The reset comes first so that the enable bits of the same write land on the state it
        // leaves. Writing 0x1C resets and still turns on both directions, while bit 4 is masked
        // out of the stored value.
        if ((v & kCmdReset) != 0) reset_rtl();
        cmd = u8(((cmd & kCmdKeep) | (v & kCmdWritable)) & kCmdReadsZero);
        if (config_.debug) say("bba: ChipCmd 0x%02x\n", unsigned(cmd));
        break;
    case kTxConfig: tx_config = (tx_config & kTxConfigKeep) | (v & kTxConfigWritable8); break;
    case kRxConfig: rx_config = (rx_config & kRxConfigKeep) | (v & kRxConfigWritable8); break;
    case kCfg9346: cfg9346_write(v); break;
    case kConfig0:
        // In each of these pairs the two masks are complements: the first keeps the bits the guest
        // cannot change, the second takes the rest from the write.
        if (unlocked) config_bytes[0] = u8((config_bytes[0] & 0xF8) | (v & 0x07));
        break;
    case kConfig1:
        if (unlocked) config_bytes[1] = u8((config_bytes[1] & 0x0C) | (v & 0xF3));
        break;
    case kConfig2:
        if (unlocked) config_bytes[2] = u8((config_bytes[2] & 0x8F) | (v & 0x70));
        break;
    case kConfig3:
        if (unlocked) config_bytes[3] = u8((config_bytes[3] & 0x0A) | (v & 0xF5));
        break;
    case kConfig4: config_bytes[4] = u8((config_bytes[4] & 0x80) | (v & 0x7F)); break;
    case kRxRun:
        // Any value other than these two leaves the receiver's state as it was.
        if (v == kRxRunHalt) rx_run = 0;
        if (v == kRxRunGo) rx_run = 1;
        break;
    case kTxPoll: transmit(); break;
    default: break;  // byte writes to 0x38-0x3F included
    }
}

void Bba::write16(u32 o, u16 v) {
    switch (o) {
    // Undoes the 16-byte bias of the read side: 0xFFF0 becomes 0x10000, which wraps to offset 0.
    case kRxBufPtr: rx_read = (u32(v) + 16) % rx_ring_size; break;
    case kIntrMask: {
        const u16 mask = u16((v & kIntrMaskWritable) | (intr_mask & ~kIntrMaskWritable));
        if (config_.debug) {
            say("bba: rtl mmio write16 +0x003c (IntrMask) = 0x%x -> 0x%x\n", unsigned(v), unsigned(mask));
        }
        intr_mask = mask;
        // Must follow the store, so that the interrupt state is worked out from the new mask.
        update_irq();
        break;
    }
    case kIntrStatus:
        // With status 0x0005, writing 0x0004 leaves 0x0001.
        intr_status = u16(intr_status & ~v);  // writing 1 clears
        update_irq();
        break;
    case kMultiIntr: multi_intr = u16((multi_intr & 0xF000) | (v & 0x0FFF)); break;
    case kBasicModeCtrl: bmcr = v; break;
    case kBasicModeStatus: bmsr = v; break;
    case kNWayAdvert: anar = v; break;
    case kNWayExpansion: aner = v; break;
    default:
        // The lock is looked up afresh for each byte, so writing 0x07C0 at 0x50 first unlocks the
        // configuration bytes and then sets the low three bits of the one at 0x51.
        write8(o, u8(v));
        write8(o + 1, u8(v >> 8));
        break;
    }
}

void Bba::write32(u32 o, u32 v) {
    if (o >= kTxStatus0 && o < kTxStatus0 + 16) {
        u32& w = tx_status[(o - kTxStatus0) / 4];
        // Bits in neither mask drop to 0, including kTxOk, so a new command erases the old result:
        // 0xA03C overwritten with 0x40 becomes 0x40, with kTxOwn clear as well. The word has to be
        // stored before transmit() runs.
        w = (w & kTxStatusKeep) | (v & kTxStatusWritable);
        transmit();
        return;
    }
    if (o >= kTxAddr0 && o < kTxAddr0 + 16) {
        tx_addr[(o - kTxAddr0) / 4] = v;
        return;
    }
    switch (o) {
    case kRxBuf: rx_buf = v; break;
    case kTxConfig: tx_config = (tx_config & kTxConfigKeep) | (v & kTxConfigWritable); break;
    case kRxConfig:
        rx_config = (rx_config & kRxConfigKeep) | (v & kRxConfigWritable);
        // A value of 0x1000 gives n = 2, a 32 KiB ring. Both offsets return to 0 because old ones
        // might lie beyond a smaller ring; being equal, they also make it read as empty.
        rx_ring_size = kRxRingMin << ((v >> kRxRingShift) & 3);
        rx_read = 0;
        rx_write = 0;
        break;
    case kTimer: break;
    case kMissed: missed = 0; break;
    default:
        // At 0x3C this sets the mask first and then clears status bits with the upper half.
        write16(o, u16(v));
        write16(o + 2, u16(v >> 16));
        break;
    }
}

// ---- Cfg9346 ----

void Bba::cfg9346_write(u8 v) {
    const u8 mode = v & kCfgModeMask;
    if (mode == kCfgModeAutoload) {
        // "Auto-load": the controller reloads from the EEPROM, a reset.
        reset_rtl();
        // The auto-load mode does not stick: the register ends at 0, which also locks the
        // configuration bytes again.
        cfg9346 = 0;
        return;
    }
    // Bit 0, the EEPROM's output, is among the kept bits, so the guest cannot write it.
    const u8 next = u8((v & kCfgWritable) | (cfg9346 & kCfgKeep));
    if (mode == kCfgModeProgram) {
        prom_set_wire((v & kCfgCs) != 0, (v & kCfgClock) != 0, (v & kCfgDataIn) != 0);
    }
    cfg9346 = next;
}

u8 Bba::cfg9346_read() const {
    // Only in program mode does bit 0 show the EEPROM's live output, and chip select gates it, so
    // a deselected EEPROM reads as 0.
    if ((cfg9346 & kCfgModeMask) != kCfgModeProgram) return cfg9346;
    return u8((cfg9346 & ~kCfgDataOut) | (prom.cs & prom.data_out));
}

}  // namespace orvik::hw
