// The card image file: load results, making a new card, and saves that keep
// the old image whole whatever happens in the middle of them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "maple/card_file.h"
#include "maple/memory_card.h"
#include "tests/maple/temp_dir.h"

namespace orvik::maple::test {
namespace {

namespace fs = std::filesystem;

// One whole card image of a single byte value, so that tests can tell images apart by their fill
// and a mixture of two shows up.
std::vector<u8> image_of(u8 fill) { return std::vector<u8>(MemoryCard::kImageSize, fill); }

// Callers pick a fill unlike the bytes already on disk, so a later compare shows which of the two
// an image came from.
std::unique_ptr<MemoryCard> card_filled(u8 fill) {
    auto card = std::make_unique<MemoryCard>();
    card->image.fill(fill);
    return card;
}

// Returns true and puts the common byte in *value when the bytes are exactly one image long and
// equal throughout. The length is checked first, which also keeps bytes[0] within the vector; on
// false *value is left alone.
bool uniform(const std::vector<u8>& bytes, u8* value) {
    if (bytes.size() != MemoryCard::kImageSize) return false;
    for (u8 b : bytes) {
        if (b != bytes[0]) return false;
    }
    *value = bytes[0];
    return true;
}

// Results are compared as plain numbers: 0 loaded, 1 nothing at the path, 2 a file of the wrong
// length, 3 something there that cannot be read as a card.
TEST(MapleCardFile, LoadResults) {
    TempDir dir;
    write_bytes(dir / "good.bin", image_of(0x5A));
    // An image is 131072 bytes, so these two miss it by one byte on either side.
    write_bytes(dir / "short.bin", std::vector<u8>(131071, 0));
    write_bytes(dir / "long.bin", std::vector<u8>(131073, 0));
    write_bytes(dir / "empty.bin", {});
    write_bytes(dir / "file", image_of(0));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "good.bin", dir / "link.bin");
    fs::create_symlink(dir / "nowhere.bin", dir / "dangling.bin");
    // The two links name each other, so following either one fails with a link-loop error, which
    // is not the same as "not found".
    fs::create_symlink(dir / "loop2", dir / "loop1");
    fs::create_symlink(dir / "loop1", dir / "loop2");
    struct Case {
        std::string path;
        int result;
    };
    // Links are followed before judging: link.bin loads as good.bin does, and dangling.bin counts
    // as absent because its target does not exist. In file/card.bin a regular file stands where a
    // folder is needed, and /dev/null is a device, not a regular file.
    const Case cases[] = {
        {dir / "good.bin", 0},
        {dir / "link.bin", 0},
        {dir / "absent.bin", 1},
        {dir / "no/such/folder.bin", 1},
        {dir / "dangling.bin", 1},
        {dir / "short.bin", 2},
        {dir / "long.bin", 2},
        {dir / "empty.bin", 2},
        {dir / "folder", 3},
        // The status cannot be read, but something is there: never a new card.
        {dir / "file/card.bin", 3},
        {dir / "loop1", 3},
        {"/dev/null", 3},
    };
    for (const Case& c : cases) {
        auto card = card_filled(0x11);
        // Set beforehand so that a failed load is seen to clear the path; a path that was empty
        // from the start would prove nothing.
        card->path = "old";
        EXPECT_EQ(card->load(c.path), c.result) << c.path;
        if (c.result == MemoryCard::kLoaded) {
            EXPECT_EQ(card->path, c.path);
            EXPECT_EQ(card->image[0], 0x5A);
            EXPECT_EQ(card->image[131071], 0x5A);
            EXPECT_TRUE(card->error.empty());
        } else {
            EXPECT_TRUE(card->path.empty()) << c.path;
            EXPECT_EQ(card->image[0], 0x11) << c.path;  // untouched
            EXPECT_NE(card->error.find(c.path), std::string::npos) << card->error;
        }
    }
}

// The file has the right length, so its mode is what stops the load. Mode 0 denies reading even to
// the owner, and the result must say unreadable, not absent.
TEST(MapleCardFile, LoadOfAFileItCannotOpenIsUnreadable) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
    TempDir dir;
    write_bytes(dir / "card.bin", image_of(0));
    ASSERT_EQ(chmod((dir / "card.bin").c_str(), 0), 0);
    MemoryCard card;
    EXPECT_EQ(card.load(dir / "card.bin"), MemoryCard::kUnreadable);
}

