#pragma once
// Mod folders laid over a disc: each file in a folder replaces the disc file of
// the same path. Nothing is written to the image or the mod files; the
// replacement happens in the sectors that readers see, with the directory
// records patched to the new locations and sizes.

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "gdrom/disc.h"

namespace orvik::gdrom {

class ModDisc final : public Disc {
public:
    // Sectors taken from a mod file.
    struct Source {
        std::string path;  // the mod file
        u64 offset = 0;    // byte offset in it, a multiple of 2048
        u32 length = 0;    // bytes to read, 1 to 2048 (the rest of the sector is zero)
    };

    // At most this many mod files are open at once; the least recently read
    // one is closed to make room.
    static constexpr size_t kMaxOpenFiles = 8;

    // Lays `folders` over `disc`, in order (the first folder that holds a path
    // wins). Returns the new ModDisc owning `disc`, or `disc` itself when no
    // file was applied. One line per applied, ignored or skipped file is
    // appended to `report`, which is never cleared.
    static std::unique_ptr<Disc> wrap(std::unique_ptr<Disc> disc, const std::vector<std::filesystem::path>& folders,
                                      std::string& report);

    ~ModDisc() override;
    bool read_raw(u32 lba, u8* out) override;
    // The stored form of `lba` built from 2048 bytes of user data, in the form
    // of the track that holds it (2048, 2336 with a zero subheader, or 2352
    // with sync and header, no EDC or ECC).
    void make_raw(u32 lba, const u8* user, u8* out) const;

    std::unique_ptr<Disc> inner;                // the wrapped disc
    std::map<u32, std::vector<u8>> patches;     // directory sectors: 2048 bytes of user data each
    // Runs of sectors (first LBA -> end LBA, exclusive) left over from old
    // extents, which now read as zeros. Kept as runs: a large disc file
    // replaced by a small one must not cost 2 KiB per freed sector.
    std::map<u32, u64> zeroed;
    std::map<u32, Source> sources;              // sectors served from mod files

    struct OpenFile {
        std::FILE* file = nullptr;
        u64 last_use = 0;
    };
    std::map<std::string, OpenFile> open_files;  // at most kMaxOpenFiles

private:
    ModDisc() = default;
    std::FILE* file_for(const std::string& path);
    void zero_run(u32 first, u64 end);
    bool is_zeroed(u32 lba) const;

    u64 reads_ = 0;
};

}  // namespace orvik::gdrom
