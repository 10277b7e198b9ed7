// The adapter's registers: address decoding, the bridge, the packet memory
// window, the PCI configuration space, the controller's register window, the
// EEPROM's serial protocol and the interrupt line.

#include <gtest/gtest.h>

#include <string>

#include "tests/hw/rig.h"

namespace orvik::test {
namespace {

using namespace hw::rtl;

TEST(BbaDecoding, AddressesOutsideTheBlocksReadAllOnesAndTakeNoWrites) {
    Rig rig;
    const u32 none[] = {0x01000400, 0x01000800, 0x01850000, 0x01001800, 0x01000000, 0x0187FFFC,
                        0x00FFFFFC, 0x01880000};
    for (u32 a : none) {
        for (u32 size : {1u, 2u, 4u}) EXPECT_EQ(rig.bba->read(a, size), 0xFFFFFFFFu) << std::hex << a;
        rig.bba->write(a, 0x12345678, 4);
    }
    // Nothing of the blocks changed.
    EXPECT_EQ(rig.gaps(0, 4), 0x53504147u);
    EXPECT_EQ(rig.pci(0, 4), 0x813910ECu);
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x11u);
    for (u8 b : rig.bba->sram) ASSERT_EQ(b, 0);
}

TEST(BbaDecoding, BitsEightToTwentyThreeAloneChooseTheBlock) {
    Rig rig;
    // The bridge answers in both of its 256-byte blocks, and mirrors of the
    // packet memory window answer wherever bits 16-23 are 0x84.
    rig.bba->write(0x01001500, 0xA5, 1);
    EXPECT_EQ(rig.bba->bridge[0x100], 0xA5);
    rig.bba->write(0x01841234, 0x5A, 1);
    EXPECT_EQ(rig.bba->sram[0x1234], 0x5A);
    EXPECT_EQ(rig.bba->read(0x01001610, 4), 0x00000001u);  // PCI BAR 0
    EXPECT_EQ(rig.bba->read(0x01001700, 1), 0x0Cu);        // MAC byte 0
}

TEST(BbaBridge, IdentityResetRegisterAndItsReset) {
    Rig rig;
    EXPECT_EQ(rig.gaps(0x00, 4), 0x53504147u);  // "GAPS"
    EXPECT_EQ(rig.gaps(0x1C, 4), 0x56524154u);  // "TARV"
    std::string id;
    for (u32 i = 0; i < 16; ++i) id += char(rig.gaps(i, 1));
    EXPECT_EQ(id, "GAPSPCI_BRIDGE_2");

    rig.set_rtl(kIdr0, 0x77, 1);
    testing::internal::CaptureStdout();
    rig.set_gaps(0x18, 0x12345602, 4);  // bit 0 clear: no reset
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rig.gaps(0x18, 4), 0x02u);  // reads back its low byte only
    EXPECT_EQ(rig.gaps(0x19, 1), 0x56u);  // the other bytes were stored
    EXPECT_EQ(rig.rtl(kIdr0, 1), 0x77u);

