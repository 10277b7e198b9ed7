#pragma once
// What the port's host extension hands to the launcher before the run and
// to the in-game overlay during it.

#include <functional>
#include <string>

#include "port/hud.h"
#include "port/port.h"
#include "port/settings.h"

namespace brisandle::frontend {

struct LaunchContext {
    Settings* settings = nullptr;      // the process-wide settings
    const PortInfo* port = nullptr;    // the registered description, or null
    std::string config;                // the title configuration found or given
    std::string exe_dir;               // folder of the executable
    std::string screenshot;            // --launcher-screenshot
    std::string screen;                // --launcher-screen, else --launcher-tab
    std::string version;               // the version line
    int width = 1280;                  // --launcher-size
    int height = 720;
};

// Built by the port's extension, every callback bound to it. Those that
// change rules or settings run on the guest thread (the overlay posts them
// there); set_editor_visible, take_snapshot and set_paused are called from
// the overlay thread directly.
struct OverlayContext {
    Settings* settings = nullptr;
    const PortInfo* port = nullptr;
    std::string config;
    std::string exe_dir;
    std::string version;
    std::function<void()> apply_settings;
    std::function<void(bool)> set_editor_visible;
    std::function<bool(hud::Snapshot&)> take_snapshot;
    std::function<void(const hud::Box&, hud::Edit)> edit_box;
    std::function<void()> save_overrides;
    std::function<void(bool)> set_paused;
    std::function<void(const hud::Box&, const std::string&)> set_anchor;
};

}  // namespace brisandle::frontend
