// The PNG reader and writer: the writer's file layout and filter choice,
// every colour type and transparency form the reader takes (files made by
// the tests' own writer), every failure text from a broken file, memory
// that follows the data rather than the header, and the file functions.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "render/png/png.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/png/png_fixture.h"

// The largest single allocation while `g_watch` is set: the reader must
// not ask for the size a header claims before the data is there.
namespace {
// Both are constant-initialised, so they are ready for allocations made before main, when other
// globals are being built. They are atomic because operator new may be called from any thread.
std::atomic<bool> g_watch{false};
std::atomic<size_t> g_largest{0};
}  // namespace

// Replaces the global allocator for the whole test program, and the standard array form comes
// through here too. Outside a watched stretch it costs one relaxed load.
void* operator new(size_t n) {
    if (g_watch.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // Keeps the maximum without a lock. When the exchange fails, seen is reloaded with the
        // current value, so the loop ends either with n stored or with something at least as large
        // already there: 500 against a stored 300 is written, against 800 it is not.
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which would look like a failure, while operator new must return a
    // valid pointer even for size zero.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Has to be replaced along with operator new, since memory from malloc must go back through free.
// The sized form below does the same and ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace orvik::render::png {
namespace {

namespace fs = std::filesystem;
using test::Chunk;
using test::ihdr;
using test::png_file;
using test::simple_png;

// Red is in the lowest byte: rgba(0x10, 0x20, 0x40, 0x80) is 0x80402010, which lies in memory as
// R, G, B, A on a little-endian machine.
u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }

// The standard fixes the output of mt19937 for a given seed, so a failing picture comes out the
// same on the next run.
std::vector<u32> random_pixels(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> v(n);
    for (u32& p : v) p = rng();
    return v;
}

// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
// value. After a failed decode the returned image is empty, so the caller's comparison fails as
// well.
Image decoded(const std::vector<u8>& file) {
    Image image;
    std::string error;
    EXPECT_TRUE(decode(file.data(), file.size(), image, &error)) << error;
    return image;
}

TEST(PngEncode, OnePixelIsThreeChunksAndOneUnfilteredScanline) {
    const u32 pixel = rgba(0x10, 0x20, 0x40, 0x80);
    const std::vector<u8> file = encode(&pixel, 1, 1);
    const std::vector<Chunk> chunks = test::chunks_of(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height as big-endian words, then 8 bits a channel and colour type 6, RGB with
    // alpha. The three zeros are the compression method, the filter method and no interlacing.
    EXPECT_EQ(chunks[0].data, (std::vector<u8>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    for (const Chunk& c : chunks) EXPECT_FALSE(c.bad_crc) << c.type;
    // The filter byte, 0 for None, then the pixel's channels in file order.
    EXPECT_EQ(test::raw_scanlines(file), (std::vector<u8>{0, 0x10, 0x20, 0x40, 0x80}));
    const Image image = decoded(file);
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.pixels, std::vector<u32>{pixel});
}

// No pixel exists in these sizes, so a null pointer must be accepted. The result is checked chunk
// by chunk because the reader refuses a width or height of 0.
TEST(PngEncode, AnEmptyPictureHoldsTheStreamOfNoData) {
    for (const auto& [w, h] : {std::pair<u32, u32>{0, 0}, {0, 5}, {5, 0}}) {
        const std::vector<u8> file = encode(nullptr, w, h);
        const std::vector<Chunk> chunks = test::chunks_of(file);
        ASSERT_EQ(chunks.size(), 3u);
        // A two-byte zlib header, then a final block with fixed codes that holds only its end
        // mark, then the Adler-32 of no data, which is 1.
        EXPECT_EQ(chunks[1].data, (std::vector<u8>{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
        EXPECT_EQ(test::be32_at(chunks[0].data, 0), w);
        EXPECT_EQ(test::be32_at(chunks[0].data, 4), h);
    }
}

TEST(PngEncode, TiesGoToTheLowerFilterType) {
    // Row 0 (zeros above): all five score 40: None. Row 1: None scores 80,
    // Sub, Up, Average and Paeth 40 each: Sub.
    const u32 v = rgba(10, 10, 10, 10);
    const std::vector<u32> pixels = {0, v, v, v};
    std::vector<u8> raw = test::raw_scanlines(encode(pixels.data(), 2, 2));
    // Two rows of one filter byte and two 4-byte pixels each, so the second row's filter byte is
    // at offset 9. A row's score is the sum of its filtered bytes taken as signed magnitudes, and
    // the lowest score wins.
    ASSERT_EQ(raw.size(), 18u);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[9], 1);
    // One row of equal pixels: None and Up 80, Average 60, Sub and Paeth
    // 40: Sub.
    const std::vector<u32> flat = {v, v};
    EXPECT_EQ(test::raw_scanlines(encode(flat.data(), 2, 1))[0], 1);
    // A row equal to the one above: Up (score 0) alone wins.
    const std::vector<u32> same = {rgba(1, 200, 3, 99), rgba(250, 9, 40, 1), rgba(1, 200, 3, 99), rgba(250, 9, 40, 1)};
    raw = test::raw_scanlines(encode(same.data(), 2, 2));
    EXPECT_EQ(raw[9], 2);
    EXPECT_EQ(decoded(encode(same.data(), 2, 2)).pixels, same);
}

TEST(PngEncode, EveryPictureDecodesToItself) {
    u32 seed = 1;
    // The small sizes cover the edges of the filters: a width of 1 has no pixel to the left, a
    // height of 1 has no row above.
    for (const u32 w : {1u, 2u, 3u, 7u, 64u, 131u}) {
        for (const u32 h : {1u, 2u, 5u, 33u}) {
            // Random pixels, then a smooth picture whose rows pick every
            // filter type.
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind));
                // The seed moves on with each picture, so no two random ones share a sequence. The
                // smooth kind starts from the same vector and overwrites every pixel.
                std::vector<u32> pixels = random_pixels(size_t{w} * h, seed++);
                if (kind == 1) {
                    for (u32 y = 0; y < h; ++y) {
                        for (u32 x = 0; x < w; ++x) pixels[y * w + x] = rgba(x * 3, y * 5, (x * y) & 0xFF, 255 - x);
                    }
                }
                const Image image = decoded(encode(pixels.data(), w, h));
                EXPECT_EQ(image.width, w);
                EXPECT_EQ(image.height, h);
                EXPECT_EQ(image.pixels, pixels);
            }
        }
    }
}

TEST(PngDecode, EveryColourTypeWithItsTransparency) {
    struct Case {
        const char* name;
        std::vector<u8> file;
        std::vector<u32> pixels;
    };
    // A key is stored as 16 bits per channel, high byte first. {0, 7} is 7 and clears the matching
    // grey, but {1, 7} is 263, which no 8-bit sample can equal; a reader that kept only the low
    // byte would wrongly clear the 7. For RGB all three channels have to match.
    const std::vector<Case> cases = {
        {"grey", simple_png(3, 1, 0, {{0, 7, 255}}), {rgba(0, 0, 0, 255), rgba(7, 7, 7, 255), rgba(255, 255, 255, 255)}},
        {"grey with a key", simple_png(3, 1, 0, {{0, 7, 255}}, {{"tRNS", {0, 7}}}),
         {rgba(0, 0, 0, 255), rgba(7, 7, 7, 0), rgba(255, 255, 255, 255)}},
        {"grey with a key above 255", simple_png(3, 1, 0, {{0, 7, 255}}, {{"tRNS", {1, 7}}}),
         {rgba(0, 0, 0, 255), rgba(7, 7, 7, 255), rgba(255, 255, 255, 255)}},
        {"rgb", simple_png(2, 1, 2, {{1, 2, 3, 4, 5, 6}}), {rgba(1, 2, 3, 255), rgba(4, 5, 6, 255)}},
        {"rgb with a key", simple_png(2, 1, 2, {{1, 2, 3, 4, 5, 6}}, {{"tRNS", {0, 4, 0, 5, 0, 6}}}),
         {rgba(1, 2, 3, 255), rgba(4, 5, 6, 0)}},
        {"rgb with a key one channel off", simple_png(2, 1, 2, {{1, 2, 3, 4, 5, 6}}, {{"tRNS", {0, 4, 0, 5, 0, 7}}}),
         {rgba(1, 2, 3, 255), rgba(4, 5, 6, 255)}},
        {"rgb with a key above 255", simple_png(2, 1, 2, {{1, 2, 3, 4, 5, 6}}, {{"tRNS", {1, 4, 0, 5, 0, 6}}}),
         {rgba(1, 2, 3, 255), rgba(4, 5, 6, 255)}},
        {"palette with alpha for the first two entries",
         simple_png(4, 1, 3, {{0, 1, 2, 1}}, {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {0x80, 0}}}),
         {rgba(10, 20, 30, 0x80), rgba(40, 50, 60, 0), rgba(70, 80, 90, 255), rgba(40, 50, 60, 0)}},
        {"grey and alpha", simple_png(2, 1, 4, {{9, 100, 200, 0}}), {rgba(9, 9, 9, 100), rgba(200, 200, 200, 0)}},
        {"rgba", simple_png(1, 1, 6, {{1, 2, 3, 4}}), {rgba(1, 2, 3, 4)}},
        // A key of the wrong size, or for a type that has alpha, is ignored.
        {"grey with a short key", simple_png(1, 1, 0, {{7}}, {{"tRNS", {7}}}), {rgba(7, 7, 7, 255)}},
        {"rgba with a key", simple_png(1, 1, 6, {{1, 2, 3, 4}}, {{"tRNS", {0, 1, 0, 2, 0, 3}}}), {rgba(1, 2, 3, 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = decoded(c.file);
        EXPECT_EQ(image.pixels, c.pixels);
        // The pixel comparison alone would not notice wrong dimensions beside the right pixels.
        EXPECT_EQ(image.width * image.height, c.pixels.size());
    }
}

TEST(PngDecode, ChunksMayComeAnywhereAndOnlyIhdrIdatIendAndPaletteMatter) {
    const std::vector<u8> raw = test::unfiltered({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    const std::vector<u8> z = test::zlib_of(raw);
    // The compressed stream is cut at places that mean nothing to it, with other chunks in
    // between. The pieces decode only if they are joined in file order before inflating.
    const size_t third = z.size() / 3;
    // If the first header counted, the picture would be 9 by 9 in grey and the 14 bytes of
    // scanlines would be the wrong size for it.
    const std::vector<u8> file = png_file({
        ihdr(9, 9, 8, 0),  // replaced by the next one
        {"gAMA", {0, 0, 0xB1, 0x8F}},
        ihdr(2, 2, 8, 2),
        {"IDAT", std::vector<u8>(z.begin(), z.begin() + third)},
        {"tEXt", {'a', 0, 'b'}},
        {"IDAT", std::vector<u8>(z.begin() + third, z.begin() + 2 * third)},
        {"prVt", {1, 2, 3}},  // ancillary: a lower-case first letter
        {"IDAT", std::vector<u8>(z.begin() + 2 * third, z.end())},
        {"IEND", {}},
    });
    // Reading ends at IEND, so the four extra bytes are neither parsed as a chunk nor reported.
    std::vector<u8> trailing = file;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    for (const auto& f : {file, trailing}) {
        const Image image = decoded(f);
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.pixels, (std::vector<u32>{rgba(1, 2, 3, 255), rgba(4, 5, 6, 255), rgba(7, 8, 9, 255),
                                                  rgba(10, 11, 12, 255)}));
    }
}

struct Broken {
    const char* name;
    const char* error;
    std::vector<u8> file;
};

// One entry per way to fail, each built to be sound up to the check it is meant for, because the
// reader reports the first problem it meets.
std::vector<Broken> broken_files() {
    const std::vector<u8> ok = simple_png(2, 1, 2, {{1, 2, 3, 4, 5, 6}});
    const Chunk idat = test::idat_of(test::unfiltered({{1, 2, 3, 4, 5, 6}}));
    const Chunk iend{"IEND", {}};
    std::vector<Broken> t;
    t.push_back({"seven bytes", "png: not a PNG file", std::vector<u8>(ok.begin(), ok.begin() + 7)});
    {
        std::vector<u8> f = ok;
        f[1] = 'Q';
        t.push_back({"another signature", "png: not a PNG file", f});
    }
    // 19 bytes are the signature and 11 more, one short of the 12 that the length, type and CRC of
    // even an empty chunk take up.
    t.push_back({"signature and a little", "png: missing IHDR or IEND", std::vector<u8>(ok.begin(), ok.begin() + 19)});
    t.push_back({"no IEND", "png: missing IHDR or IEND", png_file({ihdr(2, 1, 8, 2), idat})});
    t.push_back({"no IHDR", "png: missing IHDR or IEND", png_file({idat, iend})});
    {
        std::vector<u8> f = ok;
        // IEND has no data, so it is exactly 12 bytes long. The seven put back are too few for a
        // chunk, which counts as a missing IEND and not as a chunk running past the end.
        f.resize(f.size() - 12);  // IEND gone, but its length left
        f.insert(f.end(), {0, 0, 0, 0, 'I', 'E', 'N'});
        t.push_back({"a torn last chunk", "png: missing IHDR or IEND", f});
    }
    {
        std::vector<u8> g = png_file({ihdr(2, 1, 8, 2)});
        // The length field says 256 while only 8 bytes follow the type.
        g.insert(g.end(), {0, 0, 1, 0, 'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8});
        t.push_back({"a chunk longer than the file", "png: chunk runs past the end of the file", g});
        std::vector<u8> huge = png_file({ihdr(2, 1, 8, 2)});
        // Adding the 12 bytes of chunk overhead to 0xFFFFFFFF in 32 bits would wrap to 11 and
        // appear to fit, so the bounds check has to hold for this length too.
        huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8});
        t.push_back({"a length near 2^32", "png: chunk runs past the end of the file", huge});
    }
    {
        Chunk bad = idat;
        // Flips the lowest bit of the stored CRC, leaving the chunk's data intact.
        bad.bad_crc = true;
        t.push_back({"a CRC", "png: chunk CRC mismatch", png_file({ihdr(2, 1, 8, 2), bad, iend})});
    }
    {
        Chunk shortened = ihdr(2, 1, 8, 2);
        shortened.data.pop_back();
        t.push_back({"IHDR of 12 bytes", "png: bad IHDR", png_file({shortened, idat, iend})});
    }
    t.push_back({"compression method 1", "png: unknown compression or filter method",
                 png_file({ihdr(2, 1, 8, 2, 0, 1, 0), idat, iend})});
    t.push_back({"filter method 1", "png: unknown compression or filter method",
                 png_file({ihdr(2, 1, 8, 2, 0, 0, 1), idat, iend})});
    // An upper-case first letter marks a chunk as critical, so a reader that does not know it must
    // refuse the file. The lower-case prVt in the test above may be skipped.
    t.push_back({"an unknown critical chunk", "png: unknown critical chunk",
                 png_file({ihdr(2, 1, 8, 2), {"ABCD", {}}, idat, iend})});
    // Each side may be 1 to 16384. 16385 is the first size refused, while 16384 itself passes the
    // header check, as the memory test below relies on.
    for (const auto& [w, h] : {std::pair<u32, u32>{0, 1}, {1, 0}, {16385, 1}, {1, 16385}, {20000, 1}}) {
        t.push_back({"dimensions", "png: unsupported dimensions", png_file({ihdr(w, h, 8, 2), idat, iend})});
    }
    for (const u8 depth : {1, 2, 4, 16}) {
        t.push_back({"depth", "png: only 8-bit channels are supported", png_file({ihdr(2, 1, depth, 2), idat, iend})});
    }
    t.push_back({"interlaced", "png: interlaced images are not supported", png_file({ihdr(2, 1, 8, 2, 1), idat, iend})});
    for (const u8 colour : {1, 5, 7, 8}) {
        t.push_back({"colour type", "png: unknown colour type", png_file({ihdr(2, 1, 8, colour), idat, iend})});
    }
    t.push_back({"palette without PLTE", "png: palette image without PLTE",
                 simple_png(2, 1, 3, {{0, 0}})});
    // Two bytes do not make one three-byte entry, so the palette counts as absent.
    t.push_back({"an empty PLTE", "png: palette image without PLTE", simple_png(2, 1, 3, {{0, 0}}, {{"PLTE", {1, 2}}})});
    // Two rows of two RGB pixels need 2 * (1 + 6) = 14 bytes and the stream holds 7.
    t.push_back({"a row short", "png: image data is the wrong size", png_file({ihdr(2, 2, 8, 2), idat, iend})});
    // The image needs 7 bytes and the stream yields 8. Too much data is caught while inflating,
    // which is why the text comes from that stage, unlike the row that is short.
    t.push_back({"a byte more than the image needs", "inflate: more data than the image needs",
                 png_file({ihdr(2, 1, 8, 2), test::idat_of({0, 1, 2, 3, 4, 5, 6, 7}), iend})});
    // With no IDAT the joined stream is empty, and the zlib stage is the one to report it.
    t.push_back({"no IDAT", "zlib: stream too short", png_file({ihdr(2, 1, 8, 2), iend})});
    t.push_back({"an IDAT that is no zlib stream", "zlib: bad header",
                 png_file({ihdr(2, 1, 8, 2), {"IDAT", {1, 2, 3, 4, 5, 6, 7}}, iend})});
    // Filter types run from 0 to 4, so 5 is the first unknown one.
    t.push_back({"filter type 5", "png: unknown filter type",
                 png_file({ihdr(2, 1, 8, 2), test::idat_of({5, 1, 2, 3, 4, 5, 6}), iend})});
    // Twelve palette bytes make four entries. Index 3 is the last valid one and must pass; index 5
    // is the one refused.
    t.push_back({"index 5 of four", "png: palette index out of range",
                 simple_png(3, 1, 3, {{0, 3, 5}}, {{"PLTE", std::vector<u8>(12, 1)}})});
    return t;
}

TEST(PngDecode, EachBrokenFileGivesItsTextAndNoPicture) {
    for (const Broken& b : broken_files()) {
        SCOPED_TRACE(b.name);
        Image image;
        // Filled in beforehand, so the checks below show that a failed decode clears the image
        // instead of leaving the old picture in place.
        image.width = 3;
        image.height = 1;
        image.pixels = {1, 2, 3};
        std::string error = "untouched";
        EXPECT_FALSE(decode(b.file.data(), b.file.size(), image, &error));
        EXPECT_EQ(error, b.error);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_TRUE(image.pixels.empty());
        // The error pointer is optional: the same failure must be returned when there is nowhere
        // to put the text.
        EXPECT_FALSE(decode(b.file.data(), b.file.size(), image, nullptr));
    }
    // Success leaves the error string alone.
    const std::vector<u8> ok = simple_png(1, 1, 0, {{3}});
    Image image;
    std::string error = "untouched";
    EXPECT_TRUE(decode(ok.data(), ok.size(), image, &error));
    EXPECT_EQ(error, "untouched");
}

// A 16384 x 16384 header over a few bytes of data asks for a gigabyte; the
// reader grows its buffers with the data that arrives instead.
TEST(PngDecode, MemoryFollowsTheDataNotTheHeader) {
    for (const u8 colour : {0, 2, 3, 6}) {
        SCOPED_TRACE(static_cast<int>(colour));
        std::vector<Chunk> chunks = {ihdr(16384, 16384, 8, colour)};
        // A palette image needs its PLTE to get as far as the data; without one it would fail
        // earlier with another text.
        if (colour == 3) chunks.push_back({"PLTE", {1, 2, 3}});
        // 100000 zeros pack into a very small IDAT. The stream is valid but far short of what the
        // header asks for, so decoding runs to the end of the data before it fails.
        chunks.push_back(test::idat_of(std::vector<u8>(100000, 0)));
        chunks.push_back({"IEND", {}});
        const std::vector<u8> file = png_file(chunks);
        Image image;
        std::string error;
        // Cleared before the watch starts, and the watch is switched off straight after the call,
        // so that neither an earlier pass nor the test framework's own allocations count.
        g_largest = 0;
        g_watch = true;
        const bool ok = decode(file.data(), file.size(), image, &error);
        g_watch = false;
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "png: image data is the wrong size");
        // Under 1 MiB for any single request: ample for buffers that grow with 100000 bytes, and
        // far below the 268 million pixels in the header.
        EXPECT_LT(g_largest.load(), size_t{1} << 20);
    }
}

class PngFiles : public ::testing::Test {
protected:
    // The framework builds a new fixture object for each test, so each one gets a TempDir of its
    // own.
    orvik::test::TempDir dir_{"png-files"};
    // Sorted, since directory order is not fixed. The tests compare the full list, so a temporary
    // file left behind by a write shows up as an extra name.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PngFiles, WrittenFilesReadBack) {
    const std::vector<u32> pixels = random_pixels(40 * 30, 11);
    const std::string path = dir_ / "shot.png";
    ASSERT_TRUE(write_file(path, pixels.data(), 40, 30));
    EXPECT_EQ(orvik::test::read_file(path), encode(pixels.data(), 40, 30));
    // Over an older file of the same name.
    const std::vector<u32> other = random_pixels(7 * 3, 12);
    // A second write to the same path must replace the first. The size changes from 40 by 30 to 7
    // by 3, so reading back the old picture cannot pass.
    ASSERT_TRUE(write_file(path, other.data(), 7, 3));
    Image image;
    std::string error;
    ASSERT_TRUE(read_file(path, image, &error)) << error;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.pixels, other);
    EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
}

TEST_F(PngFiles, ReadingFailuresSayWhatWentWrong) {
    Image image;
    image.width = 1;
    image.height = 1;
    image.pixels = {5};
    std::string error;
    EXPECT_FALSE(read_file(dir_ / "missing.png", image, &error));
    EXPECT_EQ(error, "png: cannot open the file");
    EXPECT_TRUE(image.pixels.empty());
    // A folder can be opened for reading on Linux and fails only at the first read, which sets
    // this text apart from the one for a missing file.
    fs::create_directory(dir_ / "folder.png");
    EXPECT_FALSE(read_file(dir_ / "folder.png", image, &error));
    EXPECT_EQ(error, "png: cannot read the file");
    orvik::test::write_file(dir_ / "text.png", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(read_file(dir_ / "text.png", image, &error));
    EXPECT_EQ(error, "png: not a PNG file");
    // Larger than one read block.
    const std::vector<u32> noise = random_pixels(300 * 200, 13);
    ASSERT_TRUE(write_file(dir_ / "big.png", noise.data(), 300, 200));
    ASSERT_GT(fs::file_size(dir_ / "big.png"), 3u * 65536);
    ASSERT_TRUE(read_file(dir_ / "big.png", image, &error)) << error;
    EXPECT_EQ(image.pixels, noise);
}

TEST_F(PngFiles, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
    const u32 pixel = 0xFF00FF00;
    // No such folder; a folder in the file's place.
    EXPECT_FALSE(write_file(dir_ / "missing/shot.png", &pixel, 1, 1));
    fs::create_directory(dir_ / "taken.png");
    // A file inside keeps the folder from being removed or replaced as an empty one could be, so
    // the write has no way to take over the name.
    orvik::test::write_file(dir_ / "taken.png/inside", {1});
    EXPECT_FALSE(write_file(dir_ / "taken.png", &pixel, 1, 1));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.png"));
    EXPECT_EQ(names(), std::vector<std::string>{"taken.png"});

    // A write that runs out of room part way (a file size limit stands in
    // for a full disk): the old file is kept whole.
    const std::string path = dir_ / "dump.png";
    // Sixteen pixels make a file far smaller than the limit set below, so this one is written
    // normally and serves as the old file.
    const std::vector<u32> old = random_pixels(16, 14);
    ASSERT_TRUE(write_file(path, old.data(), 4, 4));
    const std::vector<u8> before = orvik::test::read_file(path);
    // The limit is set in a child process, since it holds for a whole process and a lowered hard
    // limit cannot be raised again without privileges. The parent's later writes are unaffected.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write return an error, which is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 262144 bytes of noise that will not compress, far beyond the 4096 allowed, so the
        // failure comes after part of the data has been written.
        const std::vector<u32> big = random_pixels(256 * 256, 15);
        // Exit status 0 means the write failed, as it should. _exit leaves out the exit handlers
        // and the flushing of output buffers copied from the parent, which would otherwise be
        // printed twice.
        _exit(write_file(path, big.data(), 256, 256) ? 1 : 0);
    }
    int status = 0;
    // The parent waits for the child to end before it looks at the file, so the comparison cannot
    // run in the middle of the write.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Tells a normal exit from death by a signal; only a normal exit has a status that can be
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_EQ(orvik::test::read_file(path), before);
    // taken.png is the folder from the first half of the test. Besides it only the old file may
    // remain, so the partly written data must be gone.
    EXPECT_EQ(names(), (std::vector<std::string>{"dump.png", "taken.png"}));
}

}  // namespace
}  // namespace orvik::render::png