// Creation is exclusive: it succeeds when nothing has the name, and the card takes on the path
// only if it succeeds.
TEST(MapleCardFile, NewCardIsCreatedFormattedAndNeverOverAnything) {
    TempDir dir;
    auto card = std::make_unique<MemoryCard>();
    card->format();
    ASSERT_TRUE(card->create_as(dir / "new.bin")) << card->error;
    EXPECT_EQ(card->path, dir / "new.bin");
    auto back = std::make_unique<MemoryCard>();
    EXPECT_EQ(back->load(dir / "new.bin"), 0);
    EXPECT_TRUE(back->formatted());
    // A temporary file left beside the card would show up in this list.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"new.bin"});

    // Whatever already has the name stays as it was.
    write_bytes(dir / "taken.bin", {1, 2, 3});
    fs::create_directory(dir / "folder");
    // The subtle case: fs::exists follows the link and says false, yet the name is taken. Creating
    // through the link would make elsewhere.bin, which is checked for after the loop.
    fs::create_symlink(dir / "elsewhere.bin", dir / "dangling.bin");
    for (const char* name : {"new.bin", "taken.bin", "folder", "dangling.bin"}) {
        auto other = card_filled(0x77);
        EXPECT_FALSE(other->create_as(dir / name)) << name;
        EXPECT_TRUE(other->path.empty()) << name;
        EXPECT_NE(other->error.find(dir / name), std::string::npos) << other->error;
    }
    EXPECT_EQ(read_bytes(dir / "taken.bin"), (std::vector<u8>{1, 2, 3}));
    EXPECT_TRUE(back->formatted());
    // Until now back holds what it loaded earlier, so it is loaded again to see the file itself.
    // Had a 0x77 image replaced new.bin, the reload would bring that in.
    EXPECT_EQ(back->load(dir / "new.bin"), 0);
    EXPECT_TRUE(back->formatted());
    EXPECT_FALSE(fs::exists(dir / "elsewhere.bin"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling.bin", "folder", "new.bin", "taken.bin"}));

    // Parent folders are not made on the way, so creation fails when they are absent.
    auto lost = std::make_unique<MemoryCard>();
    EXPECT_FALSE(lost->create_as(dir / "no/such/folder.bin"));
}

TEST(MapleCardFile, SaveKeepsPermissionsAndLeavesNothingBehind) {
    TempDir dir;
    write_bytes(dir / "card.bin", image_of(1));
    // Mode 0444 forbids opening the card for writing, except to root, yet the save has to succeed.
    // Replacing a file by rename needs write permission on the folder, not on the file.
    for (mode_t mode : {0600, 0640, 0604, 0444}) {
        ASSERT_EQ(chmod((dir / "card.bin").c_str(), mode), 0);
        // The cast keeps the low eight bits of the mode: 0600 gives 0x80, 0640 gives 0xA0, 0604
        // gives 0x84 and 0444 gives 0x24. The fills differ, so an image left from the round before
        // cannot pass.
        auto card = card_filled(static_cast<u8>(mode));
        ASSERT_TRUE(card->save_as(dir / "card.bin")) << card->error;
        struct stat st {};
        ASSERT_EQ(stat((dir / "card.bin").c_str(), &st), 0);
        // The mask drops the file type and keeps the permissions with the set-id and sticky bits,
        // so a stray one of those is noticed too.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_bytes(dir / "card.bin"), image_of(static_cast<u8>(mode)));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"card.bin"});
    }
    // A save to a name with no file yet makes one.
    auto card = card_filled(9);
    // Unlike create_as, save_as takes a name whether or not a file has it.
    ASSERT_TRUE(card->save_as(dir / "second.bin")) << card->error;
    EXPECT_EQ(read_bytes(dir / "second.bin"), image_of(9));
}

TEST(MapleCardFile, SaveFollowsLinksToTheCard) {
    TempDir dir;
    fs::create_directory(dir / "cards");
    write_bytes(dir / "cards/real.bin", image_of(1));
    fs::create_symlink(dir / "cards/real.bin", dir / "absolute.bin");
    // A relative target counts from the folder that holds the link, not from the working
    // directory. The chain adds a second hop: chain.bin to relative.bin to cards/real.bin.
    fs::create_symlink("cards/real.bin", dir / "relative.bin");
    fs::create_symlink("relative.bin", dir / "chain.bin");
    // The file starts with fill 1 and the rounds write 2, 3 and 4, so a save that did nothing
    // cannot match.
    u8 fill = 2;
    for (const char* name : {"absolute.bin", "relative.bin", "chain.bin"}) {
        auto card = card_filled(fill);
        ASSERT_TRUE(card->save_as(dir / name)) << name << ": " << card->error;
        // Renaming a new file onto the link's own name would turn the link into a regular file and
        // leave real.bin with the old image.
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(read_bytes(dir / "cards/real.bin"), image_of(fill)) << name;
        ++fill;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"absolute.bin", "cards", "chain.bin", "relative.bin"}));
    // A temporary file could be left beside the link or beside the real card, so both folders are
    // listed.
    EXPECT_EQ(TempDir::names_in(dir / "cards"), std::vector<std::string>{"real.bin"});
}

