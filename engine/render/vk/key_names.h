#pragma once
// Keyboard key names as the bindings file keeps them. The file stores the
// names that SDL3 gives its scancodes; SDL2, which this build runs on, gives
// the same name for every scancode up to 257 but numbers and names the media
// keys above it differently, and has no number at all for some of SDL3's
// keys. The writer therefore spells every key as SDL3 does, and the reader
// takes SDL3's spelling and SDL2's alike, so a file written by either stays
// valid. Gamepad buttons and axes need no table: both versions use the same
// strings for them ("a", "dpup", "lefttrigger").

#include <string>
#include <string_view>

namespace orvik::render::vk {

// SDL3's name of the key behind an SDL2 scancode; "" when SDL3 has no name
// for that key (then nothing can be written that SDL3 would read back).
std::string key_name(int sdl2_scancode);

// The SDL2 scancode of a key name in SDL3's or SDL2's spelling, compared
// without regard to case as both SDLs do; 0 (SDL_SCANCODE_UNKNOWN) when
// neither knows it, or when the key exists only in SDL3. Leaves no SDL error
// behind.
int key_from_name(std::string_view name);

}  // namespace orvik::render::vk
