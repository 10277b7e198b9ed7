#include "render/texture_replacer.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "render/texture_hash.h"

namespace orvik::render {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

f64 ms_since(Clock::time_point start) {
    return std::chrono::duration<f64, std::milli>(Clock::now() - start).count();
}

bool hash_of_name(const fs::path& path, u64& hash) { return parse_texture_file_name(path.filename().string(), hash); }

}  // namespace

bool TextureReplacer::open_pack(const fs::path& folder, std::string& error_out) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error_out = "not a directory: " + folder.string();
        return false;
    }
    // Subfolders that cannot be read are passed over, the pack folder itself
    // is not: a pack that reads as empty for want of permission is an error.
    fs::directory_iterator probe(folder, ec);
    std::unordered_map<u64, fs::path> found;
    size_t repeats = 0;
    if (!ec) {
        // Without follow_directory_symlink the walk never enters a link to a
        // folder, so a link back up the tree cannot make it go round.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            u64 hash;
            if (!hash_of_name(it->path(), hash)) continue;
            std::error_code status;
            if (!it->is_regular_file(status)) continue;  // follows a link to a file; a broken one is not a file
            if (pack.count(hash) != 0 || !found.emplace(hash, it->path()).second) ++repeats;
        }
    }
    if (ec) {
        error_out = "cannot read " + folder.string() + ": " + ec.message();
        return false;
    }
    pack.merge(found);
    if (repeats != 0) {
        std::fprintf(stderr, "texture pack: %zu files repeat a hash already in the pack; ignored\n", repeats);
    }
    return true;
}

bool TextureReplacer::set_dump_dir(const fs::path& folder, std::string& error_out) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        error_out = "cannot create " + folder.string();
        return false;
    }
    dump_dir = folder.string();
    // Dumps are written under a temporary name and renamed, so a name that
    // parses is a whole picture from an earlier run; the temporary names of
    // writes cut short end in ".tmp..." and are not counted.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        u64 hash;
        if (hash_of_name(it->path(), hash)) dumped_hashes.insert(hash);
    }
    return true;
}

const png::Image* TextureReplacer::find(const TextureInfo& info, u64 hash) {
    const auto file = pack.find(hash);
    if (file == pack.end()) return nullptr;
    if (const auto slot = loaded.find(hash); slot != loaded.end()) {
        return slot->second->failed ? nullptr : &slot->second->image;
    }

    const Clock::time_point start = Clock::now();
    auto picture = std::make_unique<Loaded>();
    std::string error;
    const bool ok = png::read_file(file->second, picture->image, &error);
    load_ms += ms_since(start);
    if (!ok) {
        std::fprintf(stderr, "texture pack: %s: %s\n", file->second.c_str(), error.c_str());
        failed += 1;
        picture->failed = true;
        picture->image = {};
        loaded.emplace(hash, std::move(picture));
        return nullptr;
    }

    const png::Image& image = picture->image;
    if (u64{image.width} * info.height != u64{image.height} * info.width) {
        std::fprintf(stderr, "texture pack: %s is %ux%u, the original is %ux%u; it will be stretched\n",
                     file->second.filename().c_str(), image.width, image.height, info.width, info.height);
    }
    const u64 bytes = u64{image.width} * image.height * 4;
    if (held_bytes + bytes > budget) {
        // Not kept: read again the next time it is asked for.
        spare = std::move(picture->image);
        return &spare;
    }
    held_bytes += bytes;
    const png::Image* kept = &picture->image;
    loaded.emplace(hash, std::move(picture));
    return kept;
}

void TextureReplacer::dump(const TextureInfo& info, u64 hash, std::span<const u32> texels) {
    if (dump_dir.empty() || info.width == 0 || info.height == 0) return;
    if (texels.size() < u64{info.width} * info.height) return;
    // Marked first, so that a write that fails is not tried again for every
    // texture made from these bytes.
    if (!dumped_hashes.insert(hash).second) return;
    const Clock::time_point start = Clock::now();
    const fs::path path = fs::path(dump_dir) / texture_file_name(info, hash);
    if (png::write_file(path, texels.data(), info.width, info.height)) {
        dumped += 1;
    } else {
        std::fprintf(stderr, "texture dump: cannot write %s\n", path.c_str());
    }
    write_ms += ms_since(start);
}

}  // namespace orvik::render
