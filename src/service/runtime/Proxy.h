#pragma once

#include "common/messaging/MessagePort.h"
#include "platform/Process.h"
#include "platform/ProcessTable.h"
#include "service/runtime/ProxyFrameReceiver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class IProxyCamera;

namespace oxwservice::common::protobuf {
class APICommand;
class APIResponse;
}  // namespace oxwservice::common::protobuf

// The service's side of one OxwProxy process slot: the command channel to the process (which
// this object may have started), the streaming channel its camera's frames arrive on, the
// once-a-second frame-rate control (which also notices a process that ended) and the watchdog of
// a send that hangs.
class Proxy {
public:
    using APICommand = oxwservice::common::protobuf::APICommand;
    using APIResponse = oxwservice::common::protobuf::APIResponse;

    static constexpr std::wstring_view kImageName = L"OxwProxy.exe";
    static constexpr std::chrono::milliseconds kPidWait{5000};
    static constexpr std::chrono::milliseconds kPidRetry{500};
    static constexpr std::chrono::milliseconds kWatchLimit{5000};

    // Starts the process when asked, else talks to the running process of sharedPid (started for
    // another slot); pid() is that process's once it answers on the command channel as the
    // channel's listener, and stays 0 when it does not.
    Proxy(int32_t id, bool startProcess, int32_t sharedPid = 0);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    int32_t id() const { return id_; }
    int32_t pid() const { return pid_.load(); }
    bool StartedProcess() const { return process_ != nullptr; }
    // The process this object started; null when another slot started it.
    Process* OwnProcess() { return process_.get(); }
    // Hands the started process over to whoever is to reap it once it ends.
    std::unique_ptr<Process> TakeProcess() { return std::move(process_); }

    // One request/reply exchange; true on SUCCESS. With watch and a no-reply place, a send that
    // lasts 5000 ms kills the process.
    bool SendCommand(
        const APICommand& command, APIResponse& reply, bool watch = false, bool* noReply = nullptr);
    void SetCamera(IProxyCamera* camera);
    // Listens on the attached camera's frame channel, on the port registered for it; nothing
    // when there is no camera or the channel is already open. A port that cannot be listened on
    // (another process holds it) is given back and a fresh one registered, so the caller reads
    // the channel's port after this. False, logged, when that fails too: the proxy must not be
    // told to stream there.
    bool StartFrameListener();
    // Drops the frame channel, as when the proxy did not start streaming.
    void StopFrameListener();
    void OnFrame(const uint8_t* data, int32_t length);
    // A frame received whole into `pixels`, for the camera to take as it is.
    void OnWholeFrame(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels);
    void UpdateFpsControl();
    // The process is about to end at the service's own request: no camera is lost with it.
    void ExpectEnd() { endExpected_ = true; }
    // A process that ended unasked (killed, crashed) takes its camera along: the camera's
    // departure is queued as if the proxy had reported it. True once reported.
    bool ReportEndedProcess();

    // The channel number of a slot: 0 and 1 their own, every USB slot (2 to 6) the shared 2, 7.
    static int32_t ChannelNumber(int32_t id);
    static std::string CommandChannel(int32_t id);
    // The installation's proxy program; empty when the program-files folder is unknown.
    static std::wstring ProgramPath();
    // Whether a process runs this installation's proxy program (name, case included, and path).
    static bool IsOwnProxyProcess(const ProcessEntry& process);

private:
    // How many processes one construction may start when each finds its port taken.
    static constexpr int kPortStarts = 2;

    // Starts the process on a port of the pool and waits for its answer; a process that could
    // not listen on its port, because someone else listens there, is started once more on a
    // fresh one. False when no process answered.
    bool StartAnsweringProcess();
    // Starts the process on the command channel's port, which it returns; process_ stays null
    // when none could be started.
    int32_t StartProcess();
    // Listens on the frame channel of the name; false, the port closed, when it cannot.
    bool ListenForFrames(const std::string& name);
    // Waits for the command channel's process to answer; false when it does not within the wait
    // or has ended.
    bool AwaitAnswer();
    void FpsControlThread();
    void WatchdogThread();

    const int32_t id_;
    MessagePort commandPort_;
    std::atomic<int32_t> pid_{0};
    // Declared before the port, whose listener uses it.
    ProxyFrameReceiver frameReceiver_;
    std::unique_ptr<MessagePort> framePort_;
    IProxyCamera* camera_ = nullptr;
    std::mutex mutex_;
    std::atomic<std::chrono::steady_clock::rep> watchStart_{0};
    std::thread watchdog_;
    std::atomic<bool> watchdogRunning_{false};
    std::thread fpsControl_;
    std::atomic<bool> fpsControlRunning_{false};
    std::atomic<bool> endExpected_{false};
    bool idle_ = false;
    std::unique_ptr<Process> process_;
};
