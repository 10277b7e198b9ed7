// The high-level BIOS: boot set-up, installation, the sector store, and a
// guest program that calls every system-call vector with each selector.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fenv/fenv.h"
#include "sh4/abi_bare.h"
#include "tests/hle/rig.h"

namespace orvik::test {
namespace {

// Checks the high-level BIOS from outside, through the guest registers, RAM and flash that it
// leaves behind. A Rig supplies the machine and its BIOS; most tests boot or install it, then
// compare memory or call a hook found by address in the function registry. Hooks take their
// selectors in guest registers, answer in r0 and work on whichever BIOS is current, not on one
// bound to the row. The last tests boot, load a guest program and run it to its end, then look up
// the key and value pairs it reported.
constexpr u32 kMinus1 = 0xFFFFFFFF;

// GoogleTest builds a new fixture for each test, so registers, RAM and flash do not carry over
// from one test to the next.
class BiosTest : public ::testing::Test {
protected:
    Rig rig;
    sh4::Ctx& ctx() { return rig.sys.ctx; }
};

TEST_F(BiosTest, BootSetUpWritesTheBootRegisters) {
    ctx().r[8] = 0x12345678;  // leftovers the boot set-up must clear
    ctx().mach = 7;
    ctx().cycles = 999;
    ctx().fr[3] = 1.5f;
    rig.boot();
    const sh4::Ctx& c = ctx();
    // Indexed by register number: the seven zeros in a row are r8 to r14, which covers the value
    // planted in r8, and the last entry is the stack pointer r15.
    const u32 want_r[16] = {0xAC0005D8, 9, 0xAC00940C, 0, 0xAC008300, 0xF4000000, 0xF4002000, 0x70,
                            0,          0, 0,          0, 0,          0,          0,          0x8C00F400};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.r[i], want_r[i]) << "r" << i;
    struct Field {
        const char* name;
        u32 have, want;
    };
    // T is held apart from the rest of sr, so full_sr has to merge it in: bit 0 of 0x400000F1 is
    // the same T that the "t" row expects as 1.
    const Field fields[] = {
        {"pc", c.pc, GUEST_ENTRY},    {"pr", c.pr, 0xAC00043C},    {"gbr", c.gbr, 0x8C000000},
        {"vbr", c.vbr, 0x8C000000},   {"ssr", c.ssr, 0x40000001},  {"spc", c.spc, 0x8C000776},
        {"sgr", c.sgr, 0x8D000000},   {"dbr", c.dbr, 0x8C000010},  {"sr", sh4::full_sr(c), 0x400000F1},
        {"t", c.t, 1},                {"fpscr", c.fpscr, 0x00040001}, {"mach", c.mach, 0},
        {"macl", c.macl, 0},          {"fpul", c.fpul, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.have, f.want) << f.name;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.bank[i], 0u) << "bank " << i;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c.fr[i], 0.0f) << "fr" << i;
        EXPECT_EQ(c.xf[i], 0.0f) << "xf" << i;
    }
    EXPECT_EQ(c.cycles, 0u);
    // With cycles and deadline both 0, the test cycles >= deadline in translated code is true at
    // once, so the first routine entered polls for interrupts.
    EXPECT_EQ(c.deadline, 0u);
    // The rest of start-up is host code, in the host's own mode.
    EXPECT_EQ(fenv::current(), 0u);
}

