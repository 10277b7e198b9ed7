// The windowed run's second half: presenting at every vertical blank (the
// in-between frame, the counter, the controls screen and the overlay over
// the picture), the per-vblank hook with its controls-screen and pause
// loops, host input into the console's pads, screenshots, captures, and the
// host controls' view of the object.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/env.h"
#include "driver/captures.h"
#include "driver/live.h"
#include "driver/outputs.h"
#include "driver/pad_ports.h"
#include "driver/run.h"
#include "fenv/fenv.h"
#include "host/extension.h"
#include "maple/controller.h"
#include "mem/dc_memory.h"
#include "mem/map.h"
#include "pvr/core.h"
#include "system/system.h"

namespace orvik::driver {
namespace {

using ull = unsigned long long;
using Clock = std::chrono::steady_clock;
using render::vk::Control;

constexpr size_t kVramBytes = mem::kVramSize;
constexpr f64 kRateSampleSeconds = 0.5;
// Half a 60 Hz frame: the in-between frame shows for this long before the
// frame it leads to.
constexpr auto kHalfFrame = std::chrono::nanoseconds(8342000);
// Each round of the controls-screen loop presents and then sleeps this long, so a key press on
// that screen waits about 8 ms plus the time of one present before it is seen.
constexpr auto kMenuSleep = std::chrono::milliseconds(8);
constexpr auto kPauseSleep = std::chrono::milliseconds(16);

// The window's render pass over the frame's swapchain image, cleared to
// opaque black, with viewport and scissor over the whole extent.
void begin_window_pass(render::vk::Window& w, VkCommandBuffer cb, u32 image) {
    std::array<VkClearValue, 2> clears{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {0.0f, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = w.render_pass;
    pass.framebuffer = w.framebuffers[image];
    pass.renderArea = {{0, 0}, w.extent};
    pass.clearValueCount = static_cast<u32>(clears.size());
    pass.pClearValues = clears.data();
    // The pass is left open on purpose. The caller records its draws and must call
    // vkCmdEndRenderPass before it hands the image to end_frame.
    vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0f, 0.0f, static_cast<f32>(w.extent.width), static_cast<f32>(w.extent.height),
                              0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, w.extent};
    // Dynamic state does not carry over from one command buffer to the next, so both are set for
    // each pass. Taking them from w.extent makes the picture follow a resized window.
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
}

// One paused extension is enough to hold the guest. The answer is asked for afresh each time, so
// the pause loop ends on the first round in which no extension reports a pause.
bool any_paused() {
    for (host::Extension* e : host::extensions()) {
        if (e->guest_paused()) return true;
    }
    return false;
}

}  // namespace

Live::~Live() {
    // Bound to this object and its window, the host controls and the
    // rumble output would call into freed memory once it is gone; an
    // extension that calls a slot after its on_stop finds it empty.
    if (controls_bound) host::host_controls() = host::HostControls{};
    if (rumble_output != nullptr) *rumble_output = nullptr;
}

// Applies the size asked for through requested_aspect and requested_scale, where zero means no
// request. present calls this before choose_image, so a picture is never chosen from a target that
// is about to be destroyed.
void Live::rebuild_target() {
    // Differences below 0.005 count as the same aspect: with aspect at 1.778 a request for 1.780
    // is ignored, while 1.6 goes through. Without the margin, float noise in a repeated request
    // could rebuild the target again and again.
    const bool aspect_changes = requested_aspect > 0.0f && std::fabs(requested_aspect - aspect) >= 0.005f;
    const bool scale_changes = requested_scale != 0 && static_cast<f32>(requested_scale) != scale;
    if (!aspect_changes && !scale_changes) return;
    if (aspect_changes) aspect = requested_aspect;
    if (scale_changes) scale = static_cast<f32>(requested_scale);
    const Sizes size = target_sizes(scale, aspect);
    // Aspect and scale are already stored here, so a request that comes out at the same pixel size
    // is taken as done and costs no device wait and no new images.
    if (size.target_width == target.width() && size.target_height == target.height()) return;

    // Vulkan forbids destroying images and framebuffers that submitted work still uses, so the
    // device must be idle before either target is destroyed.
    vkDeviceWaitIdle(window.ctx.device);
    // destroy keeps readback.
    target.destroy();
    if (!target.create(window.ctx, size.target_width, size.target_height)) {
        std::fprintf(stderr, "window: cannot rebuild the render target: %s\n", target.error.c_str());
    }
    // The geometry stays 640 by 480 in guest coordinates: the renderer maps
    // it onto the whole target, whatever its size.
    renderer.set_render_pass(target.render_pass);
    if (interpolate) {
        blend_target.destroy();
        if (!blend_target.create(window.ctx, size.target_width, size.target_height)) {
            std::fprintf(stderr, "window: cannot rebuild the render target: %s\n", blend_target.error.c_str());
        }
    }
    // The recreated targets hold no picture yet. Clearing these two keeps present from showing an
    // empty in-between frame, and target_rebuilt makes choose_image fall back to video memory for
    // as long as it is set.
    have_previous = false;
    blend_ready = false;
    target_rebuilt = true;
    std::printf("window: render target now %ux%u (aspect %.3f)\n", size.target_width, size.target_height,
                static_cast<f64>(aspect > 0.0f ? aspect : 4.0f / 3.0f));
}

void Live::step_meter(u64 guest_cycles) {
    const f64 guest_seconds = static_cast<f64>(guest_cycles) / static_cast<f64>(kCyclesPerSecond);
    const TimePoint now = Clock::now();
    // An unset rate_time starts a new window and only notes the starting values. F10 clears it, so
    // a counter just switched on does not average over the time it was hidden.
    if (rate_time == TimePoint{}) {
        rate_time = now;
        rate_presents = presents;
        rate_guest_seconds = guest_seconds;
        return;
    }
    const f64 elapsed = std::chrono::duration<f64>(now - rate_time).count();
    if (elapsed < kRateSampleSeconds) return;
    fps = static_cast<f64>(presents - rate_presents) / elapsed;
    speed = (guest_seconds - rate_guest_seconds) / elapsed;
    rate_time = now;
    rate_presents = presents;
    rate_guest_seconds = guest_seconds;
}

// Clearing the latch matters when the screen is reopened while the Escape that closed it is still
// held: step_menu would otherwise give Escape back to the window on release, with the screen still
// up.
void Live::open_menu() {
    menu.open(window.bindings);
    bindings_changed = false;
    menu_latch = false;
    // Escape now steps back through the screen instead of closing the window.
    window.escape_quits = false;
}

// Reached from F1 and from the screen's own close step. A capture still waiting for input is
// cancelled first, so that no later press is taken as a binding for a screen that is gone.
void Live::close_menu() {
    window.cancel_capture();
    // The Escape that closed the screen is still down: the window may close
    // on Escape again only once it is released.
    menu_latch = true;
    std::string error;
    const render::BindingsSave saved = render::close_input_menu(menu, bindings_changed, bindings_path, error);
    say_bindings_save(saved, bindings_path, error);
}

// Runs once per present. The order is: settle the Escape latch, let F1 toggle the screen, then
// feed the screen this poll's keys and any captured input.
void Live::step_menu() {
    if (menu_latch && !window.held(Control::escape)) {
        menu_latch = false;
        window.escape_quits = overlays.empty();
    }
    // With an overlay, F1 is the overlay's; host control 1 opens the screen.
    if (window.pressed(Control::f1) && overlays.empty()) {
        if (menu.shown) {
            close_menu();
        } else {
            open_menu();
        }
        // Leaving here keeps the F1 press that toggled the screen from also being handled as input
        // to it in the same step.
        return;
    }
    if (!menu.shown) return;
    render::Binding input;
    bool cancelled = false;
    const bool have_input = window.take_capture(input, cancelled);
    render::InputMenuKeys keys;
    keys.up = window.pressed(Control::up);
    keys.down = window.pressed(Control::down);
    keys.left = window.pressed(Control::left);
    keys.right = window.pressed(Control::right);
    keys.activate = window.pressed(Control::enter) || window.pressed(Control::z);
    keys.escape = window.pressed(Control::escape);
    const render::InputMenuStep step = render::step_input_menu(
        menu, keys, static_cast<u32>(window.device_names.size()), have_input ? &input : nullptr, cancelled);
    // A change takes effect in the window at once, but is written out only when the screen closes.
    // It must be noted before the close below, because close_menu passes bindings_changed on to
    // the save.
    if (step.changed) {
        bindings_changed = true;
        window.set_bindings(menu.working);
    }
    if (step.begin_capture) window.begin_capture();
    if (step.close) close_menu();
}

// Picks the picture's source. The render target is used when the displayed address is one the
// renderer has written; otherwise the framebuffer is decoded from video memory. When neither
// works, the last image stays, and the result is false only until a first image has been found.
bool Live::choose_image() {
    const u32* regs = core.regs.data();
    render::FramebufferInfo display;
    const bool described = render::describe_framebuffer(regs, display);
    const bool drawn = described && display.enabled &&
                       std::find(written_addresses.begin(), written_addresses.end(), display.address) !=
                           written_addresses.end();
    // A target whose rebuild failed has no image to show.
    if (drawn && !target_rebuilt && target.view() != VK_NULL_HANDLE) {
        from_target = true;
        shown = display;
        // The target may be larger than the guest's framebuffer, so shown takes the target's size.
        // Later pixel counts and screenshots rely on shown matching the pixels they read.
        shown.width = target.width();
        shown.height = target.height();
        have_image = true;
        return true;
    }
    from_target = false;
    // If decoding fails, shown keeps its earlier values while from_target is already false. That
    // is why present and screenshot_to compare the size of decoded with shown before reading it.
    if (described && display.enabled && render::decode_framebuffer(display, memory.vram, kVramBytes, decoded)) {
        shown = display;
        have_image = true;
        vram_decodes += 1;
    }
    return have_image;
}

void Live::draw_counter(u32* pixels, u32 width, u32 height) const {
    driver::draw_counter(pixels, width, height, fps, speed);
}

// Shows one picture for the current vertical blank, with an in-between frame before it when one is
// ready. Returns false only when the window has closed or polling failed; a frame that could not
// be shown still returns true, so the run goes on.
bool Live::present(u64 frame, u64 guest_cycles) {
    guest_frame = frame;
    // read_input has often polled already since the last present, and its stored result is used up
    // here once. In the controls-screen and pause loops nobody else polls, so present does it
    // itself.
    if (poll_pending) {
        poll_pending = false;
    } else {
        poll_pending = true;
        poll_result = window.poll();
        poll_pending = false;
    }
    if (!poll_result || !window.open) return false;

    rebuild_target();
    step_meter(guest_cycles);
    step_menu();
    if (!choose_image()) return true;  // nothing shown yet

    bool overlay = false;
    for (host::Extension* e : overlays) {
        if (e->overlay_open()) {
            overlay = true;
            break;
        }
    }
    // While an overlay is open the guest reads no pad input.
    window.pads_blocked = overlay;

    // The in-between frame is shown only when the full frame can also come straight from the
    // target. The counter, an overlay or the controls screen would be missing from it and would
    // flicker.
    if (interpolate && blend_ready && from_target && !target.readback && !show_counter && !overlay && !menu.shown) {
        blend_ready = false;
        u32 image = 0;
        VkCommandBuffer cb = VK_NULL_HANDLE;
        if (window.begin_frame(image, cb)) {
            begin_window_pass(window, cb, image);
            presenter.draw_view(cb, blend_target.view(), blend_target.width(), blend_target.height(), window.extent);
            vkCmdEndRenderPass(cb);
            if (!window.end_frame(image)) window.recreate_swapchain();
            blends_presented += 1;
            // The deadline counts from the end of the last full present, not from this one, so
            // time already spent since then shortens the wait.
            if (throttle) pacing_sleep_until(last_present + kHalfFrame);
        }
    }

    u32 image = 0;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    // The frame is dropped and presents does not advance, so a screenshot or capture set for this
    // number is taken at the next present that succeeds.
    if (!window.begin_frame(image, cb)) {
        window.recreate_swapchain();
        return true;
    }

    const u32* overlay_pixels = nullptr;
    if (overlay) {
        for (host::Extension* e : overlays) {
            if (!e->overlay_open()) continue;
            bool changed = false;
            const u32* pixels = e->overlay_image(window.extent.width, window.extent.height, changed);
            // An open overlay without an image of its own leaves the overlay flag set, unless a
            // later one supplies an image. The picture then takes the slower path below, where
            // draw_overlay paints into its pixels.
            if (pixels == nullptr) continue;
            overlay_pixels = pixels;
            if (changed || overlay_width != window.extent.width || overlay_height != window.extent.height) {
                overlay_width = window.extent.width;
                overlay_height = window.extent.height;
                overlay_dirty = true;
            }
            // The extension draws its own image over the picture.
            overlay = false;
            break;
        }
    }

    // Direct drawing samples the target on the GPU without touching pixels in memory. An extension
    // that gave its own image has cleared the overlay flag, so the picture can still be direct
    // with that image drawn on top.
    const bool direct = from_target && !target.readback && !show_counter && !overlay && !menu.shown;
    if (!direct) {
        const u32 width = shown.width;
        const u32 height = shown.height;
        const size_t count = size_t{width} * height;
        const u32* pixels = nullptr;
        if (from_target) {
            // The target's pixels are of its own size, which shown took.
            pixels = target.pixels();
        } else if (decoded.size() >= count) {
            // After a target rebuild the image shown last may be larger than
            // anything decoded since; a short image is not read.
            pixels = decoded.data();
        }
        if (pixels != nullptr && overlay) {
            // Drawing goes into a copy, because screenshot_to may read the target's pixels or
            // decoded after this frame and must find the bare picture. The order stacks the
            // counter lowest, then the overlays, then the controls screen.
            scratch.assign(pixels, pixels + count);
            if (show_counter) draw_counter(scratch.data(), width, height);
            for (host::Extension* e : overlays) {
                if (e->overlay_open()) {
                    e->draw_overlay(scratch.data(), width, height, window.extent.width, window.extent.height);
                }
            }
            if (menu.shown) menu.draw(scratch.data(), width, width, height, window.device_names);
            presenter.upload(cb, scratch.data(), width, height, {});
        } else if (pixels != nullptr) {
            if (show_counter || menu.shown) {
                presenter.upload(cb, pixels, width, height, [this](u32* p, u32 w, u32 h) {
                    if (show_counter) draw_counter(p, w, h);
                    if (menu.shown) menu.draw(p, w, w, h, window.device_names);
                });
            } else {
                presenter.upload(cb, pixels, width, height, {});
            }
        }
    }
    if (overlay_pixels != nullptr && overlay_dirty) {
        overlay_presenter.upload(cb, overlay_pixels, overlay_width, overlay_height, {});
        overlay_dirty = false;
    }

    begin_window_pass(window, cb, image);
    if (direct) {
        presenter.draw_view(cb, target.view(), target.width(), target.height(), window.extent);
    } else {
        presenter.draw(cb, window.extent);
    }
    if (overlay_pixels != nullptr) overlay_presenter.draw(cb, window.extent);
    vkCmdEndRenderPass(cb);

    // The number this present will have is needed before end_frame, since a read-back must be
    // requested by then. With presents at 99 and 100 in screenshot_at, the request is made here
    // and the file is written below, once presents is 100.
    const u64 number = presents + 1;
    const bool shot = window.pressed(Control::f12) || screenshot_at.count(number) != 0;
    const bool captured = window.pressed(Control::f11) || (capture_at != 0 && capture_at == number);
    // An image handed to the presentation engine may not be read until it
    // is acquired again: the read-back is recorded with the frame.
    if (screenshot_presented && (shot || captured)) window.request_read_pixels();
    if (!window.end_frame(image)) window.recreate_swapchain();
    last_present = Clock::now();
    presents = number;

    if (window.pressed(Control::f10)) {
        show_counter = !show_counter;
        rate_time = TimePoint{};
    }
    if (window.pressed(Control::f12)) screenshot();
    if (window.pressed(Control::f11)) capture();
    if (screenshot_at.count(presents) != 0) screenshot();
    if (capture_at != 0 && capture_at == presents) capture();
    return true;
}

// Writes either the presented window image, with everything drawn over it, or the bare picture at
// its own size. The first needs the read-back that present requested before end_frame.
bool Live::screenshot_to(const std::string& path) {
    std::vector<u8> ppm;
    if (screenshot_presented) {
        std::vector<u8> rgb;
        u32 width = 0;
        u32 height = 0;
        if (!window.read_pixels(rgb, width, height) || !ppm_of_rgb(rgb, width, height, ppm)) {
            std::fprintf(stderr, "could not read the presented image back\n");
            return false;
        }
    } else {
        const size_t count = size_t{shown.width} * shown.height;
        const u32* pixels = nullptr;
        size_t have = 0;
        if (from_target) {
            pixels = target.pixels();
            have = size_t{target.width()} * target.height();
        } else {
            pixels = decoded.data();
            have = decoded.size();
        }
        // Passing the smaller of the two counts keeps the read inside the buffer. When fewer
        // pixels are there than shown asks for, no file is written.
        if (!ppm_of_rgba(pixels, std::min(have, count), shown.width, shown.height, ppm)) {
            std::fprintf(stderr, "%s: no whole %ux%u image to write\n", path.c_str(), shown.width, shown.height);
            return false;
        }
    }
    // A file that cannot be made is skipped without a word.
    return write_bytes(path.c_str(), ppm.data(), ppm.size());
}

void Live::screenshot() {
    // The number is taken before writing, so a failed screenshot leaves a gap and no later one
    // reuses its name. The in-between picture shares the number of its full frame.
    const u32 n = screenshots++;
    char name[64];
    std::snprintf(name, sizeof name, "screenshot-%03u.ppm", n);
    std::string written;
    if (screenshot_to(name)) written = name;
    if (interpolate && blends_drawn != 0 && env_switch("ORVIK_SHOT_INTERP", EnvReading::Set)) {
        const u32* pixels = blend_target.pixels();
        std::vector<u8> ppm;
        if (pixels != nullptr && ppm_of_rgba(pixels, size_t{blend_target.width()} * blend_target.height(),
                                             blend_target.width(), blend_target.height(), ppm)) {
            std::snprintf(name, sizeof name, "screenshot-%03u-interp.ppm", n);
            if (write_bytes(name, ppm.data(), ppm.size())) written = name;
        }
    }
    // Said only of a file that was written.
    if (!written.empty()) {
        std::printf("wrote %s: presented frame %llu, guest frame %llu\n", written.c_str(), static_cast<ull>(presents),
                    static_cast<ull>(guest_frame));
    }
}

void Live::capture() {
    const u32 n = captures++;
    char name[64];
    std::snprintf(name, sizeof name, "capture-%03u", n);
    const std::string base = name;
    screenshot_to(base + ".ppm");
    const render::vk::TextureCache& cache = renderer.textures();
    CaptureFacts facts;
    facts.guest_frame = guest_frame;
    facts.presents = presents;
    facts.renders = renders;
    facts.backgrounds = backgrounds;
    facts.written_back = written_back;
    facts.textures_decoded = cache.made;
    facts.textures_failed = cache.failed;
    facts.textures_overwritten = cache.dropped;
    facts.display = shown.describe();
    facts.from_target = from_target;
    facts.words = last_list.size();
    write_capture_files(base, last_list, memory.vram, core.regs.data(), capture_text(facts));
    std::printf("captured %s.{ppm,ta,vram,vram.regs,txt} at guest frame %llu\n", base.c_str(),
                static_cast<ull>(guest_frame));
}

// Polls the window and leaves the result for the next present. A button value of 0xFFFF means
// nothing is held, so host input reaches port A whenever the script is absent, empty or between
// presses.
bool Live::read_input(const std::vector<Press>* script, maple::Controller* port_a, PadPorts* ports) {
    poll_pending = true;
    poll_result = window.poll();
    if (!poll_result) return false;
    // A scripted press wins while it holds a button.
    if (port_a != nullptr && (script == nullptr || script->empty() || port_a->state.buttons == 0xFFFF)) {
        read_controls(window, port_a->state, 0);
    }
    if (ports != nullptr) {
        ports->follow(window.gamepads.size());
        // Port 0 was handled above. follow runs first so that the controllers match the gamepads
        // connected at this poll; ports without a controller are passed over.
        for (u32 port = 1; port < render::vk::kPadPorts; ++port) {
            if (maple::Controller* c = ports->controller(port)) read_controls(window, c->state, port);
        }
    }
    pacing.pads_read = Clock::now();
    return true;
}

bool LiveVblankHook::read_input(Live& l) {
    // The extra ports are made on the first read that has both a bus and a rumble output. Without
    // them ports stays null and only the first pad is read.
    if (!ports && bus != nullptr && rumble != nullptr) ports = std::make_shared<PadPorts>(*bus, *rumble);
    return l.read_input(script, pad, ports.get());
}

// Runs at each vertical blank: earlier hook, present, any hold by the controls screen or an
// extension, pacing, then the pads. Reading them after the wait gives the guest the freshest
// input. A closed window ends the run by throwing StopRun from whichever step notices it.
void LiveVblankHook::operator()() {
    fenv::HostScope host;
    if (previous) previous();
    Live& l = **live;
    pacer->sample(system->ctx.cycles);
    if (!l.present(system->spg.frames, system->ctx.cycles)) throw StopRun(kReasonWindowClosed);

    // The controls screen holds the guest while it is shown.
    if (l.menu.shown) {
        while (l.menu.shown) {
            if (!l.present(system->spg.frames, system->ctx.cycles)) throw StopRun(kReasonWindowClosed);
            std::this_thread::sleep_for(kMenuSleep);
        }
        // Real time passed during the hold while the guest's cycles stood still. The reset keeps
        // the pacer from treating that gap as lateness to catch up on.
        pacer->reset();
    }

    if (any_paused()) {
        std::printf("paused by an extension at frame %llu\n", static_cast<ull>(system->spg.frames));
        while (any_paused()) {
            for (host::Extension* e : host::extensions()) e->on_paused_tick();
            if (!l.last_list.empty()) {
                // The guest sends no new list while held, so the last one is drawn again, which
                // also refills a target that present has rebuilt. The copy keeps the words fixed
                // even if render changes last_list.
                const std::vector<u32> words = l.last_list;
                l.render(words);
            }
            if (!l.present(system->spg.frames, system->ctx.cycles)) throw StopRun(kReasonWindowClosed);
            std::this_thread::sleep_for(kPauseSleep);
        }
        std::puts("resumed");
        pacer->reset();
    }

    if (*unthrottled) {
        if (!read_input(l)) throw StopRun(kReasonWindowClosed);
        return;
    }
    pacer->pace(l.interpolate);
    if (!read_input(l)) throw StopRun(kReasonWindowClosed);
    pacer->record(system->spg.frames, l.work_counters());
}

// The host controls' view.

void LiveSide::close() {
    // present checks both values. A result already waiting from read_input is overruled by
    // poll_result, and a fresh poll that succeeds still finds the window closed, so the next
    // present returns false and the hook stops the run.
    live_.window.open = false;
    live_.poll_result = false;
}
bool LiveSide::bindings_screen_open() const { return live_.menu.shown; }
void LiveSide::open_bindings_screen() { live_.open_menu(); }
void LiveSide::reset_bindings_keys() {
    // With an overlay, F1 and Escape are the overlay's.
    live_.window.pad_f1 = false;
    live_.window.escape_quits = live_.overlays.empty();
    live_.menu_latch = false;
}
void LiveSide::set_rumble_scale(float scale) { live_.window.rumble_scale = scale; }
void LiveSide::set_fullscreen(bool on) { live_.window.set_fullscreen(on); }
bool LiveSide::fullscreen() const { return live_.window.fullscreen; }
u32 LiveSide::pixel_width() const {
    int w = 0;
    int h = 0;
    live_.window.pixel_size(w, h);
    // A negative size would wrap when cast, -1 becoming 4294967295, so it is raised to 0 first.
    return static_cast<u32>(std::max(w, 0));
}
u32 LiveSide::pixel_height() const {
    int w = 0;
    int h = 0;
    live_.window.pixel_size(w, h);
    return static_cast<u32>(std::max(h, 0));
}
// Only stores the request. The target changes at the next present, in rebuild_target, on the
// thread that draws; the same holds for the scale below.
void LiveSide::set_render_aspect(float aspect) { live_.requested_aspect = aspect; }
void LiveSide::set_render_scale(u32 scale) { live_.requested_scale = scale; }
std::string LiveSide::bindings_path() const { return live_.bindings_path; }
void LiveSide::reload_bindings() { live_.load_bindings(); }
void LiveSide::set_event_hook(std::function<bool(const void*)> hook) { live_.window.event_hook = std::move(hook); }

}  // namespace orvik::driver
