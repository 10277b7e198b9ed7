// The GD-ROM command engine: a guest program that reads a known file by PIO
// and DMA from each image kind, reads both areas' tables of contents, times a
// multi-sector read and works through the error paths; and host-level calls
// for the exact transfer steps and each drive command.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/hle/rig.h"

namespace orvik::test {
namespace {

constexpr u32 kMinus1 = 0xFFFFFFFF;

// The drive's table of contents of one area, built from the fixture's own
// track list: control 4 (data) or 0 (audio) and ADR 1 above each frame address.
std::array<u32, 102> expected_toc(const Fixture& fx, u32 area) {
    std::array<u32, 102> out;
    out.fill(0xFFFFFFFF);
    auto ctl = [&fx](u32 number) { return fx.tracks[number - 1].data ? 0x41000000u : 0x01000000u; };
    const u32 n = static_cast<u32>(fx.tracks.size());
    const u32 first = area == 0 ? 1 : 3;
    const u32 last = area == 0 ? 2 : n;
    for (u32 p = first; p <= last; ++p) out[p - 1] = ctl(p) | (fx.tracks[p - 1].lba + 150);
    out[99] = ctl(first) | first << 16;
    out[100] = ctl(last) | last << 16;
    const FixtureTrack& end = fx.tracks[last - 1];
    out[101] = 0x41000000 | (end.lba + end.sectors + 150);
    return out;
}

std::array<u32, 102> words_at(Rig& rig, u32 address) {
    std::array<u32, 102> out;
    for (u32 i = 0; i < 102; ++i) out[i] = rig.word(address + 4 * i);
    return out;
}

enum class Image { Gdi, Cue, Chd };

struct ImageCase {
    const char* name;
    Image image;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

// Boots the GD-ROM program against one image of the shared GD-ROM fixture
// and hands it the boot file's place on the disc.
class GdProgram : public ::testing::Test {
protected:
    void start(u32 scenario, Image image = Image::Gdi) {
        fx = &disc_fixture(gdrom_spec(2352));
        if (image == Image::Chd) {
            const std::string chd = dir / "disc.chd";
            std::string out;
            ASSERT_EQ(run_command("chdman createcd -i " + shell_quote(fx->gdi) + " -o " + shell_quote(chd) + " 2>&1",
                                  &out),
                      0)
                << out;
            std::string error;
            rig.disc = gdrom::open_disc(chd, error);
            // The CHD reader plugs into open_disc; until it does, this case waits.
            if (rig.disc == nullptr && error.find("not supported yet") != std::string::npos) {
                GTEST_SKIP() << error;
            }
            ASSERT_NE(rig.disc, nullptr) << error;
        } else {
            rig.open(image == Image::Cue ? fx->cue : fx->gdi);
        }
        ASSERT_NE(rig.disc, nullptr);
        file = find_file(*rig.disc, "1ST_READ.BIN");
        bytes = game_files()[0].bytes;
        ASSERT_EQ(file.size, bytes.size());
        rig.boot();
        rig.load(ORVIK_HLE_GD_BIN);
        rig.input(IN_SCENARIO, scenario);
        rig.input(IN_FILE_FAD, file.lba + 150);
        rig.input(IN_FILE_BYTES, file.size);
        rig.input(IN_FILE_SECTORS, (file.size + 2047) / 2048);
    }
    void run() {
        ASSERT_EQ(rig.run(), 0) << "pc " << std::hex << rig.sys.ctx.pc;
        EXPECT_EQ(rig.serial.text, "gd: done\n");
        report = rig.report();
    }
    u32 at(u32 key) {
        auto it = report.find(key);
        EXPECT_NE(it, report.end()) << "key " << key << " not reported";
        return it == report.end() ? 0xBADBAD : it->second;
    }
    struct Want {
        u32 key;
        u32 value;
    };
    void expect(std::initializer_list<Want> wants) {
        for (const Want& w : wants) EXPECT_EQ(at(w.key), w.value) << "key " << w.key;
    }

