// The HUD overrides file is edited by hand and by the game: any bytes must
// read without a crash or undefined behaviour; a fault names a line the text
// has; and the rules read are written so that they read back without a fault
// to rules that write the same text again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "port/hud.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brisandle::hud;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Overrides o;
    std::string error;
    if (!o.read(text, "f", &error)) {
        if (error.rfind("f:", 0) != 0) __builtin_trap();
        const unsigned long line = std::stoul(error.substr(2));
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (line < 1 || line > lines) __builtin_trap();
    }
    for (const Override& rule : o.items) {
        if (!std::isfinite(rule.x0) || !std::isfinite(rule.y0) || !std::isfinite(rule.x1) || !std::isfinite(rule.y1)) {
            __builtin_trap();
        }
        for (size_t i = 0; i < rule.tcws.size(); ++i) {
            for (size_t k = i + 1; k < rule.tcws.size(); ++k) {
                if (rule.tcws[i] == rule.tcws[k]) __builtin_trap();
            }
        }
        (void)o.match(rule.x0, rule.y1, rule.tcws.empty() ? 0 : rule.tcws.back(), rule.full);
    }
    const std::string written = o.text();
    Overrides back;
    std::string more;
    if (!back.read(written, "w", &more) || !more.empty()) __builtin_trap();
    if (back.items.size() != o.items.size() || back.text() != written) __builtin_trap();
    for (size_t i = 0; i < o.items.size(); ++i) {
        if (back.items[i].anchor != o.items[i].anchor || back.items[i].full != o.items[i].full ||
            back.items[i].tcws != o.items[i].tcws) {
            __builtin_trap();
        }
    }
    return 0;
}
