// The window's input half as far as the window itself needs it: the event
// queue between the main thread's pump and the guest thread's poll, quit and
// close requests, and the Alt+Return fullscreen toggle.

#include "render/vk/window.h"

namespace orvik::render::vk {

void Window::pump_events(int milliseconds) {
    if (!events) return;
    SDL_Event event;
    const bool got = SDL_WaitEventTimeout(&event, milliseconds) == 1;
    carry_out_requests();
    if (!got) return;
    std::lock_guard<std::mutex> lock(events->mutex);
    if (!is_wake_event(event)) events->events.push_back(event);
    while (SDL_PollEvent(&event) == 1) {
        if (!is_wake_event(event)) events->events.push_back(event);
    }
}

bool Window::poll() {
    std::vector<SDL_Event> batch;
    if (threaded) {
        if (events) {
            std::lock_guard<std::mutex> lock(events->mutex);
            batch.swap(events->events);
        }
    } else {
        // Requests left from a threaded stretch are carried out here, on
        // the thread that owns the window.
        if (std::this_thread::get_id() == main_thread_) carry_out_requests();
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) batch.push_back(event);
    }

    for (const SDL_Event& event : batch) {
        if (is_wake_event(event)) continue;
        const bool closing =
            event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        // Quit and close never reach the hook, so a hook that takes
        // everything cannot keep the window open.
        if (!closing && event_hook && event_hook(&event)) continue;
        if (closing) {
            open = false;
        } else if (event.type == SDL_KEYDOWN) {
            const SDL_Keysym& key = event.key.keysym;
            if (key.sym == SDLK_RETURN && (key.mod & KMOD_ALT) != 0 && event.key.repeat == 0 &&
                sdl_window != nullptr) {
                set_fullscreen(!fullscreen);
            }
        }
    }
    return open;
}

void Window::set_bindings(const Bindings& b) { bindings = b; }

}  // namespace orvik::render::vk
