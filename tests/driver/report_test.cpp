// The end-of-run report and the suggestions, over a console built in the
// test with its RAM and counters set by hand.

#include "driver/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "maple/memory_card.h"
#include "tests/driver/report_console.h"

namespace orvik::driver {
namespace {

// The image is linked at 0x0C010000 and loaded at 0x8C010000. Both name RAM offset 0x10000, which
// is why the tests below copy the image to ram() + 0x10000.
constexpr u32 kLink = ReportConsole::kLink;
constexpr u32 kLoad = 0x8C010000;

using Console = ReportConsole;

// A std::mt19937 gives the same sequence for the same seed on every platform, so the expected
// texts can be exact. Random contents also make a chance match between two parts of an image, or
// with filled RAM, very unlikely.
std::vector<u8> random_bytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> out(n);
    for (u8& b : out) b = static_cast<u8>(rng());
    return out;
}

// The lines of text from the one starting with `first` up to, not
// including, the first line that starts with `next`.
std::string section(const std::string& text, const std::string& first, const std::string& next) {
    // The leading newline ties the match to the start of a line. It also means the very first line
    // of the text cannot be found this way.
    const size_t a = text.find("\n" + first);
    if (a == std::string::npos) return "";
    const size_t b = text.find("\n" + next, a + 1);
    // The result starts just after the newline at a and keeps the newline at b, hence the length b
    // - a. If no line starts with next, the rest of the text is returned.
    return text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a);
}

// Changed bytes are grouped into ranges whose printed end is exclusive. Offsets 100 and 108 are
// 0x64 and 0x6c, so one range runs from 0x0c010064 to 0x0c01006d, 9 bytes with the unchanged ones
// between. One byte further apart, they make two ranges.
TEST(Report, ImageBytesChangedInRam) {
    struct Case {
        const char* what;
        std::vector<size_t> changed;
        std::string lines;
    };
    // Offsets 0, 20, ... 580 are too far apart to merge, so they give 30 separate one-byte ranges.
    std::vector<size_t> thirty;
    for (size_t i = 0; i < 30; ++i) thirty.push_back(i * 20);
    // The report counts all 30 ranges but lists the first 24. The last one listed is at offset 23
    // * 20 = 460.
    std::string first24;
    for (size_t i = 0; i < 24; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  0x%08x..0x%08x (1 bytes)\n", kLink + static_cast<u32>(i * 20),
                      kLink + static_cast<u32>(i * 20 + 1));
        first24 += buf;
    }
    const Case cases[] = {
        {"none", {}, "image bytes changed in RAM: 0 range(s)\n"},
        {"8 apart: one range", {100, 108},
         "image bytes changed in RAM: 1 range(s)\n  0x0c010064..0x0c01006d (9 bytes)\n"},
        {"9 apart: two", {100, 109},
         "image bytes changed in RAM: 2 range(s)\n  0x0c010064..0x0c010065 (1 bytes)\n"
         "  0x0c01006d..0x0c01006e (1 bytes)\n"},
        {"the last byte", {4095}, "image bytes changed in RAM: 1 range(s)\n  0x0c010fff..0x0c011000 (1 bytes)\n"},
        {"more than 24", thirty, "image bytes changed in RAM: 30 range(s)\n" + first24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new console for each case keeps the bytes changed by one case out of the next.
        Console console;
        const std::vector<u8> image = random_bytes(4096, 1);
        std::memcpy(console.ram() + 0x10000, image.data(), image.size());
        // Inverting the byte makes it differ from the image whatever its random value is. Storing
        // a fixed value could happen to leave it unchanged.
        for (size_t i : c.changed) console.ram()[0x10000 + i] ^= 0xFF;
        // The section runs up to the G2 DMA line and is compared whole, so a stray range line,
        // such as a 25th one, fails the test.
        EXPECT_EQ(section(console.report(image), "image bytes changed", "G2 DMA"), c.lines);
    }
}