TEST(MapleCardFile, FailedSavesLeaveTheOldFileAndSayWhy) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "loop2", dir / "loop1");
    fs::create_symlink(dir / "loop1", dir / "loop2");
    write_bytes(dir / "file", image_of(3));
    // In turn: the target is a folder, the links go round in a circle, the parent folder is
    // absent, and the parent is a regular file.
    for (const char* name : {"folder", "loop1", "missing/card.bin", "file/card.bin"}) {
        auto card = card_filled(4);
        EXPECT_FALSE(card->save_as(dir / name)) << name;
        EXPECT_FALSE(card->error.empty()) << name;
    }
    EXPECT_EQ(read_bytes(dir / "file"), image_of(3));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"file", "folder", "loop1", "loop2"}));
    // Folder permissions do not hold root back, so the save below would succeed for it.
    if (geteuid() != 0) {
        // A folder that cannot be written: the old image stays.
        fs::create_directory(dir / "locked");
        write_bytes(dir / "locked/card.bin", image_of(5));
        // Mode 0555 lets names be looked up but not added, renamed or removed, while card.bin
        // itself stays writable. A save that fell back to writing in place would succeed and be
        // caught here.
        ASSERT_EQ(chmod((dir / "locked").c_str(), 0555), 0);
        auto card = card_filled(6);
        EXPECT_FALSE(card->save_as(dir / "locked/card.bin"));
        EXPECT_EQ(read_bytes(dir / "locked/card.bin"), image_of(5));
        // Write permission is given back so that the folder can be emptied afterwards.
        chmod((dir / "locked").c_str(), 0755);
    }
}

