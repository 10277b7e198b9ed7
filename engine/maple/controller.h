#pragma once
// The standard pad: its state as the guest reads it, and the conversions of
// host stick and trigger values into that state's bytes.

#include <cstddef>

#include "base/types.h"
#include "maple/device.h"

namespace orvik::maple {

// One pad's state. Buttons are active low: bit 1 B, 2 A, 3 Start, 4 up,
// 5 down, 6 left, 7 right, 9 Y, 10 X; the pad has no buttons at bits 0, 8
// and 11-15, which always read 1.
struct ControllerState {
    u16 buttons = 0xFFFF;
    u8 rt = 0;  // 0 released to 255 fully pressed
    u8 lt = 0;
    u8 x = 0x80;  // 0 full left, 0x80 centre, 255 full right
    u8 y = 0x80;  // 0 full up, 0x80 centre, 255 full down
    u8 x2 = 0x80;  // a second stick this pad does not have
    u8 y2 = 0x80;
};

inline constexpr u16 kButtonB = 1u << 1;
inline constexpr u16 kButtonA = 1u << 2;
inline constexpr u16 kButtonStart = 1u << 3;
inline constexpr u16 kButtonUp = 1u << 4;
inline constexpr u16 kButtonDown = 1u << 5;
inline constexpr u16 kButtonLeft = 1u << 6;
inline constexpr u16 kButtonRight = 1u << 7;
inline constexpr u16 kButtonY = 1u << 9;
inline constexpr u16 kButtonX = 1u << 10;
// The bits of buttons the pad lacks, reported released whatever the state says.
inline constexpr u16 kAbsentButtons = 0xF901;

class Controller : public Device {
public:
    ControllerState state;
    u64 polls = 0;  // get-condition commands answered

    u32 functions() const override { return kFnController; }
    u8 handle(u8 command, const u32* data, std::size_t words, Payload& out) override;
};

// A stick axis from its two half-axis values (0..1 each): 0 centre (0x80),
// the negative half full gives 0, the positive half full 255. NaN counts as 0.
u8 axis_byte(float negative, float positive);
// A trigger value 0..1 as 0..255. NaN counts as 0.
u8 trigger_byte(float value);

}  // namespace orvik::maple