TEST(Report, ReadsOfGuestRamStayInsideIt) {
    Console console;
    // An image running 4 KiB past the end of RAM from its link address: only
    // the part inside RAM is compared.
    const std::vector<u8> image = random_bytes(8192, 2);
    // RAM offset 0xFFF000 leaves 0x1000 bytes before the end at 0x1000000, so the second half of
    // the image has no place in the buffer. Reading it for the comparison would overrun the
    // buffer.
    std::memcpy(console.ram() + 0xFFF000, image.data(), 4096);
    // Call targets whose 32 bytes would run past the end of RAM, or that
    // are not in RAM at all, are not looked up.
    console.system.untranslated.record(0x8CFFFFF0, 4, false);
    // The first target, 0x8CFFFFF0, has 16 bytes of RAM left after it. This one is outside RAM
    // altogether.
    console.system.untranslated.record(0xA0000000, 4, false);
    const std::string report = console.report(image, 0x0CFFF000);
    EXPECT_NE(report.find("image bytes changed in RAM: 0 range(s)\n"), std::string::npos);
    // Both targets are still counted and listed. The exact match shows that no line about where
    // their bytes came from follows.
    EXPECT_EQ(section(report, "untranslated call targets", "unmapped"),
              "untranslated call targets: 2\n0x8cfffff0 r4 x1\n0xa0000000 r4 x1\n");
}

TEST(Report, UntranslatedTargetsFoundInTheImage) {
    Console console;
    const std::vector<u8> image = random_bytes(4096, 3);
    // The image has to be in RAM at its own address as well, since one of the targets below lies
    // inside it. The two copies go to 0x4000 and 0x5000, clear of it.
    std::memcpy(console.ram() + 0x10000, image.data(), image.size());
    // 100 bytes of the image at 0x200 copied to 0x8C004000, 40 of those at
    // 0x300 to 0x8C005000.
    std::memcpy(console.ram() + 0x4000, image.data() + 0x200, 100);
    // 40 bytes is a short copy, yet longer than the 32 bytes a lookup needs. The matched length is
    // reported as 40, not rounded.
    std::memcpy(console.ram() + 0x5000, image.data() + 0x300, 40);
    // This target is at image offset 0x800, which leaves 0x1000 - 0x800 = 2048 bytes up to the end
    // of the image.
    console.system.untranslated.record(0x0C010800, 4, false);
    console.system.untranslated.record(0x8C004000, 4, false);
    console.system.untranslated.record(0x8C005000, 4, false);
    console.system.untranslated.record(0x8C006000, 4, false);  // nothing there
    // The log is separate from the counts: it pairs a target with its call site. The one pair
    // added here accounts for the single "called from" line, and the other targets get none.
    console.system.untranslated_log.emplace_back(0x8C004000, 0x0C010010);
    const std::string s = section(console.report(image), "untranslated call targets", "unmapped");
    // The expected text has three parts in order: a count line for each target, the call sites,
    // then the explanations. 0x8c006000 matches nothing in the image, so it has a count line and
    // no explanation.
    EXPECT_EQ(s,
              "untranslated call targets: 4\n"
              "0x0c010800 r4 x1\n0x8c004000 r4 x1\n0x8c005000 r4 x1\n0x8c006000 r4 x1\n"
              "  0x8c004000 called from 0x0c010010\n"
              "  0x0c010800: in the image, 2048 bytes of it, but discovery never reached it (add to [functions] "
              "extra)\n"
              "  0x8c004000: bytes match the image at 0x0c010200 for 100 bytes (relocation source = 0x0c010200, dest "
              "= 0x8c004000)\n"
              "  0x8c005000: bytes match the image at 0x0c010300 for 40 bytes (relocation source = 0x0c010300, dest "
              "= 0x8c005000)\n");
}

