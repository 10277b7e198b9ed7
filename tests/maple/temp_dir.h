/*
 * Ties a scratch folder to the life of a TempDir object and adds whole-file binary helpers, so a
 * test can place a file and later compare the exact bytes left on disk.
 */
#pragma once
// A fresh folder for one test's files, removed with everything in it.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::maple::test {

struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvik-maple-XXXXXX").string();
        // mkdtemp fills in the X's inside pattern itself; on failure path stays empty, which tells
        // the destructor to remove nothing.
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, as a destructor must.
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const { return names_in(path); }
    static std::vector<std::string> names_in(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        // Directory iteration has no set order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

inline std::vector<u8> read_bytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvik::maple::test
