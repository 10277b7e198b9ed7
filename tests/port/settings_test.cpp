// The settings file: its line format as a table, the typed readers as a
// table, saved files read back by a reader of this test's own written from
// the format's rules, what set refuses, the settings folder, and saves that
// fail (a file-size limit as a full disk) or must not happen (a file that
// could not be read).

#include "port/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/gdrom/disc_fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/file_limit.h"

namespace brisandle {
namespace {

namespace fs = std::filesystem;
using orvik::test::read_text;
using orvik::test::TempDir;

using Map = std::map<std::string, std::string>;

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

void write_text(const std::string& path, const std::string& text) {
    orvik::test::write_file(path, std::vector<orvik::u8>(text.begin(), text.end()));
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file as its rules say it is written, read by a reader of our own:
// exactly the two header lines, then "key = value" lines in ascending byte
// order of the keys, each ending in a line feed.
Map read_written_file(const std::string& text) {
    Map out;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "a line without its line feed";
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return out;
    EXPECT_EQ(lines[0], "# brisandle settings. Edited by the game's menus; safe to edit by hand while the");
    EXPECT_EQ(lines[1], "# game is closed. Delete the file to return to the defaults.");
    std::string previous;
    for (size_t i = 2; i < lines.size(); ++i) {
        const size_t sep = lines[i].find(" = ");
        EXPECT_NE(sep, std::string::npos) << lines[i];
        if (sep == std::string::npos) continue;
        const std::string key = lines[i].substr(0, sep);
        if (i > 2) EXPECT_LT(previous, key) << "keys out of byte order";
        previous = key;
        out[key] = lines[i].substr(sep + 3);
    }
    return out;
}

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir_{test_name()};
};

// ---- the line format ----

struct FormatCase {
    const char* name;
    const char* text;
    Map values;
};

TEST(SettingsFormat, LinesReadAsTheFormatSays) {
    const FormatCase cases[] = {
        {"blanks around key and value, a second equals sign", "  key \t=  a = b  \n", {{"key", "a = b"}}},
        {"the last of two lines wins", "scale = 3\nscale = 5\n", {{"scale", "5"}}},
        {"comments, a # inside a value", "# one\n   # two\nk = v # not a comment\n", {{"k", "v # not a comment"}}},
        {"a line without = is skipped", "nothing here\nk=v\n", {{"k", "v"}}},
        {"an empty key is a key", "= lonely\n", {{"", "lonely"}}},
        {"an empty value", "k =\n", {{"k", ""}}},
        {"carriage returns and a last line without a line feed", "a = 1\r\nb = 2\r\nc = 3",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"other control characters are no blanks", "\vk = v\f\n", {{"\vk", "v\f"}}},
        {"blank and empty lines", "\n \t \r\n\nk = v\n\n", {{"k", "v"}}},
        {"upper case keys kept apart", "Key = 1\nkey = 2\n", {{"Key", "1"}, {"key", "2"}}},
    };
    for (const FormatCase& c : cases) {
        Settings s;
        s.read(c.text);
        EXPECT_EQ(s.values, c.values) << c.name;
    }
}

TEST_F(SettingsFile, SavedFilesFollowTheFormatAndReadBack) {
    const std::string path = dir_ / "new/folder/settings.ini";  // folders made by the save
    Settings s;
    EXPECT_TRUE(s.load(path));
    EXPECT_TRUE(s.values.empty());
    const Map wanted = {{"scale", "5"}, {"Zebra", "upper case first"}, {"aspect", "16:9"}, {"disc", "/games/x = y.gdi"},
                        {"empty", ""}, {"tabs", "a\tb"}};
    for (const auto& [k, v] : wanted) ASSERT_TRUE(s.set(k, v)) << k;
    ASSERT_TRUE(s.save());
    const std::string text = read_text(path);
    EXPECT_EQ(read_written_file(text), wanted);
    EXPECT_EQ(text, s.text());
    EXPECT_EQ(files_in(dir_ / "new/folder"), std::vector<std::string>{"settings.ini"});

    // And the program's own reader gives back the same, unchanged.
    Settings again;
    EXPECT_TRUE(again.load(path));
    EXPECT_EQ(again.values, wanted);
    EXPECT_FALSE(again.dirty);
    EXPECT_EQ(again.path, path);

    // Keys the program does not know survive a load and a save.
    write_text(path, "# mine\nunknown_key = kept\nscale = 3\nscale = 4\n");
    ASSERT_TRUE(again.load(path));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(read_written_file(read_text(path)), (Map{{"scale", "4"}, {"unknown_key", "kept"}}));
}

// ---- readers ----

TEST(SettingsReaders, ConvertOrFallBack) {
    Settings s;
    s.values = {
        {"t1", "1"},          {"t2", "on"},          {"t3", "yes"},         {"t4", "true"},
        {"f1", "0"},          {"f2", "off"},         {"f3", "no"},          {"f4", "false"},
        {"cap", "True"},      {"odd", "2"},          {"empty", ""},         {"dec", "42"},
        {"hex", "0x10"},      {"oct", "010"},        {"neg", "-0x10"},      {"plus", "+5"},
        {"lead", " 12"},      {"trail", "12 "},      {"letters", "12abc"},  {"max", "2147483647"},
        {"min", "-2147483648"}, {"over", "2147483648"}, {"under", "-2147483649"},
        {"huge", "99999999999999999999"}, {"nul", std::string("5\0" "1", 3)},
        {"f", "1.5"},         {"e", "1e3"},          {"fx", "1.5x"},        {"word", "abc"},
    };
    for (const char* k : {"t1", "t2", "t3", "t4"}) EXPECT_TRUE(s.get_bool(k, false)) << k;
    for (const char* k : {"f1", "f2", "f3", "f4"}) EXPECT_FALSE(s.get_bool(k, true)) << k;
    for (const char* k : {"cap", "odd", "empty", "missing"}) {
        EXPECT_TRUE(s.get_bool(k, true)) << k;
        EXPECT_FALSE(s.get_bool(k, false)) << k;
    }

    const std::pair<const char*, int> ints[] = {
        {"dec", 42},  {"hex", 16},      {"oct", 8},       {"neg", -16},     {"plus", 5},      {"lead", 12},
        {"trail", 7}, {"letters", 7},   {"max", INT_MAX}, {"min", INT_MIN}, {"over", 7},      {"under", 7},
        {"huge", 7},  {"nul", 7},       {"empty", 7},     {"missing", 7},   {"word", 7},      {"f", 7},
    };
    for (const auto& [k, v] : ints) EXPECT_EQ(s.get_int(k, 7), v) << k;

    EXPECT_EQ(s.get_float("f", 0), 1.5f);
    EXPECT_EQ(s.get_float("e", 0), 1000.0f);
    EXPECT_EQ(s.get_float("dec", 0), 42.0f);
    for (const char* k : {"fx", "empty", "missing", "word", "trail"}) EXPECT_EQ(s.get_float(k, -2.5f), -2.5f) << k;

    EXPECT_EQ(s.get("empty", "fallback"), "");
    EXPECT_EQ(s.get("missing", "fallback"), "fallback");
}

// ---- set ----

TEST(SettingsSet, MarksChangesOnly) {
    Settings s;
    s.read("scale = 2\n");
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.set("scale", "2"));  // the value already stored
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.set("fresh", ""));  // a missing key counts as empty
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.values.count("fresh"), 1u);
    EXPECT_TRUE(s.set("scale", "3"));
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.get("scale", ""), "3");
}

