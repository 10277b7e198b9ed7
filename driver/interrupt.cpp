#include "driver/interrupt.h"

#include <atomic>
#include <csignal>

namespace orvik::driver {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// Written by the handler, read by the watchdog on the guest thread: a lock-free
// atomic is what a handler may touch. Relaxed order on both sides: it carries
// no other data with it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous[2];

extern "C" void on_interrupt(int sig) {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig, std::memory_order_relaxed)) return;
    // The second: the signal's own action, now. Both calls are
    // async-signal-safe.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
    g_signal.store(0, std::memory_order_relaxed);
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // The run goes on after the first signal: reads and writes it
    // interrupted carry on rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

InterruptHandlers::~InterruptHandlers() {
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

int interrupt_signal() { return g_signal.load(std::memory_order_relaxed); }

}  // namespace orvik::driver
