#pragma once

#include "service/runtime/Proxy.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

// The table of camera proxies: slot 1 the Wi-Fi camera's process, slots 2 to 6 the USB cameras,
// which share one process. The operations take no lock; callers that need the table to stay put
// hold Mutex().
class ProxyManager {
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr std::chrono::milliseconds kShutdownPause{100};
    static constexpr std::chrono::milliseconds kExitPoll{250};
    static constexpr int kExitPolls = 40;

    ProxyManager() = default;
    // Every slot is destroyed gracefully.
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    std::mutex& Mutex() { return mutex_; }
    Proxy* Get(int32_t id);

    // A slot in use is replaced (gracefully when a process is to be started). Null when the new
    // proxy's pid cannot be learnt: the process it started is killed and its slot freed. A USB
    // slot that joined the shared process and got no pid from it found that process hung: the
    // process is killed, and sharedProcessEnded tells the caller to let go of every USB slot.
    // A USB slot that starts no process joins the one the other USB slots use.
    Proxy* CreateProxy(int32_t id, bool startProcess, bool* sharedProcessEnded = nullptr);
    // The same for a slot that joins the running proxy process of the pid.
    Proxy* JoinProcess(int32_t id, int32_t pid, bool* sharedProcessEnded = nullptr);
    void DestroyProxy(int32_t id, bool graceful);
    // A USB slot goes; the shared process stops only with the last USB slot.
    void ReleaseSharedProxy(int32_t id);
    bool IsOnlySharedProxy(int32_t id);
    // Every process of this installation's proxy program is killed and every slot freed.
    void KillAllProxyProcesses();
    // Empties slots 2 to 6 without sending anything.
    void FreeUsbSlots();

    static bool IsValidId(int32_t id);

private:
    // Waits up to 40 x 250 ms for the slot's process to end, then kills it.
    void WaitForProcessEnd(Proxy& proxy);
    static bool ProxyProcessExists(int32_t pid, bool& scanFailed);
    Proxy* MakeProxy(int32_t id, bool startProcess, int32_t sharedPid, bool* sharedProcessEnded);
    static bool IsUsbSlot(int32_t id);
    // The process the USB slots but `except` use; 0 when none is in use.
    int32_t SharedUsbPid(int32_t except);
    // Kills the shared USB process that the USB slots but `except` use (checked to be the proxy
    // program); true when there was one.
    bool EndSharedUsbProcess(int32_t except);

    // Drops the processes of released slots that have ended, so that none is left unreaped.
    void ReapEndedProcesses();

    std::mutex mutex_;
    std::array<std::unique_ptr<Proxy>, kSlotCount> slots_;
    // Processes started by slots that are gone while the process serves other slots.
    std::vector<std::unique_ptr<Process>> released_;
};