// A child process saves one image after another while the parent kills it at
// a random moment. Whenever it dies, the file holds one whole image.
TEST(MapleCardFile, KilledSaveLeavesAWholeOldOrNewImage) {
    TempDir dir;
    const std::string path = dir / "card.bin";
    write_bytes(path, image_of(0));
    // The fixed seed repeats the same delays from run to run, though scheduling still moves the
    // exact moment of the kill.
    std::mt19937 rng(1234);
    // Starts at the fill of the first image, so changed counts the rounds that end on a different
    // fill than the one before.
    u8 last = 0;
    int changed = 0;
    for (int round = 0; round < 100; ++round) {
        // The child sends one byte through this pipe after its first save, so the kill comes while
        // it is saving and not while it is still starting up.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            MemoryCard* card = new MemoryCard;
            card->path = path;
            for (u32 k = 1;; ++k) {
                // Since 37 is odd, successive saves differ and a fill comes back only after 256 of
                // them. In round 2 the first saves use 39 and 76.
                card->image.fill(static_cast<u8>(k * 37 + static_cast<u32>(round)));
                // _exit skips the exit handlers and buffered output that the child copied from the
                // test process.
                if (!card->save()) _exit(3);
                if (k == 1 && write(ready[1], "r", 1) != 1) _exit(4);
            }
        }
        // With the parent's copy of the write end closed, the read below returns 0 if the child
        // dies early; otherwise it would wait forever.
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not save";
        close(ready[0]);
        usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped it can no longer touch the file, so what is read next is final.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that left through _exit(3) or _exit(4) was not killed, and its status tells
        // which step failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
        u8 value = 0;
        // A short file fails on its length, and one made of two images fails on its mixed bytes.
        ASSERT_TRUE(uniform(read_bytes(path), &value)) << "round " << round << ": the image is torn or short";
        auto card = std::make_unique<MemoryCard>();
        ASSERT_EQ(card->load(path), 0);
        if (value != last) ++changed;
        last = value;
    }
    // The bound is well under 100 because two rounds can end on the same fill by chance.
    EXPECT_GT(changed, 50);  // the saves did go on while being killed
}

#ifdef __linux__
// Runs body in a child process with its own mount namespace and a small
// tmpfs at mount_point. The child's exit status: 0 passed, 1 failed, 77
// could not mount; what it writes to the pipe says why.
constexpr int kCannotMount = 77;

// Must run in a child, as it changes the namespaces of the calling process for good. On false, why
// holds the step that failed and the system's reason.
bool enter_private_mounts(std::string& why) {
    if (geteuid() != 0) {
        // An unprivileged user may mount in a user namespace of its own.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = std::string("cannot make a user and mount namespace: ") + std::strerror(errno);
            return false;
        }
        // The kernel refuses an unprivileged gid_map until setgroups is denied, so this comes
        // first. These streams are temporaries, so each file is written and closed by the end of
        // its statement.
        std::ofstream("/proc/self/setgroups") << "deny";
        // Maps one id, 0 inside to the real user outside: for user 1000 the line is "0 1000 1".
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (unshare(CLONE_NEWNS) != 0) {
        why = std::string("cannot make a mount namespace: ") + std::strerror(errno);
        return false;
    }
    // On a shared mount tree a later mount could spread back to the system; private, applied to
    // the whole tree, keeps the tmpfs in this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The save itself on a full file system: the tmpfs has room for the card and
// one more image (a save needs both at once), then a filler takes the rest.
std::string full_filesystem_scenario(const std::string& mnt) {
    const std::string path = mnt + "/card.bin";
    auto card = std::make_unique<MemoryCard>();
    card->format();
    if (!card->create_as(path)) return "cannot create the card: " + card->error;
    {
        std::ofstream filler(mnt + "/filler", std::ios::binary);
        const std::vector<char> chunk(4096, 'f');
        // The loop condition does the work: it writes until the disk is full and the stream fails.
        // The block then closes the filler before the guest writes.
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }
    // The guest saves: the file system has no room for the new image.
    const u32 data[3] = {kFnStorage, 0, 0xDEADBEEF};
    Payload p;
    // Acknowledged although the disk is full: the reply does not tell how the save went. The
    // failure shows in flush and then in the reply to the next write.
    if (card->handle(kCmdBlockWrite, data, 3, p) != kReplyAck) return "the write was refused";
    if (card->flush()) return "the save on a full disk did not fail";
    if (card->handle(kCmdBlockWrite, data, 3, p) != kReplyError) return "the failed save was not reported";
    // The word is stored low byte first, so 0xDEADBEEF puts 0xEF at offset 0.
    if (card->image[0] != 0xEF) return "the new bytes are not kept in memory";
    if (card->error.find("No space") == std::string::npos) return "the error does not say why: " + card->error;
    // A second card object reads the disk, as the first one already holds the new bytes in memory.
    auto disk = std::make_unique<MemoryCard>();
    if (disk->load(path) != 0) return "the old image no longer loads: " + disk->error;
    if (!disk->formatted() || disk->image[0] != 0) return "the old image changed";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mnt)) names.push_back(e.path().filename().string());
    // The two names are card.bin and filler.
    if (names.size() != 2) return "a temporary file was left behind";
    // With room again, the next save goes through.
    fs::remove(mnt + "/filler");
    // No new guest write is needed, since the failed save left the new bytes in memory.
    if (!card->save()) return "the save after freeing room failed: " + card->error;
    if (disk->load(path) != 0 || disk->image[0] != 0xEF) return "the new image did not arrive";
    return {};
}
#endif

