#pragma once
// The run's evidence for the people who compare runs and debug the
// translation: raw display lists with the video memory they refer to, memory
// dumps at the stop, a WAV recording, the ARM7 pc histogram and CPU samples.
// The capture, the sample tap and the sampler run on the guest thread while
// the guest runs; the writers run after it, in the order main gives them.
//
// Files are written whole, in the host's byte order (little-endian on every
// supported host). A "wrote ..." line follows only a write whose data,
// flush and close all succeeded; a failure is said on standard error as
// "cannot write FILE" and never stops or fails the run.

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace orvik {
class Memory;
class System;
}  // namespace orvik
namespace orvik::audio {
class Sink;
}

namespace orvik::driver {

struct Options;

// Writes size bytes to path (created or truncated). True only when every
// byte was written and the file closed without an error.
bool write_bytes(const char* path, const void* data, size_t size);

// The PowerVR core's display-list hook behind --dump-ta, --dump-ta-frame,
// --dump-ta-at-frame and --dump-ta-count, with --dump-vram's copy of video
// memory and the PowerVR registers beside the first capture.
class DisplayListCapture {
public:
    static constexpr size_t kSmallWords = 512;  // lists of 2048 bytes or less are not captured by default
    static constexpr u32 kFirstCaptures = 64;
    static constexpr size_t kNameChars = 511;

    struct Settings {
        std::string path;       // --dump-ta
        u64 render = 0;         // --dump-ta-frame N: only the Nth render, counted from 1
        u64 at_frame = 0;       // --dump-ta-at-frame F
        u64 count = 1;          // --dump-ta-count K
        std::string vram_path;  // --dump-vram
    };

    // frames: the video timing's frame counter; vram: the memory map's
    // video memory (8 MiB, in its stored layout); regs: the 2048 PowerVR
    // register words. All outlive the capture.
    DisplayListCapture(Settings settings, const u64& frames, const u8* vram, const u32* regs,
                       std::FILE* out = stdout, std::FILE* err = stderr);

    // Whether the options ask for a capture at all.
    static bool wanted(const Options& options);
    static Settings settings_of(const Options& options);

    // One list handed to the hook at a render start. Never throws.
    void operator()(const std::vector<u32>& words) noexcept;

    u64 renders = 0;  // every list seen, from 1
    bool vram_written = false;
    bool finished = false;
    u32 at_frame_captures = 0;  // names NAME.000, .001, ... with --dump-ta-at-frame
    u32 first_captures = 0;     // names NAME.000 to NAME.063 otherwise

private:
    Settings s_;
    const u64& frames_;
    const u8* vram_;
    const u32* regs_;
    std::FILE* out_;
    std::FILE* err_;
};

// The sound chip's sample output: the ARM7 pc histogram, the volume, the
// audio sink and the --wav recording. Runs 44100 times a guest second.
class SoundTap {
public:
    static constexpr size_t kHistogramWords = 524288;  // one per 4-byte word of the 2 MiB sound RAM
    static constexpr u32 kRate = 44100;
    // 600 seconds of 4-byte stereo frames; a pair is appended while the
    // recording holds at most one byte less than this.
    static constexpr size_t kWavBytes = size_t{600} * kRate * 4;

    // volume: the percent host control 5 may change while the run goes on.
    SoundTap(audio::Sink& sink, const s32& volume, bool record);
    // The volume is read at every sample: it must outlive the tap.
    SoundTap(audio::Sink& sink, s32&& volume, bool record) = delete;

    void on_sample(s16 left, s16 right, u32 arm_pc) {
        histogram[(arm_pc & 0x1FFFFC) / 4] += 1;
        const s32 v = volume;  // read once: a host control may change it between samples
        if (v == 100) {
            push(left, right);
        } else {
            push(scaled(left, v), scaled(right, v));
        }
        if (record && wav.size() * 2 <= kWavBytes - 1) {
            wav.push_back(left);
            wav.push_back(right);
        }
    }

    // value x volume / 100, truncated toward zero.
    static s16 scaled(s16 value, s32 volume) { return static_cast<s16>(value * volume / 100); }

    std::vector<u32> histogram;
    std::vector<s16> wav;  // left and right interleaved, before the volume
    const s32& volume;     // percent, 0 to 100
    bool record;

private:
    void push(s16 left, s16 right);
    audio::Sink& sink_;
};

// One CPU sample of --sample.
struct Sample {
    u64 cycles;
    u32 pc;
    u32 r15;
    u32 r10;
    u32 sr;  // SR with T as bit 0
    u32 pr;
};

// The samples of a run. A short period gives a sample every few cycles, far
// more than memory holds: with a file each sample is written as it comes,
// and without one only the samples the listing shows are kept (the first 40
// and the last 24).
class SampleLog {
public:
    static constexpr size_t kFirst = 40;
    static constexpr size_t kLast = 24;

    SampleLog() = default;
    ~SampleLog();
    SampleLog(const SampleLog&) = delete;
    SampleLog& operator=(const SampleLog&) = delete;

    // Streams the samples to path from now on (created or truncated). False
    // when it cannot be created; the samples are then dropped.
    bool stream_to(const std::string& path);

    void add(const Sample& s) {
        count += 1;
        if (streaming_) {
            if (file_ != nullptr) write_line(s);
            return;
        }
        if (first.size() < kFirst) first.push_back(s);
        last_[last_next_] = s;
        last_next_ = (last_next_ + 1) % kLast;
    }

    // The last min(count, 24) samples, oldest first.
    std::vector<Sample> last() const;

    // After the run: the file closed ("cannot write FILE" on err when it
    // could not be created or a write failed), or the listing on out.
    void finish(std::FILE* out = stdout, std::FILE* err = stderr);

    u64 count = 0;
    std::vector<Sample> first;  // without a file

private:
    void write_line(const Sample& s);

    bool streaming_ = false;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::array<Sample, kLast> last_{};
    size_t last_next_ = 0;
};

// The "sampler" event: every period cycles a sample of the register context.
class CpuSampler {
public:
    CpuSampler(System& system, u64 period);
    // Adds the event and arms it one period ahead; nothing when the period is 0.
    void arm();
    void disarm();

    SampleLog log;

private:
    System& system_;
    u64 period_;
    int event_ = -1;
};

// After the run.

// --dump-vram FILE: the 8 MiB video memory, then the 2048 register words to
// FILE.regs whether or not FILE could be written.
void write_video_memory(const std::string& path, const u8* vram, const u32* regs, std::FILE* out = stdout,
                        std::FILE* err = stderr);
// --dump-aram, --dump-flash: the bytes, without a message.
void write_quietly(const std::string& path, const u8* data, size_t size, std::FILE* err = stderr);
// "ARM7 pc histogram (per sample tick):" and the 12 busiest words, line feed included.
std::string arm_histogram_line(const std::vector<u32>& histogram);
// The 44-byte header of a 44.1 kHz 16-bit stereo PCM WAV file for this
// many samples (left and right counted apart); the samples follow it.
std::vector<u8> wav_header(size_t sample_count);
void write_wav(const std::string& path, const std::vector<s16>& samples, std::FILE* out = stdout,
               std::FILE* err = stderr);
// --dump ADDR:LEN: the words from ADDR, four to a line, read as the guest reads them.
void print_memory_dump(std::string_view range, Memory& memory, std::FILE* out = stdout);

}  // namespace orvik::driver
