// Mod folders over a disc: files replaced in place and relocated, checked by
// extracting the modded track and asking isoinfo; what the overlay refuses and
// reports; the stored sector forms it builds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "gdrom/iso9660.h"
#include "gdrom/mod_disc.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/gdrom/mem_disc.h"

namespace orvik::gdrom {
namespace {

namespace fs = std::filesystem;
using test::disc_fixture;
using test::Fixture;
using test::HandIso;
using test::pattern_bytes;
using test::TempDir;

std::unique_ptr<Disc> open(const std::string& path) {
    std::string error;
    auto d = open_disc(path, error);
    EXPECT_TRUE(d) << path << ": " << error;
    return d;
}

std::vector<std::string> lines(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

const IsoEntry* find(const std::vector<IsoEntry>& entries, const std::string& path) {
    for (const IsoEntry& e : entries) {
        if (e.path == path) return &e;
    }
    return nullptr;
}

std::vector<u8> user_of(Disc& d, u32 lba) {
    std::vector<u8> out(2048);
    EXPECT_TRUE(d.read_user(lba, out.data())) << lba;
    return out;
}

TEST(ModDisc, NothingToApplyGivesBackTheSameDisc) {
    const Fixture& f = disc_fixture(test::gdrom_spec(2352));
    TempDir tmp("mods_nothing");
    test::write_file(tmp / "plain.txt", {1});
    fs::create_directories(tmp / "empty");
    test::write_file(tmp / "stray/NOT/ON/DISC.BIN", {1, 2});

    auto disc = open(f.gdi);
    Disc* raw = disc.get();
    std::string report = "kept\n";
    disc = ModDisc::wrap(std::move(disc), {}, report);
    EXPECT_EQ(disc.get(), raw);
    disc = ModDisc::wrap(std::move(disc), {tmp / "missing", tmp / "plain.txt", tmp / "empty"}, report);
    EXPECT_EQ(disc.get(), raw);
    EXPECT_EQ(report, "kept\n");
    disc = ModDisc::wrap(std::move(disc), {tmp / "stray"}, report);
    EXPECT_EQ(disc.get(), raw);
    EXPECT_EQ(report, "kept\nmods: ignored NOT/ON/DISC.BIN (not on the disc)\n");

    // A disc whose file system cannot be listed is left as it is, silently.
    HandIso h;
    h.user(HandIso::kStart + 16)[1] = 'X';
    std::unique_ptr<Disc> hand = std::make_unique<test::MemDisc>(std::move(h.disc));
    Disc* hand_raw = hand.get();
    hand = ModDisc::wrap(std::move(hand), {tmp / "stray"}, report);
    EXPECT_EQ(hand.get(), hand_raw);
    EXPECT_EQ(lines(report).size(), 2u);
    EXPECT_EQ(ModDisc::wrap(nullptr, {tmp / "stray"}, report), nullptr);
}

// (path, extent, size) of every file isoinfo lists in an image.
std::set<std::tuple<std::string, u32, u32>> isoinfo_files(const std::string& iso) {
    std::string out;
    EXPECT_EQ(test::run_command("isoinfo -i " + test::shell_quote(iso) + " -N 45000 -l", &out), 0) << out;
    std::set<std::tuple<std::string, u32, u32>> files;
    const std::regex heading(R"(^Directory listing of /(.*)$)");
    const std::regex entry(R"(^-\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s.*\[\s*(\d+)\s+\d+\]\s\s(.*?);1\s*$)");
    std::string folder;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) folder = m[1];
        if (std::regex_match(line, m, entry))
            files.insert({folder + std::string(m[3]), static_cast<u32>(std::stoul(m[2])), static_cast<u32>(std::stoul(m[1]))});
    }
    return files;
}

TEST(ModDisc, ReplacesFilesInPlaceAndRelocatedAsIsoinfoSeesThem) {
    const Fixture& f = disc_fixture(test::gdrom_spec(2352));
    TempDir tmp("mods_main");
    const std::string m = tmp / "m";
    struct Mod {
        std::string name;   // as in the mod folder
        std::string disc;   // the disc path it replaces
        std::vector<u8> bytes;
        bool relocated;
    };
    const std::vector<Mod> mods = {
        {"data/six.bin", "DATA/SIX.BIN", pattern_bytes(5000, 11), false},     // 3 sectors over 3
        {"data/four.bin", "DATA/FOUR.BIN", pattern_bytes(5000, 12), true},    // 3 over 2
        {"data/three.bin", "DATA/THREE.BIN", pattern_bytes(1000, 13), false}, // 1 over 3: two zeroed
        {"README.TXT", "README.TXT", {}, false},                              // 0 bytes
        {"DATA/file.bin", "DATA/FILE.BIN", pattern_bytes(9000, 14), true},    // 5 over 3
    };
    for (const Mod& mod : mods) test::write_file(m + "/" + mod.name, mod.bytes);
    test::write_file(m + "/extra/new.bin", {7});

    auto disc = open(f.gdi);
    ASSERT_TRUE(disc);
    std::vector<IsoEntry> before;
    ASSERT_TRUE(list_iso9660(*disc, before));
    const Track hd = *disc->hd_track();
    std::string report;
    auto modded = ModDisc::wrap(std::move(disc), {m}, report);
    auto* mod = dynamic_cast<ModDisc*>(modded.get());
    ASSERT_NE(mod, nullptr) << report;
    ASSERT_TRUE(mod->inner);

    // One line per file; relocated files follow the data track in the order
    // the walk met them.
    std::vector<std::string> got = lines(report);
    ASSERT_EQ(got.size(), mods.size() + 1) << report;
    std::map<std::string, u32> first_lba;
    u32 cursor = hd.start + hd.count;
    for (const std::string& line : got) {
        if (line == "mods: ignored extra/new.bin (not on the disc)") continue;
        bool matched = false;
        for (const Mod& mod : mods) {
            const std::string head = "mods: " + mod.name + " <- " + m + "/" + mod.name + " (" + std::to_string(mod.bytes.size()) + " bytes, ";
            if (line != head + (mod.relocated ? "relocated)" : "in place)")) continue;
            matched = true;
            if (mod.relocated) {
                first_lba[mod.disc] = cursor;
                cursor += static_cast<u32>((mod.bytes.size() + 2047) / 2048);
            } else {
                first_lba[mod.disc] = find(before, mod.disc)->lba;
            }
        }
        EXPECT_TRUE(matched) << line;
    }
    ASSERT_EQ(first_lba.size(), mods.size());
    const Track* mhd = mod->hd_track();
    EXPECT_EQ(mhd->count, hd.count + 3 + 5);
    EXPECT_EQ(mod->leadout_lba(), cursor);
    std::array<u32, kTocWords> toc;
    mod->toc(1, toc);
    EXPECT_EQ(toc[101], 0x41000000u + cursor + 150);

    // Through the patched directory records, every file reads as the mod
    // gives it, and every other file as the disc does.
    std::vector<IsoEntry> after;
    ASSERT_TRUE(list_iso9660(*mod, after));
    for (const Mod& mod_file : mods) {
        std::vector<u8> bytes;
        ASSERT_TRUE(read_root_file(*mod, mod_file.disc, bytes, nullptr)) << mod_file.disc;
        EXPECT_TRUE(bytes == mod_file.bytes) << mod_file.disc;
        const IsoEntry* e = find(after, mod_file.disc);
        EXPECT_EQ(e->lba, first_lba[mod_file.disc]);
        EXPECT_EQ(e->size, mod_file.bytes.size());
        // Both byte orders of the record were moved.
        const std::vector<u8> dir = user_of(*mod, e->record_lba);
        const u8* rec = dir.data() + e->record_offset;
        EXPECT_EQ(test::get_le32(rec + 2), test::get_be32(rec + 6));
        EXPECT_EQ(test::get_le32(rec + 10), test::get_be32(rec + 14));
    }
    for (const char* same : {"1ST_READ.BIN", "DATA/SUB/DEEP.TXT", "EMPTY.BIN"}) {
        std::vector<u8> a, b;
        ASSERT_TRUE(read_root_file(*mod, same, a, nullptr));
        ASSERT_TRUE(read_root_file(*mod->inner, same, b, nullptr));
        EXPECT_TRUE(a == b) << same;
    }
    // A short last sector is filled with zeros; the rest of an old extent
    // reads as zeros; a relocated file leaves its old extent as it was.
    const u32 six = find(before, "DATA/SIX.BIN")->lba;
    std::vector<u8> tail = user_of(*mod, six + 2);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 904, mods[0].bytes.begin() + 4096));
    EXPECT_TRUE(std::all_of(tail.begin() + 904, tail.end(), [](u8 b) { return b == 0; }));
    const u32 three = find(before, "DATA/THREE.BIN")->lba;
    for (u32 s : {three + 1, three + 2, find(before, "README.TXT")->lba}) {
        const std::vector<u8> z = user_of(*mod, s);
        EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](u8 b) { return b == 0; })) << s;
    }
    const u32 four = find(before, "DATA/FOUR.BIN")->lba;
    EXPECT_EQ(user_of(*mod, four), user_of(*mod->inner, four));
    // Relocated sectors come in the track's stored form: sync, BCD address, mode 1.
    u8 raw[2352];
    const u32 moved = first_lba["DATA/FOUR.BIN"];
    ASSERT_TRUE(mod->read_raw(moved, raw));
    const u32 fad = moved + 150;
    auto bcd = [](u32 v) { return static_cast<u8>(v / 10 * 16 + v % 10); };
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[11], 0);
    EXPECT_EQ(raw[12], bcd(fad / 4500));
    EXPECT_EQ(raw[13], bcd(fad / 75 % 60));
    EXPECT_EQ(raw[14], bcd(fad % 75));
    EXPECT_EQ(raw[15], 1);

    // The modded track, extracted, is an image isoinfo reads: the new sizes
    // and places in its listing and the new bytes out of it.
    std::vector<u8> track;
    for (u32 i = 0; i < mhd->count; ++i) {
        const std::vector<u8> s = user_of(*mod, mhd->start + i);
        track.insert(track.end(), s.begin(), s.end());
    }
    const std::string iso = tmp / "modded.iso";
    test::write_file(iso, track);
    const auto listed = isoinfo_files(iso);
    for (const Mod& mod_file : mods) {
        EXPECT_TRUE(listed.count({mod_file.disc, first_lba[mod_file.disc], static_cast<u32>(mod_file.bytes.size())}))
            << mod_file.disc;
        const std::string out = tmp / "x.bin";
        EXPECT_EQ(test::run_command("isoinfo -i " + test::shell_quote(iso) + " -N 45000 -x " +
                                    test::shell_quote("/" + mod_file.disc + ";1") + " > " + test::shell_quote(out)),
                  0);
        EXPECT_TRUE(test::read_file(out) == mod_file.bytes) << mod_file.disc;
    }
}

