// Textures: PNG files read through the interface's file access with its
// size cap, and textures generated from bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "port/frontend/file_access.h"
#include "render/png/png.h"
#include "tests/frontend/soft_fixture.h"

namespace brisandle::frontend {
namespace {

using namespace test;

// Files in memory; a file may instead be "virtual": a length with no bytes
// behind it, read as zeros after an optional prefix, so a cap of 64 MiB can
// be probed without holding the file. Every Read is counted.
class Files : public Rml::FileInterface {
public:
    // Together with readable, length decides where Read stops, and a seek from the end counts from
    // it; bytes only supplies the leading content. add() sets both to match, while a test that
    // fills a File by hand must set length too, or the file reads as empty.
    struct File {
        std::string bytes;
        size_t length = 0;       // when larger than bytes: zeros follow
        size_t readable = SIZE_MAX;  // a device that stops early
        bool tell_fails = false;
    };
    std::map<std::string, File> files;
    size_t reads = 0;
    size_t bytes_read = 0;
    int open_handles = 0;

    void add(const std::string& path, std::string bytes) {
        File f;
        f.length = bytes.size();
        f.bytes = std::move(bytes);
        files[path] = std::move(f);
    }

    // A handle is the index into handles_ plus one, which leaves 0 as the answer for a file that
    // does not exist. Closed entries stay in the vector, so a number is not given out twice.
    Rml::FileHandle Open(const Rml::String& path) override {
        auto it = files.find(path);
        if (it == files.end()) return 0;
        handles_.push_back({&it->second, 0});
        ++open_handles;
        return handles_.size();
    }
    void Close(Rml::FileHandle) override { --open_handles; }
    size_t Read(void* buffer, size_t size, Rml::FileHandle h) override {
        ++reads;
        Handle& s = handles_[h - 1];
        // Reads stop at the smaller of the claimed length and readable; a position at or past that
        // end yields 0 instead of wrapping the unsigned subtraction.
        const size_t end = std::min(s.file->length, s.file->readable);
        const size_t n = s.pos < end ? std::min(size, end - s.pos) : 0;
        auto* out = static_cast<char*>(buffer);
        // Two rounds at most: first what is left of the prefix, then zeros for the rest. With 3
        // bytes, a length of 10, position 1 and a size of 5, it copies 2 bytes and clears 3.
        for (size_t i = 0; i < n;) {
            const size_t at = s.pos + i;
            if (at < s.file->bytes.size()) {
                const size_t k = std::min(n - i, s.file->bytes.size() - at);
                std::memcpy(out + i, s.file->bytes.data() + at, k);
                i += k;
            } else {
                std::memset(out + i, 0, n - i);
                i = n;
            }
        }
        s.pos += n;
        bytes_read += n;
        return n;
    }
    bool Seek(Rml::FileHandle h, long offset, int origin) override {
        Handle& s = handles_[h - 1];
        const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(s.pos) : long(s.file->length);
        // A target before the start is refused and leaves the position as it was; one past the end
        // is accepted, and Read then answers 0.
        if (base + offset < 0) return false;
        s.pos = size_t(base + offset);
        return true;
    }
    size_t Tell(Rml::FileHandle h) override {
        Handle& s = handles_[h - 1];
        // A failed Tell gives the largest size_t, which a size check sees as far over any cap,
        // hence the size message expected for notell.png below.
        return s.file->tell_fails ? size_t(-1) : s.pos;
    }

private:
    struct Handle {
        // Points at the value inside files; std::map does not move its nodes, so adding more files
        // keeps open handles valid.
        File* file;
        size_t pos;
    };
    std::vector<Handle> handles_;
};

class Log : public Rml::SystemInterface {
public:
    std::vector<std::string> lines;
    bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
        lines.push_back(message);
        return true;
    }
};

class FrontendSoftTexture : public ::testing::Test {
protected:
    void SetUp() override {
        // The interfaces are process-wide pointers to members of this fixture, so TearDown must
        // clear them before the fixture is destroyed.
        Rml::SetFileInterface(&files);
        Rml::SetSystemInterface(&log);
    }
    void TearDown() override {
        Rml::SetFileInterface(nullptr);
        Rml::SetSystemInterface(nullptr);
        EXPECT_EQ(files.open_handles, 0) << "a file was left open";
    }

    static std::string png(const std::vector<u32>& pixels, u32 w, u32 h) {
        const std::vector<u8> bytes = orvik::render::png::encode(pixels.data(), w, h);
        return std::string(bytes.begin(), bytes.end());
    }

