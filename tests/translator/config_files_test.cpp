// Loading title configurations from files: files written by an independent
// TOML writer read back field for field, and the errors of the loader itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/hex.h"
#include "tests/support/fifo_guard.h"
#include "translator/config.h"

namespace orvik::translator {
namespace {

namespace fs = std::filesystem;

// Loads configuration files from disk with load_game_config and checks the fields read or the
// exact error. Each test works in a temporary folder of its own, made before it runs and removed
// with all its contents afterwards. For the round trip, a Python script fills that folder with
// pairs of files, and describe turns each loaded configuration into text to compare with the
// expected half. The other tests create their files themselves and cover what the loader adds to
// the parser: the file's name in errors, the refusal of unsuitable files and the base folder.
class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "orvik_config_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // Symbolic links are removed without following them, so the link to a device made below goes
    // and the device stays.
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        // The stream is a temporary and is closed at the end of this statement, so the text is on
        // file before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir;
};

// A file that cannot be opened gives an empty string, which then shows up as a mismatch in the
// comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same one-field-a-line form the writer gives its expectations in.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Without doubling the backslash, a backslash followed by n in a title would look the same
        // as an escaped newline.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

// An empty list gives "[]"; the comma comes before each element but the first.
std::string addresses(const std::vector<u32>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); i++) out += (i ? "," : "") + hex(values[i]);
    return "[" + out + "]";
}

// The result is compared as a whole with the writer's text, so the order of the lines, the spacing
// and the "-" for an absent path have to agree with it. A field that is not listed here is not
// checked by the round trip.
std::string describe(const GameConfig& c) {
    std::string lines[] = {
        "id " + c.id,
        "title " + c.title,
        "region " + c.region,
        "product " + c.product,
        "sha1_1st_read " + c.sha1_1st_read,
        "chd_sha1 " + c.chd_sha1,
        "disc_image " + (c.disc_image ? c.disc_image->string() : "-"),
        "binary_path " + c.binary_path.string(),
        "load_address " + hex(c.load_address),
        "link_address " + hex(c.link_address),
        "entry " + hex(c.entry),
    };
    std::string out;
    // Escaping is done before the newline is added, so a title with a newline in it still takes
    // one line.
    for (const std::string& l : lines) out += escape(l) + "\n";
    // The index in the line ties each relocation to its place in the file.
    for (size_t i = 0; i < c.relocations.size(); i++) {
        const Relocation& r = c.relocations[i];
        out += format("relocation %zu %s %s %s %s %d %d\n", i, hex(r.source).c_str(),
                      hex(r.size).c_str(), hex(r.dest).c_str(), addresses(r.entries).c_str(),
                      r.no_fold, r.overlay);
    }
    out += "extra " + addresses(c.extra) + "\n";
    out += "exclude " + addresses(c.exclude) + "\n";
    out += escape("symbols " + (c.symbols ? c.symbols->string() : "-")) + "\n";
    out += format("pointers %d\nsweep %d\n", c.pointers, c.sweep);
    // The entries come in ascending order of address, whatever their order in the file.
    for (const auto& [a, name] : c.hle) out += escape("hle " + hex(a) + " " + name) + "\n";
    for (const auto& [a, name] : c.hooks) out += escape("hooks " + hex(a) + " " + name) + "\n";
    return out;
}

