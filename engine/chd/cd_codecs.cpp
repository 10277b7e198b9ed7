// The CD codecs split a hunk of whole frames into two streams, the sector
// data of every frame and the subcode of every frame, compressed apart.

#include <cstring>

#include "base/hex.h"
#include "chd/codecs.h"
#include "chd/ecc.h"

namespace orvik::chd {

bool Codecs::decode_cd(u32 fourcc, std::span<const u8> in, std::span<u8> out, std::string& error) {
    if (out.size() % kFrameBytes != 0 || out.empty()) {
        error = "CD codec on a hunk that is not a whole number of frames";
        return false;
    }
    const size_t frames = out.size() / kFrameBytes;
    base_.resize(frames * kSectorBytes);
    subcode_.resize(frames * kSubcodeBytes);

    std::span<const u8> ecc_bitmap;
    if (fourcc == kCodecCdFlac) {
        // FLAC frames of the sector stream (big-endian samples), then the
        // Deflate stream of the subcode right after the last needed frame.
        u32 block = static_cast<u32>(frames * (kSectorBytes / 4));
        while (block > kSectorBytes) block /= 2;
        size_t consumed = 0;
        if (!flac(in, base_, block, true, consumed, error)) return false;
        if (!inflate(in.subspan(consumed), subcode_, error)) {
            error = "subcode: " + error;
            return false;
        }
    } else {
        // ECC bitmap (a bit per frame), the length of the sector stream in 2
        // bytes (3 for hunks of 64 KiB and more), the sector stream, then the
        // subcode stream to the end of the hunk.
        const size_t bitmap_bytes = (frames + 7) / 8;
        const size_t length_bytes = out.size() < 65536 ? 2 : 3;
        const size_t header = bitmap_bytes + length_bytes;
        if (in.size() < header) {
            error = "CD hunk shorter than its own header";
            return false;
        }
        ecc_bitmap = in.first(bitmap_bytes);
        size_t base_length = 0;
        for (size_t i = 0; i < length_bytes; ++i) base_length = base_length << 8 | in[bitmap_bytes + i];
        if (base_length > in.size() - header) {
            error = format("CD sector stream of %zu bytes runs past the hunk's %zu", base_length, in.size());
            return false;
        }
        const std::span<const u8> base_in = in.subspan(header, base_length);
        const std::span<const u8> sub_in = in.subspan(header + base_length);
        const bool base_ok = fourcc == kCodecCdZlib   ? inflate(base_in, base_, error)
                             : fourcc == kCodecCdLzma ? lzma(base_in, base_, error)
                                                      : zstd(base_in, base_, error);
        if (!base_ok) return false;
        const bool sub_ok =
            fourcc == kCodecCdZstd ? zstd(sub_in, subcode_, error) : inflate(sub_in, subcode_, error);
        if (!sub_ok) {
            error = "subcode: " + error;
            return false;
        }
    }

    for (size_t f = 0; f < frames; ++f) {
        u8* frame = out.data() + f * kFrameBytes;
        std::memcpy(frame, base_.data() + f * kSectorBytes, kSectorBytes);
        std::memcpy(frame + kSectorBytes, subcode_.data() + f * kSubcodeBytes, kSubcodeBytes);
        // A set bit: the writer verified this sector's sync and parity and
        // dropped them, so they are rebuilt from the rest of the sector.
        if (!ecc_bitmap.empty() && (ecc_bitmap[f / 8] >> (f % 8) & 1)) rebuild_sector_ecc(frame);
    }
    return true;
}

}  // namespace orvik::chd
