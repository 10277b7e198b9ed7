// The sink against a device of the test's: the steering and the drop rule
// at a block boundary, underruns, the volume, flushing, and a closed sink.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/sink.h"
#include "tests/audio/fake_device.h"

namespace orvik::audio::test {
namespace {

// Interleaved frames whose every value differs from its neighbours'.
std::vector<s16> pattern(size_t frames, s16 seed = 1) {
    std::vector<s16> v(2 * frames);
    u32 x = static_cast<u32>(seed) * 2654435761u;
    for (s16& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<s16>(x >> 16);
    }
    return v;
}

void push_all(Sink& sink, const std::vector<s16>& frames) {
    for (size_t i = 0; i + 1 < frames.size(); i += 2) sink.push(frames[i], frames[i + 1]);
}

TEST(Sink, SteeringAndDroppingAtABlockBoundary) {
    struct Case {
        s64 queued_frames;  // what the device reports when the block is full
        float ratio;
        bool queued;  // the block reached the device
    };
    const Case cases[] = {
        {0, 0.98f, true},                      // empty: slowest
        {2048, 1.0f - 0.02f / 3, true},        // two thirds of the target
        {3072, 1.0f, true},                    // on target
        {3072 + 20, 1.0f, true},               // a move of 0.00013 leaves the ratio alone
        {3072 + 40, 1.0f + 0.02f * 40 / 3072, true},
        {4608, 1.01f, true},                   // above the target the ratio rises too
        {6144, 1.02f, true},                   // the drop limit itself still queues
        {6145, 1.02f, false},                  // one frame more: discarded, the ratio at its limit
        {100000, 1.02f, false},
    };
    for (const Case& c : cases) {
        Sink sink;
        FakeDevice* device = attach(sink);
        device->reported = c.queued_frames * 4;
        push_all(sink, pattern(Sink::kBlockFrames));
        SCOPED_TRACE(c.queued_frames);
        EXPECT_NEAR(sink.ratio, c.ratio, 1e-6);
        EXPECT_EQ(sink.frames_pushed, 1024u);
        EXPECT_EQ(sink.block_frames, 0u);
        EXPECT_EQ(sink.underruns, 0u);  // the first block never counts
        if (c.queued) {
            EXPECT_EQ(sink.blocks, 1u);
            EXPECT_EQ(sink.dropped, 0u);
            // Stretched or squeezed by the ratio, less the frames the
            // resampler holds for the next block.
            EXPECT_NEAR(static_cast<double>(device->received), 1024 / c.ratio, 3.0);
        } else {
            EXPECT_EQ(sink.blocks, 0u);
            EXPECT_EQ(sink.dropped, 1024u);
            EXPECT_EQ(device->received, 0u);
        }
    }
}

TEST(Sink, WithoutRateControlTheRatioStaysAndFramesPassUnchanged) {
    for (const bool off_by_target : {false, true}) {
        Sink sink;
        if (off_by_target) {
            sink.target_frames = 0;
        } else {
            sink.rate_control = false;
        }
        FakeDevice* device = attach(sink);
        device->reported = 0;
        const std::vector<s16> frames = pattern(3 * Sink::kBlockFrames + 100);
        push_all(sink, frames);
        sink.flush();
        EXPECT_EQ(sink.ratio, 1.0f);
        EXPECT_EQ(device->kept, frames);
        EXPECT_EQ(sink.blocks, 4u);
        EXPECT_EQ(sink.underruns, 2u);  // the device said "empty" at every full block after the first
    }
}

TEST(Sink, UnderrunsCountBlocksThatFindLessThanAFrame) {
    Sink sink;
    FakeDevice* device = attach(sink);
    const struct {
        s64 bytes;
        u64 underruns;
    } steps[] = {
        {0, 0},  // the first block
        {3, 1},  // three bytes are less than a frame
        {4, 1},
        {-8, 2},  // a device that cannot say reads as empty
        {8000, 2},
    };
    for (const auto& s : steps) {
        device->reported = s.bytes;
        push_all(sink, pattern(Sink::kBlockFrames));
        EXPECT_EQ(sink.underruns, s.underruns) << s.bytes;
    }
    EXPECT_EQ(sink.blocks, 5u);
    device->reported = -8;
    EXPECT_EQ(sink.queued_samples(), 0u);
    device->reported = 4099;
    EXPECT_EQ(sink.queued_samples(), 1024u);
}

TEST(Sink, VolumeScalesTruncatesAndSaturates) {
    struct Case {
        s32 volume;
        s16 in;
        s16 out;
    };
    const Case cases[] = {
        {256, -32768, -32768}, {256, 12345, 12345}, {128, -3, -1}, {128, 3, 1},       {0, -32768, 0},
        {512, 20000, 32767},   {512, -20000, -32768}, {300, -32768, -32768}, {255, 32767, 32639},
    };
    for (const Case& c : cases) {
        Sink sink;
        sink.volume = c.volume;
        sink.rate_control = false;
        FakeDevice* device = attach(sink);
        sink.push(c.in, c.in);
        sink.flush();
        EXPECT_EQ(device->kept, (std::vector<s16>{c.out, c.out})) << c.in << " at " << c.volume;
    }
}

TEST(Sink, FlushQueuesOnlyAPartialBlock) {
    Sink sink;
    FakeDevice* device = attach(sink);
    sink.flush();
    EXPECT_EQ(sink.blocks, 0u);
    EXPECT_EQ(device->received, 0u);
    device->reported = 3072 * 4;  // on target: the ratio stays 1
    const std::vector<s16> frames = pattern(Sink::kBlockFrames + 476);
    push_all(sink, frames);
    EXPECT_EQ(sink.blocks, 1u);
    EXPECT_EQ(sink.block_frames, 476u);
    sink.flush();
    EXPECT_EQ(sink.blocks, 2u);
    EXPECT_EQ(sink.block_frames, 0u);
    EXPECT_EQ(device->kept, frames);
    sink.flush();
    EXPECT_EQ(sink.blocks, 2u);
    EXPECT_EQ(device->kept, frames);
}

TEST(Sink, FlushAtAnotherRatioPlaysTheHeldFramesToo) {
    Sink sink;
    FakeDevice* device = attach(sink);
    device->reported = 0;  // ratio 0.98: the resampler holds frames between blocks
    push_all(sink, pattern(Sink::kBlockFrames + 10));
    sink.flush();
    EXPECT_NEAR(static_cast<double>(device->received), (1024 + 10) / 0.98, 1.0);
}

TEST(Sink, AClosedSinkDoesNothing) {
    Sink sink;
    push_all(sink, pattern(2 * Sink::kBlockFrames));
    sink.flush();
    EXPECT_EQ(sink.frames_pushed, 0u);
    EXPECT_EQ(sink.blocks, 0u);
    EXPECT_EQ(sink.queued_samples(), 0u);
    EXPECT_FALSE(sink.is_open());

    // Opening again closes the device before and drops its partial block.
    bool first_gone = false;
    auto first = std::make_unique<FakeDevice>();
    first->destroyed = &first_gone;
    FakeDevice* one = attach(sink, std::move(first));
    push_all(sink, pattern(100));
    FakeDevice* two = attach(sink);
    EXPECT_TRUE(first_gone);
    EXPECT_EQ(sink.block_frames, 0u);
    sink.flush();
    EXPECT_EQ(two->received, 0u);
    (void)one;

    sink.close();
    EXPECT_FALSE(sink.is_open());
    const u64 pushed = sink.frames_pushed;
    push_all(sink, pattern(2 * Sink::kBlockFrames));
    sink.flush();
    EXPECT_EQ(sink.frames_pushed, pushed);
    EXPECT_EQ(sink.queued_samples(), 0u);
}

}  // namespace
}  // namespace orvik::audio::test
