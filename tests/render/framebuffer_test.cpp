// Framebuffers: the displayed one and the render target described from the
// registers, pixels decoded and written back in each format through the
// 32-bit path's mapping, nearest-neighbour scaling, and the bounds of video
// memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "mem/dc_memory.h"
#include "pvr/regs.h"
#include "render/framebuffer.h"

namespace orvik::render {
namespace {

using mem::DcMemory;

// Red lies in the low byte: rgba(0x33, 0x22, 0x11) is 0xFF112233, the order decoding gives and
// encoding takes.
constexpr u32 rgba(u32 r, u32 g, u32 b, u32 a = 255) { return r | (g << 8) | (b << 16) | (a << 24); }

// A register block that starts at zero, so a test sets just the registers it needs and the others
// read as 0.
struct Regs {
    std::vector<u32> words = std::vector<u32>(pvr::kRegWords, 0);
    // Indexed by register address, not by position: reg_index turns the address into the word's
    // place in the block.
    u32& operator[](u32 addr) { return words[pvr::reg_index(addr)]; }
    const u32* data() const { return words.data(); }
};

// Video memory in the 64-bit layout, written and read at 32-bit-path offsets.
struct Vram {
    std::vector<u8> bytes;
    explicit Vram(size_t size = mem::kVramSize, u8 fill = 0) : bytes(size, fill) {}
    // Each byte goes through the mapping on its own. Consecutive 32-bit words of the path lie 8
    // bytes apart in the array: offset 4 lands at 8, while offset 0x400000 lands at 4.
    void put(u32 offset, u8 v) { bytes[DcMemory::vram_map32(offset)] = v; }
    u8 get(u32 offset) const { return bytes[DcMemory::vram_map32(offset)]; }
    // Low byte first, as the guest stores a halfword. Mapping the two bytes separately keeps this
    // right even where they fall in different words.
    void put16(u32 offset, u16 v) {
        put(offset, static_cast<u8>(v));
        put(offset + 1, static_cast<u8>(v >> 8));
    }
    u16 get16(u32 offset) const { return static_cast<u16>(get(offset) | (get(offset + 1) << 8)); }
};

// x and y hold one less than the 32-bit words per line and the lines; m holds one more than the
// words skipped after a line. So x 319 is 320 words, or 640 pixels of 16 bits, and m 1 skips
// nothing.
constexpr u32 fb_r_size(u32 x, u32 y, u32 m) { return x | (y << 10) | (m << 20); }
// Bit 0 switches the display on, bits 2-3 hold the format, bits 4-6 the concat value and bit 23
// the 27 MHz clock.
constexpr u32 fb_r_ctrl(u32 format, u32 concat = 0, bool enabled = true, bool clock27 = false) {
    return (enabled ? 1 : 0) | (format << 2) | (concat << 4) | (clock27 ? 1u << 23 : 0);
}

TEST(Framebuffer, DisplayedFramebufferFromTheRegisters) {
    struct Case {
        const char* name;
        u32 ctrl, size, sof1;
        bool ok;
        // Fields in order: address, width, height, stride in pixels, format, concat, enabled.
        FramebufferInfo want;
        const char* text;
    };
    // The stride follows from m: 161 skips 160 words, which is 320 pixels of 16 bits. With the
    // clock bit clear, 480 lines come out as 240, but 240 lines stay 240.
    const Case cases[] = {
        {"RGB565, x 319, y 239, m 1", fb_r_ctrl(1), fb_r_size(319, 239, 1), 0x200000, true,
         {0x200000, 640, 240, 0, 1, 0, 1}, "640x240 RGB565 at 0x200000, stride +0"},
        {"ARGB8888 halves the 16-bit units", fb_r_ctrl(3), fb_r_size(319, 239, 1), 0x200000, true,
         {0x200000, 320, 240, 0, 3, 0, 1}, "320x240 ARGB8888 at 0x200000, stride +0"},
        {"240 lines without the 27 MHz clock", fb_r_ctrl(1), fb_r_size(319, 479, 1), 0, true,
         {0, 640, 240, 0, 1, 0, 1}, "640x240 RGB565 at 0x000000, stride +0"},
        {"480 lines with it", fb_r_ctrl(1, 0, true, true), fb_r_size(319, 479, 1), 0, true,
         {0, 640, 480, 0, 1, 0, 1}, "640x480 RGB565 at 0x000000, stride +0"},
        // Two thirds: 960 16-bit units are 640 pixels; a modulus of 4 skips
        // six 16-bit units, four pixels.
        {"RGB888, x 479", fb_r_ctrl(2), fb_r_size(479, 239, 4), 0x100000, true,
         {0x100000, 640, 240, 4, 2, 0, 1}, "640x240 RGB888 at 0x100000, stride +4"},
        {"RGB555 with concat and a stride", fb_r_ctrl(0, 5, false), fb_r_size(159, 119, 161), 0x00FFFFFC, true,
         {0xFFFFFC, 320, 120, 320, 0, 5, 0}, "320x120 RGB555 at 0xfffffc, stride +320 (display off)"},
        {"wider than 1024 is refused", fb_r_ctrl(1), fb_r_size(1023, 239, 0), 0, false,
         {0, 2048, 240, 0, 1, 0, 1}, "2048x240 RGB565 at 0x000000, stride +0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Regs regs;
        regs[pvr::kFbRCtrl] = c.ctrl;
        regs[pvr::kFbRSize] = c.size;
        regs[pvr::kFbRSof1] = c.sof1;
        FramebufferInfo info;
        // A stale value, to show that describe_framebuffer writes the stride even when the result
        // is 0.
        info.stride = 99;
        // The fields are compared for the refused case too: a caller can still print what the
        // registers asked for, here 2048 pixels.
        EXPECT_EQ(describe_framebuffer(regs.data(), info), c.ok);
        EXPECT_EQ(info.address, c.want.address);
        EXPECT_EQ(info.width, c.want.width);
        EXPECT_EQ(info.height, c.want.height);
        EXPECT_EQ(info.stride, c.want.stride);
        EXPECT_EQ(info.format, c.want.format);
        EXPECT_EQ(info.concat, c.want.concat);
        EXPECT_EQ(info.enabled, c.want.enabled);
        EXPECT_EQ(info.describe(), c.text);
    }
    FramebufferInfo info;
    // Without registers the call fails, yet info still describes a plain 640x480 screen with the
    // display off.
    EXPECT_FALSE(describe_framebuffer(nullptr, info));
    EXPECT_EQ(info.describe(), "640x480 RGB565 at 0x000000, stride +0 (display off)");
    // A format number outside the known 0 to 4 is named RGB555 in the text.
    info.format = 6;
    EXPECT_EQ(info.describe(), "640x480 RGB555 at 0x000000, stride +0 (display off)");
}

TEST(Framebuffer, PixelsDecodedByHand) {
    struct Case {
        const char* name;
        u32 format, concat;
        std::vector<u8> bytes;  // one pixel
        u32 want;
    };
    // Channel bits move to the top of their byte and concat fills the gap below. RGB565's green
    // has room for only two bits, so it takes concat >> 1: 7 gives 3, and 1 gives 0. ARGB4444
    // 0x0234 becomes 2 x 17, 3 x 17 and 4 x 17.
    const Case cases[] = {
        {"RGB565 black with concat 7", 1, 7, {0x00, 0x00}, rgba(7, 3, 7)},
        {"RGB565 white", 1, 0, {0xFF, 0xFF}, rgba(248, 252, 248)},
        {"RGB565 red, concat 1", 1, 1, {0x00, 0xF8}, rgba(249, 0, 1)},
        {"RGB555 white with concat 7", 0, 7, {0xFF, 0x7F}, rgba(255, 255, 255)},
        {"RGB555 ignores bit 15", 0, 0, {0x1F, 0x80}, rgba(0, 0, 248)},
        {"RGB555 green", 0, 0, {0xE0, 0x03}, rgba(0, 248, 0)},
        {"RGB888: blue, green, red", 2, 0, {0x11, 0x22, 0x33}, rgba(0x33, 0x22, 0x11)},
        {"ARGB8888: its alpha is not shown", 3, 0, {0x11, 0x22, 0x33, 0x00}, rgba(0x33, 0x22, 0x11)},
        {"ARGB4444: nibbles times 17", 4, 0, {0x34, 0x02}, rgba(34, 51, 68)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vram vram;
        const FramebufferInfo info{0x123450, 2, 1, 0, c.format, c.concat, 1};
        // The bytes go to the second pixel, so the step from pixel to pixel is tested as well. For
        // RGB888 that pixel starts at byte 3 and straddles two words, which are not adjacent in
        // the array.
        for (u32 i = 0; i < c.bytes.size(); ++i) vram.put(info.address + static_cast<u32>(c.bytes.size()) + i, c.bytes[i]);
        std::vector<u32> out;
        ASSERT_TRUE(decode_framebuffer(info, vram.bytes.data(), vram.bytes.size(), out));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1], c.want);
    }
}

// Decoding and writing back again keeps every colour bit; what encoding
// forces is the alpha (ARGB8888 255, ARGB4444 15) and RGB555's bit 15.
TEST(Framebuffer, DecodeThenEncodeKeepsTheColourChannels) {
    struct Case {
        u32 format;
        u32 forced_byte;  // byte of each pixel whose bits encoding forces
        u8 forced_mask;
        u8 forced_value;
    };
    // Pixels are stored low byte first, so RGB555's bit 15 and ARGB4444's alpha are in byte 1 and
    // ARGB8888's alpha is in byte 3. A mask of 0 means that nothing is forced.
    const Case cases[] = {{0, 1, 0x80, 0x00}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 3, 0xFF, 0xFF}, {4, 1, 0xF0, 0xF0}};
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The low bits that concat adds on decoding must be dropped again on encoding, so 7 has to
        // give the same bytes as 0.
        for (const u32 concat : {0u, 7u}) {
            Vram vram;
            // Noise over the part of the array both framebuffers map to.
            for (u32 i = 0; i < 0x4000; ++i) vram.bytes[i] = static_cast<u8>(rng());
            // 37 x 11 with a stride of 5 pixels, from a 32-bit-path offset in
            // each half of video memory.
            const FramebufferInfo from{0x001000, 37, 11, 5, c.format, concat, 1};
            // The two must not overlap, as the source is read again after encoding. At 4 bytes a
            // pixel each takes 1848 bytes of the path, or about 0xE70 of the array: the source
            // from 0x2000, this one from 0x204, both within the noise.
            const FramebufferInfo to{0x400100, 37, 11, 5, c.format, 0, 1};
            // A copy from before the write, needed to tell whether the pixels between the lines
            // were left alone.
            const std::vector<u8> before = vram.bytes;
            std::vector<u32> pixels;
            ASSERT_TRUE(decode_framebuffer(from, vram.bytes.data(), vram.bytes.size(), pixels));
            ASSERT_TRUE(encode_framebuffer(to, pixels, 37, 11, vram.bytes.data(), vram.bytes.size()));
            const u32 bytes = framebuffer_bytes(c.format);
            for (u32 y = 0; y < 11; ++y) {
                for (u32 x = 0; x < 37 + 5; ++x) {
                    for (u32 k = 0; k < bytes; ++k) {
                        const u32 at = y * bytes * 42 + x * bytes + k;
                        const u8 got = vram.get(to.address + at);
                        if (x >= 37) {  // the stride's pixels stay as they were
                            ASSERT_EQ(got, before[DcMemory::vram_map32(to.address + at)]);
                            continue;
                        }
                        u8 want = vram.get(from.address + at);
                        if (k == c.forced_byte) want = static_cast<u8>((want & ~c.forced_mask) | c.forced_value);
                        ASSERT_EQ(got, want) << x << "," << y << " byte " << k;
                    }
                }
            }
        }
    }
}

