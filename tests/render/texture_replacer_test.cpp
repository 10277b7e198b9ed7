// Texture packs (folders of PNG files made here by ImageMagick) and dumps.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "render/png/png.h"
#include "render/texture.h"
#include "render/texture_hash.h"
#include "render/texture_replacer.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/file_limit.h"

namespace orvik::render {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConvert = "/usr/bin/convert";

TextureInfo texture(u32 side_code_w, u32 side_code_h) {
    TextureInfo info;
    describe_texture(1u << 27, side_code_w << 3 | side_code_h, 0, info);  // 565, 8 << code per side
    return info;
}

std::string hex_name(const std::string& prefix, u64 hash) {
    char text[32];
    std::snprintf(text, sizeof text, "_%016llx.png", static_cast<unsigned long long>(hash));
    return prefix + text;
}

class TexturePack : public ::testing::Test {
protected:
    test::TempDir dir_{"texture_pack"};

    // A w x h PNG of one colour made by ImageMagick.
    void picture(const std::string& path, u32 w, u32 h, const std::string& colour) {
        fs::create_directories(fs::path(path).parent_path());
        const test::ProgramRun run = test::run_program(
            dir_, kConvert, {"-size", std::to_string(w) + "x" + std::to_string(h), "xc:" + colour, "PNG32:" + path});
        ASSERT_EQ(run.status, 0) << kConvert << " (imagemagick, tools/setup): " << run.err;
    }
    std::string pack() const { return dir_ / "pack"; }
};

TEST_F(TexturePack, IndexesTheFolderAndLoadsPicturesWhenFirstAsked) {
    picture(pack() + "/" + hex_name("16x16_565", 0x11), 16, 16, "red");
    picture(pack() + "/stage/one/" + hex_name("ground", 0x22), 32, 32, "#0000FF");
    picture(pack() + "/stage/" + hex_name("CAPS", 0xABCDEF), 8, 8, "lime");
    picture(pack() + "/not-a-texture.png", 8, 8, "red");
    test::write_file(pack() + "/readme.txt", {'h', 'i'});
    fs::create_directories(pack() + "/" + hex_name("folder", 0x33));  // a folder of that name is no file

    TextureReplacer r;
    EXPECT_FALSE(r.active());
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.open_pack(pack(), error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(r.active());
    ASSERT_EQ(r.pack.size(), 3u);
    EXPECT_EQ(r.pack.at(0x22), fs::path(pack() + "/stage/one/" + hex_name("ground", 0x22)));
    EXPECT_EQ(r.pack.count(0xABCDEF), 1u);
    EXPECT_TRUE(r.loaded.empty()) << "nothing is decoded before it is asked for";
    EXPECT_EQ(r.load_ms, 0.0);

    // First use reads and keeps the picture; later uses do not read the file.
    const png::Image* red = r.find(texture(1, 1), 0x11);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->width, 16u);
    EXPECT_EQ(red->pixels.size(), 256u);
    EXPECT_EQ(red->pixels[0], 0xFF0000FFu);  // RGBA, red in the low byte
    EXPECT_EQ(r.held_bytes, 16u * 16 * 4);
    EXPECT_EQ(r.loaded.size(), 1u);
    fs::remove(r.pack.at(0x11));
    EXPECT_EQ(r.find(texture(1, 1), 0x11), red);
    const png::Image* blue = r.find(texture(2, 2), 0x22);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->pixels[1023], 0xFFFF0000u);
    EXPECT_EQ(r.find(texture(1, 1), 0x11), red) << "kept pictures stay where they are";
    EXPECT_EQ(r.held_bytes, (256u + 1024u) * 4);
    EXPECT_EQ(r.find(texture(1, 1), 0x44), nullptr) << "a hash not in the pack";
    EXPECT_EQ(r.failed, 0u);

    // A second folder adds to the index.
    picture(dir_ / ("more/" + hex_name("x", 0x44)), 8, 8, "white");
    ASSERT_TRUE(r.open_pack(dir_ / "more", error)) << error;
    EXPECT_EQ(r.pack.size(), 4u);
    EXPECT_NE(r.find(texture(0, 0), 0x44), nullptr);
}

