/*
 * Makes disc images for tests out of a DiscSpec, and runs programs for them. disc_fixture() hashes
 * the spec into a folder name and loads that folder's manifest; when that fails, build() writes a
 * file per track, write_sheets() adds the GDI and the cue sheets the layout allows,
 * save_manifest() records the result, and a rename puts the finished folder in place. ISO images
 * have a cache of their own beside these folders, so several discs can share one. Child programs
 * run in a TempDir, with their output sent to files that are read back afterwards or while they
 * run.
 */
#include "tests/gdrom/disc_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

constexpr u32 kIpBinBytes = 32768;
constexpr u32 kHighDensity = 45000;

std::string fixture_root() {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    return std::string(bin && *bin ? bin : "/tmp") + "/fixtures/gdrom";
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("disc fixture: " + what); }

// FNV-1a over everything that shapes the disc, so a changed spec gets a
// folder of its own.
struct Hasher {
    u64 h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void num(u64 v) { bytes(&v, sizeof v); }
    // The length goes first, so that ab followed by c and a followed by bc do not feed the same
    // bytes.
    void str(const std::string& s) {
        num(s.size());
        bytes(s.data(), s.size());
    }
};

// A field added to TrackSpec or DiscSpec that shapes the disc has to be hashed here too, or two
// different discs would share a folder.
std::string spec_key(const DiscSpec& spec) {
    Hasher h;
    // Change this text when build() writes something different for the same spec; otherwise
    // folders left by earlier runs are taken as they are.
    h.str("fixture layout 2");
    h.num(spec.single_file);
    for (const TrackSpec& t : spec.tracks) {
        h.num(static_cast<u64>(t.kind));
        h.num(t.lba);
        h.num(t.sector_size);
        h.num(t.sectors);
        h.num(static_cast<u64>(t.extent_base));
        h.str(t.boot_name);
        h.num(t.joliet);
        h.num(t.lowercase);
        h.num(t.pregap);
        for (const FixtureFile& f : t.files) {
            h.str(f.path);
            h.num(f.bytes.size());
            h.bytes(f.bytes.data(), f.bytes.size());
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h.h));
    return buf;
}

void run_or_fail(const std::string& command) {
    std::string out;
    if (run_command(command + " 2>&1", &out) != 0) fail("'" + command + "' failed: " + out);
}

std::vector<u8> ip_bin(const std::string& boot_name) {
    std::vector<u8> ip(kIpBinBytes, 0);
    const char kId[] = "FIXTURE IP.BIN  ";
    std::memcpy(ip.data(), kId, 16);
    // The boot name field is 16 bytes, padded with spaces and cut if longer: 1ST_READ.BIN takes 12
    // and leaves 4 spaces.
    std::memset(ip.data() + 0x60, ' ', 16);
    std::memcpy(ip.data() + 0x60, boot_name.data(), std::min<size_t>(boot_name.size(), 16));
    return ip;
}

// genisoimage stamps the time into every image, so an image is made once per
// tree and layout and shared by every disc that holds it: the GDI of 2048- and
// of 2352-byte sectors then carry the same user data.
std::string cached_iso(const TrackSpec& t, s64 base) {
    // The track's sector size, start and length are left out of this key, because make_iso() pads
    // and build() wraps the image afterwards. base goes in, since it changes the extents written.
    Hasher h;
    h.str("iso 1");
    h.num(static_cast<u64>(base));
    h.str(t.boot_name);
    h.num(t.joliet);
    h.num(t.lowercase);
    for (const FixtureFile& f : t.files) {
        h.str(f.path);
        h.num(f.bytes.size());
        h.bytes(f.bytes.data(), f.bytes.size());
    }
    char key[32];
    std::snprintf(key, sizeof key, "iso-%016llx", static_cast<unsigned long long>(h.h));
    const std::string dir = fixture_root() + "/" + key;
    // The folder gets this name only by the rename below, after genisoimage succeeded, so an image
    // found here is complete.
    if (fs::exists(dir + "/image.iso")) return dir;

    const std::string tmp = dir + ".tmp" + std::to_string(::getpid());
    fs::remove_all(tmp);
    const std::string tree = tmp + "/tree";
    fs::create_directories(tree);
    for (const FixtureFile& f : t.files) write_file(tree + "/" + f.path, f.bytes);
    std::string cmd = "genisoimage -quiet -l -no-pad";
    // Makes the image number its extents from base: with 45000, a file in the image's sector 20 is
    // recorded at 45020, matching a track that starts there on the disc.
    if (base != 0) cmd += " -C 0," + std::to_string(base);
    if (!t.boot_name.empty()) {
        const std::string ip = tmp + "/ip.bin";
        write_file(ip, ip_bin(t.boot_name));
        cmd += " -G " + shell_quote(ip);
    }
    if (t.joliet) cmd += " -J";
    if (t.lowercase) cmd += " -allow-lowercase";
    cmd += " -o " + shell_quote(tmp + "/image.iso") + " " + shell_quote(tree);
    run_or_fail(cmd);
    std::error_code ec;
    fs::rename(tmp, dir, ec);
    if (ec) fs::remove_all(tmp);  // another process made it first
    if (!fs::exists(dir + "/image.iso")) fail("cannot make " + dir);
    return dir;
}

