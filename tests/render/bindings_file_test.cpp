// The bindings file on disk: its default place, and saves that keep the old
// file whole whatever happens in the middle of them.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "render/bindings.h"
#include "tests/maple/temp_dir.h"

namespace orvik::render {
namespace {

namespace fs = std::filesystem;
using maple::test::TempDir;

std::string read_text(const std::string& path) {
    const std::vector<u8> bytes = maple::test::read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::string& path, const std::string& text) {
    maple::test::write_bytes(path, std::vector<u8>(text.begin(), text.end()));
}

// A table that differs from the defaults in ways a reader would notice; the
// mark shows in the dead zone and in a name.
Bindings marked(u32 mark) {
    Bindings b = Bindings::defaults();
    b.deadzone = static_cast<int>(mark % 91);
    b.trigger_ramp = mark % 2 == 0;
    b.keyboard.primary[pad_index(PadControl::start)] = {Binding::Kind::key, "Mark " + std::to_string(mark), 1};
    // Secondary lines make the file's length vary with the mark.
    for (u32 i = 0; i < mark % 7; ++i) {
        b.gamepad.secondary[i] = {Binding::Kind::button, "extra" + std::to_string(i), 1};
    }
    return b;
}

TEST(RenderBindingsFile, SaveReplacesTheWholeFileAndLeavesNothingBehind) {
    TempDir dir;
    const std::string path = dir / "bindings.txt";
    std::string error;
    // No file yet: one is made.
    ASSERT_TRUE(write_bindings_file(path, marked(6), error)) << error;
    EXPECT_EQ(read_text(path), marked(6).to_text());
    // A shorter text replaces a longer one whole, keeping the file's permissions.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(write_bindings_file(path, marked(1), error)) << error;
    EXPECT_EQ(read_text(path), marked(1).to_text());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"bindings.txt"});

    std::string errors;
    EXPECT_EQ(Bindings::from_text(read_text(path), &errors), marked(1));
    EXPECT_EQ(errors, "");

    // A link (a bindings file kept elsewhere) is followed and stays a link.
    fs::create_directory(dir / "real");
    write_text(dir / "real/b.txt", "old");
    fs::create_symlink("real/b.txt", dir / "linked.txt");
    ASSERT_TRUE(write_bindings_file(dir / "linked.txt", marked(2), error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "linked.txt"));
    EXPECT_EQ(read_text(dir / "real/b.txt"), marked(2).to_text());
    EXPECT_EQ(TempDir::names_in(dir / "real"), std::vector<std::string>{"b.txt"});
}

TEST(RenderBindingsFile, SavesThatCannotBeMadeSayWhyAndTouchNothing) {
    TempDir dir;
    write_text(dir / "file", "old text");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "loop2", dir / "loop1");
    fs::create_symlink(dir / "loop1", dir / "loop2");
    for (const char* name : {"folder", "missing/bindings.txt", "file/bindings.txt", "loop1"}) {
        std::string error;
        EXPECT_FALSE(write_bindings_file(dir / name, Bindings::defaults(), error)) << name;
        EXPECT_NE(error.find(dir.path), std::string::npos) << name << ": " << error;
    }
    EXPECT_EQ(read_text(dir / "file"), "old text");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"file", "folder", "loop1", "loop2"}));
}

// The write itself fails part way (a file-size limit makes write() refuse
// past 100 bytes, as a full disk would): the save reports it, the old file
// is untouched and no temporary file stays.
TEST(RenderBindingsFile, AWriteThatFailsKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir / "bindings.txt";
    const std::string old = marked(3).to_text();
    write_text(path, old);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        signal(SIGXFSZ, SIG_IGN);  // the write returns EFBIG instead of killing the process
        const rlimit limit{100, 100};
        std::string why;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            why = "cannot set the file-size limit";
        } else if (write_bindings_file(path, marked(4), why)) {
            why = "the save succeeded";
        } else {
            why = "failed: " + why;
        }
        if (write(pipefd[1], why.data(), why.size()) < 0) _exit(2);
        _exit(0);
    }
    close(pipefd[1]);
    std::string why;
    char buf[512];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(why.rfind("failed: ", 0), 0u) << why;
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    EXPECT_EQ(read_text(path), old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"bindings.txt"});
}

// A child saves one table after another while the parent kills it at a
// random moment. Whenever it dies, the file holds one whole table that the
// child wrote: the one before the kill or the one it was saving.
TEST(RenderBindingsFile, KilledSavesLeaveAWholeOldOrNewFile) {
    TempDir dir;
    const std::string path = dir / "bindings.txt";
    write_text(path, marked(0).to_text());
    std::mt19937 rng(2025);
    int later = 0;
    for (u32 round = 0; round < 100; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            std::string error;
            for (u32 k = 1;; ++k) {
                if (!write_bindings_file(path, marked(round * 1000 + k), error)) _exit(3);
                if (k == 1 && write(ready[1], "r", 1) != 1) _exit(4);
            }
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not save";
        close(ready[0]);
        // The kill lands anywhere in the next few saves: the window follows
        // how long the first one took, so a slow, shared disk spreads it too.
        const auto first_save = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started).count();
        const auto window = static_cast<useconds_t>(std::max<long long>(4000, 3 * first_save));
        usleep(std::uniform_int_distribution<useconds_t>(0, window)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

        const std::string text = read_text(path);
        std::string errors;
        const Bindings b = Bindings::from_text(text, &errors);
        ASSERT_EQ(errors, "") << "round " << round;
        const std::string& start = b.keyboard.primary[pad_index(PadControl::start)].name;
        ASSERT_EQ(start.rfind("Mark ", 0), 0u) << "round " << round << ": " << start;
        const u32 mark = static_cast<u32>(std::stoul(start.substr(5)));
        // This round's child wrote it (or, killed before its second save
        // finished, the first one), and it is that table's text to the byte.
        ASSERT_EQ(mark / 1000, round) << "round " << round;
        ASSERT_EQ(text, marked(mark).to_text()) << "round " << round << ": a torn or short file";
        if (mark % 1000 > 1) ++later;
    }
    // Most kills met a child that had gone on saving (about 80 here; the
    // bound leaves room for a slow, shared disk).
    EXPECT_GE(later, 25);
}

TEST(RenderBindingsFile, DefaultPathIsInSdlsPreferenceFolder) {
    TempDir dir;
    const std::string data = dir / "data";
    ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
    ASSERT_EQ(setenv("HOME", (dir / "home").c_str(), 1), 0);
    const std::string path = vk::default_bindings_path();
    EXPECT_EQ(path, data + "/orvik-recomp/orvik-recomp/bindings.txt");
    EXPECT_TRUE(fs::is_directory(data + "/orvik-recomp/orvik-recomp"));  // made for the file
    EXPECT_FALSE(fs::exists(dir / "home"));

    // Without XDG_DATA_HOME the folder is the usual one under HOME.
    ASSERT_EQ(unsetenv("XDG_DATA_HOME"), 0);
    EXPECT_EQ(vk::default_bindings_path(), dir / "home/.local/share/orvik-recomp/orvik-recomp/bindings.txt");

    // With neither there is no per-user folder.
    ASSERT_EQ(unsetenv("HOME"), 0);
    EXPECT_EQ(vk::default_bindings_path(), "");
}

}  // namespace
}  // namespace orvik::render
