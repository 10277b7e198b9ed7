#pragma once
// A playback device for the sink's tests. It keeps what it is given and
// reports the queue a test sets, or it runs in simulated time: every period
// / rate seconds it takes a period's frames from its queue, as a device's
// thread does, and counts the periods that found the queue short.

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/device.h"
#include "audio/sink.h"
#include "base/types.h"

namespace orvik::audio::test {

class FakeDevice final : public Device {
public:
    explicit FakeDevice(double rate = 44100, u32 period = 512, bool keep = true)
        : rate_(rate), period_(period), keep_(keep) {}
    ~FakeDevice() override {
        if (destroyed != nullptr) *destroyed = true;
    }

    s64 queued_bytes() const override { return reported ? *reported : static_cast<s64>(queued) * 4; }
    void queue(std::span<const s16> samples) override {
        queued += samples.size() / 2;
        received += samples.size() / 2;
        if (keep_) kept.insert(kept.end(), samples.begin(), samples.end());
    }

    // Plays until the simulated time t (seconds).
    void advance_to(double t) {
        while (next_pull_ <= t) {
            if (queued < period_ && received != 0) starved += 1;
            queued -= std::min<u64>(queued, period_);
            next_pull_ += period_ / rate_;
        }
    }

    std::optional<s64> reported;  // the queue in bytes as the test wants it seen
    u64 queued = 0;               // frames
    u64 received = 0;             // frames
    u64 starved = 0;              // periods that found less than a period queued, once playing
    std::vector<s16> kept;
    bool* destroyed = nullptr;

private:
    double rate_;
    u32 period_;
    bool keep_;
    double next_pull_ = 0;
};

// A device for a sink, and a pointer to it that stays valid while the sink
// holds it.
inline FakeDevice* attach(Sink& sink, std::unique_ptr<FakeDevice> device = std::make_unique<FakeDevice>()) {
    FakeDevice* raw = device.get();
    sink.open(std::move(device), 44100);
    return raw;
}

}  // namespace orvik::audio::test
