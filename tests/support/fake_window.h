#pragma once
// The windowed run object as the host controls see it, for tests of what
// extensions do through the controls without a window: the window's fields,
// and a log of the calls that change them, in order.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/controls.h"

namespace orvik::test {

class FakeWindow : public host::WindowSide {
public:
    bool open = true;
    bool screen_open = false;
    int screen_opened = 0;
    int keys_reset = 0;
    float rumble_scale = 1.0f;
    bool is_fullscreen = false;
    u32 width = 1280;
    u32 height = 720;
    float render_aspect = 0.0f;
    u32 render_scale = 1;
    std::string path = "/prefs/bindings.txt";
    int reloads = 0;
    std::function<bool(const void*)> event_hook;
    // "rumble 0.5", "fullscreen on", "aspect 1.778", "scale 3", ... as called.
    std::vector<std::string> calls;

    void close() override {
        open = false;
        calls.push_back("close");
    }
    bool bindings_screen_open() const override { return screen_open; }
    void open_bindings_screen() override {
        screen_open = true;
        screen_opened++;
        calls.push_back("bindings screen");
    }
    void reset_bindings_keys() override { keys_reset++; }
    void set_rumble_scale(float s) override {
        rumble_scale = s;
        calls.push_back("rumble " + number(s));
    }
    void set_fullscreen(bool on) override {
        is_fullscreen = on;
        calls.push_back(on ? "fullscreen on" : "fullscreen off");
    }
    bool fullscreen() const override { return is_fullscreen; }
    u32 pixel_width() const override { return width; }
    u32 pixel_height() const override { return height; }
    void set_render_aspect(float a) override {
        render_aspect = a;
        calls.push_back("aspect " + number(a));
    }
    void set_render_scale(u32 s) override {
        render_scale = s;
        calls.push_back("scale " + std::to_string(s));
    }
    std::string bindings_path() const override { return path; }
    void reload_bindings() override {
        reloads++;
        calls.push_back("reload bindings");
    }
    void set_event_hook(std::function<bool(const void*)> hook) override { event_hook = std::move(hook); }

private:
    static std::string number(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
        return buf;
    }
};

}  // namespace orvik::test
