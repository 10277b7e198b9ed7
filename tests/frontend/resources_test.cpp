// What the interface shares: its file access (UTF-8 paths, the operations
// the engine builds whole-file reads on, and the files it refuses), the PNG
// loader the SDL renderer back end calls (checked against libpng's encoding
// of the same pixels), and the fonts of the front-end folder: the faces'
// names and weights as FreeType reads them, every prompt glyph the menus
// write present and drawn unlike every other, and fontconfig's view of the
// same file.

#include <SDL.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "port/frontend/image_loader.h"
#include "port/frontend/resources.h"
#include "rml/font_engine.h"
#include "rml/rml.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/libpng_ref.h"
#include "tests/support/png_images.h"

namespace brisandle::frontend {
namespace {

namespace fs = std::filesystem;
using orvik::u32;
using orvik::u8;
using orvik::test::TempDir;

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Keeps what the engine logs.
class LogRecorder : public Rml::SystemInterface {
public:
    LogRecorder() { Rml::SetSystemInterface(this); }
    ~LogRecorder() override { Rml::SetSystemInterface(nullptr); }
    bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
        lines.push_back(message);
        return true;
    }
    std::string all() const {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
    std::vector<std::string> lines;
};

// ---- the file interface ------------------------------------------------------

TEST(FrontendFiles, ReadsAFileByItsUtf8Path) {
    TempDir dir("frontend_" + test_name());
    const std::string path = dir.path() + "/m\u00e9nu \u2713.rml";
    const std::string text = "<rml><body>0123456789</body></rml>";
    orvik::test::write_file(path, std::vector<u8>(text.begin(), text.end()));

    Utf8FileInterface files;
    LogRecorder log;
    const Rml::FileHandle file = files.Open(path);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(files.Length(file), text.size());
    EXPECT_EQ(files.Tell(file), 0u);
    char buffer[64] = {};
    EXPECT_EQ(files.Read(buffer, 5, file), 5u);
    EXPECT_EQ(std::string(buffer, 5), "<rml>");
    EXPECT_EQ(files.Tell(file), 5u);
    EXPECT_TRUE(files.Seek(file, -5, SEEK_END));
    EXPECT_EQ(files.Read(buffer, sizeof buffer, file), 5u);  // only what is left
    EXPECT_EQ(std::string(buffer, 5), "/rml>");
    EXPECT_EQ(files.Read(buffer, sizeof buffer, file), 0u);
    EXPECT_TRUE(files.Seek(file, 14, SEEK_SET));
    EXPECT_TRUE(files.Seek(file, 2, SEEK_CUR));
    EXPECT_EQ(files.Tell(file), 16u);
    EXPECT_FALSE(files.Seek(file, -100, SEEK_SET));
    files.Close(file);

    Rml::String whole;
    EXPECT_TRUE(files.LoadFile(path, whole));
    EXPECT_EQ(whole, text);
    EXPECT_EQ(log.lines.size(), 0u) << log.all();

    // Null handles are harmless.
    EXPECT_EQ(files.Read(buffer, 4, 0), 0u);
    EXPECT_FALSE(files.Seek(0, 0, SEEK_SET));
    EXPECT_EQ(files.Tell(0), 0u);
    files.Close(0);
}

TEST(FrontendFiles, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TempDir dir("frontend_" + test_name());
    orvik::test::FifoGuard guard;
    const std::string fifo = dir / "pipe.rcss";
    ASSERT_TRUE(guard.make(fifo));
    fs::create_directory(dir / "folder.rml");

    struct Case {
        std::string path;
        const char* says;  // in the error message; null: no message (simply not there)
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir / "folder.rml", "a folder"},
        {dir / "missing.rml", nullptr},
        {"", nullptr},
    };
    Utf8FileInterface files;
    for (const Case& c : cases) {
        LogRecorder log;
        EXPECT_EQ(files.Open(c.path), 0u) << c.path;
        Rml::String out = "x";
        EXPECT_FALSE(files.LoadFile(c.path, out)) << c.path;
        if (c.says == nullptr) {
            EXPECT_TRUE(log.lines.empty()) << log.all();
        } else {
            ASSERT_FALSE(log.lines.empty()) << c.path;
            EXPECT_NE(log.lines[0].find(c.path), std::string::npos) << log.lines[0];
            EXPECT_NE(log.lines[0].find(c.says), std::string::npos) << log.lines[0];
        }
    }
    EXPECT_FALSE(guard.released()) << "an open waited for a writer";
}

TEST(FrontendFiles, CapsEachFileAt64MiB) {
    TempDir dir("frontend_" + test_name());
    const size_t cap = Utf8FileInterface::kMaxFileBytes;
    ASSERT_EQ(cap, size_t{64} << 20);
    // Sparse files: their size costs no disk.
    const std::string at_cap = dir / "at_cap.ttf";
    const std::string over = dir / "over.ttf";
    orvik::test::write_file(at_cap, {});
    orvik::test::write_file(over, {});
    fs::resize_file(at_cap, cap);
    fs::resize_file(over, cap + 1);

    Utf8FileInterface files;
    {
        LogRecorder log;
        EXPECT_EQ(files.Open(over), 0u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(over), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(std::to_string(cap + 1) + " bytes"), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("64 MiB"), std::string::npos) << log.lines[0];
    }
    // At the cap the file opens; grown past it while open, it is still read
    // only up to the cap.
    LogRecorder log;
    const Rml::FileHandle file = files.Open(at_cap);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(files.Length(file), cap);
    fs::resize_file(at_cap, cap + 4096);
    ASSERT_TRUE(files.Seek(file, static_cast<long>(cap) - 10, SEEK_SET));
    std::vector<char> buffer(100);
    EXPECT_EQ(files.Read(buffer.data(), buffer.size(), file), 10u);
    EXPECT_EQ(files.Read(buffer.data(), buffer.size(), file), 0u);
    files.Close(file);
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST(FrontendFiles, PathText) {
    EXPECT_EQ(u8_path(fs::path("/a/b c/d\u00e9.rml")), "/a/b c/d\u00e9.rml");
    EXPECT_EQ(u8_path(fs::path("/x") / "frontend" / "fonts"), "/x/frontend/fonts");
    EXPECT_EQ(u8_path(fs::path()), "");
}

// ---- the image loader ------------------------------------------------------

std::vector<u8> png_of(const orvik::test::Picture& p) {
    std::vector<u8> out;
    std::string error;
    EXPECT_TRUE(orvik::test::libpng_encode(p.pixels.data(), p.width, p.height, 6, out, error)) << error;
    return out;
}

// Straight-alpha pixels with every channel distinct, so a swapped or
// premultiplied channel shows.
orvik::test::Picture sample_picture(u32 width, u32 height) {
    orvik::test::Picture p{width, height, std::vector<u32>(size_t{width} * height)};
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            p.pixels[size_t{y} * width + x] = orvik::test::rgba(x * 7 + 1, y * 11 + 2, (x + y) * 3 + 5, 40 + x + y);
        }
    }
    return p;
}