// The user data of the track's sectors, 2048 bytes each.
std::vector<u8> make_iso(const TrackSpec& t, FixtureTrack& built) {
    // A negative extent_base means the extents follow the track's start; a value of 0 or more lets
    // the recorded extents differ from where the track lies.
    const s64 base = t.extent_base < 0 ? t.lba : t.extent_base;
    const std::string dir = cached_iso(t, base);
    built.iso = dir + "/image.iso";
    built.tree = dir + "/tree";
    std::vector<u8> user = read_file(built.iso);
    if (user.size() % 2048 != 0) fail(built.iso + " is not a whole number of sectors");
    // Pads but never cuts: a tree too big for t.sectors keeps its full length, and build() records
    // that length and checks it against the next track.
    if (user.size() / 2048 < t.sectors) user.resize(size_t{t.sectors} * 2048, 0);
    return user;
}

std::vector<u8> make_audio(const TrackSpec& t, const std::string& dir, u32 number) {
    const std::string raw = dir + "/audio" + std::to_string(number) + ".raw";
    char seconds[32];
    // 75 sectors of 2352 bytes make one second of 44100 Hz 16-bit stereo, so 300 sectors are 4
    // seconds or 705600 bytes.
    std::snprintf(seconds, sizeof seconds, "%.6f", t.sectors / 75.0);
    // A tone of its own per track, so tracks cannot be mistaken for each other.
    run_or_fail("sox -D -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw " + shell_quote(raw) + " synth " + seconds +
                " sine " + std::to_string(220 + 110 * number));
    std::vector<u8> pcm = read_file(raw);
    fs::remove(raw);
    // The duration was rounded to six decimals, so the length is brought to the exact sector count
    // by cutting or adding silence.
    pcm.resize(size_t{t.sectors} * 2352, 0);
    return pcm;
}

// Where each track of a one-FILE-per-track cue sheet lands: the cue reader
// places a file right after the previous one (whole 2352-byte sectors), jumps
// to 45000 at the high-density marker, and puts the track INDEX 01 into it.
bool cue_expressible(const std::vector<FixtureTrack>& tracks, const DiscSpec& spec) {
    u64 cursor = 0;
    bool hd = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!hd && tracks[i].lba >= kHighDensity) {
            hd = true;
            cursor = kHighDensity;
        }
        // In cdr_spec() the cursor stands at 300 after track 1 while track 2 starts at 11702, so
        // that disc gets no cue sheet; a first high-density track at 45000 passes because the
        // cursor has jumped there.
        if (tracks[i].lba != cursor + spec.tracks[i].pregap) return false;
        cursor = tracks[i].lba + tracks[i].sectors;
    }
    return true;
}

// One file is one unbroken run of raw sectors, so unlike cue_expressible() this knows no jump to
// 45000 and takes only 2352-byte tracks.
bool single_expressible(const std::vector<FixtureTrack>& tracks, const DiscSpec& spec) {
    u64 cursor = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].sector_size != 2352) return false;
        if (tracks[i].lba != cursor + spec.tracks[i].pregap) return false;
        cursor = tracks[i].lba + tracks[i].sectors;
    }
    return true;
}