    // With bit 0 the controller resets; the line is printed without debug.
    testing::internal::CaptureStdout();
    rig.set_gaps(0x18, 0x01, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bba: bridge reset\n");
    EXPECT_EQ(rig.rtl(kIdr0, 1), 0x0Cu);
    EXPECT_EQ(rig.gaps(0x00, 4), 0x53504147u) << "the bridge's own bytes survive";
}

TEST(BbaBridge, PacketMemoryWindowAndItsBank) {
    struct Case {
        u32 bank, address, size, value;
        u32 first;  // packet memory index of the first byte
    };
    const Case cases[] = {
        {0x0000, 0x01840010, 4, 0x11223344, 0x0010},  // lower half: direct
        {0x1000, 0x01840010, 4, 0x11223344, 0x0010},  // the bank does not move it
        {0x1000, 0x01848000, 1, 0xAB, 0x1000},        // upper half: bank added
        {0x0000, 0x01848000, 2, 0xBEEF, 0x0000},
        {0x7FFF, 0x01848001, 4, 0x04030201, 0x0000},  // wraps to bytes 0-3
        {0x0000, 0x01847FFF, 2, 0x2211, 0x7FFF},      // wraps from the last byte
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set_gaps(0x2C, c.bank | 0xFFFF8000u, 4);  // bits above 15 are dropped
        ASSERT_EQ(rig.bba->bank, c.bank);
        rig.bba->write(c.address, c.value, c.size);
        u32 got = 0;
        for (u32 i = 0; i < c.size; ++i) got |= u32(rig.bba->sram[(c.first + i) & 0x7FFF]) << (8 * i);
        EXPECT_EQ(got, c.value) << std::hex << c.address << " bank " << c.bank;
        EXPECT_EQ(rig.bba->read(c.address, c.size), c.value) << std::hex << c.address;
    }
}

TEST(BbaPci, IdentityWriteAcceptListAndBaseAddressMasks) {
    Rig rig;
    EXPECT_EQ(rig.pci(0x00, 4), 0x813910ECu);
    EXPECT_EQ(rig.pci(0x06, 2), 0x0280u);
    EXPECT_EQ(rig.pci(0x08, 1), 0x10u);
    EXPECT_EQ(rig.pci(0x0B, 1), 0x02u);
    EXPECT_EQ(rig.pci(0x10, 4), 0x00000001u);
    EXPECT_EQ(rig.pci(0x14, 4), 0x01000000u);
    EXPECT_EQ(rig.pci(0x3D, 1), 0x01u);
    EXPECT_EQ(rig.pci(0xFF, 2), 0xEC00u);
    EXPECT_EQ(rig.pci(0xFE, 4), 0x10EC0000u) << "indexes wrap within the 256 bytes";

    // One byte of 0x5A at every offset: only the listed starting offsets take it.
    for (u32 o = 0; o < 256; ++o) {
        Rig r;
        const u8 before = r.bba->pci[o];
        r.set_pci(o, 0x5A, 1);
        const bool taken = o == 0x04 || o == 0x05 || o == 0x0D || (o >= 0x10 && o <= 0x17) ||
                           (o >= 0x30 && o <= 0x33) || o == 0x3C;
        EXPECT_EQ(r.bba->pci[o], taken ? 0x5A : before) << std::hex << o;
    }

    rig.set_pci(0x10, 0xFFFFFFFF, 4);
    EXPECT_EQ(rig.pci(0x10, 4), 0xFFFFFF01u);
    rig.set_pci(0x14, 0xFFFFFFFF, 4);
    EXPECT_EQ(rig.pci(0x14, 4), 0xFFFFFF00u);
    rig.set_pci(0x11, 0xFFFFFFFF, 4);  // not at exactly 0x10: no mask, bytes 0x11-0x14
    EXPECT_EQ(rig.pci(0x10, 4), 0xFFFFFF01u);
    EXPECT_EQ(rig.pci(0x14, 1), 0xFFu);
    rig.set_pci(0x00, 0, 4);
    rig.set_pci(0x06, 0, 2);
    EXPECT_EQ(rig.pci(0x00, 4), 0x813910ECu);
    EXPECT_EQ(rig.pci(0x06, 2), 0x0280u);
    rig.set_pci(0x3C, 0xBBAA, 2);  // a starting offset on the list stores all its bytes
    EXPECT_EQ(rig.pci(0x3C, 2), 0xBBAAu);
}

TEST(BbaController, ResetState) {
    Rig rig;
    struct Reg {
        u32 offset, size, value;
    };
    const Reg regs[] = {
        {0x00, 4, 0x0E0F0A0C}, {0x04, 2, 0x0000},     {0x08, 4, 0},          {0x10, 4, 0x2000},
        {0x1C, 4, 0x2000},     {0x20, 4, 0},          {0x30, 4, 0},          {kChipCmd, 1, 0x11},
        {0x38, 2, 0xFFF0},     {0x3A, 2, 0},          {0x3C, 2, 0},          {0x3E, 2, 0},
        {0x40, 4, 0x74800000}, {0x44, 4, 0},          {0x48, 4, 0},          {0x51, 1, 0x00},
        {0x52, 1, 0x0C},       {0x53, 1, 0},          {0x54, 1, 0x01},       {0x55, 1, 0x00},
        {0x56, 1, 0x00},       {0x58, 1, 0xD0},       {0x5C, 2, 0},          {0x5E, 1, 0x10},
        {0x60, 2, 0x000F},     {0x62, 2, 0x1000},     {0x64, 2, 0x782D},     {0x66, 2, 0x05E1},
        {0x68, 2, 0x05E1},     {0x6A, 2, 0x0001},     {0x74, 2, 0x0340},     {0x75, 1, 1},
        {0xBC, 4, 0},          {0xD9, 1, 0},          {0xE0, 2, 0xFFFF},     {0xEC, 1, 0xFF},
        {0xFF, 1, 0},          {0x5C, 4, 0x00100000},
    };
    for (const Reg& r : regs) {
        EXPECT_EQ(rig.rtl(r.offset, r.size), r.value) << std::hex << r.offset << " size " << r.size;
    }
}

TEST(BbaController, ChipCommandResetAndEmptyRingBit) {
    Rig rig;
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x11u);
    rig.set_rtl(kChipCmd, 0x0C, 1);
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x0Du);
    rig.set_rtl(kChipCmd, 0xFF, 1);  // only bits 2 and 3 are taken; bit 4 resets
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x0Du);
    rig.set_rtl(kIntrMask, 0x0005, 2);
    rig.set_rtl(kChipCmd, 0x10, 1);
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x01u);
    EXPECT_EQ(rig.rtl(kIntrMask, 2), 0u) << "the reset ran";

    // Bit 0 reads 1 exactly while the read and write offsets meet.
    rig.bba->rx_write = 0x100;
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x00u);
    rig.set_rtl(kRxBufPtr, 0x100 - 16, 2);
    EXPECT_EQ(rig.rtl(kChipCmd, 1), 0x01u);
}

