/*
 * A locked queue whose flush takes out one frame at a time, sends it unlocked, and compares clear
 * counts before putting a refused one back.
 */
#include "hw/pending.h"

#include <utility>

namespace orvik::hw {

bool PendingFrames::push_back(const u8* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (frames_.size() >= kLimit) return false;
    frames_.emplace_back(data, data + length);
    return true;
}

void PendingFrames::clear() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    // Counted even when the queue is empty, since its only frame may be out with flush.
    clears_ += 1;
}

std::size_t PendingFrames::size() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

void PendingFrames::flush(const std::function<bool()>& live,
                          const std::function<bool(const u8*, std::size_t)>& send) {
    while (live()) {
        std::vector<u8> frame;
        u64 taken_at;
        {
            std::lock_guard lock(mutex_);
            if (frames_.empty()) return;
            frame = std::move(frames_.front());
            frames_.pop_front();
            taken_at = clears_;
        }
        if (send(frame.data(), frame.size())) continue;
        std::lock_guard lock(mutex_);
        // If the queue refilled to 256 during the send, this makes 257, which push_back's >= test
        // still refuses.
        if (taken_at == clears_) frames_.push_front(std::move(frame));
        return;
    }
}

}  // namespace orvik::hw