TEST(Framebuffer, EncodeScalesByNearestNeighbour) {
    // 1280 x 960 into 640 x 480 takes every second pixel of every second
    // line; 320 x 240 into 640 x 480 repeats each pixel twice.
    struct Case {
        u32 pw, ph;
    };
    // 1000 x 7 has no whole ratio to 640 x 480, so it tests the rounding in both directions.
    for (const Case c : {Case{1280, 960}, Case{320, 240}, Case{640, 480}, Case{1000, 7}}) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph));
        std::vector<u32> image(size_t{c.pw} * c.ph);
        // Red is a multiple of 8 and green a multiple of 4, so both survive RGB565 without loss.
        // The colours repeat every 32 pixels and every 64 lines.
        for (u32 y = 0; y < c.ph; ++y)
            for (u32 x = 0; x < c.pw; ++x) image[size_t{y} * c.pw + x] = rgba((x * 8) & 0xF8, (y * 4) & 0xFC, 0);
        Vram vram;
        const FramebufferInfo info{0x200000, 640, 480, 0, 1, 0, 1};
        ASSERT_TRUE(encode_framebuffer(info, image, c.pw, c.ph, vram.bytes.data(), vram.bytes.size()));
        for (const u32 y : {0u, 1u, 2u, 241u, 479u}) {
            for (const u32 x : {0u, 1u, 3u, 320u, 639u}) {
                const u32 sx = x * c.pw / 640, sy = y * c.ph / 480;
                const u32 src = image[size_t{sy} * c.pw + sx];
                const u16 want = static_cast<u16>((((src & 0xFF) >> 3) << 11) | ((((src >> 8) & 0xFF) >> 2) << 5));
                ASSERT_EQ(vram.get16(info.address + 2 * (y * 640 + x)), want) << x << "," << y;
            }
        }
    }
}

