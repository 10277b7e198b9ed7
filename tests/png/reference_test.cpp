// The codec against the references installed beside it: our files pass
// pngcheck, read back through libpng and match their pixels in ImageMagick's
// compare; libpng picks the same filter for every row; and we read what
// ImageMagick writes in every colour type, zlib level and filter, and what
// libpng writes at every level, as libpng reads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/png/png.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/png/png_fixture.h"
#include "tests/support/libpng_ref.h"
#include "tests/support/png_images.h"

namespace orvik::render::png {
namespace {

using orvik::test::Picture;
using orvik::test::run_command;
using orvik::test::shell_quote;
using orvik::test::TempDir;

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }

// Pictures for each kind of file, small enough for many tool runs.
Picture picture(const char* kind, u32 w = 37, u32 h = 23) {
    Picture p{w, h, std::vector<u32>(size_t{w} * h)};
    static const u32 kPalette[8] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255),   rgba(0, 0, 255, 255),
                                    rgba(255, 255, 255, 128), rgba(0, 0, 0, 0),   rgba(0x56, 0x34, 0x12, 255),
                                    rgba(128, 128, 128, 64),  rgba(0xEF, 0xCD, 0xAB, 255)};
    const std::string k = kind;
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            const u32 v = (x * 7 + y * 11) & 0xFF;
            u32& px = p.pixels[size_t{y} * w + x];
            if (k == "grey") px = rgba(v, v, v, 255);
            else if (k == "rgb") px = rgba(x * 6, y * 11, (x * y) & 0xFF, 255);
            else if (k == "palette") px = kPalette[(x / 5 + y / 3) % 8];
            else if (k == "grey-alpha") px = rgba(v, v, v, (x * 9 + y) & 0xFF);
            else px = rgba(x * 6, y * 11, (x * y) & 0xFF, (x * y * 3) & 0xFF);
        }
    }
    return p;
}

class PngReference : public ::testing::Test {
protected:
    TempDir dir_{"png-reference"};

    static std::string sh(const std::string& s) { return shell_quote(s); }

    // Runs a command; fails the test with its output when it fails.
    std::string run(const std::string& command) {
        std::string out;
        const int status = run_command(command + " 2>&1", &out);
        EXPECT_EQ(status, 0) << command << "\n" << out;
        return out;
    }
};

TEST_F(PngReference, OurFilesPassPngcheckLibpngAndImageMagick) {
    std::vector<Picture> pictures = {orvik::test::plasma(320, 240), orvik::test::gradient(129, 65),
                                     orvik::test::noise(64, 48), picture("rgba", 1, 1), picture("rgba", 3, 2),
                                     picture("palette", 200, 3)};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
        const std::string path = dir_ / ("ours" + std::to_string(i) + ".png");
        ASSERT_TRUE(write_file(path, p.pixels.data(), p.width, p.height));
        run(std::string(ORVIK_PNGCHECK) + " -q " + sh(path));
        const std::vector<u8> file = orvik::test::read_file(path);
        const orvik::test::LibpngImage back = orvik::test::libpng_decode(file.data(), file.size());
        EXPECT_EQ(back.error, "");
        EXPECT_EQ(back.width, p.width);
        EXPECT_EQ(back.pixels, p.pixels);
        // ImageMagick, comparing our file with the raw pixels: no pixel
        // differs.
        const std::string raw = dir_ / ("raw" + std::to_string(i) + ".rgba");
        const u8* bytes = reinterpret_cast<const u8*>(p.pixels.data());
        orvik::test::write_file(raw, std::vector<u8>(bytes, bytes + p.pixels.size() * 4));
        std::string out;
        const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
        run_command(std::string(ORVIK_COMPARE) + " -metric AE " + sh(path) + " -size " + size + " -depth 8 rgba:" +
                        sh(raw) + " null: 2>&1",
                    &out);
        EXPECT_EQ(out, "0");
    }
}

// libpng's adaptive filter choice (least sum of magnitudes, ties to the
// lower type) is the one we make, so its scanlines equal ours byte for byte.
TEST_F(PngReference, LibpngChoosesTheSameFilterForEveryRow) {
    for (const Picture& p : {orvik::test::plasma(97, 61), orvik::test::gradient(64, 40), orvik::test::noise(33, 20),
                             picture("palette", 50, 30), picture("grey-alpha", 17, 40)}) {
        std::vector<u8> theirs;
        std::string error;
        ASSERT_TRUE(orvik::test::libpng_encode(p.pixels.data(), p.width, p.height, 6, theirs, error)) << error;
        const std::vector<u8> ours = encode(p.pixels.data(), p.width, p.height);
        const std::vector<u8> raw = test::raw_scanlines(ours);
        ASSERT_EQ(raw.size(), (size_t{p.width} * 4 + 1) * p.height);
        EXPECT_EQ(raw, test::raw_scanlines(theirs));
    }
}

