/*
 * Two ways of running child processes share one fork-and-exec path here. run_program starts a
 * command and polls it until it exits or its deadline passes. GpuEnvironment::start makes a
 * scratch folder, points environment variables at it, then launches Xvfb and learns the display
 * number through a pipe. The variables are set in this process, so children forked later inherit
 * them. stop ends the server before deleting the folder, and leaves the variables as they are.
 */
#include "tests/support/gpu_env.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace orvik::test {

namespace {

namespace fs = std::filesystem;

// The argument array, made before fork: the child of a threaded process may
// not allocate.
std::vector<char*> arg_array(const std::vector<std::string>& argv) {
    // The pointers borrow the strings' own storage, so argv must outlive the result and stay
    // unchanged until exec. execvp finds the end by the null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Child side of a fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(char* const* args, int out_fd, int err_fd) {
    // The child must not outlive the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null_fd = open("/dev/null", O_RDWR);
    // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive exec while the O_CLOEXEC
    // originals close by themselves.
    dup2(null_fd, 0);
    dup2(out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    execvp(args[0], args);
    // _exit skips the exit handlers and stdio buffers copied from the parent. When exec fails,
    // run_program therefore returns 127, not -1.
    _exit(127);
}

int open_output(const std::string& path) {
    // An empty path and a failed open both give -1, which exec_child turns into /dev/null.
    if (path.empty()) return -1;
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

int run_program(const std::vector<std::string>& argv, const std::string& stdout_path, const std::string& stderr_path,
                int timeout_seconds) {
    if (argv.empty()) return -1;
    const int out_fd = open_output(stdout_path);
    const int err_fd = open_output(stderr_path);
    const std::vector<char*> args = arg_array(argv);
    const pid_t pid = fork();
    if (pid == 0) exec_child(args.data(), out_fd, err_fd);
    // The child has its own copies by now; closing before the fork check covers a failed fork too.
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    while (true) {
        // With WNOHANG the result is 0 while the child still runs, so the loop can look at the
        // deadline between 5 ms sleeps.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends and reaps the child.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool GpuEnvironment::start(std::string& error) {
    // A repeated start must first release the earlier server and folder, or their handles would be
    // overwritten.
    stop();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvik-gpu-XXXXXX";
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the real folder
    // name.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a scratch folder from " + pattern + ": " + std::strerror(errno);
        return false;
    }
    scratch_ = pattern;
    std::error_code ec;
    for (const char* sub : {"home", "runtime", "data", "config", "cache"}) fs::create_directories(scratch_ + "/" + sub, ec);
    chmod((scratch_ + "/runtime").c_str(), 0700);
    setenv("HOME", (scratch_ + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch_ + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch_ + "/cache").c_str(), 1);

    setenv("VK_ICD_FILENAMES", kLavapipeIcd, 1);
    // Lavapipe starts a thread per core otherwise; the machine is shared.
    setenv("LP_NUM_THREADS", "2", 1);
    setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
    // A shader cache in a folder that is removed afterwards only costs time.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("WAYLAND_DISPLAY");

    int fds[2];
    // Both ends are close-on-exec, so Xvfb inherits just the duplicate made below.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string log = scratch_ + "/xvfb.log";
    const int log_fd = open_output(log);
    // The write end must survive exec for -displayfd.
    const int display_fd = dup(fds[1]);
    const std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0",
                                           "1280x720x24", "-nolisten", "tcp", "-noreset"};
    const std::vector<char*> args = arg_array(argv);
    const pid_t pid = fork();
    if (pid == 0) exec_child(args.data(), -1, log_fd);
    // With the parent's write ends closed, an Xvfb that exits early gives end of file on the read
    // end instead of a wait for the full deadline.
    close(display_fd);
    close(fds[1]);
    if (log_fd >= 0) close(log_fd);
    if (pid < 0) {
        close(fds[0]);
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // Stored before the wait below, so that stop() can end the server if it never reports a
    // display.
    xvfb_ = pid;

    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 100 ms limit lets the loop recheck its deadline; the number may also arrive in
        // pieces, hence the appending.
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not start (see " + log + ")";
        stop();
        return false;
    }
    // For example, "99\n" is cut to "99" and the display becomes ":99".
    number.resize(number.find('\n'));
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void GpuEnvironment::stop() {
    if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The loop ends once the server is reaped or waitpid fails; after five seconds SIGTERM is
        // followed by SIGKILL.
        while (waitpid(xvfb_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(xvfb_, SIGKILL);
                waitpid(xvfb_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Resetting the pid makes a second stop() harmless, as when the destructor follows an
        // explicit call, and keeps a reused pid from being signalled.
        xvfb_ = -1;
    }
    if (!scratch_.empty()) {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
        scratch_.clear();
    }
    display_.clear();
}

std::vector<std::string> gpu_child_env() {
    return {std::string("LD_PRELOAD=") + kLavapipeLibrary,
            "LSAN_OPTIONS=suppressions=" ORVIK_TEST_SUPPORT_DIR "/lsan_gpu.supp:print_suppressions=0"};
}

}  // namespace orvik::test