TEST(Framebuffer, RenderTargetFromTheRegisters) {
    struct Case {
        const char* name;
        // linestride counts units of 8 bytes, hence the divisions by 8 in the table. The clip
        // registers hold the last pixel and the last line, so 319 means a width of 320.
        u32 pack, linestride, xclip, yclip;
        bool ok;
        u32 format, width, height, stride;
    };
    // The stride is the line length in pixels less the width, and not below 0: 2048 bytes are 1024
    // RGB565 pixels, 384 more than 640. With a clipped width of 320, 1024 bytes leave 512 - 320 =
    // 192.
    const Case cases[] = {
        {"pack 0: RGB555", 0, 1280 / 8, 0, 0, true, 0, 640, 480, 0},
        {"pack 1: RGB565", 1, 1280 / 8, 0, 0, true, 1, 640, 480, 0},
        {"pack 2: ARGB4444", 2, 1280 / 8, 0, 0, true, 4, 640, 480, 0},
        {"pack 3: ARGB1555 as RGB555", 3, 1280 / 8, 0, 0, true, 0, 640, 480, 0},
        {"pack 4: RGB888", 4, 1920 / 8, 0, 0, true, 2, 640, 480, 0},
        {"pack 5: ARGB8888", 5, 2560 / 8, 0, 0, true, 3, 640, 480, 0},
        {"pack 6: ARGB8888", 6, 2560 / 8, 0, 0, true, 3, 640, 480, 0},
        {"pack 7 is refused", 7, 1280 / 8, 0, 0, false, 1, 640, 480, 0},
        {"a longer line gives a stride", 1, 2048 / 8, 0, 0, true, 1, 640, 480, 384},
        {"a shorter line gives none", 1, 64 / 8, 0, 0, true, 1, 640, 480, 0},
        {"the clip registers give the size", 1, 1024 / 8, 319u << 16, 239u << 16, true, 1, 320, 240, 192},
        {"one clip of 0 keeps the size given", 1, 1280 / 8, 319u << 16, 0, true, 1, 640, 480, 0},
        {"clip fields are bits 16-26 and 16-25", 1, 0, 0xF800FFFFu | (9u << 16), 0xFC00FFFFu | (4u << 16), true, 1,
         10, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Regs regs;
        regs[pvr::kFbWCtrl] = c.pack | 0xFFFFFFF8u;  // the other bits are not the pack mode
        regs[pvr::kFbWLinestride] = c.linestride;
        regs[pvr::kFbXClip] = c.xclip;
        regs[pvr::kFbYClip] = c.yclip;
        // Bit 24 lies outside video memory and must be dropped: the address expected below is
        // 0x600000.
        regs[pvr::kFbWSof1] = 0x01600000;
        FramebufferInfo info;
        // 640 x 480 is the size to use unless both clip registers give one.
        EXPECT_EQ(describe_write_framebuffer(regs.data(), 640, 480, info), c.ok);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // For a refused pack mode only the format and the size are checked.
        if (!c.ok) continue;
        EXPECT_EQ(info.stride, c.stride);
        EXPECT_EQ(info.address, 0x600000u);
        EXPECT_TRUE(info.enabled);
    }
    Regs regs;
    FramebufferInfo info;
    EXPECT_FALSE(describe_write_framebuffer(regs.data(), 0, 480, info));
    EXPECT_FALSE(describe_write_framebuffer(nullptr, 640, 480, info));

    // Pack mode 3 writes bit 15 clear even for an opaque pixel.
    regs[pvr::kFbWCtrl] = 3;
    // 16 bytes are exactly 8 pixels of 16 bits, so there is no stride.
    regs[pvr::kFbWLinestride] = 16 / 8;
    ASSERT_TRUE(describe_write_framebuffer(regs.data(), 8, 1, info));
    // Filled with ones, so a clear bit 15 can only come from the encoder.
    Vram vram(mem::kVramSize, 0xFF);
    const std::vector<u32> white(8, 0xFFFFFFFF);
    ASSERT_TRUE(encode_framebuffer(info, white, 8, 1, vram.bytes.data(), vram.bytes.size()));
    EXPECT_EQ(vram.get16(0), 0x7FFF);
}

TEST(Framebuffer, RenderTargetAddressAndTheDisplayedOne) {
    Regs regs;
    regs[pvr::kFbWSof1] = 0x01200000;
    regs[pvr::kFbRSof1] = 0x00200000;
    // The write address carries bit 24 and the displayed one does not; they still count as the
    // same framebuffer. The result holds the address with the flag added to it.
    EXPECT_EQ(describe_render_target(regs.data()), u64{0x200000} | kRendersIntoDisplay);
    regs[pvr::kFbRSof1] = 0x00300000;
    // Once the display reads elsewhere, the flag goes and the address stays.
    EXPECT_EQ(describe_render_target(regs.data()), u64{0x200000});
}

TEST(Framebuffer, VideoMemoryBounds) {
    std::vector<u32> out;
    const std::vector<u32> pixels(640 * 480, 0xFFFFFFFF);
    // Ending exactly at the end of the 32-bit path works; a byte further does not.
    const u32 extent = 640 * 480 * 2;
    FramebufferInfo at_end{mem::kVramSize - extent, 640, 480, 0, 1, 0, 1};
    Vram vram;
    EXPECT_TRUE(decode_framebuffer(at_end, vram.bytes.data(), vram.bytes.size(), out));
    EXPECT_TRUE(encode_framebuffer(at_end, pixels, 640, 480, vram.bytes.data(), vram.bytes.size()));
    FramebufferInfo past = at_end;
    // Four bytes further, the last two pixels lie beyond the end.
    past.address += 4;
    // Wrong in size and content, to show that a failed decode still leaves a full picture of
    // zeros, alpha included, and no old pixels.
    out.assign(3, 1);
    EXPECT_FALSE(decode_framebuffer(past, vram.bytes.data(), vram.bytes.size(), out));
    EXPECT_EQ(out, std::vector<u32>(640 * 480, 0));
    EXPECT_FALSE(encode_framebuffer(past, pixels, 640, 480, vram.bytes.data(), vram.bytes.size()));
    // Here even the start lies beyond the path's 8 MB; it is refused, not wrapped round.
    FramebufferInfo beyond{0xFFFFFC, 640, 480, 0, 1, 0, 1};
    EXPECT_FALSE(decode_framebuffer(beyond, vram.bytes.data(), vram.bytes.size(), out));

    // A smaller video memory: the framebuffer's words must all lie inside it.
    // 256 bytes of the 32-bit path from 0 are the even words of the first
    // 512 bytes, the last of them at 504-507.
    const FramebufferInfo small{0, 64, 2, 0, 1, 0, 1};
    std::vector<u8> exact(507);  // the last byte is missing
    EXPECT_FALSE(decode_framebuffer(small, exact.data(), exact.size(), out));
    EXPECT_FALSE(encode_framebuffer(small, pixels, 64, 2, exact.data(), exact.size()));
    exact.resize(508);
    EXPECT_TRUE(decode_framebuffer(small, exact.data(), exact.size(), out));
    // The image may be longer than needed: 64 x 2 takes 128 of its 307200 pixels.
    EXPECT_TRUE(encode_framebuffer(small, pixels, 64, 2, exact.data(), exact.size()));

    // Refused images.
    EXPECT_FALSE(encode_framebuffer(at_end, pixels, 0, 480, vram.bytes.data(), vram.bytes.size()));
    // An image shorter than its stated width times height is refused, as the encoder would read
    // past its end.
    EXPECT_FALSE(encode_framebuffer(at_end, std::span<const u32>(pixels).first(100), 640, 480, vram.bytes.data(),
                                    vram.bytes.size()));
    EXPECT_FALSE(decode_framebuffer(at_end, nullptr, 0, out));
}

TEST(Framebuffer, WriteBackStaysInItsVideoMemoryRange) {
    struct Case {
        const char* name;
        FramebufferInfo info;
        // Offsets in the 64-bit array; hi is one past the last byte.
        u32 lo, hi;
    };
    // In "both halves" 256 bytes end the lower half and the other 1792 start the upper one at
    // array offset 4, so the range spans nearly the whole array. In "unaligned ends" the path's
    // bytes 0x102 to 0x107 map to 0x202 up to 0x20B.
    const Case cases[] = {
        // 614400 bytes from 0x200000 of the path: words 8 bytes apart from 0x400000.
        {"lower half", {0x200000, 640, 480, 0, 1, 0, 1}, 0x400000, 0x400000 + 2 * 614400 - 4},
        {"upper half", {0x600000, 640, 480, 0, 1, 0, 1}, 0x400004, 0x400004 + 2 * 614400 - 4},
        {"both halves", {0x3FFF00, 64, 8, 0, 3, 0, 1}, 4, 0x800000 - 4},
        {"unaligned ends", {0x000102, 3, 1, 0, 1, 0, 1}, 0x202, 0x20C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 lo = 0, hi = 0;
        ASSERT_TRUE(framebuffer_vram_range(c.info, lo, hi));
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
        // Black pixels encode to bytes of 0x00, or 0xFF for ARGB8888's alpha, so any byte that is
        // no longer 0xA5 was written.
        Vram vram(mem::kVramSize, 0xA5);
        const std::vector<u32> image(size_t{c.info.width} * c.info.height, 0x00000000);
        ASSERT_TRUE(encode_framebuffer(c.info, image, c.info.width, c.info.height, vram.bytes.data(),
                                       vram.bytes.size()));
        u64 first = ~u64{0}, last = 0;
        for (u64 i = 0; i < vram.bytes.size(); ++i) {
            if (vram.bytes[i] == 0xA5) continue;
            first = std::min(first, i);
            last = i;
        }
        EXPECT_GE(first, lo);
        EXPECT_LT(last, hi);
    }
    u32 lo, hi;
    // Two pixels from 0x7FFFFE need 4 bytes and just 2 are left.
    EXPECT_FALSE(framebuffer_vram_range({0x7FFFFE, 2, 1, 0, 1, 0, 1}, lo, hi));
    // A width of 0 covers no bytes and so has no range.
    EXPECT_FALSE(framebuffer_vram_range({0, 0, 1, 0, 1, 0, 1}, lo, hi));
}

}  // namespace
}  // namespace orvik::render
