#pragma once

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
