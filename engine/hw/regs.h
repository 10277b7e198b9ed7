#pragma once
// The broadband adapter's address map and register layout: the device range
// in area 0, the blocks inside it (packet memory window, bridge, PCI
// configuration space, network controller), the controller's register
// offsets and the bits the adapter gives meaning to.

#include "base/types.h"

namespace orvik::hw {

// The device range (29-bit addresses, end exclusive).
inline constexpr u32 kBbaBase = 0x01000000;
inline constexpr u32 kBbaEnd = 0x01880000;

// Blocks are told apart by address bits 8 to 23 only. Bits 16-23 = 0x84 is
// the packet memory window; otherwise ((address & kBlockBits) - kBlockBase)
// >> 8 numbers the 256-byte block: 0 and 1 the bridge, 2 the configuration
// space, 3 the controller.
inline constexpr u32 kSramSelect = 0x84;
inline constexpr u32 kBlockBits = 0xFFFF00;
inline constexpr u32 kBlockBase = 0x1400;
enum Block : u32 { kBlockBridgeLo = 0, kBlockBridgeHi = 1, kBlockPci = 2, kBlockRtl = 3 };

// Packet memory: 32 KiB. The window's upper half (address bit 15) is
// displaced by the bridge's bank offset.
inline constexpr u32 kSramSize = 0x8000;
inline constexpr u32 kSramMask = kSramSize - 1;
inline constexpr u32 kSramBanked = 0x8000;

// Bridge register bytes and the offsets that act.
inline constexpr u32 kBridgeSize = 512;
inline constexpr u32 kBridgeMask = kBridgeSize - 1;
inline constexpr u32 kGapsEnable = 0x14;  // u32: non-zero lets interrupt 35 through
inline constexpr u32 kGapsReset = 0x18;   // bit 0 resets the controller; reads back one byte
inline constexpr u32 kGapsBank = 0x2C;    // bank offset of the packet memory window
inline constexpr u32 kGapsBankMask = 0x7FFF;
inline constexpr char kGapsId[] = "GAPSPCI_BRIDGE_2";  // bytes 0x00-0x0F, no terminator
inline constexpr u32 kGapsIdAt = 0x00;
inline constexpr char kGapsTag[] = "TARV";  // bytes 0x1C-0x1F
inline constexpr u32 kGapsTagAt = 0x1C;

// PCI configuration space.
inline constexpr u32 kPciSize = 256;
inline constexpr u32 kPciMask = kPciSize - 1;
inline constexpr u32 kPciId = 0x00;       // vendor 0x10EC, device 0x8139
inline constexpr u32 kPciIdValue = 0x813910EC;
inline constexpr u32 kPciStatus = 0x06;
inline constexpr u16 kPciStatusValue = 0x0280;
inline constexpr u32 kPciRevision = 0x08;
inline constexpr u8 kPciRevisionValue = 0x10;
inline constexpr u32 kPciClass = 0x0B;
inline constexpr u8 kPciClassNetwork = 0x02;
inline constexpr u32 kPciBar0 = 0x10;     // I/O space: bits 1-7 read 0
inline constexpr u32 kPciBar0Value = 0x00000001;
inline constexpr u32 kPciBar0Mask = 0xFFFFFF01;
inline constexpr u32 kPciBar1 = 0x14;     // memory space: bits 0-7 read 0
inline constexpr u32 kPciBar1Value = 0x01000000;
inline constexpr u32 kPciBar1Mask = 0xFFFFFF00;
inline constexpr u32 kPciIntPin = 0x3D;
inline constexpr u8 kPciIntPinValue = 0x01;
// A write is taken only when it starts at one of these offsets.
constexpr bool pci_writable(u32 offset) {
    return offset == 0x04 || offset == 0x05 || offset == 0x0D || (offset >= 0x10 && offset <= 0x17) ||
           (offset >= 0x30 && offset <= 0x33) || offset == 0x3C;
}

// The network controller's 256-byte register window.
namespace rtl {
inline constexpr u32 kWindow = 256;
inline constexpr u32 kIdr0 = 0x00;        // station address, 6 bytes
inline constexpr u32 kMar0 = 0x08;        // multicast filter, 8 bytes
inline constexpr u32 kTxStatus0 = 0x10;   // 4 words
inline constexpr u32 kTxAddr0 = 0x20;     // 4 words
inline constexpr u32 kRxBuf = 0x30;
inline constexpr u32 kChipCmd = 0x37;
inline constexpr u32 kRxBufPtr = 0x38;    // the read offset minus 16
inline constexpr u32 kRxBufAddr = 0x3A;   // the write offset
inline constexpr u32 kIntrMask = 0x3C;
inline constexpr u32 kIntrStatus = 0x3E;
inline constexpr u32 kTxConfig = 0x40;
inline constexpr u32 kRxConfig = 0x44;
inline constexpr u32 kTimer = 0x48;       // reads 0, writes ignored
inline constexpr u32 kCfg9346 = 0x50;     // EEPROM control and configuration lock
// The five configuration bytes, in order (0x53 is not one of them).
inline constexpr u32 kConfig0 = 0x51;
inline constexpr u32 kConfig1 = 0x52;
inline constexpr u32 kConfig2 = 0x54;
inline constexpr u32 kConfig3 = 0x55;
inline constexpr u32 kConfig4 = 0x56;
inline constexpr u32 kMediaStatus = 0x58;
inline constexpr u32 kMultiIntr = 0x5C;   // 12 bits
inline constexpr u32 kRevision = 0x5E;
inline constexpr u32 kTxSummary = 0x60;
inline constexpr u32 kBasicModeCtrl = 0x62;
inline constexpr u32 kBasicModeStatus = 0x64;
inline constexpr u32 kNWayAdvert = 0x66;
inline constexpr u32 kNWayLpar = 0x68;    // read-only
inline constexpr u32 kNWayExpansion = 0x6A;
inline constexpr u32 kCsConfig = 0x74;    // read-only
inline constexpr u32 kRxRun = 0x75;       // 0x48 halts the receiver, 0x52 runs it
inline constexpr u32 kMissed = 0xBC;      // missed-frame counter; any write zeroes it
inline constexpr u32 kTxPoll = 0xD9;      // a byte write sends the current descriptor
inline constexpr u32 kCpCmd = 0xE0;       // reads 0xFFFF
inline constexpr u32 kEC = 0xEC;          // reads 0xFF

inline constexpr u8 kRxRunHalt = 0x48;
inline constexpr u8 kRxRunGo = 0x52;

inline constexpr u8 kRevisionValue = 0x10;
inline constexpr u8 kMediaStatusBase = 0xD4;
inline constexpr u16 kBmsrLinkBit = 0x0004;  // toggles bit 2 of the media status

// ChipCmd.
inline constexpr u8 kCmdRxEmpty = 0x01;   // computed on read
inline constexpr u8 kCmdTxOn = 0x04;
inline constexpr u8 kCmdRxOn = 0x08;
inline constexpr u8 kCmdReset = 0x10;
inline constexpr u8 kCmdKeep = 0xE3;
inline constexpr u8 kCmdWritable = 0x1C;
inline constexpr u8 kCmdReadsZero = 0xEF;  // bit 4 always reads back 0

// IntrMask and IntrStatus.
inline constexpr u16 kIntRxOk = 0x0001;
inline constexpr u16 kIntTxOk = 0x0004;
inline constexpr u16 kIntRxOverflow = 0x0010;
inline constexpr u16 kIntrMaskWritable = 0xE1FF;  // bits 9-12 keep their value (0)

// Transmit status words.
inline constexpr u32 kTxSizeMask = 0x1FFF;
inline constexpr u32 kTxOwn = 0x2000;     // the adapter is done: the descriptor is the guest's
inline constexpr u32 kTxOk = 0x8000;
inline constexpr u32 kTxStatusKeep = 0x00C00000;
inline constexpr u32 kTxStatusWritable = 0x003F3FFF;

// TxConfig.
inline constexpr u32 kTxConfigKeep = 0xFCF0F80F;
inline constexpr u32 kTxConfigWritable = 0x030F07F0;
inline constexpr u8 kTxConfigWritable8 = 0xF0;
inline constexpr u32 kTxLoopback = 0x00060000;  // bits 17 and 18 both set

// RxConfig.
inline constexpr u32 kRxAcceptAll = 0x01;
inline constexpr u32 kRxAcceptMine = 0x02;
inline constexpr u32 kRxAcceptMulticast = 0x04;
inline constexpr u32 kRxAcceptBroadcast = 0x08;
inline constexpr u32 kRxWrap = 0x80;      // write a frame on past the ring's end
inline constexpr u32 kRxConfigKeep = 0xF0FC0040;
inline constexpr u32 kRxConfigWritable = 0x0F03FFBF;
inline constexpr u8 kRxConfigWritable8 = 0xBF;
inline constexpr u32 kRxRingShift = 11;   // bits 11-12: 8 KiB << n
inline constexpr u32 kRxRingMin = 8192;

// Receive ring header status.
inline constexpr u16 kRxStatusOk = 0x0001;
inline constexpr u16 kRxStatusBroadcast = 0x2000;
inline constexpr u16 kRxStatusPhysical = 0x4000;
inline constexpr u16 kRxStatusMulticast = 0x8000;

// Cfg9346 (EEPROM control).
inline constexpr u8 kCfgModeMask = 0xC0;
inline constexpr u8 kCfgModeAutoload = 0x40;  // resets the controller
inline constexpr u8 kCfgModeProgram = 0x80;   // the EEPROM's wires follow bits 1-3
inline constexpr u8 kCfgModeUnlock = 0xC0;    // configuration bytes writable
inline constexpr u8 kCfgWritable = 0xCE;
inline constexpr u8 kCfgKeep = 0x31;
inline constexpr u8 kCfgCs = 0x08;
inline constexpr u8 kCfgClock = 0x04;
inline constexpr u8 kCfgDataIn = 0x02;
inline constexpr u8 kCfgDataOut = 0x01;
}  // namespace rtl

}  // namespace orvik::hw
