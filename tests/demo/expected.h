#pragma once
// What the demo title must print over its serial port, worked out here from
// the title's files on the disc, the BIOS's documented answers and host
// versions of the demo's computations, not from a run.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"
#include "games/demo/guest/layout.h"
#include "games/demo/guest/sound.h"
#include "hle/flash.h"
#include "tests/demo/console.h"
#include "tests/demo/scene_file.h"
#include "tests/devinterp/guest_elf.h"
#include "tests/support/test_memory.h"

namespace orvik::test {

inline std::string hex_text(u32 v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, v);
    return buf;
}

inline std::string dec_text(u64 v) { return std::to_string(v); }

// The demo's ELF symbols (the boot file's addresses).
inline const GuestElf& demo_elf() {
    static const GuestElf elf = [] {
        TestMemory scratch;
        return load_guest_elf(std::string(ORVIK_DEMO_ELF), scratch);
    }();
    return elf;
}

// The functions of the demo's table of computed calls.
inline u32 rotl3_xor(u32 v, u32 n) { return ((v << 3) | (v >> 29)) ^ n; }
inline u32 add_1234(u32 v, u32 n) { return v + n + 0x1234u; }
inline u32 mix(u32 v, u32 n) { return v * 0x9E3779B1u + n; }
inline u32 xorshift(u32 v, u32 n) { return v ^ (v >> 7) ^ (n << 9); }

// The demo's six computed calls from its seed. mixer stands for op_mix (a
// test may put a wrong one in its place); mixes, when given, receives the
// arguments of each of its calls.
inline u32 six_calls(u32 (*mixer)(u32, u32) = mix, std::vector<std::pair<u32, u32>>* mixes = nullptr) {
    auto m = [&](u32 v, u32 n) {
        if (mixes != nullptr) mixes->emplace_back(v, n);
        return mixer(v, n);
    };
    u32 v = 0x12345678u;
    v = rotl3_xor(v, 6);
    v = add_1234(v, 5);
    v = m(v, 4);
    v = xorshift(v, 3);
    v = rotl3_xor(v, 2);
    return m(v, 1);
}

// The scene's display list a frame, in 32-byte units: the opaque list (11
// quads of a header and four vertices, a triangle of a header and three, the
// pad's marker, a quad last, the end), the modifier volume (two headers,
// twelve triangles of two units, the end), the translucent list (three
// quads, the end) and the sprite (a header and a vertex of two units, the
// end).
inline constexpr u32 kSceneUnits = (12 * 5 + 4 + 1) + (2 + 12 * 2 + 1) + (3 * 5 + 1) + (SPRITE_UNITS + 1);
// The marker's first vertex in the display list, in units from its start:
// the opaque list's last quad.
inline constexpr u32 kMarkerVertexUnit = 11 * 5 + 4 + 1;

// What the scene's set-up prints, from SCENE.TEX: the file read by DMA, its
// textures uploaded by channel-2 DMA, the store queues and the CPU in turn,
// its palettes, the display turned on.
inline std::string expected_scene_setup() {
    const SceneFile scene = scene_file();
    std::string s = "scene: SCENE.TEX, " + dec_text(scene.bytes.size()) + " bytes by DMA (" +
                    dec_text((scene.bytes.size() + 2047) / 2048 * 2048) + " read), fnv-1a " +
                    hex_text(fnv1a(scene.bytes.data(), scene.bytes.size()), 8) + "\n";
    u32 by[3] = {};
    for (size_t i = 0; i < scene.textures.size(); ++i) by[i % 3] += 1;
    u64 entries = 0;
    for (const ScenePalette& p : scene.palettes) entries += p.count;
    s += "scene: " + dec_text(scene.textures.size()) + " textures, " + dec_text(by[0]) + " by channel-2 DMA, " +
         dec_text(by[1]) + " through the store queues, " + dec_text(by[2]) + " by the CPU, and " + dec_text(entries) +
         " palette entries; video memory reads back the same\n";
    s += "scene: display on, 640 x 480 RGB565 from two framebuffers; " + dec_text(kSceneUnits) +
         " units a frame through the store queues\n";
    return s;
}

// What the pad's set-up finds on port A: the pad, a memory card in slot 0
// when the run has one (a formatted card: its user blocks and FAT where
// formatting puts them), the vibration pack in slot 1; by the names the
// devices give in their device information.
inline std::string expected_maple_setup(bool card = false) {
    std::string s = std::string("maple: port A: Dreamcast Controller; its slot 0: ") +
                    (card ? "Visual Memory" : "nothing") + "; its slot 1: Puru Puru Pack\n";
    if (card) s += "card: 200 user blocks, the FAT in block 254; the counter goes in block 199\n";
    return s;
}

