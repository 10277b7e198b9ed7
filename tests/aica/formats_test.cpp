// The voices' sample formats against outside references: PCM made by sox
// plays back bit for bit; ADPCM encoded by ffmpeg's codec that follows the
// chip's 4-bit algorithm decodes bit for bit against ffmpeg's own decoder;
// random nibbles, where the chip's clamp of the difference makes the two
// part, against a decoder written from the chip's rules. Also the looped
// ADPCM restore, the stream kind and several samples per output sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/aica/voice.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

// The ffmpeg codec whose 4-bit ADPCM is the chip's (step table, low nibble
// first): found by decoding its encoder's output with reference_decode below.
constexpr const char* kFfmpegAdpcm = "adpcm_yamaha";

void run_ok(const std::string& cmd) {
    std::string out;
    ASSERT_EQ(test::run_command(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
}

std::vector<s16> as_s16(const std::vector<u8>& bytes) {
    std::vector<s16> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<s16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return v;
}

// The data chunk of a RIFF WAVE file.
std::vector<u8> wav_data(const std::vector<u8>& wav, size_t* offset = nullptr) {
    size_t i = 12;
    while (i + 8 <= wav.size()) {
        const u32 size = wav[i + 4] | (wav[i + 5] << 8) | (wav[i + 6] << 16) | (u32{wav[i + 7]} << 24);
        if (std::equal(wav.begin() + i, wav.begin() + i + 4, "data")) {
            if (offset) *offset = i + 8;
            const size_t end = std::min(wav.size(), i + 8 + size);
            return {wav.begin() + i + 8, wav.begin() + end};
        }
        i += 8 + size + (size & 1);
    }
    return {};
}

// The chip's 4-bit ADPCM written from its rules: low nibble first, the
// difference clamped to 0x7FFF, the step to 127..0x6000.
std::vector<s16> reference_decode(const std::vector<u8>& bytes, size_t count) {
    static constexpr int kScale[8] = {1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr int kQs[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    std::vector<s16> out;
    int x = 0;
    int q = 127;
    for (size_t p = 0; p < count; ++p) {
        const int n = (p & 1) ? bytes[p / 2] >> 4 : bytes[p / 2] & 0xF;
        const int diff = std::min((q * kScale[n & 7]) >> 3, 0x7FFF);
        x = std::clamp((n & 8) ? x - diff : x + diff, -32768, 32767);
        q = std::clamp((q * kQs[n & 7]) >> 8, 127, 0x6000);
        out.push_back(static_cast<s16>(x));
    }
    return out;
}

// Whether nibble p of the stream, decoded from the reference state, has its
// difference clamped.
std::vector<bool> clamped_nibbles(const std::vector<u8>& bytes, size_t count) {
    static constexpr int kScale[8] = {1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr int kQs[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    std::vector<bool> out;
    int q = 127;
    for (size_t p = 0; p < count; ++p) {
        const int n = (p & 1) ? bytes[p / 2] >> 4 : bytes[p / 2] & 0xF;
        out.push_back(((q * kScale[n & 7]) >> 3) > 0x7FFF);
        q = std::clamp((q * kQs[n & 7]) >> 8, 127, 0x6000);
    }
    return out;
}

// A one-shot voice at pitch 0x400 with an instant attack: from the second
// output sample on (key-on starts at attenuation 0x280) the output is the
// source sample itself, on both sides.
std::vector<s16> play_one_shot(Chip& c, u32 pcms, u32 sa, u32 count) {
    VoiceSpec v;
    v.pcms = pcms;
    v.sa = sa;
    v.lea = count;
    testing::program(c, v);
    testing::key_on(c, 0);
    const testing::Output out = testing::play(c, count + 4);
    EXPECT_EQ(out.left, out.right);
    return out.left;
}

void expect_plays(const std::vector<s16>& got, const std::vector<s16>& want, size_t count) {
    ASSERT_GE(got.size(), count);
    ASSERT_GE(want.size(), count);
    size_t bad = 0;
    for (size_t i = 1; i < count; ++i) {
        if (got[i] != want[i] && bad++ < 5) ADD_FAILURE() << "sample " << i << ": " << got[i] << " != " << want[i];
    }
    EXPECT_EQ(bad, 0u);
    // Past the loop end the voice has stopped.
    for (size_t i = count; i < got.size(); ++i) EXPECT_EQ(got[i], 0) << i;
}

struct SoxSignal {
    const char* name;
    const char* effects;
};

// A sine pair at -6 dB and pink noise at -3 dB (peak), 0.4 s.
constexpr SoxSignal kSignals[] = {
    {"sines", "synth 0.4 sine 440 synth 0.4 sine mix 1250 gain -n -6"},
    {"pink", "synth 0.4 pinknoise gain -n -3"},
};

// Mono signed PCM of 16 or 8 bits, made by sox without dither, repeatable.
std::vector<u8> sox_pcm(const test::TempDir& dir, const SoxSignal& s, int bits) {
    const std::string raw = dir / (std::string(s.name) + std::to_string(bits) + ".raw");
    run_ok("sox -R -D -n -r 44100 -c 1 -b " + std::to_string(bits) + " -e signed-integer -L -t raw " +
           test::shell_quote(raw) + " " + s.effects);
    return test::read_file(raw);
}

TEST(AicaFormats, SoxPcmPlaysBitForBit) {
    test::TempDir dir("aica-sox-pcm");
    for (const SoxSignal& s : kSignals) {
        for (int bits : {16, 8}) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(bits) + "-bit");
            const std::vector<u8> bytes = sox_pcm(dir, s, bits);
            ASSERT_FALSE(bytes.empty());
            Chip c;
            // 8-bit samples may start at an odd address.
            const u32 sa = bits == 16 ? 0x10000 : 0x10001;
            testing::put_bytes(c, sa, bytes.data(), bytes.size());
            std::vector<s16> want;
            if (bits == 16) {
                want = as_s16(bytes);
            } else {
                for (u8 b : bytes) want.push_back(static_cast<s16>(static_cast<s8>(b) * 256));
            }
            const u32 count = static_cast<u32>(want.size());
            ASSERT_LE(count, 0xFFFFu);
            expect_plays(play_one_shot(c, bits == 16 ? 0 : 1, sa, count), want, count);
        }
    }
}

struct Encoded {
    std::vector<u8> nibbles;   // the data chunk
    std::vector<s16> decoded;  // ffmpeg's decoder on the same file
};

Encoded ffmpeg_adpcm(const test::TempDir& dir, const std::string& name, const std::vector<u8>& pcm16) {
    const std::string raw = dir / (name + ".raw");
    const std::string wav = dir / (name + ".wav");
    const std::string dec = dir / (name + ".dec");
    test::write_file(raw, pcm16);
    run_ok("ffmpeg -nostdin -hide_banner -loglevel error -y -f s16le -ar 44100 -ac 1 -i " + test::shell_quote(raw) +
           " -c:a " + kFfmpegAdpcm + " " + test::shell_quote(wav));
    run_ok("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + test::shell_quote(wav) + " -f s16le -ac 1 " +
           test::shell_quote(dec));
    return {wav_data(test::read_file(wav)), as_s16(test::read_file(dec))};
}

TEST(AicaFormats, FfmpegAdpcmDecodesBitForBit) {
    test::TempDir dir("aica-ffmpeg-adpcm");
    for (const SoxSignal& s : kSignals) {
        SCOPED_TRACE(s.name);
        const std::vector<u8> pcm = sox_pcm(dir, s, 16);
        const Encoded e = ffmpeg_adpcm(dir, s.name, pcm);
        const u32 count = static_cast<u32>(std::min(pcm.size() / 2, e.nibbles.size() * 2));
        ASSERT_GT(count, 10000u);
        ASSERT_GE(e.decoded.size(), count);
        // The reference decoder agrees with ffmpeg's on what ffmpeg encodes...
        EXPECT_EQ(reference_decode(e.nibbles, count), std::vector<s16>(e.decoded.begin(), e.decoded.begin() + count));
        // ...and so does the chip, played as ADPCM.
        Chip c;
        testing::put_bytes(c, 0x40000, e.nibbles.data(), e.nibbles.size());
        expect_plays(play_one_shot(c, 2, 0x40000, count), e.decoded, count);
    }
}

TEST(AicaFormats, RandomNibblesFollowTheChipsClampNotFfmpegs) {
    test::TempDir dir("aica-random-nibbles");
    constexpr u32 kCount = 8000;
    // A file of ffmpeg's ADPCM whose data is then replaced by random bytes.
    const Encoded shell = ffmpeg_adpcm(dir, "shell", std::vector<u8>(kCount * 2, 0));
    std::vector<u8> wav = test::read_file(dir / "shell.wav");
    size_t data_at = 0;
    const size_t data_size = wav_data(wav, &data_at).size();
    ASSERT_GE(data_size * 2, kCount);
    std::mt19937 rng(35);
    for (size_t i = 0; i < data_size; ++i) wav[data_at + i] = static_cast<u8>(rng());
    test::write_file(dir / "random.wav", wav);
    run_ok("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + test::shell_quote(dir / "random.wav") +
           " -f s16le -ac 1 " + test::shell_quote(dir / "random.dec"));
    const std::vector<s16> theirs = as_s16(test::read_file(dir / "random.dec"));
    const std::vector<u8> nibbles(wav.begin() + static_cast<long>(data_at),
                                  wav.begin() + static_cast<long>(data_at + data_size));
    const std::vector<s16> ours = reference_decode(nibbles, kCount);

    Chip c;
    testing::put_bytes(c, 0x1000, nibbles.data(), nibbles.size());
    expect_plays(play_one_shot(c, 2, 0x1000, kCount), ours, kCount);

    // ffmpeg's decoder follows the same rules up to the first nibble whose
    // difference the chip clamps, and no further.
    ASSERT_GE(theirs.size(), kCount);
    const std::vector<bool> clamped = clamped_nibbles(nibbles, kCount);
    size_t first_diff = kCount;
    for (size_t i = 0; i < kCount; ++i) {
        if (theirs[i] != ours[i]) {
            first_diff = i;
            break;
        }
    }
    ASSERT_LT(first_diff, kCount) << "random nibbles should reach the clamp";
    EXPECT_TRUE(clamped[first_diff]) << "first difference at nibble " << first_diff;
}

// A looped ADPCM voice restores its predictor and step at every return to
// the loop start, so every pass decodes the same samples: the first pass
// from the start of the data, later ones from the state saved there.
TEST(AicaFormats, LoopedAdpcmDecodesEveryPassAlike) {
    constexpr u32 kLsa = 100;
    constexpr u32 kLea = 300;
    std::mt19937 rng(7);
    std::vector<u8> bytes(kLea / 2);
    // Small magnitudes of both signs keep the step low and the predictor off
    // the clamps, so without the restore each pass would start elsewhere.
    for (u8& b : bytes) b = static_cast<u8>(rng() & 0xBB);
    const std::vector<s16> pass = reference_decode(bytes, kLea);
    Chip c;
    testing::put_bytes(c, 0x2000, bytes.data(), bytes.size());
    VoiceSpec v;
    v.pcms = 2;
    v.lpctl = true;
    v.sa = 0x2000;
    v.lsa = kLsa;
    v.lea = kLea;
    testing::program(c, v);
    testing::key_on(c, 0);
    const testing::Output out = testing::play(c, kLea + 3 * (kLea - kLsa));
    for (size_t i = 1; i < out.left.size(); ++i) {
        const size_t p = i < kLea ? i : kLsa + (i - kLsa) % (kLea - kLsa);
        ASSERT_EQ(out.left[i], pass[p]) << "output " << i << ", position " << p;
    }
    EXPECT_EQ(c.aica->mixer.channels[0].loop_saved, 1);
    EXPECT_EQ(c.aica->mixer.channels[0].active, 1);
}

// At OCT 1 every output sample passes two ADPCM samples; the one skipped
// still moves the predictor. Both ADPCM kinds decode the same data alike.
TEST(AicaFormats, AdpcmAtTwoSamplesPerOutputSample) {
    std::mt19937 rng(11);
    std::vector<u8> bytes(2000);
    for (u8& b : bytes) b = static_cast<u8>(rng() & 0xBB);
    const std::vector<s16> ref = reference_decode(bytes, 4000);
    for (u32 kind : {2u, 3u}) {
        SCOPED_TRACE(kind);
        Chip c;
        testing::put_bytes(c, 0x8000, bytes.data(), bytes.size());
        VoiceSpec v;
        v.pcms = kind;
        v.sa = 0x8000;
        v.lea = 4000;
        v.oct = 1;
        testing::program(c, v);
        testing::key_on(c, 0);
        const testing::Output out = testing::play(c, 1500);
        for (size_t i = 1; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], ref[2 * i]) << i;
    }
}

// The stream kind ends on a whole group of four nibbles past LEA, and its
// first two samples come from the byte at SA.
TEST(AicaFormats, AdpcmStreamEndsOnAGroupOfFour) {
    std::vector<u8> bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(0x21 + 0x13 * i);
    const std::vector<s16> ref = reference_decode(bytes, 32);
    for (u32 kind : {2u, 3u}) {
        SCOPED_TRACE(kind);
        Chip c;
        testing::put_bytes(c, 0x300, bytes.data(), bytes.size());
        VoiceSpec v;
        v.pcms = kind;
        v.sa = 0x300;
        v.lea = 9;  // kind 3 plays on to 12
        testing::program(c, v);
        testing::key_on(c, 0);
        const Mixer::Channel& ch = c.aica->mixer.channels[0];
        EXPECT_EQ(ch.s0, ref[0]);
        EXPECT_EQ(ch.s1, ref[1]);
        const testing::Output out = testing::play(c, 16);
        const size_t end = kind == 3 ? 12 : 9;
        for (size_t i = 1; i < end; ++i) EXPECT_EQ(out.left[i], ref[i]) << i;
        for (size_t i = end; i < out.left.size(); ++i) EXPECT_EQ(out.left[i], 0) << i;
        EXPECT_EQ(ch.lp, 1);
        EXPECT_EQ(ch.active, 0);
    }
}

// Nibble addresses wrap within sound RAM like every sample address.
TEST(AicaFormats, AdpcmAddressesWrapAt2MiB) {
    std::mt19937 rng(2);
    std::vector<u8> bytes(64);
    for (u8& b : bytes) b = static_cast<u8>(rng() & 0xBB);
    Chip c;
    c.mem.aram[0x1FFFFF] = bytes[0];
    testing::put_bytes(c, 0, bytes.data() + 1, bytes.size() - 1);
    VoiceSpec v;
    v.pcms = 2;
    v.sa = 0x7FFFFF;  // SA keeps 23 bits; sound RAM sees 21 of them
    v.lea = 128;
    testing::program(c, v);
    EXPECT_EQ(c.aica->mixer.channels[0].sa, 0x7FFFFFu);
    testing::key_on(c, 0);
    const std::vector<s16> ref = reference_decode(bytes, 128);
    expect_plays(testing::play(c, 132).left, ref, 128);
}

}  // namespace
}  // namespace orvik::aica