TEST_F(TexturePack, RepeatsStretchesAndBadFiles) {
    // Three files of one hash: one is indexed, two repeats are reported.
    picture(pack() + "/a/" + hex_name("first", 0x77), 8, 8, "red");
    picture(pack() + "/b/" + hex_name("second", 0x77), 8, 8, "red");
    picture(pack() + "/" + hex_name("third", 0x77), 8, 8, "red");
    // Not the texture's shape: used, but stretched.
    picture(pack() + "/" + hex_name("wide", 0x88), 64, 16, "red");
    // Broken files: not a PNG at all, a PNG cut short.
    test::write_file(pack() + "/" + hex_name("text", 0x99), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    picture(pack() + "/" + hex_name("cut", 0xAA), 8, 8, "red");
    std::vector<u8> bytes = test::read_file(pack() + "/" + hex_name("cut", 0xAA));
    bytes.resize(bytes.size() - 20);
    test::write_file(pack() + "/" + hex_name("cut", 0xAA), bytes);

    TextureReplacer r;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.open_pack(pack(), error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "texture pack: 2 files repeat a hash already in the pack; ignored\n");
    EXPECT_EQ(r.pack.size(), 4u);

    testing::internal::CaptureStderr();
    EXPECT_NE(r.find(texture(3, 3), 0x88), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "texture pack: " + hex_name("wide", 0x88) + " is 64x16, the original is 64x64; it will be stretched\n");
    testing::internal::CaptureStderr();
    EXPECT_NE(r.find(texture(4, 2), 0x88), nullptr) << "already loaded: no second warning";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    for (const auto& [hash, name] : {std::pair{0x99ull, "text"}, std::pair{0xAAull, "cut"}}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.find(texture(0, 0), hash), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("texture pack: " + r.pack.at(hash).string() + ": png: ", 0), 0u) << said;
        EXPECT_EQ(said.back(), '\n');
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.find(texture(0, 0), hash), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "reported once; the file is not read again";
    }
    EXPECT_EQ(r.failed, 2u);
    EXPECT_EQ(r.held_bytes, 64u * 16 * 4);
}

TEST_F(TexturePack, PicturesBeyondTheBudgetAreNotKept) {
    picture(pack() + "/" + hex_name("a", 1), 16, 16, "red");     // 1 KiB of pixels
    picture(pack() + "/" + hex_name("b", 2), 16, 16, "lime");
    picture(pack() + "/" + hex_name("c", 3), 8, 8, "blue");      // 256 bytes
    TextureReplacer r;
    r.budget = 1024 + 512;
    std::string error;
    ASSERT_TRUE(r.open_pack(pack(), error)) << error;

    const png::Image* a = r.find(texture(1, 1), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(r.held_bytes, 1024u);
    // b does not fit: it is the spare, good until the next call, and read
    // again each time it is asked for.
    const png::Image* b = r.find(texture(1, 1), 2);
    ASSERT_EQ(b, &r.spare);
    EXPECT_EQ(b->pixels[0], 0xFF00FF00u);
    EXPECT_EQ(r.held_bytes, 1024u);
    EXPECT_EQ(r.loaded.count(2), 0u);
    // c still fits beside a, exactly at the budget.
    r.budget = 1024 + 256;
    const png::Image* c = r.find(texture(0, 0), 3);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, &r.spare);
    EXPECT_EQ(r.held_bytes, 1280u);
    const f64 loading = r.load_ms;
    EXPECT_EQ(r.find(texture(1, 1), 2), &r.spare);
    EXPECT_GT(r.load_ms, loading) << "read again";
    EXPECT_EQ(r.find(texture(1, 1), 1), a);
    EXPECT_EQ(r.failed, 0u);
}

