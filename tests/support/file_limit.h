#pragma once
// Runs a save in a child process whose files may not grow past a limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so the write fails with EFBIG instead
// of killing the process), as a full disk or a quota would stop it part way.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace orvik::test {

// The body returns what it wants the parent to see; the result is that
// text, or a text beginning "child: " when the child could not run it.
inline std::string with_file_size_limit(unsigned long bytes, const std::function<std::string()>& body) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "child: cannot make a pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "child: cannot fork";
    if (pid == 0) {
        ::close(pipefd[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        const std::string said = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? body() : "child: cannot set the limit";
        if (::write(pipefd[1], said.data(), said.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child: ended abnormally (" + said + ")";
    }
    return said;
}

}  // namespace orvik::test
