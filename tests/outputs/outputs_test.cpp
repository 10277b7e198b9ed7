// The run outputs on their own: the display-list capture in each of its
// modes, the sample tap, the WAV file, the histogram line, the memory dump,
// the CPU samples and the sampler, the replay check's address list and
// summary; and no "wrote" line for a file that did not reach the disk.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/sink.h"
#include "driver/options.h"
#include "driver/outputs.h"
#include "driver/replay_check.h"
#include "mem/dc_memory.h"
#include "mem/map.h"
#include "system/system.h"
#include "tests/audio/fake_device.h"

namespace orvik::driver {
namespace {

namespace fs = std::filesystem;

// A stream whose text the test reads back.
class Capture {
public:
    // The stream keeps the addresses of buf_ and len_ and updates them itself. Both are declared
    // before f_, so their null and zero initialisers run first and cannot wipe out what
    // open_memstream stores.
    Capture() : f_(open_memstream(&buf_, &len_)) {}
    // The stream is closed first because closing flushes into the buffer and may still move it.
    // The buffer belongs to the caller after that, so it is released with free.
    ~Capture() {
        std::fclose(f_);
        std::free(buf_);
    }
    // A copy would close the same stream and free the same buffer twice, and the stream would go
    // on updating the first object's members. Declaring these also rules out implicit moves, so
    // whatever holds a Capture has to be built in place.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() const { return f_; }
    std::string text() {
        // buf_ and len_ are only valid after a flush, and a later write may move the buffer, so
        // the text is handed out as a copy. Nothing is rewound: a second call returns everything
        // written since the start.
        std::fflush(f_);
        return std::string(buf_, len_);
    }

private:
    char* buf_ = nullptr;
    size_t len_ = 0;
    std::FILE* f_;
};

// A fresh folder for one test.
class Folder {
public:
    // The process id keeps parallel runs apart and the test name keeps tests apart. There is a
    // current test only while one runs, so a Folder has to be made inside a test body, not as a
    // global.
    Folder() : path_(fs::temp_directory_path() / ("orvik_outputs_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Within one test the path is the same each time, so a loop that makes a Folder per case
        // relies on this emptying and on the destructor to start clean.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Direct children only, sorted because a directory iterator has no fixed order. Comparing the
    // whole list catches files that should not be there as well as missing ones.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

// Stream-buffer iterators take the bytes raw, white space included. A missing file gives an empty
// vector, just like an empty file, so a test that must tell them apart needs names() or a check on
// the size.
std::vector<u8> bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    const std::vector<u8> b = bytes_of(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Words in the host's byte order. The division drops a tail of one to three bytes: a file of 10
// bytes gives 2 words.
std::vector<u32> words_of(const std::string& path) {
    const std::vector<u8> b = bytes_of(path);
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// The tag sits in the upper half of each word and the position in the lower, so a wrong list, a
// shifted one or a cut one all compare unequal. Tag 3 at position 5 is 0x00030005; positions stay
// clear of the tag up to 65536 words.
std::vector<u32> list_of(size_t n, u32 tag) {
    std::vector<u32> w(n);
    for (size_t i = 0; i < n; ++i) w[i] = tag * 0x10000u + static_cast<u32>(i);
    return w;
}

// The capture over a frame counter, video memory and registers of its own.
struct CaptureRig {
    u64 frames = 0;
    std::vector<u8> vram = std::vector<u8>(mem::kVramSize, 0);
    std::vector<u32> regs = std::vector<u32>(2048, 0);
    Capture out;
    Capture err;
    // Declared last on purpose: members are built in order of declaration, and the capture is
    // given the counter, both buffers and both streams. It is also destroyed first, while they
    // still exist.
    DisplayListCapture capture;

    explicit CaptureRig(DisplayListCapture::Settings s)
        : capture(std::move(s), frames, vram.data(), regs.data(), out.file(), err.file()) {}
};

// Each mode: which renders of a sequence become which files.
TEST(DisplayListCapture, EachModeCapturesItsRenders) {
    struct Render {
        u64 frame;
        size_t words;
    };
    struct Case {
        const char* what;
        u64 render, at_frame, count;
        std::vector<Render> renders;
        // The index counts from 0, while the render number in the printed line counts from 1.
        std::vector<std::pair<std::string, size_t>> files;  // name, index of the render it holds
    };
    // The sizes straddle the limit of the first mode: 512 words are exactly 2048 bytes and are
    // passed over, 513 words are 2052 bytes and are taken. Two renders share frame 0, so a render
    // number cannot be mistaken for a frame number.
    const std::vector<Render> mixed = {{0, 512}, {0, 513}, {1, 10}, {2, 600}, {3, 2000}};
    // The three-digit suffix follows the count asked for, not the number of files that result:
    // three renders from frame 2 find only two and are still numbered, while a single capture gets
    // the bare name. Sizes matter only in the first mode; the 10-word list is taken in the others.
    const Case cases[] = {
        {"first 64: lists over 2048 bytes only", 0, 0, 1, mixed, {{"ta.000", 1}, {"ta.001", 3}, {"ta.002", 4}}},
        {"the third render, whatever its size", 3, 0, 1, mixed, {{"ta", 2}}},
        {"a render number never reached", 9, 0, 1, mixed, {}},
        {"three renders from frame 2", 0, 2, 3, mixed, {{"ta.000", 3}, {"ta.001", 4}}},
        {"from frame 1, three of them", 0, 1, 3, mixed, {{"ta.000", 2}, {"ta.001", 3}, {"ta.002", 4}}},
        {"from frame 1, one", 0, 1, 1, mixed, {{"ta", 2}}},
        {"from frame 1, a count of 0 is one", 0, 1, 0, mixed, {{"ta", 2}}},
        // The frame decides; the render number only ends the captures.
        {"at a frame with a render number", 4, 1, 3, mixed, {{"ta.000", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder dir;
        // A new rig per case, since the capture counts renders and remembers that it has finished.
        // The folder is made before it and so outlives it.
        CaptureRig rig({dir / "ta", c.render, c.at_frame, c.count, ""});
        std::vector<std::vector<u32>> lists;
        for (size_t i = 0; i < c.renders.size(); ++i) {
            // The frame is set before the call because the capture looks at the counter when the
            // list arrives.
            rig.frames = c.renders[i].frame;
            lists.push_back(list_of(c.renders[i].words, static_cast<u32>(i)));
            rig.capture(lists.back());
        }
        std::vector<std::string> names;
        std::string want_out;
        for (const auto& [name, index] : c.files) {
            names.push_back(name);
            EXPECT_EQ(words_of(dir / name), lists[index]) << name;
            const size_t n = lists[index].size();
            // For the render at index 1 this gives "render 2 at frame 0, 513 parameter words (64
            // chunks)": a chunk is 8 words, and the division drops the odd word left over.
            want_out += "wrote " + (dir / name) + ": render " + std::to_string(index + 1) + " at frame " +
                        std::to_string(c.renders[index].frame) + ", " + std::to_string(n) + " parameter words (" +
                        std::to_string(n / 8) + " chunks)\n";
        }
        // The expected names are listed in sorted order in each case, since names() sorts.
        EXPECT_EQ(dir.names(), names);
        EXPECT_EQ(rig.out.text(), want_out);
        EXPECT_EQ(rig.err.text(), "");
    }
}

TEST(DisplayListCapture, TheFirst64AreCapturedAndNoMore) {
    Folder dir;
    CaptureRig rig({dir / "ta", 0, 0, 1, ""});
    // One word over the 2048-byte limit, so each of the 70 calls qualifies and only the cap of 64
    // can stop the files.
    const std::vector<u32> list = list_of(513, 1);
    for (int i = 0; i < 70; ++i) rig.capture(list);
    const std::vector<std::string> names = dir.names();
    ASSERT_EQ(names.size(), 64u);
    EXPECT_EQ(names.front(), "ta.000");
    EXPECT_EQ(names.back(), "ta.063");
    // In this mode renders are still counted after the last file, unlike the at-frame mode, which
    // stops counting once it has finished.
    EXPECT_EQ(rig.capture.renders, 70u);
}

// A count of 0 ends the at-frame captures after one, as a count of 1 does;
// later lists are not even counted.
TEST(DisplayListCapture, ACountOfZeroEnds) {
    Folder dir;
    CaptureRig rig({dir / "ta", 0, 5, 0, ""});
    rig.frames = 5;
    for (int i = 0; i < 4; ++i) rig.capture(list_of(8, static_cast<u32>(i)));
    EXPECT_TRUE(rig.capture.finished);
    // One, though four lists were offered: the finished capture turns the other three away before
    // it counts them. The file therefore still holds the list with tag 0.
    EXPECT_EQ(rig.capture.renders, 1u);
    EXPECT_EQ(words_of(dir / "ta"), list_of(8, 0));
}

// Video memory and the registers as they were for the first capture, once.
TEST(DisplayListCapture, VideoMemoryBesideTheFirstCapture) {
    Folder dir;
    // The last setting switches the memory files on but does not name them: no stop.vram appears
    // below, and the names come from the display-list file they belong to.
    CaptureRig rig({dir / "ta", 0, 0, 1, dir / "stop.vram"});
    // The first and the last byte are marked, so a dump that starts late or ends early does not
    // match.
    rig.vram[0] = 0x11;
    rig.vram[mem::kVramSize - 1] = 0x22;
    rig.regs[0x124 / 4] = 0x00100000;  // TA_OL_BASE
    // Copies taken before the capture, because the rig's own memory is changed afterwards.
    const std::vector<u8> vram_then = rig.vram;
    const std::vector<u32> regs_then = rig.regs;
    rig.capture(list_of(600, 0));
    // Changed between the two captures: if the second one wrote the memory files again, they would
    // no longer match the copies.
    rig.vram[0] = 0x33;
    rig.regs[0] = 1;
    rig.capture(list_of(600, 1));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ta.000", "ta.000.vram", "ta.000.vram.regs", "ta.001"}));
    EXPECT_EQ(bytes_of(dir / "ta.000.vram"), vram_then);
    EXPECT_EQ(words_of(dir / "ta.000.vram.regs"), regs_then);
    const std::string out = rig.out.text();
    EXPECT_NE(out.find("wrote " + (dir / "ta.000.vram") + ": video memory as it was for that render\n"),
              std::string::npos)
        << out;
}

TEST(DisplayListCapture, AFileThatCannotBeWrittenIsSaidOnStandardError) {
    Folder dir;
    // The folder no/such does not exist, so opening the file fails.
    CaptureRig rig({dir / "no/such/ta", 1, 0, 1, ""});
    rig.capture(list_of(8, 0));
    EXPECT_EQ(rig.out.text(), "");
    EXPECT_EQ(rig.err.text(), "cannot write " + (dir / "no/such/ta") + "\n");
    // A failed write uses up the capture all the same; the next list is not tried in its place.
    EXPECT_TRUE(rig.capture.finished);
}

TEST(DisplayListCapture, NamesAreCutAt511Characters) {
    Folder dir;
    // The folder's path comes on top of the 600 letters, so the whole is well past 511 characters.
    // The message shows the cut name, which is why the expected text is cut the same way.
    const std::string path = dir / std::string(600, 'n');
    CaptureRig rig({path, 1, 0, 1, ""});
    rig.capture(list_of(8, 0));  // the name is too long for the file system either way
    EXPECT_EQ(rig.err.text(), "cannot write " + path.substr(0, 511) + "\n");
}

// Nothing is said to be written unless it reached the file: a full device
// takes the data into its buffer and fails at the flush.
TEST(Writers, AFailedFlushIsNoWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(write_bytes("/dev/full", "abcd", 4));
    Capture out;
    Capture err;
    write_wav("/dev/full", {1, 2, 3, 4}, out.file(), err.file());
    SampleLog samples;
    // Opening the device succeeds, so the failure can only show up in finish().
    ASSERT_TRUE(samples.stream_to("/dev/full"));
    samples.add({1, 2, 3, 4, 5, 6});
    samples.finish(out.file(), err.file());
    CaptureRig rig({"/dev/full", 1, 0, 1, ""});
    rig.capture(list_of(8, 0));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(rig.out.text(), "");
    // Two lines, one from the WAV writer and one from the sample log. write_bytes reports only
    // through its result, and the rig has streams of its own.
    EXPECT_EQ(err.text(), "cannot write /dev/full\ncannot write /dev/full\n");
    EXPECT_EQ(rig.err.text(), "cannot write /dev/full\n");
}

TEST(Writers, VideoMemoryAndItsRegisters) {
    Folder dir;
    std::vector<u8> vram(mem::kVramSize);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<u8>(i * 7);
    std::vector<u32> regs(2048);
    // The odd multiplier keeps all 2048 words different even where the product wraps around 32
    // bits, so a register out of place is noticed.
    for (u32 i = 0; i < regs.size(); ++i) regs[i] = i * 0x01010101u;
    Capture out;
    Capture err;
    write_video_memory(dir / "v.bin", vram.data(), regs.data(), out.file(), err.file());
    EXPECT_EQ(bytes_of(dir / "v.bin"), vram);
    EXPECT_EQ(words_of(dir / "v.bin.regs"), regs);
    EXPECT_EQ(out.text(), "wrote " + (dir / "v.bin") + ": 8388608 bytes of video memory\n");
    // The registers follow even when the memory could not be written.
    Capture out2;
    Capture err2;
    // A folder under the name of the memory file makes that write fail, while folder.regs beside
    // it is still free for the registers.
    fs::create_directories(dir / "folder");
    write_video_memory(dir / "folder", vram.data(), regs.data(), out2.file(), err2.file());
    EXPECT_EQ(out2.text(), "");
    EXPECT_EQ(err2.text(), "cannot write " + (dir / "folder") + "\n");
    EXPECT_EQ(words_of(dir / "folder.regs"), regs);
}

TEST(SoundTap, VolumeHistogramAndRecording) {
    audio::Sink sink;
    sink.rate_control = false;
    audio::test::FakeDevice* device = audio::test::attach(sink);
    const s32 half = 50;
    SoundTap tap(sink, half, true);
    tap.on_sample(-3, 7, 0x00001234);
    // Sound RAM is 2 MiB, so 0x00201236 wraps to 0x1236, and divided by 4 that is entry 0x48D, the
    // same as for 0x1234. Both samples land in one counter, hence the 2 below.
    tap.on_sample(100, -100, 0x00201236);  // the pc wraps in sound RAM, word-aligned
    EXPECT_EQ(tap.wav, (std::vector<s16>{-3, 7, 100, -100}));  // before the volume
    sink.flush();
    // Volume is a percentage and the division truncates toward zero: -3 * 50 / 100 is -1 and 7 *
    // 50 / 100 is 3. The flush has to come first, to push what the sink holds on to the device.
    EXPECT_EQ(device->kept, (std::vector<s16>{-1, 3, 50, -50}));  // after it
    EXPECT_EQ(tap.histogram[0x1234 / 4], 2u);
    // One counter per 32-bit word of sound RAM: 2097152 / 4.
    EXPECT_EQ(tap.histogram.size(), 524288u);
    struct Scale {
        s16 value;
        s32 volume;
        s16 pushed;
    };
    // The product needs 32 bits: -32768 * 99 is -3244032, and divided by 100 it gives -32440.
    // Volume 100 must return the lowest sample unchanged, and volume 0 gives silence.
    for (const Scale& s : {Scale{-3, 50, -1}, Scale{3, 50, 1}, Scale{-32768, 100, -32768}, Scale{32767, 0, 0},
                           Scale{-32768, 99, -32440}, Scale{101, 1, 1}}) {
        EXPECT_EQ(SoundTap::scaled(s.value, s.volume), s.pushed) << s.value << " at " << s.volume;
    }
    // Without --wav nothing is kept.
    const s32 loud = 100;
    SoundTap quiet(sink, loud, false);
    quiet.on_sample(1, 2, 0);
    EXPECT_TRUE(quiet.wav.empty());
}

TEST(SoundTap, TheRecordingStopsAtSixHundredSeconds) {
    audio::Sink sink;
    const s32 loud = 100;
    SoundTap tap(sink, loud, true);
    const size_t full = SoundTap::kWavBytes / 2;  // samples in 600 s
    EXPECT_EQ(full, size_t{600} * 44100 * 2);
    // Filled directly instead of through some 26 million calls. Of the five calls that follow, two
    // fill the last four samples and three are dropped.
    tap.wav.assign(full - 4, 0);  // two frames short
    for (int i = 0; i < 5; ++i) tap.on_sample(1, 2, 0);
    EXPECT_EQ(tap.wav.size(), full);
    // The last sample is a right-hand one, so the recording ends on a whole stereo frame.
    EXPECT_EQ(tap.wav[full - 1], 2);
}

TEST(Writers, WavFile) {
    Folder dir;
    const std::vector<s16> samples = {-3, 7, 0x1234, -2, 0, 0};
    Capture out;
    Capture err;
    write_wav(dir / "a.wav", samples, out.file(), err.file());
    EXPECT_EQ(out.text(), "wrote " + (dir / "a.wav") + ": 3 frames (0.0 s)\n");
    const std::vector<u8> file = bytes_of(dir / "a.wav");
    // Little-endian fields: the RIFF size 48 is 36 plus 12 data bytes, then PCM, 2 channels,
    // 0xAC44 = 44100 Hz, 0x2B110 = 176400 bytes a second, 4 bytes a frame and 16 bits a sample.
    const u8 header[44] = {'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                           16,  0,   0,   0,   1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                           4,   0,   16,  0,   'd', 'a', 't', 'a', 12, 0, 0, 0};
    // The 44 header bytes and six samples of two bytes.
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(std::memcmp(file.data(), header, 44), 0);
    EXPECT_EQ(std::vector<u8>(file.begin() + 44, file.end()),
              (std::vector<u8>{0xFD, 0xFF, 7, 0, 0x34, 0x12, 0xFE, 0xFF, 0, 0, 0, 0}));
    // An empty recording is a valid file with no frames.
    Capture out2;
    write_wav(dir / "empty.wav", {}, out2.file(), err.file());
    EXPECT_EQ(bytes_of(dir / "empty.wav").size(), 44u);
    EXPECT_EQ(out2.text(), "wrote " + (dir / "empty.wav") + ": 0 frames (0.0 s)\n");
    EXPECT_EQ(err.text(), "");
}

TEST(Writers, HistogramLine) {
    std::vector<u32> h(524288, 0);
    // Entries with a count of zero are left out, so an idle histogram is the title alone, with no
    // space before the line end.
    EXPECT_EQ(arm_histogram_line(h), "ARM7 pc histogram (per sample tick):\n");
    h[1] = 5;
    h[2] = 5;  // equal counts: the higher address first
    // The last counter: 524287 * 4 is address 0x1ffffc.
    h[524287] = 9;
    EXPECT_EQ(arm_histogram_line(h), "ARM7 pc histogram (per sample tick): 001ffffc:9 00000008:5 00000004:5\n");
    // Entries 100 to 119 count 100 to 119, so the twelve largest run from 119, at 119 * 4 = 0x1dc,
    // down to 108, at 0x1b0. The earlier counts of 9 and 5 drop off the line.
    for (u32 i = 0; i < 20; ++i) h[100 + i] = 100 + i;  // more than 12: the 12 largest
    const std::string line = arm_histogram_line(h);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(line.rfind("ARM7 pc histogram (per sample tick): 000001dc:119 000001d8:118 ", 0), 0u) << line;
    EXPECT_NE(line.find(" 000001b0:108\n"), std::string::npos) << line;
    // One colon in the title and one in each of the twelve entries.
    EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 13);
}

TEST(Writers, MemoryDump) {
    mem::DcMemory memory;
    memory.refresh_fast_path();
    for (u32 i = 0; i < 8; ++i) {
        // Each word repeats its own number as a digit, 0x11111111 to 0x88888888, so the expected
        // text shows directly which word was read.
        const u32 w = 0x11111111u * (i + 1);
        std::memcpy(memory.ram_buf + 0x10000 + 4 * i, &w, 4);
    }
    struct Case {
        const char* range;
        std::string out;
    };
    // Lengths are in bytes and round up to whole words, four to a line: 6 bytes print two words,
    // and 0x14 bytes print five, the fifth on a line of its own at 8c010010.
    const Case cases[] = {
        {"0x8C010000:8", "8c010000: 11111111 22222222\n"},
        {"0x8C010000:0x14", "8c010000: 11111111 22222222 33333333 44444444\n8c010010: 55555555\n"},
        {"0x8C010000:6", "8c010000: 11111111 22222222\n"},
        {"0x8C010004:4", "8c010004: 22222222\n"},
        {"0x8C010000:0", ""},
        // Without ":" the length is the address: 16 bytes from 16.
        {"16", "00000010: 00000000 00000000 00000000 00000000\n"},
        {"0xFFFFFFFC:8", "fffffffc: 00000000 00000000\n"},  // the address wraps
    };
    for (const Case& c : cases) {
        Capture out;
        print_memory_dump(c.range, memory, out.file());
        EXPECT_EQ(out.text(), c.out) << c.range;
    }
}

// The index can be read back from cycles, pc and r10. Cycles are computed in 32 bits, which holds
// for the two million samples used below: the last one is at 2000000000.
Sample sample_number(u32 i) { return {1000u * (i + 1), 0x8C010000u + i, 0x8C00F000u, i, 0x40000001u, 7}; }

std::string listing_line(u32 i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  %12u pc %08x r15 8c00f000 r10 %08x sr 40000001 pr 00000007", 1000u * (i + 1),
                  0x8C010000u + i, i);
    return buf;
}

TEST(Writers, CpuSamples) {
    struct Case {
        u32 count;
        size_t first;  // lines under "first 40"
        size_t last;   // lines under "last N"
    };
    // The two groups overlap below 64 samples.
    for (const Case& c : {Case{30, 30, 24}, Case{10, 10, 10}, Case{100, 40, 24}}) {
        SCOPED_TRACE(c.count);
        SampleLog samples;
        for (u32 i = 0; i < c.count; ++i) samples.add(sample_number(i));
        Capture out;
        Capture err;
        samples.finish(out.file(), err.file());
        std::vector<std::string> want = {"samples (first 40):"};
        for (u32 i = 0; i < c.first; ++i) want.push_back(listing_line(i));
        // The first heading says 40 even when there are fewer samples, while this one gives the
        // number actually listed.
        want.push_back("samples (last " + std::to_string(c.last) + "):");
        for (u32 i = c.count - static_cast<u32>(c.last); i < c.count; ++i) want.push_back(listing_line(i));
        EXPECT_EQ(lines_of(out.text()), want);
        EXPECT_EQ(err.text(), "");
    }

    Folder dir;
    SampleLog filed;
    ASSERT_TRUE(filed.stream_to(dir / "s.txt"));
    for (u32 i = 0; i < 30; ++i) filed.add(sample_number(i));
    Capture out;
    Capture err;
    filed.finish(out.file(), err.file());
    const std::vector<std::string> file = lines_of(read_text(dir / "s.txt"));
    ASSERT_EQ(file.size(), 30u);
    // Cycles in decimal and the rest in bare eight-digit hex, without the labels of the printed
    // listing.
    EXPECT_EQ(file[0], "1000 8c010000 8c00f000 00000000 40000001 00000007");
    EXPECT_EQ(file[29], "30000 8c01001d 8c00f000 0000001d 40000001 00000007");
    EXPECT_EQ(out.text(), "") << "nothing on standard output";

    SampleLog none;
    // Without samples not even the headings are printed.
    none.finish(out.file(), err.file());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    // A file that cannot be made: said at the end, the samples dropped.
    SampleLog nowhere;
    // The failure is returned at once, but the message waits for finish(). The sample added in
    // between is not listed on standard output instead.
    EXPECT_FALSE(nowhere.stream_to(dir / "no/such/folder/s.txt"));
    nowhere.add(sample_number(0));
    nowhere.finish(out.file(), err.file());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "cannot write " + (dir / "no/such/folder/s.txt") + "\n");
}

// A sample every cycle or so comes to hundreds of millions in a run: they go
// to the file as they come, and without one only the 64 shown are kept.
TEST(Writers, CpuSamplesStayBounded) {
    constexpr u32 kMany = 2000000;
    SampleLog listed;
    for (u32 i = 0; i < kMany; ++i) listed.add(sample_number(i));
    EXPECT_EQ(listed.count, kMany);
    EXPECT_EQ(listed.first.size(), 40u);
    const std::vector<Sample> last = listed.last();
    ASSERT_EQ(last.size(), 24u);
    // The oldest sample kept has index 1999976 and so 1999977000 cycles. A wrong front or back
    // here would mean the kept tail is returned out of order.
    EXPECT_EQ(last.front().cycles, 1000ull * (kMany - 24 + 1));
    EXPECT_EQ(last.back().cycles, 1000ull * kMany);

    Folder dir;
    SampleLog filed;
    ASSERT_TRUE(filed.stream_to(dir / "s.txt"));
    for (u32 i = 0; i < kMany; ++i) filed.add(sample_number(i));
    // Written while the run goes on, not held for the end.
    EXPECT_GT(fs::file_size(dir / "s.txt"), 50000000u);
    EXPECT_TRUE(filed.first.empty());
    Capture out;
    Capture err;
    filed.finish(out.file(), err.file());
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(filed.count, kMany);
}

TEST(CpuSampler, SamplesEveryPeriodWithTheTBitInSr) {
    System system;
    // The T bit is kept apart from sr in the context; the sample has to join them, 0x40000000 and
    // 1 giving 0x40000001.
    system.ctx.sr = 0x40000000;
    system.ctx.t = 1;
    system.ctx.pc = 0x8C010010;
    system.ctx.r[15] = 0x8C00F3FC;
    system.ctx.r[10] = 10;
    system.ctx.pr = 0x8C010100;
    CpuSampler sampler(system, 1000);
    sampler.arm();
    // One jump over three periods: the sampler must fire at 1000, 2000 and 3000 and stamp each
    // sample with its own time, not with 3500.
    system.scheduler.advance_to(3500);
    ASSERT_EQ(sampler.log.count, 3u);
    EXPECT_EQ(sampler.log.last().back().cycles, 3000u);
    const Sample& s = sampler.log.first[0];
    EXPECT_EQ(s.cycles, 1000u);
    EXPECT_EQ(s.pc, 0x8C010010u);
    EXPECT_EQ(s.r15, 0x8C00F3FCu);
    EXPECT_EQ(s.r10, 10u);
    EXPECT_EQ(s.sr, 0x40000001u);
    EXPECT_EQ(s.pr, 0x8C010100u);
    sampler.disarm();
    system.scheduler.advance_to(10000);
    EXPECT_EQ(sampler.log.count, 3u);
    // A period of 0 adds no event.
    const size_t events = system.scheduler.events.size();
    CpuSampler off(system, 0);
    off.arm();
    EXPECT_EQ(system.scheduler.events.size(), events);
}

TEST(ReplayCheck, AddressListAndSummary) {
    // Numbers follow the C prefixes, so 010 is octal 8. The list ends at the first item that is no
    // number, and the 5 after the x is lost.
    EXPECT_EQ(parse_address_list("0x0c010000,12,010,x,5"), (std::vector<u32>{0x0c010000, 12, 8}));
    EXPECT_EQ(parse_address_list(""), std::vector<u32>{});
    EXPECT_EQ(parse_address_list("0x8C010280"), std::vector<u32>{0x8C010280});

    devinterp::Replay r;
    r.compared = 7;
    r.skipped_device = 1;
    r.skipped_interrupt = 2;
    r.skipped_nonlocal = 3;
    r.skipped_too_long = 4;
    r.wrong_mode_calls = 5;
    r.wrong_mode_functions = {0x0c010000};
    // Each disagreement pairs a function's address with the text printed after it. The 10 skipped
    // in the summary is the sum of the four reasons, 1 + 2 + 3 + 4.
    r.disagreements = {{0x0c0102a0, "r0: translated 0000000000000001, interpreted 0000000000000002"}};
    Capture out;
    print_replay_summary(r, out.file());
    EXPECT_EQ(out.text(),
              "replay: 7 calls compared, 10 skipped (device writes 1, interrupts 2, non-local returns 3, too long 4), "
              "1 disagreements\n"
              "replay: 5 calls entered in a floating-point mode the emitter did not compile for, in 1 functions\n"
              "  fn_0c010000\n"
              "  fn_0c0102a0: r0: translated 0000000000000001, interpreted 0000000000000002\n");

    // Installed for as long as the install lives, and what it compares said.
    System system;
    Options options;
    options.replay_self_check = true;
    options.replay_only = "0x0c010280";
    devinterp::Replay checker;
    configure_replay(checker, options, system);
    EXPECT_EQ(checker.wanted_functions, std::vector<u32>{0x0c010280});
    EXPECT_EQ(checker.interrupt_counter, &system.interrupts);
    EXPECT_EQ(checker.verbose, 1);
    {
        Capture said;
        ReplayInstall install(checker, said.file());
        EXPECT_EQ(devinterp::replay(), &checker);
        EXPECT_EQ(said.text(), "replay: comparing the named functions against the translated code again (self-check)\n");
    }
    EXPECT_EQ(devinterp::replay(), nullptr);
}

}  // namespace
}  // namespace orvik::driver