    // A texture handle is the address of the renderer's Texture, readable until ReleaseTexture.
    // Tests assert a non-zero handle first, because 0 would be dereferenced as null.
    static const SoftRenderer::Texture& texture(Rml::TextureHandle h) {
        return *reinterpret_cast<const SoftRenderer::Texture*>(h);
    }

    Files files;
    Log log;
    SoftRenderer renderer;
};

TEST_F(FrontendSoftTexture, APngIsLoadedPremultiplied) {
    // Straight alpha going in: the six cover half alpha, opaque, colour under zero alpha, alpha 1
    // where rounding decides, nearly opaque, and all zero.
    const std::vector<u32> straight = {pack(255, 255, 255, 128), pack(200, 100, 50, 255), pack(9, 8, 7, 0),
                                       pack(255, 0, 128, 1), pack(10, 20, 30, 254), pack(0, 0, 0, 0)};
    files.add("/ui/art.png", png(straight, 3, 2));
    Rml::Vector2i dims(-1, -1);
    const Rml::TextureHandle t = renderer.LoadTexture(dims, "/ui/art.png");
    ASSERT_NE(t, 0u);
    EXPECT_EQ(dims, Rml::Vector2i(3, 2));
    const SoftRenderer::Texture& tex = texture(t);
    EXPECT_EQ(tex.width, 3);
    EXPECT_EQ(tex.height, 2);
    ASSERT_EQ(tex.pixels.size(), 6u);
    // Half-transparent white is stored as (128, 128, 128, 128).
    EXPECT_EQ(tex.pixels[0], pack(128, 128, 128, 128));
    EXPECT_EQ(tex.pixels[1], straight[1]);
    EXPECT_EQ(tex.pixels[2], 0u);
    EXPECT_EQ(tex.pixels[3], pack(1, 0, 1, 1));  // (255 * 1 + 127) / 255, (128 * 1 + 127) / 255
    EXPECT_EQ(tex.pixels[4], pack(10, 20, 30, 254));
    renderer.ReleaseTexture(t);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FrontendSoftTexture, ImagesThatCannotBeReadGiveNoTexture) {
    const std::string good = png({pack(1, 2, 3, 255)}, 1, 1);
    files.add("/ui/text.png", "not a picture at all");
    // A PNG ends with a 12-byte IEND chunk, so dropping 20 bytes also takes 8 from the chunk
    // before it.
    files.add("/ui/cut.png", good.substr(0, good.size() - 20));
    files.add("/ui/empty.png", "");
    Files::File huge;
    huge.bytes = good;
    huge.length = kMaxInterfaceFileSize + 1;
    files.files["/ui/huge.png"] = huge;
    Files::File device;  // claims more than it gives
    device.bytes = good;
    device.length = good.size() + 100;
    device.readable = good.size();
    files.files["/ui/short.png"] = device;
    Files::File no_tell;
    no_tell.bytes = good;
    no_tell.length = good.size();
    no_tell.tell_fails = true;
    files.files["/ui/notell.png"] = no_tell;

    struct Case {
        const char* path;
        const char* message;
        bool reads;  // whether any byte may be read
    };
    const Case cases[] = {
        {"/ui/missing.png", "cannot load the image /ui/missing.png: cannot open it", false},
        {"/ui/text.png", "cannot load the image /ui/text.png: png: ", true},
        {"/ui/cut.png", "cannot load the image /ui/cut.png: png: ", true},
        {"/ui/empty.png", "cannot load the image /ui/empty.png: png: ", true},
        {"/ui/huge.png", "cannot load the image /ui/huge.png: it is larger than 64 MiB", false},
        {"/ui/short.png", "cannot load the image /ui/short.png: it cannot be read", true},
        {"/ui/notell.png", "cannot load the image /ui/notell.png: it is larger than 64 MiB", false},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        files.reads = 0;
        // A size that none of these images has, to show that a failed load leaves the caller's
        // value alone.
        Rml::Vector2i dims(7, 9);
        EXPECT_EQ(renderer.LoadTexture(dims, c.path), 0u) << c.path;
        EXPECT_EQ(dims, Rml::Vector2i(7, 9)) << c.path;
        ASSERT_EQ(log.lines.size(), 1u) << c.path;
        EXPECT_EQ(log.lines[0].rfind(c.message, 0), 0u) << log.lines[0];
        if (!c.reads) EXPECT_EQ(files.reads, 0u) << c.path;
    }
}

TEST_F(FrontendSoftTexture, TheSizeCapAdmitsAFileOfExactly64MiB) {
    // A PNG padded with zeros to the cap: read whole, and the PNG decodes
    // (what follows its end is not looked at).
    Files::File f;
    f.bytes = png({pack(255, 255, 255, 128)}, 1, 1);
    f.length = kMaxInterfaceFileSize;
    files.files["/ui/big.png"] = f;
    Rml::Vector2i dims;
    const Rml::TextureHandle t = renderer.LoadTexture(dims, "/ui/big.png");
    ASSERT_NE(t, 0u);
    // bytes_read starts at 0 in each test's own fixture, so equality means the file was delivered
    // once in full, zeros included.
    EXPECT_EQ(files.bytes_read, kMaxInterfaceFileSize);
    EXPECT_EQ(texture(t).pixels[0], pack(128, 128, 128, 128));
    renderer.ReleaseTexture(t);

    // The reader by itself: the bytes, or the reason.
    std::vector<u8> out;
    std::string error;
    files.add("/a", "abc");
    ASSERT_TRUE(read_interface_file(files, "/a", out, error));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
    // The same vector still holds abc from the call before, so the empty check below shows that a
    // failure clears it.
    EXPECT_FALSE(read_interface_file(files, "/b", out, error));
    EXPECT_EQ(error, "cannot open it");
    EXPECT_TRUE(out.empty());
}

TEST_F(FrontendSoftTexture, GeneratedTexturesTakeTheirBytesAsTheyAre) {
    // 24 bytes make 3 x 2 pixels of 4 bytes; the 25th, 99, is surplus and must not turn up in a
    // texture.
    const Rml::byte bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 99};
    const Rml::TextureHandle t = renderer.GenerateTexture({bytes, 24}, {3, 2});
    ASSERT_NE(t, 0u);
    EXPECT_EQ(texture(t).width, 3);
    EXPECT_EQ(texture(t).height, 2);
    EXPECT_EQ(texture(t).pixels, (std::vector<u32>{pack(1, 2, 3, 4), pack(5, 6, 7, 8), pack(9, 10, 11, 12),
                                                   pack(13, 14, 15, 16), pack(17, 18, 19, 20), pack(21, 22, 23, 24)}));
    renderer.ReleaseTexture(t);
    // More bytes than needed: the first ones.
    const Rml::TextureHandle more = renderer.GenerateTexture({bytes, 25}, {1, 1});
    ASSERT_NE(more, 0u);
    EXPECT_EQ(texture(more).pixels, std::vector<u32>{pack(1, 2, 3, 4)});
    renderer.ReleaseTexture(more);

