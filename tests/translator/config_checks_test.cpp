// The title configuration parser: every check in its order with its exact
// message over a table of broken files, and the values it accepts.

#include <gtest/gtest.h>

#include <string>

#include "translator/config.h"

namespace orvik::translator {
namespace {

// Feeds configuration texts to parse_game_config and compares the error, or the fields it leaves
// in the GameConfig, with exact expectations. The texts are glued together from a few shared
// pieces, so that a case differs from a good file only in the part under test. The parser reports
// one error per call, and a text with two faults therefore shows which check comes first. The
// tests share nothing but these constant strings.
const std::string kGame = "[game]\nid = \"t\"\ntitle = \"T\"\n";
// The id is a string and so passes the type check; only the space in it is refused. Followed by
// another fault, it shows on which side of the id check that fault is found.
const std::string kBadId = "[game]\nid = \"a b\"\ntitle = \"T\"\n";
// There is no link_address here, so the parser takes the load address for it. The final newline
// lets a case append further tables.
const std::string kBinary =
    "[binary]\npath = \"b.bin\"\nload_address = 0x8C010000\nentry = 0x8C010000\n";
// Built when the program starts, so kGame and kBinary have to stand above it in this file. The
// text ends inside [binary]: a key of the root table, such as hle = 1, must go in front of it,
// because appended it would become a key of [binary].
const std::string kValid = kGame + kBinary;

// Supplies the path so that the check for it passes and the keys given decide the result. The keys
// need their own newlines.
std::string binary_with(const std::string& keys) { return "[binary]\npath = \"b.bin\"\n" + keys; }

struct Broken {
    const char* what;
    std::string text;
    // The complete message, compared for equality.
    std::string error;
};

// The rows follow the order of the checks, and a row with "before" in its label carries two
// faults. In "aliasing before evenness" the load address 0x8C010001 is odd and the link address
// lies in other RAM, and the aliasing message is the one expected. Moving a check in the parser
// breaks such rows even if every message stays the same.
TEST(ConfigChecks, BrokenFilesInCheckOrder) {
    // These three endings follow the name of a key or table, as in "binary.entry" + kU32.
    const std::string kU32 = " must be an unsigned 32-bit integer";
    const std::string kMap = " must be a table of \"0xADDRESS\" = \"name\"";
    // Follows the key as it is spelled in the file. For the empty key the message has two spaces
    // in a row, one from each side of the missing text.
    const std::string kKey = " must be an address and the value a name";
    const Broken cases[] = {
        // [game]
        {"empty file", "", "game.id is required"},
        {"game is not a table", "game = 5\n", "game.id is required"},
        {"id not a string", "[game]\nid = 5\n", "game.id must be a string"},
        {"no title", "[game]\nid = \"t\"\n", "game.title is required"},
        {"title not a string", "[game]\nid = \"t\"\ntitle = 1\n", "game.title must be a string"},
        {"region not a string", kGame + "region = 1\n", "game.region must be a string"},
        {"product not a string", kGame + "product = []\n", "game.product must be a string"},
        // [disc], read before the id is checked
        {"sha1 not a string", kGame + "[disc]\nsha1_1st_read = 1\n",
         "disc.sha1_1st_read must be a string"},
        {"chd_sha1 before the id check", kBadId + "[disc]\nchd_sha1 = 1\n",
         "disc.chd_sha1 must be a string"},
        {"image not a string", kGame + "[disc]\nimage = true\n", "disc.image must be a string"},
        // the id
        {"id with a space", kBadId + kBinary, "game.id must be [A-Za-z0-9_-]+"},
        {"empty id", "[game]\nid = \"\"\ntitle = \"T\"\n" + kBinary,
         "game.id must be [A-Za-z0-9_-]+"},
        {"id not ASCII", "[game]\nid = \"caf\u00e9\"\ntitle = \"T\"\n" + kBinary,
         "game.id must be [A-Za-z0-9_-]+"},
        {"id with a dot", "[game]\nid = \"a.b\"\ntitle = \"T\"\n" + kBinary,
         "game.id must be [A-Za-z0-9_-]+"},
        {"id before binary", kBadId, "game.id must be [A-Za-z0-9_-]+"},
        // [binary]
        {"only id and title", kGame, "binary.path is required"},
        {"binary is an array", "binary = [1]\n" + kGame, "binary.path is required"},
        {"path not a string", kGame + "[binary]\npath = 3\n", "binary.path must be a string"},
        {"no load address", kGame + binary_with("entry = 0x8C010000\n"),
         "binary.load_address is required"},
        {"link address refused",
         kGame + binary_with("load_address = 0x8C010000\nlink_address = \"0\"\n"),
         "binary.link_address" + kU32},
        {"no entry", kGame + binary_with("load_address = 0x8C010000\n"),
         "binary.entry is required"},
        {"fractional entry", kGame + binary_with("load_address = 0x8C010000\nentry = 1.5\n"),
         "binary.entry" + kU32},
        {"link in other RAM",
         kGame + binary_with(
                     "load_address = 0x8C010000\nlink_address = 0x8C020000\nentry = 0x8C010000\n"),
         "binary.load_address and binary.link_address must alias the same RAM"},
        {"aliasing before evenness",
         kGame + binary_with(
                     "load_address = 0x8C010001\nlink_address = 0x8C020000\nentry = 0x8C010001\n"),
         "binary.load_address and binary.link_address must alias the same RAM"},
        {"odd entry", kGame + binary_with("load_address = 0x8C010000\nentry = 0x8C010001\n"),
         "binary addresses must be even"},
        {"odd load address", kGame + binary_with("load_address = 0x8C010001\nentry = 0x8C010000\n"),
         "binary addresses must be even"},
        {"evenness before relocations",
         "relocations = [1]\n" + kGame +
             binary_with("load_address = 0x8C010001\nentry = 0x8C010000\n"),
         "binary addresses must be even"},
        // [[relocations]]
        {"relocation not a table", "relocations = [1]\n" + kValid,
         "relocations entries must be tables"},
        {"second relocation not a table",
         "relocations = [{source = 0, size = 4, dest = 8}, \"x\"]\n" + kValid,
         "relocations entries must be tables"},
        {"no source", kValid + "[[relocations]]\nsize = 4\ndest = 8\n",
         "relocations.source is required"},
        {"size refused", kValid + "[[relocations]]\nsource = 0\nsize = \"4\"\ndest = 8\n",
         "relocations.size" + kU32},
        {"no dest", kValid + "[[relocations]]\nsource = 0\nsize = 4\n",
         "relocations.dest is required"},
        {"negative entry", kValid + "[[relocations]]\nsource = 0\nsize = 4\ndest = 8\nentry = -1\n",
         "relocations.entry" + kU32},
        {"entries not an array",
         kValid + "[[relocations]]\nsource = 0\nsize = 4\ndest = 8\nentries = 5\n",
         "relocations.entries must be an array of addresses"},
        {"entries element refused",
         kValid + "[[relocations]]\nsource = 0\nsize = 4\ndest = 8\nentries = [1, \"x\"]\n",
         "relocations.entries entries must be unsigned 32-bit integers"},
        {"relocations before functions",
         kValid + "[functions]\nextra = 1\n[[relocations]]\nsize = 4\ndest = 8\n",
         "relocations.source is required"},
        // [functions]
        {"extra not an array", kValid + "[functions]\nextra = 1\n",
         "functions.extra must be an array of addresses"},
        {"extra element refused", kValid + "[functions]\nextra = [1, -1]\n",
         "functions.extra entries must be unsigned 32-bit integers"},
        {"exclude an inline table", kValid + "[functions]\nexclude = {a = 1}\n",
         "functions.exclude must be an array of addresses"},
        {"exclude element an array", kValid + "[functions]\nexclude = [[1]]\n",
         "functions.exclude entries must be unsigned 32-bit integers"},
        {"symbols not a string", kValid + "[functions]\nsymbols = 1\n",
         "functions.symbols must be a string"},
        {"functions before hle", "hle = 1\n" + kValid + "[functions]\nsymbols = 1\n",
         "functions.symbols must be a string"},
        // [hle], [hooks]
        {"hle not a table", "hle = 1\n" + kValid, "hle" + kMap},
        {"hooks not a table", "hooks = []\n" + kValid, "hooks" + kMap},
        {"key with a trailing letter", kValid + "[hle]\n0x10z = \"a\"\n", "hle: key 0x10z" + kKey},
        {"key prefix only", kValid + "[hle]\n0x = \"a\"\n", "hle: key 0x" + kKey},
        {"value not a string", kValid + "[hle]\n0x10 = 5\n", "hle: key 0x10" + kKey},
        {"empty key", kValid + "[hle]\n\"\" = \"a\"\n", "hle: key " + kKey},
        {"name key in hooks", kValid + "[hooks]\nstart = \"a\"\n", "hooks: key start" + kKey},
        {"hle before hooks", kValid + "[hooks]\nx = \"a\"\n[hle]\ny = \"b\"\n",
         "hle: key y" + kKey},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are made anew for each row, so a message left by an earlier row cannot satisfy a
        // later one.
        GameConfig config;
        std::string error;
        EXPECT_FALSE(parse_game_config(c.text, "cfg", config, error));
        EXPECT_EQ(error, c.error);
    }
}

// Each spelling is pasted unquoted as the value of load_address, so the quotes in "\"0x8C010000\""
// make it a TOML string, which is refused although it reads like an address.
TEST(ConfigChecks, RefusedAddressSpellings) {
    // 4294967296 is 2^32, one more than a u32 can hold. -0.5 cut to an integer would be 0, an
    // accepted address, so it has to be refused for its fraction or sign before any conversion.
    const char* spellings[] = {"-4",   "2.5", "4294967296", "\"0x8C010000\"", "inf", "nan",
                               "-inf", "[1]", "1979-05-27", "{a = 1}",        "-0.5"};
    for (const char* s : spellings) {
        SCOPED_TRACE(s);
        GameConfig config;
        std::string error;
        const std::string text =
            kGame + binary_with(std::string("load_address = ") + s + "\nentry = 0x8C010000\n");
        EXPECT_FALSE(parse_game_config(text, "cfg", config, error));
        EXPECT_EQ(error, "binary.load_address must be an unsigned 32-bit integer");
    }
}

// Only the start of the message and the line number at its end are fixed; the wording between them
// is left open.
TEST(ConfigChecks, SyntaxErrorsNameTheLine) {
    struct Case {
        std::string text;
        // Counted from 1.
        int line;
    };
    // The line is the one where the fault shows. For the repeated key a it is 3, where the second
    // a stands, not 1. The byte \xff can never occur in UTF-8, and it is refused even inside a
    // string.
    const Case cases[] = {
        {"[game\n", 1},
        {"[game]\nid = \"t\"\ntitle = \n", 3},
        {"a = 1\nb = 2\na = 3\n", 3},
        {"[game]\n\n\nid = \"unterminated\n", 4},
        {"x = 0x\n", 1},
        {"x = [1,\n2,\n}\n", 3},
        {std::string("ok = 1\nbad = \"\xff\"\n"), 2},
        // Characters outside ASCII where whitespace may stand, from each
        // range of the whitespace table.
        {"a = 1\u00e9\n", 1},
        {"k = 2\n[game]\u3001\n", 2},
        {"x = 1\n\ny = 2\uFB30\n", 3},
        {"a =\u00a01\n", 1},
        {"a = 1\u2003\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GameConfig config;
        // A mark that would be lost if the parser cleared the configuration before it had parsed
        // the text.
        config.id = "kept";
        std::string error;
        EXPECT_FALSE(parse_game_config(c.text, "cfg", config, error));
        const std::string prefix = "TOML parse error: ";
        const std::string suffix = " at line " + std::to_string(c.line);
        // Has to hold before the substr calls below: with a shorter message the unsigned
        // subtraction would wrap and substr would throw. Being strict, it also demands some text
        // between prefix and suffix.
        ASSERT_GT(error.size(), prefix.size() + suffix.size()) << error;
        EXPECT_EQ(error.substr(0, prefix.size()), prefix);
        EXPECT_EQ(error.substr(error.size() - suffix.size()), suffix) << error;
        // Nothing is reset before the text parses.
        EXPECT_EQ(config.id, "kept");
    }
}

// For texts that must be accepted. An ASSERT macro cannot be used in a function that returns a
// value, so after a refusal the test goes on with whatever the parser left in config, and further
// failures may follow from the first.
GameConfig parse_ok(const std::string& text, const std::filesystem::path& base = "F") {
    GameConfig config;
    std::string error;
    EXPECT_TRUE(parse_game_config(text, base, config, error)) << error;
    return config;
}

TEST(ConfigChecks, AddressesAndLinkAddress) {
    GameConfig c = parse_ok(kValid);
    EXPECT_EQ(c.load_address, 0x8C010000u);
    EXPECT_EQ(c.link_address, 0x8C010000u);  // absent: the load address
    EXPECT_EQ(c.entry, 0x8C010000u);

    // The two addresses differ only in bit 31 and count as the same RAM. The entry is written in
    // decimal: 2348875780 is 0x8C010004.
    c = parse_ok(kGame + binary_with("load_address = 0x8C010000\nlink_address = 0x0C010000\n"
                                     "entry = 2348875780\n"));
    EXPECT_EQ(c.link_address, 0x0C010000u);
    EXPECT_EQ(c.entry, 0x8C010004u);

    // A float without fraction and a boolean are addresses too.
    c = parse_ok(kValid +
                 "[[relocations]]\nsource = 2.0\nsize = true\ndest = false\n"
                 "entry = 4294967295\nentries = [1e3, 0xFFFFFFFF, -0.0]\n");
    // Stops the test here if the list is empty, since the next lines index into it.
    ASSERT_EQ(c.relocations.size(), 1u);
    EXPECT_EQ(c.relocations[0].source, 2u);
    EXPECT_EQ(c.relocations[0].size, 1u);
    EXPECT_EQ(c.relocations[0].dest, 0u);
    // The single entry is placed ahead of the entries array. 4294967295 and 0xFFFFFFFF are the
    // same value and both stay, so duplicates are not removed; 1e3 becomes 1000 and -0.0 becomes
    // 0.
    EXPECT_EQ(c.relocations[0].entries, (std::vector<u32>{0xFFFFFFFF, 1000, 0xFFFFFFFF, 0}));
}

TEST(ConfigChecks, RelocationsAndFlags) {
    // A relocations key that is not an array is ignored, as is a table.
    EXPECT_TRUE(parse_ok("relocations = 5\n" + kValid).relocations.empty());
    // Single brackets make one table; only double brackets add an element to an array of tables.
    EXPECT_TRUE(parse_ok(kValid + "[relocations]\nsource = 1\n").relocations.empty());

    GameConfig c =
        parse_ok(kValid +
                 "[[relocations]]\nsource = 0x8C020000\nsize = 0x100\ndest = 0x8C300000\n"
                 "entry = 0x100\nentries = [0x200, 0x300]\nno_fold = 1\noverlay = 0\n"
                 "[[relocations]]\nsource = 0\nsize = 4\ndest = 8\n"
                 "no_fold = \"yes\"\noverlay = 2.0\n");
    ASSERT_EQ(c.relocations.size(), 2u);
    EXPECT_EQ(c.relocations[0].entries, (std::vector<u32>{0x100, 0x200, 0x300}));
    // Flags take integers as well as booleans: 1 is true and 0 is false.
    EXPECT_TRUE(c.relocations[0].no_fold);
    EXPECT_FALSE(c.relocations[0].overlay);
    // With neither entry nor entries given, the list is empty and the relocation is still
    // accepted.
    EXPECT_TRUE(c.relocations[1].entries.empty());
    EXPECT_FALSE(c.relocations[1].no_fold);  // other types give the default
    // 2.0 is a float and does not set a flag, although the same spelling is accepted as an
    // address.
    EXPECT_FALSE(c.relocations[1].overlay);

    struct Flags {
        // The lines placed under the [functions] header.
        const char* functions;
        bool pointers;
        bool sweep;
    };
    // Both flags are true by default. Only false and the integer 0 turn them off here; a string, a
    // fraction or an array leaves the default, even the array [false]. The row with -1 shows that
    // a negative integer does not turn a flag off.
    const Flags flags[] = {
        {"", true, true},
        {"pointers = false\nsweep = 0\n", false, false},
        {"pointers = \"no\"\nsweep = 1.5\n", true, true},
        {"pointers = -1\nsweep = [false]\n", true, true},
    };
    for (const Flags& f : flags) {
        SCOPED_TRACE(f.functions);
        // Replaces the whole configuration, so no flag carries over from the row before.
        c = parse_ok(kValid + "[functions]\n" + f.functions);
        EXPECT_EQ(c.pointers, f.pointers);
        EXPECT_EQ(c.sweep, f.sweep);
    }
}

// Keys are read in C notation: 010 is octal 8, and 0X1f is 31. Unlike an address given as a value,
// a key too large for 32 bits is not refused but wraps: 4294967312 is 2^32 + 16 and names address
// 16.
TEST(ConfigChecks, AddressMaps) {
    const GameConfig c = parse_ok(kValid +
                                  "[hle]\n0x10 = \"hex\"\n16 = \"decimal\"\n010 = \"octal\"\n"
                                  "0X1f = \"upper\"\n4294967312 = \"wrapped\"\n0x8C0000E0 = \"\"\n"
                                  "[hooks]\n\"0x8c010000\" = \"start\"\n");
    // Three keys name address 16, so two of their names are gone. An empty name is kept as an
    // entry.
    const std::map<u32, std::string> hle = {
        {8, "octal"}, {16, "wrapped"}, {31, "upper"}, {0x8C0000E0, ""}};
    // Keys in byte order: 010, 0X1f, 0x10, 0x8C0000E0, 16, 4294967312; the
    // last one naming 16 wins.
    EXPECT_EQ(c.hle, hle);
    // A quoted key is read just like a bare one.
    EXPECT_EQ(c.hooks, (std::map<u32, std::string>{{0x8C010000, "start"}}));
}

TEST(ConfigChecks, PathsJoinTheFolder) {
    GameConfig c = parse_ok(kGame + "[disc]\nimage = \"discs/game.gdi\"\n" + kBinary +
                                "[functions]\nsymbols = \"/abs/syms.txt\"\n",
                            "F");
    EXPECT_EQ(c.base_dir, "F");
    EXPECT_EQ(c.disc_image, std::filesystem::path("F/discs/game.gdi"));
    EXPECT_EQ(c.binary_path, std::filesystem::path("F/b.bin"));
    // An absolute path replaces the folder instead of being joined to it.
    EXPECT_EQ(c.symbols, std::filesystem::path("/abs/syms.txt"));

    c = parse_ok(kGame + "[disc]\nimage = \"/abs/game.chd\"\n" + kBinary +
                 "[functions]\nsymbols = \"\"\n");
    EXPECT_EQ(c.disc_image, std::filesystem::path("/abs/game.chd"));
    // An empty optional path counts as absent.
    EXPECT_FALSE(c.symbols.has_value());

    c = parse_ok(kGame + "[disc]\nimage = \"\"\n" +
                 "[binary]\npath = \"\"\nload_address = 0\nentry = 0\n");
    // The two paths treat an empty string differently: the image becomes absent, while binary.path
    // is accepted and joined. Address 0 is accepted for load and entry too.
    EXPECT_FALSE(c.disc_image.has_value());
    // Joining an empty path adds a trailing separator, giving "F/", which does not compare equal
    // to "F".
    EXPECT_EQ(c.binary_path, std::filesystem::path("F") / "");
}

// After a failure the configuration is neither untouched nor empty, so a caller must go by the
// return value before using it.
TEST(ConfigChecks, FailureKeepsWhatWasRead) {
    GameConfig config;
    // Old contents, there to show that a second use of the same object does not add to them.
    config.extra = {1, 2, 3};
    std::string error;
    // The link address lies in other RAM, which is found only after [game] has been read.
    EXPECT_FALSE(parse_game_config(
        kGame + "region = \"Europe\"\n" +
            binary_with(
                "load_address = 0x8C010000\nlink_address = 0x8C020000\nentry = 0x8C010000\n"),
        "F", config, error));
    EXPECT_EQ(config.title, "T");
    EXPECT_EQ(config.region, "Europe");
    EXPECT_TRUE(config.extra.empty());  // reset before reading
    // The folder is stored even though the parse fails.
    EXPECT_EQ(config.base_dir, "F");
}

}  // namespace
}  // namespace orvik::translator
