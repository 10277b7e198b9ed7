/*
 * Reads a whole file in one call, checking the reported length before the buffer grows and closing
 * the handle whether or not the read succeeds.
 */
#include "port/frontend/file_access.h"

namespace brisandle::frontend {

bool read_interface_file(Rml::FileInterface& files, const std::string& path, std::vector<u8>& out,
                         std::string& error) {
    out.clear();
    const Rml::FileHandle file = files.Open(path);
    if (!file) {
        error = "cannot open it";
        return false;
    }
    // A failed Tell reports (size_t)-1, which the cap refuses as well.
    const size_t length = files.Length(file);
    bool ok = length <= kMaxInterfaceFileSize;
    if (!ok) {
        error = "it is larger than 64 MiB";
    } else {
        out.resize(length);
        // A short read counts as failure, and the partly filled buffer is cleared below.
        ok = files.Read(out.data(), length, file) == length;
        if (!ok) error = "it cannot be read";
    }
    files.Close(file);
    if (!ok) out.clear();
    return ok;
}

}  // namespace brisandle::frontend