    // No area: an empty texture, whatever the bytes.
    for (Rml::Vector2i dims : {Rml::Vector2i(0, 0), Rml::Vector2i(0, 5), Rml::Vector2i(4, 0)}) {
        const Rml::TextureHandle e = renderer.GenerateTexture({}, dims);
        // Non-zero, unlike a refusal: an empty texture is still an object that has to be released.
        ASSERT_NE(e, 0u);
        EXPECT_TRUE(texture(e).pixels.empty());
        renderer.ReleaseTexture(e);
    }
    EXPECT_TRUE(log.lines.empty());

    // Fewer bytes than the size needs, or a negative size: none, never read
    // past the span.
    struct Case {
        size_t bytes;
        Rml::Vector2i dims;
    };
    // 23 is one byte short of 3 * 2 * 4. The two huge sizes catch arithmetic in 32 bits: 65536 *
    // 65536 wraps to 0, and 0x7FFFFFFF squared wraps to 1, so 4 bytes would seem enough.
    const Case refused[] = {
        {23, {3, 2}}, {0, {1, 1}}, {24, {-1, 2}}, {24, {2, -3}}, {24, {0x7FFFFFFF, 0x7FFFFFFF}}, {24, {1 << 16, 1 << 16}},
    };
    for (const Case& c : refused) {
        log.lines.clear();
        // A copy of exactly the stated size, so reading too far leaves the allocation instead of
        // landing in the rest of the array.
        std::vector<Rml::byte> span(bytes, bytes + c.bytes);
        EXPECT_EQ(renderer.GenerateTexture(span, c.dims), 0u) << c.dims.x << " x " << c.dims.y;
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("cannot make a texture of", 0), 0u) << log.lines[0];
    }
}

}  // namespace
}  // namespace brisandle::frontend
