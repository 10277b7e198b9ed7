/*
 * Flattens the directory tree of a disc's data track into a list of entries, and reads one file
 * whole through that list. A listing first checks the volume descriptor, then settles a single
 * location offset, which every later step adds to the extents found in records, and then descends
 * folder by folder, appending to the caller's vector. Reading a file runs a complete listing
 * first, so a damaged record in an unrelated folder makes that read fail too.
 */
#include "gdrom/iso9660.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "gdrom/text.h"

namespace orvik::gdrom {
namespace {

// Primary volume descriptor: sector 16 of the track, "CD001" at byte 1, the
// root folder's directory record at 156.
constexpr u32 kVolumeDescriptorSector = 16;
constexpr u32 kRootRecordOffset = 156;
// Directory record fields.
constexpr u32 kRecExtent = 2;
constexpr u32 kRecLength = 10;
constexpr u32 kRecFlags = 25;
constexpr u32 kRecIdLength = 32;
constexpr u32 kRecId = 33;
constexpr u8 kFlagDirectory = 0x02;
// A record without identifier is 33 bytes; one starting later than this
// cannot fit in the sector.
constexpr u32 kLastRecordStart = kUserBytes - kRecId;

// The top byte is cast before its shift because a promoted int would overflow from 0x80 up: bytes
// 10 00 00 80 give 0x80000010.
u32 le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

std::string shown(const std::string& path) { return path.empty() ? std::string("/") : printable(path); }

// A failed read's message, with the image's own reason when it has one.
std::string unread(const Disc& disc, const std::string& what) {
    const std::string why = disc.read_failure();
    return why.empty() ? what : what + " (" + why + ")";
}

// Good for one listing: neither `offset_` nor `seen_` is reset, and the disc and output vector are
// held by reference, so both must outlive it.
class Walker {
public:
    Walker(Disc& disc, std::vector<IsoEntry>& out, std::string* error) : disc_(disc), out_(out), error_(error) {}

    bool fail(const std::string& what) {
        if (error_) *error_ = what + " in " + disc_.path;
        return false;
    }

    bool list() {
        const Track* track = disc_.hd_track();
        if (!track) return fail("no data track");
        u8 sector[kUserBytes];
        const u32 pvd = track->start + kVolumeDescriptorSector;
        if (!disc_.read_user(pvd, sector))
            return fail(unread(disc_, "cannot read the volume descriptor at LBA " + std::to_string(pvd)));
        if (std::memcmp(sector + 1, "CD001", 5) != 0) return fail("no ISO 9660 volume descriptor at LBA " + std::to_string(pvd));
        // Both root values are taken out now because the probing below reuses `sector`.
        const u32 root = le32(sector + kRootRecordOffset + kRecExtent);
        const u32 root_length = le32(sector + kRootRecordOffset + kRecLength);

        // The location offset turns extent numbers into the image's LBAs:
        // images record extents as LBAs, as LBAs + 150 (frame addresses), or
        // counted from the track's start (with or without the 150).
        const s64 start = track->start;
        // Example with the track at 45000 and the root folder at LBA 45020: a recorded 45020 needs
        // 0, 45170 needs -150, 20 needs 45000 and 170 needs 44850.
        s64 candidates[4];
        int n = 0;
        candidates[n++] = 0;
        // This guard and the one on the last candidate keep the sum from going negative, which the
        // cast to u32 would turn into a huge LBA.
        if (root >= 150) candidates[n++] = -150;
        candidates[n++] = start;
        if (static_cast<s64>(root) + start - 150 >= 0) candidates[n++] = start - 150;
        bool found = false;
        for (int i = 0; i < n && !found; ++i) {
            // An unreadable sector only rules out this candidate; the first one that fits wins.
            if (!disc_.read_user(static_cast<u32>(root + candidates[i]), sector)) continue;
            // The folder's first record is its own entry: extent R, identifier 0x00.
            if (le32(sector + kRecExtent) == root && sector[kRecIdLength] == 1 && sector[kRecId] == 0) {
                offset_ = candidates[i];
                found = true;
            }
        }
        if (!found) return fail("the root folder (extent " + std::to_string(root) + ") lies on no sector of the data track");
        return walk(root, root_length, std::string(), 0);
    }

private:
    // Takes `extent` as recorded and adds `offset_` itself, so `list()` must have settled the
    // offset first. A false return passes straight up through the recursion, keeping the innermost
    // message.
    bool walk(u32 extent, u32 length, const std::string& folder, u32 depth) {
        if (depth > kMaxIsoDepth) return fail("folders nested deeper than 16 levels at " + shown(folder));
        // Each level has its own buffer, so the parent's records are still intact when a subfolder
        // returns.
        u8 sector[kUserBytes];
        // 64-bit, since stepping past a length close to 4 GiB would wrap a u32 and never end.
        for (u64 b = 0; b < length; b += kUserBytes) {
            const u32 lba = static_cast<u32>(extent + offset_ + static_cast<s64>(b / kUserBytes));
            // Every directory sector belongs to one folder. Reading one twice
            // means a record points back at its own folder or an ancestor,
            // which would otherwise be walked again and again.
            if (!seen_.insert(lba).second)
                return fail("folder " + shown(folder) + " reuses directory sector " + std::to_string(lba) +
                            " (a loop in the folder tree)");
            if (!disc_.read_user(lba, sector))
                return fail(unread(disc_, "cannot read directory sector " + std::to_string(lba) + " of folder " +
                                              shown(folder)));
            u32 p = 0;
            while (p < kLastRecordStart) {
                const u32 len = sector[p];
                // A zero length marks the unused tail of a sector; records don't cross sectors, so
                // the next one starts afresh.
                if (len == 0) break;
                const std::string where = "directory record at LBA " + std::to_string(lba) + " offset " + std::to_string(p);
                if (p + len > kUserBytes) return fail(where + " runs past the end of its sector");
                const u32 id_len = sector[p + kRecIdLength];
                // Also rejects any length below 33, so `p` can't creep forward through a stunted
                // record.
                if (kRecId + id_len > len) return fail(where + ": its identifier runs past the record");
                const u8* id = sector + p + kRecId;
                // The folder itself (0x00) and its parent (0x01).
                if (id_len == 1 && (id[0] == 0 || id[0] == 1)) {
                    // Descending into either would lead back to a sector already in `seen_` and
                    // fail the listing.
                    p += len;
                    continue;
                }
                std::string name(reinterpret_cast<const char*>(id), id_len);
                // Drops the version suffix: "README.TXT;1" becomes "README.TXT".
                const size_t semi = name.find(';');
                if (semi != std::string::npos) name.resize(semi);

                if (out_.size() >= kMaxIsoEntries)
                    return fail("more than " + std::to_string(kMaxIsoEntries) + " files and folders");
                IsoEntry e;
                e.path = folder.empty() ? name : folder + "/" + name;
                // Kept without the offset for the recursive call; passing `e.lba` would apply the
                // offset twice.
                const u32 child = le32(sector + p + kRecExtent);
                e.lba = static_cast<u32>(child + offset_);
                e.size = le32(sector + p + kRecLength);
                e.dir = (sector[p + kRecFlags] & kFlagDirectory) != 0;
                // `ModDisc::wrap` uses this position to patch the record's location and size in
                // its copy of the sector.
                e.record_lba = lba;
                e.record_offset = p;
                out_.push_back(e);
                if (e.dir) {
                    // Copied: the recursion grows `out_`.
                    const std::string child_path = e.path;
                    if (!walk(child, e.size, child_path, depth + 1)) return false;
                }
                p += len;
            }
        }
        return true;
    }