// Values and keys that would not come back the same from the file are
// refused, and set says so.
TEST(SettingsSet, RefusesWhatWouldNotReadBack) {
    const std::pair<std::string, std::string> refused[] = {
        {"disc", "x.gdi\nscale = 8"}, {"disc", "x.gdi\r"}, {"disc", "x.gdi "}, {"disc", " x.gdi"}, {"disc", "\tx"},
        {"a\nb", "v"},                {" key", "v"},       {"key ", "v"},     {"a=b", "v"},       {"#key", "v"},
        {"k\r", "v"},
    };
    for (const auto& [key, value] : refused) {
        Settings s;
        s.read("disc = old.gdi\n");
        EXPECT_NE(Settings::refusal(key, value), nullptr) << key << "=" << value;
        EXPECT_FALSE(s.set(key, value)) << key << "=" << value;
        EXPECT_EQ(s.values, (Map{{"disc", "old.gdi"}})) << key << "=" << value;
        EXPECT_FALSE(s.dirty);
    }
    const std::pair<std::string, std::string> accepted[] = {
        {"disc", "my games/x.gdi"}, {"k", "a\tb"}, {"a#b", "v"}, {"k", "#v"}, {"k", "= v"}, {"", "v"}, {"k", ""},
    };
    for (const auto& [key, value] : accepted) {
        Settings s;
        EXPECT_TRUE(s.set(key, value)) << key << "=" << value;
        Settings back;
        back.read(s.text());
        EXPECT_EQ(back.values, s.values) << key << "=" << value;
    }
}

// ---- saving ----

