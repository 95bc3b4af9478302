#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a forked child process, which ends with body's result; its exit code, -1 when a
// signal ended it. For tests of what another process sees or leaves behind.
template <typename Body> int InChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The user the tests take for another local user.
inline constexpr uid_t kNobody = 65534;

// Runs body in a forked child of user nobody; its exit code, -1 when the child could not become
// nobody (only root may) or a signal ended it.
template <typename Body> int InNobodysChild(Body body)
{
    constexpr int kNotNobody = 255;
    const int result = InChild(
        [&body] { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? body() : kNotNobody; });
    return result == kNotNobody ? -1 : result;
}
