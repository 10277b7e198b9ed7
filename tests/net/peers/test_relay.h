#pragma once
// Peers of the relay client for tests: a relay, a relay directory and a
// listener whose connects never finish. All of them listen on a loopback
// address (127.0.0.x) at a port the system picks; nothing here reaches any
// other host. Every wait is bounded.
//
// The relay accepts any number of connections and, on its own thread,
// records everything each one sends and cuts it into frames (after the
// prolog, in the Ethernet mode). A test sends bytes to a connection exactly
// as it wants them on the wire (whole records, records split across sends,
// records merged in one send, bad lengths), and can close a connection,
// reset it, stop reading from it, or let the relay pass frames on to the
// other connections (a hub) or back to their sender (an echo).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "net/abort.h"

namespace orvik::test {

using namespace std::chrono_literals;
using Bytes = std::vector<u8>;

inline constexpr std::chrono::milliseconds kPeerWait = 5000ms;

class TestRelay {
public:
    struct Options {
        std::string address = "127.0.0.1";
        // The port to listen on; 0: one the system picks. A relay started
        // at the port of one that is gone takes it at once.
        u16 port = 0;
        // Connections open with the client's prolog, and frames follow it.
        // Off: the byte stream of mode 1, recorded but not cut into frames.
        bool frames = true;
        // SO_RCVBUF of the accepted connections (0: the system's), so a test
        // that stops reading fills the client's side with little traffic.
        int receive_buffer = 0;
    };

    TestRelay();
    explicit TestRelay(Options options);
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    const std::string& host() const { return options_.address; }
    u16 port() const { return port_; }

    std::size_t connections() const;
    bool wait_connections(std::size_t n, std::chrono::milliseconds timeout = kPeerWait) const;

    // Everything connection i has sent so far, prolog included.
    Bytes received(std::size_t i) const;
    bool wait_received(std::size_t i, std::size_t bytes,
                       std::chrono::milliseconds timeout = kPeerWait) const;
    // Whether connection i opened with the prolog (frames mode). Frames are
    // only counted after it.
    bool prolog_seen(std::size_t i) const;
    // The frames connection i has sent after its prolog, in order.
    std::vector<Bytes> frames(std::size_t i) const;
    bool wait_frames(std::size_t i, std::size_t n,
                     std::chrono::milliseconds timeout = kPeerWait) const;
    // A record with a bad length arrived on connection i.
    bool bad_record(std::size_t i) const;
    // The client closed or reset connection i.
    bool ended(std::size_t i) const;
    bool wait_ended(std::size_t i, std::chrono::milliseconds timeout = kPeerWait) const;
    // The client's end of connection i, as the relay sees it (host order port).
    u16 peer_port(std::size_t i) const;

    // Sends bytes to connection i in one send. False when it is gone.
    bool send(std::size_t i, std::span<const u8> bytes);
    // Sends bytes in pieces cut at the given offsets, pausing between them so
    // that each piece reaches the client in a read of its own.
    bool send_pieces(std::size_t i, std::span<const u8> bytes, const std::vector<std::size_t>& cuts,
                     std::chrono::milliseconds pause = 30ms);

    // An orderly close of connection i, and one with a reset (RST).
    void close(std::size_t i);
    void reset(std::size_t i);
    // While paused the relay reads nothing from connection i, so the client's
    // sends back up; resuming reads what waited.
    void pause_reading(std::size_t i, bool paused);
    // Frames from each connection go on to every other open one (sent from
    // the relay's thread: while it is on, a test sends nothing of its own to
    // those connections, or records could interleave).
    void set_hub(bool on);
    // Frames go back to the connection that sent them.
    void set_echo(bool on);

    // A record: the frame's length, little-endian, then the frame.
    static Bytes record(std::span<const u8> frame);
    // A record that claims `length` bytes and carries `payload` (a bad or cut
    // off record).
    static Bytes raw_record(std::size_t length, std::span<const u8> payload);
    // A frame of n bytes whose contents depend on seed.
    static Bytes frame(std::size_t n, u32 seed);

private:
    struct Connection {
        int fd = -1;
        u16 peer_port = 0;
        Bytes received;
        std::size_t parsed = 0;  // offset of the first byte not cut into a frame
        bool prolog = false;
        bool bad = false;
        bool ended = false;  // the client closed or reset it
        bool paused = false;
        std::vector<Bytes> frames;
    };

    void service_main();
    void accept_one();
    void read_from(std::size_t i);
    // Cuts what connection i sent into frames; returns the new ones.
    std::vector<Bytes> cut_frames(Connection& c);
    // Runs fn on the service thread and waits for it.
    void on_service(std::function<void()> fn);
    bool wait(std::chrono::milliseconds timeout, const std::function<bool()>& done) const;
    int fd_of(std::size_t i) const;

    Options options_;
    int listener_ = -1;
    u16 port_ = 0;
    net::Abort wake_;
    std::atomic<bool> quit_{false};
    std::thread service_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::function<void()>> posted_;
    bool hub_ = false;
    bool echo_ = false;
};

// The relay directory: answers each request with a datagram the test chose
// (or stays silent), optionally after a datagram from a stranger's port.
class TestDirectory {
public:
    // At the given port, or one the system picks for 0.
    explicit TestDirectory(std::string address = "127.0.0.1", u16 port = 0);
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    const std::string& host() const { return address_; }
    u16 port() const { return port_; }

    // The datagram answered to each request, after delay. Without one the
    // directory stays silent.
    void answer(Bytes datagram, std::chrono::milliseconds delay = 0ms);
    void stay_silent();
    // Sent to the requester from another port of the same host before the
    // answer: a reply that does not come from the directory.
    void stranger_first(Bytes datagram);

    std::size_t requests() const;
    Bytes last_request() const;
    bool wait_requests(std::size_t n, std::chrono::milliseconds timeout = kPeerWait) const;

    struct Entry {
        u32 address;  // host order, e.g. 0x0A000001 for 10.0.0.1
        std::string name;
    };
    // A well-formed reply: magic, type 3, the entries.
    static Bytes reply(const std::vector<Entry>& entries);

private:
    void service_main();

    std::string address_;
    int socket_ = -1;
    int stranger_ = -1;
    u16 port_ = 0;
    net::Abort wake_;
    std::atomic<bool> quit_{false};
    std::thread service_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool answering_ = false;
    Bytes answer_;
    std::chrono::milliseconds delay_{0};
    bool stranger_on_ = false;
    Bytes stranger_datagram_;
    std::size_t requests_ = 0;
    Bytes last_request_;
};

// A listener that completes no connect: its backlog of 0 is taken by one
// connection it never accepts, so the system drops every further SYN and a
// client's connect stays in progress until it gives up.
class HungListener {
public:
    explicit HungListener(const std::string& address = "127.0.0.1");
    ~HungListener();
    HungListener(const HungListener&) = delete;
    HungListener& operator=(const HungListener&) = delete;
    u16 port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    u16 port_ = 0;
};

// A port on the address where nothing listens: connects are refused.
u16 closed_port(const std::string& address = "127.0.0.1");

}  // namespace orvik::test
