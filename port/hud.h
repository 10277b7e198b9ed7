#pragma once
// The title's HUD on a widened picture: rules that claim pieces of the
// 640 x 480 screen and say where they belong ("hud_overrides.ini", the
// port's beside its configuration and the player's in the settings folder),
// the outlines the HUD editor shows, and the correction that pins each HUD
// element to the left edge, the centre or the right edge.

#include <string>
#include <string_view>
#include <vector>

#include "port/port.h"
#include "port/types.h"

namespace orvik::render {
struct Frame;
}

namespace brisandle::hud {

enum class Anchor : u8 {
    auto_ = 0,  // decided by position
    left = 1,
    center = 2,
    right = 3,
    stretch = 4,  // left as the game draws it, widened with the picture
};

// "auto", "left", "center", "right", "stretch"; values outside 1..4 give "auto".
const char* name(Anchor anchor);
// One of the five exact names; false leaves anchor unchanged.
bool parse(std::string_view text, Anchor& anchor);

// One rule: a rectangle in 640 x 480 guest coordinates before correction,
// the texture words of the pieces meant (empty: any), and where they go.
struct Override {
    f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<u32> tcws;  // an untextured piece has the word 0
    Anchor anchor = Anchor::auto_;
    bool full = false;  // may also claim primitives wider than the port's max_width

    // Edges included; an empty tcws matches every word.
    bool covers(f32 x, f32 y, u32 tcw) const;
    bool operator==(const Override&) const = default;
};

// An ordered list: a later rule wins over an earlier one.
struct Overrides {
    std::vector<Override> items;
    // Stamped into every outline made from this list; changes whenever the
    // list does, so an edit naming a rule by its index in an older list can
    // be told apart (the Core keeps it).
    u64 generation = 0;

    // The index of the last rule (skipping those without full when
    // full_only) that covers the point and word; -1 when none does.
    int match(f32 x, f32 y, u32 tcw, bool full_only) const;

    // Appends the rules of the file. A file that is not there is no error.
    // On the first faulty line: error = "PATH:LINE: expected ...", false,
    // the rules of the lines before kept. A file that is there but cannot
    // be read (a folder, a FIFO, too large) is an error too.
    bool load(const std::string& path, std::string* error = nullptr);
    // The same over text, path naming it in the message.
    bool read(std::string_view text, const std::string& path, std::string* error = nullptr);
    // The file's text: three header lines, then one line per rule.
    std::string text() const;
    // Writes the file in one rename over the old one, making its folders.
    bool save(const std::string& path, std::string* error = nullptr) const;
};

// The most bytes an overrides file may hold.
inline constexpr u64 kMaxFileBytes = u64{1} << 20;

// One outline as the editor sees it.
struct Box {
    f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;                  // drawn now, after correction
    f32 src_x0 = 0, src_y0 = 0, src_x1 = 0, src_y1 = 0;  // before correction
    Anchor anchor = Anchor::stretch;  // the anchor applied; stretch for stretch groups and loose pieces
    bool in_hud = false;
    int override_index = -1;  // the rule that claimed it, in the list in force; -1 none
    std::vector<u32> tcws;    // its pieces' texture words, each once
    u64 generation = 0;       // of the rule list override_index points into
};

// What the editor receives.
struct Snapshot {
    std::vector<Box> pieces;  // every outline the editor can pick
    std::vector<Box> hud;     // one per corrected HUD primitive
    f32 aspect = 4.0f / 3.0f;
    bool edges = true;
    u64 serial = 0;
    u64 port_count = 0;
    u64 user_count = 0;
    bool unsaved = false;
    std::string status;
    std::string path;
    u64 generation = 0;  // of the rule list in force
};

enum class Edit : int { cycle_anchor = 0, reset = 1, add_to_hud = 2 };

struct Stats {
    u64 count = 0;  // primitives moved
};

// Recognises the HUD's primitives in frame, groups neighbouring ones into
// elements, anchors each and, when widescreen is set, squeezes its x
// coordinates back to 4:3 proportions around its anchor (aspect is the
// picture aspect in force). With a snapshot it also records the outlines.
void correct(orvik::render::Frame& frame, const PortInfo::HudRule& rule, f32 aspect, bool edges, bool widescreen,
             const Overrides& overrides, Snapshot* snapshot, Stats& stats);

}  // namespace brisandle::hud
