#include "net/kelpo_client.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include "net/abort.h"
#include "net/socket.h"

namespace orvik::net {

namespace {

// Socket options of an established relay connection.
void tune(int fd) {
    const int on = 1;
    // Each frame leaves at once instead of waiting to be merged with the next.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The protocol sends nothing while the game is quiet, so a relay that
    // vanished without a word would go unnoticed; the kernel's probes find it.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#if defined(TCP_KEEPIDLE)
    const int idle = 30, interval = 10, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#elif defined(TCP_KEEPALIVE)
    const int idle = 30;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPALIVE, &idle, sizeof idle);
#endif
    // A relay that stops reading fills the socket buffer; a blocked send
    // then returns now and then, so the writer can give up on its deadline
    // instead of blocking for ever.
    timeval timeout{};
    timeout.tv_sec = KelpoClient::kSendSlice.count();
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// "kelpo: rx N bytes: xx xx ..." with at most the first 128 bytes.
void dump_frame(const u8* frame, std::size_t length) {
    constexpr std::size_t kShown = 128;
    std::string line = "kelpo: rx " + std::to_string(length) + " bytes:";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < length && i < kShown; ++i) {
        line += ' ';
        line += kHex[frame[i] >> 4];
        line += kHex[frame[i] & 0xF];
    }
    if (length > kShown) line += " ...";
    line += '\n';
    // One write per line, so lines of other threads do not cut into it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

KelpoClient::~KelpoClient() { stop(); }

bool KelpoClient::start(const std::string& host, u16 port, Mode mode, std::string& error,
                        const Abort* abort) {
    if (running()) return true;
    // A connection that failed by itself still has threads to join and a
    // socket to close before a new one may take their place.
    stop();

    const std::string port_text = std::to_string(port);
    if (label_.empty()) label_ = host + ":" + port_text;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &list) != 0 || list == nullptr) {
        if (list != nullptr) ::freeaddrinfo(list);
        error = "cannot resolve " + host;
        return false;
    }

    int fd = -1;
    bool aborted = false;
    for (const addrinfo* a = list; a != nullptr && fd < 0 && !aborted; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0) continue;
        sock::prepare(s);
        bool taken = false;
        if (sock::set_blocking(s, false)) {
            if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
                taken = true;
            } else if (errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EAGAIN ||
                       errno == EINTR) {
                // An interrupted connect goes on in the background like one in
                // progress; either way writability tells when it has finished.
                const auto deadline = sock::Clock::now() + kConnectTimeout;
                switch (sock::wait_for(s, POLLOUT, deadline, abort)) {
                case sock::Wait::Ready: {
                    int pending = 0;
                    socklen_t size = sizeof pending;
                    taken = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0;
                    break;
                }
                case sock::Wait::Aborted:
                    aborted = true;
                    break;
                case sock::Wait::TimedOut:
                case sock::Wait::Failed:
                    break;
                }
            }
        }
        if (taken) {
            fd = s;
        } else {
            sock::close_fd(s);
        }
    }
    ::freeaddrinfo(list);
    if (aborted) {
        error = "connecting to " + host + ":" + port_text + " was aborted";
        return false;
    }
    if (fd < 0) {
        error = "cannot connect to " + host + ":" + port_text;
        return false;
    }

    sock::set_blocking(fd, true);
    tune(fd);

    {
        // Bytes of a frame that the last connection cut off belong to no
        // frame of this one.
        std::lock_guard lock(handler_mutex_);
        reassembly_.clear();
    }
    {
        // send_frame may look at the socket from another thread.
        std::lock_guard lock(queue_mutex_);
        socket_ = fd;
        // Until the prolog is out, frames wait in the queue behind it.
        writer_busy_ = true;
        partial_ = 0;
    }
    mode_.store(int(mode), std::memory_order_release);
    stopping_.store(false, std::memory_order_release);
    connected_.store(true, std::memory_order_release);
    running_.store(true, std::memory_order_release);

    if (mode == Mode::Ethernet) {
        std::size_t sent = 0;
        if (!sock::send_all(fd, kProlog.data(), kProlog.size(), sent, sock::Clock::now() + kSendTimeout)) {
            fail();
            stop();
            error = "cannot send the Kelpo prolog to " + label_;
            return false;
        }
    }
    {
        std::lock_guard lock(queue_mutex_);
        writer_busy_ = false;
    }

    try {
        reader_ = std::thread(&KelpoClient::reader_main, this, fd);
        writer_ = std::thread(&KelpoClient::writer_main, this, fd);
    } catch (const std::system_error&) {
        fail();
        stop();
        error = "cannot start the threads of the connection to " + label_;
        return false;
    }
    return true;
}

void KelpoClient::stop() {
    running_.store(false, std::memory_order_release);
    stopping_.store(true, std::memory_order_release);
    int fd;
    {
        std::lock_guard lock(queue_mutex_);
        count_lost(queue_, 0, partial_, mode());
        queue_.clear();
        partial_ = 0;
        fd = socket_;
    }
    queue_wake_.notify_all();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    {
        std::lock_guard lock(queue_mutex_);
        sock::close_fd(socket_);
    }
    connected_.store(false, std::memory_order_release);
}