TEST(MapleCardFile, SaveOntoAFullFilesystemFailsAndKeepsTheOldImage) {
#ifndef __linux__
    GTEST_SKIP() << "needs a small tmpfs in a mount namespace of its own (Linux)";
#else
    TempDir dir;
    const std::string mnt = dir / "mnt";
    fs::create_directory(mnt);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    // The namespaces and the mount belong to the child, so the test process keeps its own view of
    // the file system.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        std::string why;
        int code = 0;
        if (!enter_private_mounts(why)) {
            code = kCannotMount;
        } else if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=320k") != 0) {
            why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            code = kCannotMount;
        } else {
            why = full_filesystem_scenario(mnt);
            code = why.empty() ? 0 : 1;
        }
        if (!why.empty() && write(pipefd[1], why.data(), why.size()) < 0) code = 1;
        _exit(code);
    }
    // The read loop ends when no write end is open, so the parent has to give up its own.
    close(pipefd[1]);
    std::string why;
    char buf[256];
    // The pipe is drained before waitpid, so a long message cannot leave the child blocked on a
    // full pipe.
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that crashed has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no small file system to fill: " << why;
    EXPECT_EQ(WEXITSTATUS(status), 0) << why;
#endif
}

// A card name as long as a name may be (255 bytes here), in single bytes or
// in two-byte characters: the temporary file beside it still has a name the
// folder takes, and nothing is left behind.
TEST(MapleCardFile, CardsWithTheLongestNamesSave) {
    TempDir dir;
    std::string two_byte;
    // 127 characters of two bytes make 254 bytes; one more would make 256 and pass the limit. A
    // name shortened at an odd byte would split a character.
    for (int i = 0; i < 127; ++i) two_byte += "\xc3\xa9";  // e acute, 254 bytes
    for (const std::string& name : {std::string(254, 'c'), std::string(255, 'd'), two_byte}) {
        SCOPED_TRACE(name.size());
        auto card = card_filled(0x31);
        ASSERT_TRUE(card->create_as(dir / name)) << card->error;
        card->image.fill(0x32);
        EXPECT_TRUE(card->save()) << card->error;
        // Memory is changed directly here, and the guest write then covers just the start of the
        // image. The file must still match all of it, including the 0x33 bytes the guest did not
        // touch.
        card->image.fill(0x33);
        card->image[0] = 0x34;
        const u32 data[3] = {kFnStorage, 0, 0x34343434};
        Payload p;
        EXPECT_EQ(card->handle(kCmdBlockWrite, data, 3, p), kReplyAck);
        EXPECT_TRUE(card->flush()) << card->error;
        EXPECT_EQ(read_bytes(dir / name), std::vector<u8>(card->image.begin(), card->image.end()));
        EXPECT_EQ(dir.names(), std::vector<std::string>{name});
        // Removed so that the next round's listing again holds a single name.
        std::filesystem::remove(dir / name);
    }
}

// The file writer alone: a new file made exclusively, a whole one replaced.
TEST(MapleCardFile, WriterReplacesAndCreates) {
    TempDir dir;
    std::string error;
    // The second content is shorter, so bytes left over from the first would show after the
    // replacement.
    const std::vector<u8> a = {1, 2, 3}, b = {4, 5};
    EXPECT_TRUE(create_file(dir / "f", a, error)) << error;
    EXPECT_FALSE(create_file(dir / "f", b, error));
    EXPECT_EQ(read_bytes(dir / "f"), a);
    EXPECT_TRUE(replace_file(dir / "f", b, error)) << error;
    EXPECT_EQ(read_bytes(dir / "f"), b);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace orvik::maple::test
