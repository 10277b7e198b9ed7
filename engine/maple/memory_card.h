#pragma once
// The memory card in a pad's expansion slot, kept as a 131,072-byte raw image
// file on the host: 256 blocks of 512 bytes. Every accepted block write is
// saved back to the file at once, safely (card_file.h).

#include <array>
#include <cstddef>
#include <string>

#include "base/types.h"
#include "maple/device.h"

namespace orvik::maple {

class MemoryCard : public Device {
public:
    static constexpr std::size_t kBlockSize = 512;
    static constexpr std::size_t kBlocks = 256;
    static constexpr std::size_t kImageSize = kBlockSize * kBlocks;  // 131,072

    // Results of load.
    static constexpr s32 kLoaded = 0;
    static constexpr s32 kNoFile = 1;
    static constexpr s32 kWrongSize = 2;
    static constexpr s32 kUnreadable = 3;

    // Printed by the end-of-run report.
    u64 block_reads = 0;
    u64 block_writes = 0;
    u64 media_info_reads = 0;
    u64 screen_writes = 0;

    std::array<u8, kImageSize> image{};
    std::string path;  // the image file; empty when the card has none
    // Why the last load or save failed, naming the file.
    mutable std::string error;

    // Reads the image file at file_path and makes it the card's file:
    // kLoaded, kNoFile (nothing exists at the path), kWrongSize (not exactly
    // kImageSize bytes), kUnreadable (any other failure, a folder included).
    // Only kLoaded changes the image; on the others path is left empty.
    s32 load(const std::string& file_path);
    // Writes the whole image to path (false when the card has no path). On
    // failure the file keeps its old image.
    bool save() const;
    // Makes file_path the card's file, then saves.
    bool save_as(const std::string& file_path);
    // For a new card: writes the image to a new file at file_path, never over
    // anything that already exists there, and on success makes it the card's
    // file.
    bool create_as(const std::string& file_path);

    // An empty formatted card in memory (not saved).
    void format();
    // The root block carries the format mark.
    bool formatted() const;

    u32 functions() const override { return kFnStorage | kFnScreen | kFnClock; }
    u8 handle(u8 command, const u32* data, std::size_t words, Payload& out) override;
};

}  // namespace orvik::maple
