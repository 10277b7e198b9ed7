/*
 * Gives network tests live peers on loopback: a TCP relay and a UDP directory, each with a service
 * thread, and a listener that leaves connects hanging. The service thread polls the sockets next
 * to a wake descriptor, stores what arrives under mutex_, and signals changed_, on which the
 * test's thread waits. Jobs that touch a descriptor the relay is polling travel the other way:
 * on_service queues them, fires the wake and blocks until they have run. Constructors start the
 * thread last, and destructors stop and join it before closing any socket it uses.
 */
#include "peers/test_relay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orvik::test {

namespace {

// The client's opening record, spelled out here rather than taken from the
// code under test.
constexpr u8 kExpectedProlog[8] = {0x06, 0x00, 'K', 'E', 'L', 'P', 'O', 0x01};

// Call this straight after the failing system call, since the message is built from errno as it
// stands on entry.
[[noreturn]] void fail_setup(const std::string& what) {
    throw std::runtime_error("test peer: " + what + ": " + std::strerror(errno));
}

sockaddr_in loopback(const std::string& address, u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("test peer: " + address + " is not a loopback address");
    return a;
}

// reuse: a relay started again at the port of one that closed its
// connections finds them in TIME_WAIT there. The kernel lets the new
// listener bind only when the old sockets had the option too, so every
// relay's listener (and the connections it accepts) has it.
int bound_socket(const std::string& address, int type, u16 port = 0, bool reuse = false) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) fail_setup("socket");
    const int on = 1;
    // The option has to be on before bind, which is where the kernel decides whether the port may
    // be taken.
    if (reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail_setup("SO_REUSEADDR");
    const sockaddr_in a = loopback(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) fail_setup("bind " + address);
    return fd;
}

// Needed after a bind to port 0, when only the kernel knows which port it chose.
u16 local_port(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) fail_setup("getsockname");
    return ntohs(a.sin_port);
}

// Loops because send may take only part of the bytes. False can therefore mean that some of them
// went out already, for instance when the send timeout set in accept_one expires. MSG_NOSIGNAL
// turns a vanished client into an error return; without it SIGPIPE would end the test program. An
// empty span sends nothing and returns true.
bool send_everything(int fd, std::span<const u8> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

}  // namespace

// ---- TestRelay ----

TestRelay::TestRelay() : TestRelay(Options{}) {}

TestRelay::TestRelay(Options options) : options_(std::move(options)) {
    listener_ = bound_socket(options_.address, SOCK_STREAM, options_.port, true);
    // Set on the listener before listen so that accepted sockets inherit it. The TCP window scale
    // is agreed during the handshake, so setting the size after accept would come too late for
    // that.
    if (options_.receive_buffer > 0)
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer, sizeof options_.receive_buffer);
    if (::listen(listener_, 16) != 0) fail_setup("listen");
    port_ = local_port(listener_);
    service_ = std::thread(&TestRelay::service_main, this);
}

// quit_ is set before the wake so that the woken loop finds it on its next check. Once the thread
// is joined, nothing else reads these descriptors, and connections_ can be walked without the
// lock.
TestRelay::~TestRelay() {
    quit_.store(true, std::memory_order_release);
    wake_.fire();
    service_.join();
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    ::close(listener_);
}

void TestRelay::service_main() {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    while (!quit_.load(std::memory_order_acquire)) {
        // The set is rebuilt every round, because connections come, end and pause in between.
        // Slots 0 and 1 are fixed; slot k from 2 on belongs to connection which[k - 2].
        fds.assign({{listener_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}});
        which.clear();
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                const Connection& c = *connections_[i];
                // An ended connection stays readable at end of stream, so polling it would spin
                // the loop. A paused one keeps its bytes in the kernel's buffer, and its end goes
                // unnoticed until reading resumes.
                if (c.fd < 0 || c.ended || c.paused) continue;
                fds.push_back({c.fd, POLLIN, 0});
                which.push_back(i);
            }
        }
        if (::poll(fds.data(), fds.size(), 100) < 0) continue;
        if (fds[1].revents != 0) {
            // Clear first, then take the queue. In the opposite order, a job queued between the
            // two steps would lose its wake, and a poll that merely times out never looks at
            // posted_.
            wake_.clear();
            std::vector<std::function<void()>> posted;
            {
                std::lock_guard lock(mutex_);
                posted.swap(posted_);
            }
            // Run without mutex_ held, as the jobs lock it themselves and it is not recursive.
            for (auto& fn : posted) fn();
            // Connections may have changed: poll a fresh set.
            continue;
        }
        if (fds[0].revents != 0) accept_one();
        // The indices in which stay valid even if accept_one has just added a connection: entries
        // are appended and never removed.
        for (std::size_t k = 2; k < fds.size(); ++k)
            if (fds[k].revents != 0) read_from(which[k - 2]);
    }
}

