#include "maple/card_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace orvik::maple {

namespace {

// Links followed before giving up, as the system's own path lookup does.
constexpr int kMaxLinks = 40;
// Names tried for the temporary file before giving up.
constexpr int kTempTries = 100;
// Bytes of the card's name a temporary file's name starts with.
constexpr size_t kTempPrefix = 32;

std::string describe(const std::string& path, const char* what, int err) {
    return path + ": " + what + ": " + std::strerror(err);
}

// The folder that holds the file a path names.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Closes on every way out unless released.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now and reports the result: a failed close can mean the data
    // never reached the file.
    int close() {
        const int f = fd;
        fd = -1;
        return ::close(f);
    }
};

// Follows links at path to the name of the file they lead to. That file may
// not exist yet (then the final name is where a new file goes).
bool resolve_links(const std::string& path, std::string& target, std::string& error) {
    target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            error = describe(target, "cannot look at the file", errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        if (links == kMaxLinks) {
            error = path + ": too many levels of symbolic links";
            return false;
        }
        std::vector<char> text(static_cast<size_t>(st.st_size) + 256);
        const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
        if (n < 0) {
            error = describe(target, "cannot read the link", errno);
            return false;
        }
        if (static_cast<size_t>(n) == text.size()) {
            error = target + ": the link changed while it was read";
            return false;
        }
        std::string link(text.data(), static_cast<size_t>(n));
        if (link.empty() || link[0] == '/') {
            target = link;
        } else {
            // A relative link is taken from the folder the link sits in.
            const size_t slash = target.find_last_of('/');
            target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
        }
    }
}

bool write_all(int fd, std::span<const u8> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Puts the file's data on the disk itself before the call returns.
int sync_file(int fd) {
#ifdef __APPLE__
    // fsync there only hands the data to the drive, whose cache may lose it
    // on power loss; F_FULLFSYNC flushes that cache too.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Makes a rename or link in the folder durable.
bool sync_folder(const std::string& folder, std::string& error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = describe(folder, "cannot open the folder to sync it", errno);
        return false;
    }
    Fd dir(fd);
    // Some file systems cannot sync a folder at all (EINVAL): nothing more
    // can be done there, and the data itself is already on disk.
    if (sync_file(dir.fd) != 0 && errno != EINVAL) {
        error = describe(folder, "cannot sync the folder", errno);
        return false;
    }
    dir.close();
    return true;
}

// The name of a temporary file beside target: in the same folder, so the
// rename stays within one file system, and short whatever the card's name,
// which may be as long as a name can be. The card's name starts it (cut at
// a character boundary) so that one left by a crash says whose it was.
std::string temp_name(const std::string& target, int attempt) {
    const size_t slash = target.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t keep = std::min<size_t>(target.size() - base, kTempPrefix);
    // Never split a UTF-8 sequence: some file systems take only valid names.
    while (keep > 0 && keep < target.size() - base && (static_cast<u8>(target[base + keep]) & 0xC0) == 0x80) --keep;
    return target.substr(0, base + keep) + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// Writes bytes to a new temporary file beside target and syncs it. mode, when
// not negative, is given to the file (the old file's permission bits).
bool write_temp(const std::string& target, std::span<const u8> bytes, int mode, std::string& temp,
                std::string& error) {
    int fd = -1;
    for (int attempt = 0; attempt < kTempTries && fd < 0; ++attempt) {
        temp = temp_name(target, attempt);
        // Exclusive: another process's temporary file is never reused.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = describe(temp, "cannot create a temporary file", errno);
            return false;
        }
    }
    if (fd < 0) {
        error = target + ": no free name for a temporary file";
        return false;
    }
    Fd file(fd);
    const char* step = nullptr;
    if (!write_all(file.fd, bytes)) {
        step = "cannot write";
    } else if (mode >= 0 && ::fchmod(file.fd, static_cast<mode_t>(mode)) != 0) {
        step = "cannot set the permissions";
    } else if (sync_file(file.fd) != 0) {
        step = "cannot sync";
    } else if (file.close() != 0) {
        step = "cannot close";
    }
    if (step != nullptr) {
        error = describe(temp, step, errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool replace_file(const std::string& path, std::span<const u8> bytes, std::string& error) {
    std::string target;
    if (!resolve_links(path, target, error)) return false;
    int mode = -1;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = target + ": not a regular file";
            return false;
        }
        mode = static_cast<int>(st.st_mode & 07777);
    } else if (errno != ENOENT) {
        error = describe(target, "cannot look at the file", errno);
        return false;
    }
    std::string temp;
    if (!write_temp(target, bytes, mode, temp, error)) return false;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = describe(target, "cannot replace the file", errno);
        ::unlink(temp.c_str());
        return false;
    }
    return sync_folder(folder_of(target), error);
}

bool create_file(const std::string& path, std::span<const u8> bytes, std::string& error) {
    std::string temp;
    if (!write_temp(path, bytes, -1, temp, error)) return false;
    // A hard link gives the whole file its final name, and fails when the
    // name is taken.
    if (::link(temp.c_str(), path.c_str()) == 0) {
        // The card is in place; a temporary name that cannot be removed is
        // only clutter.
        ::unlink(temp.c_str());
        return sync_folder(folder_of(path), error);
    }
    const int err = errno;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK) {
        error = err == EEXIST ? path + ": a file of that name already exists" : describe(path, "cannot create", err);
        ::unlink(temp.c_str());
        return false;
    }
    // A file system without hard links: claim the name exclusively, then move
    // the whole file onto the claim.
    const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        error = errno == EEXIST ? path + ": a file of that name already exists" : describe(path, "cannot create", errno);
        ::unlink(temp.c_str());
        return false;
    }
    ::close(claim);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = describe(path, "cannot create", errno);
        ::unlink(temp.c_str());
        ::unlink(path.c_str());
        return false;
    }
    return sync_folder(folder_of(path), error);
}

}  // namespace orvik::maple
