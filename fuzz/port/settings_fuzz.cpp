// The settings file is the player's own text: any bytes must read without a
// crash or undefined behaviour, and what is read must be written so that it
// reads back to the same values, written the same again. Whatever set
// accepts reads back too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "port/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using brisandle::Settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Settings s;
    s.read(text);
    const std::string written = s.text();
    Settings back;
    back.read(written);
    if (back.values != s.values || back.text() != written) __builtin_trap();
    for (const auto& [key, value] : s.values) {
        (void)s.get_bool(key, true);
        (void)s.get_int(key, 0);
        (void)s.get_float(key, 0);
        if (value != brisandle::trim(value)) __builtin_trap();
    }

    // The input's first line as a key, the rest as its value.
    const size_t cut = text.find('\n');
    const std::string key(text.substr(0, cut));
    const std::string value(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));
    Settings one;
    const bool stored = one.set(key, value);
    if (stored != (Settings::refusal(key, value) == nullptr)) __builtin_trap();
    if (stored) {
        Settings again;
        again.read(one.text());
        if (again.values != one.values) __builtin_trap();
    } else if (!one.values.empty() || one.dirty) {
        __builtin_trap();
    }
    return 0;
}
