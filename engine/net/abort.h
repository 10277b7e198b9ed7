#pragma once
// A way for one thread to cut short another thread's wait for the network: a
// connect that has not finished or a directory that has not answered. The
// waits watch the read end of a pipe; fire() writes one byte into it, and
// every wait that watches it, now or later, returns at once until clear().

#include <atomic>
#include <mutex>

namespace orvik::net {

class Abort {
public:
    Abort();
    ~Abort();
    Abort(const Abort&) = delete;
    Abort& operator=(const Abort&) = delete;

    // Any thread. Idempotent.
    void fire();
    // Re-arms it for the next wait.
    void clear();
    bool fired() const { return fired_.load(std::memory_order_acquire); }
    // Readable while fired; -1 when the pipe could not be made (then a wait
    // sees the abort only when it starts).
    int fd() const { return read_fd_; }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::mutex mutex_;  // keeps the pipe's one byte in step with fired_
    std::atomic<bool> fired_{false};
};

}  // namespace orvik::net
