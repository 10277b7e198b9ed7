/*
 * Wraps the socket calls behind the relay connection and the directory query. send_all and
 * wait_for take an absolute deadline, so retries after a signal or a partial send do not start the
 * time afresh. recv_some has no deadline: on a blocking socket it sleeps until data, a close or an
 * error, which is why the client shuts the socket down before joining its reader.
 */
#include "net/socket.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/abort.h"

namespace orvik::net::sock {

int send_flags() {
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL;
#else
    return 0;  // SO_NOSIGPIPE, set in prepare(), does the same per socket
#endif
}

void prepare(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

bool set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool send_all(int fd, const u8* data, std::size_t n, std::size_t& sent, Clock::time_point deadline) {
    sent = 0;
    while (sent < n) {
        const ssize_t r = ::send(fd, data + sent, n - sent, send_flags());
        if (r > 0) {
            sent += std::size_t(r);
            // A peer that takes a little now and then must still take it all in time.
            if (sent < n && Clock::now() >= deadline) return false;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // With the send timeout that the client sets, a blocked send returns EAGAIN after each
        // slice, and the loop tries again until the deadline. The limit can be overrun by about
        // one slice.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < deadline) continue;
        return false;
    }
    return true;
}

long recv_some(int fd, u8* data, std::size_t n) {
    for (;;) {
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r < 0 && errno == EINTR) continue;
        return long(r);
    }
}

Wait wait_for(int fd, short events, Clock::time_point deadline, const Abort* abort) {
    for (;;) {
        if (abort != nullptr && abort->fired()) return Wait::Aborted;
        const auto now = Clock::now();
        if (now >= deadline) return Wait::TimedOut;
        // Rounded up, so a wait never ends just short of its deadline and spins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd fds[2] = {{fd, events, 0}, {-1, POLLIN, 0}};
        nfds_t count = 1;
        if (abort != nullptr && abort->fd() >= 0) {
            fds[1].fd = abort->fd();
            count = 2;
        }
        const int r = ::poll(fds, count, int(left.count()));
        if (r < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        // Tested before the socket, so an abort wins when both are ready in the same poll.
        if (count == 2 && fds[1].revents != 0) return Wait::Aborted;
        // Errors and hang-ups also set revents, so Ready does not mean success; start reads
        // SO_ERROR afterwards for that reason.
        if (r > 0 && fds[0].revents != 0) return Wait::Ready;
    }
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Makes a second call on the same variable harmless.
    fd = -1;
}

}  // namespace orvik::net::sock
