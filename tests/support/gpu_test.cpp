#include "tests/support/gpu_test.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>

#include "render/vk/context.h"

// Last: it brings in X11's headers, whose macros (None, Bool, Status) break
// headers read after them.
#include <SDL_syswm.h>

namespace orvik::test {

namespace {

std::mutex g_capture_mutex;
std::vector<std::string>* g_capture = nullptr;

// Runs on whatever thread made the Vulkan call; gtest's failures are
// thread-safe.
void on_vulkan_message(const char* message) {
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        if (g_capture != nullptr) {
            g_capture->push_back(message);
            return;
        }
    }
    ADD_FAILURE() << "Vulkan validation message: " << message;
}

// The libraries the Vulkan loader opens and closes again with each
// instance. Held open for the whole process, so that the leak check, which
// runs at exit, can still name them (a leak inside a library that is gone
// has no module to match a suppression against).
constexpr const char* kLoaderLibraries[] = {
    kLavapipeLibrary,
    "libVkLayer_khronos_validation.so",
    "libVkLayer_MESA_device_select.so",
};

class GpuTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* lib : kLoaderLibraries) dlopen(lib, RTLD_NOW | RTLD_NODELETE);
        std::string error;
        ASSERT_TRUE(gpu_environment().start(error)) << error;
        render::vk::set_message_hook(&on_vulkan_message);
    }
    void TearDown() override {
        render::vk::set_message_hook(nullptr);
        gpu_environment().stop();
    }
};

// Registered before main runs; gtest owns it. Listing the tests (CTest's
// discovery) does not set environments up, so no X server starts then.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GpuTestEnvironment);

}  // namespace

GpuEnvironment& gpu_environment() {
    static GpuEnvironment env;
    return env;
}

ValidationCapture::ValidationCapture() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capture = new std::vector<std::string>();
}

ValidationCapture::~ValidationCapture() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    delete g_capture;
    g_capture = nullptr;
}

std::vector<std::string> ValidationCapture::messages() const {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    return *g_capture;
}

unsigned long x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return static_cast<unsigned long>(info.info.x11.window);
}

bool read_ppm(const std::string& path, Screenshot& out) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    // Header fields are separated by white space; comments run to the end
    // of their line.
    auto field = [&]() -> std::string {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos])) != 0) {
                ++pos;
            } else {
                break;
            }
        }
        const size_t start = pos;
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos])) == 0) ++pos;
        return data.substr(start, pos - start);
    };
    if (field() != "P6") return false;
    const std::string w = field();
    const std::string h = field();
    const std::string maxval = field();
    if (w.empty() || h.empty() || maxval != "255" || pos >= data.size()) return false;
    ++pos;  // the single white-space byte before the pixels
    out.width = static_cast<u32>(std::stoul(w));
    out.height = static_cast<u32>(std::stoul(h));
    const size_t bytes = static_cast<size_t>(out.width) * out.height * 3;
    if (data.size() - pos < bytes) return false;
    out.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
    return true;
}

bool screenshot(SDL_Window* window, Screenshot& out, std::string& error) {
    const unsigned long id = x11_window(window);
    if (id == 0) {
        error = "no X window";
        return false;
    }
    const std::string path = gpu_environment().scratch() + "/shot.ppm";
    const std::string log = gpu_environment().scratch() + "/import.log";
    const int status = run_program({"import", "-window", std::to_string(id), "-depth", "8", "ppm:" + path}, "", log);
    if (status != 0) {
        std::ifstream in(log);
        error = "import failed (status " + std::to_string(status) + "): " +
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return false;
    }
    if (!read_ppm(path, out)) {
        error = "import wrote no PPM";
        return false;
    }
    return true;
}

bool send_close_request(SDL_Window* window) {
    const unsigned long id = x11_window(window);
    if (id == 0) return false;
    return run_program({"/usr/bin/python3", ORVIK_TEST_SUPPORT_DIR "/wm_delete.py", std::to_string(id)}) == 0;
}

}  // namespace orvik::test

// The sanitizer build's leak check reads the suppressions of the system
// libraries' own leaks. Only the sanitizer runtime calls this.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
    return "suppressions=" ORVIK_TEST_SUPPORT_DIR "/lsan_gpu.supp:print_suppressions=0";
}
