#pragma once
// The host audio output: 16-bit stereo frames from the sound chip, collected
// into 1024-frame blocks and queued on the default playback device, with the
// playback rate steered by how full the device's queue is, so that a guest
// running slightly fast or slow neither starves nor floods the device.
//
// Steering: at each block the queue's fill f (in frames) against the target
// gives the ratio 1 + (f - target) / target x max_ratio_step, clamped to
// 1 +- max_ratio_step; a ratio below 1 plays slower and so stretches the
// block into more frames, letting the queue grow. A block that finds more
// than drop_frames frames waiting is discarded. The drop limit sits above
// the target with room for a block and a frame's burst of guest samples, so
// a settled queue never reaches it and the ratio can move both ways; were
// it below the target, the ratio could only slow playback and the guest's
// surplus would be thrown away a block at a time. Each block is resampled
// by the ratio as it is queued, so the queue counts frames at the device's
// rate.
//
// Everything runs on the guest thread; the device's own thread drains the
// queue under the device's lock.

#include <memory>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/resampler.h"
#include "base/types.h"

namespace orvik::audio {

class Sink {
public:
    static constexpr u32 kBlockFrames = 1024;

    Sink() = default;
    ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Settings, as the run driver builds the sink.
    s32 volume = 256;  // 256 is unity
    bool rate_control = true;
    u32 target_frames = 3072;
    float max_ratio_step = 0.02f;
    u32 drop_frames = 6144;  // a block finding more frames queued is discarded

    // Counters the run driver prints.
    u64 frames_pushed = 0;  // accepted by push while a device is open
    u64 dropped = 0;        // frames discarded because the queue was full
    u64 blocks = 0;         // blocks queued on the device
    u64 underruns = 0;      // blocks that found the queue empty, the first apart
    float ratio = 1.0f;     // playback rate over the nominal rate, last set

    std::unique_ptr<Device> stream;  // the open device, or none
    std::vector<s16> block;          // the block being filled, left and right interleaved
    u64 block_frames = 0;
    u32 rate = 44100;
    std::string error;  // why the last open failed

    // Opens the default playback device at the rate (an open one is closed
    // first); false leaves the reason in error and the sink closed.
    bool open(u32 rate);
    // As open, on a device of the caller's.
    void open(std::unique_ptr<Device> device, u32 rate);
    bool is_open() const { return stream != nullptr; }
    // One frame; nothing without an open device.
    void push(s16 left, s16 right) {
        if (!stream) return;
        if (volume != 256) {
            left = scaled(left);
            right = scaled(right);
        }
        block[2 * block_frames] = left;
        block[2 * block_frames + 1] = right;
        frames_pushed += 1;
        if (++block_frames == kBlockFrames) end_block();
    }
    // Queues a partly filled block (at the end of a run).
    void flush();
    // Stereo frames still queued on the device (0 without one).
    u32 queued_samples() const;
    // Closes the device and empties the block.
    void close();

private:
    s16 scaled(s16 value) const;
    void end_block();
    void steer(s64 queued_bytes);

    Resampler resampler_;
    std::vector<s16> out_;  // a block after resampling
};

}  // namespace orvik::audio
