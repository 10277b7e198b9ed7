#pragma once
// Port descriptions for the extension's tests: a plain 4:3 title, and a
// title that may widen its picture and has the HUD rule on, whose hooks
// record what they are told.

#include <string>
#include <vector>

#include "port/port.h"

namespace brisandle::test {

// What the hooks saw, in order: "aspect 1.778", "vblank", "start".
inline std::vector<std::string>& hook_log() {
    static std::vector<std::string> log;
    return log;
}

inline void record_aspect(orvik::System&, float aspect) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "aspect %.3f", static_cast<double>(aspect));
    hook_log().push_back(buf);
}
inline void record_vblank(orvik::System&, Settings&) { hook_log().push_back("vblank"); }
inline void record_start(orvik::System&, Settings&) { hook_log().push_back("start"); }

inline constexpr PortInfo kPlain = {.id = "plain", .title = "Plain Title", .players = 2};

inline constexpr PortInfo kWidening = {
    .id = "wide",
    .title = "Wide Title",
    .players = 4,
    .aspect_hook = record_aspect,
    .widescreen_render = true,
    .max_aspect = 32.0f / 9.0f,
    .hud = {.enabled = true, .min_count = 2, .depth_limit = 1000, .max_width = 600, .flags = 0, .max_area = 0.6f},
    .vblank_hook = record_vblank,
    .start_hook = record_start,
};

}  // namespace brisandle::test
