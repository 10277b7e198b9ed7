// The host controls and the window side of the extensions, against a fake
// windowed run: which slots are bound when, what each stores, the composed
// window event hook and the rumble forwarding of the vibration packs.

#include "host/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/fake_window.h"

namespace orvik::host {
namespace {

using test::FakeWindow;

// An extension that wants an overlay or not, consumes the events whose
// value (an int behind the pointer) it is given, and records what it saw.
class OverlayExt : public Extension {
public:
    OverlayExt(const char* name, bool overlay, int consumes, std::vector<std::string>* log)
        : name_(name), overlay_(overlay), consumes_(consumes), log_(log) {}
    const char* name() const override { return name_; }
    bool wants_overlay() override {
        asked++;
        return overlay_;
    }
    bool on_event(const void* event) override {
        const int value = *static_cast<const int*>(event);
        log_->push_back(std::string(name_) + ":" + std::to_string(value));
        return value == consumes_;
    }
    int asked = 0;

private:
    const char* name_;
    bool overlay_;
    int consumes_;
    std::vector<std::string>* log_;
};

int bound_slots(const HostControls& c) {
    return bool(c.quit) + bool(c.open_bindings) + bool(c.set_rumble) + bool(c.set_fullscreen) +
           bool(c.fullscreen) + bool(c.set_volume) + bool(c.set_soft_clip) + bool(c.window_aspect) +
           bool(c.set_render_aspect) + bool(c.set_scale) + bool(c.bindings_path) +
           bool(c.reload_bindings);
}

TEST(HostControls, EmptyUntilAnExtensionWantsAnOverlay) {
    EXPECT_EQ(bound_slots(host_controls()), 0);
    EXPECT_EQ(&host_controls(), &host_controls());

    std::vector<std::string> log;
    FakeWindow window;
    s32 volume = 100;
    bool soft_clip = false;
    std::vector<Extension*> overlays;

    // No extension at all, then only extensions that decline.
    EXPECT_FALSE(attach_overlays({}, overlays, window, host_controls(), volume, soft_clip));
    OverlayExt quiet("quiet", false, 1, &log);
    EXPECT_FALSE(attach_overlays({&quiet}, overlays, window, host_controls(), volume, soft_clip));
    EXPECT_EQ(quiet.asked, 1);
    EXPECT_TRUE(overlays.empty());
    EXPECT_FALSE(window.event_hook);
    EXPECT_EQ(window.keys_reset, 0);
    EXPECT_EQ(bound_slots(host_controls()), 0);

    // One that wants an overlay: asked in list order, every slot bound.
    OverlayExt menu("menu", true, 1, &log);
    OverlayExt hud("hud", true, 2, &log);
    EXPECT_TRUE(attach_overlays({&quiet, &menu, &hud}, overlays, window, host_controls(), volume,
                                soft_clip));
    EXPECT_EQ(overlays, (std::vector<Extension*>{&menu, &hud}));
    EXPECT_EQ(window.keys_reset, 1);
    EXPECT_TRUE(window.event_hook);
    EXPECT_EQ(bound_slots(host_controls()), 12);
}

TEST(HostControls, SlotsActOnTheWindowedRun) {
    FakeWindow window;
    s32 volume = 100;
    bool soft_clip = false;
    HostControls& c = host_controls();
    bind_host_controls(c, window, volume, soft_clip);

    c.quit();
    EXPECT_FALSE(window.open);

    c.open_bindings();
    c.open_bindings();  // already open: not opened again
    EXPECT_EQ(window.screen_opened, 1);

    c.set_fullscreen(true);
    EXPECT_TRUE(window.is_fullscreen);
    EXPECT_TRUE(c.fullscreen());
    c.set_fullscreen(false);
    EXPECT_FALSE(c.fullscreen());

    c.set_soft_clip(true);
    EXPECT_TRUE(soft_clip);
    c.set_render_aspect(16.0f / 9.0f);
    EXPECT_FLOAT_EQ(window.render_aspect, 16.0f / 9.0f);

    std::string path = c.bindings_path();
    path += "x";  // a copy
    EXPECT_EQ(window.path, "/prefs/bindings.txt");
    c.reload_bindings();
    EXPECT_EQ(window.reloads, 1);

    EXPECT_FLOAT_EQ(c.window_aspect(), 1280.0f / 720.0f);
    window.height = 0;
    EXPECT_EQ(c.window_aspect(), 0.0f);
}

TEST(HostControls, StoredValuesAreClamped) {
    FakeWindow window;
    s32 volume = 100;
    bool soft_clip = false;
    HostControls& c = host_controls();
    bind_host_controls(c, window, volume, soft_clip);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    const std::tuple<u32, u32> scales[] = {{0, 1}, {1, 1},  {5, 5},
                                           {8, 8}, {12, 8}, {0xFFFFFFFF, 8}};
    for (const auto& [given, stored] : scales) {
        c.set_scale(given);
        EXPECT_EQ(window.render_scale, stored) << given;
    }
    const std::tuple<float, s32> volumes[] = {{0.504f, 50}, {-1.0f, 0},    {2.0f, 100}, {0.0f, 0},
                                              {1.0f, 100},  {0.996f, 100}, {nan, 0}};
    for (const auto& [given, stored] : volumes) {
        c.set_volume(given);
        EXPECT_EQ(volume, stored) << given;
    }
    const std::tuple<float, float> rumbles[] = {
        {1.5f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}, {nan, 0.0f}};
    for (const auto& [given, stored] : rumbles) {
        c.set_rumble(given);
        EXPECT_EQ(window.rumble_scale, stored) << given;
    }
}

TEST(WindowEventHook, OffersEventsToOverlaysInOrder) {
    std::vector<std::string> log;
    FakeWindow window;
    OverlayExt menu("menu", true, 1, &log);
    OverlayExt hud("hud", true, 2, &log);
    OverlayExt other("other", false, 3, &log);
    std::vector<Extension*> overlays;
    s32 volume = 100;
    bool soft_clip = false;
    ASSERT_TRUE(attach_overlays({&menu, &other, &hud}, overlays, window, host_controls(), volume,
                                soft_clip));
    const auto& hook = window.event_hook;

    const int one = 1, two = 2, three = 3;
    EXPECT_TRUE(hook(&one));  // the first consumer ends the walk
    EXPECT_EQ(log, (std::vector<std::string>{"menu:1"}));
    log.clear();
    EXPECT_TRUE(hook(&two));
    EXPECT_EQ(log, (std::vector<std::string>{"menu:2", "hud:2"}));
    log.clear();
    // Nobody consumes it; the extension without an overlay is never asked.
    EXPECT_FALSE(hook(&three));
    EXPECT_EQ(log, (std::vector<std::string>{"menu:3", "hud:3"}));
    log.clear();

    // While the bindings screen is open every event goes to the window.
    window.screen_open = true;
    EXPECT_FALSE(hook(&one));
    EXPECT_TRUE(log.empty());
}

TEST(RumbleForwarding, ReachesTheOutputOnlyWhenSet) {
    std::vector<std::tuple<u32, float, u32>> seen;
    RumbleOutput output;  // headless: empty
    const auto port0 = forward_rumble(0, output);
    const auto port2 = forward_rumble(2, output);
    port0(0.5f, 100);  // dropped
    EXPECT_TRUE(seen.empty());

    // The windowed run sets the output after the packs were built.
    output = [&](u32 port, float strength, u32 ms) { seen.emplace_back(port, strength, ms); };
    port0(0.5f, 100);
    port2(1.0f, 0);
    EXPECT_EQ(seen, (std::vector<std::tuple<u32, float, u32>>{{0, 0.5f, 100}, {2, 1.0f, 0}}));

    output = nullptr;
    port2(1.0f, 40);
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace orvik::host
