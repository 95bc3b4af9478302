#include "service/runtime/main/ServiceProgram.h"

#include "base/Log.h"
#include "base/MainThreadWake.h"
#include "common/settings/ConfigFile.h"
#include "common/settings/HeadlessMode.h"
#include "common/settings/Logger.h"
#include "common/settings/ServiceSettings.h"
#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"
#include "platform/camvex/Camvex.h"
#include "platform/scm/ServiceDispatcher.h"
#include "platform/scm/ServiceProgramSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/runtime/HighResTiming.h"
#include "service/runtime/KillSwitch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

constexpr wchar_t kServiceName[] = L"OxwService";
constexpr uint32_t kStartWaitHint = 3000;
// The exit code of a stop the manager did not ask for (SERVICE_SHUTDOWN, the kill switch, a camera
// SDK that did not start, a Command channel that could not be listened on).
constexpr uint32_t kStoppedByService = 2;
// The kill switch's last resort. The service control manager reads any end without STOPPED as
// an aborted process, whatever the exit code.
constexpr int kKilledExitCode = 0;

// The status the service last reported; the control handler and the service thread both report.
std::mutex statusMutex;
Scm::ServiceStatus status;
uint32_t checkPoint = 1;
// Set by the service thread, read by the control handler on the dispatcher's thread.
std::atomic<Scm::StatusHandle> statusHandle{nullptr};
std::atomic<Scm::DeviceNotifyHandle> deviceNotify{nullptr};

std::atomic<bool> stopEvent{false};

void ReportLocked(uint32_t state, uint32_t exitCode, uint32_t waitHint)
{
    status.serviceType = Scm::kServiceWin32OwnProcess;
    status.currentState = state;
    status.win32ExitCode = exitCode;
    status.serviceSpecificExitCode = 0;
    status.waitHint = waitHint;
    status.controlsAccepted = state == Scm::kServiceStartPending ? 0 : Scm::kServiceAcceptStop;
    status.checkPoint
        = state == Scm::kServiceRunning || state == Scm::kServiceStopped ? 0 : checkPoint++;
    Scm::SetServiceStatus(statusHandle.load(), status);
}

void ReportStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint)
{
    const std::lock_guard lock(statusMutex);
    ReportLocked(state, exitCode, waitHint);
}

void LogWorkingDirectory()
{
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        Log("error getting working directory: " + std::to_string(errno), LogLevel::Error);
        return;
    }
    Log(std::string("current working directory: ") + buffer.data(), LogLevel::Info);
}

std::unique_ptr<KillSwitch> MakeKillSwitch()
{
    KillSwitch::Hooks hooks;
    hooks.requestShutdown = [] {
        const APICommandManager::Current manager;
        if (!manager) {
            return false;
        }
        manager->Shutdown();
        return true;
    };
    hooks.terminate = [] {
        Logger::Instance().Flush();
        std::_Exit(kKilledExitCode);
    };
    return std::make_unique<KillSwitch>(std::move(hooks));
}

// Steps 10 to 13: the command manager's whole life, from its construction to its destruction.
// True when the service control manager asked for the stop.
bool Serve(KillSwitch& killSwitch)
{
    Log("camvex initialized", LogLevel::Info);
    Log("starting api command manager..", LogLevel::Info);
    auto manager = std::make_unique<APICommandManager>();
    manager->SetKillSwitch(&killSwitch);
    // Without its Command channel the service could answer nobody: it tears down at once, and
    // the stop counts as one the service made.
    const bool listening = manager->StartListening();
    if (listening) {
        // Woken at once by the control handler's stop and by the manager's shutdown.
        MainThreadWake::WaitUntil(
            [&manager] { return stopEvent.load() || manager->IsShutdownRequested(); });
    }
    const bool stoppedByManager = listening && stopEvent.load();
    manager->SetReady(false);
    manager->DestroyCommandPort();
    manager.reset();
    return stoppedByManager;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && EqualsIgnoringAsciiCase(argv[1], L"install")) {
        // A failed installation is told to the installer by its exit code too.
        return Scm::InstallOwnProcessService(kServiceName);
    }
    HeadlessMode::SetHeadless(true);
    const Scm::ServiceTableEntry table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
    if (!Scm::StartServiceCtrlDispatcher(table)) {
        ReportServiceError(L"StartServiceCtrlDispatcher");
    }
    return 0;
}

