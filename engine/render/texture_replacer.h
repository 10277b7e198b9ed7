#pragma once
// Texture packs and dumps. A pack is a folder of PNG files named by texture
// hash (texture_hash.h), found anywhere below it; the replacer indexes the
// names once, decodes a picture the first time its texture is drawn and
// keeps decoded pictures within a memory budget. A dump folder receives
// every distinct texture once, named so that the folder is itself a pack.
//
// Owned by the texture cache, used on the guest thread. Nothing here is
// fatal: folder problems come back as error texts, bad pack files and
// failed dump writes are reported on standard error and passed over.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/types.h"
#include "render/png/png.h"
#include "render/texture.h"

namespace orvik::render {

class TextureReplacer {
public:
    static constexpr u64 kDefaultBudget = u64{1} << 30;

    // A pack picture once read: failed ones are remembered so their file is
    // not read again.
    struct Loaded {
        bool failed = false;
        png::Image image;
    };

    u32 replaced = 0;  // textures drawn with a pack picture (counted by the cache)
    u32 failed = 0;    // pack pictures that failed to load
    u32 dumped = 0;    // dump files written
    f64 hash_ms = 0;   // hashing (counted by the cache)
    f64 load_ms = 0;   // reading and decoding pack pictures
    f64 write_ms = 0;  // writing dumps
    u64 hashed = 0;    // textures hashed (counted by the cache)
    u64 budget = kDefaultBudget;  // bytes of decoded pack pictures kept in memory

    std::unordered_map<u64, std::filesystem::path> pack;      // hash -> file
    std::unordered_map<u64, std::unique_ptr<Loaded>> loaded;  // hash -> decoded picture
    u64 held_bytes = 0;  // pixel bytes held in `loaded`
    png::Image spare;    // the last picture that did not fit the budget
    std::string dump_dir;  // empty: no dumps
    std::unordered_set<u64> dumped_hashes;

    // Adds every PNG below the folder whose name carries a hash. Subfolders
    // that cannot be read are passed over; links to folders are not
    // followed (a link cycle must not trap the walk), links to files are.
    // Where two files carry one hash the first met wins; the others are
    // counted in one message. On failure the index is as it was.
    bool open_pack(const std::filesystem::path& folder, std::string& error_out);

    // Creates the folder (with its parents) and takes the hashes of the
    // files already in it as dumped, so earlier runs' dumps are not written
    // again.
    bool set_dump_dir(const std::filesystem::path& folder, std::string& error_out);

    // The pack picture for a hash, or null. A picture kept within the
    // budget stays valid as long as the replacer; one beyond it (the spare)
    // only until the next call.
    const png::Image* find(const TextureInfo& info, u64 hash);

    // Writes the decoded texels (width x height RGBA) once per hash.
    void dump(const TextureInfo& info, u64 hash, std::span<const u32> texels);

    // Hashing is worth doing only with a pack or a dump folder.
    bool active() const { return !pack.empty() || !dump_dir.empty(); }
};

}  // namespace orvik::render
