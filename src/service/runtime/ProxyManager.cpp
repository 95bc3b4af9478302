/*
 * Keeps a table of proxies and the processes behind them, where several slots may depend on one
 * process. Creating and joining take the same path: reap, clear the slot, construct, and keep the
 * proxy only if it learnt a pid. A process that still runs when its starting slot goes is parked
 * in released_, so that the slots joined to it keep working. It leaves that list once it has ended
 * or when it is killed.
 */
#include "service/runtime/ProxyManager.h"

#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "platform/ProcessTable.h"

#include <thread>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr int32_t kFirstUsbSlot = 2;
constexpr int32_t kLastUsbSlot = 6;

}  // namespace

ProxyManager::~ProxyManager()
{
    for (int32_t id = 0; id < kSlotCount; ++id) {
        DestroyProxy(id, true);
    }
    // These outlived the slots that started them, and with every slot gone nothing uses them any
    // more.
    for (const std::unique_ptr<Process>& process : released_) {
        process->Terminate();
    }
}

bool ProxyManager::IsValidId(int32_t id)
{
    if (id >= 0 && id < kSlotCount) {
        return true;
    }
    Log("ProxyManager::IsValidId: invalid id", LogLevel::Warning);
    return false;
}

Proxy* ProxyManager::Get(int32_t id)
{
    return IsValidId(id) ? slots_[id].get() : nullptr;
}

Proxy* ProxyManager::CreateProxy(int32_t id, bool startProcess, bool* sharedProcessEnded)
{
    // With slot 2 in use, CreateProxy(4, false) passes slot 2's pid, while slot 1 or a starting
    // slot passes 0. The slot's own proxy is left out of the search because MakeProxy is about to
    // replace it.
    return MakeProxy(id, startProcess, startProcess || !IsUsbSlot(id) ? 0 : SharedUsbPid(id),
        sharedProcessEnded);
}

Proxy* ProxyManager::JoinProcess(int32_t id, int32_t pid, bool* sharedProcessEnded)
{
    return MakeProxy(id, false, pid, sharedProcessEnded);
}

Proxy* ProxyManager::MakeProxy(
    int32_t id, bool startProcess, int32_t sharedPid, bool* sharedProcessEnded)
{
    if (sharedProcessEnded != nullptr) {
        *sharedProcessEnded = false;
    }
    if (!IsValidId(id)) {
        return nullptr;
    }
    ReapEndedProcesses();
    // A slot that only joins drops its old proxy without a shutdown command, since the process
    // behind it may be the very one being joined.
    DestroyProxy(id, startProcess);
    slots_[id] = std::make_unique<Proxy>(id, startProcess, sharedPid);
    if (slots_[id]->pid() != 0) {
        Log("ProxyManager::CreateProxy: proxy " + std::to_string(id) + " created", LogLevel::Info);
        return slots_[id].get();
    }
    Log("ProxyManager::CreateProxy: unable to get host pid from created proxy; killing all proxy "
        "processes..",
        LogLevel::Error);
    // Only what this start began goes: the process it started, not those of the other slots.
    // A USB slot that joined the running shared process found that process alive but deaf: it
    // serves none of its cameras either, so it goes, and the caller lets its cameras depart.
    if (Process* process = slots_[id]->OwnProcess()) {
        process->Terminate();
    } else if (IsUsbSlot(id) && EndSharedUsbProcess(id) && sharedProcessEnded != nullptr) {
        *sharedProcessEnded = true;
    }
    slots_[id].reset();
    return nullptr;
}

bool ProxyManager::IsUsbSlot(int32_t id)
{
    return id >= kFirstUsbSlot && id <= kLastUsbSlot;
}

int32_t ProxyManager::SharedUsbPid(int32_t except)
{
    for (int32_t other = kFirstUsbSlot; other <= kLastUsbSlot; ++other) {
        if (other != except && slots_[other]) {
            // The first occupied slot is enough, as the USB slots share one process.
            return slots_[other]->pid();
        }
    }
    return 0;
}

bool ProxyManager::EndSharedUsbProcess(int32_t except)
{
    bool ended = false;
    for (int32_t other = kFirstUsbSlot; other <= kLastUsbSlot; ++other) {
        Proxy* proxy = other != except ? slots_[other].get() : nullptr;
        if (proxy == nullptr) {
            continue;
        }
        // Its cameras depart through the caller, not again through the proxy's own watch.
        proxy->ExpectEnd();
        if (Process* process = proxy->OwnProcess()) {
            process->Terminate();
            ended = true;
        } else if (proxy->pid() != 0) {
            // The call stands before the || so that the kill is still tried when an earlier slot
            // has already set ended.
            ended = TerminateProcessById(proxy->pid(), Proxy::kImageName) || ended;
        }
    }
    // The slot that started the shared process may be gone, in which case its handle is found only
    // here.
    for (const std::unique_ptr<Process>& process : released_) {
        process->Terminate();
        ended = true;
    }
    released_.clear();
    return ended;
}

