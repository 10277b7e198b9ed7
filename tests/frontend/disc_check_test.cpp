// The disc check over real images: GD-ROMs written as .gdi and .cue by the
// disc fixtures, and as .chd by chdman from the same sheet. The hash it must
// find is the one isoinfo extracts from the ISO image and sha1sum computes,
// not one of our own. Then every way an image is refused, and a disc reader
// that throws.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gdrom/disc.h"
#include "port/frontend/disc_check.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/gdrom/mem_disc.h"
#include "tests/support/fifo_guard.h"

namespace brisandle::frontend {
namespace {

namespace fs = std::filesystem;
using orvik::test::disc_fixture;
using orvik::test::DiscSpec;
using orvik::test::Fixture;
using orvik::test::run_command;
using orvik::test::shell_quote;
using orvik::test::TempDir;

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// The GD-ROM with its boot file 1ST_READ.BIN on the high-density track.
const Fixture& game_disc() { return disc_fixture(orvik::test::gdrom_spec(2352)); }

// The boot file's SHA-1 as the reference tools give it.
std::string reference_sha1(const Fixture& f, const std::string& boot = "1ST_READ.BIN") {
    const orvik::test::FixtureTrack& track = f.tracks.back();
    std::string out;
    const std::string cmd = "isoinfo -i " + shell_quote(track.iso) + " -N " + std::to_string(track.lba) + " -x " +
                            shell_quote("/" + boot + ";1") + " | sha1sum";
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd;
    return out.substr(0, 40);
}

// The disc as chdman makes it from the fixture's sheet, once per fixture: built
// under a name of its own and renamed into place, as the fixtures are.
std::string chd_of(const Fixture& f) {
    const std::string chd = f.dir + "/disc.chd";
    if (fs::exists(chd)) return chd;
    const std::string part = f.dir + "/disc.chd." + std::to_string(::getpid());
    const std::string cmd = "chdman createcd -i " + shell_quote(f.gdi) + " -o " + shell_quote(part) + " -f";
    std::string out;
    EXPECT_EQ(run_command(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
    fs::rename(part, chd);
    return chd;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

TEST(FrontendDiscCheck, GdiCueAndChdAgainstTheReferenceHash) {
    const Fixture& f = game_disc();
    ASSERT_FALSE(f.cue.empty()) << "the fixture has no cue form";
    const std::string sha1 = reference_sha1(f);
    ASSERT_EQ(sha1.size(), 40u);
    // Another release: the same disc with one byte of its boot file changed.
    DiscSpec other_spec = orvik::test::gdrom_spec(2352);
    for (auto& file : other_spec.tracks.back().files) {
        if (file.path == "1ST_READ.BIN") file.bytes[1000] ^= 1;
    }
    const std::string other = reference_sha1(disc_fixture(other_spec));
    ASSERT_NE(other, sha1);

    struct Expectation {
        std::string expected;
        int status;
    };
    const Expectation expectations[] = {
        {sha1, DiscCheck::match},
        {"", DiscCheck::no_expectation},
        {upper(sha1), DiscCheck::mismatch},  // compared exactly: the configuration's text is lower case
        {other, DiscCheck::mismatch},
        {sha1.substr(0, 39), DiscCheck::mismatch},
    };
    for (const std::string& image : {f.gdi, f.cue, chd_of(f)}) {
        for (const Expectation& e : expectations) {
            const DiscCheck check = verify_disc(image, e.expected);
            EXPECT_EQ(check.status, e.status) << image << " against \"" << e.expected << "\": " << check.error;
            EXPECT_EQ(check.path, image);
            EXPECT_EQ(check.boot_file, "1ST_READ.BIN");
            EXPECT_EQ(check.sha1, sha1) << image;
            EXPECT_EQ(check.expected, e.expected);
            EXPECT_EQ(check.error, "");
            EXPECT_EQ(disc_playable(check), e.status == DiscCheck::match || e.status == DiscCheck::no_expectation);
        }
    }
}

TEST(FrontendDiscCheck, TheOtherReleaseIsAMismatch) {
    DiscSpec spec = orvik::test::gdrom_spec(2048);
    for (auto& file : spec.tracks.back().files) {
        if (file.path == "1ST_READ.BIN") file.bytes = orvik::test::pattern_bytes(70000, 99);
    }
    const Fixture& other = disc_fixture(spec);
    const std::string expected = reference_sha1(game_disc());
    const DiscCheck check = verify_disc(other.gdi, expected);
    EXPECT_EQ(check.status, DiscCheck::mismatch);
    EXPECT_EQ(check.sha1, reference_sha1(other));
    EXPECT_EQ(check.expected, expected);
    EXPECT_FALSE(disc_playable(check));
}

TEST(FrontendDiscCheck, AnImageWithoutABootFile) {
    // No boot sector at all, and a boot sector naming a file the disc lacks.
    DiscSpec unnamed = orvik::test::gdrom_spec(2352);
    unnamed.tracks.back().boot_name = "";
    DiscSpec missing = orvik::test::gdrom_spec(2352);
    missing.tracks.back().boot_name = "NOT_HERE.BIN";
    for (const DiscSpec* spec : {&unnamed, &missing}) {
        const Fixture& f = disc_fixture(*spec);
        for (const std::string& image : {f.gdi, f.cue}) {
            const DiscCheck check = verify_disc(image, "0123");
            EXPECT_EQ(check.status, DiscCheck::no_boot_file) << image;
            EXPECT_EQ(check.error, "no boot file in the image's filesystem");
            EXPECT_EQ(check.boot_file, "");
            EXPECT_EQ(check.sha1, "");
            EXPECT_EQ(check.expected, "0123");
        }
    }
}

TEST(FrontendDiscCheck, RefusedPaths) {
    TempDir dir("frontend_" + test_name());
    const Fixture& f = game_disc();
    const std::string folder = dir / "disc.gdi";
    fs::create_directory(folder);
    const std::string iso = dir / "disc.iso";
    fs::copy_file(f.tracks.back().iso, iso);
    const std::string bin = dir / "track03.bin";
    orvik::test::write_file(bin, {1, 2, 3});
    const std::string no_ext = dir / "disc";
    orvik::test::write_file(no_ext, {1});
    const std::string text_gdi = dir / "text.gdi";
    orvik::test::write_file(text_gdi, {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string junk_chd = dir / "junk.chd";
    orvik::test::write_file(junk_chd, orvik::test::pattern_bytes(4096, 7));
    const std::string lost_cue = dir / "lost.cue";
    const std::string sheet = "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    orvik::test::write_file(lost_cue, std::vector<orvik::u8>(sheet.begin(), sheet.end()));
    // A FIFO under a disc's name is refused without waiting for a writer.
    orvik::test::FifoGuard guard;
    const std::string fifo = dir / "fifo.gdi";
    ASSERT_TRUE(guard.make(fifo));
    const std::string dangling = dir / "dangling.gdi";
    fs::create_symlink(dir / "nothing.gdi", dangling);

    struct Case {
        std::string path;
        std::string error;  // exactly, or empty: any text from the opener
    };
    const Case cases[] = {
        {dir / "missing.gdi", "file not found"},
        {"", "file not found"},
        {folder, "file not found"},
        {fifo, "file not found"},
        {dangling, "file not found"},
        {iso, "unsupported disc image type: .iso"},
        {bin, "unsupported disc image type: .bin"},
        {no_ext, "unsupported disc image type: "},
        {text_gdi, ""},
        {junk_chd, ""},
        {lost_cue, ""},
    };
    for (const Case& c : cases) {
        const DiscCheck check = verify_disc(c.path, "abc");
        EXPECT_EQ(check.status, DiscCheck::unreadable) << c.path;
        EXPECT_FALSE(check.error.empty()) << c.path;
        if (!c.error.empty()) EXPECT_EQ(check.error, c.error) << c.path;
        EXPECT_EQ(check.path, c.path);
        EXPECT_EQ(check.expected, "abc");
        EXPECT_EQ(check.boot_file, "");
        EXPECT_EQ(check.sha1, "");
        EXPECT_FALSE(disc_playable(check));
    }
    EXPECT_FALSE(guard.released()) << "the check waited on the FIFO";
}

// A link to a one-file image counts as the file. (A sheet's track files are
// found beside the sheet as named, so a linked .gdi is a matter for the
// sheet reader.)
TEST(FrontendDiscCheck, ALinkToAnImageIsFollowed) {
    TempDir dir("frontend_" + test_name());
    const Fixture& f = game_disc();
    const std::string link = dir / "my disc.chd";
    fs::create_symlink(chd_of(f), link);
    const DiscCheck check = verify_disc(link, reference_sha1(f));
    EXPECT_EQ(check.status, DiscCheck::match) << check.error;
}

TEST(FrontendDiscCheck, OnlyMatchAndNoExpectationArePlayable) {
    const bool want[] = {false, true, true, false, false, false, false};
    for (int status = 0; status <= 6; ++status) {
        DiscCheck check;
        check.status = status;
        EXPECT_EQ(disc_playable(check), want[status]) << status;
    }
    EXPECT_EQ(DiscCheck{}.status, DiscCheck::unchecked);
}

// A disc whose reads throw, as a reader could on a damaged image.
class ThrowingDisc : public orvik::test::MemDisc {
public:
    bool read_raw(orvik::u32, orvik::u8*) override { throw std::runtime_error("sector read exploded"); }
};

TEST(FrontendDiscCheck, AnExceptionFromTheDiscCodeIsAnUnreadableImage) {
    TempDir dir("frontend_" + test_name());
    const std::string image = dir / "disc.gdi";
    orvik::test::write_file(image, {'3', '\n'});

    const DiscOpener throwing_reads = [](const std::string&, std::string&) {
        auto disc = std::make_unique<ThrowingDisc>();
        disc->add_track(1, 45000, 100, 2048, 1);
        disc->finish_tracks();
        return std::unique_ptr<orvik::gdrom::Disc>(std::move(disc));
    };
    const DiscOpener throwing_open = [](const std::string&, std::string&) -> std::unique_ptr<orvik::gdrom::Disc> {
        throw std::bad_alloc();
    };
    const DiscOpener throwing_other = [](const std::string&, std::string&) -> std::unique_ptr<orvik::gdrom::Disc> {
        throw 7;
    };
    struct Case {
        const DiscOpener* open;
        const char* error;
    };
    const Case cases[] = {
        {&throwing_reads, "the image could not be read: sector read exploded"},
        {&throwing_open, "the image could not be read: std::bad_alloc"},
        {&throwing_other, "the image could not be read"},
    };
    for (const Case& c : cases) {
        DiscCheck check;
        ASSERT_NO_THROW(check = verify_disc_with(*c.open, image, "abc"));
        EXPECT_EQ(check.status, DiscCheck::unreadable);
        EXPECT_EQ(check.error, c.error);
        EXPECT_EQ(check.path, image);
        EXPECT_EQ(check.expected, "abc");
        EXPECT_EQ(check.boot_file, "");
        EXPECT_EQ(check.sha1, "");
    }
    // The menus run the check as a task of its own; its future gives a result.
    auto task = std::async(std::launch::async, [&] { return verify_disc_with(throwing_reads, image, ""); });
    DiscCheck from_task;
    ASSERT_NO_THROW(from_task = task.get());
    EXPECT_EQ(from_task.status, DiscCheck::unreadable);
}

// Checks of several images at once, as the launcher's task runs beside the
// overlay's: each reader keeps its state to its own disc.
TEST(FrontendDiscCheck, ChecksOnSeveralThreadsAtOnce) {
    const Fixture& f = game_disc();
    const std::string sha1 = reference_sha1(f);
    const std::string images[] = {f.gdi, f.cue, chd_of(f)};
    constexpr int kThreads = 6;
    std::vector<DiscCheck> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { results[static_cast<size_t>(i)] = verify_disc(images[i % 3], sha1); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[static_cast<size_t>(i)].status, DiscCheck::match) << images[i % 3] << ": "
                                                                             << results[static_cast<size_t>(i)].error;
        EXPECT_EQ(results[static_cast<size_t>(i)].sha1, sha1);
    }
}

// An opener that gives no disc and says nothing still gets a reason shown.
TEST(FrontendDiscCheck, AnOpenerWithoutAReason) {
    TempDir dir("frontend_" + test_name());
    const std::string image = dir / "disc.chd";
    orvik::test::write_file(image, {0});
    const DiscOpener silent = [](const std::string&, std::string&) { return std::unique_ptr<orvik::gdrom::Disc>(); };
    const DiscCheck check = verify_disc_with(silent, image, "");
    EXPECT_EQ(check.status, DiscCheck::unreadable);
    EXPECT_EQ(check.error, "not a disc image this build can read");
}

}  // namespace
}  // namespace brisandle::frontend
