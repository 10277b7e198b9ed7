// The demo's sound by what the run driver records of it (--wav): the piece
// its driver plays on the sound chip's ARM7, checked by the content of the
// recording, not by its header. The tone's frequency by a Fourier
// transform, its pan, the phrase and the note, the echo's delay and decay
// by correlation against the pluck it repeats, silence where the piece is
// silent; the report's sound line; and the translated and the interpreted
// runs recording the same samples bit for bit.
//
// Times are in the driver's ticks (SND_TICK_SAMPLES samples each) from the
// piece's tick 0, whose key-on sample is found as the one before the first
// that is not silent (a voice keyed on is silent for its first sample).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "base/types.h"
#include "tests/demo/expected.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::test {
namespace {

constexpr double kRate = 44100;

struct Recording {
    std::vector<s16> left;
    std::vector<s16> right;
};

// The samples of a WAV file as the run driver writes it: 16-bit stereo
// PCM, the 44-byte header, then the frames.
Recording frames_of(const std::vector<u8>& wav) {
    Recording r;
    if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 36, "data", 4) != 0) {
        ADD_FAILURE() << "no WAV file of the run driver's form";
        return r;
    }
    const size_t frames = (wav.size() - 44) / 4;
    for (size_t i = 0; i < frames; ++i) {
        s16 l;
        s16 rt;
        std::memcpy(&l, wav.data() + 44 + 4 * i, 2);
        std::memcpy(&rt, wav.data() + 46 + 4 * i, 2);
        r.left.push_back(l);
        r.right.push_back(rt);
    }
    return r;
}

struct Runs {
    ProgramRun translated;
    ProgramRun interpreted;
    std::vector<u8> translated_wav;
    std::vector<u8> interpreted_wav;
    Recording rec;
    size_t origin = 0;  // the sample of the piece's tick 0
};

// The demo's main entry to its quiet end, translated and with --interpret,
// each recording its sound; made once for the suite.
const Runs& runs() {
    static const Runs r = [] {
        Runs out;
        const TempDir dir("demo-sound");
        const std::vector<std::string> args = {"--config", std::string(ORVIK_DEMO_DIR) + "/demo.toml",
                                               "--max-frames", std::to_string(kQuietFrames), "--wav", "sound.wav"};
        out.translated = run_program(dir, ORVIK_OUTPUTS_DEMO, args);
        out.translated_wav = read_file(dir / "sound.wav");
        std::vector<std::string> interpret = args;
        interpret.back() = "interpreted.wav";
        interpret.push_back("--interpret");
        out.interpreted = run_program(dir, ORVIK_OUTPUTS_DEMO, interpret);
        out.interpreted_wav = read_file(dir / "interpreted.wav");
        out.rec = frames_of(out.translated_wav);
        for (size_t i = 0; i < out.rec.left.size(); ++i) {
            if (out.rec.left[i] != 0 || out.rec.right[i] != 0) {
                out.origin = i - 1;
                break;
            }
        }
        return out;
    }();
    return r;
}

size_t at_tick(u32 tick) { return runs().origin + size_t{tick} * SND_TICK_SAMPLES; }