TEST(BbaController, ReadPointerIsSixteenBelowTheReadOffset) {
    Rig rig;
    rig.set_rtl(kRxBufPtr, 0x1FF0, 2);  // 0x2000 modulo the 8 KiB ring
    EXPECT_EQ(rig.bba->rx_read, 0u);
    EXPECT_EQ(rig.rtl(kRxBufPtr, 2), 0xFFF0u);
    EXPECT_EQ(rig.rtl(kRxBufPtr, 1), 0xF0u);
    EXPECT_EQ(rig.rtl(kRxBufPtr + 1, 1), 0xFFu);
    rig.set_rtl(kRxBufPtr, 0x0FF0, 2);
    EXPECT_EQ(rig.bba->rx_read, 0x1000u);
    EXPECT_EQ(rig.rtl(kRxBufPtr, 2), 0x0FF0u);
    rig.set_rtl(kRxBufPtr, 0xAA, 1);  // byte writes do nothing
    EXPECT_EQ(rig.bba->rx_read, 0x1000u);

    rig.set_rtl(kRxConfig, 3u << 11, 4);  // 64 KiB ring, offsets zeroed
    EXPECT_EQ(rig.bba->rx_ring_size, 65536u);
    EXPECT_EQ(rig.bba->rx_read, 0u);
    rig.set_rtl(kRxBufPtr, 0x1FF0, 2);
    EXPECT_EQ(rig.bba->rx_read, 0x2000u);
    rig.bba->rx_write = 0x1234;
    EXPECT_EQ(rig.rtl(kRxBufAddr, 2), 0x1234u);
}

TEST(BbaController, WriteMasks) {
    struct Case {
        u32 offset, size, value;
        u32 read_offset, read_size, expect;
    };
    const Case cases[] = {
        {kIntrMask, 2, 0xFFFF, kIntrMask, 2, 0xE1FF},                // bits 9-12 stay 0
        {kTxConfig, 4, 0xFFFFFFFF, kTxConfig, 4, 0x778F07F0},
        {kTxConfig, 1, 0xFF, kTxConfig, 4, 0x748000F0},
        {kTxConfig + 1, 1, 0xFF, kTxConfig, 4, 0x74800000},          // other bytes ignored
        {kRxConfig, 4, 0xFFFFFFFF, kRxConfig, 4, 0x0F03FFBF},
        {kRxConfig, 1, 0xFF, kRxConfig, 4, 0xBF},
        {kMultiIntr, 2, 0xFFFF, kMultiIntr, 2, 0x0FFF},
        {kMissed, 4, 0x12345678, kMissed, 4, 0},
        {kTimer, 4, 0x12345678, kTimer, 4, 0},
        {kBasicModeCtrl, 2, 0x1234, kBasicModeCtrl, 2, 0x1234},
        {kBasicModeStatus, 2, 0x0000, kMediaStatus, 1, 0xD4},        // link bit clear
        {kNWayAdvert, 2, 0x4321, kNWayAdvert, 2, 0x4321},
        {kNWayLpar, 2, 0x4321, kNWayLpar, 2, 0x05E1},                 // read-only
        {kNWayExpansion, 2, 0x0F0F, kNWayExpansion, 2, 0x0F0F},
        {kCsConfig, 2, 0x4321, kCsConfig, 2, 0x0340},                 // read-only
        {kConfig4, 1, 0xFF, kConfig4, 1, 0x7F},                       // always writable
        {kConfig1, 1, 0x00, kConfig1, 1, 0x0C},                       // locked
        {kIdr0 + 5, 1, 0x99, kIdr0 + 5, 1, 0x99},                     // the MAC has no lock
        {0x08 + 7, 1, 0x80, 0x08, 4, 0},                          // multicast byte 7 ...
        {0x08 + 7, 1, 0x80, 0x0C, 4, 0x80000000},                     // ... reads back
        {kTxAddr0 + 8, 4, 0xDEADBEEF, kTxAddr0 + 8, 4, 0xDEADBEEF},
        {kTxAddr0 + 8, 4, 0xDEADBEEF, kTxAddr0 + 9, 1, 0xBE},
        {kRxBuf, 4, 0x01840123, kRxBuf + 1, 1, 0x01},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set_rtl(c.offset, c.value, c.size);
        EXPECT_EQ(rig.rtl(c.read_offset, c.read_size), c.expect)
            << std::hex << "write " << c.offset << " = " << c.value << ", read " << c.read_offset;
    }
}