void ProxyManager::FreeUsbSlots()
{
    for (int32_t id = kFirstUsbSlot; id <= kLastUsbSlot; ++id) {
        // Nothing moves to released_ here, unlike in DestroyProxy.
        slots_[id].reset();
    }
}

void ProxyManager::DestroyProxy(int32_t id, bool graceful)
{
    if (!IsValidId(id) || !slots_[id]) {
        return;
    }
    Proxy& proxy = *slots_[id];
    if (graceful) {
        // Set before the command goes out, so that the proxy's own watch does not report the
        // requested end as a lost camera.
        proxy.ExpectEnd();
        api::APICommand command;
        command.set_command_type(api::APICommand::SERVICE_SHUTDOWN);
        api::APIResponse reply;
        // A failed send is only logged: the wait below still runs and kills a process that stays.
        if (!proxy.SendCommand(command, reply)) {
            Log("DestroyProxy: error shutting down proxy", LogLevel::Error);
        }
        std::this_thread::sleep_for(kShutdownPause);
        WaitForProcessEnd(proxy);
    }
    if (Process* process = proxy.OwnProcess(); process != nullptr && !process->HasExited()) {
        // Reached after an ungraceful release, or when a killed process has not finished ending
        // yet. Keeping the handle lets ReapEndedProcesses drop it later.
        released_.push_back(proxy.TakeProcess());
    }
    slots_[id].reset();
}

void ProxyManager::WaitForProcessEnd(Proxy& proxy)
{
    Process* own = proxy.OwnProcess();
    for (int polls = 0;; ++polls) {
        bool exists = false;
        if (own != nullptr) {
            // Through the start's own handle, which also reaps the ended process.
            exists = !own->HasExited();
        } else {
            bool scanFailed = false;
            exists = ProxyProcessExists(proxy.pid(), scanFailed);
            if (scanFailed) {
                Log("ProxyManager::ProxyProcessExists: error scanning processes", LogLevel::Error);
                return;
            }
        }
        if (!exists) {
            return;
        }
        // Polls 0 to 39 each sleep 250 ms, so the kill comes at the 41st check, after about 10 s.
        if (polls == kExitPolls) {
            Log("ProxyManager::DestroyProxy: proxy process not terminating; force killing proxy "
                "process..",
                LogLevel::Error);
            if (own != nullptr) {
                own->Terminate();
            } else {
                TerminateProcessById(proxy.pid(), Proxy::kImageName);
            }
            return;
        }
        std::this_thread::sleep_for(kExitPoll);
    }
}

bool ProxyManager::ProxyProcessExists(int32_t pid, bool& scanFailed)
{
    const std::optional<std::vector<ProcessEntry>> processes = ListProcesses();
    // A list without any process counts as a failed scan, so that it is not taken as proof that
    // the process has ended.
    scanFailed = !processes || processes->empty();
    if (scanFailed || pid == 0) {
        return false;
    }
    for (const ProcessEntry& process : *processes) {
        // The pid alone is not enough, because the system can give the pid of an ended process to
        // another program.
        if (process.pid == pid && Proxy::IsOwnProxyProcess(process)) {
            return true;
        }
    }
    return false;
}

void ProxyManager::ReleaseSharedProxy(int32_t id)
{
    if (!IsValidId(id)) {
        return;
    }
    // With slots 2 and 3 in use, releasing 2 sends nothing and parks the process if slot 2 started
    // it. Releasing 3 afterwards shuts the process down and waits for its end.
    DestroyProxy(id, IsOnlySharedProxy(id));
}

bool ProxyManager::IsOnlySharedProxy(int32_t id)
{
    if (!IsValidId(id)) {
        return false;
    }
    for (int32_t other = kFirstUsbSlot; other <= kLastUsbSlot; ++other) {
        if (other != id && slots_[other]) {
            return false;
        }
    }
    return true;
}

void ProxyManager::KillAllProxyProcesses()
{
    const std::optional<std::vector<ProcessEntry>> processes = ListProcesses();
    // Checked before anything is touched: after a failed scan all slots and processes stay as they
    // were.
    if (!processes || processes->empty()) {
        Log("ProxyManager::KillAllProxyProcesses: error scanning processes", LogLevel::Error);
        return;
    }
    // All proxies are told before the first kill, since one process may serve several of them.
    for (std::unique_ptr<Proxy>& slot : slots_) {
        if (slot) {
            slot->ExpectEnd();
        }
    }
    for (const ProcessEntry& process : *processes) {
        if (Proxy::IsOwnProxyProcess(process)) {
            TerminateProcessById(process.pid, Proxy::kImageName);
        }
    }
    for (std::unique_ptr<Proxy>& slot : slots_) {
        if (slot && slot->OwnProcess() != nullptr) {
            // Also reaches a started process that the list above did not contain.
            slot->OwnProcess()->Terminate();
        }
        slot.reset();
    }
    for (const std::unique_ptr<Process>& process : released_) {
        process->Terminate();
    }
    released_.clear();
}

void ProxyManager::ReapEndedProcesses()
{
    // Processes still running stay in the list, as other slots may be using them.
    std::erase_if(
        released_, [](const std::unique_ptr<Process>& process) { return process->HasExited(); });
}
