#pragma once
// The playback device the sink feeds: a queue of 16-bit stereo frames
// (left, right interleaved) that the device's own thread drains at the
// device's rate. The host's default device stands behind it in a run;
// tests put a device of their own in its place.

#include <memory>
#include <span>
#include <string>

#include "base/types.h"

namespace orvik::audio {

class Device {
public:
    virtual ~Device() = default;
    // Bytes still waiting in the queue, four per frame; negative when the
    // device cannot say.
    virtual s64 queued_bytes() const = 0;
    // Appends whole frames to the queue.
    virtual void queue(std::span<const s16> samples) = 0;
};

// Opens the host's default playback device for signed 16-bit
// stereo at the rate, playing; null with the reason in error when it cannot.
std::unique_ptr<Device> open_default_device(u32 rate, std::string& error);

}  // namespace orvik::audio
