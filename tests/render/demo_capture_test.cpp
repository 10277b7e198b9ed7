// Texture dumps and frame interpolation on the demo scene's captures
// (games/demo/make_captures.cmake): three consecutive display lists in
// which only the punch-through sprite moves, and the video memory and
// registers beside the first.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/display_list.h"
#include "render/interpolate.h"
#include "render/texture.h"
#include "render/texture_hash.h"
#include "render/texture_replacer.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::render {
namespace {

namespace fs = std::filesystem;

// Parses three captured display lists into Frames and uses them in two ways: neighbouring frames
// are blended, and the textures their polygons name are hashed, decoded and dumped. capture()
// yields raw bytes, words_of() regroups them and frame() runs the words through DisplayList. The
// texture test must finish dumping before the folder is opened as a pack, and its maps keyed by
// hash carry the expected texels and descriptions from the first half to the checks in the second.
std::vector<u8> capture(const std::string& name) { return test::read_file(std::string(ORVIK_DEMO_CAPTURES) + "/" + name); }

// The division rounds down, so one to three trailing bytes are dropped: 10 bytes give 2 words.
// Bytes are copied in host order.
std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// The number is padded to three digits, so 1 reads scene.ta.001. close_list() is not called, so a
// strip left open at the capture's end would be missing from the returned frame.
Frame frame(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "scene.ta.%03d", n);
    const std::vector<u32> words = words_of(capture(name));
    DisplayList list;
    list.feed_stream(words.data(), words.size());
    return list.frame;
}

constexpr u32 kPcwTexture = 1u << 3;

TEST(DemoCaptureInterpolation, ConsecutiveRendersBlendOnlyTheMovingSprite) {
    for (int n = 1; n < 3; ++n) {
        SCOPED_TRACE(n);
        const Frame prev = frame(n - 1);
        const Frame cur = frame(n);
        ASSERT_EQ(cur.lists[4].size(), 1u);
        std::vector<StripPair> pairs;
        Frame out;
        BlendStats stats;
        ASSERT_TRUE(blend_frames(prev, cur, BlendOptions{}, pairs, out, stats));
        EXPECT_EQ(stats.pairs, static_cast<u32>(cur.polygon_count())) << "every strip pairs";
        EXPECT_EQ(stats.paired_vertices, stats.cur_vertices);
        EXPECT_EQ(stats.cur_vertices, static_cast<u32>(cur.vertices.size()));
        // The figure must be exactly zero although `moved` is required to be true below, so one
        // moving sprite does not register in it.
        EXPECT_EQ(stats.motion, 0.0f) << "the scene stands still but for one sprite";
        EXPECT_EQ(stats.not_blended, 0u);
        EXPECT_EQ(stats.blended, stats.pairs);

        // The sprite lies halfway; every other vertex is the current one.
        const Polygon& sprite = cur.lists[4][0];
        const Polygon& was = prev.lists[4][0];
        ASSERT_EQ(sprite.count, 4u);
        bool moved = false;
        for (u32 i = 0; i < sprite.count; ++i) {
            // Each frame has its own index for the sprite's first vertex. The blended frame is
            // laid out like the current one, so it shares `sprite.first`.
            const Vertex& p = prev.vertices[was.first + i];
            const Vertex& c = cur.vertices[sprite.first + i];
            const Vertex& o = out.vertices[sprite.first + i];
            moved = moved || p.x != c.x || p.y != c.y;
            // The comparison is exact, so the formula matters: a different way of averaging could
            // round differently. From 10 to 14 it gives 12.
            EXPECT_EQ(o.x, p.x + (c.x - p.x) * 0.5f);
            EXPECT_EQ(o.y, p.y + (c.y - p.y) * 0.5f);
            EXPECT_EQ(o.u, c.u);
        }
        // Without this a sprite at rest would pass the halfway checks trivially.
        EXPECT_TRUE(moved);
        for (size_t v = 0; v < cur.vertices.size(); ++v) {
            if (v >= sprite.first && v < sprite.first + sprite.count) continue;
            ASSERT_EQ(std::memcmp(&out.vertices[v], &cur.vertices[v], sizeof(Vertex)), 0) << "vertex " << v;
        }
    }
}

