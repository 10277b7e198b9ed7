/*
 * Turns fixture names into paths under ORVIK_CHD_FIXTURES, a path fixed at build time, and reads
 * or writes whole files there. Scratch folders go beside that folder, so tests leave the built
 * images alone.
 */
#pragma once
// Where the images that make_fixtures.py built live, and file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::test {

inline std::filesystem::path chd_fixture_dir() { return ORVIK_CHD_FIXTURES; }

// A missing file marks the test failed but the path is still returned, so the caller goes on to
// its own open or read.
inline std::string chd_fixture(const std::string& name) {
    const std::filesystem::path p = chd_fixture_dir() / name;
    EXPECT_TRUE(std::filesystem::exists(p)) << p << " is missing: the chd_fixtures test builds it (run ctest)";
    return p.string();
}

// A file that cannot be opened gives an empty vector.
inline std::vector<u8> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::vector<u8>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A folder of its own for one test case, emptied first.
inline std::filesystem::path scratch_dir() {
    // The test info is null outside a running test, so call this from a test body or a helper it
    // uses.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have '/' in their names, which would otherwise make nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path p = chd_fixture_dir().parent_path() / "scratch" / name;
    // A second call in the same test deletes what the first one's files were.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace orvik::test
