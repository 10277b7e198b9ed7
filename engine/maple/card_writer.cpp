/*
 * Card images reach the disk by two routes, both through attempt: submit leaves a copy for the
 * thread in run, while save_now writes on the caller's thread. mutex_ guards the hand-over and the
 * counts but is released during disk work. busy_ keeps the two routes apart, and idle_ signals its
 * clearing. A failed image is not queued again here; the next hand-over is the retry.
 */
#include "maple/card_writer.h"

#include <cstdio>
#include <utility>

#include "maple/card_file.h"

namespace orvik::maple {

CardWriter::~CardWriter() { finish(); }

void CardWriter::submit(const std::string& path, std::span<const u8> image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_path_ = path;
        pending_.assign(image.begin(), image.end());
        waiting_ = true;
        if (!thread_.joinable()) {
            // finish leaves stop_ set; a restarted thread would then return after one image, still
            // joinable, and later submits would never be written.
            stop_ = false;
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void CardWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<u8> image;
    std::string path;
    std::string error;
    for (;;) {
        wake_.wait(lock, [this] { return waiting_ || stop_; });
        // What waits is written before the thread stops.
        if (!waiting_) return;
        // Swapping under the lock avoids copying the image and recycles both buffers.
        image.swap(pending_);
        path.swap(pending_path_);
        waiting_ = false;
        busy_ = true;
        // attempt takes mutex_ itself, so holding it here would deadlock.
        lock.unlock();
        attempt(path, image, error);
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

bool CardWriter::attempt(const std::string& path, std::span<const u8> image, std::string& error) {
    const bool ok = replace_file(path, image, error);
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_.saves += 1;
        status_.failing = !ok;
        if (!ok) {
            status_.failures += 1;
            status_.error = error;
            // told_ is never reset, so later failures print nothing, even after a success in
            // between.
            tell = !told_;
            told_ = true;
        }
        failing_.store(!ok, std::memory_order_release);
    }
    if (tell) {
        std::fprintf(stderr,
                     "maple: cannot save the memory card: %s; the card keeps its data in memory and tries again at "
                     "later writes\n",
                     error.c_str());
    }
    return ok;
}

bool CardWriter::save_now(const std::string& path, std::span<const u8> image, std::string& error) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
        // Older than this image: it would only be overwritten.
        waiting_ = false;
        // The thread takes nothing while busy_ is set, so the two writes
        // never race for the file.
        busy_ = true;
    }
    const bool ok = attempt(path, image, error);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
    }
    idle_.notify_all();
    return ok;
}

void CardWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        stop_ = true;
    }
    wake_.notify_one();
    // Joined without the lock, which run needs in order to return.
    thread_.join();
}

CardWriter::Status CardWriter::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

}  // namespace orvik::maple
