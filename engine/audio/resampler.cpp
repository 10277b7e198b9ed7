/*
 * Keeps the frames later output may still read: process appends input to held_, run walks pos_
 * over it, and trim drops what lies behind and rebases pos_. Between calls held_ has at least one
 * frame and pos_ is at least 1.0, so frame i - 1 exists.
 */
#include "audio/resampler.h"

#include <algorithm>
#include <cmath>

namespace orvik::audio {
namespace {

constexpr u64 kOne = u64{1} << 32;

s16 saturate(float v) {
    // The cubic overshoots between two loud frames of opposite sign.
    const long r = std::lrint(v);
    return static_cast<s16>(std::clamp<long>(r, -32768, 32767));
}

}  // namespace

void Resampler::reset() {
    held_.assign(2, 0);  // one frame of silence before the first
    pos_ = kOne;
}

u64 Resampler::step_of(float ratio) {
    const float r = std::clamp(ratio, kMinRatio, kMaxRatio);
    // A ratio of 1 gives exactly 2^32, so a whole position stays whole.
    return static_cast<u64>(std::llround(static_cast<double>(r) * static_cast<double>(kOne)));
}

void Resampler::run(u64 step, size_t end, size_t limit, std::vector<s16>& out) {
    const s16* x = held_.data();
    for (;;) {
        const size_t i = static_cast<size_t>(pos_ >> 32);
        const u32 frac = static_cast<u32>(pos_);
        if (i >= end) break;
        if (frac == 0) {
            out.push_back(x[2 * i]);
            out.push_back(x[2 * i + 1]);
        } else {
            // pos_ is not advanced here, so the next block resumes at this same point once frame i
            // + 2 is there.
            if (i + 2 >= limit) break;
            const float t = static_cast<float>(frac) * (1.0f / 4294967296.0f);
            for (size_t c = 0; c < 2; ++c) {
                const float xm = x[2 * (i - 1) + c];
                const float x0 = x[2 * i + c];
                const float x1 = x[2 * (i + 1) + c];
                const float x2 = x[2 * (i + 2) + c];
                const float c1 = 0.5f * (x1 - xm);
                const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
                const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
                out.push_back(saturate(((c3 * t + c2) * t + c1) * t + x0));
            }
        }
        pos_ += step;
    }
}

void Resampler::trim() {
    // The frame before the read position stays as the next one's history.
    const size_t frames = held_.size() / 2;
    // With 1026 frames held and pos_ at 1024.5, first is 1023: three frames stay and pos_ becomes
    // 1.5. The min covers a step that carried pos_ past the end; the last frame is then kept.
    const size_t first = std::min(static_cast<size_t>(pos_ >> 32), frames) - 1;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(2 * first));
    pos_ -= static_cast<u64>(first) << 32;
}

void Resampler::process(std::span<const s16> in, float ratio, std::vector<s16>& out) {
    // An unpaired last sample is dropped, so left and right stay in step.
    held_.insert(held_.end(), in.begin(), in.end() - static_cast<std::ptrdiff_t>(in.size() % 2));
    const size_t frames = held_.size() / 2;
    run(step_of(ratio), frames, frames, out);
    trim();
}

void Resampler::drain(float ratio, std::vector<s16>& out) {
    // Counted before the padding, so run may read the two copies but starts no output on them.
    const size_t frames = held_.size() / 2;
    const s16 left = held_[2 * frames - 2];
    const s16 right = held_[2 * frames - 1];
    for (int k = 0; k < 2; ++k) {
        held_.push_back(left);
        held_.push_back(right);
    }
    run(step_of(ratio), frames, frames + 2, out);
    held_.assign({left, right});
    pos_ = kOne;
}

}  // namespace orvik::audio
