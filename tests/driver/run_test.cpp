// The run driver as a program: a probe program (the run driver with the
// translations of probe.s and a probe extension) started as a child process
// with a configuration, a boot file or a disc image, and options; its
// standard output, standard error and exit status are checked.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chd/chd.h"
#include "gdrom/chd_disc.h"
#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "host/sha1.h"
#include "peers/test_relay.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/gdrom/mem_disc.h"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

// Entry points of probe.s.
constexpr u32 kMain = 0x8C010000;
// Does not return by itself in these tests: each run from here is given a frame or time limit.
constexpr u32 kSpin = 0x8C010040;
// Feeds the TA FIFO, so `--stop-on-ta` ends the run at once; without that option it goes on until
// a frame limit.
constexpr u32 kTa = 0x8C010060;
// Reads the unmapped address 0xB4000000 from a function it calls at 0x0C0100C0, so the guest call
// chain has two frames to name.
constexpr u32 kUnmapped = 0x8C010080;
// Ends at the instruction 0xFFFD at 0x8C010442, which the driver reports as unimplemented.
constexpr u32 kFault = 0x8C0100A0;
constexpr u32 kLate = 0x8C0100E0;

using Result = ProgramRun;

// Replaces a file that is already there. Binary mode keeps each newline as one byte, so a text
// read back compares equal on every platform.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::vector<u8> probe_boot_file() { return read_file(ORVIK_PROBE_BIN); }

// Formats an entry for the TOML, as in 0x8C010040: ten characters and the terminator, which fit in
// 16. The driver prints addresses in lower case, so expected messages cannot be built with this.
std::string hex32(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Gives each test its own folder, where `config()` writes the files and `run()` starts the probe
// program. The members are public because the tables of cases below hold plain functions that take
// the fixture and call `config()` and `path()` on it.
class DriverRun : public ::testing::Test {
public:
    // The current test's information exists only while a test is running; gtest constructs the
    // fixture inside that time, so the pointer is not null here.
    DriverRun() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    std::string path(const std::string& name) const { return dir_ / name; }

    // A configuration with the boot file probe.bin beside it (written unless
    // told otherwise), load address 0x8C010000 and link address 0x0C010000.
    std::string config(u32 entry, const std::string& more = "", bool write_boot = true) {
        // With `write_boot` false a probe.bin that is already there stays. A test that needs it
        // absent, or needs something else under that name, has to arrange that itself.
        if (write_boot) write_file(path("probe.bin"), boot_);
        // Each call rewrites the same probe.toml. `disc_table_` goes in front of [binary] as a
        // whole table, while `more` follows the entry key, so bare keys in it belong to [binary]
        // unless it opens a table of its own.
        write_text(path("probe.toml"),
                   "[game]\nid = \"probe\"\ntitle = \"Probe\"\n" + disc_table_ +
                       "[binary]\npath = \"probe.bin\"\nload_address = 0x8C010000\nlink_address = 0x0C010000\n"
                       "entry = " + hex32(entry) + "\n" + more);
        return path("probe.toml");
    }

    // Options and environment assignments ("NAME=value") for one run, in the
    // test's folder; a run that hangs is ended after a minute.
    Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        // The program works in the test's folder, so relative names in `args` and files found
        // through `path()` are the same files.
        return run_program(dir_, ORVIK_DRIVER_PROBE, args, env, 60);
    }

    Result run_entry(u32 entry, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        // `args` is taken by value so that the configuration can be put in front of the caller's
        // options. This rewrites probe.toml and probe.bin on every call; a test that has edited
        // either must use `run()` instead.
        args.insert(args.begin(), {"--config", config(entry)});
        return run(args, env);
    }

    // The bytes the driver was translated from. Tests take the expected hash and size from here,
    // and derive altered boot files from copies.
    std::vector<u8> boot_ = probe_boot_file();
    // Empty for no [disc] table, otherwise the complete table with its header and a final newline.
    // It takes effect at the next `config()`, so set it first.
    std::string disc_table_;
    TempDir dir_;
};

// The end-of-run report's blocks, in order.
const char* const kReportBlocks[] = {
    "stop: ", "guest: ", "host: ", "interrupts delivered: ", "task-switching RTEs: ", "syscalls:",
    "GD-ROM sectors read: ", "PVR: ", "maple frames by recipient:", "maple frames by command:", "maple: ",
    "ch2 DMA: ", "image bytes changed in RAM: ", "G2 DMA: ", "AICA: ", "holly: ", "untranslated call targets: ",
    "unmapped memory accesses: ",
};

// Checks that each block starts a line and comes after the one before it. `at` is 0 until the
// first block is found and then lies just past the newline in front of the last block found. A
// failed ASSERT leaves only this function, not the test that called it.
void expect_blocks_in_order(const std::string& report) {
    size_t at = 0;
    for (const char* block : kReportBlocks) {
        // Searching for the newline together with the name rejects a name in the middle of a line.
        // The search resumes at the newline before the current block, which cannot match again
        // because no name in the list begins with the one before it.
        const size_t found = report.find(std::string("\n") + block, at == 0 ? 0 : at - 1);
        // The report's very first line has no newline before it, so it is matched at position 0
        // instead. `at` then becomes 1, and the next search starts at 1 - 1 = 0.
        const bool first = at == 0 && report.rfind(block, 0) == 0;
        ASSERT_TRUE(first || found != std::string::npos) << "block " << block << " missing or out of order";
        at = first ? 1 : found + 1;
    }
}

// Takes the number after the first parenthesis that follows "guest: ", from the report alone or
// from the whole of standard output. Output without a guest line gives 0, which the callers' lower
// bounds reject.
unsigned long long cycles_of(const std::string& out) {
    const size_t at = out.find("guest: ");
    if (at == std::string::npos) return 0;
    const size_t open = out.find('(', at);
    // The conversion stops at the first character that is not a digit, so the unit after the
    // number does no harm.
    return std::strtoull(out.c_str() + open + 1, nullptr, 10);
}

