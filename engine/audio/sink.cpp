/*
 * Sends full blocks to the device: end_block measures the queue once, lets steer set the ratio
 * from that figure, then resamples and queues the block or discards it. The block buffer has its
 * size only while a device is open, and push relies on that.
 */
#include "audio/sink.h"

#include <algorithm>
#include <cmath>

namespace orvik::audio {
namespace {

constexpr s64 kFrameBytes = 4;
// The ratio is changed only when it moves by more than this, so that small
// wobbles of the queue leave the rate alone.
constexpr float kRatioHysteresis = 0.0002f;

}  // namespace

bool Sink::open(u32 device_rate) {
    close();
    rate = device_rate;
    std::unique_ptr<Device> device = open_default_device(device_rate, error);
    if (!device) return false;
    open(std::move(device), device_rate);
    return true;
}

void Sink::open(std::unique_ptr<Device> device, u32 device_rate) {
    close();
    rate = device_rate;
    stream = std::move(device);
    block.assign(2 * kBlockFrames, 0);
    block_frames = 0;
    resampler_.reset();
}

void Sink::close() {
    stream.reset();
    block.clear();
    block.shrink_to_fit();
    block_frames = 0;
}

s16 Sink::scaled(s16 value) const {
    // At volume 512 a sample of 20000 gives 40000 and comes out as 32767.
    const s64 v = s64{value} * volume / 256;  // truncated toward zero
    return static_cast<s16>(std::clamp<s64>(v, -32768, 32767));
}

u32 Sink::queued_samples() const {
    if (!stream) return 0;
    return static_cast<u32>(std::max<s64>(stream->queued_bytes(), 0) / kFrameBytes);
}

void Sink::steer(s64 queued_bytes) {
    const float f = static_cast<float>(std::max<s64>(queued_bytes, 0) / kFrameBytes);
    const float target = static_cast<float>(target_frames);
    // With the defaults, 4608 waiting frames are half a target over, giving 1.01; an empty queue
    // gives 0.98.
    const float d = std::clamp((f - target) / target * max_ratio_step, -max_ratio_step, max_ratio_step);
    const float r = 1.0f + d;
    if (std::fabs(r - ratio) > kRatioHysteresis) ratio = r;
}

void Sink::end_block() {
    const s64 q = stream->queued_bytes();
    // Less than one frame waiting: the device ran dry since the last block.
    if (q < kFrameBytes && blocks != 0) underruns += 1;
    if (rate_control && target_frames != 0) steer(q);
    // The added 3 bytes make this a test on whole frames: with a limit of 6144 frames, 24579 bytes
    // still pass and 24580 do not. A negative reading passes too.
    if (q <= s64{drop_frames} * kFrameBytes + (kFrameBytes - 1)) {
        resampler_.process(block, ratio, out_);
        stream->queue(out_);
        out_.clear();
        blocks += 1;
    } else {
        dropped += kBlockFrames;
    }
    block_frames = 0;
}

// Neither steers nor drops; drain brings out the frames the resampler holds back for
// interpolation.
void Sink::flush() {
    if (!stream || block_frames == 0) return;
    resampler_.process(std::span<const s16>(block.data(), 2 * block_frames), ratio, out_);
    resampler_.drain(ratio, out_);
    stream->queue(out_);
    out_.clear();
    blocks += 1;
    block_frames = 0;
}

}  // namespace orvik::audio
