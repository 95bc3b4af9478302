/*
 * Runs the pairing service under the service control manager. PairingServiceProgram hands the
 * process to the dispatcher, which enters PairingServiceMain; that registers the control handler
 * and stays in the worker until the service ends. The handler only reports and sets the stop
 * event, while the worker polls that event and does the whole teardown itself. The two share the
 * status under statusMutex and the event handle under stopEventMutex.
 */
#include "pairing/PairingServiceProgram.h"

#include "base/Log.h"
#include "common/settings/Logger.h"
#include "pairing/APIPairingCommandManager.h"
#include "pairing/AddWindowsFirewallRules.h"
#include "platform/Win32Error.h"
#include "platform/scm/ServiceDispatcher.h"
#include "platform/scm/ServiceProgramSupport.h"
#include "platform/scm/ServiceTypes.h"
#include "platform/sync/SyncHandle.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <strings.h>
#include <thread>

namespace {

constexpr wchar_t kServiceName[] = L"OxwPairingService";
constexpr uint32_t kStartWaitHint = 3000;
constexpr auto kLoopPause = std::chrono::milliseconds(100);
// The exit code of a stop the manager did not ask for (SERVICE_SHUTDOWN).
constexpr uint32_t kStoppedByService = 2;
// The exit code of a start whose command channel another program holds: WinSock's "address
// already in use".
constexpr uint32_t kCommandChannelTaken = 10048;

// The control handler (dispatcher thread) and the service thread both report.
std::mutex statusMutex;
Scm::ServiceStatus status;
// Rises with each pending report, which tells the manager that work goes on: the start takes 1 and
// the two reports of a stop control take 2 and 3. Other states report 0.
uint32_t checkPoint = 1;
std::atomic<Scm::StatusHandle> statusHandle{nullptr};

// Made by the worker, signalled by the control handler.
std::mutex stopEventMutex;
Sync::SyncHandle stopEvent;
std::atomic<bool> stoppedByManager{false};

void Report(uint32_t state, uint32_t exitCode, uint32_t waitHint, bool pending)
{
    const std::lock_guard lock(statusMutex);
    status.serviceType = Scm::kServiceWin32OwnProcess;
    status.currentState = state;
    // Stop is refused while the start is pending, since the stop event may not exist yet.
    status.controlsAccepted = state == Scm::kServiceStartPending ? 0 : Scm::kServiceAcceptStop;
    status.win32ExitCode = exitCode;
    status.serviceSpecificExitCode = 0;
    status.checkPoint = pending ? checkPoint++ : 0;
    status.waitHint = waitHint;
    Scm::SetServiceStatus(statusHandle.load(), status);
}

}  // namespace

int PairingServiceProgram(int argc, char** argv)
{
    if (argc > 1 && ::strcasecmp(argv[1], "install") == 0) {
        return Scm::InstallOwnProcessService(kServiceName);
    }
    Logger::UseFilePrefix(L"pairingLog");
    // The log level comes from the service once the manager listens; lines before wait for it.
    Logger::Instance().Hold(true);
    const Scm::ServiceTableEntry table[] = {{kServiceName, PairingServiceMain}, {nullptr, nullptr}};
    if (!Scm::StartServiceCtrlDispatcher(table)) {
        Scm::ReportServiceFailure(kServiceName, L"StartServiceCtrlDispatcher");
    }
    return 0;
}

void PairingServiceMain(uint32_t, wchar_t**)
{
    statusHandle
        = Scm::RegisterServiceCtrlHandlerEx(kServiceName, PairingServiceCtrlHandler, nullptr);
    // Without a handle no status can be reported, so the worker is not started.
    if (statusHandle.load() == nullptr) {
        Scm::ReportServiceFailure(kServiceName, L"RegisterServiceCtrlHandler");
        return;
    }
    Report(Scm::kServiceStartPending, 0, kStartWaitHint, true);
    PairingServiceWorker();
}

void PairingServiceWorker()
{
    Sync::SyncHandle event = Sync::CreateEvent(true, false);
    if (!event) {
        Report(Scm::kServiceStopped, Win32::GetLastError(), 0, false);
        return;
    }
    {
        // Stored before Running is reported: from then on a stop is accepted, and the handler
        // needs an event to set.
        const std::lock_guard lock(stopEventMutex);
        stopEvent = event;
    }
    // Reported ahead of the firewall rules and the manager's start, so their time does not count
    // against the start's wait hint.
    Report(Scm::kServiceRunning, 0, 0, false);
    AddWindowsFirewallRules();
    Log("starting api pairing command manager..", LogLevel::Info);
    auto manager = std::make_unique<APIPairingCommandManager>();
    // Without its channel the service could answer nobody: it ends at once.
    const bool listening = manager->StartListening();
    while (listening && !stoppedByManager.load() && !manager->IsStopRequested()) {
        std::this_thread::sleep_for(kLoopPause);
        // A wait of 0 only asks, so the loop also gets to check IsStopRequested, and a stop
        // control is noticed after about one pause.
        if (Sync::WaitForObject(event, 0) == Sync::kWaitObject0) {
            stoppedByManager = true;
        }
    }
    manager->StopListening();
    Log("oxw pairing service done", LogLevel::Info);
    // The closed channel is tested first. After that a stop by the manager gives 0, even if
    // SERVICE_SHUTDOWN came as well, and SERVICE_SHUTDOWN alone gives 2.
    const uint32_t exitCode = !listening ? kCommandChannelTaken
        : stoppedByManager.load()        ? 0
                                         : kStoppedByService;
    Report(Scm::kServiceStopped, exitCode, 0, false);
    manager.reset();
    Logger::Instance().Flush();
}

// Returns without waiting for the worker, which later reports Stopped itself. Other controls are
// answered with no error and change nothing.
uint32_t PairingServiceCtrlHandler(uint32_t control, uint32_t, void*, void*)
{
    if (control != Scm::kServiceControlStop) {
        return Scm::kNoError;
    }
    Report(Scm::kServiceStopPending, 0, 0, true);
    {
        const std::lock_guard lock(stopEventMutex);
        if (stopEvent) {
            Sync::SetEvent(stopEvent);
        }
    }
    Report(Scm::kServiceStopPending, 0, 0, true);
    return Scm::kNoError;
}