void TestRelay::accept_one() {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Passing frames on must not hang the relay on a client that stopped reading.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->peer_port = ntohs(peer.sin_port);
    {
        std::lock_guard lock(mutex_);
        // The position in this vector is the index i that tests use, so connections are numbered
        // in the order they were accepted.
        connections_.push_back(std::move(c));
    }
    changed_.notify_all();
}

// The caller holds mutex_. Parsing resumes at c.parsed on each call, so records may arrive split
// or merged in any way. With the 8-byte prolog followed by 05 00 and five bytes, parsed goes from
// 8 to 15 and one frame comes out. Once bad is set, nothing more is cut from this connection,
// though its bytes are still recorded.
std::vector<Bytes> TestRelay::cut_frames(Connection& c) {
    std::vector<Bytes> fresh;
    if (!options_.frames || c.bad) return fresh;
    if (!c.prolog) {
        if (c.received.size() < sizeof kExpectedProlog) return fresh;
        if (!std::equal(std::begin(kExpectedProlog), std::end(kExpectedProlog), c.received.begin())) {
            c.bad = true;
            return fresh;
        }
        c.prolog = true;
        c.parsed = sizeof kExpectedProlog;
    }
    while (c.received.size() - c.parsed >= 2) {
        // Low byte first: 40 06 is 0x0640, or 1600, the longest length accepted.
        const std::size_t length = c.received[c.parsed] | std::size_t(c.received[c.parsed + 1]) << 8;
        if (length == 0 || length > 1600) {
            c.bad = true;
            // Leaves the loop rather than the function, so that good frames cut before the bad
            // record are still stored and passed on.
            break;
        }
        // The record is incomplete. parsed stays at its length field, and the next read tries
        // again from there.
        if (c.received.size() - c.parsed - 2 < length) break;
        const auto begin = c.received.begin() + std::ptrdiff_t(c.parsed + 2);
        fresh.emplace_back(begin, begin + std::ptrdiff_t(length));
        c.parsed += 2 + length;
    }
    c.frames.insert(c.frames.end(), fresh.begin(), fresh.end());
    return fresh;
}

void TestRelay::read_from(std::size_t i) {
    u8 buffer[65536];
    int fd;
    {
        std::lock_guard lock(mutex_);
        // The descriptor stays open through the recv and the sends below, because close and reset
        // run on this same thread.
        fd = connections_[i]->fd;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    std::vector<int> targets;
    std::vector<Bytes> fresh;
    {
        std::lock_guard lock(mutex_);
        Connection& c = *connections_[i];
        // Zero is an orderly close, and a negative count that got past the check above is an error
        // such as a reset. The descriptor stays open until the test or the destructor closes it.
        if (n <= 0) {
            c.ended = true;
        } else {
            c.received.insert(c.received.end(), buffer, buffer + n);
            fresh = cut_frames(c);
            for (std::size_t j = 0; j < connections_.size(); ++j) {
                const Connection& other = *connections_[j];
                if (other.fd < 0 || other.ended) continue;
                // Targets are collected under the lock but written to after it is released, so a
                // slow client cannot keep the test's thread from reading state. Waiters are also
                // notified first, and may see a frame before it has been passed on.
                if ((j == i && echo_) || (j != i && hub_)) targets.push_back(other.fd);
            }
        }
    }
    changed_.notify_all();
    for (const Bytes& f : fresh)
        for (int target : targets) send_everything(target, record(f));
}

// Must not be called from the service thread, which would wait for itself, nor with mutex_ held.
// The queued lambda refers to fn and done in this stack frame, so the function may return only
// after done is set.
void TestRelay::on_service(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    bool done = false;
    posted_.push_back([&] {
        fn();
        std::lock_guard inner(mutex_);
        done = true;
        changed_.notify_all();
    });
    wake_.fire();
    changed_.wait(lock, [&] { return done; });
}

// done is evaluated with mutex_ held, so it must read the fields directly; calling an accessor
// such as connections() would lock twice. At the timeout the result is whatever done gives then.
bool TestRelay::wait(std::chrono::milliseconds timeout, const std::function<bool()>& done) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, done);
}