TEST(BbaController, MissedCounterAndTransmitStatusWordMask) {
    Rig rig;
    rig.bba->missed = 5;
    EXPECT_EQ(rig.rtl(kMissed, 4), 5u);
    rig.set_rtl(kMissed, 0xFFFFFFFF, 4);
    EXPECT_EQ(rig.rtl(kMissed, 4), 0u);
    // The transmitter is off, so nothing is sent; bits 22-23 keep their
    // value and bits outside 0x003F3FFF are not taken.
    rig.bba->tx_status[1] = 0x00C02000;
    rig.set_rtl(kTxStatus0 + 4, 0xFFFFFFFF, 4);
    EXPECT_EQ(rig.rtl(kTxStatus0 + 4, 4), 0x00FF3FFFu);
    rig.set_rtl(kTxStatus0 + 4, 0x00000000, 4);
    EXPECT_EQ(rig.rtl(kTxStatus0 + 4, 4), 0x00C00000u);
    EXPECT_EQ(rig.rtl(kTxSummary, 2), 0x000Du) << "descriptor 1 is no longer done";
}

TEST(BbaController, ConfigurationLockAndReceiverRunFlag) {
    Rig rig;
    // Locked: only 0x56 takes writes.
    for (u32 o : {kConfig0, kConfig1, kConfig2, kConfig3}) rig.set_rtl(o, 0xFF, 1);
    EXPECT_EQ(rig.rtl(kConfig0, 1), 0x00u);
    EXPECT_EQ(rig.rtl(kConfig1, 1), 0x0Cu);
    EXPECT_EQ(rig.rtl(kConfig2, 1), 0x01u);
    EXPECT_EQ(rig.rtl(kConfig3, 1), 0x00u);
    rig.set_rtl(kCfg9346, 0xC0, 1);
    EXPECT_EQ(rig.rtl(kCfg9346, 1), 0xC0u);
    rig.set_rtl(kConfig0, 0xFF, 1);
    rig.set_rtl(kConfig1, 0x00, 1);
    rig.set_rtl(kConfig2, 0xFF, 1);
    rig.set_rtl(kConfig3, 0xFF, 1);
    EXPECT_EQ(rig.rtl(kConfig0, 1), 0x07u);
    EXPECT_EQ(rig.rtl(kConfig1, 1), 0x0Cu);  // bits 2-3 keep their value
    EXPECT_EQ(rig.rtl(kConfig2, 1), 0x71u);
    EXPECT_EQ(rig.rtl(kConfig3, 1), 0xF5u);
    rig.set_rtl(kCfg9346, 0x00, 1);
    rig.set_rtl(kConfig3, 0x00, 1);
    EXPECT_EQ(rig.rtl(kConfig3, 1), 0xF5u);

    // Mode 01 resets the controller and leaves the control byte 0.
    rig.set_rtl(kCfg9346, 0xC0, 1);
    rig.set_rtl(kIntrMask, 0x0001, 2);
    rig.set_rtl(kCfg9346, 0x7F, 1);
    EXPECT_EQ(rig.rtl(kCfg9346, 1), 0u);
    EXPECT_EQ(rig.rtl(kIntrMask, 2), 0u);
    EXPECT_EQ(rig.rtl(kConfig3, 1), 0x00u);

    // 0x48 halts the receiver, 0x52 runs it, anything else does nothing.
    const std::pair<u8, u8> runs[] = {{0x48, 0}, {0x00, 0}, {0x52, 1}, {0x49, 1}, {0x48, 0}};
    for (auto [v, flag] : runs) {
        rig.set_rtl(kRxRun, v, 1);
        EXPECT_EQ(rig.rtl(kRxRun, 1), flag) << std::hex << int(v);
    }
}