// Minutes, seconds and frames at 75 frames a second, counted from the start of the file with no
// 150-frame lead added: 575 gives 00:07:50.
std::string msf(u64 sectors) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", static_cast<unsigned>(sectors / 4500),
                  static_cast<unsigned>(sectors / 75 % 60), static_cast<unsigned>(sectors % 75));
    return buf;
}

std::string cue_type(const FixtureTrack& t) {
    if (!t.data) return "AUDIO";
    if (t.sector_size == 2048) return "MODE1/2048";
    if (t.sector_size == 2336) return "MODE2/2336";
    return "MODE1/2352";
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail("cannot write " + path);
}

// The GDI is written for each disc; a cue path is left unset when the layout cannot be expressed,
// so callers have to check it.
void write_sheets(Fixture& fx) {
    std::ostringstream gdi;
    gdi << fx.tracks.size() << "\n";
    for (const FixtureTrack& t : fx.tracks) {
        // Type 4 is data and 0 audio. The name has no folder, so the sheet still holds after the
        // build folder is renamed, and the offset skips a pregap stored at the front of the file.
        gdi << t.number << " " << t.lba << " " << (t.data ? 4 : 0) << " " << t.sector_size << " "
            << fs::path(t.file).filename().string() << " " << t.offset << "\n";
    }
    fx.gdi = fx.dir + "/disc.gdi";
    write_text(fx.gdi, gdi.str());

    if (cue_expressible(fx.tracks, fx.spec)) {
        std::ostringstream cue;
        bool hd = false;
        for (size_t i = 0; i < fx.tracks.size(); ++i) {
            const FixtureTrack& t = fx.tracks[i];
            if (i == 0 && t.lba < kHighDensity) cue << "REM SINGLE-DENSITY AREA\n";
            if (!hd && t.lba >= kHighDensity) {
                cue << "REM HIGH-DENSITY AREA\n";
                hd = true;
            }
            char num[8];
            std::snprintf(num, sizeof num, "%02u", t.number);
            cue << "FILE \"" << fs::path(t.file).filename().string() << "\" BINARY\n";
            cue << "  TRACK " << num << " " << cue_type(t) << "\n";
            const u32 pregap = fx.spec.tracks[i].pregap;
            if (pregap) cue << "    INDEX 00 00:00:00\n";
            cue << "    INDEX 01 " << msf(pregap) << "\n";
        }
        fx.cue = fx.dir + "/disc.cue";
        write_text(fx.cue, cue.str());
    }

    if (fx.spec.single_file && single_expressible(fx.tracks, fx.spec)) {
        const std::string bin = fx.dir + "/single.bin";
        std::ofstream out(bin, std::ios::binary);
        std::ostringstream cue;
        cue << "FILE \"single.bin\" BINARY\n";
        // Sectors written to the joined file so far, the base for the index times. In
        // single_file_spec() the tracks' data begins at 0, 200 and 425, so track 3 gets INDEX 00
        // at 00:05:50 and, 150 sectors on, INDEX 01 at 00:07:50.
        u64 at = 0;
        for (size_t i = 0; i < fx.tracks.size(); ++i) {
            const FixtureTrack& t = fx.tracks[i];
            const std::vector<u8> bytes = read_file(t.file);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            char num[8];
            std::snprintf(num, sizeof num, "%02u", t.number);
            cue << "  TRACK " << num << " " << cue_type(t) << "\n";
            const u32 pregap = fx.spec.tracks[i].pregap;
            if (pregap) cue << "    INDEX 00 " << msf(at) << "\n";
            cue << "    INDEX 01 " << msf(at + pregap) << "\n";
            at += bytes.size() / 2352;
        }
        if (!out) fail("cannot write " + bin);
        fx.single_cue = fx.dir + "/single.cue";
        write_text(fx.single_cue, cue.str());
    }
}

