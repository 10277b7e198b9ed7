#pragma once
// The memory card's background writer: it saves card images to their file
// on a thread of its own, so a guest that saves many blocks is never held up
// by the disk. Each save replaces the whole file safely (card_file.h), so the
// file always holds a whole old or a whole new image. Images are coalesced:
// one handed over while another is being written replaces any that still
// waits, and only the latest is written.
//
// Everything but the writing thread itself is called from one thread, the
// guest thread that owns the card.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace orvik::maple {

class CardWriter {
public:
    struct Status {
        u64 saves = 0;     // attempts, failed ones included
        u64 failures = 0;  // attempts that failed
        // The last attempt failed: the file lacks the image it was given.
        bool failing = false;
        std::string error;  // why the last failed attempt failed, naming the file
    };

    CardWriter() = default;
    // Writes what still waits, then joins the thread.
    ~CardWriter();
    CardWriter(const CardWriter&) = delete;
    CardWriter& operator=(const CardWriter&) = delete;

    // Hands the image over to be written to path, and returns at once. The
    // thread starts on the first call.
    void submit(const std::string& path, std::span<const u8> image);
    // Writes the image to path on the calling thread, after the write in
    // progress; an image still waiting is dropped, this one being newer.
    // Returns whether it was saved, with error set when it was not.
    bool save_now(const std::string& path, std::span<const u8> image, std::string& error);
    // Returns once everything handed over has been written (or failed), with
    // the thread stopped; a later submit starts it again.
    void finish();

    // Whether the last attempt failed, cheaply, for the guest thread.
    bool failing() const { return failing_.load(std::memory_order_acquire); }
    Status status() const;

private:
    void run();
    // One save with its bookkeeping; the first failure is told on standard
    // error.
    bool attempt(const std::string& path, std::span<const u8> image, std::string& error);

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // something waits, or stop
    std::condition_variable idle_;  // a write ended
    std::thread thread_;
    bool stop_ = false;
    bool waiting_ = false;  // pending_ holds an image to write
    bool busy_ = false;     // a write is in progress
    std::string pending_path_;
    std::vector<u8> pending_;
    Status status_;
    bool told_ = false;  // the failure message was printed
    // Set and cleared under mutex_; read alone by failing().
    std::atomic<bool> failing_{false};
};

}  // namespace orvik::maple