    TempDir dir{"hle_gd"};
    Rig rig;
    const Fixture* fx = nullptr;
    gdrom::IsoEntry file;
    std::vector<u8> bytes;
    std::map<u32, u32> report;
};

class GdReads : public GdProgram, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(GdReads, TocOfBothAreasAndAFileByPioAndDma) {
    start(SC_READS, GetParam().image);
    if (IsSkipped()) return;
    run();
    const u32 sectors = (file.size + 2047) / 2048;
    const u32 sum = fnv1a(bytes.data(), bytes.size());
    expect({
        {K_INIT, 0}, {K_DRV_R0, 0}, {K_DRV0, 1}, {K_DRV1, 0x80},
        {K_TOC0_ID, 1}, {K_TOC0_ST, 2}, {K_TOC0_BYTES, 408}, {K_TOC1_ID, 2}, {K_TOC1_ST, 2}, {K_TOC1_BYTES, 408},
        {K_IRQ_BEFORE, 0},
        {K_PIO_ID, 3}, {K_PIO_ST, 2}, {K_PIO_BYTES, sectors * 2048}, {K_PIO_SUM, sum}, {K_PIO_IRQ, 1},
        {K_PIO_IRQ_CLEARED, 0},
        {K_DMA_ID, 4}, {K_DMA_ST, 2}, {K_DMA_BYTES, sectors * 2048}, {K_DMA_SUM, sum}, {K_DMA_IRQ, 1},
        {K_DMA_IRQ_CLEARED, 0},
    });
    EXPECT_EQ(words_at(rig, BUF_TOC0), expected_toc(*fx, 0));
    EXPECT_EQ(words_at(rig, BUF_TOC1), expected_toc(*fx, 1));
    EXPECT_EQ(std::memcmp(rig.ram(BUF_A), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(std::memcmp(rig.ram(BUF_B), bytes.data(), bytes.size()), 0);
    // Whole sectors land: the last one's tail too, nothing after it.
    EXPECT_EQ(*rig.ram(BUF_B + sectors * 2048), 0);
    EXPECT_EQ(rig.bios.gd_sectors, 2u * sectors);
    EXPECT_EQ(rig.counter("gdrom.read_miss"), 0u);
    EXPECT_FALSE(rig.sys.holly_intc.raised(holly::Irq::GdRom));
}

INSTANTIATE_TEST_SUITE_P(Images, GdReads,
                         ::testing::Values(ImageCase{"gdi", Image::Gdi}, ImageCase{"cue", Image::Cue},
                                           ImageCase{"chd", Image::Chd}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GdProgram, MultiSectorReadIsTimedInGuestCycles) {
    start(SC_TIMING);
    run();
    expect({{K_TIME_ST, 2}, {K_TIME_BYTES, 12 * 2048}});
    // Start, the three steps of 5, 5 and 2 sectors, end.
    const auto& s = rig.probe.stamps;
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].tag, STAMP_START);
    EXPECT_EQ(s[1].tag, 5u * 2048);
    EXPECT_EQ(s[2].tag, 10u * 2048);
    EXPECT_EQ(s[3].tag, 12u * 2048);
    EXPECT_EQ(s[4].tag, STAMP_END);
    // Each step is seen by the first check after it is due: the check costs
    // 300 cycles and the loop a few dozen instructions.
    constexpr u64 kSlack = 1000;
    const u64 t0 = s[0].cycles;
    const u64 due[] = {1000000, 2000000, 2008192};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(s[i + 1].cycles - t0, due[i]) << i;
        EXPECT_LE(s[i + 1].cycles - t0, due[i] + kSlack) << i;
    }
    EXPECT_EQ(std::memcmp(rig.ram(BUF_A), bytes.data(), 12 * 2048), 0);
    EXPECT_EQ(*rig.ram(BUF_A + 12 * 2048), 0);
}

TEST_F(GdProgram, BusyStaleUnknownAbortResetAndEmptyRead) {
    start(SC_ERRORS);
    run();
    expect({
        // a second command while one is pending is refused; a stale id
        // answers 0 and leaves the finished status for its own id
        {K_BUSY_FIRST, 1}, {K_BUSY_SECOND, 0}, {K_STALE, 0}, {K_AFTER_STALE, 2}, {K_CONSUMED, 0},
        // an unknown command fails with sense key 5
        {K_UNK_ST, kMinus1}, {K_UNK_SENSE, 5},
        // the aborted read stops after its first five sectors
        {K_ABORT_PROGRESS, 5 * 2048}, {K_ABORT_R0, 0}, {K_ABORT_ST, 0}, {K_ABORT_BYTES_AFTER, 5 * 2048},
        {K_ABORT_STALE, kMinus1}, {K_ABORT_IRQ, 0},
        // reset forgets the pending command; ids go on
        {K_RESET_ID, 4}, {K_RESET_R0, 0}, {K_RESET_CHECK, 0}, {K_RESET_NEXT_ID, 5}, {K_RESET_NEXT_ST, 2},
        // a read of no sectors fails at the first check
        {K_ZERO_ID, 6}, {K_ZERO_ST, kMinus1}, {K_ZERO_SENSE, 5}, {K_ZERO_CHECKS, 1},
        {K_REINIT_ID, 1},
    });
    EXPECT_EQ(std::memcmp(rig.ram(BUF_A), bytes.data(), 5 * 2048), 0);
    EXPECT_TRUE(std::all_of(rig.ram(BUF_A + 5 * 2048), rig.ram(BUF_A + 30 * 2048), [](u8 b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(rig.ram(BUF_C), rig.ram(BUF_C + 2048), [](u8 b) { return b == 0; }));
    EXPECT_EQ(rig.bios.gd_sectors, 5u);
    EXPECT_EQ(rig.counter("gdrom.unknown_cmd"), 1u);
    EXPECT_EQ(rig.sys.scheduler.deadlines[rig.bios.gd_event], sched::kDisarmed);
}

// Host-level calls of the GD-ROM system call on the System's context.
class GdCalls : public ::testing::Test {
protected:
    static constexpr u32 kParams = 0x8C0E0100;
    static constexpr u32 kResults = 0x8C0E0200;
    static constexpr u32 kBuf = 0x8C100000;

    void with_disc(const DiscSpec& spec) { rig.open(disc_fixture(spec).gdi); }
    void boot() { rig.boot(); }

    u32 call(u32 fn, u32 r4 = 0, u32 r5 = 0) {
        sh4::Ctx& c = rig.sys.ctx;
        c.r[4] = r4;
        c.r[5] = r5;
        c.r[6] = 0;
        c.r[7] = fn;
        rig.bios.sys_gdrom(c, rig.sys.memory);
        return c.r[0];
    }
    u32 send(u32 cmd, std::array<u32, 4> p = {}) {
        for (u32 i = 0; i < 4; ++i) rig.set_word(kParams + 4 * i, p[i]);
        return call(0, cmd, kParams);
    }
    u32 check(u32 id) { return call(1, id, kResults); }
    u32 result(u32 i) { return rig.word(kResults + 4 * i); }
    // Sends a command, runs it and checks it once; its status.
    u32 run(u32 cmd, std::array<u32, 4> p = {}) {
        const u32 id = send(cmd, p);
        EXPECT_NE(id, 0u) << cmd;
        call(2);
        return check(id);
    }

    Rig rig;
};

TEST_F(GdCalls, TwelveSectorsMoveFiveFiveAndTwo) {
    with_disc(gdrom_spec(2352));
    boot();
    const gdrom::IsoEntry file = find_file(*rig.disc, "1ST_READ.BIN");
    sh4::Ctx& c = rig.sys.ctx;
    const u32 id = send(16, {file.lba + 150, 12, kBuf, 0});
    // The main loop starts the read at T: each call first adds its 300 cycles.
    const u64 t = 5000;
    c.cycles = t - 300;
    call(2);
    EXPECT_EQ(rig.sys.scheduler.deadlines[rig.bios.gd_event], t + 1000000);
    struct Step {
        u64 at;
        u32 status, bytes, sectors;
    };
    const Step steps[] = {
        {999999, 1, 0, 0},           {1000000, 1, 10240, 5},     {1999999, 1, 10240, 5},
        {2000000, 1, 20480, 10},     {2008191, 1, 20480, 10},    {2008192, 2, 24576, 12},
    };
    for (const Step& s : steps) {
        c.cycles = t + s.at - 300;
        EXPECT_EQ(rig.sys.holly_intc.raised(holly::Irq::GdRom), false) << s.at;
        EXPECT_EQ(check(id), s.status) << s.at;
        EXPECT_EQ(result(2), s.bytes) << s.at;
        EXPECT_EQ(rig.bios.gd_sectors, s.sectors) << s.at;
    }
    EXPECT_TRUE(rig.sys.holly_intc.raised(holly::Irq::GdRom));
    EXPECT_EQ(check(id), 0u);  // consumed
    EXPECT_EQ(std::memcmp(rig.ram(kBuf), game_files()[0].bytes.data(), 12 * 2048), 0);
    // Function 5 clears the interrupt and keeps its two words.
    call(5, 0x1234, 0x5678);
    EXPECT_FALSE(rig.sys.holly_intc.raised(holly::Irq::GdRom));
    EXPECT_EQ(rig.bios.dma_callback, (std::array<u32, 2>{0x1234, 0x5678}));
}

TEST_F(GdCalls, ShortReadsAreTimedBySector) {
    with_disc(gdrom_spec(2352));
    boot();
    for (u32 n = 1; n <= 6; ++n) {
        send(16, {45150, n, kBuf, 0});
        call(2);
        EXPECT_EQ(rig.bios.gd_ticks(), n == 6 ? 1000000u : n * 4096u) << n;
        EXPECT_EQ(rig.sys.scheduler.deadlines[rig.bios.gd_event], rig.sys.scheduler.now + rig.bios.gd_ticks()) << n;
        call(8, static_cast<u32>(rig.bios.request_id));
    }
}

TEST_F(GdCalls, ReadWithoutADiscCompletesLeavingTheDestination) {
    boot();
    std::memset(rig.ram(kBuf), 0xA5, 8 * 2048);
    const u32 id = send(17, {45150, 7, kBuf, 0});
    call(2);
    rig.sys.ctx.cycles += 1000000 + 2 * 4096;
    EXPECT_EQ(check(id), 2u);
    EXPECT_EQ(result(2), 7u * 2048);
    EXPECT_EQ(rig.counter("gdrom.read_miss"), 7u);
    EXPECT_EQ(rig.bios.gd_sectors, 7u);
    EXPECT_TRUE(std::all_of(rig.ram(kBuf), rig.ram(kBuf + 8 * 2048), [](u8 b) { return b == 0xA5; }));
    EXPECT_TRUE(rig.sys.holly_intc.raised(holly::Irq::GdRom));
}

TEST_F(GdCalls, SectorsOutsideEveryTrackAreMissedAndTheReadGoesOn) {
    with_disc(gdrom_spec(2352));
    boot();
    // From two sectors before the lead-out of the GD-ROM: two read, three missed.
    const u32 leadout = rig.disc->leadout_lba();
    const u32 id = send(16, {leadout - 2 + 150, 5, kBuf, 0});
    call(2);
    rig.sys.ctx.cycles += 5 * 4096;
    EXPECT_EQ(check(id), 2u);
    EXPECT_EQ(rig.counter("gdrom.read_miss"), 3u);
    EXPECT_EQ(rig.bios.gd_sectors, 5u);
    // A frame address below 150 wraps the sector number: missed, not a crash.
    const u32 id2 = send(16, {10, 1, kBuf, 0});
    call(2);
    rig.sys.ctx.cycles += 4096;
    EXPECT_EQ(check(id2), 2u);
    EXPECT_EQ(rig.counter("gdrom.read_miss"), 4u);
}

TEST_F(GdCalls, ReadIntoAWatchedAndJournalledMap) {
    with_disc(gdrom_spec(2352));
    boot();
    mem::DcMemory& m = rig.sys.memory;
    u32 watched = 0;
    m.watch_lo = kBuf & 0x1FFFFFFF;
    m.watch_hi = m.watch_lo + 3 * 2048;
    m.on_watched_write = [&watched](u32, u32, u32) { ++watched; };
    m.journal_on = true;
    m.refresh_fast_path();
    const u32 id = send(16, {45150, 3, kBuf, 0});
    call(2);
    rig.sys.ctx.cycles += 3 * 4096;
    EXPECT_EQ(check(id), 2u);
    EXPECT_EQ(watched, 3u * 512);
    std::vector<u8> first(3 * 2048);
    for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(rig.disc->read_user(45000 + i, first.data() + i * 2048));
    EXPECT_EQ(std::memcmp(rig.ram(kBuf), first.data(), first.size()), 0);
    // Every word is in the journal, so undo takes the read back out.
    size_t sector_words = 0;
    for (const auto& w : m.journal) sector_words += (w.addr >= kBuf && w.addr < kBuf + 3 * 2048) ? 1 : 0;
    EXPECT_EQ(sector_words, 3u * 512);
    m.undo_journal();
    EXPECT_TRUE(std::all_of(rig.ram(kBuf), rig.ram(kBuf + 3 * 2048), [](u8 b) { return b == 0; }));
}

TEST_F(GdCalls, DriveCommands) {
    with_disc(gdrom_spec(2352));
    boot();
    // 30 and 31: the mode words, ten bytes each way.
    EXPECT_EQ(run(30, {kBuf}), 2u);
    EXPECT_EQ(result(2), 10u);
    EXPECT_EQ(rig.word(kBuf), 0u);
    EXPECT_EQ(rig.word(kBuf + 4), 0x0E10u);
    EXPECT_EQ(rig.word(kBuf + 8), 0x19u);
    EXPECT_EQ(rig.word(kBuf + 12), 8u);
    EXPECT_EQ(run(31, {1, 2, 3, 4}), 2u);
    EXPECT_EQ(result(2), 10u);
    run(30, {kBuf + 16});
    EXPECT_EQ(rig.word(kBuf + 16), 1u);
    EXPECT_EQ(rig.word(kBuf + 28), 4u);

    // 24 resets the DMA callback's first word.
    call(11, 0xAA, 0xBB);
    EXPECT_EQ(run(24), 2u);
    EXPECT_EQ(rig.bios.dma_callback, (std::array<u32, 2>{0, 0xBB}));

    // 34: at most 100 bytes of subcode, the second byte 1.
    struct Sub {
        u32 size, written;
    };
    for (const Sub& s : {Sub{0, 0}, Sub{1, 1}, Sub{2, 2}, Sub{100, 100}, Sub{200, 100}}) {
        std::memset(rig.ram(kBuf), 0xAA, 256);
        EXPECT_EQ(run(34, {0, s.size, kBuf, 0}), 2u) << s.size;
        EXPECT_EQ(result(2), s.written) << s.size;
        for (u32 i = 0; i < 256; ++i) {
            const u8 want = i >= s.written ? 0xAA : i == 1 ? 1 : 0;
            ASSERT_EQ(*rig.ram(kBuf + i), want) << s.size << " byte " << i;
        }
    }

    // 40: the first 15 characters of the version text, then 2.
    std::memset(rig.ram(kBuf), 0xAA, 32);
    EXPECT_EQ(run(40, {kBuf}), 2u);
    EXPECT_EQ(std::memcmp(rig.ram(kBuf), "GDC Version 1.1\x02", 16), 0);
    EXPECT_EQ(*rig.ram(kBuf + 16), 0xAA);

    // Audio commands do nothing and are counted.
    for (u32 cmd : {20u, 21u, 22u, 23u, 27u, 32u, 33u}) EXPECT_EQ(run(cmd), 2u) << cmd;
    EXPECT_EQ(rig.counter("gdrom.cdda"), 7u);

    // Anything else fails with sense key 5.
    for (u32 cmd : {0u, 18u, 25u, 36u, 0x10000u}) {
        EXPECT_EQ(run(cmd), kMinus1) << cmd;
        EXPECT_EQ(result(0), 5u) << cmd;
        EXPECT_EQ(result(2), 0u) << cmd;
    }
    EXPECT_EQ(rig.counter("gdrom.unknown_cmd"), 5u);
}

TEST_F(GdCalls, SessionInformation) {
    struct Case {
        const char* what;
        int disc;  // 0 none, 1 GD-ROM, 2 CD-R with two tracks
        u32 session;
        u8 count;
        u32 address;
    };
    const Fixture& gd = disc_fixture(gdrom_spec(2352));
    const Fixture& cd = disc_fixture(cdr_spec(2352));
    const FixtureTrack& gd_last = gd.tracks.back();
    const FixtureTrack& cd_last = cd.tracks.back();
    const Case cases[] = {
        {"gd session 0", 1, 0, 3, gd_last.lba + gd_last.sectors + 150},
        {"gd session 2", 1, 2, 3, 45150},
        {"gd session 1", 1, 1, 1, 150},
        {"cd session 0", 2, 0, 2, cd_last.lba + cd_last.sectors + 150},
        {"cd session 2", 2, 2, 1, 150},
        {"no disc", 0, 0, 1, 150},
    };
    boot();
    for (const Case& c : cases) {
        rig.disc.reset();
        if (c.disc != 0) rig.open(c.disc == 1 ? gd.gdi : cd.gdi);
        rig.bios.disc = rig.disc.get();
        std::memset(rig.ram(kBuf), 0xAA, 8);
        EXPECT_EQ(run(35, {c.session, kBuf}), 2u) << c.what;
        EXPECT_EQ(result(2), 6u) << c.what;
        const u8 want[7] = {1, 0, c.count, static_cast<u8>(c.address >> 16), static_cast<u8>(c.address >> 8),
                            static_cast<u8>(c.address), 0xAA};
        EXPECT_EQ(std::memcmp(rig.ram(kBuf), want, 7), 0) << c.what;
    }
}

TEST_F(GdCalls, TocWithoutADiscIsAllOnes) {
    boot();
    std::memset(rig.ram(kBuf), 0, 512);
    EXPECT_EQ(run(19, {0, kBuf}), 2u);
    EXPECT_EQ(result(2), 408u);
    for (u32 i = 0; i < 102; ++i) ASSERT_EQ(rig.word(kBuf + 4 * i), kMinus1) << i;
    EXPECT_EQ(rig.word(kBuf + 408), 0u);
}

TEST_F(GdCalls, TraceLines) {
    ::setenv("ORVIK_TRACE_GDROM", "", 1);  // set at all, even empty
    with_disc(gdrom_spec(2352));
    boot();
    ::testing::internal::CaptureStderr();
    const u32 id = send(19, {0, 0x8C0E1000, 0, 0});
    call(2);
    check(id);
    call(4, 0x8C0E0300);
    sh4::Ctx& c = rig.sys.ctx;
    c.r[6] = kMinus1;  // the misc sub-call is not traced
    c.r[7] = 0;
    rig.bios.sys_gdrom(c, rig.sys.memory);
    call(1, 99, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("ORVIK_TRACE_GDROM");
    EXPECT_EQ(err,
              "gdrom fn  0 r4 00000013 r5 8c0e0100 -> r0 00000001  [status 1 cmd 19 remaining 0 total 0 req 1]"
              " params 00000000 8c0e1000 00000000 00000000\n"
              "gdrom fn  2 r4 00000000 r5 00000000 -> r0 00000000  [status 2 cmd 19 remaining 0 total 0 req 1]\n"
              "gdrom fn  1 r4 00000001 r5 8c0e0200 -> r0 00000002  [status 0 cmd 19 remaining 0 total 0 req 1]"
              " res 0 0 408 0\n"
              "gdrom fn  4 r4 8c0e0300 r5 00000000 -> r0 00000000  [status 0 cmd 19 remaining 0 total 0 req 1]"
              " drv 1 type 128\n"
              "gdrom fn  1 r4 00000063 r5 00000000 -> r0 00000000  [status 0 cmd 19 remaining 0 total 0 req 1]\n");
}

TEST_F(GdCalls, NoTraceWithoutTheSwitch) {
    ::unsetenv("ORVIK_TRACE_GDROM");
    boot();
    ::testing::internal::CaptureStderr();
    run(19, {0, kBuf});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace orvik::test