double rms(const std::vector<s16>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// Samples in [from, to) that are not 0.
size_t sounding(const std::vector<s16>& x, size_t from, size_t to) {
    return static_cast<size_t>(std::count_if(x.begin() + static_cast<std::ptrdiff_t>(from),
                                             x.begin() + static_cast<std::ptrdiff_t>(std::min(to, x.size())),
                                             [](s16 v) { return v != 0; }));
}

// The magnitude of the Fourier transform of x[from, to), Hann-windowed, at
// frequency f.
double spectrum_at(const std::vector<s16>& x, size_t from, size_t to, double f) {
    const double n = static_cast<double>(to - from);
    double re = 0;
    double im = 0;
    for (size_t i = from; i < to; ++i) {
        const double k = static_cast<double>(i - from);
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / n);
        const double phase = 2 * std::numbers::pi * f * k / kRate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// The strongest frequency between lo and hi Hz: a scan in steps of 1 Hz,
// then 0.01 Hz around the best.
double peak_frequency(const std::vector<s16>& x, size_t from, size_t to, double lo, double hi) {
    const auto best_in = [&](double a, double b, double step) {
        double best = a;
        double level = -1;
        for (double f = a; f <= b; f += step) {
            const double m = spectrum_at(x, from, to, f);
            if (m > level) {
                level = m;
                best = f;
            }
        }
        return best;
    };
    const double coarse = best_in(lo, hi, 1.0);
    return best_in(coarse - 1, coarse + 1, 0.01);
}

// The sum of ref[i] * x[at + i]: the pluck against what follows it.
double correlation(const std::vector<s16>& x, size_t at, const std::vector<s16>& ref) {
    double sum = 0;
    for (size_t i = 0; i < ref.size() && at + i < x.size(); ++i) sum += static_cast<double>(ref[i]) * x[at + i];
    return sum;
}

TEST(DemoSound, BothRunsEndQuietAndRecordTheSameSamples) {
    const Runs& r = runs();
    ASSERT_EQ(r.translated.status, 0) << r.translated.err;
    ASSERT_EQ(r.interpreted.status, 0) << r.interpreted.err;
    EXPECT_NE(r.translated.out.find("\ndemo: done\n"), std::string::npos) << r.translated.out;
    ASSERT_GT(r.translated_wav.size(), 44u);
    EXPECT_TRUE(r.translated_wav == r.interpreted_wav) << "the two recordings differ";
    // The piece starts at a tick of timer A, which counts the chip's
    // samples from its reset: a multiple of the tick's samples.
    EXPECT_EQ(r.origin % SND_TICK_SAMPLES, 0u) << r.origin;
    ASSERT_GT(r.rec.left.size(), at_tick(PIECE_END + 8)) << "the recording ends before the piece";
}

// The report's sound line: the ARM7 running, the piece's four voices keyed
// on, non-zero samples mixed.
TEST(DemoSound, TheReportShowsTheArm7RunningAndTheVoicesKeyedOn) {
    for (const ProgramRun* run : {&runs().translated, &runs().interpreted}) {
        const size_t at = run->out.find("\nAICA: ");
        ASSERT_NE(at, std::string::npos) << run->out;
        const std::string line = run->out.substr(at + 1, run->out.find('\n', at + 1) - at - 1);
        EXPECT_EQ(line.rfind("AICA: arm7 running at pc ", 0), 0u) << line;
        unsigned long long key_ons = 0;
        unsigned long long nonzero = 0;
        unsigned long long mixed = 0;
        const size_t mixer = line.find("mixer: ");
        ASSERT_NE(mixer, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + mixer, "mixer: %llu key-ons, %*u channels active, %llu of %llu samples",
                              &key_ons, &nonzero, &mixed),
                  3)
            << line;
        EXPECT_EQ(key_ons, 4u) << line;
        EXPECT_GT(nonzero, 0u) << line;
        EXPECT_LT(nonzero, mixed) << line;
        EXPECT_EQ(mixed, runs().rec.left.size()) << "every sample mixed is recorded";
    }
}

TEST(DemoSound, TheToneIs440HzOnTheLeftThenOnTheRight) {
    const Recording& rec = runs().rec;
    ASSERT_GT(rec.left.size(), at_tick(PIECE_TONE_OFF));
    // A tick's margin at each change.
    const size_t left_from = at_tick(PIECE_TONE + 1);
    const size_t left_to = at_tick(PIECE_PAN - 1);
    const size_t right_from = at_tick(PIECE_PAN + 1);
    const size_t right_to = at_tick(PIECE_TONE_OFF - 1);
    EXPECT_NEAR(peak_frequency(rec.left, left_from, left_to, 300, 600), 440.0, 1.0);
    EXPECT_NEAR(peak_frequency(rec.right, right_from, right_to, 300, 600), 440.0, 1.0);
    // TONE.PCM is a sine at -6 dBFS: its RMS is 16384 / sqrt 2 at full level.
    EXPECT_NEAR(rms(rec.left, left_from, left_to), 16384 / std::numbers::sqrt2, 300);
    EXPECT_EQ(sounding(rec.right, left_from, left_to), 0u) << "the tone panned left reaches the right";
    EXPECT_NEAR(rms(rec.right, right_from, right_to), 16384 / std::numbers::sqrt2, 300);
    EXPECT_EQ(sounding(rec.left, right_from, right_to), 0u) << "the tone panned right reaches the left";
}

TEST(DemoSound, ThePhraseAndTheNoteSoundInTheMiddle) {
    const Recording& rec = runs().rec;
    const size_t phrase_end = at_tick(PIECE_PHRASE) + sound_sample_length(kSoundSamples[SAMPLE_PHRASE]);
    ASSERT_GT(rec.left.size(), at_tick(PIECE_NOTE_OFF));
    // Centred: the same on both sides.
    for (size_t i = at_tick(PIECE_PHRASE); i < at_tick(PIECE_NOTE_OFF); ++i) ASSERT_EQ(rec.left[i], rec.right[i]) << i;
    EXPECT_GT(rms(rec.left, at_tick(PIECE_PHRASE), phrase_end), 2000);
    // The phrase plays once, to its last sample, and stops there by itself.
    EXPECT_GT(sounding(rec.left, phrase_end - SND_TICK_SAMPLES, phrase_end), 0u);
    EXPECT_EQ(sounding(rec.left, phrase_end, at_tick(PIECE_NOTE)), 0u);
    EXPECT_GT(rms(rec.left, at_tick(PIECE_NOTE + 8), at_tick(PIECE_NOTE_OFF)), 200);
    // The note's filter opens from FLV0 up to FLV1: its first ticks are
    // duller than the ticks where the filter has opened, measured by how
    // much the signal changes from sample to sample.
    const auto roughness = [&](size_t from, size_t to) {
        double d = 0;
        double e = 0;
        for (size_t i = from + 1; i < to; ++i) {
            d += std::pow(rec.left[i] - rec.left[i - 1], 2);
            e += std::pow(rec.left[i], 2);
        }
        return e > 0 ? d / e : 0;
    };
    EXPECT_GT(roughness(at_tick(PIECE_NOTE + 20), at_tick(PIECE_NOTE + 30)),
              roughness(at_tick(PIECE_NOTE), at_tick(PIECE_NOTE + 2)));
}

// The pluck goes to the DSP's echo: its ring repeats it ECHO_DELAY samples
// later at half the level (the return), and each repeat half the last (the
// feedback).
TEST(DemoSound, TheEchoRepeatsThePluckAfterItsDelayHalfAsLoudEachTime) {
    const Recording& rec = runs().rec;
    const size_t pluck_at = at_tick(PIECE_ECHO);
    const size_t pluck_samples = sound_sample_length(kSoundSamples[SAMPLE_PLUCK]);
    ASSERT_LT(pluck_samples, ECHO_DELAY) << "the pluck ends before its first repeat";
    ASSERT_GT(rec.left.size(), pluck_at + 4 * ECHO_DELAY);
    const std::vector<s16> pluck(rec.left.begin() + static_cast<std::ptrdiff_t>(pluck_at),
                                 rec.left.begin() + static_cast<std::ptrdiff_t>(pluck_at + pluck_samples));
    const double energy = correlation(rec.left, pluck_at, pluck);
    ASSERT_GT(energy, 0);
    // Between the pluck's end and its first repeat: nothing.
    EXPECT_EQ(sounding(rec.left, pluck_at + pluck_samples, pluck_at + ECHO_DELAY), 0u);
    double last = energy;
    for (u32 repeat = 1; repeat <= 3; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        size_t best = 0;
        double level = 0;
        for (size_t lag = repeat * ECHO_DELAY - 300; lag <= repeat * ECHO_DELAY + 300; ++lag) {
            const double c = correlation(rec.left, pluck_at + lag, pluck);
            if (c > level) {
                level = c;
                best = lag;
            }
        }
        EXPECT_EQ(best, repeat * ECHO_DELAY);
        const double gain = level / last;
        EXPECT_NEAR(gain, repeat == 1 ? ECHO_RETURN / 32768.0 : ECHO_FEEDBACK_PERCENT / 100.0, 0.01);
        last = level;
    }
}

// Silence before the piece, between its parts where nothing plays, and
// after its end, when the echo's return is closed.
TEST(DemoSound, SilenceWhereThePieceIsSilent) {
    const Recording& rec = runs().rec;
    ASSERT_GT(rec.left.size(), at_tick(PIECE_END + 8));
    const size_t phrase_end = at_tick(PIECE_PHRASE) + sound_sample_length(kSoundSamples[SAMPLE_PHRASE]);
    const struct {
        const char* name;
        size_t from;
        size_t to;
    } kQuiet[] = {
        {"before the piece", 0, runs().origin + 1},
        // The tone's release is quick: a tick after its key-off it is gone.
        {"between the tone and the phrase", at_tick(PIECE_TONE_OFF + 1), at_tick(PIECE_PHRASE)},
        {"between the phrase and the note", phrase_end, at_tick(PIECE_NOTE)},
        {"after the piece", at_tick(PIECE_END + 1), rec.left.size()},
    };
    for (const auto& q : kQuiet) {
        EXPECT_EQ(sounding(rec.left, q.from, q.to), 0u) << q.name;
        EXPECT_EQ(sounding(rec.right, q.from, q.to), 0u) << q.name;
    }
    // And sound where it plays.
    for (const u32 tick : {PIECE_TONE + 1, PIECE_PHRASE + 1, PIECE_NOTE + 20, PIECE_ECHO + 1, PIECE_END - 1}) {
        EXPECT_GT(sounding(rec.left, at_tick(tick), at_tick(tick + 1)) + sounding(rec.right, at_tick(tick), at_tick(tick + 1)),
                  0u)
            << "tick " << tick;
    }
}

// With sound on and a device open (SDL's disk driver, which writes what it
// plays to a file), the demo's sound reaches the device. A headless run is
// faster than real time, so the device takes only part of it (the report's
// audio line counts the rest as dropped): what it took is not all silence.
TEST(DemoSound, WithADeviceOpenTheSoundReachesIt) {
    const TempDir dir("demo-sound-device");
    const ProgramRun r = run_program(
        dir, ORVIK_OUTPUTS_DEMO,
        {"--config", std::string(ORVIK_DEMO_DIR) + "/demo.toml", "--max-frames", std::to_string(kQuietFrames),
         "--audio"},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "device.raw")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("audio: playing through the default device\n"), std::string::npos) << r.out;
    const std::vector<u8> played = read_file(dir / "device.raw");
    std::vector<s16> samples(played.size() / 2);
    std::memcpy(samples.data(), played.data(), samples.size() * 2);
    EXPECT_GT(sounding(samples, 0, samples.size()), 0u) << played.size() << " bytes played, all silent";
}

}  // namespace
}  // namespace orvik::test