TEST_F(BiosTest, BootSetUpFillsRamAndWritesVectorsAndSystemInformation) {
    // Covers the 64 KiB that boot fills and 4 KiB more, so that a fill running too far would
    // change the 0x12 checked at 0x8C010000.
    std::memset(rig.ram(0x8C000000), 0x12, 0x11000);
    rig.bios.region = hle::Region{2};
    rig.bios.broadcast = hle::Broadcast{1};
    rig.boot();

    struct Vec {
        u32 address, target;
    };
    const Vec vectors[] = {{0x8C0000B0, 0x8C001000}, {0x8C0000B4, 0x8C001002}, {0x8C0000B8, 0x8C001004},
                           {0x8C0000BC, 0x8C001006}, {0x8C0000C0, 0x8C00100A}, {0x8C0000E0, 0x8C001008}};
    for (const Vec& v : vectors) EXPECT_EQ(rig.word(v.address), v.target) << std::hex << v.address;

    // System information: the console identifier (0xFF after formatting),
    // "00", the region, language and broadcast digits, then zeros.
    const u8 info[24] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '0', '0', '2', '1'};
    std::vector<u8> want_info(info, info + 24);
    // Byte 10 is the region 2 set above, byte 11 the language and byte 12 the broadcast 1. Bytes
    // 13 to 23 are zero because the array has no initialisers for them.
    want_info[12] = '1';
    EXPECT_EQ(std::vector<u8>(rig.ram(0x8C000068), rig.ram(0x8C000068) + 24), want_info);

    // Everything else of the first 64 KiB is 0xFF; above it RAM is untouched.
    u32 other = 0;
    for (u32 a = 0x8C000000; a < 0x8C010000; ++a) {
        // Five vectors lie side by side from 0xB0 to 0xC3 and the sixth stands alone at 0xE0.
        // Mismatches are counted, so a bad fill gives one failure and not thousands.
        const bool vector = (a >= 0x8C0000B0 && a < 0x8C0000C4) || (a >= 0x8C0000E0 && a < 0x8C0000E4);
        const bool sysinfo = a >= 0x8C000068 && a < 0x8C000080;
        if (!vector && !sysinfo && *rig.ram(a) != 0xFF) ++other;
    }
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(*rig.ram(0x8C010000), 0x12);
    // The real context did not run the information call.
    EXPECT_EQ(ctx().r[7], 0x70u);
    EXPECT_EQ(ctx().r[0], 0xAC0005D8u);
}

struct ImageCase {
    const char* name;
    u32 sector_size;
    bool cue;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImageCase; otherwise failures print the parameter as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class BootImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(BootImageTest, IpBinComesFromTheHighDensityTrack) {
    const ImageCase& ic = GetParam();
    // The same boot data is read from raw 2352-byte sectors, from plain 2048-byte ones and through
    // a cue sheet, so the expected bytes do not depend on the image format.
    const Fixture& fx = disc_fixture(gdrom_spec(ic.sector_size));
    Rig rig;
    rig.open(ic.cue ? fx.cue : fx.gdi);
    rig.boot();
    // genisoimage put the boot header into the first 16 sectors of track 3.
    const std::vector<u8> iso = read_file(fx.tracks[2].iso);
    ASSERT_GE(iso.size(), 32768u);
    EXPECT_EQ(std::memcmp(rig.ram(0x8C008000), iso.data(), 32768), 0);
    // 16 sectors of 2048 bytes are 0x8000, which fills 0x8C008000 up to 0x8C010000. The first byte
    // after that must still be the zero of a new machine.
    EXPECT_EQ(*rig.ram(0x8C010000), 0);
}

// The last argument names the test instances. GoogleTest accepts only unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Images, BootImageTest,
                         ::testing::Values(ImageCase{"gdi2352", 2352, false}, ImageCase{"gdi2048", 2048, false},
                                           ImageCase{"cue2352", 2352, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosTest, BootSetUpWithoutDiscLeavesTheIpBinAreaFilled) {
    rig.boot();
    EXPECT_TRUE(std::all_of(rig.ram(0x8C008000), rig.ram(0x8C010000), [](u8 b) { return b == 0xFF; }));
}

TEST_F(BiosTest, InstallFormatsOnlyAnInvalidSystemArea) {
    u8* flash = rig.sys.memory.flash;
    // A zero-filled flash holds no valid system area: formatted with the
    // BIOS's codes.
    rig.bios.region = hle::Region{0};
    // The 16 characters checked next are "00", region 0, language 1 and broadcast 0, followed by
    // the mark "Dreamcast" padded with two spaces.
    rig.bios.install();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flash + 0x1A000), 16), "00010Dreamcast  ");
    EXPECT_EQ(std::memcmp(flash + 0x1C000, "MORLAN_FLASH____", 16), 0);
    u8 record[60];
    EXPECT_TRUE(rig.bios.flash.read_block(2, 0xE0, record));

    // A valid image (as a loaded flash file) is kept byte for byte.
    flash[0x18010] = 0x00;
    // Both edits would be lost if install formatted again: the byte at 0x18010 would go back to
    // 0xFF, and the region digit would become the 1 set below.
    flash[0x1A002] = '2';
    const std::vector<u8> image(flash, flash + 0x20000);
    rig.bios.region = hle::Region{1};
    rig.bios.install();
    EXPECT_EQ(std::vector<u8>(flash, flash + 0x20000), image);

    // One whose mark is damaged is formatted again.
    flash[0x1A007] = 'X';
    rig.bios.install();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flash + 0x1A000), 16), "00110Dreamcast  ");
    EXPECT_EQ(flash[0x18010], 0xFF);
}