TEST_F(TexturePack, LinksToFilesAreFollowedLinksToFoldersAreNot) {
    picture(pack() + "/" + hex_name("in", 0x10), 8, 8, "red");
    picture(dir_ / ("outside/" + hex_name("linked-file", 0x20)), 8, 8, "red");
    picture(dir_ / ("outside/sub/" + hex_name("behind-folder-link", 0x30)), 8, 8, "red");
    fs::create_symlink(dir_ / ("outside/" + hex_name("linked-file", 0x20)), pack() + "/" + hex_name("link", 0x20));
    fs::create_directory_symlink(dir_ / "outside/sub", pack() + "/sub-link");
    // A cycle: a link back to the pack, and one to its own folder.
    fs::create_directory_symlink(pack(), pack() + "/loop");
    fs::create_directories(pack() + "/deep");
    fs::create_directory_symlink(".", pack() + "/deep/self");
    fs::create_symlink(dir_ / "nowhere.png", pack() + "/" + hex_name("dangling", 0x40));

    TextureReplacer r;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.open_pack(pack(), error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the cycle met no file twice";
    EXPECT_EQ(r.pack.size(), 2u);
    EXPECT_EQ(r.pack.count(0x10), 1u);
    EXPECT_EQ(r.pack.count(0x20), 1u);
    EXPECT_NE(r.find(texture(0, 0), 0x20), nullptr);
}

// What a walk made by an unprivileged process reports (root reads every
// folder whatever its mode, so the child drops to "nobody" when it is root).
struct WalkResult {
    bool ok = false;
    size_t indexed = 0;
    std::string error;
};

WalkResult walk_unprivileged(const std::string& folder) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        TextureReplacer r;
        std::string error;
        const bool ok = r.open_pack(folder, error);
        const std::string out = std::string(ok ? "1" : "0") + std::to_string(r.pack.size()) + "\n" + error;
        if (write(pipefd[1], out.data(), out.size()) < 0) _exit(2);
        _exit(0);
    }
    close(pipefd[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    WalkResult w;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
        w.error = "the child failed";
        return w;
    }
    const size_t line = out.find('\n');
    w.ok = out[0] == '1';
    w.indexed = std::stoul(out.substr(1, line - 1));
    w.error = out.substr(line + 1);
    return w;
}

TEST_F(TexturePack, FolderProblems) {
    TextureReplacer r;
    std::string error;
    test::write_file(dir_ / "file", {1});
    EXPECT_FALSE(r.open_pack(dir_ / "file", error));
    EXPECT_EQ(error, "not a directory: " + dir_ / "file");
    EXPECT_FALSE(r.open_pack(dir_ / "missing", error));
    EXPECT_EQ(error, "not a directory: " + dir_ / "missing");
    EXPECT_FALSE(r.active());

    // A subfolder that may not be read is passed over; the rest is indexed.
    picture(pack() + "/" + hex_name("open", 1), 8, 8, "red");
    picture(pack() + "/private/" + hex_name("closed", 2), 8, 8, "red");
    ASSERT_EQ(chmod((pack() + "/private").c_str(), 0), 0);
    WalkResult w = walk_unprivileged(pack());
    EXPECT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.indexed, 1u);
    // The pack folder itself may not be: that is an error, not an empty pack.
    ASSERT_EQ(chmod(pack().c_str(), 0), 0);
    w = walk_unprivileged(pack());
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.indexed, 0u);
    EXPECT_EQ(w.error, "cannot read " + pack() + ": Permission denied");
    chmod(pack().c_str(), 0755);
    chmod((pack() + "/private").c_str(), 0755);
}

// --- Dumps ---

std::vector<u32> texels_for(const TextureInfo& info, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> t(size_t{info.width} * info.height);
    for (u32& x : t) x = static_cast<u32>(rng());
    return t;
}

