// Decodes hunks of a CHD one after another, as a disc read does, for timing
// the whole process against other tools on the same file.
// Usage: chd_decode IMAGE [OUTPUT] [FIRST_HUNK COUNT]
// With OUTPUT, writes the logical data of the decoded hunks there (the tail
// of the last hunk past the logical size left out).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chd/chd.h"

int main(int argc, char** argv) {
    using namespace orvik;
    if (argc < 2) {
        std::fprintf(stderr, "usage: chd_decode IMAGE [OUTPUT|-] [FIRST_HUNK COUNT]\n");
        return 2;
    }
    chd::Chd image;
    if (!image.open(argv[1])) {
        std::fprintf(stderr, "chd_decode: %s\n", image.error().c_str());
        return 1;
    }
    const chd::Header& h = image.header();
    std::FILE* out = nullptr;
    if (argc > 2 && std::string(argv[2]) != "-") {
        out = std::fopen(argv[2], "wb");
        if (!out) {
            std::fprintf(stderr, "chd_decode: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    u32 first = 0, count = h.hunk_count;
    if (argc > 4) {
        first = static_cast<u32>(std::strtoul(argv[3], nullptr, 10));
        count = static_cast<u32>(std::strtoul(argv[4], nullptr, 10));
    }
    std::vector<u8> hunk(h.hunk_bytes);
    u64 checksum = 0;
    for (u32 i = first; i < first + count && i < h.hunk_count; ++i) {
        if (!image.read_hunk(i, hunk)) {
            std::fprintf(stderr, "chd_decode: %s\n", image.error().c_str());
            return 1;
        }
        checksum += hunk[i % h.hunk_bytes];
        if (out) {
            const u64 at = u64{i} * h.hunk_bytes;
            const u64 keep = std::min<u64>(h.hunk_bytes, h.logical_bytes - at);
            std::fwrite(hunk.data(), 1, keep, out);
        }
    }
    if (out) std::fclose(out);
    std::printf("chd_decode: %u hunks (%llu)\n", count, static_cast<unsigned long long>(checksum));
    return 0;
}
