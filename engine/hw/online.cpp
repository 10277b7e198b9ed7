// The relay connection: asked for by the guest's first transmitted frame,
// made, watched and retried by the reconnect thread, dropped on a bridge
// reset. Only the reconnect thread (and the destructor, after joining it)
// starts or stops the relay client, so nothing on the guest thread ever
// waits for a connect, a discovery or the client's threads.

#include <algorithm>
#include <utility>

#include "hw/bba.h"
#include "hw/say.h"

namespace orvik::hw {

void Bba::set_reconnect_hooks(ReconnectHooks hooks) {
    std::lock_guard lock(reconnect_mutex_);
    hooks_ = std::move(hooks);
}

const char* Bba::state_text() const {
    if (!online_requested_.load(std::memory_order_acquire)) return "idle";
    // A connection made before the last bridge reset is being dropped.
    const bool current =
        live_generation_.load(std::memory_order_acquire) == generation_.load(std::memory_order_acquire);
    return client_.connected() && current ? "online, connected" : "online, disconnected";
}

void Bba::ensure_online() {
    if (online_requested_.exchange(true, std::memory_order_acq_rel)) return;
    {
        std::lock_guard lock(reconnect_mutex_);
        target_ = config_.host;
        resolved_ = false;
        want_ = true;
    }
    reconnect_wake_.notify_all();
    say("bba: Kelpo connection requested; connecting in background\n");
}

void Bba::drop_connection() {
    // Only a signal: stopping the client joins its threads and would wait
    // for a connect under way. The reconnect thread does the stop, and a
    // connect that ends after this belongs to an old count and is dropped
    // too. The next transmitted frame asks for a connection again.
    {
        std::lock_guard lock(reconnect_mutex_);
        want_ = false;
        target_.clear();
        resolved_ = false;
        online_requested_.store(false, std::memory_order_release);
        generation_.fetch_add(1, std::memory_order_acq_rel);
        abort_.fire();
    }
    pending_.clear();
    reconnect_wake_.notify_all();
}

void Bba::flush_pending_tx(u64 generation) {
    pending_.flush(
        [&] {
            return client_.connected() && generation_.load(std::memory_order_acquire) == generation;
        },
        [&](const u8* data, std::size_t length) { return client_.send_frame(data, length); });
}

void Bba::reconnect_main() {
    u32 delay = 0;        // seconds to wait before the next attempt
    bool was_up = false;  // the last pass found or made a connection
    u64 settled = 0;      // the bridge resets acted on
    std::unique_lock lock(reconnect_mutex_);
    auto reset_seen = [&] { return generation_.load(std::memory_order_relaxed) != settled; };
    while (true) {
        reconnect_wake_.wait(lock, [&] { return quit_ || want_ || reset_seen(); });
        if (quit_) return;
        if (reset_seen()) {
            settled = generation_.load(std::memory_order_relaxed);
            delay = 0;
            was_up = false;
            lock.unlock();
            {
                std::lock_guard client(client_mutex_);
                client_.stop();
            }
            lock.lock();
            continue;
        }
        const ReconnectHooks hooks = hooks_;
        if (delay > 0) {
            lock.unlock();
            const std::chrono::steady_clock::duration span =
                hooks.backoff ? hooks.backoff(delay) : std::chrono::seconds(delay);
            lock.lock();
            const bool interrupted = reconnect_wake_.wait_until(
                lock, std::chrono::steady_clock::now() + span, [&] { return quit_ || !want_ || reset_seen(); });
            if (quit_) return;
            if (interrupted) {
                // The request was withdrawn: a new one starts without delay.
                delay = 0;
                continue;
            }
        }
        const u32 waited = delay;
        delay = 0;
        const bool discover_now = config_.discovery && !resolved_;
        std::string host = target_;
        abort_.clear();
        lock.unlock();

        std::string error;
        if (discover_now || host.empty()) {
            std::string found = host;
            if (net::KelpoClient::discover(found, config_.port, error, &abort_)) {
                host = std::move(found);
            } else if (host.empty()) {
                host = net::directory_host();
            }
        }
        bool up = false;
        bool fresh = false;  // this pass made the connection
        if (!abort_.fired()) {
            std::lock_guard client(client_mutex_);
            if (!online_requested_.load(std::memory_order_acquire)) {
                up = false;
            } else if (client_.connected()) {
                up = true;
            } else {
                client_.stop();
                up = fresh = client_.start(host, config_.port, net::KelpoClient::Mode::Ethernet, error, &abort_);
            }
            if (up) live_generation_.store(settled, std::memory_order_release);
        }
        if (hooks.attempted) hooks.attempted(up);

        lock.lock();
        if (quit_) return;
        // A bridge reset came meanwhile: the top of the loop drops whatever
        // this pass connected, so no connection outlives the reset.
        if (reset_seen()) continue;
        if (!want_ || !online_requested_.load(std::memory_order_acquire)) {
            delay = 0;
            continue;
        }
        target_ = host;
        resolved_ = true;  // later attempts, after a failure or a loss, use the same relay
        if (up) {
            // Said when the state changes, not on every pass that finds it so.
            if (fresh || !was_up) say("bba: Kelpo connected at %s\n", client_.label().c_str());
            delay = 1;
        } else {
            // The backoff counts failed attempts only: the first after a
            // lost connection waits 1 second again, not twice the second
            // the connected pass before it waited.
            delay = waited == 0 || was_up ? 1 : std::min(2 * waited, kBackoffMax);
            warn("bba: Kelpo connect/reconnect failed (%s); retrying in %lld s\n",
                 error.empty() ? "connection lost" : error.c_str(), static_cast<long long>(delay));
        }
        was_up = up;
        lock.unlock();
        if (up) flush_pending_tx(settled);
        lock.lock();
        if (quit_) return;
    }
}

}  // namespace orvik::hw
