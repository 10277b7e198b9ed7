#include "gdrom/mod_disc.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <system_error>
#include <unordered_map>

#include "gdrom/iso9660.h"
#include "gdrom/text.h"

namespace orvik::gdrom {
namespace {

namespace fs = std::filesystem;

constexpr u64 kAddressSpace = u64{1} << 32;

void put_both_endian(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<u8>(v >> (8 * i));
        p[7 - i] = static_cast<u8>(v >> (8 * i));
    }
}

u32 get_le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

// True when `p` lies inside `base`; both canonical.
bool within(const fs::path& p, const fs::path& base) {
    auto [b, q] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
    (void)q;
    return b == base.end();
}

// The mod name of an entry: the names the iteration went through below the
// folder (the last depth + 1 components of its path, never a link's target),
// joined with "/".
bool mod_name(const fs::path& entry, int depth, std::string& name) {
    std::vector<std::string> parts;
    for (const fs::path& part : entry) parts.push_back(part.string());
    const size_t keep = static_cast<size_t>(depth) + 1;
    if (parts.size() < keep) return false;
    name.clear();
    for (size_t i = parts.size() - keep; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part == "." || part == "..") return false;
        if (!name.empty()) name += '/';
        name += part;
    }
    return true;
}

}  // namespace

ModDisc::~ModDisc() {
    for (auto& [path, open] : open_files) std::fclose(open.file);
}

std::unique_ptr<Disc> ModDisc::wrap(std::unique_ptr<Disc> disc, const std::vector<fs::path>& folders,
                                    std::string& report) {
    if (!disc || folders.empty()) return disc;
    std::vector<IsoEntry> listing;
    if (!list_iso9660(*disc, listing)) return disc;

    // Disc files by upper-cased path; of two entries with one name the later stands.
    std::unordered_map<std::string, size_t> by_name;
    for (size_t i = 0; i < listing.size(); ++i) {
        if (!listing[i].dir) by_name[ascii_upper(listing[i].path)] = i;
    }
    const Track hd = *disc->hd_track();

    std::unique_ptr<ModDisc> mod(new ModDisc());
    // Relocated files go right after the data track.
    u64 cursor = u64{hd.start} + hd.count;
    std::set<std::string> applied;
    bool any = false;

    auto skip = [&report](const std::string& name, const std::string& why) {
        report += "mods: skipped " + printable(name) + " (" + why + ")\n";
    };

    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        const fs::path base = fs::canonical(folder, ec);
        if (ec) continue;
        // Links to folders are not followed (the default): a mod folder's
        // tree is what lies in it.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            std::string name;
            if (!mod_name(entry.path(), it.depth(), name)) {
                skip(entry.path().generic_string(), "its path leaves the mod folder");
                continue;
            }
            // A name an earlier folder (or an earlier entry) already supplied
            // is passed over without a word, whatever stands under it here.
            const std::string key = ascii_upper(name);
            if (applied.count(key)) continue;
            std::error_code sec;
            const fs::file_status own = entry.symlink_status(sec);
            fs::path source = entry.path();
            if (fs::is_symlink(own)) {
                const fs::file_status target = entry.status(sec);
                if (fs::is_directory(target)) {
                    skip(name, "a link to a folder, not followed");
                    continue;
                }
                if (!fs::is_regular_file(target)) {
                    skip(name, "not a regular file");
                    continue;
                }
                const fs::path resolved = fs::canonical(entry.path(), sec);
                if (sec || !within(resolved, base)) {
                    skip(name, "a link to a file outside the mod folder");
                    continue;
                }
                source = resolved;
            } else if (fs::is_directory(own)) {
                continue;
            } else if (!fs::is_regular_file(own)) {
                skip(name, "not a regular file");
                continue;
            }

            const auto found = by_name.find(key);
            if (found == by_name.end()) {
                report += "mods: ignored " + printable(name) + " (not on the disc)\n";
                continue;
            }
            const IsoEntry& e = listing[found->second];
            const auto file_bytes = fs::file_size(source, sec);
            if (sec) {
                skip(name, "its size cannot be read");
                continue;
            }
            const u64 size = static_cast<u64>(file_bytes);
            if (size > std::numeric_limits<u32>::max()) {
                skip(name, std::to_string(size) + " bytes, more than a directory record can hold");
                continue;
            }
            const u64 n = (size + kUserBytes - 1) / kUserBytes;
            const u64 m = (u64{e.size} + kUserBytes - 1) / kUserBytes;
            const bool in_place = n <= m;
            const u64 first = in_place ? e.lba : cursor;
            if (in_place && first + m > kAddressSpace) {
                skip(name, "its extent on the disc runs past the last sector address");
                continue;
            }
            if (!in_place) {
                if (first + n > kAddressSpace) {
                    skip(name, "no sector addresses left to relocate it to");
                    continue;
                }
                // Sectors after the data track may belong to a later track;
                // serving the file there would shadow that track.
                const Track* hit = nullptr;
                for (const Track& t : disc->tracks) {
                    if (t.start < first + n && first < u64{t.start} + t.count) {
                        hit = &t;
                        break;
                    }
                }
                if (hit) {
                    skip(name, "relocating it would overlay track " + std::to_string(hit->number));
                    continue;
                }
            }
            // The directory sector that holds the file's record; a sector that
            // cannot be read would otherwise be patched over zeros, wiping the
            // records of the other files in it.
            auto patch = mod->patches.find(e.record_lba);
            if (patch == mod->patches.end()) {
                std::vector<u8> sector(kUserBytes);
                if (!disc->read_user(e.record_lba, sector.data())) {
                    skip(name, "its directory sector at LBA " + std::to_string(e.record_lba) + " cannot be read");
                    continue;
                }
                patch = mod->patches.emplace(e.record_lba, std::move(sector)).first;
            }

            applied.insert(key);
            any = true;
            const std::string source_path = source.string();
            for (u64 j = 0; j * kUserBytes < size; ++j) {
                Source s;
                s.path = source_path;
                s.offset = j * kUserBytes;
                s.length = static_cast<u32>(std::min<u64>(size - j * kUserBytes, kUserBytes));
                mod->sources[static_cast<u32>(first + j)] = s;
            }
            // The rest of the old extent reads as zeros; a relocated file
            // leaves its old extent as it was.
            if (in_place && n < m) mod->zero_run(static_cast<u32>(first + n), first + m);

            // The location keeps the image's location offset: move it by the
            // distance the file moved. Both byte orders, as ISO 9660 stores them.
            u8* record = patch->second.data() + e.record_offset;
            const u32 old_extent = get_le32(record + 2);
            put_both_endian(record + 2, static_cast<u32>(first - e.lba + old_extent));
            put_both_endian(record + 10, static_cast<u32>(size));

            report += "mods: " + printable(name) + " <- " + printable(entry.path().string()) + " (" +
                      std::to_string(size) + " bytes" + (in_place ? ", in place" : ", relocated") + ")\n";
            if (!in_place) cursor += n;
        }
    }
    if (!any) return disc;

    mod->tracks = disc->tracks;
    for (Track& t : mod->tracks) {
        if (t.number == hd.number) t.count = static_cast<u32>(cursor - t.start);
    }
    mod->disc_type = disc->disc_type;
    mod->path = disc->path;
    mod->inner = std::move(disc);
    return mod;
}