int TestRelay::fd_of(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() ? connections_[i]->fd : -1;
}

std::size_t TestRelay::connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

bool TestRelay::wait_connections(std::size_t n, std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return connections_.size() >= n; });
}

Bytes TestRelay::received(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() ? connections_[i]->received : Bytes{};
}

bool TestRelay::wait_received(std::size_t i, std::size_t bytes, std::chrono::milliseconds timeout) const {
    // The index is checked inside the condition, so a test may start waiting before connection i
    // has been accepted.
    return wait(timeout, [&] { return i < connections_.size() && connections_[i]->received.size() >= bytes; });
}

bool TestRelay::prolog_seen(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() && connections_[i]->prolog;
}

std::vector<Bytes> TestRelay::frames(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() ? connections_[i]->frames : std::vector<Bytes>{};
}

bool TestRelay::wait_frames(std::size_t i, std::size_t n, std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return i < connections_.size() && connections_[i]->frames.size() >= n; });
}

bool TestRelay::bad_record(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() && connections_[i]->bad;
}

bool TestRelay::ended(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() && connections_[i]->ended;
}

bool TestRelay::wait_ended(std::size_t i, std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return i < connections_.size() && connections_[i]->ended; });
}

u16 TestRelay::peer_port(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() ? connections_[i]->peer_port : 0;
}

bool TestRelay::send(std::size_t i, std::span<const u8> bytes) {
    const int fd = fd_of(i);
    return fd >= 0 && send_everything(fd, bytes);
}

bool TestRelay::send_pieces(std::size_t i, std::span<const u8> bytes, const std::vector<std::size_t>& cuts,
                            std::chrono::milliseconds pause) {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Offsets count from the start of bytes: 10 bytes with cuts 3 and 7 go out as 3, 4 and 3.
        // A cut past the end is clamped, and one behind the last cut is skipped, as cut - from
        // would wrap around.
        cut = std::min(cut, bytes.size());
        if (cut < from) continue;
        if (!send(i, bytes.subspan(from, cut - from))) return false;
        from = cut;
        std::this_thread::sleep_for(pause);
    }
    return send(i, bytes.subspan(from));
}

void TestRelay::close(std::size_t i) {
    // Closing on the service thread keeps the descriptor from vanishing under a poll or recv, and
    // its number from being reused by a new connection meanwhile. What the connection sent stays
    // readable afterwards, and closing it again does nothing.
    on_service([&] {
        std::lock_guard lock(mutex_);
        if (i >= connections_.size() || connections_[i]->fd < 0) return;
        ::close(connections_[i]->fd);
        connections_[i]->fd = -1;
    });
}

