#pragma once
// Disc images for tests, made at test time by real tools: genisoimage for the
// ISO 9660 data tracks (with an IP.BIN in the system area naming the boot
// file), sox for audio, hand-written .gdi and .cue sheets, and our own wrapper
// that turns 2048-byte sectors into 2336- or 2352-byte ones.
//
// Built fixtures are kept under $ORVIK_BINARY_DIR/fixtures/gdrom/, one folder
// per distinct spec, so the test processes of one build share them; a folder
// is built under a temporary name and renamed into place, so tests running in
// parallel never see half a fixture.

#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::test {

// A file of an ISO track: path below the root ("/" between folders) and bytes.
struct FixtureFile {
    std::string path;
    std::vector<u8> bytes;
};

struct TrackSpec {
    enum class Kind { Iso, Audio, Data };
    Kind kind = Kind::Iso;
    u32 lba = 0;               // where the track starts on the disc
    u32 sector_size = 2352;    // stored bytes per sector: 2048, 2336 or 2352 (audio is always 2352)
    u32 sectors = 0;           // Iso: at least this many (zero sectors pad the image); Audio, Data: exactly
    // Iso tracks
    std::vector<FixtureFile> files;
    s64 extent_base = -1;      // the LBA that extent numbers count from (-1: the track's lba)
    std::string boot_name;     // IP.BIN in the system area, naming the boot file at 0x60 (empty: none)
    bool joliet = false;
    bool lowercase = false;    // keep lower-case file names
    // Audio tracks
    u32 pregap = 0;            // sectors of silence stored in the file before the track
};

struct DiscSpec {
    std::vector<TrackSpec> tracks;  // numbered 1, 2, ... in this order
    bool single_file = false;       // also write single.bin and single.cue (2352-byte, contiguous tracks)
};

// One built track.
struct FixtureTrack {
    u32 number = 0;
    u32 lba = 0;
    u32 sectors = 0;
    u32 sector_size = 0;
    bool data = false;
    std::string file;   // track file, inside the fixture folder
    u64 offset = 0;     // byte offset of the track's first sector in it (after a stored pregap)
    std::string iso;    // Iso tracks: the 2048-byte image genisoimage wrote (for isoinfo)
    std::string tree;   // Iso tracks: the folder genisoimage was given
};

struct Fixture {
    std::string dir;
    DiscSpec spec;
    std::vector<FixtureTrack> tracks;
    std::string gdi;         // disc.gdi, always written
    std::string cue;         // disc.cue, one FILE per track; empty when the layout has no cue form
    std::string single_cue;  // single.cue over single.bin; empty unless asked for and possible
};

// Builds (or finds already built) the disc of `spec`. Fails the calling test
// through an exception with the tool's message when a tool is missing or fails.
const Fixture& disc_fixture(const DiscSpec& spec);

// Deterministic bytes for fixture files.
std::vector<u8> pattern_bytes(size_t n, u32 seed);

// The 2352-byte form of 2048 bytes of user data at `lba`: sync, BCD header of
// its frame address, mode 1, the data, zero EDC and ECC.
void wrap_2352(const u8* user, u32 lba, u8* out);
// The 2336-byte form: a zero mode 2 subheader, the data, zeros.
void wrap_2336(const u8* user, u8* out);

// Discs the tests of several components share.
// A GD-ROM: track 1 a small ISO at LBA 0 (325 sectors), track 2 audio at 325,
// track 3 the game's ISO at 45000 whose IP.BIN names 1ST_READ.BIN. Data
// tracks stored with `data_sector_size`-byte sectors.
DiscSpec gdrom_spec(u32 data_sector_size, u32 audio_pregap = 0);
// The same GD-ROM with two more tracks after the high-density data track (an
// audio track and a data track).
DiscSpec gdrom_extra_tracks_spec();
// A CD-R of the kind that boots from its second session: audio at LBA 0, the
// ISO data track at 11702.
DiscSpec cdr_spec(u32 data_sector_size);
// A CD in one 2352-byte file (single.cue): data track 1 at 0, two audio
// tracks, the last with a two-second pregap.
DiscSpec single_file_spec();
// The files of the game's ISO in gdrom_spec and cdr_spec.
std::vector<FixtureFile> game_files();

// Runs a shell command; returns its exit status and, when asked, its output.
int run_command(const std::string& command, std::string* output = nullptr);
std::string shell_quote(const std::string& s);

// A fresh, empty folder for one test, removed when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes bytes to a file, creating its folders.
void write_file(const std::string& path, const std::vector<u8>& bytes);
std::vector<u8> read_file(const std::string& path);
// A file's whole text, "" when it cannot be read.
std::string read_text(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// What a program run as a child process left.
struct ProgramRun {
    int status = -1;  // 128 + the signal when one ended it, as a shell says
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// Runs program with options and environment assignments ("NAME=value") in
// dir, its standard output and error kept there as stdout.txt and
// stderr.txt; a run that hangs is ended after timeout_seconds. HOME and the
// XDG data, config and cache folders point into dir/home unless env names
// them: a child never reads or writes the real home folder.
ProgramRun run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, int timeout_seconds = 120);

// A program started as a child process that runs while the test acts on it
// (sends it signals); its standard output and error are kept in dir as
// stdout.txt and stderr.txt, and its home folders set, as run_program does.
class RunningProgram {
public:
    RunningProgram(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});
    // A child still running is killed.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int pid() const { return pid_; }
    // Waits until the child catches the signal (has installed a handler for
    // it), at most timeout_seconds; false when it did not, or ended.
    bool wait_until_catching(int signal, int timeout_seconds = 30);
    // Waits until its standard output holds text, at most timeout_seconds.
    bool wait_for_output(const std::string& text, int timeout_seconds = 30);
    void send(int signal);
    // Waits for the end, at most timeout_seconds (then the child is killed).
    ProgramRun wait(int timeout_seconds = 60);

private:
    const TempDir& dir_;
    int pid_ = -1;
};

}  // namespace orvik::test
