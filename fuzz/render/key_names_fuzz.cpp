// Key names come from the player's bindings file: any text must look up
// without a crash, give a scancode SDL2 has, and a name that is written
// must read back as a key of that name.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "render/vk/key_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const int code = orvik::render::vk::key_from_name(name);
    if (code < 0 || code >= SDL_NUM_SCANCODES) __builtin_trap();
    if (SDL_GetError()[0] != '\0') __builtin_trap();
    const std::string written = orvik::render::vk::key_name(code);
    if (code == 0 && !written.empty()) __builtin_trap();
    if (!written.empty() && orvik::render::vk::key_name(orvik::render::vk::key_from_name(written)) != written) {
        __builtin_trap();
    }
    return 0;
}
