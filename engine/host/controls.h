#pragma once
// The reverse channel from an extension to the windowed run: twelve callbacks
// that the run driver binds only in a windowed run with an extension that
// wants an overlay. An empty slot must not be called; test it first.

#include <functional>
#include <string>
#include <vector>

#include "base/types.h"
#include "host/extension.h"

namespace orvik::host {

struct HostControls {
    std::function<void()> quit;
    std::function<void()> open_bindings;
    std::function<void(float)> set_rumble;
    std::function<void(bool)> set_fullscreen;
    std::function<bool()> fullscreen;
    std::function<void(float)> set_volume;
    std::function<void(bool)> set_soft_clip;
    std::function<float()> window_aspect;
    std::function<void(float)> set_render_aspect;
    std::function<void(u32)> set_scale;
    std::function<std::string()> bindings_path;
    std::function<void()> reload_bindings;
};

// The process-wide record, every slot empty until a windowed run binds it.
// The windowed run object empties every slot again when it is destroyed
// (after the extensions' on_stop), so a slot never reaches a window that is
// gone; an extension still tests a slot before calling it.
HostControls& host_controls();

// What the host controls and the window's event hook act on: the windowed
// run object and its window.
class WindowSide {
public:
    virtual ~WindowSide() = default;
    // Clears the window's open flag; the windowed per-vblank hook then ends
    // the run ("the window was closed").
    virtual void close() = 0;
    virtual bool bindings_screen_open() const = 0;
    // Opens the bindings screen on the window's current bindings and resets
    // the key state for that screen.
    virtual void open_bindings_screen() = 0;
    // Resets the key state for the bindings screen: with an overlay, F1
    // belongs to the overlay.
    virtual void reset_bindings_keys() = 0;
    virtual void set_rumble_scale(float scale) = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual bool fullscreen() const = 0;
    virtual u32 pixel_width() const = 0;
    virtual u32 pixel_height() const = 0;
    // Width / height used from the next present on.
    virtual void set_render_aspect(float aspect) = 0;
    virtual void set_render_scale(u32 scale) = 0;
    virtual std::string bindings_path() const = 0;
    virtual void reload_bindings() = 0;
    // The window's event hook: an SDL event, true when consumed.
    virtual void set_event_hook(std::function<bool(const void*)> hook) = 0;
};

// The values the controls store. A NaN counts as 0.
float rumble_scale_of(float value);      // clamped to 0..1
s32 volume_percent_of(float value);      // (int)(clamp(v, 0, 1) x 100 + 0.5)
u32 render_scale_of(u32 value);          // 0 becomes 1, above 8 becomes 8
float aspect_of(u32 width, u32 height);  // width / height, 0 when height is 0

// Binds the twelve slots: 0-4 and 7-11 to the window side, 5 to the volume
// percent and 6 to the soft-clip flag, which the sound path reads. All three
// must outlive the bound slots.
void bind_host_controls(HostControls& controls, WindowSide& side, s32& volume_percent,
                        bool& soft_clip);

// The window's event hook with overlay extensions: declines every event while
// the bindings screen is open, else offers it to each overlay in list order
// and reports whether one consumed it. Holds references to both arguments.
std::function<bool(const void*)> compose_event_hook(const std::vector<Extension*>& overlays,
                                                    const WindowSide& side);

// The windowed start-up step for extensions: each extension answering
// wants_overlay is appended to overlays; when any did, the key state for the
// bindings screen is reset, the window's event hook is set and the host
// controls are bound. Returns whether there is an overlay.
bool attach_overlays(const std::vector<Extension*>& list, std::vector<Extension*>& overlays,
                     WindowSide& side, HostControls& controls, s32& volume_percent,
                     bool& soft_clip);

// The run driver's rumble output: (port, strength 0..1, milliseconds); empty
// unless a window exists.
using RumbleOutput = std::function<void(u32 port, float strength, u32 milliseconds)>;

// A vibration pack's rumble callback for one port: forwards to the output
// when it is set at the time of the call, drops the request otherwise. Holds
// a reference to the output.
std::function<void(float strength, u32 milliseconds)> forward_rumble(u32 port,
                                                                     const RumbleOutput& output);

}  // namespace orvik::host