void ServiceMain(uint32_t, wchar_t**)
{
    statusHandle = Scm::RegisterServiceCtrlHandlerEx(kServiceName, ServiceControlHandler, nullptr);
    if (statusHandle.load() == nullptr) {
        ReportServiceError(L"RegisterServiceCtrlHandler");
        return;
    }
    Scm::DeviceInterfaceFilter filter;
    filter.size = 32;
    filter.deviceType = Scm::kDeviceTypeDeviceInterface;
    deviceNotify = Scm::RegisterDeviceNotification(statusHandle.load(), filter,
        Scm::kDeviceNotifyServiceHandle | Scm::kDeviceNotifyAllInterfaceClasses);
    ReportStatus(Scm::kServiceStartPending, 0, kStartWaitHint);
    RunService();
}

void RunService()
{
    stopEvent = false;
    MainThreadWake::Prepare();
    ReportStatus(Scm::kServiceRunning, 0, 0);
    // The log threshold comes from config.ini; read before the first line, so that the start-up
    // lines are written by it rather than dropped by whichever threshold the writer sees first.
    // Lines of the reading itself (a refused data folder's) wait for that threshold.
    ServiceSettings::IsLegacy = IsLegacyProgramPath(GetProgramPath());
    Logger::Instance().Hold(true);
    PrepareSettings();
    Logger::Instance().Hold(false);
    LogWorkingDirectory();
    EnableHighResTiming(true);
    Log("installation dir: " + WideToUtf8(GetProgramPath()), LogLevel::Info);
    DetectInstallationVariant();
    PrepareSettings();
    if (!ServiceSettings::IsLegacy) {
        SaveConfigFile();
    }
    std::unique_ptr<KillSwitch> killSwitch = MakeKillSwitch();
    Log("KillSwitch: kill switch instantiated", LogLevel::Info);

    bool stoppedByManager = false;
    if (CvxStartup() != 0) {
        Log("unable to initialize camvex", LogLevel::Error);
    } else {
        stoppedByManager = Serve(*killSwitch);
        CvxShutdown();
        Log("camvex uninitialized", LogLevel::Info);
    }
    Log("oxw service done", LogLevel::Info);
    EnableHighResTiming(false);
    ReportStatus(Scm::kServiceStopped, stoppedByManager ? 0 : kStoppedByService, 0);
    killSwitch->Stop();
}

uint32_t ServiceControlHandler(uint32_t control, uint32_t eventType, void*, void*)
{
    if (control == Scm::kServiceControlStop) {
        if (const Scm::DeviceNotifyHandle notify = deviceNotify.exchange(nullptr)) {
            Scm::UnregisterDeviceNotification(notify);
        }
        const std::lock_guard lock(statusMutex);
        ReportLocked(Scm::kServiceStopPending, 0, 0);
        stopEvent = true;
        MainThreadWake::Notify();
        ReportLocked(status.currentState, 0, 0);
    } else if (control == Scm::kServiceControlDeviceEvent) {
        // Through a counted reference: a device event during teardown never reaches a manager
        // that is being destroyed.
        if (eventType == Scm::kDeviceArrival) {
            if (const APICommandManager::Current manager; manager) {
                manager->NotifyDeviceAdded();
            }
        } else if (eventType == Scm::kDeviceRemoveComplete) {
            if (const APICommandManager::Current manager; manager) {
                manager->NotifyDeviceRemoved();
            }
        }
    }
    return Scm::kNoError;
}

void ReportServiceError(const wchar_t* functionName)
{
    Scm::ReportServiceFailure(kServiceName, functionName);
}
