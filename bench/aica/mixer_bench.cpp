// One second of output (44100 samples) from the sound chip's mixer with all
// 64 voices playing: 16-bit PCM without and with the filter, and ADPCM.
// References in the same run: the same second with every voice silent (the
// fixed cost of the sum), and a plain loop doing the least a voice must do
// (interpolate, three gains, step and loop), which tells a slow machine from
// a slow mixer. The counter "realtime%" is the share of one second of real
// time that the second of audio takes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "aica/channel_regs.h"
#include "aica/mixer.h"
#include "aica/regs.h"

namespace orvik::aica {
namespace {

constexpr u32 kSamplesPerSecond = 44100;

enum class Setup { Silent, Voices, Filtered, Adpcm };

// Sound RAM as ADPCM of a tone pair with some noise, encoded by picking the
// nibble that lands nearest at each sample, so the decoder sees the steps a
// real sample's data gives rather than random bytes' jumps.
void fill_adpcm(std::vector<u8>& aram, std::mt19937& rng) {
    s32 x = 0;
    u32 q = kAdpcmStepMin;
    for (u32 p = 0; p < aram.size() * 2; ++p) {
        const double t = static_cast<double>(p % 44100);
        const s32 target = static_cast<s32>(9000.0 * std::sin(t * 0.0627) + 6000.0 * std::sin(t * 0.1781)) +
                           static_cast<s32>(rng() % 2001) - 1000;
        u32 best = 0;
        s32 best_x = 0;
        s64 best_err = -1;
        for (u32 n = 0; n < 16; ++n) {
            const s32 diff = static_cast<s32>(std::min((q * kAdpcmScale[n & 7]) >> 3, kAdpcmDiffMax));
            const s32 nx = std::clamp((n & 8) != 0 ? x - diff : x + diff, -32768, 32767);
            const s64 err = std::abs(static_cast<s64>(nx) - target);
            if (best_err < 0 || err < best_err) {
                best = n;
                best_x = nx;
                best_err = err;
            }
        }
        x = best_x;
        q = std::clamp((q * kAdpcmQs[best & 7]) >> 8, kAdpcmStepMin, kAdpcmStepMax);
        u8& byte = aram[p / 2];
        byte = static_cast<u8>((p & 1) != 0 ? (byte & 0x0F) | (best << 4) : best);
    }
}

struct Bench {
    std::array<u8, kRegsSize> regs{};
    std::vector<u8> aram = std::vector<u8>(0x200000);
    Mixer mixer{regs.data(), aram.data()};

    void set(u32 ch, u32 reg, u32 v) {
        const u32 off = ch * kChannelStride + reg;
        regs[off] = static_cast<u8>(v);
        regs[off + 1] = static_cast<u8>(v >> 8);
        mixer.channel_reg_written(ch, reg, 2);
    }

    explicit Bench(Setup setup) {
        std::mt19937 rng(64);
        if (setup == Setup::Adpcm) {
            fill_adpcm(aram, rng);
        } else {
            for (u8& b : aram) b = static_cast<u8>(rng());
        }
        if (setup == Setup::Silent) return;
        const u32 pcms = setup == Setup::Adpcm ? 2 : 0;
        for (u32 ch = 0; ch < kChannels; ++ch) {
            // Samples 20 KiB apart at uneven offsets, as a sound driver lays them out.
            const u32 sa = ch * 0x5000 + ((ch * 0x2C6) & 0xFFE);
            set(ch, ch::kSaLow, sa & 0xFFFF);
            set(ch, ch::kLsa, 16);
            set(ch, ch::kLea, 4000 + ch * 37);
            set(ch, ch::kEnvelope1, 31);  // instant attack, held
            set(ch, ch::kEnvelope2, 15u << 10);
            // Pitches around one sample per output sample, a few octaves up and down.
            const u32 oct = (ch % 5 + 14) & 0xF;  // -2 to 2
            set(ch, ch::kPitch, (oct << 11) | ((ch * 29) & 0x3FF));
            set(ch, ch::kDspSend, (12u << 4) | (ch & 15));
            set(ch, ch::kDirect, (13u << 8) | (ch & 0x1F));
            if (setup == Setup::Filtered) {
                const u32 flv[5] = {0x0400, 0x1600 - ch * 16, 0x0C00, 0x0A00 + ch * 8, 0x0200};
                for (u32 i = 0; i < 5; ++i) set(ch, ch::kFlv0 + 4 * i, flv[i]);
                set(ch, ch::kFilterEnvelope1, (24u << 8) | 20);
                set(ch, ch::kFilterEnvelope2, (18u << 8) | 20);
                set(ch, ch::kLevel, (8u << 8) | (4 + ch % 12));
            } else {
                set(ch, ch::kLevel, (8u << 8) | (1u << 5));  // TL 8, LPOFF
            }
            set(ch, ch::kPlayControl, ch::kKyonb | (1u << 9) | (pcms << 7) | (sa >> 16));
        }
        set(0, ch::kPlayControl, ch::kKyonex | ch::kKyonb | (1u << 9) | (pcms << 7));
    }
};

void run_second(benchmark::State& state, Setup setup) {
    Bench b(setup);
    s64 sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kSamplesPerSecond; ++i) {
            s16 l = 0;
            s16 r = 0;
            b.mixer.sample(l, r);
            sum += l + r;
        }
    }
    benchmark::DoNotOptimize(sum);
    if (setup != Setup::Silent && b.mixer.active_channels() != kChannels) state.SkipWithError("a voice stopped");
    state.counters["voices"] = b.mixer.active_channels();
    state.counters["realtime%"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The reference voice: 16-bit PCM, linear interpolation, gains for left,
// right and the send, one position step with its loop.
struct PlainVoice {
    const s16* data = nullptr;
    u32 pos = 0, fp = 0, step = 0, loop_start = 0, loop_end = 0;
    s32 gain_l = 0, gain_r = 0, gain_d = 0;
};

void BM_SecondReferenceLoop(benchmark::State& state) {
    std::vector<s16> pcm(0x100000);
    std::mt19937 rng(64);
    for (s16& v : pcm) v = static_cast<s16>(rng());
    std::array<PlainVoice, kChannels> voices;
    for (u32 ch = 0; ch < kChannels; ++ch) {
        PlainVoice& v = voices[ch];
        v.data = pcm.data() + (ch * 0x5000 + ((ch * 0x2C6) & 0xFFE)) / 2;
        const s32 oct = static_cast<s32>(ch % 5) - 2;
        const u32 f = 0x400 | ((ch * 29) & 0x3FF);
        v.step = oct >= 0 ? f << oct : f >> -oct;
        v.loop_start = 16;
        v.loop_end = 4000 + ch * 37;
        v.gain_l = 20000 + static_cast<s32>(ch);
        v.gain_r = 30000 - static_cast<s32>(ch);
        v.gain_d = 16000;
    }
    std::array<s32, 16> mixs{};
    s64 sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kSamplesPerSecond; ++i) {
            s32 l = 0;
            s32 r = 0;
            mixs.fill(0);
            for (u32 ch = 0; ch < kChannels; ++ch) {
                PlainVoice& v = voices[ch];
                const s32 s0 = v.data[v.pos];
                const s32 s1 = v.data[v.pos + 1 >= v.loop_end ? v.loop_start : v.pos + 1];
                const s32 x = ((((1024 - static_cast<s32>(v.fp)) * s0) >> 10) + ((static_cast<s32>(v.fp) * s1) >> 10)) * 16;
                l += static_cast<s32>((s64{v.gain_l} * x) >> 19);
                r += static_cast<s32>((s64{v.gain_r} * x) >> 19);
                mixs[ch & 15] += static_cast<s32>((s64{v.gain_d} * x) >> 15);
                v.fp += v.step;
                for (; v.fp >= 1024; v.fp -= 1024) {
                    if (++v.pos >= v.loop_end) v.pos = v.loop_start;
                }
            }
            sum += std::clamp(l, -32768, 32767) + std::clamp(r, -32768, 32767) + mixs[i & 15];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["realtime%"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SecondReferenceLoop)->Unit(benchmark::kMillisecond);

void BM_SecondSilent(benchmark::State& state) { run_second(state, Setup::Silent); }
void BM_Second64Voices(benchmark::State& state) { run_second(state, Setup::Voices); }
void BM_Second64VoicesFiltered(benchmark::State& state) { run_second(state, Setup::Filtered); }
void BM_Second64VoicesAdpcm(benchmark::State& state) { run_second(state, Setup::Adpcm); }
BENCHMARK(BM_SecondSilent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Second64Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Second64VoicesFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Second64VoicesAdpcm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvik::aica
