// Asking the relay directory which relay to use.

#include <cerrno>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/abort.h"
#include "net/directory.h"
#include "net/kelpo_client.h"
#include "net/socket.h"

namespace orvik::net {

namespace {

std::mutex directory_mutex;
// The function-local static is built on first use, so it is ready even for a caller that runs
// during static initialisation. It hands out a reference, so the caller must hold directory_mutex
// for as long as it uses it.
std::string& directory_setting() {
    static std::string host = kBuiltinDirectoryHost;
    return host;
}

}  // namespace

std::string directory_host() {
    // The returned copy is made before the lock is released, so a later set_directory_host cannot
    // change it under the caller.
    std::lock_guard lock(directory_mutex);
    return directory_setting();
}

void set_directory_host(std::string host) {
    std::lock_guard lock(directory_mutex);
    directory_setting() = std::move(host);
}

bool resolve_directory(const std::string& host, u16 port, sockaddr_in& address) {
    const std::string name = host.empty() ? directory_host() : host;
    const std::string service = std::to_string(port == 0 ? kDefaultPort : port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
        if (list != nullptr) ::freeaddrinfo(list);
        return false;
    }
    // The hints ask for AF_INET only, so ai_addr points to a sockaddr_in and the sizes match. Of
    // several addresses the first is taken.
    std::memcpy(&address, list->ai_addr, sizeof address);
    ::freeaddrinfo(list);
    return true;
}

// Sends one request and waits for one usable answer; nothing is sent twice. host is written only
// on success, so after a failure the caller still has what it passed in.
bool KelpoClient::discover(std::string& host, u16 port, std::string& error, const Abort* abort) {
    sockaddr_in directory{};
    if (!resolve_directory(host, port, directory)) {
        error = "cannot resolve the Kelpo directory";
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) {
        error = "cannot open a Kelpo discovery socket";
        return false;
    }
    sock::prepare(fd);

    // A lost request is no error: the wait below simply sees no answer.
    while (::sendto(fd, kDirectoryRequest.data(), kDirectoryRequest.size(), sock::send_flags(),
                    reinterpret_cast<const sockaddr*>(&directory), sizeof directory) < 0 &&
           errno == EINTR) {
    }

    std::string result;
    bool aborted = false;
    // Fixed once before the loop, so datagrams from strangers cannot stretch the wait: one that
    // arrives after 0.4 s of a 1 s wait leaves 0.6 s.
    const auto deadline = sock::Clock::now() + kDirectoryWait;
    for (bool waiting = true; waiting;) {
        switch (sock::wait_for(fd, POLLIN, deadline, abort)) {
        case sock::Wait::Ready: {
            u8 reply[kDirectoryReplyMax];
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t n = ::recvfrom(fd, reply, sizeof reply, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &from_size);
            if (n < 0) {
                // This break leaves only the switch; waiting is still true, so the loop polls
                // again for the time that is left.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) break;
                waiting = false;  // an ICMP error: nobody listens there
                break;
            }
            // Anyone can send a datagram to this port; only the directory we
            // asked may name the relay.
            if (from_size < sizeof from || from.sin_family != AF_INET ||
                from.sin_addr.s_addr != directory.sin_addr.s_addr || from.sin_port != directory.sin_port)
                break;
            // A reply from the directory ends the wait even when pick_relay finds no relay in it;
            // result then stays empty and the directory's own address is used below.
            if (auto relay = pick_relay(std::span<const u8>(reply, std::size_t(n)))) result = *relay;
            waiting = false;
            break;
        }
        case sock::Wait::Aborted:
            aborted = true;
            waiting = false;
            break;
        case sock::Wait::TimedOut:
        // Neither case is an error here: both lead to the same fallback as an unusable reply.
        case sock::Wait::Failed:
            waiting = false;
            break;
        }
    }
    sock::close_fd(fd);

    if (aborted) {
        error = "Kelpo discovery was aborted";
        return false;
    }
    // Without an answer the directory is taken to be a relay itself.
    if (result.empty()) result = ipv4_text(ntohl(directory.sin_addr.s_addr));
    if (result.empty()) {
        error = "the Kelpo directory did not answer";
        return false;
    }
    host = result;
    return true;
}

}  // namespace orvik::net
