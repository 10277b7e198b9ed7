#include "maple/memory_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "maple/card_file.h"

namespace orvik::maple {

namespace {

constexpr DeviceInfo kInfo{
    kFnStorage | kFnScreen | kFnClock,
    {0x403F7E7E, 0x00100500, 0x00410F00},
    "Visual Memory",
    124,
    130,
    "Version 1.005,1999/04/15,315-6208-03,TARV Visual Memory System BIOS Produced by ",
};

// The file system a formatted card carries.
constexpr std::size_t kRootBlock = 255;
constexpr std::size_t kFatBlock = 254;
constexpr u16 kFirstDirBlock = 253;
constexpr u16 kDirBlocks = 13;
constexpr u16 kUserBlocks = 200;
constexpr u16 kFatFree = 0xFFFC;
constexpr u16 kFatLast = 0xFFFA;
constexpr u8 kFormatMark = 0x55;
constexpr std::size_t kFormatMarkBytes = 16;
// Root-block bytes 0x40-0x57 are the card's layout, which media information returns.
constexpr std::size_t kLayoutOffset = 0x40;
constexpr std::size_t kLayoutBytes = 24;

// The storage location word: byte 1 the phase (128-byte quarter), bytes 2
// and 3 the block number, most significant byte first.
u32 phase_of(u32 location) { return (location >> 8) & 0xFF; }
u32 block_of(u32 location) { return ((location >> 16) & 0xFF) << 8 | (location >> 24); }

void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

}  // namespace

MemoryCard::~MemoryCard() { flush(); }

s32 MemoryCard::load(const std::string& file_path) {
    // Saves of the image this replaces go to its own file first.
    writer_.finish();
    path.clear();
    struct stat st {};
    if (::stat(file_path.c_str(), &st) != 0) {
        const int err = errno;
        error = file_path + ": " + std::strerror(err);
        // Only a name that leads nowhere may become a new card: any other
        // failure could hide a card that exists.
        return err == ENOENT ? kNoFile : kUnreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        error = file_path + ": not a regular file";
        return kUnreadable;
    }
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) != kImageSize) {
        error = file_path + ": " + std::to_string(st.st_size) + " bytes, a card image is exactly " +
                std::to_string(kImageSize);
        return kWrongSize;
    }
    const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = file_path + ": cannot open: " + std::strerror(errno);
        return kUnreadable;
    }
    // Read aside first: a file that comes up short leaves the image as it was.
    auto buffer = std::make_unique<std::array<u8, kImageSize>>();
    std::size_t done = 0;
    int err = 0;
    while (done < kImageSize) {
        const ssize_t n = ::read(fd, buffer->data() + done, kImageSize - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != kImageSize) {
        error = file_path + (err != 0 ? ": cannot read: " + std::string(std::strerror(err))
                                      : ": the file ended after " + std::to_string(done) + " bytes");
        return kUnreadable;
    }
    image = *buffer;
    path = file_path;
    error.clear();
    dirty_ = false;
    return kLoaded;
}

bool MemoryCard::save() const {
    if (path.empty()) {
        error = "the memory card has no image file";
        return false;
    }
    return writer_.save_now(path, std::span<const u8>(image), error);
}

bool MemoryCard::save_as(const std::string& file_path) {
    path = file_path;
    dirty_ = false;
    return save();
}

bool MemoryCard::create_as(const std::string& file_path) {
    writer_.finish();
    if (!create_file(file_path, std::span<const u8>(image), error)) return false;
    path = file_path;
    dirty_ = false;
    return true;
}

void MemoryCard::vblank() {
    if (path.empty() || !dirty_) return;
    dirty_ = false;
    writer_.submit(path, std::span<const u8>(image));
}

bool MemoryCard::flush() {
    if (path.empty()) {
        if (!dirty_) return true;
        error = "the memory card has no image file";
        return false;
    }
    writer_.finish();
    if (!dirty_ && !writer_.failing()) return true;
    dirty_ = false;
    return save();
}