// libpng writes at every level with its own filters and block layout
// (dynamic codes, many IDAT chunks): we read the same pixels.
TEST_F(PngReference, ReadsLibpngFilesAtEveryLevel) {
    for (const Picture& p : {orvik::test::plasma(160, 120), orvik::test::noise(50, 50), picture("rgba", 37, 23)}) {
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(level);
            std::vector<u8> file;
            std::string error;
            ASSERT_TRUE(orvik::test::libpng_encode(p.pixels.data(), p.width, p.height, level, file, error));
            Image image;
            ASSERT_TRUE(decode(file.data(), file.size(), image, &error)) << error;
            EXPECT_EQ(image.pixels, p.pixels);
        }
    }
}

struct ColourType {
    const char* kind;
    int type;
    const char* options;  // how ImageMagick is told to write it
};

class PngImageMagick : public PngReference, public ::testing::WithParamInterface<ColourType> {};

// Every zlib level, with the filter method going round all six choices (the
// five fixed filters and adaptive).
TEST_P(PngImageMagick, ReadsEveryLevelAndFilter) {
    const ColourType& c = GetParam();
    const Picture p = picture(c.kind);
    const std::string source = dir_ / "source.png";
    ASSERT_TRUE(write_file(source, p.pixels.data(), p.width, p.height));
    for (int level = 0; level <= 9; ++level) {
        const int filter = level % 6;
        SCOPED_TRACE("level " + std::to_string(level) + " filter " + std::to_string(filter));
        const std::string path = dir_ / ("im" + std::to_string(level) + ".png");
        run(std::string(ORVIK_CONVERT) + " " + sh(source) + " " + c.options + " -define png:bit-depth=8" +
            " -define png:compression-level=" + std::to_string(level) +
            " -define png:compression-filter=" + std::to_string(filter) + " " + sh(path));
        const std::vector<u8> file = orvik::test::read_file(path);
        ASSERT_GT(file.size(), 33u);
        EXPECT_EQ(file[24], 8) << "bit depth";
        EXPECT_EQ(file[25], c.type) << "colour type";
        EXPECT_EQ(file[28], 0) << "interlace";
        if (c.type == 3) {
            bool trns = false;
            for (const test::Chunk& chunk : test::chunks_of(file)) trns |= chunk.type == "tRNS";
            EXPECT_TRUE(trns) << "ImageMagick wrote no palette alpha";
        }
        const orvik::test::LibpngImage reference = orvik::test::libpng_decode(file.data(), file.size());
        ASSERT_EQ(reference.error, "");
        Image image;
        std::string error;
        ASSERT_TRUE(decode(file.data(), file.size(), image, &error)) << error;
        EXPECT_EQ(image.width, reference.width);
        EXPECT_EQ(image.height, reference.height);
        EXPECT_EQ(image.pixels, reference.pixels);
        // ImageMagick keeps every sample of the others; building a palette
        // it may move a translucent colour by one step.
        if (c.type != 3) EXPECT_EQ(image.pixels, p.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngImageMagick,
                         ::testing::Values(ColourType{"grey", 0, "-define png:color-type=0"},
                                           ColourType{"rgb", 2, "-define png:color-type=2"},
                                           ColourType{"palette", 3, "-type PaletteAlpha"},
                                           ColourType{"grey-alpha", 4, "-define png:color-type=4"},
                                           ColourType{"rgba", 6, "-define png:color-type=6"}),
                         [](const auto& info) {
                             std::string n = info.param.kind;
                             for (char& ch : n) {
                                 if (ch == '-') ch = '_';
                             }
                             return n;
                         });

TEST_F(PngReference, SixteenBitAndInterlacedFilesGiveTheirTexts) {
    const Picture p = picture("rgb");
    const std::string source = dir_ / "source.png";
    ASSERT_TRUE(write_file(source, p.pixels.data(), p.width, p.height));
    struct Case {
        const char* options;
        const char* error;
    };
    for (const Case& c : {Case{"-depth 16 -define png:bit-depth=16", "png: only 8-bit channels are supported"},
                          Case{"-define png:color-type=0 -depth 16 -define png:bit-depth=16",
                               "png: only 8-bit channels are supported"},
                          Case{"-interlace PNG", "png: interlaced images are not supported"},
                          Case{"-interlace PNG -type PaletteAlpha", "png: interlaced images are not supported"}}) {
        SCOPED_TRACE(c.options);
        const std::string path = dir_ / "out.png";
        run(std::string(ORVIK_CONVERT) + " " + sh(source) + " " + c.options + " " + sh(path));
        Image image;
        std::string error;
        EXPECT_FALSE(read_file(path, image, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(image.pixels.empty());
    }
}

}  // namespace
}  // namespace orvik::render::png