TEST(Report, OptionalLinesAndDeviceCounters) {
    Console console;
    const std::vector<u8> image = random_bytes(64, 4);
    // List 2 is printed as translucent and list 4 as punch-through. List 4 gets an end but no
    // parameters, to show that either one is enough for a line.
    console.core.ta.lists[2].params = 3;
    console.core.ta.lists[2].polygons = 1;
    console.core.ta.lists[2].vertices = 2;
    console.core.ta.lists[4].ends = 1;
    // The keys are printed as two hex digits and the counts in decimal, so 0x20 and 0x09 come out
    // as 20:7 and 09:7.
    console.bus.frames_by_recipient[0x20] = 7;
    console.bus.frames_by_command[0x09] = 7;
    console.pad.polls = 7;
    console.sysblock.refused = 1;
    // The four values appear in the report as DMAOR, SAR2, C2DSTAT and C2DLEN. The lengths 32 and
    // 64 are printed in hex, as 0x20 and 0x40. First and last differ in every field, so swapped
    // lines would be noticed.
    console.sysblock.first_refused = {0x8201, 0x0C000000, 1, 32};
    console.sysblock.last_refused = {0x8200, 0x0C000020, 0, 64};
    console.system.holly_intc.iml2nrm = 0x1234;
    console.bios.counters["gdrom.read"] = 3;
    console.bios.counters["sysinfo"] = 1;
    std::string report = console.report(image);
    // The search stops at "pc 0x", so the test does not depend on the program counter of a system
    // that has not run.
    EXPECT_NE(report.find("stop: frame limit\nguest: 0.000 s (0 cycles), 0 frames, pc 0x"), std::string::npos);
    // The two host seconds come from ReportConsole::report. With 0 guest cycles, the speed is 0.0
    // times real time.
    EXPECT_NE(report.find("\nhost: 2.00 s (0.0x real time)\n"), std::string::npos);
    EXPECT_NE(report.find("\nsyscalls: gdrom.read=3 sysinfo=1\n"), std::string::npos);
    // Only list types with parameters or list ends.
    EXPECT_EQ(section(report, "PVR:", "maple frames"),
              "PVR: 0 TA chunks, 0 list inits, 0 renders (0 done), 0 frame swaps, 0 texture words, 0 yuv words\n"
              "  translucent: 1 polygons, 0 sprites, 0 modvols, 2 vertices, 0 ends\n"
              "  punch-through: 0 polygons, 0 sprites, 0 modvols, 0 vertices, 1 ends\n");
    EXPECT_NE(report.find("\nmaple frames by recipient: 20:7\nmaple frames by command: 09:7\n"
                          "maple: 0 transfers, 0 frames, 0 to empty ports, 7 pad polls\n"),
              std::string::npos);
    EXPECT_NE(report.find("  first refused: DMAOR 0x00008201 SAR2 0x0c000000 C2DSTAT 0x00000001 C2DLEN 0x20\n"
                          "  last refused: DMAOR 0x00008200 SAR2 0x0c000020 C2DSTAT 0x00000000 C2DLEN 0x40\n"),
              std::string::npos);
    EXPECT_NE(report.find("IML2NRM 00001234 "), std::string::npos);
    EXPECT_NE(report.find("; GD-ROM DMA irq clear\n"), std::string::npos);
    // Without a card argument the report is given a null card, and the line is left out rather
    // than printed with zeros.
    EXPECT_EQ(report.find("memory card:"), std::string::npos);

    maple::MemoryCard card;
    card.block_writes = 2;
    report = console.report(image, kLink, &card);
    // The text goes on into the next line's "maple ", which fixes the card line's place directly
    // before a maple line.
    EXPECT_NE(report.find("\nmemory card: 0 block reads, 2 block writes, 0 media-info reads, 0 screen writes\nmaple "),
              std::string::npos);

    // A card whose saves failed says so, with the last reason.
    ::testing::internal::CaptureStderr();
    maple::MemoryCard lost;
    lost.path = "/nonexistent-folder/card.bin";
    // The folder does not exist, so both saves fail, and the report must count failures against
    // attempts: 2 of 2.
    EXPECT_FALSE(lost.save());
    EXPECT_FALSE(lost.save());
    report = console.report(image, kLink, &lost);
    // The text searched for ends with the path and a full stop. What follows is not fixed here,
    // because the wording of a system error can differ between hosts.
    EXPECT_NE(report.find("\nmemory card: 2 of 2 saves failed, the file lacks the latest writes: "
                          "/nonexistent-folder/card.bin."),
              std::string::npos)
        << report;
    (void)::testing::internal::GetCapturedStderr();
}

