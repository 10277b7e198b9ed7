#pragma once
// The guest thread of a windowed run. The console runs on it while the main
// thread pumps window events; it has a stack of its own, sized for guest
// code: interrupt handlers and guest calls the host stack cannot follow
// nest on it, as they do on the main thread of a headless run.
//
// The body runs once; when it has returned, done() turns true (release
// order, loaded with acquire), after which everything the body wrote may be
// read once join() has returned. The destructor joins.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace orvik::driver {

class GuestThread {
public:
    // As large as the main thread's usual limit many times over; only the
    // pages the guest's nesting touches are ever backed.
    static constexpr size_t kStackBytes = size_t{64} << 20;

    GuestThread() = default;
    ~GuestThread() { join(); }
    GuestThread(const GuestThread&) = delete;
    GuestThread& operator=(const GuestThread&) = delete;

    // Starts the body on a thread with a stack of stack_bytes. False, with
    // the reason in error, when the thread cannot be made.
    bool start(std::function<void()> body, size_t stack_bytes = kStackBytes);
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Waits for the body; nothing when it was never started or was joined.
    void join();

    std::string error;

private:
    static void* entry(void* self);

    std::function<void()> body_;
    std::atomic<bool> done_{false};
    pthread_t thread_{};
    bool running_ = false;
};

// The main thread's side of a threaded run: runs the body on a guest
// thread and calls pump (the window's event pump) until the body is done.
// Without a thread (it cannot be made) the body runs here and false comes
// back with the reason in error.
bool run_on_guest_thread(const std::function<void()>& body, const std::function<void()>& pump,
                         std::string& error, size_t stack_bytes = GuestThread::kStackBytes);

}  // namespace orvik::driver
