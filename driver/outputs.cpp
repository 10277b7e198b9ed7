/*
 * Writes the files and text that a run leaves behind. Some pieces collect while the guest runs:
 * the display-list capture is called with each render's parameter words, and the CPU sampler feeds
 * its log from a scheduler event that rearms itself. Others are called with finished data and
 * format it as a video memory dump, a histogram line, a WAV file or a memory listing. Binary files
 * go through write_bytes or repeat its sequence of write, flush and close, so that late errors are
 * noticed. Failures to write are reported on err and do not stop the run.
 */
#include "driver/outputs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/sink.h"
#include "driver/options.h"
#include "mem/map.h"
#include "mem/memory.h"
#include "pvr/regs.h"
#include "sh4/ctx.h"
#include "system/system.h"

namespace orvik::driver {
namespace {

using ull = unsigned long long;

constexpr size_t kRegBytes = pvr::kRegWords * 4;
constexpr size_t kHistogramEntries = 12;

void put_u16(std::vector<u8>& out, u16 v) {
    out.push_back(static_cast<u8>(v));
    out.push_back(static_cast<u8>(v >> 8));
}

// Lowest byte first whatever the host's order: 16 becomes 10 00 00 00 in hexadecimal.
void put_u32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

void put_text(std::vector<u8>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

}  // namespace

// Replaces an existing file. With size 0 an empty file is made and data is not touched, so it may
// be null.
bool write_bytes(const char* path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fwrite may only fill a buffer, so a full disk can show up as late as the flush or the close.
    // Each step is a statement of its own so that the file is closed even after an earlier one
    // failed.
    const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
    const bool closed = std::fclose(f) == 0;
    return written && flushed && closed;
}

// --- display-list capture ---

DisplayListCapture::DisplayListCapture(Settings settings, const u64& frames, const u8* vram, const u32* regs,
                                       std::FILE* out, std::FILE* err)
    : s_(std::move(settings)), frames_(frames), vram_(vram), regs_(regs), out_(out), err_(err) {}

// A render number alone does not turn the capture on; it needs a path or a frame number beside it.
bool DisplayListCapture::wanted(const Options& options) {
    return !options.dump_ta.empty() || options.dump_ta_at_frame != 0;
}

// The values are matched by position: path, render, at_frame, count, vram_path. Three neighbours
// are plain numbers, so a swap would still compile.
DisplayListCapture::Settings DisplayListCapture::settings_of(const Options& options) {
    return {options.dump_ta, options.dump_ta_frame, options.dump_ta_at_frame, options.dump_ta_count,
            options.dump_vram};
}

// Chooses among three modes: from a given frame on, one given render, or by default the first
// kFirstCaptures lists of more than kSmallWords words. The file name is settled first, because the
// video memory files are named after it.
void DisplayListCapture::operator()(const std::vector<u32>& words) noexcept {
    if (finished) return;
    // Counted before any filter, so the render number in the settings starts at 1 and includes
    // small lists.
    renders += 1;
    const size_t n = words.size();
    const bool by_render = s_.render != 0;
    const bool by_frame = s_.at_frame != 0;
    // Small lists are passed over only in the default mode; an explicit request takes the list
    // whatever its size.
    if (n <= kSmallWords && !by_render && !by_frame) return;

    // At most 511 characters, formatted without allocating: this runs inside
    // the guest's render-start write.
    char name[kNameChars + 1];
    const char* path = s_.path.c_str();
    if (by_frame) {
        // At or after the frame, not exactly on it, since a frame may pass without a render. Later
        // captures are the renders that follow directly, so several can fall in one frame. A count
        // of 3 gives the suffixes .000, .001 and .002.
        if (frames_ < s_.at_frame) return;
        if (s_.count < 2) {
            std::snprintf(name, sizeof name, "%s", path);
        } else {
            std::snprintf(name, sizeof name, "%s.%03u", path, at_frame_captures);
        }
    } else if (by_render) {
        if (renders != s_.render) return;
        std::snprintf(name, sizeof name, "%s", path);
    } else {
        if (first_captures >= kFirstCaptures) return;
        std::snprintf(name, sizeof name, "%s.%03u", path, first_captures);
        // Advanced before the write, so a failed file uses up its number too.
        first_captures += 1;
    }

    if (write_bytes(name, words.data(), n * 4)) {
        std::fprintf(out_, "wrote %s: render %llu at frame %llu, %zu parameter words (%zu chunks)\n", name,
                     static_cast<ull>(renders), static_cast<ull>(frames_), n, n / 8);
    } else {
        std::fprintf(err_, "cannot write %s\n", name);
    }

    // Once per run, beside the first capture that gets this far: video
    // memory and the registers as they were for this render.
    if (!s_.vram_path.empty() && !vram_written) {
        // Set before writing, so a failure is reported once and not tried again at later captures.
        vram_written = true;
        // The ten extra characters are the length of ".vram.regs", the longer suffix, so a name of
        // full length still fits with its terminator.
        char vram_name[kNameChars + 1 + 10];
        char regs_name[kNameChars + 1 + 10];
        std::snprintf(vram_name, sizeof vram_name, "%s.vram", name);
        std::snprintf(regs_name, sizeof regs_name, "%s.vram.regs", name);
        const bool vram_ok = write_bytes(vram_name, vram_, mem::kVramSize);
        if (!vram_ok) std::fprintf(err_, "cannot write %s\n", vram_name);
        const bool regs_ok = write_bytes(regs_name, regs_, kRegBytes);
        if (!regs_ok) std::fprintf(err_, "cannot write %s\n", regs_name);
        if (vram_ok) std::fprintf(out_, "wrote %s: video memory as it was for that render\n", vram_name);
    }

    if (by_render) {
        finished = true;
    } else if (by_frame) {
        at_frame_captures += 1;
        // A count of 0 means one capture, as 1 does: the captures end.
        if (at_frame_captures >= std::max<u64>(s_.count, 1)) finished = true;
    }
}

// --- the sample tap ---

SoundTap::SoundTap(audio::Sink& sink, const s32& volume_percent, bool record_wav)
    : histogram(kHistogramWords, 0), volume(volume_percent), record(record_wav), sink_(sink) {}

void SoundTap::push(s16 left, s16 right) { sink_.push(left, right); }

// --- the CPU sampler ---

CpuSampler::CpuSampler(System& system, u64 period) : system_(system), period_(period) {}

// With period 0 no event is registered and the run is not disturbed. The callback holds this, so
// the sampler must stay in place for as long as the event can fire.
void CpuSampler::arm() {
    if (period_ == 0) return;
    // The id is stored before the first request below, so the callback finds a valid event_ when
    // it requests the next sample.
    event_ = system_.scheduler.add("sampler", [this](u64 now, u64) {
        const sh4::Ctx& c = system_.ctx;
        log.add({now, c.pc, c.r[15], c.r[10], sh4::full_sr(c), c.pr});
        system_.scheduler.request(event_, period_);
    });
    system_.scheduler.request(event_, period_);
}

void CpuSampler::disarm() {
    // Only the pending request is withdrawn; the event stays registered. A negative id means there
    // is nothing to withdraw.
    if (event_ >= 0) system_.scheduler.request(event_, sched::kDisarmed);
}

// --- after the run ---

void write_video_memory(const std::string& path, const u8* vram, const u32* regs, std::FILE* out, std::FILE* err) {
    if (write_bytes(path.c_str(), vram, mem::kVramSize)) {
        std::fprintf(out, "wrote %s: %u bytes of video memory\n", path.c_str(), mem::kVramSize);
    } else {
        std::fprintf(err, "cannot write %s\n", path.c_str());
    }
    // Attempted even when the video memory could not be written; the two files succeed or fail
    // separately.
    write_quietly(path + ".regs", reinterpret_cast<const u8*>(regs), kRegBytes, err);
}

// Reports failure only, for files that accompany another output.
void write_quietly(const std::string& path, const u8* data, size_t size, std::FILE* err) {
    if (!write_bytes(path.c_str(), data, size)) std::fprintf(err, "cannot write %s\n", path.c_str());
}

// Each index stands for one 32-bit word of ARM7 code, so index 0x10 with a count of 5 prints as "
// 00000040:5". With no counts at all the line holds just its heading.
std::string arm_histogram_line(const std::vector<u32>& histogram) {
    std::vector<u32> busy;  // word indexes with a count
    for (u32 i = 0; i < histogram.size(); ++i) {
        if (histogram[i] != 0) busy.push_back(i);
    }
    const size_t shown = std::min(busy.size(), kHistogramEntries);
    // Largest count first; equal counts by the higher address first.
    std::partial_sort(busy.begin(), busy.begin() + static_cast<std::ptrdiff_t>(shown), busy.end(),
                      [&](u32 a, u32 b) { return histogram[a] != histogram[b] ? histogram[a] > histogram[b] : a > b; });
    std::string line = "ARM7 pc histogram (per sample tick):";
    char entry[32];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(entry, sizeof entry, " %08x:%llu", busy[i] * 4, static_cast<ull>(histogram[busy[i]]));
        line += entry;
    }
    line += '\n';
    return line;
}

// sample_count counts single 16-bit values, left and right separately, not stereo frames.
std::vector<u8> wav_header(size_t sample_count) {
    const u32 data_bytes = static_cast<u32>(sample_count * 2) & ~1u;
    std::vector<u8> out;
    put_text(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's head make 36. 1000 samples give 2000 data bytes and a size of 2036.
    put_u32(out, data_bytes + 36);
    put_text(out, "WAVEfmt ");
    // Length of the format fields that follow, up to and including the bits per sample.
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 2);  // channels
    put_u32(out, SoundTap::kRate);
    put_u32(out, SoundTap::kRate * 4);  // bytes per second
    put_u16(out, 4);                    // block align
    put_u16(out, 16);                   // bits per sample
    put_text(out, "data");
    put_u32(out, data_bytes);
    return out;
}

void write_wav(const std::string& path, const std::vector<s16>& samples, std::FILE* out, std::FILE* err) {
    // The samples follow the header as they are kept: 16-bit words in the
    // host's byte order, which is the file's.
    static_assert(std::endian::native == std::endian::little);
    const std::vector<u8> header = wav_header(samples.size());
    const size_t data_bytes = (samples.size() * 2) & ~size_t{1};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
        ok = ok && (data_bytes == 0 || std::fwrite(samples.data(), 1, data_bytes, f) == data_bytes);
        // The flush and the close stand left of "&& ok" so that they run even after a failed
        // write; the other way round the file would stay open.
        ok = std::fflush(f) == 0 && std::ferror(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(err, "cannot write %s\n", path.c_str());
        return;
    }
    // Two channels of two bytes make one frame.
    const size_t frames = data_bytes / 4;
    std::fprintf(out, "wrote %s: %zu frames (%.1f s)\n", path.c_str(), frames,
                 static_cast<double>(frames) / SoundTap::kRate);
}

void print_memory_dump(std::string_view range, Memory& memory, std::FILE* out) {
    // Without ":" both numbers are read from the whole value.
    const size_t colon = range.find(':');
    const u32 address = static_cast<u32>(parse_number(range.substr(0, colon)));
    // Length is in bytes and is rounded up to whole words when printed: "0x1000:0x18" prints four
    // words and then two, and a length of 5 prints two words.
    const u64 length = parse_number(colon == std::string_view::npos ? range : range.substr(colon + 1));
    for (u64 o = 0; o < length; o += 16) {
        std::fprintf(out, "%08x:", static_cast<u32>(address + o));
        for (u64 w = o; w < o + 16 && w < length; w += 4) {
            std::fprintf(out, " %08x", memory.read32(static_cast<u32>(address + w)));
        }
        std::fputc('\n', out);
    }
}

// --- the CPU samples ---

SampleLog::~SampleLog() {
    // Covers a log destroyed without finish, which sets file_ to null once it has closed the file.
    if (file_ != nullptr) std::fclose(file_);
}

bool SampleLog::stream_to(const std::string& path) {
    // Set before the open is tried, so that after a failure finish still takes the streaming
    // branch and reports the path.
    streaming_ = true;
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    // One line every few cycles: write in large blocks.
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, size_t{1} << 20);
    return file_ != nullptr;
}

