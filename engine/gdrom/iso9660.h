#pragma once
// The ISO 9660 file system on a disc's high-density data track, and the boot
// file that the boot sector (IP.BIN) names.

#include <string>
#include <vector>

#include "base/types.h"
#include "gdrom/disc.h"

namespace orvik::gdrom {

// One file or folder of the tree.
struct IsoEntry {
    std::string path;        // from the root, names joined with "/", each cut at its first ";"
    u32 lba = 0;             // first sector of the extent, location offset included
    u32 size = 0;            // bytes, as the directory record gives it
    bool dir = false;        // flag bit 1 of the record
    u32 record_lba = 0;      // directory sector holding this entry's record
    u32 record_offset = 0;   // the record's byte offset in that sector's user data
};

// Folders deeper than this below the root make the listing fail.
constexpr u32 kMaxIsoDepth = 16;
// A listing stops with an error past this many entries; a real disc holds a
// few thousand.
constexpr size_t kMaxIsoEntries = size_t{1} << 18;
// The boot file is loaded into the 16 MiB of main RAM.
constexpr u32 kMaxBootFileBytes = 16u << 20;
// Where the boot sector keeps the boot file's name (16 bytes, blank-padded).
constexpr u32 kBootNameOffset = 0x60;
constexpr u32 kBootNameBytes = 16;

// Empties `out` and lists the tree depth-first (each folder's entry followed
// by its contents). False when there is no data track, no volume descriptor,
// no location offset fits, a sector cannot be read, a record is damaged, a
// folder loops back on the tree, or the tree is too deep or too large; `out`
// then holds what was found before, and `error` (when given) says why.
bool list_iso9660(Disc& disc, std::vector<IsoEntry>& out, std::string* error = nullptr);

// Reads one file whole, found by its path (compared upper-cased, so a name
// with folders finds a file below the root). An empty `name` reads the boot
// file that the boot sector names. On success `*found` (when given) receives
// the upper-cased name that matched; on failure `error` (when given) says why.
bool read_root_file(Disc& disc, std::string name, std::vector<u8>& out, std::string* found,
                    std::string* error = nullptr);

}  // namespace orvik::gdrom