void expect_surface_is(SDL_Surface* surface, const orvik::test::Picture& p) {
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_EQ(surface->format->format, static_cast<u32>(SDL_PIXELFORMAT_ABGR8888));
    ASSERT_EQ(surface->w, static_cast<int>(p.width));
    ASSERT_EQ(surface->h, static_cast<int>(p.height));
    u32 differing = 0;
    for (u32 y = 0; y < p.height; ++y) {
        const u8* row = static_cast<const u8*>(surface->pixels) + size_t{y} * surface->pitch;
        for (u32 x = 0; x < p.width; ++x) {
            const u32 want = p.pixels[size_t{y} * p.width + x];
            const u8* got = row + x * 4;
            // Bytes in memory R, G, B, A, as SDL's mapping of the format says too.
            Uint8 r, g, b, a;
            SDL_GetRGBA(*reinterpret_cast<const Uint32*>(got), surface->format, &r, &g, &b, &a);
            if (got[0] != (want & 0xFF) || got[1] != (want >> 8 & 0xFF) || got[2] != (want >> 16 & 0xFF) ||
                got[3] != want >> 24 || r != got[0] || g != got[1] || b != got[2] || a != got[3]) {
                if (differing++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
}

// Counts the closes of a stream over a buffer, and can claim another size.
struct CountingStream {
    std::vector<u8> bytes;
    size_t at = 0;
    int closes = 0;
    Sint64 claimed = -2;  // -2: the real size
};

SDL_RWops* counting_stream(CountingStream& s) {
    SDL_RWops* rw = SDL_AllocRW();
    rw->hidden.unknown.data1 = &s;
    rw->size = [](SDL_RWops* ctx) -> Sint64 {
        auto* st = static_cast<CountingStream*>(ctx->hidden.unknown.data1);
        return st->claimed != -2 ? st->claimed : static_cast<Sint64>(st->bytes.size());
    };
    rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
    rw->read = [](SDL_RWops* ctx, void* out, size_t size, size_t count) -> size_t {
        auto* st = static_cast<CountingStream*>(ctx->hidden.unknown.data1);
        // Hands out at most 1000 bytes a call, as a slow stream may.
        const size_t n = std::min({size * count, st->bytes.size() - st->at, size_t{1000}});
        std::memcpy(out, st->bytes.data() + st->at, n);
        st->at += n;
        return size != 0 ? n / size : 0;
    };
    rw->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t { return 0; };
    rw->close = [](SDL_RWops* ctx) -> int {
        static_cast<CountingStream*>(ctx->hidden.unknown.data1)->closes++;
        SDL_FreeRW(ctx);
        return 0;
    };
    return rw;
}

TEST(FrontendImageLoader, DecodesPngForEveryLetterCaseAndNoType) {
    const orvik::test::Picture picture = sample_picture(37, 5);
    const std::vector<u8> png = png_of(picture);
    for (const char* type : {"png", "PNG", "Png", static_cast<const char*>(nullptr)}) {
        SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
        SDL_Surface* surface = IMG_LoadTyped_IO(rw, true, type);
        expect_surface_is(surface, picture);
        SDL_FreeSurface(surface);
    }
    // A stream handed out in pieces reads whole, and is left open when asked.
    CountingStream s{png};
    SDL_RWops* rw = counting_stream(s);
    SDL_Surface* surface = IMG_LoadTyped_IO(rw, false, "png");
    expect_surface_is(surface, picture);
    SDL_FreeSurface(surface);
    EXPECT_EQ(s.closes, 0);
    SDL_RWclose(rw);
}

TEST(FrontendImageLoader, FailuresSetSdlsErrorAndCloseTheStream) {
    const std::vector<u8> png = png_of(sample_picture(4, 4));
    std::vector<u8> truncated(png.begin(), png.begin() + static_cast<long>(png.size()) / 2);
    std::vector<u8> garbage = orvik::test::pattern_bytes(300, 3);
    struct Case {
        std::vector<u8> bytes;
        const char* type;
        Sint64 claimed;
        const char* error;  // SDL's error text begins with it
    };
    const Case cases[] = {
        {png, "jpg", -2, "IMG_LoadTyped_IO: only PNG is supported (got jpg)"},
        {png, "", -2, "IMG_LoadTyped_IO: only PNG is supported (got )"},
        {png, "pngx", -2, "IMG_LoadTyped_IO: only PNG is supported (got pngx)"},
        {garbage, "png", -2, "PNG: png: "},
        {truncated, nullptr, -2, "PNG: "},
        {{}, "png", -2, "PNG: "},           // an empty stream
        {png, "png", -1, "PNG: "},          // a stream that cannot say its size reads as empty
        {png, "png", Sint64{1} << 40, "IMG_LoadTyped_IO: the image is 1099511627776 bytes, more than"},
    };
    for (const Case& c : cases) {
        CountingStream s{c.bytes};
        s.claimed = c.claimed;
        SDL_ClearError();
        EXPECT_EQ(IMG_LoadTyped_IO(counting_stream(s), true, c.type), nullptr) << c.error;
        EXPECT_EQ(std::string(SDL_GetError()).rfind(c.error, 0), 0u) << SDL_GetError();
        EXPECT_EQ(s.closes, 1) << c.error;
        if (c.claimed > static_cast<Sint64>(Utf8FileInterface::kMaxFileBytes)) EXPECT_EQ(s.at, 0u);
    }
    SDL_ClearError();
    EXPECT_EQ(IMG_LoadTyped_IO(nullptr, true, "png"), nullptr);
    EXPECT_STREQ(SDL_GetError(), "IMG_LoadTyped_IO: no stream");
}

// ---- the fonts of the front-end folder ---------------------------------------

fs::path fonts_dir() { return fs::path(BRISANDLE_FRONTEND_DIR) / "fonts"; }

// Every code point the menus write in the prompt-glyph font: the launcher's
// hints and the device icons, every key, button and axis a binding can show,
// the clear mark in the controls' help text, and the plain letters L and R
// set before the shift key's glyph.
std::vector<u32> prompt_code_points() {
    std::vector<u32> cps = {
        // launcher hints and icons
        0x21A7, 0x21A6, 0x2198, 0x2199, 0x242E, 0x242F, 0x243C, 0x243D,
        // named keys
        0x23F4, 0x23F6, 0x23F5, 0x23F7, 0x242F, 0x2430, 0x2431, 0x2432, 0x2434, 0x2435, 0x2436, 0x2437,
        0x2438, 0x2439, 0x243A, 0x242D, 0x242B, 0x242E, 0x242C, 0x2433, 0x2429,
        // gamepad buttons
        0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199, 0x219F,
        0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7,
        // axes, positive and negative
        0x21C0, 0x21BC, 0x21C2, 0x21BE, 0x21C1, 0x21BD, 0x21C3, 0x21BF, 0x2196, 0x21DC, 0x2197, 0x21DD,
        // the clear mark
        0x2717,
    };
    for (u32 c = 0xFF21; c <= 0xFF3A; ++c) cps.push_back(c);  // letters
    for (u32 c = 0xFF10; c <= 0xFF19; ++c) cps.push_back(c);  // digits
    for (u32 c = 0x2460; c <= 0x246B; ++c) cps.push_back(c);  // F1 to F12
    std::set<u32> unique(cps.begin(), cps.end());
    return std::vector<u32>(unique.begin(), unique.end());
}

class FreeType {
public:
    FreeType() { EXPECT_EQ(FT_Init_FreeType(&library_), 0); }
    ~FreeType() {
        for (FT_Face f : faces_) FT_Done_Face(f);
        FT_Done_FreeType(library_);
    }
    FT_Face open(const fs::path& path) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(library_, path.c_str(), 0, &face), 0) << path;
        if (face != nullptr) faces_.push_back(face);
        return face;
    }

private:
    FT_Library library_ = nullptr;
    std::vector<FT_Face> faces_;
};

// The glyph's pixels at 24 px, with its size and offset: two glyphs drawn
// alike give the same text.
std::string rendering(FT_Face face, u32 cp) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) return "";
    const FT_Bitmap& b = face->glyph->bitmap;
    std::ostringstream out;
    out << b.width << "x" << b.rows << "@" << face->glyph->bitmap_left << "," << face->glyph->bitmap_top << ":";
    for (unsigned y = 0; y < b.rows; ++y) {
        out.write(reinterpret_cast<const char*>(b.buffer + static_cast<long>(y) * b.pitch), b.width);
    }
    return out.str();
}

