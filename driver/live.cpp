/*
 * Builds the window, render target, renderer and presenters of a windowed run, then turns each
 * display list into a drawn frame. The hook from make_render_hook is the way in: it calls
 * Live::render, which parses the list, reads the drawing state from the PowerVR registers,
 * refreshes the texture cache and draws, optionally adding an in-between frame and a copy into
 * video memory. The counters raised along the way feed report and work_counters. start must have
 * succeeded before anything is rendered, since it creates the Vulkan objects and gives the
 * renderer the guest's memory.
 */
#include "driver/live.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>

#include "base/env.h"
#include "driver/run.h"
#include "fenv/fenv.h"
#include "host/extension.h"
#include "mem/dc_memory.h"
#include "mem/map.h"
#include "pvr/core.h"
#include "pvr/regs.h"
#include "render/background.h"
#include "render/bindings.h"
#include "render/fog.h"
#include "system/system.h"

namespace orvik::driver {
namespace {

using ull = unsigned long long;
using Clock = std::chrono::steady_clock;

constexpr u32 kVramBytes = mem::kVramSize;  // 8388608

f64 ms_since(Clock::time_point start) {
    return std::chrono::duration<f64, std::milli>(Clock::now() - start).count();
}

// ORVIK_NO_VRAM_INVALIDATE, set at all, read once per process.
bool no_vram_invalidate() {
    static const bool off = env_switch("ORVIK_NO_VRAM_INVALIDATE", EnvReading::Set);
    return off;
}

}  // namespace

RenderTotals& render_totals() {
    static RenderTotals totals;
    return totals;
}

Sizes target_sizes(f32 scale, f32 aspect) {
    // A wider aspect widens the target and leaves its height alone. For scale 2 and aspect 16:9,
    // widen is 1.333, so the target is 1707 by 960 (1706.67 rounded by the added 0.5) and the
    // window 1280 by 720.
    const f32 widen = aspect > 0 ? aspect / (4.0f / 3.0f) : 1.0f;
    Sizes s;
    s.target_width = static_cast<u32>(640.0f * scale * widen + 0.5f);
    s.target_height = static_cast<u32>(480.0f * scale + 0.5f);
    s.window_width = static_cast<int>(720.0f * (aspect > 0 ? aspect : 4.0f / 3.0f));
    s.window_height = 720;
    return s;
}

std::string window_title(const std::string& title) {
    return title.empty() ? std::string("Orvik Recomp") : title + " - Orvik Recomp";
}

Live::Live(mem::DcMemory& m, pvr::Core& c) : memory(m), core(c) {
    target.readback = true;
    overlay_presenter.blend = true;
}

// The order follows what each part is built from: the window comes first because the others take
// its context, and the renderer needs the target's render pass. The first failure stops the
// sequence with that component's message in error; what was already created stays until the object
// is destroyed.
bool Live::start(f32 scale_in, bool validation, const std::string& title, f32 aspect_in, bool fullscreen) {
    scale = scale_in;
    aspect = requested_aspect = aspect_in;
    const Sizes size = target_sizes(scale, aspect);

    if (!window.create(title.c_str(), size.window_width, size.window_height, validation)) {
        error = window.error;
        return false;
    }
    if (fullscreen) window.set_fullscreen(true);
    if (!target.create(window.ctx, size.target_width, size.target_height)) {
        error = target.error;
        return false;
    }
    if (interpolate) {
        if (auto_interpolate) {
            const f32 rate = window.refresh_rate();
            // The limit sits a little above 60, so a display reporting 60 or 59.94 Hz gets no
            // in-between frames and one at 75 Hz does. The result replaces interpolate itself, so
            // a display that is too slow also skips blend_target here and the blending in render.
            interpolate = rate > 61.0f;
            std::printf("interpolation: display %.0f Hz, %s\n", static_cast<f64>(rate),
                        interpolate ? "on" : "off (60 Hz or unknown)");
        }
        if (interpolate && !blend_target.create(window.ctx, size.target_width, size.target_height)) {
            error = blend_target.error;
            return false;
        }
    }
    if (!renderer.create(window.ctx, target.render_pass)) {
        error = renderer.error;
        return false;
    }
    if (!presenter.create(window.ctx, window.render_pass)) {
        error = presenter.error;
        return false;
    }
    overlay_presenter.blend = true;
    if (!overlay_presenter.create(window.ctx, window.render_pass)) {
        error = overlay_presenter.error;
        return false;
    }
    // Set at all, even to nothing: no cache.
    if (!env_switch("ORVIK_NO_PIPELINE_CACHE", EnvReading::Set)) {
        const std::string path = render::vk::pipeline_cache_path(render::vk::default_bindings_path());
        if (!path.empty()) {
            renderer.use_pipeline_cache(path);
            const std::string line = renderer.prepared_message();
            std::fputs(line.c_str(), stdout);
        }
    }
    const u32* regs = core.regs.data();
    // The palette is a range inside the register array, and the low two bits of its control
    // register choose the colour format. render passes both to the texture cache again for every
    // list, because the guest may change them between frames.
    renderer.set_memory(memory.vram, kVramBytes, regs + pvr::reg_index(pvr::kPaletteRam),
                        static_cast<render::PaletteFormat>(regs[pvr::reg_index(pvr::kPalRamCtrl)] & 3));
    std::printf("window: %s, drawing at %ux%u\n", window.ctx.device_name.c_str(), target.width(), target.height());
    std::printf("window: presenting through %s\n", window.present_path().c_str());
    return true;
}

void Live::load_bindings() {
    render::Bindings bindings = render::Bindings::defaults();
    if (!bindings_path.empty()) {
        std::ifstream file(bindings_path, std::ios::binary);
        // A file that does not open leaves the defaults in place without a message. One with
        // errors has them printed, and whatever from_text made of it is still used.
        if (file) {
            const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            std::string errors;
            bindings = render::Bindings::from_text(text, &errors);
            if (!errors.empty()) std::fprintf(stderr, "%s:\n%s", bindings_path.c_str(), errors.c_str());
            std::printf("bindings: %s\n", bindings_path.c_str());
        }
    }
    window.set_bindings(bindings);
}

void Live::render(const std::vector<u32>& words) {
    // Kept so that the same picture can be drawn again without a new list from the guest.
    last_list = words;
    display_list.reset();
    display_list.feed_stream(words.data(), words.size());
    render::Frame& frame = display_list.frame;
    const u32* regs = core.regs.data();
    auto reg = [regs](u32 address) { return regs[pvr::reg_index(address)]; };

    // frame refers to the display list's own frame, so the background and the extensions change it
    // in place. Both come before blending and drawing, so both outputs include their changes, and
    // the extensions see the background already added.
    if (render::add_background(frame, regs, memory.vram, kVramBytes)) backgrounds += 1;
    for (host::Extension* e : host::extensions()) e->on_frame(frame);

    // The two registers scale differently: an alpha reference of 0xFF becomes exactly 1.0, while a
    // shadow value of 0x80 becomes 0.5 and 0xFF stays just below 1.
    geometry.alpha_ref = static_cast<f32>(reg(pvr::kPtAlphaRef) & 0xFF) / 255.0f;
    geometry.shadow = static_cast<f32>(reg(pvr::kFpuShadScale) & 0xFF) / 256.0f;
    render::describe_fog(regs, geometry.fog);
    // Sorting is off only when bit 21 of the first register is clear and bit 0 of the second is
    // set; any other combination turns it on.
    geometry.autosort = (reg(pvr::kFpuParamCfg) & (1u << 21)) != 0 || (reg(pvr::kIspFeedCfg) & 1) == 0;

    render::vk::TextureCache& cache = renderer.textures();
    cache.begin_frame();
    // This must happen before anything is drawn, or the frame would use cached textures whose
    // source the guest has since rewritten. The flag spares a look through the page map when
    // nothing was written.
    if (memory.vram_written != 0) {
        memory.vram_written = 0;
        // Whole runs of dirty 4 KiB pages at a time.
        if (!no_vram_invalidate()) textures_dropped += cache.invalidate_pages(memory.vram_dirty);
        // The pages are cleared even when invalidation is switched off, so marks do not pile up
        // from frame to frame.
        memory.vram_dirty.fill(0);
    }
    if (cache.set_palette(regs + pvr::reg_index(pvr::kPaletteRam), reg(pvr::kPalRamCtrl) & 3)) palette_changes += 1;
    cache.set_text_control(reg(pvr::kTextControl));

    if (interpolate) {
        // Cleared first, so that a refused or failed blend cannot leave the last frame's
        // in-between image marked as ready.
        blend_ready = false;
        if (have_previous) {
            render::BlendStats stats{};
            const auto t0 = Clock::now();
            const bool accepted = render::blend_frames(previous, frame, blend_options, pairs, blended, stats);
            blend_ms += ms_since(t0);
            vertices_seen += stats.cur_vertices;
            vertices_paired += stats.paired_vertices;
            strips_unblended += stats.not_blended;
            // A refused pair of frames counts as a camera cut and draws no in-between image,
            // though its vertices are already in the totals above.
            if (!accepted) {
                camera_cuts += 1;
            } else if (blend_target.render(renderer, blended, geometry)) {
                blend_ready = true;
                blends_drawn += 1;
            }
        }
        // Copied only after the blend, which still needs the older frame, and before the draw, so
        // a failed draw does not hold it back. The copy goes field by field: a field not listed
        // here keeps its old value in previous.
        previous.vertices = frame.vertices;
        previous.lists = frame.lists;
        previous.modifiers = frame.modifiers;
        previous.z_min = frame.z_min;
        previous.z_max = frame.z_max;
        previous.strips = frame.strips;
        previous.sprites = frame.sprites;
        previous.orphan_vertices = frame.orphan_vertices;
        previous.skipped_params = frame.skipped_params;
        have_previous = true;
    }

    target_rebuilt = false;
    if (!target.render(renderer, frame, geometry)) {
        // A failure is printed once per run, so that a lasting one does not fill the log. The
        // frame is then neither written back nor counted in renders.
        if (!render_error_shown) {
            render_error_shown = true;
            std::fprintf(stderr, "render: %s\n", target.error.c_str());
        }
        return;
    }

    render::FramebufferInfo display;
    const bool described = render::describe_framebuffer(regs, display);
    render::FramebufferInfo out;
    // The size of the displayed framebuffer is used for the one being written, or 640 by 480 when
    // the registers describe no display.
    if (render::describe_write_framebuffer(regs, described ? display.width : 640, described ? display.height : 480,
                                           out)) {
        write_address = out.address;
        // Each address is listed once, so a guest that alternates between two buffers leaves two
        // entries. write_address keeps following the guest after the list is full.
        if (written_addresses.size() < kMaxWrittenAddresses &&
            std::find(written_addresses.begin(), written_addresses.end(), write_address) == written_addresses.end()) {
            written_addresses.push_back(write_address);
        }
        if (writeback) write_back(out, target.pixels());
    }
    renders += 1;
}

bool Live::write_back(const render::FramebufferInfo& out, const u32* pixels) {
    // A frame whose pixels cannot be had (the GPU ran past its time) is not
    // written back: there is nothing to write.
    if (pixels == nullptr) return false;
    // Widened to size_t before multiplying, so the product is not computed in 32 bits. The span
    // takes pixels to hold a whole image of the target's current size, such as 307200 values for
    // 640 by 480.
    const size_t count = size_t{target.width()} * target.height();
    if (!render::encode_framebuffer(out, std::span<const u32>(pixels, count), target.width(), target.height(),
                                    memory.vram, kVramBytes)) {
        return false;
    }
    written_back += 1;
    // The bytes lie interleaved in the 64-bit array, where textures are
    // keyed: drop what overlaps them there.
    u32 lo = 0;
    u32 hi = 0;
    if (!env_switch("ORVIK_NO_WRITEBACK_INVALIDATE", EnvReading::Set) && render::framebuffer_vram_range(out, lo, hi)) {
        textures_dropped += renderer.textures().invalidate_range(lo, hi, true);
    }
    return true;
}

WorkCounters Live::work_counters() {
    const render::vk::TextureCache& cache = renderer.textures();
    WorkCounters c;
    c.decoded = cache.made;
    c.pipelines = renderer.pipelines;
    // This time comes from the process-wide totals that the render hook adds to, not from a
    // counter in this object.
    c.render_ns = render_totals().ns;
    c.decode_ns = cache.decode_ns;
    return c;
}

std::string Live::report() {
    const render::vk::TextureCache& cache = renderer.textures();
    const render::TextureReplacer& r = cache.replacer;
    std::string out;
    char line[640];
    std::snprintf(line, sizeof line,
                  "window: %llu frames drawn (%llu with a background plane), %llu presented (%llu decoded from video "
                  "memory), %llu written back; textures %u decoded, %u failed, %u overwritten by a render, %llu palette "
                  "changes\n",
                  static_cast<ull>(renders), static_cast<ull>(backgrounds), static_cast<ull>(presents),
                  static_cast<ull>(vram_decodes), static_cast<ull>(written_back), cache.made, cache.failed,
                  cache.dropped, static_cast<ull>(palette_changes));
    out += line;
    if (!r.pack.empty() || !r.dump_dir.empty()) {
        std::snprintf(line, sizeof line,
                      "textures: %llu hashed (%.1f ms), %u replaced from the pack (%u failed to load, %.1f ms loading), "
                      "%u dumped (%.1f ms writing)\n",
                      static_cast<ull>(r.hashed), r.hash_ms, r.replaced, r.failed, r.load_ms, r.dumped, r.write_ms);
        out += line;
    }
    if (interpolate) {
        std::snprintf(line, sizeof line,
                      "interpolation: %llu blended frames drawn, %llu presented, %llu camera cuts; %.1f%% of vertices "
                      "paired, %llu strips not blended (implausible jump); %.2f ms per blend\n",
                      static_cast<ull>(blends_drawn), static_cast<ull>(blends_presented), static_cast<ull>(camera_cuts),
                      vertices_seen != 0 ? 100.0 * static_cast<f64>(vertices_paired) / static_cast<f64>(vertices_seen)
                                         : 0.0,
                      static_cast<ull>(strips_unblended),
                      blends_drawn != 0 && renders != 0 ? blend_ms / static_cast<f64>(renders) : 0.0);
        out += line;
    }
    out += pacing.report();
    out += display_sync.report();
    std::snprintf(line, sizeof line,
                  "textures: %u decoded in %.1f ms, uploads recorded in %.1f ms, %llu dropped because the guest rewrote "
                  "them\n",
                  cache.made, static_cast<f64>(cache.decode_ns) / 1e6, static_cast<f64>(cache.upload_ns) / 1e6,
                  static_cast<ull>(textures_dropped));
    out += line;
    if (have_image) out += "window: last shown " + shown.describe() + "\n";
    return out;
}

std::function<void(const std::vector<u32>&)> make_render_hook(Live& live,
                                                              std::function<void(const std::vector<u32>&)> previous) {
    // live is captured by reference, so the object must outlive every call of the hook.
    return [&live, previous = std::move(previous)](const std::vector<u32>& words) {
        // A guest register write got here, in the guest's floating-point
        // mode; the capture and the renderer are host code.
        fenv::HostScope host;
        if (previous) previous(words);
        // The clock starts after the previous hook has returned, so its work is not counted as
        // render time. The totals below also count a list whose drawing failed, which live.renders
        // leaves out.
        const auto t0 = Clock::now();
        live.render(words);
        RenderTotals& totals = render_totals();
        totals.ns += static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
        totals.renders += 1;
    };
}

}  // namespace orvik::driver