// Cycles in decimal, the registers in hexadecimal. file_ must be open; it is not checked here.
void SampleLog::write_line(const Sample& s) {
    std::fprintf(file_, "%llu %08x %08x %08x %08x %08x\n", static_cast<ull>(s.cycles), s.pc, s.r15, s.r10, s.sr, s.pr);
}

// Returns a copy, oldest sample first, shorter than kLast while fewer samples have been taken.
std::vector<Sample> SampleLog::last() const {
    const size_t n = static_cast<size_t>(std::min<u64>(count, kLast));
    std::vector<Sample> out;
    out.reserve(n);
    // The oldest of the ring's samples is the next one to be overwritten.
    const size_t from = (last_next_ + kLast - n) % kLast;
    for (size_t i = 0; i < n; ++i) out.push_back(last_[(from + i) % kLast]);
    return out;
}

// Ends a streamed log by closing its file, or else prints the samples kept in memory.
void SampleLog::finish(std::FILE* out, std::FILE* err) {
    if (streaming_) {
        // Starts false when the open failed, so that failure is reported here along with write
        // errors.
        bool ok = file_ != nullptr;
        if (file_ != nullptr) {
            ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
            ok = std::fclose(file_) == 0 && ok;
            file_ = nullptr;
        }
        if (!ok) std::fprintf(err, "cannot write %s\n", path_.c_str());
        streaming_ = false;
        return;
    }
    if (count == 0) return;
    auto line = [out](const Sample& s) {
        std::fprintf(out, "  %12llu pc %08x r15 %08x r10 %08x sr %08x pr %08x\n", static_cast<ull>(s.cycles), s.pc,
                     s.r15, s.r10, s.sr, s.pr);
    };
    std::fprintf(out, "samples (first %zu):\n", kFirst);
    for (const Sample& s : first) line(s);
    const std::vector<Sample> tail = last();
    std::fprintf(out, "samples (last %zu):\n", tail.size());
    for (const Sample& s : tail) line(s);
}

}  // namespace orvik::driver
