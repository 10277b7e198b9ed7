// The menus' helpers: the settings draft (its readers and its pending
// rule, what apply stores and saves), the choice lists, stepping through
// them, the aspect text and the resolution label as tables, and the mods and
// texture-pack readings on a real folder tree with links.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "port/frontend/choices.h"
#include "port/frontend/draft.h"
#include "port/frontend/mods.h"
#include "port/settings.h"
#include "tests/gdrom/disc_fixture.h"

namespace brisandle::frontend {
namespace {

namespace fs = std::filesystem;
using orvik::test::read_text;
using orvik::test::TempDir;

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// ---- the draft -------------------------------------------------------------

TEST(FrontendDraft, IntegerReaderReadsAsTheSettingsFileDoes) {
    struct Case {
        const char* value;
        int want;
    };
    // The fallback is 42 throughout.
    const Case cases[] = {
        {"16", 16},
        {"0x10", 16},           // hexadecimal
        {"010", 8},             // octal
        {"-3", -3},
        {"  7", 7},             // leading blanks, as strtol takes them
        {"12abc", 42},          // letters after the digits
        {"2.5", 42},
        {"", 42},
        {"abc", 42},
        {"0x7fffffff", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 42},     // one past int: not narrowed to a negative number
        {"99999999999", 42},
        {"-2147483649", 42},
        {"0x100000000", 42},
    };
    for (const Case& c : cases) {
        Settings store;
        Draft draft(&store);
        store.values["n"] = c.value;
        EXPECT_EQ(draft.get_int("n", 42), c.want) << "stored \"" << c.value << "\"";
        EXPECT_EQ(store.get_int("n", 42), c.want) << "the settings' own reader, \"" << c.value << "\"";
        // A pending value reads the same way, and wins over the stored one.
        store.values["n"] = "1";
        draft.set("n", c.value);
        EXPECT_EQ(draft.get_int("n", 42), c.want) << "pending \"" << c.value << "\"";
    }
    Draft draft(nullptr);
    EXPECT_EQ(draft.get_int("missing", 5), 5);
}

TEST(FrontendDraft, BooleanReader) {
    struct Case {
        const char* value;
        bool fallback;
        bool want;
    };
    const Case cases[] = {
        {"true", false, true}, {"1", false, true},   {"on", false, true},   {"yes", false, true},
        {"false", true, false}, {"0", true, false},  {"off", true, false},  {"no", true, false},
        {"Yes", false, false},  {"Yes", true, true}, {"TRUE", false, false}, {"", true, true},
        {"", false, false},     {" yes", false, false}, {"2", true, true},
    };
    for (const Case& c : cases) {
        Settings store;
        Draft draft(&store);
        draft.set("b", c.value);
        EXPECT_EQ(draft.get_bool("b", c.fallback), c.want) << "\"" << c.value << "\" with fallback " << c.fallback;
    }
}

TEST(FrontendDraft, PendingOnlyWhileDifferentFromTheStore) {
    Settings store;
    store.values = {{"scale", "2"}, {"clip", ""}};
    Draft draft(&store);

    // Reading: pending value, else the stored one, else the fallback.
    EXPECT_EQ(draft.get("scale", "9"), "2");
    EXPECT_EQ(draft.get("clip", "hard"), "");  // stored empty stays empty
    EXPECT_EQ(draft.get("fps", "auto"), "auto");
    EXPECT_FALSE(draft.any_pending());

    struct Step {
        const char* key;
        const char* value;
        bool pending_after;
        bool any_after;
    };
    const Step steps[] = {
        {"scale", "3", true, true},
        {"scale", "2", false, false},  // back to the stored value
        {"scale", "2", false, false},
        {"fps", "", true, true},       // not stored: pending even when empty
        {"fps", "120", true, true},
        {"clip", "", false, true},     // stored as empty: nothing changes
        {"clip", "soft", true, true},
        {"clip", "", false, true},
        {"fps", "", true, true},
    };
    for (const Step& s : steps) {
        draft.set(s.key, s.value);
        EXPECT_EQ(draft.pending(s.key), s.pending_after) << s.key << " = \"" << s.value << "\"";
        EXPECT_EQ(draft.any_pending(), s.any_after) << s.key << " = \"" << s.value << "\"";
        EXPECT_EQ(draft.get(s.key, "fallback"), s.value);
    }
    // Nothing of this reached the store.
    EXPECT_EQ(store.values, (std::map<std::string, std::string>{{"scale", "2"}, {"clip", ""}}));
    EXPECT_FALSE(store.dirty);
}

TEST(FrontendDraft, ApplyStoresEveryPendingValueAndSaves) {
    TempDir dir("frontend_" + test_name());
    Settings store;
    store.load(dir / "settings.ini");
    store.values = {{"scale", "2"}, {"volume", "100"}};
    Draft draft(&store);
    draft.set("volume", "40");
    draft.set("Zeta", "z");
    draft.set("mods", "b,a");
    std::string error = "untouched";
    ASSERT_TRUE(draft.apply(&error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(draft.any_pending());
    EXPECT_EQ(store.values, (std::map<std::string, std::string>{
                                {"Zeta", "z"}, {"mods", "b,a"}, {"scale", "2"}, {"volume", "40"}}));
    EXPECT_EQ(read_text(dir / "settings.ini"),
              "# brisandle settings. Edited by the game's menus; safe to edit by hand while the\n"
              "# game is closed. Delete the file to return to the defaults.\n"
              "Zeta = z\nmods = b,a\nscale = 2\nvolume = 40\n");
}

TEST(FrontendDraft, ApplyWithNothingPendingStillWritesTheFile) {
    TempDir dir("frontend_" + test_name());
    Settings store;
    const std::string path = dir.path() + "/sub/settings.ini";
    store.load(path);
    Draft draft(&store);
    ASSERT_FALSE(fs::exists(path));
    EXPECT_TRUE(draft.apply());
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(FrontendDraft, ApplyReportsAFailedSaveWithTheValuesInMemory) {
    Settings store;  // never loaded: no path to save to
    Draft draft(&store);
    draft.set("scale", "4");
    std::string error;
    EXPECT_FALSE(draft.apply(&error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(draft.any_pending());
    EXPECT_EQ(store.get("scale", ""), "4");
}

// A value the settings file cannot hold (it would read back as other lines,
// or trimmed) is not stored; apply must not report that as success.
TEST(FrontendDraft, ApplyReportsAValueTheStoreRefuses) {
    TempDir dir("frontend_" + test_name());
    Settings store;
    store.load(dir / "settings.ini");
    Draft draft(&store);
    draft.set("disc", "/a\nscale = 8");
    draft.set("volume", "30");
    std::string error;
    EXPECT_FALSE(draft.apply(&error));
    EXPECT_NE(error.find("\"disc\" not stored"), std::string::npos) << error;
    EXPECT_FALSE(draft.any_pending());
    EXPECT_EQ(store.get("disc", "none"), "none");
    EXPECT_EQ(store.get("volume", ""), "30");
    // The others were saved all the same, and the file holds no injected line.
    Settings reread;
    reread.load(dir / "settings.ini");
    EXPECT_EQ(reread.values, (std::map<std::string, std::string>{{"volume", "30"}}));
}

// ---- choice lists ----------------------------------------------------------

std::vector<std::string> values_of(const std::vector<Choice>& list) {
    std::vector<std::string> out;
    for (const Choice& c : list) out.push_back(c.value);
    return out;
}

TEST(FrontendChoices, AspectChoicesFollowThePortsWidestRatio) {
    using V = std::vector<std::string>;
    struct Case {
        bool widescreen;
        float max_aspect;
        V want;
    };
    const Case cases[] = {
        {true, 16.0f / 9.0f, {"4:3", "16:9"}},
        {true, 32.0f / 9.0f, {"4:3", "16:9", "21:9", "32:9"}},
        {true, 21.0f / 9.0f, {"4:3", "16:9", "21:9"}},
        {true, 2.33f, {"4:3", "16:9", "21:9"}},  // within 0.01 of 21:9
        {true, 2.32f, {"4:3", "16:9"}},
        {true, 4.0f / 3.0f, {"4:3"}},
        {true, 100.0f, {"4:3", "16:9", "21:9", "32:9"}},
        {false, 32.0f / 9.0f, {"4:3"}},
        {false, 100.0f, {"4:3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values_of(aspect_choices(c.widescreen, c.max_aspect)), c.want)
            << "widescreen " << c.widescreen << ", max " << c.max_aspect;
    }
    const std::vector<Choice> all = aspect_choices(true, 32.0f / 9.0f);
    EXPECT_EQ(all[0].label, "4:3  (original)");
    EXPECT_EQ(all[1].label, "16:9");
    EXPECT_EQ(all[3].label, "32:9");
}

TEST(FrontendChoices, FixedLists) {
    const std::vector<Choice> fps = fps_choices();
    ASSERT_EQ(fps.size(), 3u);
    EXPECT_EQ(fps[0].value, "auto");
    EXPECT_EQ(fps[0].label, "Auto");
    EXPECT_EQ(fps[1].value, "120");
    EXPECT_EQ(fps[1].label, "120");
    EXPECT_EQ(fps[2].value, "60");
    EXPECT_EQ(fps[2].label, "60  (original)");
    const std::vector<Choice> fit = fit_choices();
    ASSERT_EQ(fit.size(), 3u);
    EXPECT_EQ(fit[0].value, "crop");
    EXPECT_EQ(fit[0].label, "Crop  (no bars)");
    EXPECT_EQ(fit[1].value, "letterbox");
    EXPECT_EQ(fit[1].label, "Letterbox");
    EXPECT_EQ(fit[2].value, "stretch");
    EXPECT_EQ(fit[2].label, "Stretch");
}

TEST(FrontendChoices, IndexAndCycle) {
    const std::vector<Choice> fps = fps_choices();
    const std::vector<Choice> twice = {{"a", "A"}, {"b", "B"}, {"a", "again"}};
    const std::vector<Choice> none;
    struct Case {
        const std::vector<Choice>* list;
        const char* value;
        int step;
        int index;
        const char* next;
    };
    const Case cases[] = {
        {&fps, "60", 1, 2, "auto"},      // wraps forwards
        {&fps, "auto", -1, 0, "60"},     // and backwards
        {&fps, "120", 0, 1, "120"},
        {&fps, "30", 1, 0, "120"},       // not listed: counts as the first
        {&fps, "Auto", 1, 0, "120"},     // byte for byte
        {&fps, "auto", 7, 0, "120"},     // larger than the list
        {&fps, "auto", -7, 0, "60"},
        {&fps, "auto", INT_MAX, 0, "120"},
        {&fps, "60", INT_MIN, 2, "auto"},
        {&twice, "a", 1, 0, "b"},        // the first of two equal values
        {&none, "x", 1, 0, "x"},         // an empty list changes nothing
        {&none, "", -3, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choice_index(*c.list, c.value), c.index) << c.value;
        EXPECT_EQ(cycle(*c.list, c.value, c.step), c.next) << c.value << " step " << c.step;
    }
}

TEST(FrontendChoices, ParseAspect) {
    struct Case {
        const char* text;
        float want;
    };
    const Case cases[] = {
        {"16:9", 1.7777778f},
        {"21:9", 2.3333333f},
        {"32:9", 3.5555556f},
        {"4:3", 1.3333334f},
        {"1:1", 1.3333334f},     // narrower than 4:3: clamped up
        {"5:1", 4.0f},           // wider than 4:1: clamped down
        {"4.5:2", 2.25f},
        {"16:9:1", 1.7777778f},  // split at the first colon; strtof stops at the second
        {" 16: 9", 1.7777778f},  // strtof skips leading blanks
        {"169", 1.3333334f},     // no colon
        {"", 1.3333334f},
        {"0:9", 1.3333334f},
        {"16:0", 1.3333334f},
        {"-16:9", 1.3333334f},
        {"16:-9", 1.3333334f},
        {"abc:def", 1.3333334f},  // no numbers read as 0
        {"nan:1", 1.3333334f},
        {"inf:1", 4.0f},
        {":", 1.3333334f},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_aspect(c.text), c.want) << "\"" << c.text << "\"";
}

TEST(FrontendChoices, ScaleLabel) {
    struct Case {
        int scale;
        float aspect;
        bool widescreen;
        const char* want;
    };
    const Case cases[] = {
        {2, 16.0f / 9.0f, true, "2\u00d7  \u2014  1707\u00d7960"},
        {2, 16.0f / 9.0f, false, "2\u00d7  \u2014  1280\u00d7960"},  // only a widescreen port widens
        {1, 16.0f / 9.0f, true, "1\u00d7  \u2014  853\u00d7480"},
        {3, 32.0f / 9.0f, true, "3\u00d7  \u2014  5120\u00d71440"},
        {0, 4.0f / 3.0f, false, "1\u00d7  \u2014  640\u00d7480"},     // clamped up
        {9, 4.0f / 3.0f, true, "8\u00d7  \u2014  5120\u00d73840"},    // clamped down
        {-5, 16.0f / 9.0f, true, "1\u00d7  \u2014  853\u00d7480"},
        {1, 1.34f, true, "1\u00d7  \u2014  640\u00d7480"},            // within 0.01 of 4:3
        {1, 1.35f, true, "1\u00d7  \u2014  648\u00d7480"},
        {8, 4.0f, true, "8\u00d7  \u2014  15360\u00d73840"},
        {1, 1e30f, true, "1\u00d7  \u2014  1000000000\u00d7480"},    // no undefined conversion
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scale_label(c.scale, c.aspect, c.widescreen), c.want)
            << c.scale << ", " << c.aspect << ", " << c.widescreen;
    }
}

// ---- texture pack and mods -------------------------------------------------

TEST(FrontendTexturePack, TheSettingsTwoReadings) {
    const fs::path base = "/home/p/.local/share/brisandle/q";
    struct Case {
        const char* value;
        bool on;
        fs::path dir;
    };
    const Case cases[] = {
        {"", true, base / "textures"},
        {"off", false, base / "textures"},
        {"none", false, base / "textures"},
        {"false", false, base / "textures"},
        {"OFF", true, "OFF"},  // the test is case-sensitive
        {"False", true, "False"},
        {"/packs/hd", true, "/packs/hd"},
        {"packs/hd", true, "packs/hd"},
        {" off", true, " off"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texture_pack_on(c.value), c.on) << "\"" << c.value << "\"";
        EXPECT_EQ(texture_pack_dir(c.value, base), c.dir) << "\"" << c.value << "\"";
    }
}

TEST(FrontendMods, SplitList) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V want;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"b,a", {"b", "a"}},
        {" a , ,b\t", {"a", "b"}},
        {",,,", {}},
        {" \t , \t", {}},
        {"my mod,x", {"my mod", "x"}},  // inner blanks stay
        {"a,\rb", {"a", "\rb"}},        // only spaces and tabs are trimmed
        {"a,a", {"a", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_list(c.text), c.want) << "\"" << c.text << "\"";
}

struct Mod {
    std::string name;
    bool enabled;
    bool noted;
    bool operator==(const Mod&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mod& m) {
    return out << "{\"" << m.name << "\", " << (m.enabled ? "on" : "off") << (m.noted ? ", noted" : "") << "}";
}

std::vector<Mod> simple(const std::vector<ModEntry>& mods) {
    std::vector<Mod> out;
    for (const ModEntry& m : mods) out.push_back({m.name, m.enabled, !m.note.empty()});
    return out;
}

// A mods folder as a player fills it: folders, a plain file, links to a
// folder elsewhere, to a file and to nothing.
class FrontendModsTree : public ::testing::Test {
protected:
    FrontendModsTree() : dir_("frontend_" + test_name()) {
        for (const char* name : {"a", "b", "c", "B", "_x"}) fs::create_directories(mods() / name);
        orvik::test::write_file(mods() / "readme.txt", {'h', 'i'});
        fs::create_directories(base() / "elsewhere" / "real");
        orvik::test::write_file(base() / "elsewhere" / "file.bin", {1});
        fs::create_directory_symlink(base() / "elsewhere" / "real", mods() / "linked");
        fs::create_symlink(base() / "elsewhere" / "file.bin", mods() / "filelink");
        fs::create_symlink(base() / "elsewhere" / "gone", mods() / "dangling");
    }
    fs::path base() const { return dir_.path(); }
    fs::path mods() const { return base() / "mods"; }

    TempDir dir_;
};

TEST_F(FrontendModsTree, EnabledInLoadOrderThenTheRestInByteOrder) {
    using V = std::vector<Mod>;
    struct Case {
        const char* setting;
        V want;
        const char* written;
    };
    const Case cases[] = {
        {"b,nofolder,a,b",
         {{"b", true, false}, {"a", true, false}, {"B", false, false}, {"_x", false, false},
          {"c", false, false}, {"linked", false, false}},
         "b,a"},
        {"", {{"B", false, false}, {"_x", false, false}, {"a", false, false}, {"b", false, false},
              {"c", false, false}, {"linked", false, false}},
         ""},
        {" linked ,\tc", {{"linked", true, false}, {"c", true, false}, {"B", false, false}, {"_x", false, false},
                         {"a", false, false}, {"b", false, false}},
         "linked,c"},
        // Names are matched byte for byte; links that lead to no folder are no mods.
        {"A,filelink,dangling,readme.txt,B",
         {{"B", true, false}, {"_x", false, false}, {"a", false, false}, {"b", false, false},
          {"c", false, false}, {"linked", false, false}},
         "B"},
    };
    for (const Case& c : cases) {
        const std::vector<ModEntry> listed = list_mods(mods(), c.setting);
        EXPECT_EQ(simple(listed), c.want) << "setting \"" << c.setting << "\"";
        EXPECT_EQ(mods_setting(listed), c.written) << "setting \"" << c.setting << "\"";
    }
}

// A folder name the setting cannot hold would come back as something else:
// "a,b" as the two mods a and b, " x" trimmed to x, which never matches it.
// Such folders are listed disabled with a note and never written.
TEST_F(FrontendModsTree, FoldersTheSettingCannotHoldAreListedDisabledWithANote) {
    for (const char* name : {"a,b", " x", "y\t", "two\nlines"}) fs::create_directories(mods() / name);
    const std::vector<ModEntry> listed = list_mods(mods(), "a,b, x,y\t,b");
    const std::vector<Mod> want = {
        {"a", true, false},         {"b", true, false},   {" x", false, true},     {"B", false, false},
        {"_x", false, false},       {"a,b", false, true}, {"c", false, false},     {"linked", false, false},
        {"two\nlines", false, true}, {"y\t", false, true},
    };
    EXPECT_EQ(simple(listed), want);
    EXPECT_EQ(mods_setting(listed), "a,b");
    for (const ModEntry& m : listed) {
        if (m.name == "a,b") EXPECT_NE(m.note.find("comma"), std::string::npos) << m.note;
        if (m.name == " x" || m.name == "y\t") EXPECT_NE(m.note.find("blank"), std::string::npos) << m.note;
        if (m.name == "two\nlines") EXPECT_NE(m.note.find("line break"), std::string::npos) << m.note;
    }

    // Switched on by the menu all the same, they stay out of the setting.
    std::vector<ModEntry> forced = listed;
    for (ModEntry& m : forced) m.enabled = true;
    EXPECT_EQ(mods_setting(forced), "a,b,B,_x,c,linked");
}

TEST_F(FrontendModsTree, NoFolderListsNothing) {
    EXPECT_TRUE(list_mods(base() / "missing", "a,b").empty());
    // A plain file where the folder should be.
    EXPECT_TRUE(list_mods(mods() / "readme.txt", "a").empty());
    EXPECT_TRUE(list_mods("", "a").empty());
    EXPECT_EQ(mods_setting({}), "");
}

TEST_F(FrontendModsTree, ALinkToTheModsFolderIsFollowed) {
    fs::create_directory_symlink(mods(), base() / "mods_link");
    EXPECT_EQ(mods_setting(list_mods(base() / "mods_link", "c,a")), "c,a");
}

}  // namespace
}  // namespace brisandle::frontend