TEST(ModDisc, FirstFolderWinsAndNamesCompareWithoutCase) {
    const Fixture& f = disc_fixture(test::gdrom_spec(2048));
    TempDir tmp("mods_order");
    test::write_file(tmp / "a/DATA/FILE.BIN", pattern_bytes(1000, 21));
    test::write_file(tmp / "b/data/file.bin", pattern_bytes(2000, 22));
    test::write_file(tmp / "b/data/six.bin", pattern_bytes(10, 23));
    std::string report;
    auto d = ModDisc::wrap(open(f.gdi), {tmp / "a", tmp / "b"}, report);
    ASSERT_TRUE(dynamic_cast<ModDisc*>(d.get()));
    EXPECT_EQ(lines(report).size(), 2u) << report;
    EXPECT_NE(report.find("mods: DATA/FILE.BIN <- " + (tmp / "a/DATA/FILE.BIN") + " (1000 bytes, in place)\n"), std::string::npos)
        << report;
    std::vector<u8> bytes;
    ASSERT_TRUE(read_root_file(*d, "data/file.bin", bytes, nullptr));
    EXPECT_TRUE(bytes == pattern_bytes(1000, 21));
    ASSERT_TRUE(read_root_file(*d, "DATA/SIX.BIN", bytes, nullptr));
    EXPECT_TRUE(bytes == pattern_bytes(10, 23));
}

