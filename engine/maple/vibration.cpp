#include "maple/vibration.h"

#include <algorithm>

namespace orvik::maple {

namespace {

constexpr DeviceInfo kInfo{
    kFnVibration,
    {0x00000101, 0, 0},
    "Puru Puru Pack",
    200,
    1600,
    "Version 1.000,1998/11/10,315-6211-AH   ,Vibration Motor:1,Fm:4 - 30Hz,Pow:7     ",
};

// The pack's fixed vibration-media word (command 10).
constexpr u32 kMediaInfo = 0x3B07E010;
// The auto-stop setting is kept in steps of 250 ms above 250 ms.
constexpr u32 kAutoStopStep = 250;

}  // namespace

u8 VibrationPack::handle(u8 command, const u32* data, std::size_t words, Payload& out) {
    switch (command) {
        case kCmdDeviceInfo: write_device_info(out, kInfo, false); return kReplyDeviceInfo;
        case kCmdExtendedInfo: write_device_info(out, kInfo, true); return kReplyExtendedInfo;
        case kCmdReset:
        case kCmdShutdown:
            if (rumble) rumble(0.0f, 0);
            return kReplyAck;
        case kCmdGetCondition:
            out.u32(kFnVibration);
            out.u32(condition);
            return kReplyData;
        case kCmdMediaInfo:
            out.u32(kFnVibration);
            out.u32(kMediaInfo);
            return kReplyData;
        case kCmdBlockRead:
            out.u32(kFnVibration);
            out.u32(0);
            out.u16(2);
            out.u16(static_cast<u16>((auto_stop_ms - kAutoStopStep) / kAutoStopStep));
            return kReplyData;
        case kCmdBlockWrite:
            // Byte 10 of the data (byte 2 of word 2) is the auto-stop step.
            if (words >= 3) auto_stop_ms = kAutoStopStep * ((data[2] >> 16) & 0xFF) + kAutoStopStep;
            return kReplyAck;
        case kCmdSetCondition:
            if (words >= 2) set_condition(data[1]);
            return kReplyAck;
        default: return kReplyUnknownCommand;
    }
}

void VibrationPack::set_condition(u32 c) {
    condition = c;
    // Two 3-bit power fields; both at 7 is the strongest.
    const u32 p = (c >> 8) & 7;
    const u32 q = (c >> 12) & 7;
    const float strength = std::min(static_cast<float>(p + q) / 7.0f, 1.0f);
    const u32 f = (c >> 16) & 0xFF;  // frequency
    const u32 i = c >> 24;           // increment of a rising or falling wave
    s64 g = 0;
    if ((c & (1u << 15)) != 0) {
        g = -static_cast<s64>(i);
    } else if ((c & (1u << 11)) != 0) {
        g = i;
    }
    u32 duration = auto_stop_ms;
    // Bit 0 asks for a continuous vibration; only a wave ends by itself.
    if (f != 0 && ((c & 1) == 0 || g != 0)) {
        const u64 magnitude = static_cast<u64>(g < 0 ? -g : g);
        const u64 t = g == 0 ? 1000 / f : u64{std::max(p, q)} * magnitude * 1000 / f;
        duration = static_cast<u32>(std::min<u64>(duration, t));
    }
    if (rumble) rumble(strength, strength > 0.0f ? duration : 0);
}

}  // namespace orvik::maple