void build(Fixture& fx) {
    fs::create_directories(fx.dir);
    u32 number = 0;
    for (const TrackSpec& t : fx.spec.tracks) {
        ++number;
        FixtureTrack built;
        built.number = number;
        built.lba = t.lba;
        built.data = t.kind != TrackSpec::Kind::Audio;
        built.sector_size = built.data ? t.sector_size : 2352;
        std::vector<u8> stored;
        if (t.kind == TrackSpec::Kind::Audio) {
            // The pregap is stored as silence in the same file, but lba and sectors describe the
            // part after it; with 150 sectors the offset is 352800 bytes.
            stored.assign(size_t{t.pregap} * 2352, 0);
            const std::vector<u8> pcm = make_audio(t, fx.dir, number);
            stored.insert(stored.end(), pcm.begin(), pcm.end());
            built.sectors = t.sectors;
            built.offset = u64{t.pregap} * 2352;
        } else {
            const std::vector<u8> user = t.kind == TrackSpec::Kind::Iso ? make_iso(t, built)
                                                                        : pattern_bytes(size_t{t.sectors} * 2048, number);
            built.sectors = static_cast<u32>(user.size() / 2048);
            stored.resize(size_t{built.sectors} * built.sector_size);
            for (u32 s = 0; s < built.sectors; ++s) {
                const u8* in = user.data() + size_t{s} * 2048;
                u8* out = stored.data() + size_t{s} * built.sector_size;
                if (built.sector_size == 2352) {
                    wrap_2352(in, t.lba + s, out);
                } else if (built.sector_size == 2336) {
                    wrap_2336(in, out);
                } else {
                    std::memcpy(out, in, 2048);
                }
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "track%02u.%s", number, built.data ? "bin" : "raw");
        built.file = fx.dir + "/" + name;
        write_file(built.file, stored);
        if (!fx.tracks.empty()) {
            const FixtureTrack& prev = fx.tracks.back();
            // Ending exactly where the next track starts is allowed: 325 sectors at 0 may be
            // followed by a track at 325, 326 may not.
            if (prev.lba < built.lba && u64{prev.lba} + prev.sectors > built.lba)
                fail("track " + std::to_string(prev.number) + " (" + std::to_string(prev.sectors) +
                     " sectors) runs into track " + std::to_string(number));
        }
        fx.tracks.push_back(built);
    }
    write_sheets(fx);
}

// What build() found, kept beside the fixture so later processes need not
// rebuild it.
void save_manifest(const Fixture& fx) {
    std::ostringstream m;
    m << "gdi " << fs::path(fx.gdi).filename().string() << "\n";
    if (!fx.cue.empty()) m << "cue " << fs::path(fx.cue).filename().string() << "\n";
    if (!fx.single_cue.empty()) m << "single " << fs::path(fx.single_cue).filename().string() << "\n";
    // Track files are saved by name because the folder is still to be renamed; iso and tree lie in
    // the ISO cache and keep their full paths. A dash fills an empty field, as the loader splits
    // the line at white space.
    for (const FixtureTrack& t : fx.tracks) {
        m << "track " << t.number << " " << t.lba << " " << t.sectors << " " << t.sector_size << " " << t.data << " "
          << t.offset << " " << fs::path(t.file).filename().string() << " "
          << (t.iso.empty() ? "-" : t.iso) << " " << (t.tree.empty() ? "-" : t.tree) << "\n";
    }
    write_text(fx.dir + "/manifest.txt", m.str());
}

// False means rebuild: no manifest, a damaged track line, or no GDI or tracks at the end. fx may
// then be partly filled, so the caller starts over with an empty one before loading again.
bool load_manifest(Fixture& fx) {
    std::ifstream in(fx.dir + "/manifest.txt");
    if (!in) return false;
    auto full = [&](const std::string& name) { return name == "-" ? std::string() : fx.dir + "/" + name; };
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind, name;
        ls >> kind;
        if (kind == "gdi" && ls >> name) fx.gdi = full(name);
        if (kind == "cue" && ls >> name) fx.cue = full(name);
        if (kind == "single" && ls >> name) fx.single_cue = full(name);
        if (kind == "track") {
            FixtureTrack t;
            std::string file, iso, tree;
            if (!(ls >> t.number >> t.lba >> t.sectors >> t.sector_size >> t.data >> t.offset >> file >> iso >> tree))
                return false;
            t.file = full(file);
            t.iso = iso == "-" ? std::string() : iso;
            t.tree = tree == "-" ? std::string() : tree;
            fx.tracks.push_back(t);
        }
    }
    return !fx.gdi.empty() && !fx.tracks.empty();
}

}  // namespace