TEST(FrontendFonts, TheInterFacesUnderTheirNames) {
    FreeType ft;
    struct Case {
        const char* file;
        u32 weight;
    };
    const Case cases[] = {{"Inter-Regular.ttf", 400}, {"Inter-SemiBold.ttf", 600}, {"Inter-Bold.ttf", 700}};
    // The plain-text marks the pages write, beside the letters.
    const u32 marks[] = {0x2713, 0x2717, 0x2026, 0x00B7, 0x2014, 0x00D7, 0x25B2, 0x25BC, 0x00A0, 0x2212, 0x25CF};
    for (const Case& c : cases) {
        FT_Face face = ft.open(fonts_dir() / c.file);
        ASSERT_NE(face, nullptr);
        EXPECT_STREQ(face->family_name, "Inter") << c.file;
        EXPECT_EQ(face->style_flags & FT_STYLE_FLAG_ITALIC, 0) << c.file;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        ASSERT_NE(os2, nullptr);
        EXPECT_EQ(os2->usWeightClass, c.weight) << c.file;
        for (u32 cp : marks) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << c.file << " U+" << std::hex << cp;
        for (u32 cp = 0x20; cp < 0x7F; ++cp) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << c.file << " " << cp;
    }
}

TEST(FrontendFonts, EveryPromptGlyphIsThereAndUnlikeTheOthers) {
    FreeType ft;
    FT_Face face = ft.open(fonts_dir() / "promptfont.ttf");
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->family_name, "promptfont");
    EXPECT_STREQ(face->style_name, "Regular");
    EXPECT_TRUE(FT_IS_SFNT(face));
    EXPECT_NE(face->face_flags & FT_FACE_FLAG_SCALABLE, 0);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    EXPECT_EQ(os2->usWeightClass, 400);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);

    const std::vector<u32> cps = prompt_code_points();
    EXPECT_EQ(cps.size(), 105u);
    std::map<std::string, u32> drawn;
    for (u32 cp : cps) {
        EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << "no glyph at U+" << std::hex << cp;
        const std::string pixels = rendering(face, cp);
        EXPECT_NE(pixels.find_first_not_of(std::string(1, '\0'), pixels.find(':') + 1), std::string::npos)
            << "U+" << std::hex << cp << " draws nothing";
        const auto [it, fresh] = drawn.emplace(pixels, cp);
        EXPECT_TRUE(fresh) << "U+" << std::hex << cp << " looks like U+" << it->second;
    }
    for (u32 cp : {u32{'L'}, u32{'R'}, u32{' '}}) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << cp;
}

