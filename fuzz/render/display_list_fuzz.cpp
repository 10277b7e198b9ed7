// Display lists are guest data: any stream of words must parse without a
// crash or undefined behaviour, and every polygon it yields must refer to
// vertices that exist. The input is the stream's little-endian words; a
// trailing part word is dropped. Each input is parsed twice into the same
// parser, as consecutive renders are, so reset is exercised too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/display_list.h"

namespace {

using namespace orvik;
using namespace orvik::render;

void check(const Frame& f) {
    for (const auto& list : f.lists) {
        for (const Polygon& p : list) {
            if (p.count < 3 || u64{p.first} + p.count > f.vertices.size()) __builtin_trap();
            (void)polygon_tiles(f, p);
        }
    }
    if (!f.lists[1].empty() || !f.lists[3].empty()) __builtin_trap();
    if (f.polygon_count() != u64{f.strips} + f.sprites) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DisplayList dl;
    std::vector<u32> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    for (int pass = 0; pass < 2; ++pass) {
        dl.reset();
        dl.feed_stream(words.data(), words.size());
        check(dl.frame);
        dl.close_list();
        check(dl.frame);
        Frame copy = dl.frame;
        if (copy.vertices.size() != dl.frame.vertices.size()) __builtin_trap();
    }
    return 0;
}