// The line a change of the pad prints: the frame of the loop, the buttons
// held ("no buttons" for none), the triggers (left, right), the stick (x,
// y) and the marker's centre as it was before the change moved it.
inline std::string pad_line(u64 frame, const std::string& buttons, u32 x = 128, u32 y = 128, u32 marker_x = 320,
                            u32 marker_y = 240, u32 lt = 0, u32 rt = 0) {
    return "pad: frame " + dec_text(frame) + ": " + buttons + ", triggers " + dec_text(lt) + " " + dec_text(rt) +
           ", stick " + dec_text(x) + " " + dec_text(y) + ", marker at " + dec_text(marker_x) + " " +
           dec_text(marker_y) + "\n";
}

// The serial lines the pad phase printed after its set-up, each "pad: frame
// N" as "F+k", k counted from the first change after the untouched pad's
// first line (F), so that a case does not depend on how many frames the
// demo's checks take before its loop.
inline std::string pad_lines(const std::string& serial) {
    std::string out;
    bool started = false;
    u64 base = 0;
    size_t at = serial.find("\nmaple: port A: ");
    if (at == std::string::npos) return "(no set-up line)";
    at = serial.find('\n', at + 1) + 1;
    while (at < serial.size()) {
        const size_t end = serial.find('\n', at);
        std::string line = serial.substr(at, end - at);
        at = end == std::string::npos ? serial.size() : end + 1;
        // The card's set-up line and the sound's reports come between.
        if (line.rfind("card: 200 user blocks", 0) == 0 || line.rfind("sound: ", 0) == 0) continue;
        if (line.rfind("pad: frame ", 0) == 0) {
            const u64 frame = std::strtoull(line.c_str() + 11, nullptr, 10);
            const std::string rest = line.substr(line.find(':', 11));
            if (!started) {
                if (frame == 1) continue;  // the untouched pad, first seen
                started = true;
                base = frame;
            }
            line = "pad: F+" + dec_text(frame - base) + rest;
        }
        out += line + "\n";
    }
    return out;
}

// The pad's count after the main entry's loop: a poll a frame; the first
// reply is a change, from no pad at all to an untouched one.
inline std::string expected_pad_end(u64 changes = 1) {
    return "pad: " + dec_text(SCENE_FRAMES) + " polls, " + dec_text(changes) + (changes == 1 ? " change" : " changes") +
           ", 0 late\n";
}

// The scene's end on the main entry: a render and a frame swap every frame,
// with the set-up's swap before and the last frame's shown after them.
inline std::string expected_scene_end() {
    return "scene: " + dec_text(SCENE_FRAMES) + " frames, " + dec_text(SCENE_FRAMES) + " renders, " +
           dec_text(SCENE_FRAMES) + " render ends, " + dec_text(SCENE_FRAMES + 2) + " frame swaps\n";
}

// The sound's samples in the order the demo loads them.
struct SoundSample {
    const char* name;
    u32 format;
    const char* format_name;
};
inline constexpr SoundSample kSoundSamples[SND_SAMPLE_COUNT] = {
    {"TONE.PCM", FORMAT_PCM16, "16-bit PCM"},
    {"PHRASE.ADP", FORMAT_ADPCM, "ADPCM"},
    {"NOTE.PCM", FORMAT_PCM8, "8-bit PCM"},
    {"PLUCK.PCM", FORMAT_PCM16, "16-bit PCM"},
};

inline u32 sound_sample_length(u32 bytes, u32 format) {
    return format == FORMAT_PCM16 ? bytes / 2 : format == FORMAT_ADPCM ? bytes * 2 : bytes;
}

// A sample's length in samples, from its file on the disc.
inline u32 sound_sample_length(const SoundSample& s) {
    return sound_sample_length(static_cast<u32>(read_whole(demo_file(std::string("tree/") + s.name)).size()), s.format);
}

// What the sound's set-up prints: the driver and each sample copied into
// sound RAM, one after another at 32-byte boundaries, then the driver's
// first report.
inline std::string expected_sound_setup() {
    std::string s = "sound: SOUND.DRV, " + dec_text(read_whole(demo_file("tree/SOUND.DRV")).size()) +
                    " bytes, by G2 DMA to sound RAM at 000000\n";
    u32 at = SND_SAMPLES;
    for (const SoundSample& sample : kSoundSamples) {
        const u32 bytes = static_cast<u32>(read_whole(demo_file(std::string("tree/") + sample.name)).size());
        s += std::string("sound: ") + sample.name + ", " + dec_text(bytes) + " bytes, by G2 DMA to " +
             hex_text(at, 6) + ": " + dec_text(sound_sample_length(bytes, sample.format)) + " samples of " +
             sample.format_name + "\n";
        at = (at + bytes + 31) & ~31u;
    }
    s += "sound: the driver runs, version " + dec_text(SND_VERSION) + ", 4 of 4 samples accepted\n";
    return s;
}

