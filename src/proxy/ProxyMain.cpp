#include "proxy/ProxyMain.h"

#include "base/Log.h"
#include "base/MainThreadWake.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/ConfigFile.h"
#include "common/settings/HeadlessMode.h"
#include "common/settings/Logger.h"
#include "platform/ParentProcess.h"
#include "platform/TimerResolution.h"
#include "platform/camvex/Camvex.h"
#include "proxy/APIProxyCommandManager.h"
#include "proxy/ProxyArguments.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// Written by the signal handler, read by the main loop: a lock-free atomic is all a handler may
// touch.
std::atomic<bool> stopRequested{false};
// The same for the end of the service, the process that started this one.
std::atomic<bool> serviceEnded{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A proxy whose service has gone serves nobody: it ends, in order, as on SIGTERM.
constexpr const char* kServiceEndedText = "terminating oxw proxy: the process it serves is gone";

void OnServiceEnded()
{
    serviceEnded.store(true);
    MainThreadWake::Notify();
}

// A proxy that could not listen on its command channel ends with this.
constexpr int kCommandChannelTaken = 1;

// The finest timer resolution the system offers, held until Restore.
class TimerResolutionHold {
public:
    TimerResolutionHold()
    {
        TimerCapabilities capabilities;
        if (!GetTimerCapabilities(capabilities)) {
            return;
        }
        const uint32_t period
            = std::min(std::max<uint32_t>(1, capabilities.periodMin), capabilities.periodMax);
        if (BeginTimerPeriod(period)) {
            period_ = period;
        }
    }
    TimerResolutionHold(const TimerResolutionHold&) = delete;
    TimerResolutionHold& operator=(const TimerResolutionHold&) = delete;

    void Restore()
    {
        if (period_ && EndTimerPeriod(*period_)) {
            period_.reset();
        }
    }

private:
    std::optional<uint32_t> period_;
};

// Steps 8 to 12 of a run: the proxy object with its command channel, until shutdown. False when
// the command channel's port could not be listened on: the proxy could serve nobody, so it ends
// at once, and the service, which sees it gone, gives up on it rather than wait for its pid.
bool Serve(int32_t port, int32_t service)
{
    auto proxy = std::make_unique<APIProxyCommandManager>(port);
    ChannelRegistry::Instance().Assign(kProxyCommandChannel, port);
    auto commandPort = std::make_unique<MessagePort>();
    commandPort->SetListenName(kProxyCommandChannel);
    commandPort->SetMaxMessageLength(APIProxyCommandManager::kLongestCommand);
    // The channel is the service's, which started this process: another process could otherwise
    // have the camera's frames sent to a port of its own, or end the proxy. Once the service has
    // gone, nobody is served, not even a process that takes its id.
    commandPort->SetPeerParent(service);
    if (!commandPort->Listen(kRequestReplyMode, proxy.get(), APIProxyCommandManager::Callback)) {
        Log("unable to listen on the proxy command channel", LogLevel::Error);
        return false;
    }
    proxy->SetCommandPort(std::move(commandPort));

    // Nothing posts window messages to this thread; it only waits for the end, woken at once by
    // SIGTERM, by SERVICE_SHUTDOWN and by the end of the service.
    MainThreadWake::WaitUntil([&proxy] {
        return stopRequested.load() || serviceEnded.load() || proxy->IsShutdownRequested();
    });
    if (stopRequested.load()) {
        Log("terminating oxw proxy..", LogLevel::Info);
    } else if (serviceEnded.load()) {
        Log(kServiceEndedText, LogLevel::Warning);
    }
    // The channel goes first, so that no handler runs while the cameras are destroyed.
    proxy->DestroyCommandPort();
    proxy.reset();
    return true;
}

}  // namespace

void OnTerminateSignal(int)
{
    stopRequested.store(true);
    MainThreadWake::Notify();
}

int ProxyMain(int argc, char** argv)
{
    // Taken first: the later it is taken, the longer the service may have ended unseen.
    const int32_t service = ParentProcessId();
    const std::optional<ProxyArguments> arguments = ParseProxyArguments(argc, argv);
    if (!arguments) {
        // Until the settings are read the log writes nothing, so the console hears it too.
        std::fputs("invalid proxy arguments\n", stderr);
        Log("invalid proxy arguments", LogLevel::Error);
        return 0;
    }
    // The settings come first: they set the log level, and a line logged before it is known may
    // be dropped.
    PrepareSettings();
    Log(arguments->headless ? "headless mode enabled" : "headless mode disabled", LogLevel::Info);
    TimerResolutionHold timerResolution;
    HeadlessMode::SetHeadless(arguments->headless);
    Logger::Instance().SetTag("proxy");
    MainThreadWake::Prepare();
    std::signal(SIGTERM, OnTerminateSignal);

    bool served = true;
    if (!CallWhenParentEnds(service, OnServiceEnded)) {
        Log(kServiceEndedText, LogLevel::Warning);
    } else if (CvxStartup() != 0) {
        Log("unable to initialize camvex", LogLevel::Error);
    } else {
        Log("camvex initialized", LogLevel::Info);
        Log("starting oxw proxy (" + std::to_string(arguments->port) + ")", LogLevel::Info);
        served = Serve(arguments->port, service);
        CvxShutdown();
        Log("camvex uninitialized", LogLevel::Info);
    }
    Log("oxw proxy done", LogLevel::Info);
    timerResolution.Restore();
    return served ? 0 : kCommandChannelTaken;
}