// fontconfig reads the same file as one upright face of the family
// "promptfont" whose character set covers every prompt code point.
TEST(FrontendFonts, FontconfigSeesTheFamilyAndItsCharacters) {
    const std::string cmd = "fc-query --format '%{family}|%{style}|%{weight}|%{slant}|%{charset}\\n' " +
                            orvik::test::shell_quote((fonts_dir() / "promptfont.ttf").string());
    std::string out;
    ASSERT_EQ(orvik::test::run_command(cmd, &out), 0) << cmd;
    std::vector<std::string> fields;
    std::stringstream line(out.substr(0, out.find('\n')));
    for (std::string f; std::getline(line, f, '|');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 5u) << out;
    EXPECT_EQ(fields[0], "promptfont");
    EXPECT_EQ(fields[1], "Regular");
    EXPECT_EQ(fields[2], "80");  // fontconfig's regular weight
    EXPECT_EQ(fields[3], "0");   // roman
    // The charset as ranges of hexadecimal code points: "20 4c 52 2196-2199 ...".
    std::set<u32> covered;
    std::stringstream ranges(fields[4]);
    for (std::string r; ranges >> r;) {
        const size_t dash = r.find('-');
        const u32 lo = static_cast<u32>(std::stoul(r.substr(0, dash), nullptr, 16));
        const u32 hi = dash == std::string::npos ? lo : static_cast<u32>(std::stoul(r.substr(dash + 1), nullptr, 16));
        for (u32 c = lo; c <= hi; ++c) covered.insert(c);
    }
    for (u32 cp : prompt_code_points()) EXPECT_EQ(covered.count(cp), 1u) << "U+" << std::hex << cp;
}

