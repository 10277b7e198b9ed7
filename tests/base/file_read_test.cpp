// Reading a whole input file with a size cap, whatever stands at the path.

#include "base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory named after the process id, so test processes running side by
// side don't share files. It is wiped before use as well as after, since a killed run can leave
// files behind under an id that is later reused.
class ReadFileCapped : public ::testing::Test {
protected:
    ReadFileCapped() {
        const char* bin = std::getenv("ORVIK_BINARY_DIR");
        dir_ = fs::path(bin != nullptr ? bin : "/tmp") / "tmp" / ("files-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ReadFileCapped() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, size_t size) {
        // Byte i holds i modulo 256, so the content can be checked later without keeping a copy.
        std::ofstream f(path(name), std::ios::binary);
        for (size_t i = 0; i < size; ++i) f.put(static_cast<char>(i));
    }
    fs::path dir_;
};

TEST_F(ReadFileCapped, WhatStandsAtThePath) {
    write("small", 100);
    write("exact", 256);
    write("over", 257);
    fs::create_directories(path("folder"));
    ::mkfifo(path("fifo").c_str(), 0600);
    std::ofstream(path("huge")).close();
    // The size is 16 GiB, so code that read the file before comparing its size with the cap would
    // show up here.
    fs::resize_file(path("huge"), u64{1} << 34);  // sparse: never read
    struct Case {
        const char* name;
        FileRead::Result result;
        size_t bytes;
        u64 size;
    };
    // The cap of 256 is inclusive: 256 bytes are read, 257 are refused. A refused file gives no
    // bytes but still reports its real size.
    const Case cases[] = {
        {"small", FileRead::Result::Ok, 100, 100},
        {"exact", FileRead::Result::Ok, 256, 256},
        {"over", FileRead::Result::TooBig, 0, 257},
        {"huge", FileRead::Result::TooBig, 0, u64{1} << 34},
        {"missing", FileRead::Result::Unopened, 0, 0},
        {"folder", FileRead::Result::Unopened, 0, 0},
        {"fifo", FileRead::Result::NotRegular, 0, 0},  // returns at once, no writer needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRead r = read_file_capped(path(c.name), 256);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.bytes.size(), c.bytes);
        EXPECT_EQ(r.size, c.size);
    }
    const FileRead small = read_file_capped(path("small"), 256);
    for (size_t i = 0; i < small.bytes.size(); ++i) ASSERT_EQ(small.bytes[i], static_cast<u8>(i));
}

}  // namespace
}  // namespace orvik
