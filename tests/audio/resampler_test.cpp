// The resampler: unchanged frames at a ratio of 1, a sine kept a sine at
// other ratios and across blocks whose ratio changes, and loud frames
// saturated rather than wrapped.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/resampler.h"

namespace orvik::audio {
namespace {

TEST(Resampler, ARatioOfOnePassesFramesAtOnce) {
    Resampler r;
    std::vector<s16> in;
    std::vector<s16> out;
    u32 x = 7;
    for (size_t size : {1u, 2u, 1023u, 1024u, 3u}) {
        std::vector<s16> block(2 * size);
        for (s16& s : block) s = static_cast<s16>((x = x * 1103515245u + 12345u) >> 16);
        in.insert(in.end(), block.begin(), block.end());
        r.process(block, 1.0f, out);
        EXPECT_EQ(out, in) << "nothing waits at a ratio of 1";
    }
    r.drain(1.0f, out);
    EXPECT_EQ(out, in);
}

// Blocks of a sine (left) and a cosine (right) at 1 kHz, each block at its
// own ratio; every output frame must lie on the curves at the position the
// ratios put it, the seams between blocks included.
TEST(Resampler, KeepsASineAcrossBlocksAndRatioChanges) {
    const struct {
        const char* name;
        std::vector<float> ratios;  // one per block, repeated
    } cases[] = {
        {"slow", {0.98f}},
        {"fast", {1.02f}},
        {"odd", {1.0137f}},
        {"changing", {0.98f, 1.0f, 1.02f, 0.9933f, 1.0f, 1.0f, 1.0051f}},
    };
    constexpr double kAmp = 12000;
    constexpr double kW = 2 * std::numbers::pi * 1000 / 44100;
    constexpr size_t kBlock = 1024;
    for (const auto& c : cases) {
        Resampler r;
        std::vector<s16> out;
        double pos = 0;  // position of the next output in input frames
        double worst = 0;
        size_t checked = 0;
        for (size_t b = 0; b < 40; ++b) {
            std::vector<s16> block(2 * kBlock);
            for (size_t i = 0; i < kBlock; ++i) {
                const double t = static_cast<double>(b * kBlock + i);
                block[2 * i] = static_cast<s16>(std::lround(kAmp * std::sin(kW * t)));
                block[2 * i + 1] = static_cast<s16>(std::lround(kAmp * std::cos(kW * t)));
            }
            const float ratio = c.ratios[b % c.ratios.size()];
            // The step as the resampler holds it, 32.32.
            const double step = std::llround(static_cast<double>(ratio) * 4294967296.0) / 4294967296.0;
            out.clear();
            r.process(block, ratio, out);
            for (size_t k = 0; k + 1 < out.size(); k += 2) {
                if (pos >= 2) {  // past the silence before the first frame
                    worst = std::max(worst, std::fabs(out[k] - kAmp * std::sin(kW * pos)));
                    worst = std::max(worst, std::fabs(out[k + 1] - kAmp * std::cos(kW * pos)));
                    checked += 1;
                }
                pos += step;
            }
        }
        SCOPED_TRACE(c.name);
        // 40 blocks at ratios near 1, less the frames still held.
        EXPECT_NEAR(static_cast<double>(checked), 40 * 1024 / 1.0, 40 * 1024 * 0.025);
        EXPECT_NEAR(pos, 40 * 1024, 3.0);
        // Rounding to 16 bits and the cubic's own error at 1 kHz: well
        // under one part in a thousand of the amplitude.
        EXPECT_LT(worst, 6.0);
    }
}

TEST(Resampler, LoudFramesSaturateBetweenFrames) {
    // Between two full-scale frames with full-scale frames of the opposite
    // sign on either side the curve overshoots by a quarter.
    Resampler r;
    std::vector<s16> out;
    r.process(std::vector<s16>{-32768, 32767, 32767, -32768, 32767, -32768, -32768, 32767}, 1.0f, out);
    ASSERT_EQ(out.size(), 8u);
    out.clear();
    // At 1.5 the second block's first frame passes, then the read falls
    // halfway between its second and third frames.
    r.process(std::vector<s16>{-32768, 32767, 32767, -32768, 32767, -32768, -32768, 32767}, 1.5f, out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32768);
}

}  // namespace
}  // namespace orvik::audio
