#pragma once
// Changes the rate of 16-bit stereo by a ratio near 1, one block at a time,
// with no seam between blocks: four-point cubic (Catmull-Rom) interpolation
// on a 32.32 fixed-point read position that carries over from block to
// block.
//
// The ratio is input frames per output frame: above 1 the sound plays
// faster and comes out in fewer frames. Where the read position falls on an
// input frame (a ratio of exactly 1 from a whole position) the frame passes
// unchanged and at once; between frames the two input frames after the
// position must have arrived, so up to two frames wait for the next block.

#include <span>
#include <vector>

#include "base/types.h"

namespace orvik::audio {

class Resampler {
public:
    // Ratios are held to this range, which bounds a block's output.
    static constexpr float kMinRatio = 0.25f;
    static constexpr float kMaxRatio = 2.0f;

    Resampler() { reset(); }

    // Forgets every waiting frame; the next frame follows silence.
    void reset();
    // Appends in (interleaved left, right) at ratio to out.
    void process(std::span<const s16> in, float ratio, std::vector<s16>& out);
    // Appends the frames still waiting, as if the last one were held, and
    // starts afresh from it.
    void drain(float ratio, std::vector<s16>& out);

private:
    static u64 step_of(float ratio);
    // Emits output until the read position reaches frame end (frames
    // before the waiting ones' start); interpolation reads frames up to
    // limit only.
    void run(u64 step, size_t end, size_t limit, std::vector<s16>& out);
    // Drops the frames no later output can read.
    void trim();

    std::vector<s16> held_;  // frames still needed, interleaved; frame 0 is history
    u64 pos_ = 0;            // read position in frames of held_, 32.32
};

}  // namespace orvik::audio
