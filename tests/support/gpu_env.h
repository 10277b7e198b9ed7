#pragma once
// The process environment of a windowed or GPU test (or benchmark), without
// any test framework: a private X server, Mesa's software Vulkan device, the
// validation layer with synchronization validation, and scratch home
// folders, so nothing is written into the real home and nothing depends on
// the machine's display or GPU.
//
// start() must run before the first SDL or Vulkan call of the process, since
// both read these variables when they start:
// - Xvfb -displayfd on a free display (1280x720x24, no TCP), DISPLAY set; it
//   is killed by stop() and also dies with this process;
// - VK_ICD_FILENAMES at lavapipe's ICD, LP_NUM_THREADS limited;
// - VK_LAYER_ENABLES turning on synchronization validation for every
//   instance that enables the validation layer;
// - HOME, XDG_RUNTIME_DIR (mode 0700), XDG_DATA_HOME, XDG_CONFIG_HOME and
//   XDG_CACHE_HOME in one scratch folder, removed by stop();
// - SDL_VIDEODRIVER=x11 and SDL_AUDIODRIVER=dummy, so SDL never falls back
//   to another driver or opens a sound device.
// tests/support/gpu_test.h builds the GoogleTest harness on it.

#include <string>
#include <vector>

namespace orvik::test {

inline constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
inline constexpr const char* kLavapipeLibrary = "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so";  // as the ICD names it

class GpuEnvironment {
public:
    GpuEnvironment() = default;
    ~GpuEnvironment() { stop(); }
    GpuEnvironment(const GpuEnvironment&) = delete;
    GpuEnvironment& operator=(const GpuEnvironment&) = delete;

    // False with the reason when the scratch folder or the X server cannot
    // be made.
    bool start(std::string& error);
    void stop();

    const std::string& scratch() const { return scratch_; }  // the fake home's root
    const std::string& display() const { return display_; }  // ":N"

private:
    int xvfb_ = -1;
    std::string scratch_;
    std::string display_;
};

// Environment assignments ("NAME=value") for a child process that opens
// windows or Vulkan devices under this environment, as a test's own process
// has them: lavapipe stays loaded until exit (LD_PRELOAD), so that the
// sanitizer build's leak check can still name what it keeps and read the
// suppressions of tests/support/lsan_gpu.supp.
std::vector<std::string> gpu_child_env();

// Runs a program (looked up in PATH) with arguments and waits for it, at
// most timeout_seconds before killing it. Standard output goes to
// stdout_path when given, standard error to stderr_path when given; both are
// otherwise dropped. Returns the exit status, or -1 when it could not run,
// was killed or timed out.
int run_program(const std::vector<std::string>& argv, const std::string& stdout_path = "",
                const std::string& stderr_path = "", int timeout_seconds = 30);

}  // namespace orvik::test
