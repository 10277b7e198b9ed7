#pragma once
// The windowed run object. Live turns the console's display lists into
// Vulkan frames in a window, keeps the guest at its own clock at every
// vertical blank, and carries the player-facing extras of a windowed run.
//
// Life of one:
//   1. main builds it (after the devices are mapped, before the sound chip),
//      sets the switches listed under "Set by main before start", and calls
//      start; false leaves the failing component's text in `error`.
//   2. main sets the texture pack and dump folder, bindings_path (then
//      load_bindings), the window's rumble scale and `overlays`, and puts
//      the two hooks on the console: make_render_hook on the PowerVR core's
//      display-list hook and LiveVblankHook on the video timing's vblank
//      hook, each calling the hook that was there before it first.
//   3. Running: every display list passes through render, every vertical
//      blank through LiveVblankHook, both on the guest thread.
//   4. After the guest thread was joined and the extensions' on_stop ran,
//      main prints report() and destroys the object: its members go in
//      reverse order, so the off-screen targets, the renderer (which saves
//      the pipeline cache) and then the window (which closes) go last.
//
// Threads: start, report and destruction run on the main thread while no
// guest thread runs; everything else on the guest thread. Live takes no
// lock of its own: the window's event queue is the window's.

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/types.h"
#include "driver/pacing.h"
#include "host/controls.h"
#include "render/display_list.h"
#include "render/frame.h"
#include "render/framebuffer.h"
#include "render/input_menu.h"
#include "render/interpolate.h"
#include "render/vk/offscreen.h"
#include "render/vk/presenter.h"
#include "render/vk/renderer.h"
#include "render/vk/window.h"

namespace orvik {
class System;
}
namespace orvik::mem {
class DcMemory;
}
namespace orvik::pvr {
class Core;
}
namespace orvik::host {
class Extension;
}
namespace orvik::maple {
class Bus;
class Controller;
}  // namespace orvik::maple

