#include "host/extension.h"

namespace orvik::host {

void Extension::adjust_args(std::vector<std::string>&) {}
s32 Extension::parse_arg(s32, s32, const char* const*) { return 0; }
void Extension::usage(std::FILE*) {}
void Extension::on_start(System&) {}
void Extension::on_vblank(System&) {}
void Extension::on_frame(render::Frame&) {}
void Extension::on_stop(System&, const char*) {}
bool Extension::wants_overlay() { return false; }
bool Extension::on_event(const void*) { return false; }
bool Extension::overlay_open() { return false; }
bool Extension::guest_paused() { return false; }
void Extension::on_paused_tick() {}
const u32* Extension::overlay_image(u32, u32, bool& fresh) {
    fresh = false;
    return nullptr;
}
void Extension::draw_overlay(u32*, u32, u32, u32, u32) {}

std::vector<Extension*>& extensions() {
    // Created on first use, so a Register in any module's static
    // initialisers finds it whatever the initialisation order.
    static std::vector<Extension*> list;
    return list;
}

Register::Register(Extension& extension) { extensions().push_back(&extension); }

}  // namespace orvik::host
