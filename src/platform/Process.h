#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A program started by this process, run directly (never through a shell).
class Process {
public:
    // Starts the application with the arguments of a Windows command line (whose first argument
    // is the program's own name). Without an application the first argument names the program,
    // searched on PATH. Null when the program cannot be started.
    static std::unique_ptr<Process> Start(
        const std::wstring& application, const std::wstring& commandLine);
    // Lets go of a process whose end nobody watches, as closing its only handle does: it is
    // reaped once it ends, however it ends, and leaves no zombie behind. Its id is free for
    // another process from then on, so nothing may trust it.
    static void Release(std::unique_ptr<Process> process);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int Id() const { return pid_; }
    bool HasExited();
    // True when the process ended within the timeout.
    bool WaitForExit(std::chrono::milliseconds timeout);
    bool Terminate();
    // The exit status once the process has ended (128 + signal number when a signal ended it).
    std::optional<int> ExitCode();

private:
    Process(int pid, int pidFd)
        : pid_(pid)
        , pidFd_(pidFd)
    { }
    // With wait, blocks until the process has ended.
    bool ReapLocked(bool wait = false);

    const int pid_;
    const int pidFd_;
    std::mutex mutex_;
    std::optional<int> exitCode_;
    bool killed_ = false;
};