    Disc& disc_;
    std::vector<IsoEntry>& out_;
    std::string* error_;
    // Signed, because the -150 candidate moves extents down.
    s64 offset_ = 0;
    // Covers the whole tree, not just the current chain of ancestors, so two sibling folders
    // sharing a sector fail as well.
    std::unordered_set<u32> seen_;
};

}  // namespace

bool list_iso9660(Disc& disc, std::vector<IsoEntry>& out, std::string* error) {
    out.clear();
    Walker walker(disc, out, error);
    return walker.list();
}

// `out` stays untouched until the checks pass; a read failing midway leaves it at full size, only
// partly filled.
bool read_root_file(Disc& disc, std::string name, std::vector<u8>& out, std::string* found, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + " in " + disc.path;
        return false;
    };
    const Track* track = disc.hd_track();
    if (!track) return fail("no data track");
    // Remembered now because `name` is filled in below, and the 16 MiB limit applies to the boot
    // file alone.
    const bool boot = name.empty();
    if (boot) {
        u8 sector[kUserBytes];
        if (!disc.read_user(track->start, sector))
            return fail(unread(disc, "cannot read the boot sector at LBA " + std::to_string(track->start)));
        // Takes exactly 16 bytes, as a name filling the field has no terminator.
        name.assign(reinterpret_cast<const char*>(sector + kBootNameOffset), kBootNameBytes);
        while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.pop_back();
        if (name.empty()) return fail("the boot sector names no boot file");
    }
    name = ascii_upper(name);

    std::vector<IsoEntry> listing;
    // The listing has already written its own message to `error`.
    if (!list_iso9660(disc, listing, error)) return false;
    const IsoEntry* file = nullptr;
    for (const IsoEntry& e : listing) {
        // The first match in depth-first order is taken, whereas `ModDisc::wrap` keeps the last of
        // equal names.
        if (!e.dir && ascii_upper(e.path) == name) {
            file = &e;
            break;
        }
    }
    if (!file) return fail("no file " + printable(name) + " in the ISO 9660 file system");

    // Refused before allocating: a damaged record can claim up to 4 GiB.
    if (boot && file->size > kMaxBootFileBytes)
        return fail("boot file " + printable(name) + " is " + std::to_string(file->size) + " bytes, more than 16 MiB");
    // Rounds up in 64 bits: at 2048 user bytes a sector, 5000 bytes take 3 sectors and an empty
    // file takes none.
    const u64 sectors = (u64{file->size} + kUserBytes - 1) / kUserBytes;
    u64 disc_end = 0;
    // Takes the furthest end over the tracks, whatever their order, which also bounds the
    // allocation for files other than the boot file.
    for (const Track& t : disc.tracks) disc_end = std::max(disc_end, u64{t.start} + t.count);
    if (u64{file->lba} + sectors > disc_end) return fail("file " + printable(name) + " runs past the end of the disc");

    out.resize(file->size);
    u8 sector[kUserBytes];
    for (u64 step = 0; step < file->size; step += kUserBytes) {
        const u32 lba = file->lba + static_cast<u32>(step / kUserBytes);
        if (!disc.read_user(lba, sector))
            return fail(unread(disc, "cannot read sector " + std::to_string(lba) + " of " + printable(name)));
        // The last sector gives only the remainder: of 5000 bytes, the third copy takes 904.
        std::memcpy(out.data() + step, sector, std::min<u64>(file->size - step, kUserBytes));
    }
    if (found) *found = name;
    return true;
}

}  // namespace orvik::gdrom
