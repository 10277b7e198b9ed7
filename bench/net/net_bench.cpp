// The relay client on loopback against an echo peer in this process.
//
// RoundTrip: a full-size frame out and back, through the client (queue,
// writer thread, reader thread, frame handler) and, interleaved in the same
// run, through a bare TCP socket to the same kind of peer: the reference. The
// counters give both medians and what the client adds.
//
// FullSizeFramesEachWay: 8,127 frames of 1600 bytes a second to the peer,
// which sends each one back, for 10 s; counts what was refused, lost or not
// returned, and the longest queue seen.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/kelpo_client.h"

namespace orvik::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrame = 1600;
constexpr std::size_t kRecord = kFrame + 2;

void no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Accepts one connection on 127.0.0.1, skips its first `skip` bytes (the
// client's prolog) and sends back everything after them.
class EchoPeer {
public:
    explicit EchoPeer(std::size_t skip) : skip_(skip) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("echo peer: cannot listen on 127.0.0.1");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        const int fd = conn_.load();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        if (fd >= 0) ::close(fd);
    }
    u16 port() const { return port_; }

private:
    void run() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        no_delay(fd);
        conn_.store(fd);
        std::vector<u8> buffer(65536);
        std::size_t skip = skip_;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            std::size_t from = std::min<std::size_t>(skip, std::size_t(n));
            skip -= from;
            while (from < std::size_t(n)) {
                const ssize_t s = ::send(fd, buffer.data() + from, std::size_t(n) - from, MSG_NOSIGNAL);
                if (s <= 0) return;
                from += std::size_t(s);
            }
        }
    }

    std::size_t skip_;
    int listener_ = -1;
    std::atomic<int> conn_{-1};
    u16 port_ = 0;
    std::thread thread_;
};

// A bare TCP connection to an echo peer: one record out, the same back.
class RawLink {
public:
    RawLink() : peer_(0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(peer_.port());
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("raw link: cannot connect");
        no_delay(fd_);
        out_.assign(kRecord, 0x5A);
        out_[0] = u8(kFrame);
        out_[1] = u8(kFrame >> 8);
        in_.resize(kRecord);
    }
    ~RawLink() { ::close(fd_); }
    bool round_trip() {
        if (::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL) != ssize_t(out_.size())) return false;
        std::size_t got = 0;
        while (got < kRecord) {
            const ssize_t n = ::recv(fd_, in_.data() + got, kRecord - got, 0);
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }

private:
    EchoPeer peer_;
    int fd_ = -1;
    std::vector<u8> out_, in_;
};

// The client connected to an echo peer; counts the frames that come back.
class ClientLink {
public:
    ClientLink() : peer_(kProlog.size()) {
        client.frame_handler = [this](const u8* data, std::size_t length) {
            u32 index;
            std::memcpy(&index, data, sizeof index);
            const u64 n = received_.load(std::memory_order_relaxed);
            if (length != kFrame || index != n) out_of_order.fetch_add(1, std::memory_order_relaxed);
            received_.store(n + 1, std::memory_order_release);
        };
        std::string error;
        if (!client.start("127.0.0.1", peer_.port(), KelpoClient::Mode::Ethernet, error))
            throw std::runtime_error("client link: " + error);
        frame_.assign(kFrame, 0xA5);
    }
    // Sends frame number `index`; false when the client refused it.
    bool send(u32 index) {
        std::memcpy(frame_.data(), &index, sizeof index);
        return client.send_frame(frame_.data(), frame_.size());
    }
    // Spins rather than sleeps: a wake-up of the waiting thread is the
    // consumer's cost, not the client's (the adapter's guest thread polls).
    bool wait_received(u64 n, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (received_.load(std::memory_order_acquire) < n)
            if (Clock::now() >= deadline) return false;
        return true;
    }
    u64 received() const { return received_.load(std::memory_order_acquire); }

    KelpoClient client;
    std::atomic<u64> out_of_order{0};

private:
    EchoPeer peer_;
    std::vector<u8> frame_;
    std::atomic<u64> received_{0};  // written by the reader thread only
};

double median_us(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(samples.size() / 2), samples.end());
    return samples[samples.size() / 2] * 1e6;
}

void RoundTrip(benchmark::State& state) {
    RawLink raw;
    ClientLink link;
    std::vector<double> raw_s, client_s;
    u32 index = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!raw.round_trip()) {
            state.SkipWithError("raw round trip failed");
            break;
        }
        auto t1 = Clock::now();
        if (!link.send(index) || !link.wait_received(u64(index) + 1, std::chrono::seconds(5))) {
            state.SkipWithError("client round trip failed");
            break;
        }
        auto t2 = Clock::now();
        ++index;
        const double r = std::chrono::duration<double>(t1 - t0).count();
        const double c = std::chrono::duration<double>(t2 - t1).count();
        raw_s.push_back(r);
        client_s.push_back(c);
        state.SetIterationTime(c);
    }
    const double raw_median = median_us(raw_s), client_median = median_us(client_s);
    state.counters["raw_median_us"] = raw_median;
    state.counters["client_median_us"] = client_median;
    state.counters["added_median_us"] = client_median - raw_median;
}
BENCHMARK(RoundTrip)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

void FullSizeFramesEachWay(benchmark::State& state) {
    constexpr double kRate = 8127;  // frames a second, each way
    const auto duration = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        ClientLink link;
        u64 sent = 0, refused = 0;
        std::size_t most = 0;
        const auto start = Clock::now();
        for (auto now = start; now - start < duration; now = Clock::now()) {
            const u64 due = u64(std::chrono::duration<double>(now - start).count() * kRate);
            while (sent + refused < due) {
                if (link.send(u32(sent))) {
                    ++sent;
                } else {
                    ++refused;
                }
            }
            most = std::max(most, link.client.queued_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        link.wait_received(sent, std::chrono::seconds(2));
        const u64 received = link.received();
        state.counters["frames_out"] = double(sent);
        state.counters["frames_back"] = double(received);
        state.counters["refused"] = double(refused);
        state.counters["lost"] = double(link.client.frames_lost());
        state.counters["missing"] = double(sent - std::min(sent, received));
        state.counters["out_of_order"] = double(link.out_of_order.load());
        state.counters["max_queue_bytes"] = double(most);
        state.counters["frames_per_s"] = double(received) / std::chrono::duration<double>(duration).count();
    }
}
BENCHMARK(FullSizeFramesEachWay)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvik::net
