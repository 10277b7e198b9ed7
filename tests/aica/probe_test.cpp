// The mixer probe: its switch, the window of samples it traces (edges at
// the top of the 64-bit range included), the four kinds of line, and that
// tracing does not change what the chip plays.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "aica/probe.h"
#include "tests/aica/voice.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

constexpr const char* kVariable = "ORVIK_AICA_PROBE";

// The switch as a chip built in this object's life finds it.
class ProbeSwitch {
public:
    explicit ProbeSwitch(const std::string& value) { setenv(kVariable, value.c_str(), 1); }
    ~ProbeSwitch() { unsetenv(kVariable); }
    ProbeSwitch(const ProbeSwitch&) = delete;
    ProbeSwitch& operator=(const ProbeSwitch&) = delete;
};

// The working folder for the probe's default file name.
class InFolder {
public:
    explicit InFolder(const std::string& path) {
        char buf[4096];
        if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InFolder() {
        if (!old_.empty()) EXPECT_EQ(chdir(old_.c_str()), 0);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::string old_;
};

TEST(AicaProbe, Switch) {
    struct Case {
        const char* text;
        bool on;
        u64 first, count;
        const char* file;
    };
    const Case cases[] = {
        {"100,10", true, 100, 10, "aica_probe.txt"},
        {"0,1,trace.txt", true, 0, 1, "trace.txt"},
        {"3,4,", true, 3, 4, "aica_probe.txt"},
        {" 7, 8, out/a.txt more", true, 7, 8, "out/a.txt"},
        {"18446744073709551615,18446744073709551615", true, ~0ull, ~0ull, "aica_probe.txt"},
        {"99999999999999999999,1", true, ~0ull, 1, "aica_probe.txt"},  // too large: all ones
        {"5", false, 0, 0, ""},
        {"5,", false, 0, 0, ""},
        {"5 ,6", false, 0, 0, ""},
        {"", false, 0, 0, ""},
        {"a,b", false, 0, 0, ""},
        {"1,b", false, 0, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const std::optional<ProbeConfig> config = parse_probe_config(k.text);
        ASSERT_EQ(config.has_value(), k.on);
        if (!k.on) continue;
        EXPECT_EQ(config->first, k.first);
        EXPECT_EQ(config->count, k.count);
        EXPECT_EQ(config->file, k.file);
    }
    EXPECT_FALSE(parse_probe_config(nullptr).has_value());
    // The name takes at most 259 characters.
    const std::string name(300, 'n');
    const std::optional<ProbeConfig> config = parse_probe_config(("1,2," + name).c_str());
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->file, name.substr(0, 259));
}

// Channel 3 loops a ramp (sample p is 8 p) at one sample per output sample,
// at full volume in the middle, sending nothing to the DSP.
void ramp_voice(Chip& c) {
    for (u32 p = 0; p < 1000; ++p) testing::put16(c, 0x10000 + 2 * p, static_cast<s16>(8 * p));
    VoiceSpec v;
    v.channel = 3;
    v.sa = 0x10000;
    v.lpctl = true;
    v.lea = 1000;
    testing::program(c, v);
    testing::key_on(c, 3);
}

std::vector<s16> run_scene(Chip& c) {
    ramp_voice(c);
    testing::Output out = testing::play(c, 103);
    testing::write_channel(c, 3, ch::kLevel, (0x10u << 8) | 0x24);  // TL 16, LPOFF and Q as before
    const testing::Output rest = testing::play(c, 17);
    out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
    return out.left;
}

TEST(AicaProbe, TracesExactlyTheAskedSamples) {
    test::TempDir dir("aica-probe");
    std::vector<s16> traced;
    {
        InFolder in(dir.path());
        ProbeSwitch on("100,10");
        Chip c;
        traced = run_scene(c);
    }
    std::vector<s16> plain;
    {
        Chip c;
        plain = run_scene(c);
    }
    EXPECT_EQ(traced, plain);

    const std::vector<std::string> lines = test::lines_of(test::read_text(dir / "aica_probe.txt"));
    std::vector<std::string> samples;
    u32 voices = 0, writes = 0, changes = 0;
    for (const std::string& l : lines) {
        if (l.rfind("sample ", 0) == 0) samples.push_back(l.substr(0, l.find(" dry")));
        if (l.rfind("  ch03 ", 0) == 0) ++voices;
        if (l.rfind("    write ", 0) == 0) ++writes;
        if (l.rfind("    changed ", 0) == 0) ++changes;
    }
    std::vector<std::string> want;
    for (u32 i = 100; i < 110; ++i) want.push_back("sample " + std::to_string(i));
    EXPECT_EQ(samples, want);
    EXPECT_EQ(voices, 10u);
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(lines.size(), 22u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "  ch03 fmt0 lp1 CA   100 LSA     0 LEA  1000 s0    800 s1    808 fp    0 aeg   0/2 TL   0 flt0 L    800 "
              "R    800 dsp       0");
    EXPECT_EQ(lines[1], "sample 100 dry 800 800 dsp 0 0");
    // The write lands between samples 102 and 103; the next traced sample
    // starts with the byte it changed.
    const std::vector<std::string> around(lines.begin() + 6, lines.begin() + 9);
    EXPECT_EQ(around, (std::vector<std::string>{"    write ch03 +28 size 2 -> 1024 (before sample 103)",
                                                "    changed ch03 +29: 00 -> 10",
                                                "  ch03 fmt0 lp1 CA   103 LSA     0 LEA  1000 s0    824 s1    832 fp    0 "
                                                "aeg   0/2 TL  16 flt0 L    412 R    412 dsp       0"}));
}

// The window is [first, first + count) without wrapping at 2^64.
TEST(AicaProbe, WindowAtTheTopOfTheRange) {
    struct Case {
        const char* window;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"5,18446744073709551615", {"sample 5", "sample 6", "sample 7"}},
        {"18446744073709551610,100", {}},
        {"2,0", {}},
        {"0,2", {"sample 0", "sample 1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.window);
        test::TempDir dir("aica-probe-window");
        const std::string file = dir / "trace.txt";
        {
            ProbeSwitch on(std::string(k.window) + "," + file);
            Chip c;
            c.samples(8);
        }
        std::vector<std::string> got;
        for (const std::string& l : test::lines_of(test::read_text(file))) got.push_back(l.substr(0, l.find(" dry")));
        EXPECT_EQ(got, k.want);
    }
}

TEST(AicaProbe, StaysOffWithoutAWindowOrAFile) {
    test::TempDir dir("aica-probe-off");
    InFolder in(dir.path());
    for (const char* value : {"5", "", "x", "0,10,missing/folder/trace.txt"}) {
        SCOPED_TRACE(value);
        ProbeSwitch on(value);
        Chip c;
        ramp_voice(c);
        const testing::Output out = testing::play(c, 20);
        EXPECT_EQ(out.left[10], 80);
    }
    EXPECT_EQ(test::read_text(dir / "aica_probe.txt"), "");
    EXPECT_NE(access((dir / "aica_probe.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((dir / "missing").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace orvik::aica
