// The whole CHD container from outside bytes: header, metadata chain, hunk
// map and the hunks it points to. Every input must open or fail with an
// error; no input may crash, hang or allocate without bound.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chd/chd.h"

namespace {

// The reader opens images by path: each input goes through one scratch
// file per process, removed when the process ends.
struct Scratch {
    std::string path;
    Scratch() {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/orvik_chd_fuzz_" + std::to_string(getpid()) + ".chd";
    }
    ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik;
    static const Scratch scratch;
    const std::string& path = scratch.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    chd::Chd image;
    if (!image.open(path)) {
        if (image.error().rfind(path + ": ", 0) != 0) __builtin_trap();  // errors name the file
        return 0;
    }
    std::vector<u8> meta;
    for (u32 tag : {chd::kTagCdTrack, chd::kTagCdTrack2, chd::kTagGdTrackOld, chd::kTagGdTrack})
        for (u32 i = 0; i < 4 && image.metadata(tag, i, meta); ++i) {
        }
    // Decode a bounded amount: a damaged header may claim large hunks.
    const chd::Header& h = image.header();
    std::vector<u8> hunk(h.hunk_bytes);
    const u64 budget = u64{8} << 20;
    for (u32 i = 0; i < h.hunk_count && u64{i + 1} * h.hunk_bytes <= budget; ++i) (void)image.read_hunk(i, hunk);
    return 0;
}
