/*
 * Runs a function on a second thread with a chosen stack size while the calling thread keeps
 * working. start hands the object's own address to the new thread, so the object must stay in
 * place until join; run_on_guest_thread keeps it as a local and joins before returning.
 */
#include "driver/guest_thread.h"

#include <cstring>

namespace orvik::driver {

bool GuestThread::start(std::function<void()> body, size_t stack_bytes) {
    // join alone clears running_, so a body that has finished must still be joined before another
    // start.
    if (running_) {
        error = "the guest thread is already running";
        return false;
    }
    body_ = std::move(body);
    done_.store(false, std::memory_order_relaxed);
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0) rc = pthread_create(&thread_, &attr, &GuestThread::entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        error = std::string("cannot start the guest thread: ") + std::strerror(rc);
        return false;
    }
    running_ = true;
    return true;
}

void* GuestThread::entry(void* self) {
    auto* t = static_cast<GuestThread*>(self);
    t->body_();
    t->done_.store(true, std::memory_order_release);
    return nullptr;
}

void GuestThread::join() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    running_ = false;
}

bool run_on_guest_thread(const std::function<void()>& body, const std::function<void()>& pump, std::string& error,
                         size_t stack_bytes) {
    GuestThread thread;
    if (!thread.start(body, stack_bytes)) {
        error = thread.error;
        // The body still runs to its end, but pump is not called meanwhile.
        body();
        return false;
    }
    while (!thread.done()) pump();
    thread.join();
    return true;
}

}  // namespace orvik::driver
