// The title configuration parser over arbitrary text: it must fail cleanly,
// never crash, and leave a message whenever it refuses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "translator/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvik::translator::GameConfig config;
    std::string error;
    if (!orvik::translator::parse_game_config(text, "base", config, error) && error.empty()) {
        std::abort();
    }
    return 0;
}
