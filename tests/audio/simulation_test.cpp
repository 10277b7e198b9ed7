// The sink's rate control in simulated time: a producer as the guest makes
// frames (steadily, or a frame's worth at each paced vblank with jitter),
// a device that drains a period at a time at its own clock, and minutes of
// that. Once the queue has settled nothing may be dropped, the device may
// never run dry, and the ratio must average out at the two clocks' ratio.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>

#include "audio/sink.h"
#include "tests/audio/fake_device.h"

namespace orvik::audio::test {
namespace {

// The sound chip makes a frame every 4535 cycles of 200 MHz.
constexpr double kChipRate = 200e6 / 4535;
constexpr double kSettle = 20;  // seconds

struct Scenario {
    const char* name;
    bool bursts;         // 735 frames at each vblank (+-2 ms) instead of one frame at a time
    double guest_speed;  // the producer's clock against the device's
    u32 period;          // frames the device drains at a time
    u32 drop_frames;
    double seconds;
};

struct Outcome {
    u64 dropped_after = 0;
    u64 dropped_total = 0;
    u64 starved_after = 0;
    double mean_ratio = 0;  // per block, after settling
    double min_ratio = 2, max_ratio = 0;
};

Outcome simulate(const Scenario& s) {
    Sink sink;
    sink.drop_frames = s.drop_frames;
    FakeDevice* device = attach(sink, std::make_unique<FakeDevice>(44100, s.period, false));
    std::mt19937 random(36);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    Outcome o;
    u64 dropped_at_settle = 0;
    u64 starved_at_settle = 0;
    bool settled = false;
    double ratio_sum = 0;
    u64 ratio_blocks = 0;
    u64 frame = 0;
    const auto produce = [&] {
        sink.push(static_cast<s16>(frame), static_cast<s16>(~frame));
        frame += 1;
        if (sink.frames_pushed % Sink::kBlockFrames == 0 && settled) {
            ratio_sum += sink.ratio;
            ratio_blocks += 1;
            o.min_ratio = std::min<double>(o.min_ratio, sink.ratio);
            o.max_ratio = std::max<double>(o.max_ratio, sink.ratio);
        }
    };
    const auto settle_check = [&](double now) {
        if (!settled && now >= kSettle) {
            settled = true;
            dropped_at_settle = sink.dropped;
            starved_at_settle = device->starved;
        }
    };
    if (s.bursts) {
        const double vblank = 1.0 / 60 / s.guest_speed;
        for (u64 k = 0; k * vblank < s.seconds; ++k) {
            const double now = static_cast<double>(k) * vblank + 0.002 + jitter(random);
            device->advance_to(now);
            settle_check(now);
            for (int i = 0; i < 735; ++i) produce();
        }
    } else {
        const double dt = 1.0 / (kChipRate * s.guest_speed);
        for (u64 k = 0;; ++k) {
            const double now = static_cast<double>(k) * dt;
            if (now >= s.seconds) break;
            device->advance_to(now);
            settle_check(now);
            produce();
        }
    }
    o.dropped_total = sink.dropped;
    o.dropped_after = sink.dropped - dropped_at_settle;
    o.starved_after = device->starved - starved_at_settle;
    o.mean_ratio = ratio_blocks != 0 ? ratio_sum / static_cast<double>(ratio_blocks) : 0;
    std::printf("%s: %.0f s, %llu frames dropped (%llu after settling), %llu device periods short after settling, "
                "ratio mean %.5f, range %.4f..%.4f\n",
                s.name, s.seconds, static_cast<unsigned long long>(o.dropped_total),
                static_cast<unsigned long long>(o.dropped_after), static_cast<unsigned long long>(o.starved_after),
                o.mean_ratio, o.min_ratio, o.max_ratio);
    return o;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class Steering : public ::testing::TestWithParam<Scenario> {};

TEST_P(Steering, SettlesWithoutDropsOrUnderruns) {
    const Scenario& s = GetParam();
    const Outcome o = simulate(s);
    EXPECT_EQ(o.dropped_after, 0u);
    EXPECT_EQ(o.starved_after, 0u);
    // The ratio that matches the clocks: the producer's frames per device
    // frame.
    const double clocks = (s.bursts ? 735.0 * 60 : kChipRate) * s.guest_speed / 44100;
    EXPECT_NEAR(o.mean_ratio, clocks, 0.001);
}

// Minutes of the clocks as a windowed run sees them: the guest paced to the
// host, the guest off the device's clock by 1 % either way, and SDL's own device
// period at this rate as well as ours.
INSTANTIATE_TEST_SUITE_P(
    Sink, Steering,
    ::testing::Values(Scenario{"steady", false, 1.0, 512, 6144, 600}, Scenario{"bursts", true, 1.0, 512, 6144, 600},
                      Scenario{"bursts_guest_fast", true, 1.01, 512, 6144, 300},
                      Scenario{"bursts_guest_slow", true, 0.99, 512, 6144, 300},
                      Scenario{"bursts_long_period", true, 1.0, 2048, 6144, 300}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// With the drop limit below the target (2048 frames against 3072), the
// queue can never reach the target: the ratio only ever slows playback, and
// the surplus it makes is thrown away a block at a time.
TEST(Sink, ADropLimitBelowTheTargetDropsAndPlaysFlat) {
    const Outcome o = simulate(Scenario{"limit_2048", true, 1.0, 512, 2048, 120});
    EXPECT_GT(o.dropped_after, 20u * Sink::kBlockFrames);
    EXPECT_LT(o.mean_ratio, 0.995);
    EXPECT_LE(o.max_ratio, 1.0);
}

}  // namespace
}  // namespace orvik::audio::test