// A file the first folder supplied is not spoken of again for a later
// folder, whatever stands there under its name.
TEST(ModDisc, ANameAlreadySuppliedIsPassedOverSilently) {
    const Fixture& f = disc_fixture(test::gdrom_spec(2048));
    TempDir tmp("mods_supplied");
    test::write_file(tmp / "a/DATA/FILE.BIN", pattern_bytes(1000, 31));
    test::write_file(tmp / "outside.bin", {6, 6, 6});
    fs::create_directories(tmp / "b/data");
    fs::create_symlink(tmp / "outside.bin", tmp / "b/data/file.bin");
    fs::create_directories(tmp / "c/DATA/FILE.BIN");  // a folder under the name
    std::string report;
    auto d = ModDisc::wrap(open(f.gdi), {tmp / "a", tmp / "b", tmp / "c"}, report);
    ASSERT_TRUE(dynamic_cast<ModDisc*>(d.get()));
    EXPECT_EQ(report, "mods: DATA/FILE.BIN <- " + (tmp / "a/DATA/FILE.BIN") + " (1000 bytes, in place)\n");
    // Without the earlier folder, the link is named.
    std::string alone;
    ModDisc::wrap(open(f.gdi), {tmp / "b"}, alone);
    EXPECT_EQ(alone, "mods: skipped data/file.bin (a link to a file outside the mod folder)\n");
}

