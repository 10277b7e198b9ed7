#pragma once
// The demo scene's texture file as the build made it (SCENE.TEX on the
// disc, games/demo/make_textures.py), read on the host: what the demo must
// have put into video memory and palette RAM, and what its serial output
// says about it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/types.h"
#include "tests/demo/console.h"

namespace orvik::test {

struct SceneTexture {
    std::string name;
    u32 tcw = 0;
    u32 tsp = 0;
    u32 offset = 0;  // of its data in the file
    u32 bytes = 0;
    u32 width = 0;  // the image's (a stride texture's line length)
    u32 height = 0;
    // Where it lies in video memory, in the 64-bit path's layout.
    u32 vram() const { return (tcw & 0x1FFFFF) << 3; }
};

struct ScenePalette {
    u32 first = 0;
    u32 count = 0;
    u32 offset = 0;
};

struct SceneFile {
    std::vector<u8> bytes;
    std::vector<SceneTexture> textures;
    std::vector<ScenePalette> palettes;

    u32 word(u32 offset) const {
        u32 v = 0;
        if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    // A texture's data as the file holds it, padded to 32 bytes as it is
    // uploaded.
    std::vector<u8> data(const SceneTexture& t) const {
        const u32 padded = (t.bytes + 31) & ~31u;
        if (t.offset + padded > bytes.size()) return {};
        return {bytes.begin() + t.offset, bytes.begin() + t.offset + padded};
    }
    const SceneTexture* texture(const std::string& name) const {
        for (const SceneTexture& t : textures) {
            if (t.name == name) return &t;
        }
        return nullptr;
    }
};

// The file off the built disc's tree; empty, with a failure, when it is not
// what make_textures.py writes.
inline SceneFile scene_file() {
    SceneFile f;
    f.bytes = read_whole(demo_file("tree/SCENE.TEX"));
    if (f.bytes.size() < 16 || std::memcmp(f.bytes.data(), "STEX", 4) != 0) {
        ADD_FAILURE() << "tree/SCENE.TEX is no texture file";
        return {};
    }
    const u32 textures = f.word(4);
    const u32 palettes = f.word(8);
    for (u32 i = 0; i < textures; ++i) {
        const u32 r = 16 + 32 * i;
        SceneTexture t;
        const char* name = reinterpret_cast<const char*>(f.bytes.data() + r);
        t.name.assign(name, std::find(name, name + 8, '\0'));
        t.tcw = f.word(r + 8);
        t.tsp = f.word(r + 12);
        t.offset = f.word(r + 16);
        t.bytes = f.word(r + 20);
        t.width = f.word(r + 24);
        t.height = f.word(r + 28);
        f.textures.push_back(t);
    }
    for (u32 i = 0; i < palettes; ++i) {
        const u32 r = 16 + 32 * textures + 16 * i;
        f.palettes.push_back({f.word(r), f.word(r + 4), f.word(r + 8)});
    }
    return f;
}

}  // namespace orvik::test