namespace orvik::driver {

struct Press;
class PadPorts;

// The render hook's totals over the process (guest thread; read by main
// after the join): the late-frame log and the host profile's
// "pvr render (TA list -> GPU)" row read them.
struct RenderTotals {
    u64 renders = 0;
    u64 ns = 0;
};
RenderTotals& render_totals();

// The render target's size for a scale and a render aspect (width over
// height, 0 for 4:3), and the window's for the aspect.
struct Sizes {
    u32 target_width = 0;
    u32 target_height = 0;
    int window_width = 0;
    int window_height = 0;
};
Sizes target_sizes(f32 scale, f32 aspect);

// The window title for a configuration's title.
std::string window_title(const std::string& title);

class Live;

// What the host controls and the window's event hook act on
// (engine/host/controls.h): the windowed run object and its window.
class LiveSide : public host::WindowSide {
public:
    explicit LiveSide(Live& live) : live_(live) {}
    void close() override;
    bool bindings_screen_open() const override;
    void open_bindings_screen() override;
    void reset_bindings_keys() override;
    void set_rumble_scale(float scale) override;
    void set_fullscreen(bool on) override;
    bool fullscreen() const override;
    u32 pixel_width() const override;
    u32 pixel_height() const override;
    void set_render_aspect(float aspect) override;
    void set_render_scale(u32 scale) override;
    std::string bindings_path() const override;
    void reload_bindings() override;
    void set_event_hook(std::function<bool(const void*)> hook) override;

private:
    Live& live_;
};

class Live {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // First member: frame-time statistics and when the pads were last read.
    Pacing pacing;
    render::vk::Window window;
    render::vk::Renderer renderer;
    // Every display list is drawn here. readback is set by main: on with
    // --framebuffer-writeback or ORVIK_NO_DIRECT_PRESENT, else the frame
    // stays on the GPU and is presented from the colour image.
    render::vk::Offscreen target;
    bool interpolate = false;
    bool throttle = true;  // false with --unthrottled
    bool have_previous = false;
    bool blend_ready = false;
    f32 scale = 1.0f;
    f32 aspect = 0.0f;  // in use; 0 means 4:3
    f32 requested_aspect = 0.0f;
    u32 requested_scale = 0;  // 0: none asked for
    bool target_rebuilt = false;
    bool auto_interpolate = false;  // interpolate only above 61 Hz
    render::vk::Offscreen blend_target;
    render::Frame previous;
    render::Frame blended;
    std::vector<render::StripPair> pairs;
    render::BlendOptions blend_options;
    u64 blends_drawn = 0;
    u64 blends_presented = 0;
    u64 camera_cuts = 0;
    u64 strips_unblended = 0;
    u64 vertices_seen = 0;
    u64 vertices_paired = 0;
    f64 blend_ms = 0;
    u64 textures_dropped = 0;  // cached textures the guest's writes dropped
    TimePoint last_present{};
    render::vk::Presenter presenter;
    render::vk::Presenter overlay_presenter;  // created with blend set
    u32 overlay_width = 0;
    u32 overlay_height = 0;
    bool overlay_dirty = false;
    render::DisplayList display_list;  // its frame is the frame being drawn
    render::vk::FrameGeometry geometry;
    render::FramebufferInfo shown;  // the image last made presentable
    std::vector<u32> decoded;       // a framebuffer decoded from video memory
    std::string error;              // why start failed
    u64 renders = 0;
    u64 written_back = 0;
    u64 presents = 0;
    u64 palette_changes = 0;
    u64 vram_decodes = 0;
    u64 backgrounds = 0;
    u32 write_address = 0;  // the last frame's render target
    u64 guest_frame = 0;    // the System's frame count at the last present
    std::vector<u32> last_list;
    u32 screenshots = 0;
    u32 captures = 0;
    bool show_counter = false;  // --fps
    bool poll_pending = false;  // the window was polled this frame already
    bool poll_result = true;
    DisplaySync display_sync;
    render::InputMenu menu;
    std::vector<host::Extension*> overlays;  // filled by main
    std::vector<u32> scratch;
    std::string bindings_path;
    bool bindings_changed = false;
    bool menu_latch = false;
    std::set<u64> screenshot_at;
    u64 capture_at = 0;  // 0: none
    TimePoint rate_time{};
    u64 rate_presents = 0;
    f64 rate_guest_seconds = 0;
    f64 fps = 0;
    f64 speed = 0;
    bool writeback = false;  // --framebuffer-writeback
    bool screenshot_presented = false;
    bool have_image = false;
    bool from_target = false;
    bool render_error_shown = false;
    mem::DcMemory& memory;
    pvr::Core& core;
    // Distinct render-target addresses seen, the first 8.
    std::vector<u32> written_addresses;
    static constexpr size_t kMaxWrittenAddresses = 8;
    // Set by main when it bound the host controls to this object, and
    // pointed its rumble output at the window: both are emptied when the
    // object goes, so nothing can reach a window that is gone.
    bool controls_bound = false;
    host::RumbleOutput* rumble_output = nullptr;