void ModDisc::zero_run(u32 first, u64 end) {
    u64 lo = first;
    auto it = zeroed.upper_bound(first);
    if (it != zeroed.begin()) {
        auto before = std::prev(it);
        if (before->second >= lo) {
            lo = before->first;
            end = std::max(end, before->second);
            it = zeroed.erase(before);
        }
    }
    while (it != zeroed.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = zeroed.erase(it);
    }
    zeroed[static_cast<u32>(lo)] = end;
}

bool ModDisc::is_zeroed(u32 lba) const {
    auto it = zeroed.upper_bound(lba);
    if (it == zeroed.begin()) return false;
    --it;
    return lba < it->second;
}

std::FILE* ModDisc::file_for(const std::string& path) {
    auto it = open_files.find(path);
    if (it != open_files.end()) {
        it->second.last_use = ++reads_;
        return it->second.file;
    }
    if (open_files.size() >= kMaxOpenFiles) {
        auto oldest = std::min_element(open_files.begin(), open_files.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        std::fclose(oldest->second.file);
        open_files.erase(oldest);
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    // Unbuffered: each read is one whole sector, and a file edited while the
    // overlay is in use must not be served from a stale buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    open_files[path] = OpenFile{f, ++reads_};
    return f;
}

bool ModDisc::read_raw(u32 lba, u8* out) {
    if (auto p = patches.find(lba); p != patches.end()) {
        make_raw(lba, p->second.data(), out);
        return true;
    }
    u8 user[kUserBytes] = {};
    if (is_zeroed(lba)) {
        make_raw(lba, user, out);
        return true;
    }
    if (auto s = sources.find(lba); s != sources.end()) {
        std::FILE* f = file_for(s->second.path);
        if (!f) return false;
        if (s->second.offset > static_cast<u64>(std::numeric_limits<off_t>::max())) return false;
        if (fseeko(f, static_cast<off_t>(s->second.offset), SEEK_SET) != 0) return false;
        if (std::fread(user, 1, s->second.length, f) != s->second.length) return false;
        make_raw(lba, user, out);
        return true;
    }
    return inner->read_raw(lba, out);
}

void ModDisc::make_raw(u32 lba, const u8* user, u8* out) const {
    const Track* t = track_for(lba);
    const u32 size = t ? t->sector_size : kUserBytes;
    if (size == 2336) {
        // Mode 2: an 8-byte subheader before the user data.
        std::memset(out, 0, 2336);
        std::memcpy(out + 8, user, kUserBytes);
    } else if (size == 2352) {
        // Mode 1: 12 bytes of sync, the sector's address as BCD minute,
        // second and frame, the mode byte. EDC and ECC are left zero.
        std::memset(out, 0, kRawSectorBytes);
        std::memset(out + 1, 0xFF, 10);
        const u32 fad = lba + kFadOffset;
        auto bcd = [](u32 v) { return static_cast<u8>(v + (v / 10) * 6); };
        out[12] = bcd(fad / 4500);
        out[13] = bcd((fad / 75) % 60);
        out[14] = bcd(fad % 75);
        out[15] = 1;
        std::memcpy(out + 16, user, kUserBytes);
    } else {
        std::memcpy(out, user, kUserBytes);
    }
}

}  // namespace orvik::gdrom