void TestRelay::reset(std::size_t i) {
    on_service([&] {
        std::lock_guard lock(mutex_);
        if (i >= connections_.size() || connections_[i]->fd < 0) return;
        // A zero linger time makes close send RST instead of FIN.
        const linger now{1, 0};
        ::setsockopt(connections_[i]->fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(connections_[i]->fd);
        connections_[i]->fd = -1;
    });
}

void TestRelay::pause_reading(std::size_t i, bool paused) {
    // Once this returns with paused set, no further byte is read from the connection: the job runs
    // between rounds, and the next poll set leaves it out.
    on_service([&] {
        std::lock_guard lock(mutex_);
        if (i < connections_.size()) connections_[i]->paused = paused;
    });
}

void TestRelay::set_hub(bool on) {
    std::lock_guard lock(mutex_);
    // Applies from the next read; frames already being passed on keep the targets chosen for them.
    hub_ = on;
}

void TestRelay::set_echo(bool on) {
    std::lock_guard lock(mutex_);
    echo_ = on;
}

Bytes TestRelay::record(std::span<const u8> frame) { return raw_record(frame.size(), frame); }

Bytes TestRelay::raw_record(std::size_t length, std::span<const u8> payload) {
    // Only the low 16 bits of length are written, and they are not compared with the payload: 1601
    // becomes 41 06 whatever follows.
    Bytes r = {u8(length), u8(length >> 8)};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

Bytes TestRelay::frame(std::size_t n, u32 seed) {
    Bytes f(n);
    // A xorshift generator, so equal seeds give equal bytes and a shorter frame is a prefix of a
    // longer one. A state of zero would stay zero; the added 1 makes seed 0 start at 1, and its
    // first byte is 0x21.
    u32 x = seed * 2654435761u + 1;
    for (auto& b : f) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = u8(x);
    }
    return f;
}

// ---- TestDirectory ----

TestDirectory::TestDirectory(std::string address, u16 port) : address_(std::move(address)) {
    socket_ = bound_socket(address_, SOCK_DGRAM, port);
    // Bound to a port of its own, so a client can tell its datagrams from the directory's by the
    // source port.
    stranger_ = bound_socket(address_, SOCK_DGRAM);
    port_ = local_port(socket_);
    service_ = std::thread(&TestDirectory::service_main, this);
}

TestDirectory::~TestDirectory() {
    quit_.store(true, std::memory_order_release);
    wake_.fire();
    service_.join();
    ::close(socket_);
    ::close(stranger_);
}

void TestDirectory::service_main() {
    while (!quit_.load(std::memory_order_acquire)) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        // The wake is never cleared here because only the destructor fires it; the loop then finds
        // quit_ set.
        if (::poll(fds, 2, 100) <= 0 || fds[1].revents != 0) continue;
        u8 request[600];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        // A datagram longer than the buffer is cut to 600 bytes, and an empty one still counts as
        // a request.
        const ssize_t n = ::recvfrom(socket_, request, sizeof request, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) continue;
        bool answering, stranger;
        Bytes answer, stranger_datagram;
        std::chrono::milliseconds delay;
        {
            // The settings are copied together, so a call to answer during the delay affects later
            // requests, not this one. The request is counted and announced before any reply goes
            // out.
            std::lock_guard lock(mutex_);
            ++requests_;
            last_request_.assign(request, request + n);
            answering = answering_;
            answer = answer_;
            delay = delay_;
            stranger = stranger_on_;
            stranger_datagram = stranger_datagram_;
        }
        changed_.notify_all();
        const auto* to = reinterpret_cast<const sockaddr*>(&from);
        // Comes before the check of answering, so the stranger's datagram is sent even while the
        // directory stays silent.
        if (stranger) ::sendto(stranger_, stranger_datagram.data(), stranger_datagram.size(), 0, to, size);
        if (!answering) continue;
        // Sleeping here holds up the whole service: further requests queue in the socket, and the
        // destructor waits the delay out.
        std::this_thread::sleep_for(delay);
        ::sendto(socket_, answer.data(), answer.size(), 0, to, size);
    }
}

void TestDirectory::answer(Bytes datagram, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    answering_ = true;
    answer_ = std::move(datagram);
    delay_ = delay;
}

void TestDirectory::stay_silent() {
    std::lock_guard lock(mutex_);
    answering_ = false;
}

void TestDirectory::stranger_first(Bytes datagram) {
    std::lock_guard lock(mutex_);
    stranger_on_ = true;
    stranger_datagram_ = std::move(datagram);
}

std::size_t TestDirectory::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Bytes TestDirectory::last_request() const {
    std::lock_guard lock(mutex_);
    return last_request_;
}

bool TestDirectory::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts requests since construction, not since this call.
    return changed_.wait_for(lock, timeout, [&] { return requests_ >= n; });
}

Bytes TestDirectory::reply(const std::vector<Entry>& entries) {
    Bytes r = {0x01, 0xC0, 0x15, 0xDC, 0x03};
    for (const Entry& e : entries) {
        r.push_back(u8(e.address >> 24));
        r.push_back(u8(e.address >> 16));
        r.push_back(u8(e.address >> 8));
        r.push_back(u8(e.address));
        // The name's length takes one byte, so names must not exceed 255 bytes. Address 0x0A000001
        // with name "ab" becomes 0A 00 00 01 02 followed by the two letters.
        r.push_back(u8(e.name.size()));
        r.insert(r.end(), e.name.begin(), e.name.end());
    }
    return r;
}

// ---- HungListener ----

HungListener::HungListener(const std::string& address) {
    listener_ = bound_socket(address, SOCK_STREAM);
    if (::listen(listener_, 0) != 0) fail_setup("listen");
    port_ = local_port(listener_);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(address, port_);
    // The kernel completes this connect without an accept. It blocks until then, so the queue is
    // already taken when the constructor returns.
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        fail_setup("connect the filler");
}

HungListener::~HungListener() {
    ::close(filler_);
    ::close(listener_);
}

// Binding without listening finds a free port, which is given back on close. Nothing reserves it
// afterwards.
u16 closed_port(const std::string& address) {
    const int fd = bound_socket(address, SOCK_STREAM);
    const u16 port = local_port(fd);
    ::close(fd);
    return port;
}

}  // namespace orvik::test