TEST_F(ConfigFiles, WrittenByAnIndependentWriterReadBack) {
    // The script is found through this variable; without it the test fails and is not skipped.
    const char* source = std::getenv("ORVIK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string command = "python3 '" +
                                (fs::path(source) / "tests/translator/write_config.py").string() +
                                "' '" + dir.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One byte less than the buffer is read, so at most 255 bytes of names are taken.
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
    // pclose waits for the script to end, so its files are complete before they are read.
    ASSERT_EQ(pclose(pipe), 0) << "the writer failed";
    std::istringstream names(std::string(buf, n));

    int cases = 0;
    // The script prints names without extension, separated by white space; each stands for a .toml
    // and an .expected file.
    for (std::string name; names >> name; cases++) {
        SCOPED_TRACE(name);
        GameConfig config;
        std::string error;
        ASSERT_TRUE(load_game_config(dir / (name + ".toml"), config, error)) << error;
        EXPECT_EQ(config.base_dir, dir);
        EXPECT_EQ(describe(config), read_file(dir / (name + ".expected")));
    }
    // Without this count, a script that printed nothing would let the test pass with no file
    // compared.
    EXPECT_EQ(cases, 3);
}

TEST_F(ConfigFiles, LoaderErrorsNameTheFile) {
    GameConfig config;
    std::string error;

    const fs::path missing = dir / "missing.toml";
    EXPECT_FALSE(load_game_config(missing, config, error));
    EXPECT_EQ(error, "cannot open " + missing.string());

    // A folder is no configuration either, though it may open as a stream.
    fs::create_directory(dir / "folder.toml");
    EXPECT_FALSE(load_game_config(dir / "folder.toml", config, error));
    EXPECT_EQ(error, "cannot open " + (dir / "folder.toml").string());

    const fs::path syntax = write("syntax.toml", "[game]\nid = \"t\"\ntitle = \"T\n");
    EXPECT_FALSE(load_game_config(syntax, config, error));
    const std::string prefix = syntax.string() + ": TOML parse error: ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_EQ(error.substr(error.size() - 10), " at line 3") << error;

    const fs::path only_game = write("game.toml", "[game]\nid = \"t\"\ntitle = \"T\"\n");
    EXPECT_FALSE(load_game_config(only_game, config, error));
    EXPECT_EQ(error, only_game.string() + ": binary.path is required");

    // An empty text is valid TOML, so the loader gets past the syntax and fails on the first
    // required key.
    const fs::path empty = write("empty.toml", "");
    EXPECT_FALSE(load_game_config(empty, config, error));
    EXPECT_EQ(error, empty.string() + ": game.id is required");
}

// What is not a regular file is refused without waiting on it (a FIFO) or
// reading without end (a device); a regular file far larger than any
// configuration is refused before it is read.
TEST_F(ConfigFiles, OnlyARegularFileOfAConfigurationsSizeIsRead) {
    test::FifoGuard guard;
    ASSERT_TRUE(guard.make((dir / "fifo.toml").string()));
    // /dev/zero has no end, so reading it whole would never finish.
    fs::create_symlink("/dev/zero", dir / "zero.toml");
    {
        std::ofstream(dir / "big.toml") << "[game]\n";
    }
    // 8 << 20 is 8388608, so the file is one byte over 8 MiB, the 8388609 of the message below.
    fs::resize_file(dir / "big.toml", (u64{8} << 20) + 1);  // sparse
    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"fifo.toml", "cannot open " + (dir / "fifo.toml").string() + ": not a regular file"},
        {"zero.toml", "cannot open " + (dir / "zero.toml").string() + ": not a regular file"},
        {"big.toml", (dir / "big.toml").string() + " is 8388609 bytes, too large for a title configuration"},
    };
    for (const Case& c : cases) {
        GameConfig config;
        std::string error;
        EXPECT_FALSE(load_game_config(dir / c.name, config, error));
        EXPECT_EQ(error, c.error);
    }
    // Asked after the loop, once the loader has been given the FIFO.
    EXPECT_FALSE(guard.released()) << "a FIFO was waited on";
}

TEST_F(ConfigFiles, BareFileNameHasNoFolder) {
    write("g.toml",
          "[game]\nid = \"t\"\ntitle = \"T\"\n[disc]\nimage = \"d.gdi\"\n"
          "[binary]\npath = \"b.bin\"\nload_address = 0x8C010000\nentry = 0x8C010000\n");
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // because a failing ASSERT leaves the test at once, and TearDown would then remove the folder
    // the process is still in.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    GameConfig config;
    std::string error;
    const bool ok = load_game_config("g.toml", config, error);
    fs::current_path(before);
    ASSERT_TRUE(ok) << error;
    // The base is an empty path and not ".", so the joined paths stay exactly as written in the
    // file.
    EXPECT_EQ(config.base_dir, fs::path());
    EXPECT_EQ(config.binary_path, fs::path("b.bin"));
    EXPECT_EQ(config.disc_image, fs::path("d.gdi"));
}

}  // namespace
}  // namespace orvik::translator