// The engine set up with the interface's file access, as the launcher and
// the overlay set it up before they load the faces.
class FontLoading : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // Shutdown forgets the interfaces: they are given again each time.
    void start() {
        Rml::SetFileInterface(&files_);
        ASSERT_TRUE(Rml::Initialise());
    }
    void TearDown() override {
        Rml::Shutdown();
        Rml::SetFileInterface(nullptr);
    }
    static size_t faces_loaded() {
        const Rml::Detail::FontEngine* engine = Rml::Detail::font_engine();
        return engine == nullptr ? 0 : engine->faces.size();
    }

private:
    Utf8FileInterface files_;
};

// The front-end folder beside the build's programs: its four faces load in
// order, with the families and weights the pages ask for, upright and none a
// fallback face.
TEST_F(FontLoading, TheFourFacesOfTheFrontEndFolder) {
    LogRecorder log;
    std::string error = "untouched";
    ASSERT_TRUE(load_fonts(fs::path(BRISANDLE_FRONTEND_DIR).parent_path(), &error)) << log.all();
    EXPECT_EQ(error, "untouched");
    const auto& faces = Rml::Detail::font_engine()->faces;
    ASSERT_EQ(faces.size(), 4u);
    struct Want {
        const char* file;
        const char* family;
        int weight;
    };
    const Want want[] = {{"Inter-Regular.ttf", "Inter", 400},
                         {"Inter-SemiBold.ttf", "Inter", 600},
                         {"Inter-Bold.ttf", "Inter", 700},
                         {"promptfont.ttf", "promptfont", 400}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(faces[i]->source, u8_path(fonts_dir() / want[i].file));
        EXPECT_EQ(faces[i]->family, want[i].family);
        EXPECT_EQ(faces[i]->weight, want[i].weight);
        EXPECT_EQ(faces[i]->style, Rml::Style::FontStyle::Normal);
        EXPECT_FALSE(faces[i]->fallback);
    }
    EXPECT_TRUE(Rml::Detail::font_engine()->fallbacks.empty());
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

// The first face that fails is named and the rest are not tried: a missing
// folder, a damaged second face, a prompt font that is a folder.
TEST_F(FontLoading, TheFirstFaceThatFailsIsNamed) {
    const std::vector<u8> regular = orvik::test::read_file(fonts_dir() / "Inter-Regular.ttf");
    ASSERT_FALSE(regular.empty());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<u8>>> files;  // under frontend/fonts
        const char* prompt_folder;  // made a folder in place of promptfont.ttf
        const char* fails;
        size_t loaded;
    };
    const std::vector<u8> junk = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    const Case cases[] = {
        {"no_folder", {}, nullptr, "Inter-Regular.ttf", 0},
        {"damaged_semibold", {{"Inter-Regular.ttf", regular}, {"Inter-SemiBold.ttf", junk},
                              {"Inter-Bold.ttf", regular}, {"promptfont.ttf", regular}}, nullptr,
         "Inter-SemiBold.ttf", 1},
        {"prompt_folder", {{"Inter-Regular.ttf", regular}, {"Inter-SemiBold.ttf", regular},
                           {"Inter-Bold.ttf", regular}}, "promptfont.ttf", "promptfont.ttf", 3},
    };
    for (const Case& c : cases) {
        Rml::Shutdown();
        start();
        TempDir dir(std::string("frontend_fonts_") + c.name);
        for (const auto& [file, bytes] : c.files) orvik::test::write_file(dir / ("frontend/fonts/" + file), bytes);
        if (c.prompt_folder != nullptr) fs::create_directories(dir / (std::string("frontend/fonts/") + c.prompt_folder));
        LogRecorder log;
        std::string error;
        EXPECT_FALSE(load_fonts(dir.path(), &error)) << c.name;
        EXPECT_EQ(error, "cannot load font " + dir.path() + "/frontend/fonts/" + c.fails) << c.name;
        EXPECT_EQ(faces_loaded(), c.loaded) << c.name;
        EXPECT_FALSE(load_fonts(dir.path())) << c.name;  // the error text is optional
    }
}

// Before the engine runs no face can be loaded.
TEST(FrontendFonts, NothingLoadsBeforeTheEngineRuns) {
    LogRecorder log;
    std::string error;
    EXPECT_FALSE(load_fonts(fs::path(BRISANDLE_FRONTEND_DIR).parent_path(), &error));
    EXPECT_EQ(error, "cannot load font " + u8_path(fonts_dir() / "Inter-Regular.ttf"));
}

}  // namespace
}  // namespace brisandle::frontend