void KelpoClient::fail() {
    connected_.store(false, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    stopping_.store(true, std::memory_order_release);
    {
        // Taken so the writer cannot miss the wake-up between testing its
        // predicate and starting to wait.
        std::lock_guard lock(queue_mutex_);
    }
    queue_wake_.notify_all();
    // The socket stays open until stop, so the descriptor cannot be reused
    // under the threads.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void KelpoClient::count_lost(std::span<const u8> bytes, std::size_t from, std::size_t partial, Mode mode) {
    if (from >= bytes.size()) return;
    u64 lost;
    if (mode == Mode::Stream) {
        lost = bytes.size() - from;
    } else {
        // The tail of a record that went out in part counts as that record.
        lost = from < partial ? 1 : 0;
        lost += records_from(bytes.subspan(partial), from > partial ? from - partial : 0);
    }
    lost_.fetch_add(lost, std::memory_order_acq_rel);
}

bool KelpoClient::send_frame(const u8* data, std::size_t length) {
    if (data == nullptr || length == 0 || length > kMaxFrame) return false;
    u8 header[2] = {u8(length), u8(length >> 8)};
    {
        std::lock_guard lock(queue_mutex_);
        if (!running() || !connected() || mode() != Mode::Ethernet) return false;
        if (queue_.size() + 2 + length > kQueueLimit) return false;
        std::size_t sent = 0;
        if (queue_.empty() && !writer_busy_) {
            // Nothing waits and the writer is idle: the record may go out at
            // once, which saves waking the writer (the larger part of the
            // client's latency). A send that cannot be taken whole without
            // waiting leaves the rest to the writer, so this never blocks.
            iovec parts[2] = {{header, 2}, {const_cast<u8*>(data), length}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            ssize_t r;
            do {
                r = ::sendmsg(socket_, &message, MSG_DONTWAIT | sock::send_flags());
            } while (r < 0 && errno == EINTR);
            if (r > 0) sent = std::size_t(r);
            if (sent == length + 2) return true;
            if (sent > 0) partial_ = length + 2 - sent;
        }
        for (std::size_t i = sent; i < 2; ++i) queue_.push_back(header[i]);
        const std::size_t from = sent > 2 ? sent - 2 : 0;
        queue_.insert(queue_.end(), data + from, data + length);
    }
    queue_wake_.notify_one();
    return true;
}

bool KelpoClient::send_byte(u8 byte) {
    {
        std::lock_guard lock(queue_mutex_);
        if (!running() || mode() != Mode::Stream) return false;
        if (queue_.size() >= kQueueLimit) return false;
        queue_.push_back(byte);
    }
    queue_wake_.notify_one();
    return true;
}

std::size_t KelpoClient::queued_bytes() const {
    std::lock_guard lock(queue_mutex_);
    return queue_.size();
}

void KelpoClient::reader_main(int fd) {
    std::vector<u8> buffer(kReadSize);
    while (!stopping_.load(std::memory_order_acquire)) {
        const long n = sock::recv_some(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        std::lock_guard lock(handler_mutex_);
        if (mode() == Mode::Stream) {
            if (byte_handler) {
                for (long i = 0; i < n; ++i) byte_handler(buffer[std::size_t(i)]);
            }
        } else {
            reassembly_.insert(reassembly_.end(), buffer.begin(), buffer.begin() + n);
            parse_ethernet();
        }
    }
    // The relay closed the connection or receiving failed.
    if (!stopping_.load(std::memory_order_acquire)) fail();
}

void KelpoClient::parse_ethernet() {
    const RecordScan scan = parse_records(reassembly_, [this](const u8* frame, std::size_t length) {
        if (!frame_handler) return;
        if (debug) dump_frame(frame, length);
        frame_handler(frame, length);
    });
    if (scan.bad) {
        // A relay that sends such a length is broken; nothing after it can
        // be trusted to start on a record boundary.
        reassembly_.clear();
        fail();
        return;
    }
    reassembly_.erase(reassembly_.begin(), reassembly_.begin() + std::ptrdiff_t(scan.consumed));
}

void KelpoClient::writer_main(int fd) {
    std::vector<u8> batch;
    std::size_t partial = 0;
    while (!stopping_.load(std::memory_order_acquire)) {
        {
            std::unique_lock lock(queue_mutex_);
            queue_wake_.wait_for(lock, kWriterIdle, [this] {
                return stopping_.load(std::memory_order_acquire) || !queue_.empty();
            });
            if (stopping_.load(std::memory_order_acquire)) return;
            if (queue_.empty()) continue;
            // The queue takes over the batch's old buffer, so a steady stream
            // of frames allocates nothing.
            batch.clear();
            batch.swap(queue_);
            partial = partial_;
            partial_ = 0;
            writer_busy_ = true;
        }
        std::size_t sent = 0;
        if (!sock::send_all(fd, batch.data(), batch.size(), sent, sock::Clock::now() + kSendTimeout)) {
            count_lost(batch, sent, partial, mode());
            fail();
            return;
        }
        std::lock_guard lock(queue_mutex_);
        writer_busy_ = false;
    }
}

}  // namespace orvik::net
