#pragma once
// What differs between recompiled titles, gathered in one constant record
// that the title's own port file registers before main runs: its name, how
// far its picture may be widened, how its HUD is recognised on a widened
// picture, and its hooks. Beside it the registry keeps the port's version
// text and an optional window icon.

#include <cstddef>
#include <string>

#include "port/types.h"

namespace orvik {
class System;
}

namespace brisandle {

class Settings;

struct PortInfo {
    // How HUD primitives are recognised and how wide an override may be.
    struct HudRule {
        bool enabled = false;    // HUD correction and the editor's snapshots run at all
        u32 min_count = 2;       // a flat depth nearer than depth_limit is HUD only with this many
        f32 depth_limit = 1000;  // depth below which min_count applies
        f32 max_width = 600;     // widest HUD element in 640-wide guest units, and widest override
        u32 flags = 0;           // kPolygonsAsSprites
        f32 max_area = 0.6f;     // fraction of 640 x 480: a depth or primitive covering more is scenery
    };
    // flags bit 0: polygons count like sprites when HUD candidates are gathered.
    static constexpr u32 kPolygonsAsSprites = 1;

    const char* id = nullptr;     // the settings folder's name, the default configuration's stem
    const char* title = nullptr;  // shown in the start-up line and the version line
    u32 players = 1;              // controller cards offered (0 counts as 1, at most 4)
    // Told every vblank the picture aspect in force; its presence is what
    // lets a port widen its picture at all.
    void (*aspect_hook)(orvik::System&, float aspect) = nullptr;
    bool widescreen_render = false;  // the renderer draws the widened view itself
    f32 max_aspect = 4.0f / 3.0f;    // widest picture aspect (width / height)
    HudRule hud;
    void (*vblank_hook)(orvik::System&, Settings&) = nullptr;  // every vblank, after the aspect hook
    void (*start_hook)(orvik::System&, Settings&) = nullptr;   // once, before the guest runs
};

// The registered description, or null when no port registered one.
const PortInfo* port();

// Defined as a static object in the title's port file; a later
// registration replaces an earlier one.
class RegisterPort {
public:
    explicit RegisterPort(const PortInfo& info);
};

// A copy of text (null: empty) as the port's version.
void set_port_version(const char* text);
const std::string& port_version();

// Stores the pointer and size, not a copy: the bytes must outlive their use.
void set_port_icon(const unsigned char* data, size_t size);
// True, with both written, when a non-null pointer and a non-zero size are
// stored; otherwise the out-parameters are left alone.
bool port_icon(const unsigned char*& data, size_t& size);

}  // namespace brisandle
