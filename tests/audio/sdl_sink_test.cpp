// The sink on SDL's own audio drivers, each test naming its driver: the
// dummy driver (which plays in real time into nothing), the disk driver
// (which writes what it plays into a file) and a driver that does not
// exist.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/sink.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::audio {
namespace {

using test::TempDir;

void use_driver(const char* name) { ::setenv("SDL_AUDIODRIVER", name, 1); }

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST(SdlSink, DummyDriverOpensPlaysAndReleasesAudio) {
    use_driver("dummy");
    Sink sink;
    ASSERT_TRUE(sink.open(44100)) << sink.error;
    EXPECT_TRUE(sink.is_open());
    EXPECT_EQ(sink.error, "");
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // Opening again replaces the device without leaving a second one's
    // hold on the audio subsystem.
    ASSERT_TRUE(sink.open(44100)) << sink.error;
    for (int i = 0; i < 3 * 1024; ++i) sink.push(static_cast<s16>(i), static_cast<s16>(-i));
    EXPECT_EQ(sink.frames_pushed, 3072u);
    EXPECT_EQ(sink.blocks, 3u);
    EXPECT_LE(sink.queued_samples(), 3u * 1024 * 102 / 100);
    sink.close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(sink.queued_samples(), 0u);
}

TEST(SdlSink, AMissingDriverFailsToOpenAndTheSinkStaysSilent) {
    use_driver("nosuch");
    Sink sink;
    EXPECT_FALSE(sink.open(44100));
    EXPECT_EQ(sink.error.rfind("SDL_InitSubSystem(audio): ", 0), 0u) << sink.error;
    EXPECT_NE(sink.error.find("nosuch"), std::string::npos) << sink.error;
    EXPECT_FALSE(sink.is_open());
    for (int i = 0; i < 2048; ++i) sink.push(1, 1);
    sink.flush();
    EXPECT_EQ(sink.frames_pushed, 0u);
    EXPECT_EQ(sink.blocks, 0u);
    EXPECT_EQ(sink.queued_samples(), 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST(SdlSink, ADeviceThatCannotOpenReportsItAndReleasesAudio) {
    use_driver("disk");
    TempDir dir(test_name());
    const std::string file = dir / "no/such/folder/out.raw";
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Sink sink;
    EXPECT_FALSE(sink.open(44100));
    EXPECT_EQ(sink.error.rfind("SDL_OpenAudioDeviceStream: ", 0), 0u) << sink.error;
    EXPECT_NE(sink.error.find(file), std::string::npos) << sink.error;
    EXPECT_FALSE(sink.is_open());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// Without rate control, what the disk driver writes is what was pushed, bit
// for bit, between the silence the driver plays before the first frame and
// after the last. The pushes are paced by the queue, as the device drains
// it in real time, so that it neither runs dry nor overflows.
TEST(SdlSink, DiskDriverRecordsThePushedFramesExactly) {
    use_driver("disk");
    TempDir dir(test_name());
    const std::string file = dir / "out.raw";
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

    std::vector<s16> frames(2 * (20 * 1024 + 123));  // not a whole number of blocks
    u32 x = 36;
    for (s16& s : frames) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<s16>(x >> 16);
        if (s == 0) s = 1;  // silence belongs to the driver
    }

    Sink sink;
    sink.rate_control = false;
    ASSERT_TRUE(sink.open(44100)) << sink.error;
    using namespace std::chrono_literals;
    for (size_t i = 0; i < frames.size(); i += 2) {
        if (i % 512 == 0) {
            while (sink.queued_samples() > 4096) std::this_thread::sleep_for(1ms);
        }
        sink.push(frames[i], frames[i + 1]);
    }
    sink.flush();
    for (int waited = 0; sink.queued_samples() != 0 && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);  // the device's last period reaches the file
    EXPECT_EQ(sink.dropped, 0u);
    EXPECT_EQ(sink.underruns, 0u);
    EXPECT_EQ(sink.blocks, 21u);
    sink.close();

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::vector<s16> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), bytes.size());
    size_t first = 0;
    size_t end = played.size();
    while (first < end && played[first] == 0 && played[first + 1] == 0) first += 2;
    while (end > first && played[end - 2] == 0 && played[end - 1] == 0) end -= 2;
    ASSERT_EQ(end - first, frames.size()) << "leading silence " << first / 2 << " frames";
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), played.begin() + static_cast<std::ptrdiff_t>(first)));
}

}  // namespace
}  // namespace orvik::audio