TEST_F(SettingsFile, AnEmptyPathSavesNothing) {
    Settings s;
    s.set("k", "v");
    std::string error;
    EXPECT_FALSE(s.save(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

// A file that is there but cannot be read loads as empty, says why, and is
// never replaced by a save that would hold only this run's changes.
TEST_F(SettingsFile, AFileThatCannotBeReadIsNeverReplaced) {
    orvik::test::FifoGuard guard;
    fs::create_directory(dir_ / "folder.ini");
    ASSERT_TRUE(guard.make(dir_ / "fifo.ini"));
    write_text(dir_ / "big.ini", "k = " + std::string(Settings::kMaxFileBytes, 'x') + "\n");
    for (const char* name : {"folder.ini", "fifo.ini", "big.ini"}) {
        const std::string path = dir_ / name;
        Settings s;
        EXPECT_FALSE(s.load(path)) << name;
        EXPECT_TRUE(s.values.empty()) << name;
        EXPECT_NE(s.load_error.find(path), std::string::npos) << s.load_error;
        s.set("scale", "3");
        std::string error;
        EXPECT_FALSE(s.save(&error)) << name;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_FALSE(guard.released()) << "a load waited on the FIFO";
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.ini"));
    EXPECT_TRUE(fs::is_empty(dir_ / "folder.ini"));
    EXPECT_EQ(fs::file_size(dir_ / "big.ini"), Settings::kMaxFileBytes + 5);
    EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"big.ini", "fifo.ini", "folder.ini"}));

    // A later load of a good file clears the refusal.
    write_text(dir_ / "good.ini", "k = v\n");
    Settings s;
    ASSERT_FALSE(s.load(dir_ / "folder.ini"));
    ASSERT_TRUE(s.load(dir_ / "good.ini"));
    EXPECT_TRUE(s.load_error.empty());
    EXPECT_TRUE(s.save());
}

// The bytes fail part way (a file-size limit refuses them, as a full disk
// would): the save says so and the old file is whole.
TEST_F(SettingsFile, ASaveThatCannotWriteKeepsTheOldFile) {
    const std::string path = dir_ / "settings.ini";
    Settings old;
    old.load(path);
    old.set("disc", "/the/players/disc.gdi");
    ASSERT_TRUE(old.save());
    const std::string before = read_text(path);

    const std::string why = orvik::test::with_file_size_limit(100, [&] {
        Settings s;
        s.load(path);
        s.set("mods", std::string(200, 'm'));
        std::string error;
        return s.save(&error) ? std::string("the save succeeded") : "failed: " + error;
    });
    EXPECT_EQ(why.rfind("failed: ", 0), 0u) << why;
    EXPECT_NE(why.find("settings.ini"), std::string::npos) << why;
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(files_in(dir_.path()), std::vector<std::string>{"settings.ini"});
}

// Two programs saving the one file at once (two launchers): each writes a
// temporary file of its own, so the file is always one whole save of either.
TEST_F(SettingsFile, TwoProcessesSavingAtOnceNeverMixTheirFiles) {
    const std::string path = dir_ / "settings.ini";
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            Settings s;
            s.load(path);
            for (int i = 0; i < 200; ++i) {
                s.set("writer", std::to_string(c));
                s.set("padding", std::string(static_cast<size_t>(1000 + 37 * c + i), c == 0 ? 'a' : 'b'));
                if (!s.save()) _exit(3);
            }
            _exit(0);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Map last = read_written_file(read_text(path));
    ASSERT_EQ(last.count("writer"), 1u);
    const char fill = last.at("writer") == "0" ? 'a' : 'b';
    EXPECT_EQ(last.at("padding"), std::string(last.at("padding").size(), fill));
    EXPECT_EQ(files_in(dir_.path()), std::vector<std::string>{"settings.ini"});
}

// ---- the settings folder ----

TEST_F(SettingsFile, TheFolderFollowsTheDataArea) {
    const std::string home = dir_ / "home";
    const std::string data = dir_ / "data";
    struct Case {
        const char* home;
        const char* data_home;
        std::string wanted;
    };
    const Case cases[] = {
        {home.c_str(), nullptr, home + "/.local/share/brisandle/port_id"},
        {home.c_str(), data.c_str(), data + "/brisandle/port_id"},
        {home.c_str(), "", home + "/.local/share/brisandle/port_id"},
        {home.c_str(), "relative/data", home + "/.local/share/brisandle/port_id"},
        {nullptr, data.c_str(), data + "/brisandle/port_id"},
        {nullptr, nullptr, fs::current_path().string() + "/brisandle/port_id"},
    };
    for (const Case& c : cases) {
        if (c.home != nullptr) setenv("HOME", c.home, 1); else unsetenv("HOME");
        if (c.data_home != nullptr) setenv("XDG_DATA_HOME", c.data_home, 1); else unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(default_config_dir("port_id"), c.wanted)
            << (c.home ? c.home : "(no HOME)") << " " << (c.data_home ? c.data_home : "(no XDG_DATA_HOME)");
    }
}

TEST(SettingsInstance, IsOneProcessWideObject) {
    ASSERT_NE(settings(), nullptr);
    EXPECT_EQ(settings(), settings());
    EXPECT_TRUE(settings()->path.empty());
    EXPECT_TRUE(settings()->values.empty());
    // The lock is recursive: a holder may call the readers.
    std::lock_guard outer(Settings::lock());
    settings()->set("k", "1");
    EXPECT_EQ(settings()->get_int("k", 0), 1);
}

}  // namespace
}  // namespace brisandle
