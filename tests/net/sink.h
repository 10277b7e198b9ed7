#pragma once
// Collects what a relay client's reader thread delivers, for the test's
// thread to wait on.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "net/kelpo_client.h"
#include "peers/test_relay.h"

namespace orvik::test {

class Sink {
public:
    // Installs the sink as the client's frame and byte handler.
    void attach(net::KelpoClient& client) {
        client.frame_handler = [this](const u8* data, std::size_t length) {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(data, data + length);
            changed_.notify_all();
        };
        client.byte_handler = [this](u8 byte) {
            std::lock_guard lock(mutex_);
            bytes_.push_back(byte);
            changed_.notify_all();
        };
    }
    std::vector<Bytes> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    Bytes bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    bool wait_frames(std::size_t n, std::chrono::milliseconds timeout = kPeerWait) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
    }
    bool wait_bytes(std::size_t n, std::chrono::milliseconds timeout = kPeerWait) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return bytes_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Bytes> frames_;
    Bytes bytes_;
};

// Polls cond until it holds or the timeout passes.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds timeout = kPeerWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace orvik::test