    // Nothing is created on the host yet.
    Live(mem::DcMemory& memory, pvr::Core& core);
    ~Live();
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    // Set by main before start: writeback, interpolate, auto_interpolate,
    // throttle, display_sync.enabled with its margin and pad, target's
    // readback, show_counter, screenshot_presented, the window's
    // present_mode and requested_path, screenshot_at, capture_at.
    //
    // Creates the window (title, a 720-line window at the aspect), the
    // render target at the scale and aspect, the in-between target when
    // interpolating, the renderer with its pipeline cache (beside the
    // default bindings file, unless ORVIK_NO_PIPELINE_CACHE is set at all)
    // and the presenters, and prints what it drew with.
    bool start(f32 scale, bool validation, const std::string& title, f32 aspect, bool fullscreen);
    // (Re)reads bindings_path (the defaults when it is empty or unreadable)
    // into the window.
    void load_bindings();
    // Draws one display list into target (and the in-between frame into
    // blend_target), drops the textures the guest rewrote, and writes the
    // frame back into video memory with writeback.
    void render(const std::vector<u32>& words);
    // Writes a rendered frame of target's size into the described
    // framebuffer and drops the textures it overwrote (unless
    // ORVIK_NO_WRITEBACK_INVALIDATE is set at all, read each time). False,
    // with nothing written, for no pixels (the off-screen target gave none:
    // its GPU ran past the time it waits) or a framebuffer that does not fit.
    bool write_back(const render::FramebufferInfo& out, const u32* pixels);
    // The vertical blank's present: polls the window unless the input step
    // did, rebuilds the render target when another size was asked for,
    // steps the frame-rate meter and the controls screen, and presents the
    // newest image (the renderer's, or the displayed framebuffer decoded
    // from video memory) letterboxed, with the counter, the controls
    // screen and the overlay over it; before that the in-between frame
    // when there is one. Then F10, F12, F11 and the screenshot and capture
    // frames. False once the window is closed; true without presenting
    // while there is nothing to show.
    bool present(u64 guest_frame, u64 guest_cycles);
    // The input step after pacing: polls the window once for the frame
    // (the next present reuses the result); fills port A's pad unless the
    // --press script holds a button there, lets ports B to D follow the
    // gamepads and fills theirs; notes when the pads were read. False when
    // the window is closed.
    bool read_input(const std::vector<Press>* script = nullptr, maple::Controller* port_a = nullptr,
                    PadPorts* ports = nullptr);
    // F12: "screenshot-NNN.ppm" (and "-interp" with ORVIK_SHOT_INTERP).
    void screenshot();
    // The image last presented (--screenshot-presented) or made
    // presentable, as a PPM. False when there is no whole image to write
    // or the file cannot be written.
    bool screenshot_to(const std::string& path);
    // F11: "capture-NNN" .ppm, .ta, .vram, .vram.regs and .txt.
    void capture();
    // Opens the controls screen on the window's bindings; closes it,
    // saving a change into the bindings file.
    void open_menu();
    void close_menu();
    // The frame counter over a picture of that size.
    void draw_counter(u32* pixels, u32 width, u32 height) const;
    // The work counters of the late-frame log.
    WorkCounters work_counters();
    // The end-of-run window lines, in their order (the pacing and
    // display-sync reports among them).
    std::string report();

    // The host controls' and the event hook's view of this object.
    LiveSide side{*this};

private:
    // Steps of present.
    void rebuild_target();
    void step_meter(u64 guest_cycles);
    void step_menu();
    bool choose_image();
};

// The render hook for the PowerVR core's display-list hook: calls previous
// (when set), then live.render inside a host floating-point scope (it runs
// from a guest register write), adding its time and one render to
// render_totals().
std::function<void(const std::vector<u32>&)> make_render_hook(
    Live& live, std::function<void(const std::vector<u32>&)> previous);

// The per-vblank hook of a windowed run, on the video timing's vblank hook:
//   1. the previous hook (extensions' on_vblank, the --press script, the
//      Maple bus's vblank step);
//   2. the pacing samples;
//   3. present; a closed window throws StopRun "the window was closed";
//   4. with --unthrottled: input, and nothing more;
//   5. else pace to the guest clock, read input, record the frame.
class LiveVblankHook {
public:
    std::function<void()> previous;
    std::unique_ptr<Live>* live = nullptr;
    System* system = nullptr;
    // What the input step reads into.
    const std::vector<Press>* script = nullptr;
    maple::Controller* pad = nullptr;  // port A
    maple::Bus* bus = nullptr;
    const host::RumbleOutput* rumble = nullptr;
    const bool* unthrottled = nullptr;
    // The pacing target lives here; the pacer works on the Live's Pacing
    // and DisplaySync.
    std::shared_ptr<Pacer> pacer;
    // Ports B to D, made at the first vertical blank.
    std::shared_ptr<PadPorts> ports;

    //   After present: while the controls screen is open, present every
    //   8 ms; while an extension holds the guest paused, tick the
    //   extensions, draw the last display list again and present every
    //   16 ms. Either resets the pacing target afterwards.
    void operator()();

private:
    bool read_input(Live& live);
};

}  // namespace orvik::driver