TEST_F(BiosTest, TheSecretSettingReachesTheFormattedFlash) {
    ::setenv("ORVIK_DIALUP_SECRET", "zq7wvk", 1);
    // The variable is set only while these two objects are built and is gone before install runs,
    // so its value has to be picked up during construction.
    System sys;
    hle::Bios bios(sys);
    ::unsetenv("ORVIK_DIALUP_SECRET");
    bios.install();
    u8 record[60];
    ASSERT_TRUE(bios.flash.read_block(2, 0xC0, record));
    // Eight bytes are compared for a six-character value, so the zero padding of the field is
    // tested as well.
    EXPECT_EQ(std::memcmp(record + 36, "zq7wvk\0\0", 8), 0);

    // The default, when the driver leaves it.
    rig.bios.install();
    // The fixture's BIOS was built before the variable was set, so it shows what is written
    // without it.
    ASSERT_TRUE(rig.bios.flash.read_block(2, 0xC6, record));
    EXPECT_EQ(std::memcmp(record + 32, "tulmekri", 8), 0);
}

TEST_F(BiosTest, HookRowsAreRegisteredOnceAndServeTheCurrentBios) {
    const size_t rows = sh4::registry_size();
    rig.bios.install();
    // One row for each even address from 0x8C001000 to 0x8C00100A. The later installs, including
    // that of a second BIOS, must leave the count as it is.
    EXPECT_EQ(sh4::registry_size(), rows + 6);
    rig.bios.install();
    {
        System sys2;
        hle::Bios second(sys2);
        second.install();
        EXPECT_EQ(sh4::registry_size(), rows + 6);
        EXPECT_EQ(hle::Bios::current(), &second);
        sh4::EntryFn hook = sh4::find_function(0x8C001000, nullptr);
        ASSERT_NE(hook, nullptr);
        // Selector 3 returns the address of the system information block. The counters then show
        // which BIOS did the work.
        sys2.ctx.r[7] = 3;
        hook(sys2.ctx, sys2.memory);
        EXPECT_EQ(sys2.ctx.r[0], 0x8C000068u);
        EXPECT_EQ(second.counters["sysinfo"], 1u);
        EXPECT_EQ(rig.bios.counters.count("sysinfo"), 0u);
    }
    // The destroyed BIOS is no longer current; a call then answers -1.
    EXPECT_EQ(hle::Bios::current(), nullptr);
    // The fixture's BIOS still exists but does not become current again. r0 starts at 5, so the -1
    // has to come from the hook itself.
    for (u32 address = 0x8C001000; address < 0x8C00100C; address += 2) {
        sh4::EntryFn hook = sh4::find_function(address, nullptr);
        ASSERT_NE(hook, nullptr) << std::hex << address;
        ctx().r[0] = 5;
        ctx().r[6] = 0;
        hook(ctx(), rig.sys.memory);
        EXPECT_EQ(ctx().r[0], kMinus1) << std::hex << address;
    }
}

