#pragma once

#include "base/ThreadSignal.h"
#include "platform/ProcessTable.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

// Ends the service once the desktop user interface it serves has gone: armed when headless mode
// ends, it watches the process list once a second; when the interface has been seen and is gone
// (or the list cannot be read) it asks the service to shut down, and terminates the process when
// the stop has not finished 30000 ms after the interface was last seen.
class KillSwitch {
public:
    static constexpr std::wstring_view kUiImageName = L"Oxa Webcam Utility Pro.exe";

    struct Hooks {
        // The running processes; nothing when the list cannot be read.
        std::function<std::optional<std::vector<ProcessEntry>>()> listProcesses = ListProcesses;
        // Asks the running service to shut down; false when there is no service to ask.
        std::function<bool()> requestShutdown;
        // Ends the process at once.
        std::function<void()> terminate;
        std::chrono::milliseconds idlePeriod{1000};
        std::chrono::milliseconds stoppingPeriod{100};
        std::chrono::milliseconds stopDeadline{30000};
    };

    // Not armed, the interface not seen; the thread starts at once.
    explicit KillSwitch(Hooks hooks);
    ~KillSwitch();
    KillSwitch(const KillSwitch&) = delete;
    KillSwitch& operator=(const KillSwitch&) = delete;

    void Arm() { armed_ = true; }
    bool IsArmed() const { return armed_.load(); }

    // True while the interface runs or was never seen; false once it was seen and is gone, or
    // when the process list cannot be read.
    bool UIRunning();

    // Ends and joins the thread; logs once.
    void Stop();

private:
    void Run();

    Hooks hooks_;
    std::atomic<bool> running_{true};
    // Ends the thread's pause at once when the kill switch is stopped.
    ThreadSignal sleeper_;
    std::atomic<bool> armed_{false};
    // Used by the kill switch's thread only.
    bool uiSeen_ = false;
    std::thread thread_;
};
