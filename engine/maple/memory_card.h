#pragma once
// The memory card in a pad's expansion slot, kept as a 131,072-byte raw image
// file on the host: 256 blocks of 512 bytes. Block writes change the image in
// memory; once per frame, when it changed, the background writer saves it to
// the file, safely (card_writer.h), and flush saves it at the stop. A guest
// that saves N blocks in 4N quarter writes costs the disk one write per
// frame, and the guest thread none.

#include <array>
#include <cstddef>
#include <string>

#include "base/types.h"
#include "maple/card_writer.h"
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

    MemoryCard() = default;
    // Flushes.
    ~MemoryCard() override;
    MemoryCard(const MemoryCard&) = delete;
    MemoryCard& operator=(const MemoryCard&) = delete;

    // Reads the image file at file_path and makes it the card's file:
    // kLoaded, kNoFile (nothing exists at the path), kWrongSize (not exactly
    // kImageSize bytes), kUnreadable (any other failure, a folder included).
    // Only kLoaded changes the image; on the others path is left empty.
    s32 load(const std::string& file_path);
    // Writes the whole image to path now, after a background save in
    // progress (false when the card has no path). On failure the file keeps
    // its old image.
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

    // Hands the image to the background writer when block writes changed
    // it since it was last handed over (so a failed save is tried again at
    // the next frame with writes).
    void vblank() override;
    // At the stop: saves the image now when the file lacks any of it, and
    // waits until every save has ended. True when the file holds the image
    // (or the card has no file and nothing was written); false with error
    // set otherwise.
    bool flush();
    // The saves so far, background and synchronous ones together.
    CardWriter::Status save_status() const { return writer_.status(); }

    u32 functions() const override { return kFnStorage | kFnScreen | kFnClock; }
    u8 handle(u8 command, const u32* data, std::size_t words, Payload& out) override;

private:
    bool dirty_ = false;  // block writes since the image was last handed to the writer
    mutable CardWriter writer_;
};

}  // namespace orvik::maple