TEST_F(DriverRun, ExtractedBootFileBootsPrintsSerialOutputAndTheReport) {
    const Result r = run_entry(kMain, {"--report", "report.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string report = read_text(path("report.txt"));
    // The file holds exactly what standard output shows as the report, which
    // follows the ARM7 pc histogram line.
    ASSERT_EQ(r.out.rfind("ARM7 pc histogram (per sample tick):", 0), 0u) << r.out;
    // The report must start directly after the first line. An empty report would be found at
    // position 0 and so fail here too.
    ASSERT_EQ(r.out.find(report), r.out.find('\n') + 1) << r.out;
    // The checks on single lines below say nothing about order; this one fixes the sequence of the
    // whole report.
    expect_blocks_in_order(report);
    EXPECT_EQ(report.rfind("stop: returned from the entry function\n", 0), 0u);
    EXPECT_GT(cycles_of(report), 0u);
    EXPECT_NE(report.find("syscalls: sysinfo=1\n"), std::string::npos);
    // The guest bumped one word of its image.
    EXPECT_NE(report.find("image bytes changed in RAM: 1 range(s)\n  0x0c010600..0x0c010601 (1 bytes)\n"),
              std::string::npos);
    // Two call targets without a translation: one in the image where it was
    // linked, one a copy of image bytes.
    EXPECT_NE(report.find("untranslated call targets: 2\n"), std::string::npos);
    // The target keeps the address the guest called, 0x8C..., while the caller is given in link
    // space, 0x0C....
    EXPECT_NE(report.find("  0x8c010100 called from 0x0c010004\n"), std::string::npos);
    // The first target is cured by listing it under [functions]; the second, being a copy, needs a
    // relocation. The report must tell the two apart.
    EXPECT_NE(report.find("  0x8c010100: in the image, 1280 bytes of it, but discovery never reached it (add to "
                          "[functions] extra)\n"),
              std::string::npos);
    EXPECT_NE(report.find("  0x8c004000: bytes match the image at 0x0c010200 for 64 bytes (relocation source = "
                          "0x0c010200, dest = 0x8c004000)\n"),
              std::string::npos);
    EXPECT_NE(report.find("unmapped memory accesses: 0\n"), std::string::npos);
    // No adapter and no memory card: neither line.
    EXPECT_EQ(report.find("BBA:"), std::string::npos);
    EXPECT_EQ(report.find("memory card:"), std::string::npos);
    // After the report: the suggestions, then the serial output.
    const size_t relocations = r.out.find("run-time copies of image code below the load address");
    const size_t entries = r.out.find("call targets discovery never reached (--suggest-config FILE writes this");
    // "hello from the guest" with its newline is 21 bytes and "R" with its newline 2, which makes
    // the 23 in the heading. The last newline here is the blank line after the block.
    const size_t serial = r.out.find("serial output (23 bytes):\nhello from the guest\nR\n\n");
    // `npos` is the largest `size_t`, so a strictly rising chain whose last member is not `npos`
    // proves that all three texts were found, as well as their order.
    EXPECT_LT(report.size() - 1, relocations);
    EXPECT_LT(relocations, entries);
    EXPECT_LT(entries, serial);
    EXPECT_NE(serial, std::string::npos) << r.out;
}

// A disc image whose data track carries the boot file (and an IP.BIN naming
// it), in each of the three forms.
enum class Form { Gdi, Cue, Chd };

// Returns the path of the image to put in the configuration. The CUE form holds one data track
// from sector 0; the other two share a three-track layout with the boot file in the last track,
// the CHD being converted from the GDI sheet with chdman, which therefore must be on the PATH.
std::string disc_of(const std::vector<u8>& boot, Form form, const TempDir& dir) {
    DiscSpec spec;
    TrackSpec data;
    data.kind = TrackSpec::Kind::Iso;
    data.files = {{"1ST_READ.BIN", boot}, {"README.TXT", {'h', 'i', '\n'}}};
    data.boot_name = "1ST_READ.BIN";
    if (form == Form::Cue) {
        data.lba = 0;
        data.sector_size = 2352;
        spec.tracks = {data};
        return disc_fixture(spec).cue;
    }
    // This track is a data track with a file system as well, but has no boot file in it. A driver
    // that took the first data track it met would find nothing to boot.
    TrackSpec low;
    low.kind = TrackSpec::Kind::Iso;
    low.lba = 0;
    low.sector_size = 2352;
    low.sectors = 300;
    low.files = {{"README.TXT", {'l', 'o', 'w', '\n'}}};
    TrackSpec audio;
    audio.kind = TrackSpec::Kind::Audio;
    audio.lba = 300;
    audio.sectors = 300;
    // 45000 is where the high-density area of a GD-ROM starts. The first two tracks cover sectors
    // 0 to 599, which leaves a gap before it.
    data.lba = 45000;
    data.sector_size = 2352;
    spec.tracks = {low, audio, data};
    const Fixture& fx = disc_fixture(spec);
    if (form == Form::Gdi) return fx.gdi;
    const std::string chd = dir / "disc.chd";
    std::string log;
    // `-f` lets a test convert again over an existing disc.chd, and `2>&1` brings chdman's
    // complaints into `log`. ADD_FAILURE is used because ASSERT and FAIL cannot appear in a
    // function that returns a value; the path is returned all the same, with the test already
    // marked as failed.
    if (run_command("chdman createcd -f -i " + shell_quote(fx.gdi) + " -o " + shell_quote(chd) + " 2>&1", &log) != 0) {
        ADD_FAILURE() << "chdman: " << log;
    }
    return chd;
}

// `DriverRun` is already a gtest fixture, so only the parameter interface is added; deriving from
// `TestWithParam` would bring in `Test` a second time.
class DiscBoot : public DriverRun, public ::testing::WithParamInterface<Form> {};

TEST_P(DiscBoot, BootFileOffTheDiscWithItsHashChecked) {
    const std::string image = disc_of(boot_, GetParam(), dir_);
    // The hash is taken from the same bytes that went onto the disc, so the check must pass
    // whichever way the sectors are stored.
    disc_table_ = "[disc]\nimage = \"" + image + "\"\nsha1_1st_read = \"" + sha1_hex(boot_) + "\"\n";
    // No extracted boot file: it comes off the disc.
    const Result r = run({"--config", config(kMain, "", false)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stop: returned from the entry function\n"), std::string::npos);
    EXPECT_NE(r.out.find("serial output (23 bytes):\nhello from the guest\nR\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, DiscBoot, ::testing::Values(Form::Gdi, Form::Cue, Form::Chd),
                         [](const auto& info) {
                             // gtest builds the test names from this text, so each form needs a
                             // different one, made of letters and digits only.
                             return std::string(info.param == Form::Gdi ? "Gdi" : info.param == Form::Cue ? "Cue" : "Chd");
                         });

// Status 3 is kept for a disc that is readable but holds another build of the program; other
// start-up failures give 2. The check applies to a boot file taken off the disc, and only if a
// hash is configured.
TEST_F(DriverRun, BootFileHashDecidesWhetherTheDiscMayRun) {
    std::vector<u8> other = boot_;
    // The changed byte is in data, not code, so the altered program still runs to its end. The
    // case without a hash depends on that, as it expects status 0 and the guest's greeting.
    other.back() ^= 0x01;  // one byte of the last data word
    const std::string good = sha1_hex(boot_);
    std::string upper = good;
    // `std::toupper` is defined only for values an unsigned char can hold, hence the inner cast.
    // The hash stays the same number, and the case shows that it is compared as text.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        const std::vector<u8>* on_disc;
        std::string hash;
        bool extracted;
        int status;
    };
    // In the last case the disc holds the altered file and the hash does not match it, yet the run
    // succeeds: with probe.bin present, the disc's boot file is not the one checked or run.
    const Case cases[] = {
        {"one byte differs", &other, good, false, 3},
        {"hash in upper case", &boot_, upper, false, 3},
        {"no hash configured", &other, "", false, 0},
        {"an extracted boot file wins", &other, good, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = disc_of(*c.on_disc, Form::Gdi, dir_);
        disc_table_ = "[disc]\nimage = \"" + image + "\"\n";
        if (!c.hash.empty()) disc_table_ += "sha1_1st_read = \"" + c.hash + "\"\n";
        // `config()` leaves an existing probe.bin alone, and a file there wins over the disc, so
        // one left behind would hide the hash check.
        fs::remove(path("probe.bin"));
        const Result r = run({"--config", config(kMain, "", c.extracted)});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 3) {
            // Both hashes appear as they are: the disc's in lower case as computed, the configured
            // one as it was written, so the upper-case message shows the same digits twice.
            EXPECT_EQ(r.err, "disc: 1ST_READ.BIN has SHA-1 " + sha1_hex(*c.on_disc) + ", but this build was made from " +
                                 c.hash +
                                 ".\nThis is a different release or revision of the game; it cannot run here.\n");
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find("hello from the guest"), std::string::npos);
        }
    }
}

// Every start-up failure: one message on standard error, status 2, nothing
// run.
TEST_F(DriverRun, StartUpFailuresNameWhatIsWrong) {
    // `setup` is a function and not a ready list because making the arguments also makes files. It
    // has to run after the leftovers of the case before are gone.
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(DriverRun&)> setup;  // the arguments
        // A message that ends in a newline must be the whole output; one that does not is compared
        // only as its beginning, for texts whose tail is not fixed here.
        std::string message;  // the whole of standard error
        std::vector<std::string> env = {};
    };
    // Both helpers return a function that runs later, inside the loop, so they capture their
    // parameters by value; references would be dangling by then.
    auto cfg = [](u32 entry, const std::string& more = "") {
        return [entry, more](DriverRun& t) { return std::vector<std::string>{"--config", t.config(entry, more)}; };
    };
    auto with = [](std::vector<std::string> extra) {
        return [extra](DriverRun& t) {
            std::vector<std::string> a{"--config", t.config(kMain)};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
    };
    // The boot file is named with the folder of the configuration, as `config()` returned it,
    // while names given as options appear in the messages just as they were typed.
    const std::string dir = dir_.path();
    const Case cases[] = {
        {"configuration missing", [](DriverRun&) { return std::vector<std::string>{"--config", "none.toml"}; },
         "cannot open none.toml\n"},
        {"disc image missing", with({"--disc", "none.gdi"}), "disc: "},
        {"configuration a FIFO",
         [](DriverRun& t) {
             ::mkfifo(t.path("fifo").c_str(), 0600);
             // Opening a FIFO for reading normally waits for a writer, and none comes here. The
             // driver has to look at the kind of file first, or the run would hang until the
             // minute is up.
             return std::vector<std::string>{"--config", "fifo"};
         },
         "cannot open fifo: not a regular file\n"},
        {"configuration a device", [](DriverRun&) { return std::vector<std::string>{"--config", "/dev/zero"}; },
         "cannot open /dev/zero: not a regular file\n"},
        {"disc image a FIFO",
         [](DriverRun& t) {
             ::mkfifo(t.path("fifo.gdi").c_str(), 0600);
             return std::vector<std::string>{"--config", t.config(kMain), "--disc", "fifo.gdi"};
         },
         "disc: cannot open fifo.gdi: not a regular file\n"},
        {"no boot file and no disc",
         [](DriverRun& t) { return std::vector<std::string>{"--config", t.config(kMain, "", false)}; },
         "cannot read " + dir + "/probe.bin\n"},
        {"boot file is a FIFO",
         [](DriverRun& t) {
             // The configuration is written first and without the boot file, so that the FIFO can
             // take the name probe.bin.
             const std::string c = t.config(kMain, "", false);
             ::mkfifo(t.path("probe.bin").c_str(), 0600);
             return std::vector<std::string>{"--config", c};
         },
         "cannot read " + dir + "/probe.bin: not a regular file\n"},
        {"boot file larger than main RAM",
         [](DriverRun& t) {
             const std::string c = t.config(kMain, "", false);
             // `resize_file` needs an existing file, so an empty one is made first.
             std::ofstream(t.path("probe.bin")).close();
             // 20 << 20 is 20971520 bytes. Main RAM ends at 0x8D000000, and 0x8D000000 -
             // 0x8C010000 = 0xFF0000, the 16711680 bytes in the message.
             fs::resize_file(t.path("probe.bin"), 20u << 20);  // sparse
             return std::vector<std::string>{"--config", c};
         },
         dir + "/probe.bin: 20971520 bytes do not fit in main RAM from 0x8c010000 (16711680 bytes to its end)\n"},
        {"boot image runs past the end of RAM from its load address",
         [](DriverRun& t) {
             // Here the file has its usual size and the load address is what makes it too large:
             // 0x8D000000 - 0x8CFFFC00 = 0x400, so 1024 bytes are left.
             const std::string c = t.config(kMain, "", true);
             // Loaded 1 KiB below the end of RAM.
             std::string text = read_text(c);
             // Has to match the text `config()` writes, letter for letter. If it is not found,
             // `find` gives `npos` and `replace` throws, so a change to the layout there must be
             // repeated here.
             const std::string from = "load_address = 0x8C010000\nlink_address = 0x0C010000";
             text.replace(text.find(from), from.size(), "load_address = 0x8CFFFC00\nlink_address = 0x0CFFFC00");
             write_text(c, text);
             return std::vector<std::string>{"--config", c};
         },
         dir + "/probe.bin: " + std::to_string(boot_.size()) +
             " bytes do not fit in main RAM from 0x8cfffc00 (1024 bytes to its end)\n"},
        {"--mod without a disc", with({"--mod", "mods"}), "--mod needs a disc image (--disc or [disc] image)\n"},
        {"--flash missing", with({"--flash", "none.bin"}), "--flash none.bin: expected 131072 bytes, got 0\n"},
        {"--flash of the wrong size",
         [](DriverRun& t) {
             write_file(t.path("small.bin"), std::vector<u8>(100, 0xFF));
             return std::vector<std::string>{"--config", t.config(kMain), "--flash", "small.bin"};
         },
         "--flash small.bin: expected 131072 bytes, got 100\n"},
        {"--flash larger than flash",
         [](DriverRun& t) {
             std::ofstream(t.path("big.bin")).close();
             // 1 << 30 is the 1073741824 of the message. The size alone must decide, without the
             // contents being loaded.
             fs::resize_file(t.path("big.bin"), 1u << 30);  // sparse, never read
             return std::vector<std::string>{"--config", t.config(kMain), "--flash", "big.bin"};
         },
         "--flash big.bin: expected 131072 bytes, got 1073741824\n"},
        {"--flash a FIFO",
         [](DriverRun& t) {
             ::mkfifo(t.path("fifo").c_str(), 0600);
             return std::vector<std::string>{"--config", t.config(kMain), "--flash", "fifo"};
         },
         "--flash fifo: not a regular file\n"},
        {"memory card missing with --no-create-vmu", with({"--vmu", "card.bin", "--no-create-vmu"}),
         "no memory card at card.bin (drop --no-create-vmu to make one)\n"},
        {"memory card not creatable", with({"--vmu", "no/such/folder/card.bin"}),
         "cannot create a memory card at no/such/folder/card.bin: "},
        {"memory card of the wrong size",
         [](DriverRun& t) {
             // The contents are compared again after the loop, to show that a refused file is not
             // overwritten.
             write_file(t.path("notes.txt"), std::vector<u8>(1000, 'x'));
             return std::vector<std::string>{"--config", t.config(kMain), "--vmu", "notes.txt"};
         },
         "notes.txt is not a memory card image: a card is exactly 131072 bytes.\nRefusing to touch it. Point --vmu at "
         "a card, or at a path that does not exist yet and one will be made.\n"},
        {"memory card unreadable",
         [](DriverRun& t) {
             fs::create_directories(t.path("folder"));
             return std::vector<std::string>{"--config", t.config(kMain), "--vmu", "folder"};
         },
         "cannot read the memory card image folder: not a regular file"},
        {"memory card a link loop",
         [](DriverRun& t) {
             // The first argument is the target and the second the link. A relative target is
             // looked up in the link's own folder, so the link points to itself and opening it
             // fails in the system.
             fs::create_symlink("loop.bin", t.path("loop.bin"));
             return std::vector<std::string>{"--config", t.config(kMain), "--vmu", "loop.bin"};
         },
         "cannot read the memory card image loop.bin: Too many levels of symbolic links"},
        {"write hash not writable", with({"--write-hash", "no/such/folder/h.txt"}),
         "cannot write no/such/folder/h.txt\n"},
        {"write log not writable", with({"--write-log", "no/such/folder/l.txt"}),
         "cannot write no/such/folder/l.txt\n"},
        // No display to open the window on: the window's own reason.
        {"window without a display", with({"--window"}), "window: SDL_Init: x11 not available\n",
         {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}},
        {"no translated entry", cfg(0x8C010100), "no translated function at entry 0x8c010100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share these names. `mkfifo` fails on a name in use, a FIFO left as probe.bin could
        // block the next `config()` that writes there, and card.bin must not exist for the
        // `--no-create-vmu` case. Removing a name that does not exist is no error.
        for (const char* leftover : {"probe.bin", "fifo", "fifo.gdi", "card.bin"}) fs::remove(path(leftover));
        const Result r = run(c.setup(*this), c.env);
        EXPECT_EQ(r.status, 2);
        if (c.message.back() == '\n') {
            EXPECT_EQ(r.err, c.message);
        } else {
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        }
        // A report would mean that the guest had been started before the failure was noticed.
        EXPECT_EQ(r.out.find("stop:"), std::string::npos);
    }
    // The file that is not a card was left as it was.
    EXPECT_EQ(read_file(path("notes.txt")), std::vector<u8>(1000, 'x'));
}

// The tracks of a disc held in memory, written out with a GDI sheet.
std::string gdi_of(MemDisc& disc, const std::string& dir) {
    // The sheet starts with the number of tracks; each following line gives the number, first
    // sector, type (4 for data, 0 for audio), sector size, file name and offset in the file.
    std::string sheet = std::to_string(disc.tracks.size()) + "\n";
    for (const gdrom::Track& t : disc.tracks) {
        const std::string name = "track" + std::to_string(t.number) + ".bin";
        const u8* bytes = disc.stored(t.start);
        // The track's sectors lie one after another from `bytes`. `size_t{}` widens the count
        // before the multiplication, so the byte count is not computed in 32 bits.
        write_file(dir + "/" + name, std::vector<u8>(bytes, bytes + size_t{t.count} * t.sector_size));
        sheet += std::to_string(t.number) + " " + std::to_string(t.start) + " " + (t.data ? "4" : "0") + " " +
                 std::to_string(t.sector_size) + " " + name + " 0\n";
    }
    // Track files and sheet have the same names on every call, so a second disc in the same folder
    // replaces the first.
    write_text(dir + "/hand.gdi", sheet);
    return dir + "/hand.gdi";
}

// A disc whose boot file cannot be read says why, after the line that says
// there is none.
TEST_F(DriverRun, DamagedDiscSaysWhyThereIsNoBootFile) {
    const std::string line = "disc: no boot file in the image's filesystem: ";
    struct Case {
        const char* what;
        // Alters a well-formed disc by writing folder sectors anew. The sizes are only claims in
        // the folder entries: 17 << 20 gives the 17825792 bytes of the message without a file that
        // large.
        std::function<void(HandIso&)> damage;
        std::string reason;  // before " in " and the image's path
    };
    const Case cases[] = {
        {"not on the disc", [](HandIso& iso) { iso.folder(HandIso::kRoot, HandIso::kRoot, {{45030, 100, false, "OTHER.BIN;1"}}); },
         "no file 1ST_READ.BIN in the ISO 9660 file system"},
        {"over the limit",
         [](HandIso& iso) { iso.folder(HandIso::kRoot, HandIso::kRoot, {{45030, 17u << 20, false, "1ST_READ.BIN;1"}}); },
         "boot file 1ST_READ.BIN is 17825792 bytes, more than 16 MiB"},
        {"a folder loop",
         [](HandIso& iso) { iso.folder(HandIso::kRoot, HandIso::kRoot, {{HandIso::kRoot, 2048, true, "LOOP"}}); },
         "folder LOOP reuses directory sector 45020 (a loop in the folder tree)"},
        {"nested too deep",
         [](HandIso& iso) {
             // Eighteen folders in a chain, each in a sector of its own. That goes past the limit
             // of 16 without using a sector twice, which would be reported as a loop instead.
             for (u32 i = 0; i < 18; ++i) {
                 const u32 at = HandIso::kRoot + i;
                 // The second argument is the parent. The root is its own parent, as ISO 9660 has
                 // it; every other folder's parent is one sector earlier.
                 iso.folder(at, i == 0 ? at : at - 1, {{at + 1, 2048, true, "D"}});
             }
         },
         "folders nested deeper than 16 levels at D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh disc for each case, so one kind of damage cannot show through in the next.
        HandIso iso;
        c.damage(iso);
        const std::string image = gdi_of(iso.disc, dir_.path());
        disc_table_ = "[disc]\nimage = \"" + image + "\"\n";
        // No probe.bin is ever written in this test, so the driver has to turn to the disc for the
        // boot file.
        const Result r = run({"--config", config(kMain, "", false)});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, line + c.reason + " in " + image + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A CHD whose hunk holding the boot file fails its check: the hunk's fault
// is part of the reason.
TEST_F(DriverRun, ChdHunkThatFailsItsCheckIsNamed) {
    const std::string image = disc_of(boot_, Form::Chd, dir_);
    // Which hunk holds the boot file's first sector, and where its data lies.
    std::string error;
    // The disc is opened here with the same reader the driver is built on, to find where the boot
    // file's bytes are stored instead of fixing offsets that depend on how chdman compressed them.
    std::unique_ptr<gdrom::Disc> disc = gdrom::open_disc(image, error);
    ASSERT_TRUE(disc) << error;
    std::vector<gdrom::IsoEntry> listing;
    ASSERT_TRUE(gdrom::list_iso9660(*disc, listing, &error)) << error;
    const auto boot = std::find_if(listing.begin(), listing.end(), [](const gdrom::IsoEntry& e) { return e.path == "1ST_READ.BIN"; });
    ASSERT_NE(boot, listing.end());
    // Casting to a reference throws if the image was not opened as a CHD, so no null check is
    // needed.
    auto& chd = dynamic_cast<gdrom::ChdDisc&>(*disc);
    const gdrom::ChdTrack* track = nullptr;
    for (const gdrom::ChdTrack& t : chd.chd_tracks) {
        // The range is half-open: the sector just past a track's last one belongs to the next
        // track, if to any.
        if (t.start <= boot->lba && boot->lba < t.start + t.count) track = &t;
    }
    ASSERT_NE(track, nullptr);
    // `frame` is where the track begins within the CHD, counted in frames. For instance, with a
    // track at frame 600 and 8 frames to a hunk, a sector 20 into the track is in hunk (20 + 600)
    // / 8 = 77.
    const u32 hunk = (boot->lba - track->start + track->frame) / chd.frames_per_hunk;
    const chd::MapEntry entry = chd.chd.map_entry(hunk);
    // The offset and length below are used as the place of the hunk's own bytes, so the test
    // accepts only the two kinds for which it takes them that way.
    ASSERT_TRUE(entry.kind == chd::HunkKind::Codec || entry.kind == chd::HunkKind::Raw);
    // Closes the image before it is rewritten. `track` and `chd` are dangling from here on; `boot`
    // points into `listing`, and `hunk` and `entry` are values, so these remain usable.
    disc.reset();
    std::vector<u8> bytes = read_file(image);
    // XOR with a value other than zero is certain to change the byte. The middle of the stored
    // data is hit, and `at()` throws if the map entry pointed past the end of the file.
    bytes.at(entry.offset + entry.length / 2) ^= 0x55;
    write_file(image, bytes);

    disc_table_ = "[disc]\nimage = \"" + image + "\"\n";
    const Result r = run({"--config", config(kMain, "", false)});
    EXPECT_EQ(r.status, 2);
    // Stops after the hunk's number because the fault itself is not fixed here; the closing part
    // with the image's path is checked separately.
    const std::string want = "disc: no boot file in the image's filesystem: cannot read sector " +
                             std::to_string(boot->lba) + " of 1ST_READ.BIN (hunk " + std::to_string(hunk);
    EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(") in " + image + "\n"), std::string::npos) << r.err;
}

// Each way a run stops, with its exit status.
TEST_F(DriverRun, StopReasons) {
    struct Case {
        const char* what;
        u32 entry;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* reason;
        int status;
        // If empty, standard error must be empty too; otherwise the text may stand anywhere in it.
        std::string err;  // standard error holds this
    };
    // Limits count as success, with one exception: under `--stop-on-ta` a run that reaches its
    // limit without TA data gives 1. A fault gives 1 with or without that option.
    // ORVIK_STOP_ON_UNMAPPED takes effect by being set, even to nothing.
    const Case cases[] = {
        {"entry returns", kMain, {}, {}, "returned from the entry function", 0, ""},
        {"frame limit", kSpin, {"--max-frames", "3"}, {}, "frame limit", 0, ""},
        {"time limit", kSpin, {"--max-seconds", "1"}, {}, "time limit", 0, ""},
        {"first TA data", kTa, {"--stop-on-ta"}, {}, "first TA FIFO data", 0, ""},
        {"--stop-on-ta without TA data", kSpin, {"--stop-on-ta", "--max-frames", "2"}, {}, "frame limit", 1, ""},
        {"TA data without --stop-on-ta", kTa, {"--max-frames", "2"}, {}, "frame limit", 0, ""},
        {"unmapped access, stopping",
         kUnmapped,
         {},
         {"ORVIK_STOP_ON_UNMAPPED="},
         "first unmapped memory access",
         0,
         "unmapped read32 of 0xb4000000 at frame 0: pc 0x0c0100c2 pr 0x0c010088 r15 0x8c00f3fc\n"},
        {"unmapped access, reported by the watchdog",
         kUnmapped,
         {"--max-frames", "2"},
         {},
         "frame limit",
         0,
         "first unmapped access by frame 0 (0.000 guest s):"},
        {"fault", kFault, {}, {}, "fault", 1, "fault: unimplemented instruction 0xfffd at 0x8c010442 (hooks at fault: "},
        {"fault with --stop-on-ta", kFault, {"--stop-on-ta"}, {}, "fault", 1, "fault: unimplemented instruction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run_entry(c.entry, c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The newline after the reason makes the match cover the whole reason and not just its
        // beginning.
        EXPECT_NE(r.out.find(std::string("stop: ") + c.reason + "\n"), std::string::npos) << r.out;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

TEST_F(DriverRun, LimitsStopAtTheFirstWatchdogTickPastThem) {
    const Result frames = run_entry(kSpin, {"--max-frames", "3"});
    EXPECT_NE(frames.out.find(", 3 frames, pc "), std::string::npos) << frames.out;
    const Result seconds = run_entry(kSpin, {"--max-seconds", "1"});
    const unsigned long long cycles = cycles_of(seconds.out);
    // The guest clock runs at 200 MHz, so one second is 200000000 cycles.
    EXPECT_GE(cycles, 200000000ull);
    // With about 15734 lines a second, one line takes about 12711 cycles. A watchdog that looks
    // once a line therefore stops less than 13000 cycles late.
    EXPECT_LT(cycles, 200000000ull + 13000);  // within one line period
}

TEST_F(DriverRun, UnmappedAccessNamesTheTranslatedFramesOnTheStack) {
    // Stopping at the access makes the hook print the registers and the call chain while the
    // guest's stack still shows how it got there.
    const Result r = run_entry(kUnmapped, {}, {"ORVIK_STOP_ON_UNMAPPED=1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("  r0  "), std::string::npos);
    EXPECT_NE(r.err.find("  r12 "), std::string::npos);
    EXPECT_NE(r.err.find("  guest call chain (innermost first):\n    fn_0c0100c0\n    fn_0c010080\n"),
              std::string::npos)
        << r.err;
    // Reported once, by the hook: the watchdog has nothing more to say.
    EXPECT_EQ(r.err.find("first unmapped access by frame"), std::string::npos);
    // The tally gives the address, the kind of access (a read of 4 bytes) and how often it
    // happened.
    EXPECT_NE(r.out.find("unmapped memory accesses: 1\n0xb4000000 r4 x1\n"), std::string::npos) << r.out;
}

TEST_F(DriverRun, WatchdogReportsTheFirstUnmappedAccessAndTheRunGoesOn) {
    // Without the stop variable the access is only counted. The watchdog reports it later, and the
    // run still reaches its frame limit with status 0.
    const Result r = run_entry(kUnmapped, {"--max-frames", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("first unmapped access by frame 0 (0.000 guest s): pc "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n  read4 0xb4000000 x1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("serial output"), std::string::npos);
}

// The guest's floating-point mode holds only while guest code runs: start-up,
// the hooks and the stop run in the host's default mode.
TEST_F(DriverRun, FloatingPointModeIsTheGuestsOnlyWhileItRuns) {
    // `--probe` makes the extension print the floating-point mode it finds in each hook. 0x0 is
    // the host's default; the last line also gives the mode seen at the guest's entry.
    const Result r = run_entry(kSpin, {"--probe", "--max-frames", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("probe: on_start fp 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("probe: on_vblank fp 0x0\n"), std::string::npos);
    // The boot FPSCR rounds toward zero and flushes denormals: mode 0x101.
    EXPECT_NE(r.out.find("probe: on_stop \"frame limit\" fp 0x0, entry fp 0x101\n"), std::string::npos);
}

// The guest clock runs ahead of the devices when the run ends: the report's
// device reads must not catch them up (the watchdog would throw its frame
// limit outside the run, the per-vblank hook would reach the extensions after
// their on_stop).
TEST_F(DriverRun, ReportsAfterTheRunFireNoEvents) {
    // The limit of one frame gives the watchdog something to throw if a late event did fire, and
    // `--probe` would print any vblank hook that ran.
    const Result r = run_entry(kLate, {"--probe", "--max-frames", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stop: returned from the entry function\n"), std::string::npos);
    EXPECT_NE(r.out.find("unmapped memory accesses: 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("on_vblank"), std::string::npos) << r.out;
}

// The button script holds each named button for 8 frames from its frame;
// pieces with an unknown name or without "@" do nothing.
TEST_F(DriverRun, PressScriptHoldsButtonsForEightFrames) {
    // The last two pieces are the ones to ignore: "A" is not a known name, since names are in
    // lower case, and "b15" has no "@".
    const Result r = run_entry(kSpin, {"--max-frames", "40", "--press", "a@10,start@20,A@5,b15"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("serial output (");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Skips the rest of the heading line. The guest prints one line for each change of the
    // buttons, and the blank line after the serial output ends the loop.
    std::istringstream lines(r.out.substr(r.out.find('\n', at) + 1));
    std::vector<std::pair<unsigned, unsigned>> changes;  // buttons, guest frame
    std::string line;
    while (std::getline(lines, line) && !line.empty()) {
        unsigned buttons = 0;
        unsigned frame = 0;
        // Both numbers are hexadecimal, the frame included, so reading it as decimal would give
        // wrong distances from frame 10 on.
        ASSERT_EQ(std::sscanf(line.c_str(), "%x@%x", &buttons, &frame), 2) << line;
        changes.emplace_back(buttons, frame);
    }
    // The first read, all released; then A and Start, each for 8 frames and
    // 10 frames apart, as the script's frames are.
    ASSERT_EQ(changes.size(), 5u) << r.out;
    // A pressed button is a cleared bit: 0xFFFB has bit 2 clear for A, 0xFFF7 has bit 3 clear for
    // Start. By the script, A is held from frame 10 and let go at 18, Start from 20 to 28. The
    // guest keeps its own frame count, so only differences are compared.
    EXPECT_EQ(changes[0].first, 0xFFFFu);
    EXPECT_EQ(changes[1].first, 0xFFFBu);
    EXPECT_EQ(changes[2].first, 0xFFFFu);
    EXPECT_EQ(changes[2].second - changes[1].second, 8u);
    EXPECT_EQ(changes[3].first, 0xFFF7u);
    EXPECT_EQ(changes[4].first, 0xFFFFu);
    EXPECT_EQ(changes[4].second - changes[3].second, 8u);
    EXPECT_EQ(changes[3].second - changes[1].second, 10u);
}

TEST_F(DriverRun, SuggestedConfigurationPastedInLeavesNothingToSuggest) {
    const std::string cfg = config(kMain);
    const Result first = run({"--config", cfg, "--suggest-config", "suggested.toml"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("wrote suggested.toml: config to paste into the game's TOML, then rebuild\n"),
              std::string::npos);
    // With --suggest-config the entries are not printed a second time.
    EXPECT_EQ(first.out.find("call targets discovery never reached"), std::string::npos);
    const std::string suggested = read_text(path("suggested.toml"));
    // Compared as a whole, because the file is meant to be pasted unchanged: the comments, the
    // order of the tables and the spelling of the numbers are all part of what the user gets.
    EXPECT_EQ(suggested,
              "# Suggested by " ORVIK_DRIVER_PROBE " from a run that stopped: returned from the entry function.\n"
              "# Call targets this run reached that the translator had not found. Paste into the game's\n"
              "# TOML, rebuild, and run again: each one seeds discovery, which usually finds more than\n"
              "# the one function. Addresses are in link space, which is what [functions] expects.\n"
              "[functions]\n"
              "extra = [0x0C010100]  # called 1 time\n"
              "\n"
              "# Regions the program copied out of the image and ran from somewhere else.\n"
              "  [[relocations]]  # RAM 0x8c004000 reproduces image 0x0c010200 for 64 bytes\n"
              "  source = 0x0C010200\n"
              "  size = 0x40\n"
              "  dest = 0x8C004000\n");

    // The old text is read before the file is opened for writing, as arguments are evaluated
    // before the call. Appending works because [functions] opens a new table after the keys of
    // [binary].
    write_text(cfg, read_text(cfg) + suggested);
    // `run()` and not `run_entry()`, which would write the configuration anew and lose what was
    // pasted.
    const Result again = run({"--config", cfg, "--suggest-config", "suggested.toml"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("wrote suggested.toml: nothing to add\n"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("run-time copies"), std::string::npos);
    EXPECT_EQ(read_text(path("suggested.toml")),
              "# Suggested by " ORVIK_DRIVER_PROBE " from a run that stopped: returned from the entry function.\n"
              "# Nothing to add: every call target this run reached was already translated.\n");
}

TEST_F(DriverRun, MemoryCardIsMadeOnceAndThenLoaded) {
    const Result made = run_entry(kMain, {"--vmu", "card.bin"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out.rfind("memory card card.bin: created, formatted and empty\n", 0), 0u) << made.out;
    EXPECT_EQ(fs::file_size(path("card.bin")), 131072u);
    EXPECT_NE(made.out.find("\nmemory card: 0 block reads, 0 block writes, 0 media-info reads, 0 screen writes\n"),
              std::string::npos);
    // The same name now refers to an existing card, so the line says "formatted" without
    // "created".
    const Result loaded = run_entry(kMain, {"--vmu", "card.bin"});
    EXPECT_EQ(loaded.out.rfind("memory card card.bin: formatted\n", 0), 0u) << loaded.out;
}

TEST_F(DriverRun, StartUpLinesForFlashModsSoundAndOnlinePlay) {
    // 131072 bytes is the one size `--flash` accepts, and 0xFF is the value of erased flash.
    std::vector<u8> flash(131072, 0xFF);
    write_file(path("flash.bin"), flash);
    // A mod folder replacing the boot file on the disc: the boot file that
    // is checked and run is the disc's own.
    const std::string image = disc_of(boot_, Form::Cue, dir_);
    disc_table_ = "[disc]\nimage = \"" + image + "\"\nsha1_1st_read = \"" + sha1_hex(boot_) + "\"\n";
    // The mod's file has the name of the file it replaces. Its 64 zero bytes could neither match
    // the hash nor print the greeting, so a normal run proves which boot file was used.
    write_file(path("mod/1ST_READ.BIN"), std::vector<u8>(64, 0));
    // An audio driver that does not exist: the device does not open and
    // the run goes on without sound.
    const Result r = run({"--config", config(kMain, "", false), "--flash", "flash.bin", "--mod", "mod", "--audio"},
                         {"QVN_ONLINE=1", "SDL_AUDIODRIVER=nosuch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("mods: 1ST_READ.BIN <- ", 0), 0u) << r.out;
    // The adapter, at the default directory host; nothing was transmitted,
    // so it never tried to reach it.
    EXPECT_NE(r.out.find("\nflash: loaded flash.bin\nbba: enabled, Kelpo kelpo-directory.invalid:7655\n"
                         "ARM7 pc histogram (per sample tick):\nstop: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nBBA: 0 frames in, 0 frames out, 0 RX dropped, 0 TX dropped, idle\nPVR: "),
              std::string::npos);
    EXPECT_NE(r.out.find("hello from the guest"), std::string::npos);
    // The failed device is the only complaint, and status 0 above shows that it does not end the
    // run. With no device open there is no summary of samples played either.
    EXPECT_EQ(r.err, "audio: SDL_InitSubSystem(audio): Audio target 'nosuch' not available\n");
    EXPECT_EQ(r.out.find("samples played"), std::string::npos) << r.out;
}

TEST_F(DriverRun, OnlinePlayBuildsAndMapsTheAdapter) {
    TestRelay relay;
    char port[16];
    // The port is passed in hexadecimal to show that the setting accepts it; the start-up line
    // must then give it in decimal, as `at` does.
    std::snprintf(port, sizeof port, "0x%X", relay.port());
    const std::string at = "127.0.0.1:" + std::to_string(relay.port());
    // The bridge's identity bytes, "GAPSPCI_BRIDGE_2" and "TARV", through
    // the memory map; then the address the title's absent-device stub also
    // covers, which the adapter answers.
    const std::vector<std::string> dump_gaps = {"--dump", "0xA1001400:32"};
    // The dump shows little-endian 32-bit words, so the text appears reversed in each: the bytes
    // 47 41 50 53, "GAPS", print as 53504147, and "TARV" prints as 56524154.
    const std::string gaps = "a1001400: 53504147 5f494350 44495242 325f4547\n"
                             "a1001410: 00000000 00000000 00000000 56524154\n";

    // "00" turns online play on: of the values tried here, only "0" and the empty one, further
    // down, leave it off.
    const Result r = run_entry(kMain, dump_gaps,
                               {"QVN_ONLINE=00", "QVN_SERVER=127.0.0.1", "QVN_SERVER_PORT=" + std::string(port),
                                "QVN_KELPO=", "QVN_CONN=ppp", "QVN_DEBUG=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("bba: ppp is not implemented yet, using the broadband adapter\n"
                          "bba: enabled, Kelpo " + at + " (discovery on)\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\nGD-ROM sectors read: 0\nBBA: 0 frames in, 0 frames out, 0 RX dropped, 0 TX dropped, "
                         "idle\nPVR: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(gaps), std::string::npos) << r.out;
    // The relay is listening and could have been reached, so zero connections means that the
    // adapter did not try.
    EXPECT_EQ(relay.connections(), 0u) << "nothing was transmitted";

    const Result stub = run_entry(kMain, {"--dump", "0xA1000400:4"}, {"QVN_ONLINE=1", "QVN_SERVER=127.0.0.1"});
    EXPECT_NE(stub.out.find("a1000400: ffffffff\n"), std::string::npos) << stub.out;

    // A port that is no port is refused, and the default kept.
    const Result bad = run_entry(kMain, {}, {"QVN_ONLINE=1", "QVN_SERVER=127.0.0.1", "QVN_SERVER_PORT=70000"});
    ASSERT_EQ(bad.status, 0) << bad.err;
    // The bad setting costs a message but not the run, which goes on with port 7655 and status 0.
    EXPECT_EQ(bad.err, "bba: QVN_SERVER_PORT=70000 is not a port number from 1 to 65535; using 7655\n");
    EXPECT_EQ(bad.out.rfind("bba: enabled, Kelpo 127.0.0.1:7655\n", 0), 0u) << bad.out;

    // Online play off: no adapter, no line, nothing at its addresses.
    for (const char* off : {"QVN_ONLINE=0", "QVN_ONLINE="}) {
        // QVN_CONN is set as well, to show that its message about ppp also stays away while online
        // play is off.
        const Result none = run_entry(kMain, dump_gaps, {off, "QVN_SERVER=127.0.0.1", "QVN_CONN=ppp"});
        ASSERT_EQ(none.status, 0) << none.err;
        EXPECT_EQ(none.out.find("bba:"), std::string::npos) << none.out;
        EXPECT_EQ(none.out.find("BBA:"), std::string::npos) << none.out;
        EXPECT_NE(none.out.find("a1001400: 00000000 00000000 00000000 00000000\n"), std::string::npos) << none.out;
    }
}

TEST_F(DriverRun, SoundPlaysThroughTheDefaultDeviceAndIsReported) {
    // The groups are, in order: samples, blocks, dropped, underruns, still queued and the playback
    // ratio. Only the first three are used below; the rest are checked for their form.
    const std::regex summary(
        "\naudio: (\\d+) samples played in (\\d+) blocks, (\\d+) dropped, (\\d+) underruns, (\\d+) still queued, "
        "playback ratio (\\d\\.\\d{4})\n");
    // SDL's dummy driver accepts sound and discards it, so the test needs no sound hardware.
    const Result r = run_entry(kSpin, {"--audio", "--max-frames", "30"}, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("audio: playing through the default device\n", 0), 0u) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, summary)) << r.out;
    // Half a guest second of the sound chip's 44101 frames a second, every
    // one of them pushed, flushed at the end: every frame is in a block or
    // was dropped with one.
    const unsigned long long pushed = std::stoull(m[1]);
    // Thirty frames at about 60 a second give roughly half a second, or about 22050 samples. The 2
    // percent of a second's samples, 882, allow for the exact frame rate and where the run stops.
    EXPECT_NEAR(static_cast<double>(pushed), 0.5 * 44101, 44101 * 0.02);
    const unsigned long long blocks = std::stoull(m[2]);
    const unsigned long long dropped = std::stoull(m[3]);
    // Sound is dropped by the block, and a block is 1024 samples.
    EXPECT_EQ(dropped % 1024, 0u);
    // Division rounded up, since the flush sends a last block that is only partly full. For 22050
    // samples and none dropped, (22050 + 1023) / 1024 = 22 blocks.
    EXPECT_EQ(blocks, (pushed - dropped + 1023) / 1024);

    // Headless runs are silent unless asked; --no-audio wins over --audio.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--audio", "--no-audio"}}) {
        // Copied because the list's elements are const and the frame limit still has to be added.
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--max-frames", "3"});
        const Result quiet = run_entry(kSpin, a, {"SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(quiet.out.find("audio:"), std::string::npos) << quiet.out;
    }
}

TEST_F(DriverRun, WriteHashAndWriteLog) {
    // The range 0:3 is half-open, covering writes 0, 1 and 2, hence the three lines expected in
    // the log.
    const Result r = run_entry(kMain, {"--write-hash", "hash.txt", "--write-log", "log.txt", "--write-log-range", "0:3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string hash = read_text(path("hash.txt"));
    EXPECT_EQ(hash.rfind("# frame cycles hash writes\n", 0), 0u) << hash;
    // `frame` starts at 1 so that the check for 0 can pass only on a value that was really read.
    unsigned long long frame = 1, cycles = 0, writes = 0;
    char digest[17] = {};
    // The width in %16s leaves the last of the 17 characters of `digest` for the terminator. The
    // search for the newline skips the heading line.
    ASSERT_EQ(std::sscanf(hash.c_str() + hash.find('\n') + 1, "%llu %llu %16s %llu", &frame, &cycles, digest, &writes), 4);
    EXPECT_EQ(frame, 0u);
    EXPECT_GT(writes, 0u);
    // The total on standard output has to agree with the count in the file's first record.
    EXPECT_NE(r.out.find("wrote hash.txt: " + std::to_string(writes) + " writes hashed\n"), std::string::npos);
    EXPECT_NE(r.out.find("wrote log.txt\n"), std::string::npos);
    const std::string log = read_text(path("log.txt"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST_F(DriverRun, InterpretedRun) {
    const Result r = run_entry(kSpin, {"--interpret", "--max-frames", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos);
    // "ffff@0001" and its newline are ten bytes: the guest's first read, with all buttons
    // released. It shows that the interpreted program got as far as reading the controller.
    EXPECT_NE(r.out.find("serial output (10 bytes):\nffff@0001\n"), std::string::npos) << r.out;
    // Nothing went through a translated call to untranslated code.
    EXPECT_NE(r.out.find("untranslated call targets: 0\n"), std::string::npos);
}

TEST_F(DriverRun, WatchedWritesAreTraced) {
    // The address is given as the guest uses it, 0x8C010600; the report's list of changed bytes
    // names the same place as 0x0C010600.
    const Result r = run_entry(kMain, {}, {"ORVIK_WATCH_WRITE=0x8C010600"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The counter's store, seen as the guest made it; the run goes on.
    EXPECT_EQ(r.err.rfind("watch: write32 0x8c010600 = 0x00c0ffef at pc 0x", 0), 0u) << r.err;
    // A single line, so the guest stores to this word once and the watch reports it once.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("stop: returned from the entry function\n"), std::string::npos);
}

}  // namespace
}  // namespace orvik::test

namespace orvik::test {
namespace {

TEST_F(DriverRun, DiagnosticSwitches) {
    // Three independent switches in one run: a named function is interpreted, the scheduler's
    // events are timed, and `--profile` is turned down with a message while the run goes on.
    const Result r = run_entry(kSpin, {"--max-frames", "2", "--profile", "profile.out"},
                               {"ORVIK_PROFILE=1", "ORVIK_INTERP_FUNCS=0x8C010300"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("interpreting 1 named functions\nprofile: --profile is only implemented on Windows so far\n", 0),
              0u)
        << r.out;
    // A switch that is turned down must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(path("profile.out")));
    // The scheduler's events, timed, before the report.
    const size_t table = r.out.find("host profile (");
    ASSERT_NE(table, std::string::npos) << r.out;
    EXPECT_LT(table, r.out.find("stop: frame limit\n"));
    // Searched from the table onwards, so the same words earlier in the output cannot satisfy the
    // check.
    EXPECT_NE(r.out.find(" calls  watchdog\n", table), std::string::npos);
    EXPECT_NE(r.out.find("        guest code, interrupts, HLE (the rest)\n", table), std::string::npos);
}

}  // namespace
}  // namespace orvik::test