std::vector<u8> pattern_bytes(size_t n, u32 seed) {
    std::vector<u8> out(n);
    // The added constant keeps seed 0 from starting at zero, a state xorshift cannot leave. The
    // stream depends on the seed alone, so a shorter result is the beginning of a longer one.
    u32 x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<u8>(x >> 7);
    }
    return out;
}

// Lays out a raw mode 1 sector: 12 sync bytes, a 4-byte header, the user data at 16, and the 288
// bytes of error detection and correction left zero.
void wrap_2352(const u8* user, u32 lba, u8* out) {
    std::memset(out, 0, 2352);
    std::memset(out + 1, 0xFF, 10);
    // Header addresses are 150 higher than the lba and stored in BCD: lba 45000 becomes 45150,
    // that is 10:02:00, or the bytes 0x10, 0x02, 0x00.
    const u32 fad = lba + 150;
    auto bcd = [](u32 v) { return static_cast<u8>(v / 10 * 16 + v % 10); };
    out[12] = bcd(fad / 4500);
    out[13] = bcd(fad / 75 % 60);
    out[14] = bcd(fad % 75);
    out[15] = 1;
    std::memcpy(out + 16, user, 2048);
}

void wrap_2336(const u8* user, u8* out) {
    std::memset(out, 0, 2336);
    std::memcpy(out + 8, user, 2048);
}

// The returned reference holds until the process ends, since entries are never removed and each
// Fixture has its own allocation. The lock is kept during the build, so a second thread asking for
// the same disc waits and does not build it again.
const Fixture& disc_fixture(const DiscSpec& spec) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Fixture>> built;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = spec_key(spec);
    auto& slot = built[key];
    if (slot) return *slot;

    auto fx = std::make_unique<Fixture>();
    fx->spec = spec;
    fx->dir = fixture_root() + "/" + key;
    if (!load_manifest(*fx)) {
        // Built aside and renamed into place: another test process may be
        // building the same fixture at the same moment.
        Fixture fresh;
        fresh.spec = spec;
        fresh.dir = fx->dir + ".tmp" + std::to_string(::getpid());
        fs::remove_all(fresh.dir);
        build(fresh);
        save_manifest(fresh);
        std::error_code ec;
        fs::rename(fresh.dir, fx->dir, ec);
        if (ec) fs::remove_all(fresh.dir);
        *fx = Fixture();
        fx->spec = spec;
        fx->dir = fixture_root() + "/" + key;
        if (!load_manifest(*fx)) fail("cannot load the fixture in " + fx->dir);
    }
    slot = std::move(fx);
    return *slot;
}

// The sizes cover a file of exactly 3 sectors, files that end inside a sector (5000 bytes fill 2
// and part of a third) and an empty one; the pattern seeds differ, so one file's data does not
// pass for another's.
std::vector<FixtureFile> game_files() {
    return {
        {"1ST_READ.BIN", pattern_bytes(70000, 1)},
        {"DATA/FILE.BIN", pattern_bytes(5000, 2)},
        {"DATA/SIX.BIN", pattern_bytes(6000, 3)},
        {"DATA/FOUR.BIN", pattern_bytes(4000, 4)},
        {"DATA/THREE.BIN", pattern_bytes(3 * 2048, 5)},
        {"DATA/SUB/DEEP.TXT", {'d', 'e', 'e', 'p', '\n'}},
        {"EMPTY.BIN", {}},
        {"README.TXT", {'g', 'a', 'm', 'e', '\n'}},
    };
}

