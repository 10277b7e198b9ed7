// The window in a threaded run: the guest thread presents and polls from
// the event queue while the main thread pumps SDL's events and carries out
// the fullscreen changes asked for on the guest thread.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/vk/window.h"
#include "tests/render/vk_frames.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk {
namespace {

namespace gpu = ::orvik::test;
using test::present_clear;
using test::Rgb;

bool sdl_fullscreen(const Window& w) { return (SDL_GetWindowFlags(w.sdl_window) & SDL_WINDOW_FULLSCREEN) != 0; }

TEST(RenderVkThreads, AFullscreenRequestFromTheGuestThreadIsCarriedOutByTheMainThread) {
    Window w;
    ASSERT_TRUE(w.create("orvik threaded test", 640, 480, true)) << w.error;
    w.threaded = true;
    bool state_at_return = false;
    std::thread guest([&] {
        w.set_fullscreen(true);
        state_at_return = w.fullscreen;
    });
    guest.join();
    // The state reads as asked at once; SDL has not switched: only the main
    // thread may.
    EXPECT_TRUE(state_at_return);
    EXPECT_FALSE(sdl_fullscreen(w));
    // The request also woke the pump: it returns well before its time-out.
    const auto start = std::chrono::steady_clock::now();
    w.pump_events(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(sdl_fullscreen(w));
    EXPECT_TRUE(w.fullscreen);

    // Several in a row are carried out in order: the last one wins.
    guest = std::thread([&] {
        w.set_fullscreen(false);
        w.set_fullscreen(true);
        w.set_fullscreen(false);
    });
    guest.join();
    w.pump_events(0);
    EXPECT_FALSE(sdl_fullscreen(w));
    EXPECT_FALSE(w.fullscreen);
    w.threaded = false;
}

TEST(RenderVkThreads, AFullscreenRequestLeftWhenTheWindowGoesIsDropped) {
    // Posted, never pumped, and the window destroyed: the request must not
    // reach a window that is gone, nor the next window made.
    Window w;
    ASSERT_TRUE(w.create("orvik threaded test", 640, 480, true)) << w.error;
    w.threaded = true;
    std::thread guest([&] { w.set_fullscreen(true); });
    guest.join();
    w.threaded = false;
    w.destroy();

    ASSERT_TRUE(w.create("orvik threaded test", 640, 480, true)) << w.error;
    w.threaded = true;
    for (int i = 0; i < 5; ++i) w.pump_events(2);
    EXPECT_FALSE(sdl_fullscreen(w));
    w.threaded = false;
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(sdl_fullscreen(w));
}

TEST(RenderVkThreads, TheGuestThreadPresentsUntilTheWindowIsClosed) {
    // The windowed run's shape: the main thread pumps every 5 ms until the
    // guest thread is done; the guest presents, polls and, on Alt+Return,
    // has fullscreen switched by the main thread.
    Window w;
    ASSERT_TRUE(w.create("orvik threaded test", 640, 480, true)) << w.error;
    w.threaded = true;
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::atomic<bool> failed{false};
    std::vector<Uint32> hooked;  // guest thread only
    w.event_hook = [&](const void* e) {
        hooked.push_back(static_cast<const SDL_Event*>(e)->type);
        return false;
    };
    std::thread guest([&] {
        while (w.poll()) {
            if (!present_clear(w, Rgb{20, 40, 60}) && !w.recreate_swapchain()) failed = true;
            frames.fetch_add(1, std::memory_order_relaxed);
        }
        done.store(true, std::memory_order_release);
    });

    // Alt+Return arrives through the queue and is handed back to this
    // thread.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_RETURN;
    key.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&key);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sdl_fullscreen(w) && std::chrono::steady_clock::now() < deadline) w.pump_events(5);
    EXPECT_TRUE(sdl_fullscreen(w));

    // Then a window manager's close request ends the guest's loop.
    while (frames.load(std::memory_order_relaxed) < 5 && std::chrono::steady_clock::now() < deadline) {
        w.pump_events(5);
    }
    ASSERT_TRUE(gpu::send_close_request(w.sdl_window));
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) w.pump_events(5);
    const bool ended = done.load(std::memory_order_acquire);
    if (!ended) {
        // Unblock the guest so the test can report instead of hanging.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        std::lock_guard<std::mutex> lock(w.events->mutex);
        w.events->events.push_back(quit);
    }
    guest.join();
    w.threaded = false;
    EXPECT_TRUE(ended);
    EXPECT_FALSE(failed.load());
    EXPECT_FALSE(w.open);
    EXPECT_GE(frames.load(), 5);
    EXPECT_NE(std::find(hooked.begin(), hooked.end(), static_cast<Uint32>(SDL_KEYDOWN)), hooked.end());
}

}  // namespace
}  // namespace orvik::render::vk
