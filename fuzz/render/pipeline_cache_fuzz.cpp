// "pipeline_cache.bin" is read from the player's folder at start-up: any
// bytes must neither crash nor read past the file, what is taken must fit
// in it, and what is taken written out again must read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "render/vk/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik;
    using namespace orvik::render::vk;
    PipelineCacheFile file;
    if (!parse_pipeline_cache(std::span<const u8>(data, size), file)) {
        if (!file.keys.empty() || !file.data.empty()) std::abort();
        return 0;
    }
    if (16 + 4 * u64{file.keys.size()} + file.data.size() > size) std::abort();
    for (u32 key : file.keys) {
        if (key > kKeyMask) std::abort();
    }
    PipelineCacheFile again;
    if (!parse_pipeline_cache(pipeline_cache_bytes(file.keys, file.data), again)) std::abort();
    if (again.keys != file.keys || again.data != file.data) std::abort();
    return 0;
}