DiscSpec gdrom_spec(u32 data_sector_size, u32 audio_pregap) {
    DiscSpec d;
    TrackSpec t1;
    t1.kind = TrackSpec::Kind::Iso;
    t1.lba = 0;
    t1.sector_size = data_sector_size;
    t1.sectors = 325;
    t1.files = {{"README.TXT", {'l', 'o', 'w', '\n'}}};
    // Joliet moves track 1's root folder away from the extent of track 3's:
    // a reader trying location offsets must not take one for the other.
    t1.joliet = true;
    TrackSpec t2;
    t2.kind = TrackSpec::Kind::Audio;
    t2.lba = 325 + audio_pregap;
    t2.sectors = 300;
    t2.pregap = audio_pregap;
    TrackSpec t3;
    t3.kind = TrackSpec::Kind::Iso;
    t3.lba = kHighDensity;
    t3.sector_size = data_sector_size;
    t3.files = game_files();
    t3.boot_name = "1ST_READ.BIN";
    d.tracks = {t1, t2, t3};
    return d;
}

DiscSpec gdrom_extra_tracks_spec() {
    DiscSpec d = gdrom_spec(2352);
    // Padded to a fixed size, so the tracks after it start at fixed places.
    d.tracks[2].sectors = 200;
    TrackSpec t4;
    t4.kind = TrackSpec::Kind::Audio;
    // Track 3 must fit its 200 sectors, or build() stops with an overlap; tracks 4 and 5 then
    // follow without a gap at 45200 and 45350.
    t4.lba = kHighDensity + 200;
    t4.sectors = 150;
    TrackSpec t5;
    t5.kind = TrackSpec::Kind::Data;
    t5.lba = kHighDensity + 350;
    t5.sector_size = 2352;
    t5.sectors = 40;
    d.tracks.push_back(t4);
    d.tracks.push_back(t5);
    return d;
}

DiscSpec cdr_spec(u32 data_sector_size) {
    DiscSpec d;
    TrackSpec t1;
    t1.kind = TrackSpec::Kind::Audio;
    t1.lba = 0;
    t1.sectors = 300;
    TrackSpec t2;
    t2.kind = TrackSpec::Kind::Iso;
    t2.lba = 11702;
    t2.sector_size = data_sector_size;
    t2.files = game_files();
    t2.boot_name = "1ST_READ.BIN";
    d.tracks = {t1, t2};
    return d;
}

// Tracks adjoin and all have 2352-byte sectors, as single_expressible() requires; a change to one
// length has to be carried into the lba of the tracks after it.
DiscSpec single_file_spec() {
    DiscSpec d;
    d.single_file = true;
    TrackSpec t1;
    t1.kind = TrackSpec::Kind::Iso;
    t1.lba = 0;
    t1.sector_size = 2352;
    t1.files = game_files();
    t1.boot_name = "1ST_READ.BIN";
    t1.sectors = 200;
    TrackSpec t2;
    t2.kind = TrackSpec::Kind::Audio;
    t2.lba = 200;
    t2.sectors = 225;
    TrackSpec t3;
    t3.kind = TrackSpec::Kind::Audio;
    t3.lba = 200 + 225 + 150;
    t3.sectors = 150;
    t3.pregap = 150;
    d.tracks = {t1, t2, t3};
    return d;
}

// Returns the exit code, -1 when the command cannot be started or waited for, and 128 when the
// shell itself ended by a signal. Output is appended to what the string holds; with a null pointer
// it is still read to the end, so the command does not write into a closed pipe.
int run_command(const std::string& command, std::string* output) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        if (output) output->append(buf, n);
    }
    const int status = ::pclose(p);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Within single quotes the shell treats nothing as special but the closing quote, so a quote in
// the text closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// A file that cannot be opened reads as empty, unlike in read_file(), so the polling methods can
// ask before there is anything to see.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

namespace {

// A child never sees the real home folder: its home and data folders lie in
// the test's folder unless the test names its own.
std::vector<std::string> with_scratch_home(const TempDir& dir, const std::vector<std::string>& env) {
    const std::string home = dir / "home";
    std::vector<std::string> out = env;
    const auto name_of = [](const std::string& a) { return a.substr(0, a.find('=')); };
    for (const std::string& d : {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                                 "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache"}) {
        const bool named = std::any_of(env.begin(), env.end(), [&](const std::string& a) { return name_of(a) == name_of(d); });
        if (!named) out.push_back(d);
    }
    return out;
}

}  // namespace

