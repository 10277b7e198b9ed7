// SHA-1: the FIPS 180 test messages, and agreement with sha1sum over random
// files whose lengths straddle the padding's block boundaries.

#include "host/sha1.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace orvik {
namespace {

// Checks SHA-1 digests against two references: fixed pairs of message and digest, and the sha1sum
// tool run on files written for the purpose. Both tests pass each function from every_way() to
// sha1_hex explicitly, so a wrong digest is reported with the implementation's name, and then call
// the overloads that take no block function.
std::string sha1_of(const Sha1Blocks& blocks, const std::string& text) {
    return sha1_hex(blocks, reinterpret_cast<const u8*>(text.data()), text.size());
}

// Every block function this CPU runs, then the one sha1_hex picks.
std::vector<const Sha1Blocks*> every_way() {
    const auto ways = sha1_block_functions();
    return std::vector<const Sha1Blocks*>(ways.begin(), ways.end());
}

TEST(Sha1, StandardTestMessages) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The 56-byte message has no room for the 0x80 byte and the 8-byte length in its own block, so
    // padding adds a second one. The million bytes fill exactly 15625 blocks, so there the padding
    // is a block by itself.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Sha1Blocks* way : every_way()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way->name) + " " + c.message.substr(0, 16));
            EXPECT_EQ(sha1_of(*way, c.message), c.digest);
        }
        // A null pointer is valid input as long as the length is zero.
        EXPECT_EQ(sha1_hex(*way, nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
    EXPECT_EQ(sha1_hex(reinterpret_cast<const u8*>("abc"), 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_STREQ(sha1_block_functions().front()->name, "portable");
}

// Keeps the first 40 characters, the hex digest that precedes the file name. A failed popen gives
// an empty string and short output a shorter one, so the caller checks the size before comparing.
std::string run_sha1sum(const std::filesystem::path& file) {
    const std::string command = "sha1sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char buf[128] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
    pclose(pipe);
    return std::string(buf, n < 40 ? n : 40);
}

TEST(Sha1, MatchesSha1sumOnRandomFiles) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvik_sha1_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(180);
    // Padding needs 9 bytes: 55 + 9 fills one block and 56 spills into a second; 119 and 120 do
    // the same one block later.
    const size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 4095, 65536 + 17, 1 << 20};
    for (const size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<u8> data(length);
        for (u8& b : data) b = static_cast<u8>(rng());
        const auto file = dir / ("data" + std::to_string(length));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before sha1sum reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(length));
        const std::string expected = run_sha1sum(file);
        ASSERT_EQ(expected.size(), 40u) << "sha1sum did not run";
        for (const Sha1Blocks* way : every_way()) EXPECT_EQ(sha1_hex(*way, data.data(), data.size()), expected) << way->name;
        EXPECT_EQ(sha1_hex(data), expected);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvik
