/*
 * Pairs an atomic flag with a non-blocking pipe, so a thread asleep in poll wakes when another
 * fires. The byte fire() writes stays unread until clear() drains it, and both hold the mutex so
 * that flag and byte change together.
 */
#include "net/abort.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvik::net {

Abort::Abort() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

Abort::~Abort() {
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
}

void Abort::fire() {
    std::lock_guard lock(mutex_);
    if (fired_.load(std::memory_order_relaxed)) return;
    fired_.store(true, std::memory_order_release);
    if (write_fd_ >= 0) {
        const unsigned char byte = 1;
        // The pipe is empty here, so one byte always fits.
        [[maybe_unused]] const ssize_t n = ::write(write_fd_, &byte, 1);
    }
}

void Abort::clear() {
    std::lock_guard lock(mutex_);
    if (!fired_.load(std::memory_order_relaxed)) return;
    if (read_fd_ >= 0) {
        unsigned char byte;
        // The read end is non-blocking, so this ends once the pipe is empty.
        while (::read(read_fd_, &byte, 1) == 1) {
        }
    }
    fired_.store(false, std::memory_order_release);
}

}  // namespace orvik::net