// The scene's seven textures (twiddled, VQ, pal4, pal8, mipmapped, stride,
// punch-through) are hashed, dumped once each however many renders use
// them, and the dump folder read back as a pack gives the decoded texels.
// The hashes in the file names are what xxhsum says of the records.
TEST(DemoCaptureTextures, DumpedOnceEachAndReadBackAsAPack) {
    const std::vector<u8> vram = capture("scene.ta.000.vram");
    const std::vector<u32> regs = words_of(capture("scene.ta.000.vram.regs"));
    // Guards the indexing below: byte offset 0x1000 is word 1024 and 0x108 is word 66.
    ASSERT_EQ(regs.size(), 2048u);
    std::vector<u32> palette(kPaletteSize);
    unpack_palette(regs.data() + 0x1000 / 4, regs[0x108 / 4] & 3, palette.data());
    const u32 pitch = texture_stride_pitch(regs[0x0E4 / 4]);

    test::TempDir dir("demo_texture_dump");
    TextureReplacer dumper;
    std::string error;
    ASSERT_TRUE(dumper.set_dump_dir(dir / "dump", error)) << error;
    std::map<u64, std::vector<u32>> decoded;
    std::map<u64, TextureInfo> infos;
    std::set<std::string> formats;
    for (int n = 0; n < 3; ++n) {
        // Binding to a data member keeps the temporary Frame alive for the whole loop.
        for (const std::vector<Polygon>& list : frame(n).lists) {
            for (const Polygon& p : list) {
                if ((p.pcw & kPcwTexture) == 0) continue;
                TextureInfo info;
                ASSERT_TRUE(describe_texture(p.tcw, p.tsp, pitch, info));
                u64 hash = 0;
                ASSERT_TRUE(texture_hash(info, vram.data(), vram.size(), palette.data(), hash)) << info.describe();
                std::vector<u32> texels;
                ASSERT_TRUE(decode_texture(info, vram.data(), vram.size(), palette.data(), texels));
                dumper.dump(info, hash, texels);
                decoded[hash] = texels;
                infos[hash] = info;
                formats.insert(texture_format_name(info));
            }
        }
    }
    EXPECT_EQ(decoded.size(), 7u);
    EXPECT_EQ(dumper.dumped, 7u);
    // Six names for seven textures, since two of them share a format name.
    EXPECT_EQ(formats, (std::set<std::string>{"1555", "565", "vq565", "pal4", "pal8", "4444mm"}))
        << "the formats the scene uses";

    // xxhsum over the records gives the names' hashes.
    std::vector<std::string> args = {"-H64"};
    std::map<std::string, u64> by_file;
    for (const auto& [hash, info] : infos) {
        const std::string path = dir / ("record-" + std::to_string(by_file.size()));
        test::write_file(path, texture_hash_input(info, vram.data(), vram.size(), palette.data()));
        args.push_back(path);
        by_file[path] = hash;
    }
    const test::ProgramRun run = test::run_program(dir, "/usr/bin/xxhsum", args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    size_t checked = 0;
    // Each output line is split at white space into digits and path, so the temporary directory's
    // path must contain none.
    for (std::string hex, path; lines >> hex >> path; ++checked) {
        u64 named = 0;
        ASSERT_TRUE(parse_texture_file_name("_" + hex + ".png", named)) << hex;
        EXPECT_EQ(named, by_file.at(path));
        EXPECT_TRUE(fs::exists(dir / ("dump/" + texture_file_name(infos.at(named), named))));
    }
    // Empty output would skip the loop and pass unnoticed without this count.
    EXPECT_EQ(checked, infos.size());

    // A second replacer, so the images come from the dumped files and not from state the dumper
    // holds.
    TextureReplacer pack;
    ASSERT_TRUE(pack.open_pack(dir / "dump", error)) << error;
    EXPECT_EQ(pack.pack.size(), 7u);
    for (const auto& [hash, texels] : decoded) {
        const png::Image* image = pack.find(infos.at(hash), hash);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, infos.at(hash).width);
        EXPECT_EQ(image->pixels, texels);
    }
    EXPECT_EQ(pack.failed, 0u);
}

}  // namespace
}  // namespace orvik::render