TEST_F(TexturePack, DumpsAreWrittenOncePerHashAndFormAPack) {
    const std::string dumps = dir_ / "new/nested/dumps";
    TextureReplacer r;
    std::string error;
    ASSERT_TRUE(r.set_dump_dir(dumps, error)) << error;
    EXPECT_TRUE(fs::is_directory(dumps));
    EXPECT_TRUE(r.active());

    const TextureInfo a = texture(2, 1);  // 32 x 16
    const TextureInfo b = texture(0, 0);
    const std::vector<u32> ta = texels_for(a, 1);
    r.dump(a, 0x1234, ta);
    r.dump(a, 0x1234, texels_for(a, 2));  // the same hash again: nothing
    r.dump(b, 0x5678, texels_for(b, 3));
    r.dump(b, 0x9999, std::vector<u32>(63));  // fewer texels than the texture has: nothing
    EXPECT_EQ(r.dumped, 2u);
    const std::string path_a = dumps + "/" + texture_file_name(a, 0x1234);
    EXPECT_EQ(fs::path(path_a).filename(), "32x16_565_0000000000001234.png");
    png::Image back;
    std::string why;
    ASSERT_TRUE(png::read_file(path_a, back, &why)) << why;
    EXPECT_EQ(back.width, 32u);
    EXPECT_EQ(back.pixels, ta);
    EXPECT_EQ(std::distance(fs::directory_iterator(dumps), fs::directory_iterator()), 2);
    r.dump(b, 0x9999, texels_for(b, 4));  // with its texels it is written after all
    EXPECT_EQ(r.dumped, 3u);

    // A later run takes the files there as dumped, not a file that a write
    // cut short left under its temporary name.
    test::write_file(dumps + "/" + texture_file_name(b, 0xDEAD) + ".tmp4242-0", {1, 2, 3});
    const auto written = fs::last_write_time(path_a);
    TextureReplacer later;
    ASSERT_TRUE(later.set_dump_dir(dumps, error)) << error;
    EXPECT_EQ(later.dumped_hashes.size(), 3u);
    later.dump(a, 0x1234, texels_for(a, 5));
    later.dump(b, 0xDEAD, texels_for(b, 6));
    EXPECT_EQ(later.dumped, 1u);
    EXPECT_EQ(fs::last_write_time(path_a), written);
    EXPECT_TRUE(fs::exists(dumps + "/" + texture_file_name(b, 0xDEAD)));

    // The dump folder is a pack.
    TextureReplacer pack;
    ASSERT_TRUE(pack.open_pack(dumps, error)) << error;
    EXPECT_EQ(pack.pack.size(), 4u);
    const png::Image* got = pack.find(a, 0x1234);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->pixels, ta);
}

TEST_F(TexturePack, DumpFolderProblems) {
    test::write_file(dir_ / "file", {1});
    TextureReplacer r;
    std::string error;
    EXPECT_FALSE(r.set_dump_dir(dir_ / "file", error));
    EXPECT_EQ(error, "cannot create " + dir_ / "file");
    EXPECT_FALSE(r.set_dump_dir(dir_ / "file/below", error));
    EXPECT_EQ(error, "cannot create " + dir_ / "file/below");
    EXPECT_FALSE(r.active());

    // A write that fails is reported once and not tried again.
    ASSERT_TRUE(r.set_dump_dir(dir_ / "gone", error)) << error;
    fs::remove(dir_ / "gone");
    const TextureInfo t = texture(0, 0);
    testing::internal::CaptureStderr();
    r.dump(t, 7, texels_for(t, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "texture dump: cannot write " + dir_ / "gone" + "/" + texture_file_name(t, 7) + "\n");
    fs::create_directory(dir_ / "gone");
    testing::internal::CaptureStderr();
    r.dump(t, 7, texels_for(t, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.dumped, 0u);
}

// A dump cut short (here by a file-size limit, as a full disk would cut
// it; a crash leaves the same) leaves no file under the texture's name, so
// a later run, which takes the names in the folder as dumped, writes it
// whole instead of skipping it, and a pack made from the folder holds no
// broken picture.
TEST_F(TexturePack, ADumpCutShortIsNotTakenForDumped) {
    const std::string dumps = dir_ / "dumps";
    const TextureInfo t = texture(5, 5);  // 256 x 256: far above the limit below
    const std::vector<u32> texels = texels_for(t, 8);
    const std::string said = test::with_file_size_limit(4096, [&] {
        TextureReplacer r;
        std::string error;
        if (!r.set_dump_dir(dumps, error)) return "set_dump_dir: " + error;
        r.dump(t, 0xC0FFEE, texels);
        return std::string(r.dumped == 0 ? "failed" : "written");
    });
    ASSERT_EQ(said, "failed") << "the cut-short write was not reported as failed";
    const std::string path = dumps + "/" + texture_file_name(t, 0xC0FFEE);
    EXPECT_FALSE(fs::exists(path));

    TextureReplacer later;
    std::string error;
    ASSERT_TRUE(later.set_dump_dir(dumps, error)) << error;
    EXPECT_TRUE(later.dumped_hashes.empty());
    later.dump(t, 0xC0FFEE, texels);
    EXPECT_EQ(later.dumped, 1u);
    png::Image back;
    std::string why;
    ASSERT_TRUE(png::read_file(path, back, &why)) << why;
    EXPECT_EQ(back.pixels, texels);
}

}  // namespace
}  // namespace orvik::render
