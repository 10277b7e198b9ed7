#pragma once
// The port framework's one host extension, "brisandle", registered with the
// run driver before main runs. Before option parsing it decides whether the
// launcher opens, loads the settings, finds the title configuration and
// turns the player's settings into run options; during the run it keeps the
// picture aspect in step with the window, sharpens 2D art, corrects the HUD
// on a widened picture, feeds the HUD editor and saves the settings at the
// stop. What it offers beyond the extension interface is here.

#include <string>

#include "port/frontend/context.h"
#include "port/types.h"

namespace brisandle {

// "brisandle 0.1.0", then, for a registered title, two spaces, a middle dot,
// two spaces, the title and the port version when there is one.
std::string version_line();

// Whether the picture may be widened: only for a port with an aspect hook,
// then as the settings aspect (or the older widescreen) say.
bool expanded_aspect();

// The ratio --aspect W:H asked for when wider than 4:3, else 0.
f32 forced_aspect();
// The picture aspect in force: 4:3 until the start-up or a steady window
// widens it.
f32 current_aspect();

// The context the in-game overlay is built from, its callbacks bound to the
// extension.
frontend::OverlayContext overlay_context();

// The executable's folder is where the default title configuration is looked
// for: the running executable's own, unless a test names another here
// (empty: the running executable's again).
void set_exe_dir(const std::string& folder);
std::string exe_dir();

}  // namespace brisandle
