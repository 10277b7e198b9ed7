#pragma once
// The host audio output: 16-bit stereo frames from the sound chip, handed to
// the default playback device in blocks, with the playback rate steered by
// how full the device's queue is.
//
// This build has no host audio back end yet: open() always fails with a
// text that says so, and every other operation then does what it does
// without a device stream (push drops the sample, the counters stay 0). A
// run goes on without sound output, as it would on a host whose device does
// not open.

#include <string>

#include "base/types.h"

namespace orvik::audio {

class Sink {
public:
    static constexpr u32 kBlockFrames = 1024;

    // Settings, as the run driver builds the sink.
    s32 volume = 256;  // 256 is unity
    bool steer = true;
    u32 target_frames = 3072;
    float steer_limit = 0.02f;
    float ratio = 1.0f;  // playback rate over the nominal rate

    // Counters the run driver prints.
    u64 samples_played = 0;
    u64 frames_dropped = 0;
    u64 blocks = 0;
    u64 underruns = 0;

    // Why the last open failed.
    std::string error;

    // Opens the default playback device as a 16-bit stereo stream at the
    // rate; false leaves the reason in error.
    bool open(u32 rate);
    bool is_open() const { return open_; }
    // Does nothing without an open stream.
    void push(s16 left, s16 right);
    // Hands a partly filled block to the device.
    void flush();
    // Stereo frames still queued (0 without a stream).
    u32 queued_samples() const { return 0; }

private:
    bool open_ = false;
};

}  // namespace orvik::audio