TEST(ModDisc, StoredSectorFormsFollowTheTrack) {
    // Track 1 of 2352-byte sectors holds the file system; track 2 has
    // 2336-byte sectors.
    test::MemDisc disc;
    disc.add_track(1, 0, 40, 2352, 1);
    disc.add_track(2, 100, 4, 2336, 1);
    disc.finish_tracks();
    test::put_pvd(disc.user(16), 20, 2048);
    u32 at = test::put_dir_header(disc.user(20), 20, 2048, 20);
    test::put_record(disc.user(20) + at, 30, 10, false, "A.BIN;1");
    TempDir tmp("mods_forms");
    test::write_file(tmp / "m/a.bin", {1, 2, 3});
    std::string report;
    auto d = ModDisc::wrap(std::make_unique<test::MemDisc>(std::move(disc)), {tmp / "m"}, report);
    auto* mod = dynamic_cast<ModDisc*>(d.get());
    ASSERT_NE(mod, nullptr) << report;

    const std::vector<u8> user = pattern_bytes(2048, 5);
    u8 out[2352];
    mod->make_raw(0, user.data(), out);
    const u8 head[16] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x02, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(out, head, 16), 0);  // FAD 150: 0 minutes, 2 seconds, frame 0
    EXPECT_EQ(std::memcmp(out + 16, user.data(), 2048), 0);
    EXPECT_TRUE(std::all_of(out + 2064, out + 2352, [](u8 b) { return b == 0; }));
    mod->make_raw(99999, user.data(), out);  // outside every track
    EXPECT_EQ(std::memcmp(out, user.data(), 2048), 0);
    mod->make_raw(101, user.data(), out);
    EXPECT_TRUE(std::all_of(out, out + 8, [](u8 b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(out + 8, user.data(), 2048), 0);
    EXPECT_TRUE(std::all_of(out + 2056, out + 2336, [](u8 b) { return b == 0; }));
    // The served file reads back through the user-data view unchanged.
    u8 back[2048];
    ASSERT_TRUE(mod->read_user(30, back));
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(back[3], 0);
}

TEST(ModDisc, RelocationNeverOverlaysALaterTrack) {
    // Tracks 4 and 5 follow the data track directly: there is no room after it.
    const Fixture& f = disc_fixture(test::gdrom_extra_tracks_spec());
    TempDir tmp("mods_overlay");
    test::write_file(tmp / "m/DATA/FOUR.BIN", pattern_bytes(5000, 31));
    test::write_file(tmp / "m/DATA/SIX.BIN", pattern_bytes(5000, 32));
    auto plain = open(f.gdi);
    std::string report;
    auto d = ModDisc::wrap(open(f.gdi), {tmp / "m"}, report);
    auto* mod = dynamic_cast<ModDisc*>(d.get());
    ASSERT_NE(mod, nullptr) << report;
    EXPECT_NE(report.find("mods: skipped DATA/FOUR.BIN (relocating it would overlay track 4)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("mods: DATA/SIX.BIN <- "), std::string::npos) << report;
    EXPECT_EQ(mod->tracks[2].count, plain->tracks[2].count);
    for (u32 lba = plain->tracks[3].start; lba < plain->leadout_lba(); ++lba) {
        u8 a[2352], b[2352];
        ASSERT_TRUE(mod->read_raw(lba, a));
        ASSERT_TRUE(plain->read_raw(lba, b));
        ASSERT_EQ(std::memcmp(a, b, 2352), 0) << lba;
    }
    std::vector<u8> bytes;
    ASSERT_TRUE(read_root_file(*mod, "DATA/FOUR.BIN", bytes, nullptr));
    EXPECT_TRUE(bytes == test::game_files()[3].bytes);  // the disc's own
}

TEST(ModDisc, AnUnreadableDirectorySectorSkipsItsFiles) {
    // Two files share the root sector. When that sector cannot be read
    // again, patching would start from zeros and wipe the other records.
    HandIso h;
    h.folder(HandIso::kRoot, HandIso::kRoot,
             {{45030, 100, false, "A.BIN;1"}, {45031, 100, false, "B.BIN;1"}, {45021, 2048, true, "SUB"}});
    h.folder(45021, HandIso::kRoot, {{45032, 100, false, "C.BIN;1"}});
    const std::vector<u8> root(h.user(HandIso::kRoot), h.user(HandIso::kRoot) + 2048);
    h.disc.reads_allowed[HandIso::kRoot] = 2;  // the listing reads it twice
    TempDir tmp("mods_unreadable");
    for (const char* name : {"a.bin", "b.bin", "sub/c.bin"}) test::write_file(tmp / ("m/" + std::string(name)), {9, 9});
    auto owned = std::make_unique<test::MemDisc>(std::move(h.disc));
    test::MemDisc* inner = owned.get();
    std::string report;
    auto d = ModDisc::wrap(std::move(owned), {tmp / "m"}, report);
    ASSERT_NE(dynamic_cast<ModDisc*>(d.get()), nullptr) << report;
    EXPECT_NE(report.find("mods: skipped a.bin (its directory sector at LBA 45020 cannot be read)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("mods: skipped b.bin (its directory sector at LBA 45020 cannot be read)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("mods: sub/c.bin <- "), std::string::npos) << report;

    inner->reads_allowed.clear();
    EXPECT_EQ(user_of(*d, HandIso::kRoot), root);
    std::vector<u8> bytes;
    ASSERT_TRUE(read_root_file(*d, "SUB/C.BIN", bytes, nullptr));
    EXPECT_EQ(bytes, (std::vector<u8>{9, 9}));
}

TEST(ModDisc, AnExtentAtTheTopOfTheAddressSpaceDoesNotWrapToTheStart) {
    // A damaged record places a file at the last LBA; replacing it in place
    // must not serve or zero sectors at LBA 0 and up.
    HandIso h;
    h.folder(HandIso::kRoot, HandIso::kRoot, {{0xFFFFFFFF, 5000, false, "TOP.BIN;1"}, {45030, 10, false, "OK.BIN;1"}});
    const std::vector<u8> low = pattern_bytes(2048 * 3, 41);  // track 1's first sectors
    std::memcpy(h.user(0), low.data(), low.size());
    TempDir tmp("mods_top");
    test::write_file(tmp / "m/top.bin", {1, 2, 3});
    test::write_file(tmp / "m/ok.bin", {4});
    std::string report;
    auto d = ModDisc::wrap(std::make_unique<test::MemDisc>(std::move(h.disc)), {tmp / "m"}, report);
    ASSERT_NE(dynamic_cast<ModDisc*>(d.get()), nullptr) << report;
    EXPECT_NE(report.find("mods: skipped top.bin (its extent on the disc runs past the last sector address)\n"),
              std::string::npos)
        << report;
    for (u32 lba = 0; lba < 3; ++lba) {
        const std::vector<u8> s = user_of(*d, lba);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), low.begin() + lba * 2048)) << lba;
    }
}

TEST(ModDisc, OpenModFilesStayBounded) {
    HandIso h;
    std::vector<HandIso::Rec> recs;
    for (u32 i = 0; i < 20; ++i) recs.push_back({45030 + i, 10, false, "F" + std::to_string(100 + i) + ".BIN;1"});
    h.folder(HandIso::kRoot, HandIso::kRoot, recs);
    TempDir tmp("mods_bounded");
    for (u32 i = 0; i < 20; ++i) test::write_file(tmp / ("m/f" + std::to_string(100 + i) + ".bin"), pattern_bytes(100, i));
    std::string report;
    auto d = ModDisc::wrap(std::make_unique<test::MemDisc>(std::move(h.disc)), {tmp / "m"}, report);
    auto* mod = dynamic_cast<ModDisc*>(d.get());
    ASSERT_NE(mod, nullptr) << report;
    for (int round = 0; round < 2; ++round) {
        for (u32 k = 0; k < 20; ++k) {
            const u32 i = (k * 7) % 20;
            u8 user[2048];
            ASSERT_TRUE(mod->read_user(45030 + i, user)) << i;
            EXPECT_EQ(std::memcmp(user, pattern_bytes(100, i).data(), 100), 0) << i;
            EXPECT_LE(mod->open_files.size(), ModDisc::kMaxOpenFiles);
        }
    }
    // A mod file that shrinks after the overlay was made fails its reads.
    fs::resize_file(tmp / "m/f105.bin", 10);
    fs::resize_file(tmp / "m/f117.bin", 10);
    u8 raw[2352];
    EXPECT_FALSE(mod->read_raw(45035, raw));
    EXPECT_FALSE(mod->read_raw(45047, raw));
}

TEST(ModDisc, ModPathsAreTakenSafely) {
    const Fixture& f = disc_fixture(test::gdrom_spec(2352));
    TempDir tmp("mods_paths");
    const std::string m = tmp / "m";
    fs::create_directories(m + "/data");
    // A link to a file outside the mod folder, and one to a file inside it.
    test::write_file(tmp / "outside.bin", {6, 6, 6});
    fs::create_symlink(tmp / "outside.bin", m + "/data/file.bin");
    test::write_file(m + "/store/six.bin", {5, 5});
    fs::create_symlink("../store/six.bin", m + "/data/six.bin");
    // Not a regular file: opening a FIFO would wait for a writer.
    ASSERT_EQ(::mkfifo((m + "/data/three.bin").c_str(), 0600), 0);
    // A name holding control characters is printed escaped.
    test::write_file(m + "/bad\x1b[2J\nname.bin", {1});
    // Larger than a directory record can state (a sparse file).
    test::write_file(m + "/README.TXT", {});
    fs::resize_file(m + "/README.TXT", u64{5} << 30);
    // A second folder whose DATA is a link to a folder outside: not followed.
    const std::string m2 = tmp / "m2";
    test::write_file(tmp / "elsewhere/FOUR.BIN", {4});
    fs::create_directories(m2);
    fs::create_symlink(tmp / "elsewhere", m2 + "/DATA");

    std::string report;
    auto d = ModDisc::wrap(open(f.gdi), {m, m2}, report);
    ASSERT_NE(dynamic_cast<ModDisc*>(d.get()), nullptr) << report;
    const std::set<std::string> want = {
        "mods: skipped data/file.bin (a link to a file outside the mod folder)",
        "mods: data/six.bin <- " + m + "/data/six.bin (2 bytes, in place)",
        "mods: ignored store/six.bin (not on the disc)",
        "mods: skipped data/three.bin (not a regular file)",
        "mods: ignored bad\\x1b[2J\\x0aname.bin (not on the disc)",
        "mods: skipped README.TXT (5368709120 bytes, more than a directory record can hold)",
        "mods: skipped DATA (a link to a folder, not followed)",
    };
    const std::vector<std::string> got_lines = lines(report);
    EXPECT_EQ(std::set<std::string>(got_lines.begin(), got_lines.end()), want) << report;
    EXPECT_EQ(got_lines.size(), want.size());

    std::vector<u8> bytes;
    ASSERT_TRUE(read_root_file(*d, "DATA/SIX.BIN", bytes, nullptr));
    EXPECT_EQ(bytes, (std::vector<u8>{5, 5}));
    for (const char* same : {"DATA/FILE.BIN", "DATA/FOUR.BIN", "DATA/THREE.BIN", "README.TXT"}) {
        ASSERT_TRUE(read_root_file(*d, same, bytes, nullptr));
        for (const test::FixtureFile& g : test::game_files()) {
            if (g.path == same) EXPECT_TRUE(bytes == g.bytes) << same;
        }
    }
}

}  // namespace
}  // namespace orvik::gdrom