TEST_F(BiosTest, EachCallAdvancesGuestTimeByItsCost) {
    rig.boot();
    struct Call {
        u32 address;
        u32 r7;
        u64 cost;
    };
    const Call calls[] = {
        {0x8C001000, 3, 100}, {0x8C001002, 0, 100}, {0x8C001004, 9, 100}, {0x8C001006, 9, 300},
        {0x8C001008, 0, 100}, {0x8C00100A, 9, 300}, {0x8C001006, 0, 300},
    };
    for (const Call& c : calls) {
        ctx().r[7] = c.r7;
        // r6 = -1 with r7 = 0 picks the misc sub-call, which applies to the last row alone; the
        // other rows pass 0.
        ctx().r[6] = c.address == 0x8C001006 && c.r7 == 0 ? kMinus1 : 0;  // the misc sub-call costs the same
        const u64 before = ctx().cycles;
        sh4::find_function(c.address, nullptr)(ctx(), rig.sys.memory);
        EXPECT_EQ(ctx().cycles - before, c.cost) << std::hex << c.address;
    }
}

// The sector store under each of the memory map's modes: it lands the same
// bytes, and whatever watches stores sees every word.
TEST_F(BiosTest, SectorStoreGoesThroughTheMapWhenStoresAreWatched) {
    std::vector<u8> sector = pattern_bytes(2048, 9);
    enum Mode { Direct, Journal, Watch, Hash };
    // Every mode gets its own Rig, so journal entries and counts start from zero.
    for (Mode mode : {Direct, Journal, Watch, Hash}) {
        Rig r;
        mem::DcMemory& m = r.sys.memory;
        u32 watched = 0;
        if (mode == Journal) m.journal_on = true;
        if (mode == Watch) {
            // The watched range is given as physical addresses while the store uses 0x8C020000, so
            // the map has to drop the segment bits before comparing.
            m.watch_lo = 0x0C020400;
            m.watch_hi = 0x0C020500;
            m.on_watched_write = [&watched](u32, u32, u32) { ++watched; };
        }
        if (mode == Hash) m.write_hash_on = true;
        // Must follow the changes to the flags and the watch range, since it works out from them
        // whether stores may bypass the map.
        m.refresh_fast_path();
        EXPECT_EQ(m.direct_writes, mode == Direct ? 1 : 0);
        r.bios.write_sector(m, 0x8C020000, sector.data());
        EXPECT_EQ(std::memcmp(r.ram(0x8C020000), sector.data(), 2048), 0) << mode;
        if (mode == Journal) {
            // 2048 bytes in 4-byte words give 512 entries. They keep the address as the caller
            // wrote it, segment bits included.
            ASSERT_EQ(m.journal.size(), 512u);
            EXPECT_EQ(m.journal[0].addr, 0x8C020000u);
            EXPECT_EQ(m.journal[511].size, 4u);
            m.undo_journal();
            EXPECT_TRUE(std::all_of(r.ram(0x8C020000), r.ram(0x8C020800), [](u8 b) { return b == 0; }));
        }
        // The watched 0x100 bytes lie wholly inside the sector, so 64 of its 512 words trigger the
        // callback.
        if (mode == Watch) EXPECT_EQ(watched, 0x100u / 4);
        if (mode == Hash) EXPECT_EQ(m.write_count, 512u);
    }
}

TEST_F(BiosTest, SectorStoreOutsideMainRam) {
    std::vector<u8> sector = pattern_bytes(2048, 3);
    mem::DcMemory& m = rig.sys.memory;
    // Video memory's 32-bit path: every word through the map.
    rig.bios.write_sector(m, 0xA5000000, sector.data());
    for (u32 i = 0; i < 2048; i += 4) {
        u32 v;
        std::memcpy(&v, sector.data() + i, 4);
        // ASSERT stops at the first wrong word, where EXPECT could report up to 512.
        ASSERT_EQ(m.read32(0xA5000000 + i), v) << i;
    }
    // The last 1 KiB of RAM: the rest continues in the next mirror, from offset 0.
    rig.bios.write_sector(m, 0x8CFFFC00, sector.data());
    EXPECT_EQ(std::memcmp(rig.ram(0x8CFFFC00), sector.data(), 1024), 0);
    EXPECT_EQ(std::memcmp(rig.ram(0x8C000000), sector.data() + 1024, 1024), 0);
    // Nowhere: the writes are dropped and logged.
    rig.bios.write_sector(m, 0x1F000000, sector.data());
    // The total covers the whole test, so exactly 512 also shows that the two earlier stores
    // caused no fault.
    EXPECT_EQ(m.faults.total, 512u);
}

