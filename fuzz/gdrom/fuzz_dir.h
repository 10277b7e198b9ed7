#pragma once
// A private folder for one fuzzing process, holding the files its inputs
// refer to; made once and removed at exit.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvik::fuzz {

inline const std::string& fuzz_dir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvik-gdrom-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        static const std::string keep = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(keep, ec);
        });
        return tmpl;
    }();
    return dir;
}

}  // namespace orvik::fuzz