ProgramRun run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int timeout_seconds) {
    // env adds the assignments to the inherited environment, and timeout ends a program that runs
    // too long, which shows as status 124. The two output files are overwritten by the next run in
    // the same folder.
    std::string cmd = "cd " + shell_quote(dir.path()) + " && env";
    for (const std::string& e : with_scratch_home(dir, env)) cmd += " " + shell_quote(e);
    cmd += " timeout " + std::to_string(timeout_seconds) + " " + shell_quote(program);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    cmd += " >" + shell_quote(dir / "stdout.txt") + " 2>" + shell_quote(dir / "stderr.txt");
    ProgramRun r;
    r.status = run_command(cmd);
    r.out = read_text(dir / "stdout.txt");
    r.err = read_text(dir / "stderr.txt");
    return r;
}

// Forks and executes with no shell or timeout command in between, so pid_ is the program itself
// and send() reaches it.
RunningProgram::RunningProgram(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env)
    : dir_(dir) {
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only async-signal-safe calls are allowed.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The test's assignments replace the inherited ones of the same name.
    std::vector<std::string> assignments = with_scratch_home(dir, env);
    const auto name_of = [](const std::string& a) { return a.substr(0, a.find('=')); };
    const std::vector<std::string> given = assignments;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited = *e;
        const bool replaced = std::any_of(given.begin(), given.end(),
                                          [&](const std::string& a) { return name_of(a) == name_of(inherited); });
        if (!replaced) assignments.push_back(inherited);
    }
    std::vector<char*> envp;
    for (std::string& a : assignments) envp.push_back(a.data());
    envp.push_back(nullptr);
    const std::string out = dir / "stdout.txt";
    const std::string err = dir / "stderr.txt";
    // O_CLOEXEC closes these descriptors in the new program, while the copies dup2 makes at 1 and
    // 2 stay open.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0 || err_fd < 0) fail("cannot create " + out + " or " + err);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The folder changes before execve, so a relative program path is taken from there, and
        // PATH is not searched. _exit leaves without running the parent's exit handlers or
        // flushing its buffered output a second time.
        if (::chdir(dir.path().c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    if (pid_ < 0) fail("cannot start " + program);
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Lets a test send a signal only after the child has installed its handler; sooner, the default
// action could end it. False means that the child ended or time ran out.
bool RunningProgram::wait_until_catching(int signal, int timeout_seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // SigCgt is a hexadecimal mask with signal n at bit n - 1: SIGTERM, 15, is 0x4000.
    const unsigned long long bit = 1ull << (signal - 1);
    while (std::chrono::steady_clock::now() < end) {
        if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0) return false;
        std::istringstream status(read_text("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0 && (std::strtoull(line.c_str() + 7, nullptr, 16) & bit) != 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool RunningProgram::wait_for_output(const std::string& text, int timeout_seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The whole file is read each time, so text that arrives in several writes is still found.
        // What the child holds in its own buffer is not visible here.
        if (read_text(dir_ / "stdout.txt").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void RunningProgram::send(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

ProgramRun RunningProgram::wait(int timeout_seconds) {
    ProgramRun r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    while (pid_ > 0) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            break;
        }
        // Past the deadline the child is killed, and the blocking waitpid collects it. The result
        // then normally shows signal 9 and status 137, with whatever output was written until
        // then.
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
        r.status = 128 + r.signal;
    }
    r.out = read_text(dir_ / "stdout.txt");
    r.err = read_text(dir_ / "stderr.txt");
    return r;
}

TempDir::TempDir(const std::string& name) {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    // The process id separates parallel test processes; two objects with the same name in one
    // process would share a folder, and the second would wipe it.
    path_ = std::string(bin && *bin ? bin : "/tmp") + "/tmp/" + name + "-" + std::to_string(::getpid());
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::vector<u8>& bytes) {
    const fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path);
}

std::vector<u8> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvik::test
