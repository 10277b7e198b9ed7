/*
 * axis_byte and trigger_byte turn host input into bytes of the kind the pad state holds, and
 * handle sends that state when the guest asks for it. Nothing is queued, so a press and release
 * between two polls goes unseen.
 */
#include "maple/controller.h"

#include <cmath>

namespace orvik::maple {

namespace {

constexpr DeviceInfo kInfo{
    kFnController,
    {0xFE060F00, 0, 0},
    "Dreamcast Controller",
    430,
    500,
    "Version 1.010,1998/09/28,315-6211-AB   ,Analog Module : The 4th Edition.5/8  +DF",
};

// Host input must never reach the float-to-integer conversion as NaN.
float clean(float v) { return std::isnan(v) ? 0.0f : v; }

}  // namespace

u8 Controller::handle(u8 command, const u32* data, std::size_t words, Payload& out) {
    switch (command) {
        case kCmdDeviceInfo: write_device_info(out, kInfo, false); return kReplyDeviceInfo;
        case kCmdExtendedInfo: write_device_info(out, kInfo, true); return kReplyExtendedInfo;
        case kCmdReset:
        case kCmdShutdown: return kReplyAck;
        case kCmdGetCondition:
            // The length test comes first, so data[0] is never read from an empty frame.
            if (words < 1 || data[0] != kFnController) return kReplyBadFunction;
            out.u32(kFnController);
            // The OR forces the absent buttons to 1, released: a state of 0x0000 goes out as
            // 0xF901.
            out.u16(static_cast<u16>(state.buttons | kAbsentButtons));
            out.u8(state.rt);
            out.u8(state.lt);
            out.u8(state.x);
            out.u8(state.y);
            out.u8(state.x2);
            out.u8(state.y2);
            polls += 1;
            return kReplyData;
        default: return kReplyUnknownCommand;
    }
}

u8 axis_byte(float negative, float positive) {
    // Equal halves cancel: 0 becomes 127.5, rounded to 128, the centre.
    float d = clean(positive) - clean(negative);
    d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
    // std::round takes halves away from zero.
    return static_cast<u8>(std::round(d * 127.5f + 127.5f));
}

u8 trigger_byte(float value) {
    float v = clean(value);
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<u8>(std::round(v * 255.0f));
}

}  // namespace orvik::maple
