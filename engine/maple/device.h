#pragma once
// What every Maple device is to the bus: a function mask and an answer to one
// command frame. Devices reply with codes, never with exceptions; the bus
// puts the code into the reply header unchanged.

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace orvik::maple {

// Reply codes.
inline constexpr u8 kReplyDeviceInfo = 5;
inline constexpr u8 kReplyExtendedInfo = 6;
inline constexpr u8 kReplyAck = 7;
inline constexpr u8 kReplyData = 8;
inline constexpr u8 kReplyError = 0xFB;           // bad block, bad length, image not saved
inline constexpr u8 kReplyUnknownCommand = 0xFD;
inline constexpr u8 kReplyBadFunction = 0xFE;

// Command codes the devices share.
inline constexpr u8 kCmdDeviceInfo = 1;
inline constexpr u8 kCmdExtendedInfo = 2;
inline constexpr u8 kCmdReset = 3;
inline constexpr u8 kCmdShutdown = 4;
inline constexpr u8 kCmdGetCondition = 9;
inline constexpr u8 kCmdMediaInfo = 10;
inline constexpr u8 kCmdBlockRead = 11;
inline constexpr u8 kCmdBlockWrite = 12;
inline constexpr u8 kCmdBlockComplete = 13;
inline constexpr u8 kCmdSetCondition = 14;

// Function masks.
inline constexpr u32 kFnController = 0x01000000;
inline constexpr u32 kFnStorage = 0x02000000;
inline constexpr u32 kFnScreen = 0x04000000;
inline constexpr u32 kFnClock = 0x08000000;
inline constexpr u32 kFnVibration = 0x00010000;

// The reply data of one frame. The writers lay values out little-endian, as
// the bus later reads the buffer back in 32-bit words.
struct Payload {
    std::vector<orvik::u8> bytes;

    void u8(orvik::u8 v) { bytes.push_back(v); }
    void u16(orvik::u16 v) {
        bytes.push_back(static_cast<orvik::u8>(v));
        bytes.push_back(static_cast<orvik::u8>(v >> 8));
    }
    void u32(orvik::u32 v) {
        u16(static_cast<orvik::u16>(v));
        u16(static_cast<orvik::u16>(v >> 16));
    }
    // Exactly n bytes: the text cut at n, then blanks.
    void str(std::string_view text, std::size_t n);
};

class Device {
public:
    virtual ~Device() = default;
    virtual u32 functions() const = 0;
    // data: the words after the frame header, already in the byte order the
    // guest meant. Appends the reply data to out and returns the reply code.
    virtual u8 handle(u8 command, const u32* data, std::size_t words, Payload& out) = 0;
    // Once per frame, from the bus, for a device with work of its own.
    virtual void vblank() {}
};

// The device-information block every device answers commands 1 and 2 with.
struct DeviceInfo {
    u32 functions = 0;
    u32 definitions[3] = {};
    std::string_view name;
    u16 standby_current = 0;  // in 0.1 mA
    u16 max_current = 0;
    std::string_view version;  // the extended form's 80 characters
};

// 112 bytes; the extended form appends the version text and pads with zero
// bytes to whole words (192 bytes).
void write_device_info(Payload& out, const DeviceInfo& info, bool extended);

}  // namespace orvik::maple
