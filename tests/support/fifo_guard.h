#pragma once
// FIFOs for tests of readers that must refuse them without waiting. A reader
// that opens a FIFO the ordinary way waits for a writer for ever; so that
// such a fault fails its test instead of hanging it, the guard opens each
// FIFO for writing once a deadline has passed, and every 100 ms after
// (releasing an open that waits), and closes it again at once (the reader
// then sees the end of the file).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvik::test {

class FifoGuard {
public:
    explicit FifoGuard(std::chrono::seconds deadline = std::chrono::seconds(5))
        : thread_([this, deadline] {
              std::unique_lock lock(mutex_);
              if (wake_.wait_for(lock, deadline, [this] { return done_; })) return;
              // From then on, every FIFO again and again: a reader may wait on the next.
              do {
                  released_ = true;
                  for (const std::string& p : fifos_) {
                      // Fails with ENXIO unless a reader has it open, as a waiting one has.
                      const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) ::close(fd);
                  }
              } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
          }) {}

    ~FifoGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    // Makes a FIFO at path; false when it cannot.
    bool make(const std::string& path) {
        std::lock_guard lock(mutex_);
        fifos_.push_back(path);
        return ::mkfifo(path.c_str(), 0600) == 0;
    }

    // Whether the deadline passed: something waited on a FIFO.
    bool released() {
        std::lock_guard lock(mutex_);
        return released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> fifos_;
    bool done_ = false;
    bool released_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace orvik::test
