// The memory card device: its file system as format lays it out, media
// information, block reads and writes with their bounds, and the saves of
// its background writer: once per frame, at the stop, and again after one
// failed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "maple/memory_card.h"
#include "tests/maple/rig.h"
#include "tests/maple/temp_dir.h"

namespace orvik::maple::test {
namespace {

constexpr size_t kRoot = 255 * 512;
constexpr size_t kFat = 254 * 512;

u16 fat_entry(const MemoryCard& card, size_t b) {
    return static_cast<u16>(card.image[kFat + 2 * b] | card.image[kFat + 2 * b + 1] << 8);
}

// The storage location word: phase in byte 1, block in bytes 2 (high) and 3 (low).
u32 location(u32 block, u32 phase) { return phase << 8 | (block >> 8 & 0xFF) << 16 | (block & 0xFF) << 24; }

std::unique_ptr<MemoryCard> formatted_card() {
    auto card = std::make_unique<MemoryCard>();
    card->format();
    return card;
}

TEST(MapleMemoryCard, FormatLaysOutRootFatAndDirectory) {
    auto card = std::make_unique<MemoryCard>();
    EXPECT_FALSE(card->formatted());
    card->image.fill(0xEE);
    card->format();
    EXPECT_TRUE(card->formatted());
    const u8 root[0x58] = {
        0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,  // 0x00
        0x01, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                  // 0x10
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                 // 0x20
        0x19, 0x98, 0x11, 0x27, 0x00, 0x00, 0x59, 0x04, 0, 0, 0, 0, 0, 0, 0, 0,                         // 0x30
        255, 0, 0, 0, 255, 0, 254, 0, 1, 0, 253, 0, 13, 0, 0x05, 0,                                     // 0x40
        200, 0, 31, 0, 0, 0, 0x80, 0,                                                                   // 0x50
    };
    for (size_t i = 0; i < 512; ++i) {
        EXPECT_EQ(card->image[kRoot + i], i < sizeof root ? root[i] : 0) << "root byte " << i;
    }
    for (size_t b = 0; b < 256; ++b) {
        u16 expect = 0xFFFC;
        if (b == 241 || b >= 254) expect = 0xFFFA;
        else if (b > 241) expect = static_cast<u16>(b - 1);
        EXPECT_EQ(fat_entry(*card, b), expect) << "FAT entry " << b;
    }
    EXPECT_EQ(fat_entry(*card, 253), 252);
    EXPECT_EQ(fat_entry(*card, 242), 241);
    // Directory and user blocks are empty.
    EXPECT_TRUE(std::all_of(card->image.begin(), card->image.begin() + kFat, [](u8 v) { return v == 0; }));
    // Only the 16 mark bytes decide.
    card->image[kRoot + 15] = 0x54;
    EXPECT_FALSE(card->formatted());
}

TEST(MapleMemoryCard, MediaInformation) {
    auto card = formatted_card();
    const u32 fn = kFnStorage;
    Payload p;
    EXPECT_EQ(card->handle(kCmdMediaInfo, &fn, 1, p), 8);
    ASSERT_EQ(p.bytes.size(), 28u);
    EXPECT_TRUE(std::equal(p.bytes.begin() + 4, p.bytes.end(), card->image.begin() + kRoot + 0x40));
    // Unformatted: the same layout but for the two flag bytes.
    auto blank = std::make_unique<MemoryCard>();
    Payload q;
    EXPECT_EQ(blank->handle(kCmdMediaInfo, &fn, 1, q), 8);
    ASSERT_EQ(q.bytes.size(), 28u);
    for (size_t i = 0; i < 28; ++i) {
        const bool flag = i == 4 + 0x0E || i == 4 + 0x16;
        EXPECT_EQ(q.bytes[i] != p.bytes[i], flag) << i;
    }
    EXPECT_EQ(p.bytes[4 + 0x0E], 5);
    EXPECT_EQ(p.bytes[4 + 0x16], 0x80);
    EXPECT_EQ(card->media_info_reads, 1u);
    // Errors.
    const u32 screen = kFnScreen;
    Payload r;
    EXPECT_EQ(card->handle(kCmdMediaInfo, &fn, 0, r), 0xFB);
    EXPECT_EQ(card->handle(kCmdMediaInfo, &screen, 1, r), 0xFE);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(card->media_info_reads, 1u);
}

TEST(MapleMemoryCard, BlockReads) {
    auto card = formatted_card();
    for (size_t i = 0; i < 512; ++i) card->image[7 * 512 + i] = static_cast<u8>(i * 7);
    struct Case {
        std::vector<u32> data;
        u8 code;
        int block;  // the block whose bytes come back, -1 none
    };
    const Case cases[] = {
        {{kFnStorage, location(7, 0)}, 8, 7},
        {{kFnStorage, location(7, 3)}, 8, 7},  // the phase is ignored
        {{kFnStorage, location(255, 0)}, 8, 255},
        {{kFnStorage, location(0, 0), 0x1234}, 8, 0},
        {{kFnStorage, location(256, 0)}, 0xFB, -1},
        {{kFnStorage, location(0xFFFF, 0)}, 0xFB, -1},
        {{kFnStorage}, 0xFB, -1},
        {{kFnScreen, location(0, 0)}, 0xFE, -1},
    };
    u64 reads = 0;
    for (const Case& c : cases) {
        Payload p;
        EXPECT_EQ(card->handle(kCmdBlockRead, c.data.data(), c.data.size(), p), c.code);
        if (c.block < 0) {
            EXPECT_TRUE(p.bytes.empty());
            continue;
        }
        reads += 1;
        ASSERT_EQ(p.bytes.size(), 520u);
        const u32 fn = p.bytes[0] | p.bytes[1] << 8 | p.bytes[2] << 16 | u32{p.bytes[3]} << 24;
        const u32 loc = p.bytes[4] | p.bytes[5] << 8 | p.bytes[6] << 16 | u32{p.bytes[7]} << 24;
        EXPECT_EQ(fn, kFnStorage);
        EXPECT_EQ(loc, c.data[1]);  // repeated unchanged
        EXPECT_TRUE(std::equal(p.bytes.begin() + 8, p.bytes.end(), card->image.begin() + 512 * c.block));
    }
    EXPECT_EQ(card->block_reads, reads);
}

TEST(MapleMemoryCard, BlockWritesAndTheirBounds) {
    TempDir dir;
    struct Case {
        u32 block, phase;
        size_t data_words;  // after the location word
        u8 code;
        bool stored;
    };
    const Case cases[] = {
        {255, 3, 4, 7, true},     // 16 bytes at 130,944
        {0, 0, 32, 7, true},      // one quarter
        {10, 0, 128, 7, true},    // a whole block
        {250, 0, 768, 7, true},   // several blocks, up to the very end
        {255, 3, 32, 7, true},    // the last quarter
        {255, 3, 33, 0xFB, false},  // one word past the end
        {256, 0, 1, 0xFB, false},
        {256, 0, 0, 7, true},     // nothing to store, ending at the end
        {0, 0, 0, 7, true},
    };
    for (const Case& c : cases) {
        auto card = formatted_card();
        ASSERT_TRUE(card->save_as(dir / "card.bin"));
        const auto before = card->image;
        std::vector<u32> data = {kFnStorage, location(c.block, c.phase)};
        for (size_t i = 0; i < c.data_words; ++i) data.push_back(0xA0000000u + static_cast<u32>(i) * 0x00010203u);
        Payload p;
        EXPECT_EQ(card->handle(kCmdBlockWrite, data.data(), data.size(), p), c.code) << c.block << "/" << c.phase;
        EXPECT_TRUE(p.bytes.empty());
        const size_t start = c.block * 512 + c.phase * 128;
        if (!c.stored) {
            EXPECT_EQ(card->image, before);
            EXPECT_EQ(card->block_writes, 0u);
            continue;
        }
        EXPECT_EQ(card->block_writes, 1u);
        for (size_t i = 0; i < 131072; ++i) {
            const bool inside = i >= start && i < start + 4 * c.data_words;
            const u8 expect = inside ? static_cast<u8>(data[2 + (i - start) / 4] >> (8 * ((i - start) % 4))) : before[i];
            if (card->image[i] != expect) {
                ADD_FAILURE() << "byte " << i << " of the write at " << c.block << "/" << c.phase;
                break;
            }
        }
        // Saved at the frame's end or at the stop, not inside the write.
        std::vector<u8> file = read_bytes(dir / "card.bin");
        EXPECT_TRUE(std::equal(file.begin(), file.end(), before.begin(), before.end()));
        EXPECT_TRUE(card->flush()) << card->error;
        file = read_bytes(dir / "card.bin");
        EXPECT_TRUE(std::equal(file.begin(), file.end(), card->image.begin(), card->image.end()));
    }
}

TEST(MapleMemoryCard, OtherWriteAnswersAndCommands) {
    auto card = formatted_card();
    const auto before = card->image;
    struct Case {
        u8 command;
        std::vector<u32> data;
        u8 code;
    };
    const Case cases[] = {
        {kCmdBlockWrite, {kFnScreen, 0, 1, 2}, 7},  // the screen: counted only
        {kCmdBlockWrite, {kFnScreen}, 0xFB},
        {kCmdBlockWrite, {kFnController, 0, 1}, 0xFE},
        {kCmdBlockComplete, {}, 7},
        {kCmdSetCondition, {}, 7},
        {kCmdReset, {}, 0xFD},
        {kCmdShutdown, {}, 0xFD},
        {kCmdGetCondition, {kFnStorage}, 0xFD},
        {0xFF, {}, 0xFD},
    };
    for (const Case& c : cases) {
        Payload p;
        EXPECT_EQ(card->handle(c.command, c.data.data(), c.data.size(), p), c.code) << int{c.command};
        EXPECT_TRUE(p.bytes.empty());
    }
    EXPECT_EQ(card->screen_writes, 1u);
    EXPECT_EQ(card->block_writes, 0u);
    EXPECT_EQ(card->image, before);
}

// A card without a file, or whose file cannot be written: the image keeps
// the bytes, and once the card knows its saves fail it tells the guest.
TEST(MapleMemoryCard, WriteWithoutAFileKeepsTheBytesAndRepliesError) {
    TempDir dir;
    struct Case {
        std::string path;
        u8 first_reply;  // before any save was tried
    };
    const Case cases[] = {{"", 0xFB}, {dir / "missing/card.bin", 7}, {dir.path, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto card = formatted_card();
        card->path = c.path;
        const u32 data[3] = {kFnStorage, location(3, 1), 0x44332211};
        Payload p;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(card->handle(kCmdBlockWrite, data, 3, p), c.first_reply);
        EXPECT_EQ(card->image[3 * 512 + 128], 0x11);
        EXPECT_EQ(card->image[3 * 512 + 131], 0x44);
        EXPECT_EQ(card->block_writes, 1u);
        EXPECT_FALSE(card->flush());
        EXPECT_FALSE(card->error.empty());
        EXPECT_EQ(card->handle(kCmdBlockWrite, data, 3, p), 0xFB);
        // The card keeps working.
        const u32 read[2] = {kFnStorage, location(3, 0)};
        Payload q;
        EXPECT_EQ(card->handle(kCmdBlockRead, read, 2, q), 8);
        card->vblank();
        EXPECT_FALSE(card->flush());
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Told once, naming the file; a test's card without one says nothing.
        const size_t told = err.find("maple: cannot save the memory card: " + c.path);
        if (c.path.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(told, std::string::npos) << err;
            EXPECT_EQ(err.find("maple:", told + 1), std::string::npos) << err;
            EXPECT_EQ(card->save_status().failures, 3u);  // the flush, the frame, the flush
        }
    }
}

// Waits up to five seconds for the background writer to have made n saves.
bool saves_reach(const MemoryCard& card, u64 n) {
    for (int i = 0; i < 5000 && card.save_status().saves < n; ++i) usleep(1000);
    return card.save_status().saves >= n;
}

// A save of several blocks writes the file once per frame in which the image
// changed, on the writer's thread, with the latest image.
TEST(MapleMemoryCard, BlockWritesAreSavedOncePerFrameInTheBackground) {
    TempDir dir;
    auto card = formatted_card();
    ASSERT_TRUE(card->save_as(dir / "card.bin"));
    const auto saved = card->image;
    const auto write = [&](u32 block, u32 phase, u32 value) {
        std::vector<u32> data = {kFnStorage, location(block, phase)};
        data.resize(2 + 32, value);
        Payload p;
        return card->handle(kCmdBlockWrite, data.data(), data.size(), p);
    };
    // Two blocks in eight quarters: nothing reaches the disk during the frame.
    for (u32 q = 0; q < 8; ++q) EXPECT_EQ(write(20 + q / 4, q % 4, 0x01010101u * (q + 1)), 7);
    EXPECT_EQ(card->save_status().saves, 1u);  // save_as
    EXPECT_EQ(read_bytes(dir / "card.bin"), std::vector<u8>(saved.begin(), saved.end()));
    card->vblank();
    ASSERT_TRUE(saves_reach(*card, 2));
    std::vector<u8> file = read_bytes(dir / "card.bin");
    EXPECT_EQ(file, std::vector<u8>(card->image.begin(), card->image.end()));
    EXPECT_EQ(file[21 * 512 + 3 * 128], 8);
    // A frame without writes saves nothing.
    card->vblank();
    EXPECT_TRUE(card->flush());
    EXPECT_EQ(card->save_status().saves, 2u);
    // Writes in the last frame are saved at the stop.
    EXPECT_EQ(write(30, 0, 0xABABABAB), 7);
    EXPECT_TRUE(card->flush());
    EXPECT_EQ(card->save_status().saves, 3u);
    EXPECT_EQ(read_bytes(dir / "card.bin")[30 * 512], 0xAB);
    // Frames keep coming while the writer is busy: only the latest image is
    // written, and the file ends with it.
    for (u32 frame = 0; frame < 50; ++frame) {
        EXPECT_EQ(write(40, frame % 4, frame), 7);
        card->vblank();
    }
    EXPECT_TRUE(card->flush());
    EXPECT_EQ(read_bytes(dir / "card.bin"), std::vector<u8>(card->image.begin(), card->image.end()));
    EXPECT_EQ(card->save_status().failures, 0u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"card.bin"});
}

// Ways to keep a card's folder from taking the temporary file of a save, and
// to undo them. Permissions do not stop root; a folder moved away stops
// everyone.
struct Blocker {
    const char* name;
    bool needs_user;
    std::function<void(const std::string&)> block;
    std::function<void(const std::string&)> unblock;
};
const Blocker kBlockers[] = {
    {"a folder that refuses new files", true, [](const std::string& f) { chmod(f.c_str(), 0555); },
     [](const std::string& f) { chmod(f.c_str(), 0755); }},
    {"a folder that is gone", false, [](const std::string& f) { rename(f.c_str(), (f + ".away").c_str()); },
     [](const std::string& f) { rename((f + ".away").c_str(), f.c_str()); }},
};

// The card cannot save: it says so once, keeps the guest's saves in memory
// and tries again with later writes; once the folder takes files again the
// next save has everything.
TEST(MapleMemoryCard, AFailedSaveIsToldOnceAndTriedAgainAtLaterWrites) {
    for (const Blocker& blocker : kBlockers) {
        SCOPED_TRACE(blocker.name);
        if (blocker.needs_user && geteuid() == 0) continue;
        TempDir dir;
        const std::string folder = dir / "cards";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        auto card = formatted_card();
        ASSERT_TRUE(card->create_as(folder + "/card.bin"));
        const auto old = card->image;
        blocker.block(folder);
        ::testing::internal::CaptureStderr();
        std::vector<u8> replies;
        for (u32 frame = 0; frame < 4; ++frame) {
            const u32 data[3] = {kFnStorage, location(frame, 0), 0x11111111u * (frame + 1)};
            Payload p;
            replies.push_back(card->handle(kCmdBlockWrite, data, 3, p));
            card->vblank();
            ASSERT_TRUE(saves_reach(*card, frame + 1));
        }
        EXPECT_FALSE(card->flush());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(replies[0], 7);  // not known to fail yet
        EXPECT_EQ(replies[3], 0xFB);
        const std::string told = "maple: cannot save the memory card: " + folder + "/card.";
        EXPECT_EQ(err.find(told), 0u) << err;
        EXPECT_NE(err.find("tries again at later writes"), std::string::npos) << err;
        EXPECT_EQ(err.find("maple:", 1), std::string::npos) << "told more than once: " << err;
        const CardWriter::Status failed = card->save_status();
        EXPECT_TRUE(failed.failing);
        EXPECT_EQ(failed.failures, failed.saves);
        EXPECT_NE(card->error.find(folder), std::string::npos) << card->error;
        for (u32 b = 0; b < 4; ++b) EXPECT_EQ(card->image[b * 512], 0x11 * (b + 1));

        blocker.unblock(folder);
        EXPECT_EQ(read_bytes(folder + "/card.bin"), std::vector<u8>(old.begin(), old.end()));
        const u32 data[3] = {kFnStorage, location(9, 0), 0x99999999u};
        Payload p;
        EXPECT_EQ(card->handle(kCmdBlockWrite, data, 3, p), 0xFB);  // the last save failed
        card->vblank();
        EXPECT_TRUE(card->flush()) << card->error;
        EXPECT_FALSE(card->save_status().failing);
        EXPECT_EQ(card->handle(kCmdBlockWrite, data, 3, p), 7);
        EXPECT_TRUE(card->flush());
        EXPECT_EQ(read_bytes(folder + "/card.bin"), std::vector<u8>(card->image.begin(), card->image.end()));
        EXPECT_EQ(TempDir::names_in(folder), std::vector<std::string>{"card.bin"});
    }
}

// The stop saves what a failed frame could not, once the file can take it.
TEST(MapleMemoryCard, TheFlushAtTheStopRetriesAFailedSave) {
    for (const Blocker& blocker : kBlockers) {
        SCOPED_TRACE(blocker.name);
        if (blocker.needs_user && geteuid() == 0) continue;
        TempDir dir;
        const std::string folder = dir / "cards";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        auto card = formatted_card();
        ASSERT_TRUE(card->create_as(folder + "/card.bin"));
        blocker.block(folder);
        const u32 data[3] = {kFnStorage, location(5, 0), 0x55555555u};
        Payload p;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(card->handle(kCmdBlockWrite, data, 3, p), 7);
        card->vblank();
        ASSERT_TRUE(saves_reach(*card, 1));
        EXPECT_TRUE(card->save_status().failing);
        blocker.unblock(folder);
        EXPECT_TRUE(card->flush()) << card->error;
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_bytes(folder + "/card.bin")[5 * 512], 0x55);
    }
}

}  // namespace
}  // namespace orvik::maple::test
