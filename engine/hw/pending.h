#pragma once
// Frames the guest transmitted that the relay client refused (it was not
// connected, or its own queue was full), kept in transmit order until the
// reconnect thread can send them. The guest thread appends and empties it;
// the reconnect thread takes frames from the front.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/types.h"

namespace orvik::hw {

class PendingFrames {
public:
    static constexpr std::size_t kLimit = 256;

    // Appends a copy; false (nothing kept) when kLimit frames wait already.
    bool push_back(const u8* data, std::size_t length);
    // Drops every frame, also the one a flush under way has taken out: a
    // frame from before the clear never comes back.
    void clear();
    std::size_t size() const;

    // Sends frames from the front for as long as live() holds, asked before
    // each one. A frame that send refuses goes back in front, whatever the
    // queue holds by then, and the flush ends. No lock is held while send
    // runs, so frames may be appended meanwhile.
    void flush(const std::function<bool()>& live, const std::function<bool(const u8*, std::size_t)>& send);

private:
    mutable std::mutex mutex_;
    std::deque<std::vector<u8>> frames_;
    u64 clears_ = 0;  // tells a frame taken out before a clear from one taken after
};

}  // namespace orvik::hw
