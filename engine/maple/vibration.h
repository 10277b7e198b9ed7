#pragma once
// The vibration pack in a pad's expansion slot: turns the guest's vibration
// settings into a strength and a duration for the host.

#include <cstddef>
#include <functional>
#include <utility>

#include "base/types.h"
#include "maple/device.h"

namespace orvik::maple {

// (strength 0..1, duration in milliseconds); strength 0 stops the motor.
using Rumble = std::function<void(float strength, u32 milliseconds)>;

class VibrationPack : public Device {
public:
    Rumble rumble;  // may be empty: the pack then answers as usual, silently
    u32 condition = 0;        // the last set-condition word
    u32 auto_stop_ms = 5000;  // the longest vibration

    explicit VibrationPack(Rumble callback = {}) : rumble(std::move(callback)) {}

    u32 functions() const override { return kFnVibration; }
    u8 handle(u8 command, const u32* data, std::size_t words, Payload& out) override;

private:
    void set_condition(u32 c);
};

}  // namespace orvik::maple
