// The bindings file is the player's own text, edited by hand as often as by
// the menus: any bytes must read without a crash or undefined behaviour. The
// reader always gives a complete table; every error is one whole line naming
// its line number; and whatever was read is written so that it reads back to
// the same table with no error at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "render/bindings.h"

namespace {

using namespace orvik::render;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string errors;
    const Bindings b = Bindings::from_text(text, &errors);
    if (b.deadzone < 0 || b.deadzone > 90) __builtin_trap();
    if (!(Bindings::from_text(text, nullptr) == b)) __builtin_trap();

    // No more error lines than lines, each "line N: ..." and ending the text.
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    size_t error_lines = 0;
    for (size_t at = 0; at < errors.size();) {
        const size_t end = errors.find('\n', at);
        if (end == std::string::npos) __builtin_trap();
        if (!starts_with(std::string_view(errors).substr(at), "line ")) __builtin_trap();
        ++error_lines;
        at = end + 1;
    }
    if (error_lines > lines) __builtin_trap();

    for (const DeviceBindings* table : {&b.keyboard, &b.gamepad}) {
        for (const auto* slots : {&table->primary, &table->secondary}) {
            for (const Binding& binding : *slots) {
                if (binding.kind == Binding::Kind::none) {
                    if (!binding.text().empty() || binding.label() != "--") __builtin_trap();
                    continue;
                }
                if (binding.name.empty() || binding.name.find('\n') != std::string::npos) __builtin_trap();
                if (binding.direction != 1 && binding.direction != -1) __builtin_trap();
                Binding again;
                if (!Binding::parse(binding.text(), again) || !(again == binding)) __builtin_trap();
            }
        }
    }

    std::string more;
    const std::string written = b.to_text();
    if (!(Bindings::from_text(written, &more) == b) || !more.empty()) __builtin_trap();
    if (b.to_text() != written) __builtin_trap();
    return 0;
}