// The disc's sectors the sound's set-up reads: the driver's and the
// samples', each file from its first sector.
inline u64 sound_sectors() {
    u64 sectors = (read_whole(demo_file("tree/SOUND.DRV")).size() + 2047) / 2048;
    for (const SoundSample& s : kSoundSamples) {
        sectors += (read_whole(demo_file(std::string("tree/") + s.name)).size() + 2047) / 2048;
    }
    return sectors;
}

// The tick the driver sees the phrase ended at: the first after its last
// sample (a tick every SND_TICK_SAMPLES samples from the key-on's).
inline u32 expected_phrase_end_tick() {
    return PIECE_PHRASE + (sound_sample_length(kSoundSamples[SAMPLE_PHRASE]) + SND_TICK_SAMPLES - 1) / SND_TICK_SAMPLES;
}

// What the driver reports of its piece, by the piece's ticks.
inline std::string expected_sound_piece() {
    const auto tick = [](u32 t) { return "sound: tick " + dec_text(t) + ": "; };
    std::string s = tick(PIECE_TONE) + "the tone keyed on, its loop " +
                    dec_text(sound_sample_length(kSoundSamples[SAMPLE_TONE])) + " samples, panned left\n";
    s += tick(PIECE_PAN) + "the tone moves right\n";
    s += tick(PIECE_TONE_OFF) + "the tone keyed off\n";
    s += tick(PIECE_PHRASE) + "the phrase keyed on, " + dec_text(sound_sample_length(kSoundSamples[SAMPLE_PHRASE])) +
         " samples of ADPCM\n";
    // Its status then: LP set, released (SGC 3), the envelope at its
    // silent end (0x1FFF).
    s += tick(expected_phrase_end_tick()) + "the phrase ended by itself, its status ffff\n";
    s += tick(PIECE_NOTE) + "the note keyed on, its filter from " + hex_text(NOTE_FLV0, 4) + " up to " +
         hex_text(NOTE_FLV1, 4) + "\n";
    s += tick(PIECE_NOTE_OFF) + "the note keyed off\n";
    s += tick(PIECE_ECHO) + "the pluck into the echo, " + dec_text(ECHO_DELAY) + " samples of delay, " +
         dec_text(ECHO_FEEDBACK_PERCENT) + "% fed back\n";
    s += tick(PIECE_END) + "the piece ends after " + dec_text(PIECE_END + 1) + " ticks, 4 voices keyed on\n";
    return s;
}

// The sound's end on the main entry: the ready report and the piece's nine.
inline std::string expected_sound_end() { return "sound: 10 reports from the driver, 0 lost\n"; }

// Frames a run of the main entry takes to its quiet end, and some more: its
// checks take the first five, then the loop's SCENE_FRAMES and the rest of
// the sound's piece, which is longer, before "demo: done".
inline constexpr int kQuietFrames = 5 + static_cast<int>((PIECE_END + 4) * SND_TICK_SAMPLES / 735) + 18;
static_assert((PIECE_END + 4) * SND_TICK_SAMPLES / 735 > SCENE_FRAMES, "the piece outlasts the scene's frames");

