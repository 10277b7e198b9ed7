#pragma once
// The run driver's one seam for host code: an extension registers itself
// before main runs and is then called at fixed points of start-up, of every
// vertical blank, frame and window event, and at the stop.

#include <cstdio>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik {
class System;
namespace render {
struct Frame;
}
}  // namespace orvik

namespace orvik::host {

// The declaration order is the slot order of the virtual operations. Every
// operation but name has a body that does nothing (or declines), so an
// extension overrides only what it uses.
class Extension {
public:
    virtual ~Extension() = default;

    virtual const char* name() const = 0;

    // The whole command line, program name first; the extension may rewrite it.
    virtual void adjust_args(std::vector<std::string>& args);

    // An argument the run driver does not know, at argv[index]. Returns how
    // many arguments it consumed (the option included); below 1 declines.
    virtual s32 parse_arg(s32 index, s32 count, const char* const* argv);

    // Printed after the run driver's own usage text.
    virtual void usage(std::FILE* stream);

    virtual void on_start(System& system);
    virtual void on_vblank(System& system);
    // A parsed frame before its textures are resolved; may be changed in place.
    virtual void on_frame(render::Frame& frame);
    virtual void on_stop(System& system, const char* reason);

    virtual bool wants_overlay();
    // One SDL event; true when the extension consumed it.
    virtual bool on_event(const void* event);
    virtual bool overlay_open();
    virtual bool guest_paused();
    virtual void on_paused_tick();
    // width x height 32-bit pixels, or null when there is no image; fresh is
    // set when the image changed since the last call.
    virtual const u32* overlay_image(u32 width, u32 height, bool& fresh);
    virtual void draw_overlay(u32* pixels, u32 frame_width, u32 frame_height, u32 window_width,
                              u32 window_height);
};

// The registered extensions in registration order. The list does not own
// them; each is a static object of the module that defines it.
std::vector<Extension*>& extensions();

// Defined as a static beside an extension object, so that the extension is
// registered during static initialisation:
//   static Mine mine;
//   static orvik::host::Register reg(mine);
class Register {
public:
    explicit Register(Extension& extension);
};

}  // namespace orvik::host