TEST(Report, AdapterLineBetweenTheGdRomAndPvrLines) {
    Console console;
    const std::vector<u8> image = random_bytes(64, 4);
    // A null adapter leaves no BBA line at all, as with the memory card.
    EXPECT_EQ(console.report(image).find("BBA:"), std::string::npos);
    hw::Bba::Config config;
    config.host = "127.0.0.1";  // never reached: nothing is transmitted
    hw::Bba bba(console.system.scheduler, console.system.holly_intc, config);
    bba.frames_in = 3;
    bba.frames_out = 5;
    const std::string report = console.report(image, kLink, nullptr, &bba);
    // The neighbouring lines are part of the search, so the test fixes the position of the adapter
    // line as well as its counters.
    EXPECT_NE(report.find("\nGD-ROM sectors read: 0\n"
                          "BBA: 3 frames in, 5 frames out, 0 RX dropped, 0 TX dropped, idle\n"
                          "PVR: "),
              std::string::npos)
        << report;
}

// What the bounded transfers left out stands on their lines, when anything
// was left out.
TEST(Report, DroppedAndClippedTransfers) {
    Console console;
    const std::vector<u8> image = random_bytes(64, 7);
    const std::string quiet = console.report(image);
    // The newline straight after the count proves that nothing is appended when no units were
    // dropped. The next two checks do the same for the DMAC and G2 lines.
    EXPECT_NE(quiet.find(" 0 yuv words\n"), std::string::npos);
    EXPECT_NE(quiet.find(" 0 manual DMAC transfers\n"), std::string::npos);
    EXPECT_NE(quiet.find("\nG2 DMA: 0 transfers (0 bytes, 0 to sound RAM), 0 refused\n"), std::string::npos);
    EXPECT_EQ(quiet.find("dropped"), std::string::npos);
    EXPECT_EQ(quiet.find("clipped"), std::string::npos);

    // Three different amounts, so a counter printed on the wrong line would fail the test.
    console.core.ta.dropped = 12;
    console.sysblock.clipped_bytes = 96;
    console.g2.clipped_bytes = 4;
    const std::string report = console.report(image);
    EXPECT_NE(report.find(" 0 yuv words, 12 TA units dropped (the stream was full)\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" 0 manual DMAC transfers, 96 bytes clipped (past the end of an area)\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\nG2 DMA: 0 transfers (0 bytes, 0 to sound RAM), 0 refused, 4 bytes clipped (past the end of "
                          "an area)\n"),
              std::string::npos)
        << report;
}

TEST(SuggestEntries, OneLinePerTargetInTheImage) {
    struct Case {
        const char* what;
        std::vector<std::pair<u32, int>> calls;  // target, times called
        std::vector<u32> extra;
        std::string lines;  // after the header
    };
    // Targets are sorted after their address space is removed: 0x0C010300, 0x8C010100 and
    // 0xAC010200 come out as 0100, 0200, 0300, though the raw values sort otherwise. The last
    // entry closes the bracket before its comment. The image ends at 0x0C010000 + 0x1000,
    // exclusive, so 0x8C011000 is already outside.
    const Case cases[] = {
        {"one, called once", {{0x8C010100, 1}}, {}, "extra = [0x0C010100]  # called 1 time\n"},
        {"three, in address order",
         {{0x0C010300, 2}, {0x8C010100, 5}, {0xAC010200, 1}},
         {},
         "extra = [0x0C010100,  # called 5 times\n"
         "         0x0C010200,  # called 1 time\n"
         "         0x0C010300]  # called 2 times\n"},
        {"already listed in any address space", {{0x8C010100, 1}, {0x0C010200, 1}}, {0xAC010100},
         "extra = [0x0C010200]  # called 1 time\n"},
        {"outside the image", {{0x8C000100, 1}, {0x8C011000, 1}}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console console;
        for (const auto& [target, times] : c.calls) {
            // Each record adds one call, so repeating it gives the "called N times" count.
            for (int i = 0; i < times; ++i) console.system.untranslated.record(target, 4, false);
        }
        const std::string s = suggest_entries(console.system, kLink, 0x1000, c.extra);
        // With no target to suggest, the result is empty, without even the header, so a caller can
        // test for that.
        if (c.lines.empty()) {
            EXPECT_EQ(s, "");
            continue;
        }
        const std::string header =
            "# Call targets this run reached that the translator had not found. Paste into the game's\n"
            "# TOML, rebuild, and run again: each one seeds discovery, which usually finds more than\n"
            "# the one function. Addresses are in link space, which is what [functions] expects.\n"
            "[functions]\n";
        EXPECT_EQ(s, header + c.lines);
    }
}

// The link address may be written in any address space (a title's is
// usually 0x8C...): targets reached through any other are compared with it
// in physical space and suggested in the link address's own.
TEST(SuggestEntries, TargetsAreComparedWithTheImageInPhysicalSpace) {
    struct Case {
        u32 link;
        std::vector<u32> extra;
        std::string lines;
    };
    const Case cases[] = {
        {0x0C010000, {}, "extra = [0x0C010100,  # called 1 time\n         0x0C010200]  # called 1 time\n"},
        {0x8C010000, {}, "extra = [0x8C010100,  # called 1 time\n         0x8C010200]  # called 1 time\n"},
        {0xAC010000, {}, "extra = [0xAC010100,  # called 1 time\n         0xAC010200]  # called 1 time\n"},
        // Listed already, in another address space than the call's.
        {0x8C010000, {0x0C010100}, "extra = [0x8C010200]  # called 1 time\n"},
        {0x8C010000, {0x8C010100, 0xAC010200}, ""},
    };
    for (const Case& c : cases) {
        // The link address shows up in decimal in a failure trace, since it is streamed as a plain
        // integer.
        SCOPED_TRACE(c.link);
        Console console;
        // In physical space the image covers 0x0C010000 up to 0x0C011000. The first two calls fall
        // at offsets 0x100 and 0x200 through two different address spaces, and neither matches the
        // 0xAC link of the third case.
        console.system.untranslated.record(0x8C010100, 4, false);
        console.system.untranslated.record(0x0C010200, 4, false);
        console.system.untranslated.record(0x8C000100, 4, false);  // below the image
        console.system.untranslated.record(0xAC011000, 4, false);  // just past it
        const std::string s = suggest_entries(console.system, c.link, 0x1000, c.extra);
        if (c.lines.empty()) {
            EXPECT_EQ(s, "");
            continue;
        }
        // 12 is the length of "[functions]" plus its newline. The newline matters: the header's
        // own comment also mentions [functions], followed by a space, and must not be taken for
        // the heading.
        EXPECT_EQ(s.substr(s.find("[functions]\n") + 12), c.lines);
    }
}

TEST(SuggestRelocations, CopiesBelowTheLoadAddress) {
    const std::vector<u8> image = random_bytes(0x4000, 5);
    struct Case {
        const char* what;
        u32 load;
        u32 at;      // RAM offset of a 64-byte copy of image offset 0x1000
        std::vector<translator::Relocation> configured;
        bool same_in_snapshot;
        bool suggested;
    };
    // In the second configured case the relocation covers RAM offsets 0xFF0 to 0x1030, while the
    // copy covers 0x1000 to 0x1040. The overlap is partial and the addresses are in another
    // address space, yet it is enough to suppress the suggestion.
    const Case cases[] = {
        {"below 0x10000 for a load address of 0x8C010000", 0x8C010000, 0xF000, {}, false, true},
        {"up to the load address", 0x8C008000, 0x1000, {}, false, true},
        {"not at or above the load address", 0x8C008000, 0x9000, {}, false, false},
        {"already configured", 0x8C010000, 0x1000, {{0x0C011000, 0x40, 0x8C001000, {}, false, false}}, false, false},
        {"configured through another address space", 0x8C010000, 0x1000,
         {{0x0C011000, 0x40, 0x0C000FF0, {}, false, false}}, false, false},
        {"put there by the boot set-up", 0x8C010000, 0x9000, {}, true, false},
        {"changed since the boot set-up", 0x8C010000, 0x9000, {}, false, true},
        {"a load address below 16 bytes", 0x8C000008, 0x0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console console;
        // The snapshot stands for RAM offsets 0x8000 to 0x10000 as the boot set-up left them. Its
        // 0xFF filler differs from the image, so a copy in that area counts as new unless the case
        // says otherwise.
        std::vector<u8> snapshot(0x8000, 0xFF);
        std::memcpy(console.ram() + c.at, image.data() + 0x1000, 64);
        // Snapshot index 0 is RAM offset 0x8000, so the copy at 0x9000 goes to index 0x1000. A
        // case that sets this flag needs an offset of at least 0x8000, or the subtraction wraps
        // around.
        if (c.same_in_snapshot) std::memcpy(snapshot.data() + (c.at - 0x8000), image.data() + 0x1000, 64);
        const std::string s = suggest_relocations(console.system, image, kLink, c.load, snapshot, c.configured);
        if (!c.suggested) {
            EXPECT_EQ(s, "");
            continue;
        }
        char want[256];
        // Image offset 0x1000 is link address 0x0C011000. The destination is given in the 0x8C
        // space, in lower-case hex in the comment and upper-case in the field.
        std::snprintf(want, sizeof want,
                      "  [[relocations]]  # RAM 0x%08x reproduces image 0x0c011000 for 64 bytes\n"
                      "  source = 0x0C011000\n  size = 0x40\n  dest = 0x%08X\n",
                      0x8C000000 + c.at, 0x8C000000 + c.at);
        EXPECT_EQ(s, want);
    }
}

TEST(SuggestRelocations, ShortCopiesAndUniformFillAreNotRelocations) {
    const std::vector<u8> image = [] {
        std::vector<u8> v = random_bytes(0x4000, 6);
        // A long run of zeros in the image gives the zeros placed in RAM below something to match,
        // so that the rule against uniform fill is what rejects them.
        std::memset(v.data() + 0x2000, 0, 0x1000);
        return v;
    }();
    Console console;
    // RAM below the load address is filled with 0xEE, so that the zeros set on purpose are the
    // only ones there.
    std::memset(console.ram(), 0xEE, 0x10000);
    std::memcpy(console.ram() + 0x1000, image.data() + 0x100, 47);   // one byte short
    std::memset(console.ram() + 0x3000, 0, 0x800);                    // zeros, as the image has
    // The suggestion keeps the exact 198 bytes in its comment, while the size field holds the
    // rounded 200, which is 0xC8.
    std::memcpy(console.ram() + 0x5004, image.data() + 0x400, 198);  // its size rounds up to 200
    // The three copies lie below RAM offset 0x8000, outside the area the snapshot describes, so it
    // has no part in rejecting the first two.
    const std::string s = suggest_relocations(console.system, image, kLink, kLoad, std::vector<u8>(0x8000, 0xEE), {});
    EXPECT_EQ(s,
              "  [[relocations]]  # RAM 0x8c005004 reproduces image 0x0c010400 for 198 bytes\n"
              "  source = 0x0C010400\n  size = 0xC8\n  dest = 0x8C005004\n");
}

TEST(SuggestionFragment, NothingToAdd) {
    // Both suggestion texts are empty, so the fragment is made of comment lines alone and changes
    // nothing if pasted into a TOML file.
    EXPECT_EQ(suggestion_fragment("./demo", "frame limit", "", ""),
              "# Suggested by ./demo from a run that stopped: frame limit.\n"
              "# Nothing to add: every call target this run reached was already translated.\n");
}

}  // namespace
}  // namespace orvik::driver