// Runs the system-call program. Without a disc the drive and misc answers differ.
class SyscallProgram : public ::testing::Test {
protected:
    // The disc has to be opened before boot, which reads from it. The ASSERT leaves only this
    // helper, not the test that called it; the report then stays empty and every later at() fails.
    void run(bool with_disc) {
        if (with_disc) rig.open(disc_fixture(gdrom_spec(2352)).gdi);
        rig.boot();
        rig.load(ORVIK_HLE_SYSCALLS_BIN);
        // Guard bytes placed one flash size (0x20000) into the buffer, to catch a long read that
        // runs past the end.
        std::memset(rig.ram(BUF_C + 0x20000), 0xEE, 16);
        ASSERT_EQ(rig.run(), 0) << "pc " << std::hex << rig.sys.ctx.pc;
        EXPECT_EQ(rig.serial.text, "syscalls: done\n");
        report = rig.report();
    }
    // A missing key fails the test and yields 0xBADBAD, so the caller can go on checking the other
    // keys without touching end().
    u32 at(u32 key) {
        auto it = report.find(key);
        EXPECT_NE(it, report.end()) << "key " << key << " not reported";
        return it == report.end() ? 0xBADBAD : it->second;
    }
    Rig rig;
    std::map<u32, u32> report;
};

TEST_F(SyscallProgram, EveryVectorAndSelector) {
    run(true);
    struct Want {
        u32 key;
        u32 value;
    };
    // K_GD_FN + n is the answer of GD-ROM function n, and K_FL_INFO_* + n belongs to flash
    // partition n.
    const Want wants[] = {
        // system information
        {K_SI_INIT, 0}, {K_SI_SIZE9, 704}, {K_SI_SIZE10, kMinus1}, {K_SI_ADDR, 0x8C000068},
        {K_SI_FN1, kMinus1}, {K_SI_FN7, kMinus1},
        // font
        {K_FONT0, 0xA0100020}, {K_FONT1, 0}, {K_FONT2, 0}, {K_FONT3, kMinus1},
        // flash partition information (5 has none and writes nothing)
        {K_FL_INFO_R0 + 0, 0}, {K_FL_INFO_OFF + 0, 0x1A000}, {K_FL_INFO_SIZE + 0, 0x2000},
        {K_FL_INFO_R0 + 1, 0}, {K_FL_INFO_OFF + 1, 0x18000}, {K_FL_INFO_SIZE + 1, 0x2000},
        {K_FL_INFO_R0 + 2, 0}, {K_FL_INFO_OFF + 2, 0x1C000}, {K_FL_INFO_SIZE + 2, 0x4000},
        {K_FL_INFO_R0 + 3, 0}, {K_FL_INFO_OFF + 3, 0x10000}, {K_FL_INFO_SIZE + 3, 0x8000},
        {K_FL_INFO_R0 + 4, 0}, {K_FL_INFO_OFF + 4, 0x00000}, {K_FL_INFO_SIZE + 4, 0x10000},
        {K_FL_INFO_R0 + 5, kMinus1}, {K_FL_INFO_OFF + 5, 0xDEADBEEF}, {K_FL_INFO_SIZE + 5, 0xDEADBEEF},
        // flash read, write (R0 = length), erase, unknown
        {K_FL_READ, 0}, {K_FL_WRITE_FF, 4}, {K_FL_WRITE_A5, 4}, {K_FL_WRITE_0F, 4}, {K_FL_WRITE_00, 4},
        {K_FL_READ_HUGE, 0}, {K_FL_WRITE_HUGE, 0x20000}, {K_FL_ERASE, 0}, {K_FL_ERASE_OUTSIDE, kMinus1},
        {K_FL_UNKNOWN, kMinus1},
        // miscellaneous
        {K_MISC0, 0x00C0BEBC}, {K_MISC1, 0}, {K_MISC2, 0}, {K_MISC7, 0},
        // the GD-ROM's misc sub-call through both vectors
        {K_GDMISC0, 0}, {K_GDMISC1, 0}, {K_GDMISC2, kMinus1}, {K_GD2MISC0, 0}, {K_GD2MISC1, 0},
        {K_GD2MISC2, kMinus1},
        // GD-ROM functions
        {K_GD_FN + 3, 0}, {K_GD_FN + 4, 0}, {K_DRIVE0, 1}, {K_DRIVE1, 0x80}, {K_GD_FN + 5, 0},
        {K_GD_FN + 6, kMinus1}, {K_GD_FN + 7, kMinus1}, {K_GD_FN + 9, 0}, {K_GD_FN + 10, 0}, {K_GD_FN + 11, 0},
        {K_GD_FN + 12, kMinus1}, {K_GD_FN + 13, kMinus1}, {K_GD_FN + 14, kMinus1}, {K_GD_FN + 99, kMinus1},
        {K_DONE, 1},
    };
    for (const Want& w : wants) EXPECT_EQ(at(w.key), w.value) << "key " << w.key;

    // What the calls wrote.
    const u8* flash = rig.sys.memory.flash;
    EXPECT_EQ(std::memcmp(rig.ram(BUF_A), flash + 0x1A000, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.ram(BUF_A)) + 5, 11), "Dreamcast  ");
    // Writing flash can clear bits but not set them: 0xA5 and then 0x0F on the same bytes leave
    // 0xA5 & 0x0F = 0x05. Writing 0xFF changes nothing.
    const u8 scratch[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x05, 0x05, 0x05, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(flash + FLASH_SCRATCH, scratch, 12), 0);
    EXPECT_EQ(flash[FLASH_SCRATCH + 12], 0xFF);
    // The long read: one flash's worth (partition 1 was erased after it).
    EXPECT_EQ(std::memcmp(rig.ram(BUF_C), flash, 0x18000), 0);
    // Together the two comparisons leave out only 0x18000 to 0x19FFF, where the buffer still holds
    // what was there before the erase.
    EXPECT_EQ(std::memcmp(rig.ram(BUF_C) + 0x1A000, flash + 0x1A000, 0x6000), 0);
    EXPECT_TRUE(std::all_of(rig.ram(BUF_C + 0x20000), rig.ram(BUF_C + 0x20010), [](u8 b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(flash + 0x18000, flash + 0x1A000, [](u8 b) { return b == 0xFF; }));
    EXPECT_TRUE(rig.bios.flash.system_area_valid());
    EXPECT_EQ(rig.bios.sector_mode, (std::array<u32, 4>{0x2000, 0x1000, 0x400, 0x800}));
    EXPECT_EQ(rig.bios.dma_callback, (std::array<u32, 2>{0x33, 0x44}));
    EXPECT_EQ(rig.bios.request_id, -1);  // function 9

    // The program's own calls account for these numbers: gdrom counts the 12 functions listed
    // above, misc the three sub-calls made through each of two vectors, and the six GD-ROM
    // functions that answer -1 split into 4 and 2.
    const std::pair<const char*, u64> counts[] = {
        {"sysinfo", 7},  // one of them the boot set-up's
        {"sysinfo.unknown", 2}, {"font", 4}, {"flashrom", 17}, {"flashrom.unknown", 1}, {"sysmisc", 4},
        {"misc", 6}, {"gdrom", 12}, {"gdrom.streaming_unsupported", 4}, {"gdrom.unknown_fn", 2},
    };
    for (const auto& [name, n] : counts) EXPECT_EQ(rig.counter(name), n) << name;
    // Comparing the sizes also rejects any counter that is not in the list, such as one for an
    // unexpected error.
    EXPECT_EQ(rig.bios.counters.size(), std::size(counts));
}

// The same program with an empty drive: K_MISC2 turns from 0 into -1 and the drive values from 1
// and 0x80 into 7 and 0. K_DONE shows that it still runs to its end.
TEST_F(SyscallProgram, WithoutADisc) {
    run(false);
    EXPECT_EQ(at(K_MISC2), kMinus1);
    EXPECT_EQ(at(K_DRIVE0), 7u);
    EXPECT_EQ(at(K_DRIVE1), 0u);
    EXPECT_EQ(at(K_DONE), 1u);
}

}  // namespace
}  // namespace orvik::test