// The guest's side of the EEPROM's three wires, through register 0x50.
struct Wires {
    Rig& rig;
    void set(u8 v) { rig.set_rtl(kCfg9346, v, 1); }
    u8 data_out() { return rig.rtl(kCfg9346, 1) & 1; }
    void select() {
        set(0x80);
        set(0x88);
    }
    // One bit on a rising edge; returns data out after the edge.
    u8 clock(u8 bit) {
        const u8 di = bit != 0 ? 0x02 : 0;
        set(u8(0x88 | di));
        set(u8(0x8C | di));
        return data_out();
    }
    void command(u32 start_and_bits, int n) {
        for (int i = n - 1; i >= 0; --i) clock((start_and_bits >> i) & 1);
    }
    u16 read_word() {
        u16 v = 0;
        for (int i = 0; i < 16; ++i) v = u16(v << 1 | clock(0));
        return v;
    }
};

TEST(BbaEeprom, ReadsTheDeviceIdsAndTheStationAddress) {
    Rig rig;
    Wires w{rig};
    // A start bit and the eight command bits of 0x87 (read word 7): data
    // out is the dummy 0, then 16 bits most significant first.
    w.select();
    w.command(0x187, 9);
    EXPECT_EQ(w.data_out(), 0);
    EXPECT_EQ(w.read_word(), 0x0A0C);

    const std::pair<u32, u16> words[] = {{0, 0x8129}, {1, 0x10EC}, {2, 0x8139}, {3, 0},
                                         {7, 0x0A0C}, {8, 0x0E0F}, {9, 0x0000}, {63, 0}};
    for (auto [address, value] : words) {
        w.select();
        w.command(0x180 | address, 9);
        EXPECT_EQ(w.read_word(), value) << "word " << address;
    }
    // Outside programming mode bit 0 is the stored control byte's.
    w.set(0x00);
    EXPECT_EQ(rig.rtl(kCfg9346, 1), 0u);
}

TEST(BbaEeprom, WriteAndWriteAllUntilTheNextReset) {
    Rig rig;
    Wires w{rig};
    w.select();
    w.command(0x140 | 5, 9);  // write word 5
    w.command(0xBEEF, 16);
    w.select();
    w.command(0x180 | 5, 9);
    EXPECT_EQ(w.read_word(), 0xBEEF);

    w.select();
    w.command(0x110, 9);  // write all (00 01xxxx)
    w.command(0x1234, 16);
    for (u32 address : {0u, 9u, 63u}) {
        w.select();
        w.command(0x180 | address, 9);
        EXPECT_EQ(w.read_word(), 0x1234) << address;
    }
    rig.set_rtl(kChipCmd, kCmdReset, 1);
    w.select();
    w.command(0x180, 9);
    EXPECT_EQ(w.read_word(), 0x8129) << "the reset reloads the contents";
}

TEST(BbaInterrupt, FollowsStatusAndMaskWhileTheBridgeEnablesIt) {
    Rig rig;
    rig.bba->intr_status = kIntRxOk | kIntTxOk;
    struct Step {
        const char* what;
        u32 enable;  // GAPS enable word written first (~0: not written)
        u32 mask;    // IntrMask written next (~0: not written)
        bool line;
    };
    const Step steps[] = {
        {"mask 0", ~0u, 0x0000, false},
        {"mask set, bridge not enabled", ~0u, 0x0004, false},
        {"bridge enabled", 0x00000001, ~0u, true},
        {"mask bit with no status", ~0u, 0x0010, false},
        {"mask back", ~0u, 0x0001, true},
        {"enable word 0", 0x00000000, ~0u, false},
        {"enable by a high byte", 0x01000000, ~0u, true},
    };
    for (const Step& s : steps) {
        if (s.enable != ~0u) rig.set_gaps(0x14, s.enable, 4);
        if (s.mask != ~0u) rig.set_rtl(kIntrMask, s.mask, 2);
        EXPECT_EQ(rig.line(), s.line) << s.what;
        EXPECT_EQ((rig.holly.istext >> 3) & 1, s.line ? 1u : 0u) << s.what;
    }
    // Writing 1 clears a status bit, and the line with it.
    rig.set_rtl(kIntrStatus, kIntRxOk, 2);
    EXPECT_FALSE(rig.line());
    EXPECT_EQ(rig.rtl(kIntrStatus, 2), u32(kIntTxOk));
    rig.set_rtl(kIntrMask, 0x0004, 2);
    EXPECT_TRUE(rig.line());
    rig.set_rtl(kChipCmd, kCmdReset, 1);
    EXPECT_FALSE(rig.line()) << "a reset clears status and mask";
}

