#pragma once
// The hunk codecs. One Codecs object keeps the decoder state of every codec
// so that consecutive hunks reuse it; each hunk still decodes on its own.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::chd {

constexpr u32 make_tag(char a, char b, char c, char d) {
    return static_cast<u32>(static_cast<u8>(a)) << 24 | static_cast<u32>(static_cast<u8>(b)) << 16 |
           static_cast<u32>(static_cast<u8>(c)) << 8 | static_cast<u32>(static_cast<u8>(d));
}

constexpr u32 kCodecZlib = make_tag('z', 'l', 'i', 'b');
constexpr u32 kCodecLzma = make_tag('l', 'z', 'm', 'a');
constexpr u32 kCodecHuff = make_tag('h', 'u', 'f', 'f');
constexpr u32 kCodecFlac = make_tag('f', 'l', 'a', 'c');
constexpr u32 kCodecZstd = make_tag('z', 's', 't', 'd');
constexpr u32 kCodecCdZlib = make_tag('c', 'd', 'z', 'l');
constexpr u32 kCodecCdLzma = make_tag('c', 'd', 'l', 'z');
constexpr u32 kCodecCdFlac = make_tag('c', 'd', 'f', 'l');
constexpr u32 kCodecCdZstd = make_tag('c', 'd', 'z', 's');

// A CD frame: 2352 bytes of sector followed by 96 bytes of subcode.
constexpr u32 kFrameBytes = 2448;
constexpr u32 kSectorBytes = 2352;
constexpr u32 kSubcodeBytes = 96;

bool is_known_codec(u32 fourcc);
bool is_cd_codec(u32 fourcc);
// "cdlz" for a printable fourcc, else its hex value.
std::string codec_name(u32 fourcc);

class Codecs {
public:
    Codecs();
    ~Codecs();
    Codecs(const Codecs&) = delete;
    Codecs& operator=(const Codecs&) = delete;

    // Decodes one compressed hunk with the codec `fourcc` to exactly
    // out.size() bytes. False with `error` set (without a file name).
    bool decode(u32 fourcc, std::span<const u8> in, std::span<u8> out, std::string& error);

    // The single codecs, each producing exactly out.size() bytes.
    bool inflate(std::span<const u8> in, std::span<u8> out, std::string& error);
    bool lzma(std::span<const u8> in, std::span<u8> out, std::string& error);
    bool huff(std::span<const u8> in, std::span<u8> out, std::string& error);
    bool zstd(std::span<const u8> in, std::span<u8> out, std::string& error);
    // FLAC frames of 16-bit stereo at the block size `block`; samples are
    // stored big- or little-endian. `consumed` receives the bytes of `in`
    // taken by the frames that were needed.
    bool flac(std::span<const u8> in, std::span<u8> out, u32 block, bool big_endian, size_t& consumed,
              std::string& error);

private:
    bool decode_cd(u32 fourcc, std::span<const u8> in, std::span<u8> out, std::string& error);

    struct Zlib;
    struct Lzma;
    struct Flac;
    struct Zstd;
    std::unique_ptr<Zlib> zlib_;
    std::unique_ptr<Lzma> lzma_;
    std::unique_ptr<Flac> flac_;
    std::unique_ptr<Zstd> zstd_;
    std::vector<u8> base_;     // CD codecs: the sector stream of a hunk
    std::vector<u8> subcode_;  // CD codecs: the subcode stream of a hunk
};

}  // namespace orvik::chd
