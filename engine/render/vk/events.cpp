// The window's events: the queue between the main thread's pump and the
// guest thread's poll, and what a poll does with each event (quit and close
// requests, Escape, Alt+Return, gamepad hot-plug, the capture of one input).

#include "render/vk/key_names.h"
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

    bool captured_now = false;  // at most one capture per poll
    for (const SDL_Event& event : batch) {
        if (is_wake_event(event)) continue;
        const bool closing =
            event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        // Quit and close never reach the hook, so a hook that takes
        // everything cannot keep the window open.
        if (!closing && event_hook && event_hook(&event)) continue;
        if (closing) {
            open = false;
            continue;
        }
        const bool can_capture = capturing && !captured_now;
        switch (event.type) {
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            if (can_capture) {
                capturing = false;
                captured = true;
                captured_now = true;
                const std::string name = key_name(key.scancode);
                // Escape backs out; a key no file could name is refused.
                if (key.sym == SDLK_ESCAPE || name.empty()) {
                    capture_cancelled = true;
                } else {
                    captured_binding = Binding{Binding::Kind::key, name, 1};
                }
                break;
            }
            if (key.sym == SDLK_RETURN && (key.mod & KMOD_ALT) != 0 && event.key.repeat == 0 &&
                sdl_window != nullptr) {
                set_fullscreen(!fullscreen);
            } else if (key.sym == SDLK_ESCAPE && escape_quits) {
                open = false;
            }
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            if (!can_capture) break;
            // Past 20000: a stick at rest or brushed in passing is not a choice.
            const int value = event.caxis.value;
            const auto axis = static_cast<SDL_GameControllerAxis>(event.caxis.axis);
            const char* name = SDL_GameControllerGetStringForAxis(axis);
            if ((value > 20000 || value < -20000) && name != nullptr && name[0] != '\0') {
                capturing = false;
                captured = true;
                captured_now = true;
                captured_binding = Binding{Binding::Kind::axis, name, value < 0 ? -1 : 1};
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            if (!can_capture) break;
            const char* name =
                SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(event.cbutton.button));
            if (name != nullptr && name[0] != '\0') {
                capturing = false;
                captured = true;
                captured_now = true;
                captured_binding = Binding{Binding::Kind::button, name, 1};
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            refresh_devices();
            // Ports may now belong to other pads: nothing held carries over,
            // so a control still down reads as newly pressed.
            for (auto& a : pads_held) a.fill(0);
            for (auto& a : pads_pressed) a.fill(0);
            for (auto& a : pads_value) a.fill(0.0f);
            for (auto& a : pads_ramp) a.fill(0.0f);
            break;
        default:
            break;
        }
    }
    update_controls();
    return open;
}

}  // namespace orvik::render::vk
