// "pipeline_cache.bin" on lavapipe: written at the end of a renderer's life
// by a rename over the old file, its keys built again by the next one
// before any frame (the stencil-bit key with its bit), and ignored or
// half-used as its version and length say.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/gdrom/disc_fixture.h"
#include "tests/render/renderer_rig.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk::test {
namespace {

namespace fs = std::filesystem;

constexpr u32 kW = 32;
constexpr u32 kH = 32;

FrameGeometry geometry() {
    FrameGeometry g;
    g.width = kW;
    g.height = kH;
    return g;
}

// Three pipelines: an opaque polygon that may be shaded (key bit 13), one
// that may not, and a translucent one.
Frame three_pipelines() {
    FrameBuilder b;
    const u32 c = argb(255, 200, 100, 50);
    b.quad(0, 0, 0, 16, 16, 1.0f, {c, c, c, c}, kPcwShadow, isp_depth(kGreaterEqual), tsp_fog(kFogNone));
    b.quad(0, 16, 0, 32, 16, 1.0f, {c, c, c, c}, 0, isp_depth(kGreaterEqual), tsp_fog(kFogNone));
    b.quad(2, 0, 16, 32, 32, 2.0f, {c, c, c, c}, 0, isp_depth(kGreaterEqual), tsp_fog(kFogNone) | tsp_blend(4, 5));
    return b.frame;
}

u64 inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

PipelineCacheFile read_cache(const std::string& path) {
    PipelineCacheFile file;
    EXPECT_TRUE(parse_pipeline_cache(orvik::test::read_file(path), file)) << path;
    std::sort(file.keys.begin(), file.keys.end());
    return file;
}

class RenderVkPipelineCache : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start(kW, kH, error)) << error;
    }

    // A renderer's life: the cache file read, a frame drawn, the file
    // written as it is destroyed. Returns what it prepared.
    u32 run(const Frame& frame) {
        Renderer r;
        EXPECT_TRUE(r.create(rig.ctx, rig.target.render_pass)) << r.error;
        r.set_memory(rig.vram.data(), rig.vram.size(), rig.palette_ram.data(), rig.palette_format);
        r.use_pipeline_cache(path);
        EXPECT_EQ(r.cache_path(), path);
        const u32 prepared = r.prepared;
        EXPECT_EQ(r.pipelines, prepared) << "built before any frame";
        r.textures().begin_frame();
        EXPECT_TRUE(rig.target.render(r, frame, geometry())) << rig.target.error;
        EXPECT_TRUE(rig.finish()) << rig.target.error;
        r.destroy();
        EXPECT_TRUE(r.error.empty()) << r.error;
        return prepared;
    }

    RendererRig rig;
    orvik::test::TempDir dir{"pipeline_cache"};
    std::string path = dir / "pipeline_cache.bin";
};

TEST_F(RenderVkPipelineCache, WrittenByARenameAndPreparedByTheNextRun) {
    EXPECT_EQ(run(three_pipelines()), 0u) << "no file yet";
    const PipelineCacheFile first = read_cache(path);
    ASSERT_EQ(first.keys.size(), 3u);
    EXPECT_EQ(std::count_if(first.keys.begin(), first.keys.end(), [](u32 k) { return (k & kKeyStencil) != 0; }), 1)
        << "the shaded polygon's key keeps its stencil bit";
    // The old file is kept under a second name: it must come out untouched,
    // the new one being a file of its own renamed onto the path.
    const std::string kept = dir / "kept.bin";
    fs::create_hard_link(path, kept);
    const std::vector<u8> old_bytes = orvik::test::read_file(kept);
    const u64 old_inode = inode_of(path);

    EXPECT_EQ(run(three_pipelines()), 3u) << "every key of the file";
    EXPECT_NE(inode_of(path), old_inode) << "renamed over, not rewritten in place";
    EXPECT_EQ(orvik::test::read_file(kept), old_bytes);
    EXPECT_EQ(read_cache(path).keys, first.keys);
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
        EXPECT_TRUE(e.path().filename() == "pipeline_cache.bin" || e.path().filename() == "kept.bin")
            << "left behind: " << e.path();
    }
}

TEST_F(RenderVkPipelineCache, AnotherVersionIsIgnoredAndCutShortDataKeepsTheKeys) {
    const std::vector<u32> keys = {0x0E | kKeyStencil, 0x0E, 0x1206 | kKeyBlend};
    // Version 2: nothing is taken.
    std::vector<u8> bytes = pipeline_cache_bytes(keys, {});
    bytes[4] = 2;
    orvik::test::write_file(path, bytes);
    EXPECT_EQ(run(three_pipelines()), 0u);

    // A data length pointing past the end: the keys are built all the same,
    // with an empty driver cache; the file is then written whole.
    bytes = pipeline_cache_bytes(keys, {});
    const u32 length = 1000;
    std::memcpy(&bytes[12 + 4 * keys.size()], &length, 4);
    orvik::test::write_file(path, bytes);
    EXPECT_EQ(run(three_pipelines()), 3u);
    PipelineCacheFile file = read_cache(path);
    EXPECT_GE(file.keys.size(), 3u);

    // Garbage for the driver's data: the cache starts afresh.
    std::vector<u8> junk(64, 0xA5);
    orvik::test::write_file(path, pipeline_cache_bytes(keys, junk));
    EXPECT_EQ(run(three_pipelines()), 3u);
}

}  // namespace
}  // namespace orvik::render::vk::test
