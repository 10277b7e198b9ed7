#pragma once
// The windowed/GPU test harness. A suite declared
//     orvik_test(name GPU SOURCES ... LIBS ...)
// links this file's library and gets, per test process (each test case is a
// process of its own):
// - before the first test, GpuEnvironment (tests/support/gpu_env.h): a
//   private Xvfb, lavapipe, synchronization validation, scratch HOME and
//   XDG folders; a test fails at once when it cannot start;
// - a hook on every message the Vulkan context's debug callback prints: the
//   test fails on the first one (create windows and contexts with
//   validation on; ValidationCapture collects messages instead, for tests
//   of the harness itself);
// - the CTest resource lock "gpu", so GPU tests run one at a time under
//   ctest -j;
// - in the sanitizer build, LeakSanitizer reads tests/support/lsan_gpu.supp,
//   which names only leaks inside the system's own libraries (the Vulkan
//   loader, lavapipe, the validation layer, X and SDL's drivers).
// Helpers below look at a window from outside, as a user would: its X
// window, a screenshot through ImageMagick's import, a close request as a
// window manager sends it.

#include <SDL.h>

#include <string>
#include <vector>

#include "base/types.h"
#include "tests/support/gpu_env.h"

namespace orvik::test {

// The process's environment, started before the first test.
GpuEnvironment& gpu_environment();

// While one exists, validation messages are collected here instead of
// failing the test.
class ValidationCapture {
public:
    ValidationCapture();
    ~ValidationCapture();
    ValidationCapture(const ValidationCapture&) = delete;
    ValidationCapture& operator=(const ValidationCapture&) = delete;
    std::vector<std::string> messages() const;
};

// The X window id of an SDL window; 0 when SDL cannot say.
unsigned long x11_window(SDL_Window* window);

struct Screenshot {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> rgb;  // width x height x 3, top row first

    const u8* at(u32 x, u32 y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The window's pixels as the X server holds them (`import -window`). False
// with the reason in error.
bool screenshot(SDL_Window* window, Screenshot& out, std::string& error);

// A window manager's close request: WM_DELETE_WINDOW in a WM_PROTOCOLS
// client message (python3-xlib). `xdotool windowclose` would destroy the
// window under SDL instead.
bool send_close_request(SDL_Window* window);

// Reads a binary PPM (P6, maxval 255). False when the text is not one.
bool read_ppm(const std::string& path, Screenshot& out);

}  // namespace orvik::test
