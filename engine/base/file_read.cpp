/*
 * Reads a whole regular file into memory, up to a cap. The checks use fstat on the open
 * descriptor, so type and size belong to the very file that is read. The stat size only sets the
 * first buffer; what read returns decides the final size.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvik {
namespace {

// Closes the descriptor on every return path; copying is off because two owners would close it
// twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileRead read_file_capped(const std::string& path, u64 cap) {
    FileRead out;
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of
    // waiting for a writer; the type check below then refuses it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        out.result = FileRead::Result::Unopened;
        out.error = std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.result = FileRead::Result::Unopened;
        out.error = std::strerror(errno);
        return out;
    }
    if (S_ISDIR(st.st_mode)) {
        out.result = FileRead::Result::Unopened;
        out.error = "is a folder";
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.result = FileRead::Result::NotRegular;
        return out;
    }
    out.size = static_cast<u64>(st.st_size);
    if (out.size > cap) {
        out.result = FileRead::Result::TooBig;
        return out;
    }
    // The file may change while it is read: never keep more than the cap.
    out.bytes.resize(static_cast<size_t>(out.size));
    size_t got = 0;
    for (;;) {
        if (got == out.bytes.size()) {
            if (out.bytes.size() > cap) break;
            // A full buffer grows to look for the end of the file, up to one byte over the cap,
            // which is enough to prove it too big. A 100-byte file under a cap of 1000 grows to
            // 1001, reads 0 and is cut back to 100.
            out.bytes.resize(std::min<u64>(cap + 1, out.bytes.size() + 65536));
            if (got == out.bytes.size()) break;
        }
        const ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.result = FileRead::Result::Failed;
            out.error = std::strerror(errno);
            out.bytes.clear();
            return out;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > cap) {
        out.result = FileRead::Result::TooBig;
        // Here size is only the count read so far, not the file's full length.
        out.size = got;
        out.bytes.clear();
        return out;
    }
    out.bytes.resize(got);
    out.size = got;
    out.result = FileRead::Result::Ok;
    return out;
}

}  // namespace orvik
