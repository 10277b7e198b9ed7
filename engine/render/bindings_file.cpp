// The bindings file on disk: where it lives and how it is replaced. Kept apart
// from the text handling, which needs neither SDL nor the file system.

#include <SDL.h>

#include <span>

#include "maple/card_file.h"
#include "render/bindings.h"

namespace orvik::render {

bool write_bindings_file(const std::string& path, const Bindings& bindings, std::string& error) {
    const std::string text = bindings.to_text();
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(text.data()), text.size());
    // The writer the memory card uses: a temporary file beside the old one,
    // synced, then renamed over it.
    return maple::replace_file(path, bytes, error);
}

namespace vk {

std::string default_bindings_path() {
    // Needs no SDL_Init. SDL makes the folder and ends the text with a
    // separator; it gives null when the system has no per-user folder (no
    // XDG_DATA_HOME and no HOME here).
    char* folder = SDL_GetPrefPath("orvik-recomp", "orvik-recomp");
    if (folder == nullptr) {
        SDL_ClearError();
        return {};
    }
    std::string path = std::string(folder) + "bindings.txt";
    SDL_free(folder);
    return path;
}

}  // namespace vk

}  // namespace orvik::render