void MemoryCard::format() {
    image.fill(0);
    u8* root = image.data() + kRootBlock * kBlockSize;
    std::memset(root, kFormatMark, kFormatMarkBytes);
    root[0x10] = 0x01;
    root[0x11] = 0xFF;
    root[0x12] = 0xFF;
    root[0x13] = 0xFF;
    root[0x14] = 0x64;
    // A date as BCD digit pairs: 1998-11-27, then 00 00 59 04.
    constexpr u8 kDate[8] = {0x19, 0x98, 0x11, 0x27, 0x00, 0x00, 0x59, 0x04};
    std::memcpy(root + 0x30, kDate, sizeof kDate);
    put16(root + 0x40, 255);  // last block
    put16(root + 0x42, 0);
    put16(root + 0x44, static_cast<u16>(kRootBlock));
    put16(root + 0x46, static_cast<u16>(kFatBlock));
    put16(root + 0x48, 1);  // FAT length in blocks
    put16(root + 0x4A, kFirstDirBlock);
    put16(root + 0x4C, kDirBlocks);
    root[0x4E] = 0x05;
    put16(root + 0x50, kUserBlocks);
    put16(root + 0x52, 31);
    root[0x56] = 0x80;

    // Every block free but the directory chain 253 down to 241 and the
    // system blocks, each a chain of its own.
    u8* fat = image.data() + kFatBlock * kBlockSize;
    const u16 last_dir = kFirstDirBlock - kDirBlocks + 1;  // 241
    for (u16 b = 0; b < kBlocks; ++b) {
        u16 entry = kFatFree;
        if (b == last_dir || b >= kFatBlock) {
            entry = kFatLast;
        } else if (b > last_dir) {
            entry = static_cast<u16>(b - 1);
        }
        put16(fat + 2 * b, entry);
    }
}

bool MemoryCard::formatted() const {
    const u8* root = image.data() + kRootBlock * kBlockSize;
    for (std::size_t i = 0; i < kFormatMarkBytes; ++i) {
        if (root[i] != kFormatMark) return false;
    }
    return true;
}

u8 MemoryCard::handle(u8 command, const u32* data, std::size_t words, Payload& out) {
    switch (command) {
        case kCmdDeviceInfo: write_device_info(out, kInfo, false); return kReplyDeviceInfo;
        case kCmdExtendedInfo: write_device_info(out, kInfo, true); return kReplyExtendedInfo;
        case kCmdMediaInfo: {
            if (words < 1) return kReplyError;
            if (data[0] != kFnStorage) return kReplyBadFunction;
            media_info_reads += 1;
            out.u32(kFnStorage);
            if (formatted()) {
                const u8* layout = image.data() + kRootBlock * kBlockSize + kLayoutOffset;
                for (std::size_t i = 0; i < kLayoutBytes; ++i) out.u8(layout[i]);
            } else {
                // The layout format() would write, without its two flag bytes.
                for (u16 v : {255, 0, 255, 254, 1, 253, 13}) out.u16(v);
                out.u8(0);
                out.u8(0);
                for (u16 v : {200, 31, 0, 0}) out.u16(v);
            }
            return kReplyData;
        }
        case kCmdBlockRead: {
            if (words < 2) return kReplyError;
            if (data[0] != kFnStorage) return kReplyBadFunction;
            const u32 block = block_of(data[1]);
            if (block >= kBlocks) return kReplyError;
            block_reads += 1;
            out.u32(kFnStorage);
            out.u32(data[1]);
            const u8* p = image.data() + block * kBlockSize;
            out.bytes.insert(out.bytes.end(), p, p + kBlockSize);
            return kReplyData;
        }
        case kCmdBlockWrite: {
            if (words < 2) return kReplyError;
            if (data[0] == kFnScreen) {
                screen_writes += 1;
                return kReplyAck;
            }
            if (data[0] != kFnStorage) return kReplyBadFunction;
            const std::size_t start = block_of(data[1]) * kBlockSize + phase_of(data[1]) * 128;
            const std::size_t length = 4 * words - 8;
            if (start + length > kImageSize) return kReplyError;
            for (std::size_t i = 0; i < length; ++i) {
                image[start + i] = static_cast<u8>(data[2 + i / 4] >> (8 * (i % 4)));
            }
            block_writes += 1;
            dirty_ = true;
            // Saved at the next frame. A card whose file cannot take its
            // saves (the last save failed, or there is no file) tells the
            // guest so; the image keeps the bytes all the same.
            if (path.empty()) {
                error = "the memory card has no image file";
                return kReplyError;
            }
            return writer_.failing() ? kReplyError : kReplyAck;
        }
        case kCmdBlockComplete:
        case kCmdSetCondition: return kReplyAck;
        default: return kReplyUnknownCommand;
    }
}

}  // namespace orvik::maple
