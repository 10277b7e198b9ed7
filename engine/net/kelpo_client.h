#pragma once
// The relay client: one TCP connection to the relay network service that
// carries Ethernet frames (or, in its second mode, a plain byte stream), and
// the question to the relay directory over UDP of which relay to use.
//
// start, stop and discover are called by one thread at a time (the owner
// serialises them); send_frame and send_byte may come from any thread. A
// connection has two threads of its own: the reader reassembles incoming
// records and hands each frame to frame_handler, and the writer sends what
// was queued, in batches. send_frame never waits for the network: when
// nothing is queued and the writer is idle it offers the record to the
// socket without blocking, and queues whatever the socket did not take.
// Either thread ends the connection on an error by itself (the client is
// then "failed": not running, not connected); the next stop or start joins
// them. Reconnecting is the owner's business.
//
// frame_handler and byte_handler run on the reader thread with the handler
// mutex held: they must not call stop(). Set them, and debug, before start.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "net/wire.h"

namespace orvik::net {

class Abort;

// The directory asked when discover is given no host. The one place the
// built-in default lives; the owner may replace it (a setting).
inline constexpr const char* kBuiltinDirectoryHost = "kelpo-directory.invalid";
std::string directory_host();
void set_directory_host(std::string host);

class KelpoClient {
public:
    enum class Mode : int {
        Ethernet = 0,  // records of frames, after the prolog
        Stream = 1,    // raw bytes both ways, no prolog, no lengths
    };

    // Queued bytes beyond which send_frame and send_byte refuse: a relay that
    // stops reading must not make the queue grow without end. About 200 ms of
    // full-size frames at the rate of a busy game, 330 frames.
    static constexpr std::size_t kQueueLimit = 512 * 1024;
    // Connect limit per address.
    static constexpr std::chrono::seconds kConnectTimeout{5};
    // A batch the relay does not take within this time fails the connection.
    static constexpr std::chrono::seconds kSendTimeout{5};
    // How long one blocked send waits before the writer looks at the clock.
    static constexpr std::chrono::seconds kSendSlice{1};
    // The writer re-checks for stop at least this often.
    static constexpr std::chrono::milliseconds kWriterIdle{100};
    // How long the directory gets to answer.
    static constexpr std::chrono::seconds kDirectoryWait{1};
    static constexpr std::size_t kReadSize = 4096;

    std::function<void(const u8*, std::size_t)> frame_handler;
    std::function<void(u8)> byte_handler;
    // Prints each received frame ("kelpo: rx ...") on standard output.
    bool debug = false;

    KelpoClient() = default;
    ~KelpoClient();
    KelpoClient(const KelpoClient&) = delete;
    KelpoClient& operator=(const KelpoClient&) = delete;

    // Connects to host:port and starts the threads; true at once when already
    // running. On failure error names the reason. A failed connection not yet
    // stopped is stopped first. An abort (may be null) fired during the
    // connect makes it give up at once.
    bool start(const std::string& host, u16 port, Mode mode, std::string& error,
               const Abort* abort = nullptr);
    // Ends the connection and joins its threads; queued bytes are discarded.
    // Safe in any state and more than once.
    void stop();

    // Sends or queues one frame of 1 to 1600 bytes; false (and nothing sent)
    // for another size, when not connected in mode 0, or when the queue is
    // full. Any thread; it never blocks on the socket.
    bool send_frame(const u8* data, std::size_t length);
    // Queues one byte in mode 1; false when not running in mode 1 or full.
    bool send_byte(u8 byte);

    // Asks the directory at host:port (the directory host setting when host is
    // empty, kDefaultPort when port is 0) for a relay and on success puts the
    // relay's address text into host. Without a usable reply from the
    // directory's own address and port within a second, the relay is taken to
    // be the directory's own address.
    static bool discover(std::string& host, u16 port, std::string& error,
                         const Abort* abort = nullptr);

    bool running() const { return running_.load(std::memory_order_acquire); }
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    Mode mode() const { return Mode(mode_.load(std::memory_order_acquire)); }
    // host ":" port of the first start; later starts keep it. Owner's thread.
    const std::string& label() const { return label_; }
    // Frames (bytes in mode 1) that were queued but never wholly handed to
    // the socket because the connection failed or was stopped first.
    u64 frames_lost() const { return lost_.load(std::memory_order_acquire); }
    // Bytes waiting for the writer.
    std::size_t queued_bytes() const;

private:
    void parse_ethernet();
    void reader_main(int fd);
    void writer_main(int fd);
    void fail();
    // Counts what is lost when `bytes` past `from` never reach the socket;
    // the first `partial` bytes are the tail of a record begun elsewhere.
    void count_lost(std::span<const u8> bytes, std::size_t from, std::size_t partial, Mode mode);

    int socket_ = -1;  // written under the queue mutex
    std::atomic<int> mode_{int(Mode::Ethernet)};
    std::string label_;
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<u64> lost_{0};
    std::thread reader_;
    std::thread writer_;

    mutable std::mutex queue_mutex_;
    std::condition_variable queue_wake_;
    std::vector<u8> queue_;  // appended at the back, taken whole by the writer
    std::size_t partial_ = 0;  // the queue opens with the last bytes of a record
    bool writer_busy_ = false;  // the writer is sending a batch

    std::mutex handler_mutex_;
    std::vector<u8> reassembly_;  // received bytes not yet parsed (reader thread)
};

}  // namespace orvik::net