inline std::string expected_serial(const u8* flash) {
    std::string s = "demo: start\n";

    s += "bios: system information 00000000, console id ";
    for (u32 i = 0; i < hle::Flash::kConsoleIdBytes; ++i) s += hex_text(flash[hle::Flash::kConsoleId + i], 2);
    const std::string settings(reinterpret_cast<const char*>(flash + hle::Flash::kSystemId), 5);
    s += ", settings " + settings + "\n";
    s += "bios: font at a0100020\n";
    u32 offset = 0;
    u32 size = 0;
    EXPECT_TRUE(hle::Flash::partition(2, offset, size));
    s += "bios: flash partition 2 00000000 at " + hex_text(offset, 5) + ", " + dec_text(size) +
         " bytes; system area reads " + settings + "\n";
    s += "bios: miscellaneous 00c0bebc\n";

    s += "gdrom: initialise 0, drive status 1, disc type 80\n";
    s += "gdrom: data track 3 at frame 45150\n";
    const std::vector<u8> greeting = read_whole(demo_file("tree/GREETING.TXT"));
    s += "disc: GREETING.TXT, " + dec_text(greeting.size()) + " bytes by PIO (2048 read): " +
         std::string(greeting.begin(), greeting.end());
    const std::vector<u8> numbers = read_whole(demo_file("tree/NUMBERS.BIN"));
    const u32 numbers_fnv = fnv1a(numbers.data(), numbers.size());
    s += "disc: NUMBERS.BIN, " + dec_text(numbers.size()) + " bytes by DMA (" +
         dec_text((numbers.size() + 2047) / 2048 * 2048) + " read), fnv-1a " + hex_text(numbers_fnv, 8) + "\n";

    u64 byte_sum = 0;
    u64 zeros = 0;
    for (const u8 b : numbers) {
        byte_sum += b;
        zeros += b == 0 ? 1 : 0;
    }
    const u32 reloc_bytes = demo_elf().symbol("reloc_end") - demo_elf().symbol("reloc_start");
    s += "relocation: fnv_sum copied to 8c000800 (" + dec_text(reloc_bytes) + " bytes) gives fnv-1a " +
         hex_text(numbers_fnv, 8) + ", byte sum " + dec_text(byte_sum) + ", " + dec_text(zeros) +
         " zero bytes; agrees with the C code\n";

    std::vector<u8> pattern(SQ_COPY_BYTES);
    for (u32 i = 0; i < SQ_COPY_BYTES; i += 4) {
        const u32 w = (i * 0x01010101u) ^ 0x5A3C96F0u;
        std::memcpy(pattern.data() + i, &w, 4);
    }
    s += "store queues: 4096 bytes copied, fnv-1a " + hex_text(fnv1a(pattern.data(), pattern.size()), 8) +
         ", same as the source\n";
    s += "pvr: display list of 5 units through the store queues, opaque list ended, rendered\n";

    s += "calls: six computed calls give " + hex_text(six_calls(), 8) + "\n";

    s += "nonlocal: back from " + dec_text(NL_DEPTH) + " calls deep with " +
         dec_text(NL_DEPTH * (NL_DEPTH + 1) / 2) + "\n";

    std::vector<bool> composite(SIEVE_LIMIT, false);
    u64 primes = 0;
    u64 prime_sum = 0;
    for (u32 i = 2; i < SIEVE_LIMIT; ++i) {
        if (composite[i]) continue;
        primes += 1;
        prime_sum += i;
        for (u32 j = 2 * i; j < SIEVE_LIMIT; j += i) composite[j] = true;
    }
    s += "tasks: the worker found " + dec_text(primes) + " primes below " + dec_text(SIEVE_LIMIT) + ", their sum " +
         dec_text(prime_sum) + "\n";
    s += "interrupts: the timer and the vertical blank were taken\n";
    s += expected_scene_setup();
    s += expected_sound_setup();
    s += expected_maple_setup();
    // The play command goes at the loop's first frame; the tone's report
    // comes two ticks later at most, before the second frame, whose pad
    // line (the first frame's poll is read there) follows it.
    const std::string piece = expected_sound_piece();
    const size_t first = piece.find('\n') + 1;
    s += piece.substr(0, first);
    s += pad_line(1, "no buttons");
    s += piece.substr(first);
    s += expected_sound_end();
    s += expected_scene_end();
    s += expected_pad_end();
    s += "demo: done\n";
    return s;
}

// What the scene entry prints once its sound's piece has ended: the same up
// to the ends, which never come.
inline std::string expected_scene_serial(const u8* flash) {
    const std::string all = expected_serial(flash);
    return all.substr(0, all.find(expected_sound_end()));
}

// The memory the demo's results live in, which every way of running it must
// leave the same: the worker's results, the copied routine, the store-queue
// copy, the files it read, the scene's display list and state and the pad's
// state, its Maple list and the replies.
struct ResultRegion {
    const char* name;
    u32 address;
    u32 size;
};
inline constexpr ResultRegion kResultRegions[] = {
    {"worker results", STATE + 0x20, 8},
    {"copied routine", DEMO_RELOC_DEST, 0x34},
    {"store-queue copy", BUF_SQ_DST, SQ_COPY_BYTES},
    {"NUMBERS.BIN as read", BUF_FILE, 20480},
    {"sieve", BUF_SIEVE, SIEVE_LIMIT},
    {"SCENE.TEX as read", BUF_TEX, 0x10000},
    {"scene lists", BUF_SCENE_LIST, (kSceneUnits - SPRITE_UNITS - 1) * 32},
    {"sprite steps", BUF_SCENE_SPRITES, SPRITE_STEPS * SPRITE_UNITS * 32},
    {"scene state", STATE_SCENE, 0x34},
    {"phases", STATE_PHASES, 24},
    {"sound state", STATE_SOUND, SOUND_STATE_BYTES},
    {"pad state", STATE_PAD, 0x58},
    {"maple list", BUF_MAPLE_LIST, 0x100},
    {"maple replies", BUF_MAPLE_RECV, RECV_EXTRA + RECV_SLOT_BYTES * EXTRA_MAX},
};

}  // namespace orvik::test