TEST(BbaTrace, EveryDebugLine) {
    Rig rig(debug_config(true));
    testing::internal::CaptureStdout();
    rig.set_gaps(0x14, 1, 4);
    rig.set_pci(0x04, 0x0007, 2);
    rig.set_pci(0x00, 0x1234, 2);  // refused: nothing printed
    rig.rtl(kChipCmd, 1);
    rig.rtl(kIntrMask, 2);
    rig.rtl(kIntrStatus, 2);
    rig.set_rtl(kChipCmd, 0x0C, 1);
    rig.set_rtl(kIntrMask, 0xFFFF, 2);
    rig.set_rtl(kTxConfig, kTxLoopback, 4);
    rig.set_rtl(kRxConfig, 0x01, 4);
    rig.transmit(Bytes{1, 2, 3}, 0x4000);
    rig.set_gaps(0x18, 1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string want =
        "bba: gaps write +0x14 = 0x1 (size 4)\n"
        "bba: set_interrupt pending=0 mask_gaps_enable=1 intr_status=0x0 intr_mask=0x0\n"
        "bba: pci write +0x04 = 0x7\n"
        "bba: rtl mmio read +0x0037 (ChipCmd) = 0x10\n"
        "bba: rtl mmio read +0x003c (IntrMask) = 0x0\n"
        "bba: rtl mmio read +0x003e (IntrStatus) = 0x0\n"
        "bba: rtl mmio write +0x0037 = 0xc (size 1)\n"
        "bba: ChipCmd 0x0c\n"
        "bba: rtl mmio write +0x003c = 0xffff (size 2)\n"
        "bba: rtl mmio write16 +0x003c (IntrMask) = 0xffff -> 0xe1ff\n"
        "bba: set_interrupt pending=0 mask_gaps_enable=1 intr_status=0x0 intr_mask=0xe1ff\n"
        "bba: rtl mmio write +0x0040 = 0x60000 (size 4)\n"
        "bba: rtl mmio write +0x0044 = 0x1 (size 4)\n"
        "bba: rtl mmio write +0x0020 = 0x1844000 (size 4)\n"
        "bba: rtl mmio write +0x0010 = 0x3 (size 4)\n"
        "bba: tx 3 bytes (descriptor 0): 01 02 03\n"
        "bba: rx 3 bytes\n"
        "bba: set_interrupt pending=1 mask_gaps_enable=1 intr_status=0x1 intr_mask=0xe1ff\n"
        "bba: set_interrupt pending=1 mask_gaps_enable=1 intr_status=0x5 intr_mask=0xe1ff\n"
        "bba: gaps write +0x18 = 0x1 (size 1)\n"
        "bba: bridge reset\n"
        "bba: rtl8139 reset\n"
        "bba: set_interrupt pending=0 mask_gaps_enable=1 intr_status=0x0 intr_mask=0x0\n";
    EXPECT_EQ(out, want);
}

TEST(BbaTrace, TransmitDumpShowsAtMost128Bytes) {
    Rig rig(debug_config(true));
    rig.set_rtl(kChipCmd, kCmdTxOn, 1);
    Bytes big(200);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = u8(i);
    testing::internal::CaptureStdout();
    rig.transmit(big, 0x1000);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string want = "bba: tx 200 bytes (descriptor 0):";
    for (int i = 0; i < 128; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", i);
        want += hex;
    }
    want += " ...\n";
    EXPECT_EQ(out.substr(out.find("bba: tx"), want.size()), want);
}

TEST(BbaTrace, QuietWithoutDebug) {
    Rig rig;
    testing::internal::CaptureStdout();
    rig.set_gaps(0x14, 1, 4);
    rig.set_rtl(kChipCmd, 0x1C, 1);
    rig.set_rtl(kTxConfig, kTxLoopback, 4);
    rig.set_rtl(kRxConfig, 0x01, 4);
    rig.transmit(Bytes(64, 1), 0x4000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace orvik::test
