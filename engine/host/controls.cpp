/*
 * Connects overlay extensions to the window they run in. attach_overlays gathers the extensions
 * that want an overlay and, if there are any, installs the event hook and fills the control slots
 * with lambdas. These hold plain pointers to the window side, the volume, the soft-clip flag and
 * the overlay list, so all of them must outlive the hook and the slots. Rumble, volume and scale
 * values are brought into range on the way.
 */
#include "host/controls.h"

#include <cmath>

namespace orvik::host {

HostControls& host_controls() {
    static HostControls controls;
    return controls;
}

namespace {

float clamp01(float value) {
    // A NaN from a settings value would survive a plain clamp and reach an
    // integer conversion or the rumble motors.
    if (std::isnan(value)) return 0.0f;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

}  // namespace

float rumble_scale_of(float value) { return clamp01(value); }

// Adding 0.5 before the truncating cast rounds to the nearest percent, which works because the
// clamped value is never negative: 0.756 gives 75.6, then 76.1, then 76.
s32 volume_percent_of(float value) { return static_cast<s32>(clamp01(value) * 100.0f + 0.5f); }

u32 render_scale_of(u32 value) {
    if (value == 0) return 1;
    return value > 8 ? 8 : value;
}

float aspect_of(u32 width, u32 height) {
    if (height == 0) return 0.0f;
    return static_cast<float>(width) / static_cast<float>(height);
}

void bind_host_controls(HostControls& controls, WindowSide& side, s32& volume_percent,
                        bool& soft_clip) {
    WindowSide* w = &side;
    controls.quit = [w] { w->close(); };
    controls.open_bindings = [w] {
        if (!w->bindings_screen_open()) w->open_bindings_screen();
    };
    controls.set_rumble = [w](float v) { w->set_rumble_scale(rumble_scale_of(v)); };
    controls.set_fullscreen = [w](bool on) { w->set_fullscreen(on); };
    controls.fullscreen = [w] { return w->fullscreen(); };
    controls.window_aspect = [w] { return aspect_of(w->pixel_width(), w->pixel_height()); };
    controls.set_render_aspect = [w](float a) { w->set_render_aspect(a); };
    controls.set_scale = [w](u32 s) { w->set_render_scale(render_scale_of(s)); };
    controls.bindings_path = [w] { return w->bindings_path(); };
    controls.reload_bindings = [w] { w->reload_bindings(); };
    s32* volume = &volume_percent;
    bool* clip = &soft_clip;
    controls.set_volume = [volume](float v) { *volume = volume_percent_of(v); };
    controls.set_soft_clip = [clip](bool on) { *clip = on; };
}

std::function<bool(const void*)> compose_event_hook(const std::vector<Extension*>& overlays,
                                                    const WindowSide& side) {
    // The hook keeps the list's address, not a copy, so an overlay appended later is offered
    // events too.
    const std::vector<Extension*>* list = &overlays;
    const WindowSide* w = &side;
    return [list, w](const void* event) {
        if (w->bindings_screen_open()) return false;
        for (Extension* e : *list) {
            // The first overlay to consume an event ends the walk, so those after it do not see
            // it.
            if (e->on_event(event)) return true;
        }
        return false;
    };
}

bool attach_overlays(const std::vector<Extension*>& list, std::vector<Extension*>& overlays,
                     WindowSide& side, HostControls& controls, s32& volume_percent,
                     bool& soft_clip) {
    for (Extension* e : list) {
        if (e->wants_overlay()) overlays.push_back(e);
    }
    // Entries already in overlays on entry count as well; with none at all, the window and the
    // controls stay untouched.
    if (overlays.empty()) return false;
    side.reset_bindings_keys();
    side.set_event_hook(compose_event_hook(overlays, side));
    bind_host_controls(controls, side, volume_percent, soft_clip);
    return true;
}

std::function<void(float, u32)> forward_rumble(u32 port, const RumbleOutput& output) {
    const RumbleOutput* out = &output;
    return [port, out](float strength, u32 milliseconds) {
        if (*out) (*out)(port, strength, milliseconds);
    };
}

}  // namespace orvik::host
