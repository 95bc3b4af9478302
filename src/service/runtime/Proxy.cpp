#include "service/runtime/Proxy.h"

#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "common/events/CameraEvent.h"
#include "common/events/ICommandManager.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/settings/DataFolders.h"
#include "common/settings/HeadlessMode.h"
#include "common/settings/ServiceSettings.h"
#include "platform/KnownFolders.h"
#include "platform/LoopbackPeer.h"
#include "platform/ProcessTable.h"
#include "service/runtime/IProxyCamera.h"

#include <filesystem>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr std::chrono::milliseconds kWatchdogPoll{100};
constexpr std::chrono::milliseconds kFpsControlPeriod{1000};
constexpr std::chrono::milliseconds kStopPoll{20};
constexpr int32_t kIdleFps = 5;

std::chrono::steady_clock::rep Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

void FrameHandler(
    const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*, void* user)
{
    static_cast<Proxy*>(user)->OnFrame(data, length);
}

// Sleeps for the period unless the flag clears meanwhile.
void SleepWhile(const std::atomic<bool>& running, std::chrono::milliseconds period)
{
    const auto end = std::chrono::steady_clock::now() + period;
    while (running.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - std::chrono::steady_clock::now(), kStopPoll));
    }
}

}  // namespace

int32_t Proxy::ChannelNumber(int32_t id)
{
    return id >= 2 && id <= 6 ? 2 : id;
}

std::string Proxy::CommandChannel(int32_t id)
{
    return std::string(kProxyCommandChannel) + "." + std::to_string(ChannelNumber(id));
}

std::wstring Proxy::ProgramPath()
{
    return JoinPath(GetProgramFilesPath(),
        ServiceSettings::IsLegacy ? L"\\Norva\\Oxa Webcam Utility\\OxwProxy.exe"
                                  : L"\\Norva\\Oxa Webcam Utility Pro\\OxwProxy.exe");
}

bool Proxy::IsOwnProxyProcess(const ProcessEntry& process)
{
    if (process.exeFile != kImageName) {
        return false;
    }
    // Several installations may share the machine; only this one's proxies are its own.
    const std::optional<std::wstring> image = GetProcessImagePath(process.pid);
    std::error_code error;
    return image
        && std::filesystem::equivalent(
            std::filesystem::path(*image), std::filesystem::path(ProgramPath()), error);
}

Proxy::Proxy(int32_t id, bool startProcess, int32_t sharedPid)
    : id_(id)
    , frameReceiver_([this](int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels) {
        OnWholeFrame(width, height, pixels);
    })
{
    commandPort_.SetTargetName(CommandChannel(id));
    watchStart_ = Now();
    // Only the process the service started is trusted, never whoever answers on its port with a
    // pid of its choosing: any local process may listen on a port the proxy was to take.
    bool answered = false;
    if (startProcess) {
        answered = StartAnsweringProcess();
    } else {
        commandPort_.SetTargetProcess(sharedPid);
        answered = sharedPid > 0 && AwaitAnswer();
    }
    if (!answered) {
        Log("Proxy::Proxy: unable to get proxy pid", LogLevel::Error);
        return;
    }
    pid_ = process_ != nullptr ? process_->Id() : sharedPid;
    fpsControlRunning_ = true;
    fpsControl_ = std::thread(&Proxy::FpsControlThread, this);
}

bool Proxy::StartAnsweringProcess()
{
    for (int start = 1; start <= kPortStarts; ++start) {
        const int32_t port = StartProcess();
        if (process_ == nullptr) {
            return false;
        }
        commandPort_.SetTargetProcess(process_->Id());
        if (AwaitAnswer()) {
            return true;
        }
        // The port may be another process's: it goes back, and the next start takes another.
        ChannelRegistry::Instance().Release(CommandChannel(id_));
        // A process that ended while someone else listens on its port could not listen there;
        // a fresh port costs this start one more try, not the camera.
        if (!process_->HasExited() || !LoopbackPortListened(port)) {
            return false;
        }
        Log("Proxy::Proxy: port " + std::to_string(port) + " is taken; it is given up",
            LogLevel::Warning);
    }
    return false;
}

int32_t Proxy::StartProcess()
{
    process_.reset();
    const int32_t port = ChannelRegistry::Instance().Register(CommandChannel(id_));
    if (port <= 0) {
        Log("Proxy::Proxy: unable to assign port", LogLevel::Error);
        return port;
    }
    const std::wstring path = ProgramPath();
    const std::wstring commandLine = L"\"" + path + L"\" proxyId " + std::to_wstring(port) + L" "
        + (HeadlessMode::IsHeadless() ? L"1" : L"0");
    process_ = path.empty() ? nullptr : Process::Start(path, commandLine);
    if (process_ == nullptr) {
        Log("Proxy::Proxy: unable to create process", LogLevel::Error);
    }
    return port;
}

bool Proxy::AwaitAnswer()
{
    api::APICommand command;
    command.set_command_type(api::APICommand::PROXY_GET_PID);
    const auto end = std::chrono::steady_clock::now() + kPidWait;
    while (std::chrono::steady_clock::now() < end) {
        if (process_ == nullptr) {
            std::this_thread::sleep_for(kPidRetry);
        } else if (process_->WaitForExit(kPidRetry)) {
            // A process that has ended will never answer.
            return false;
        }
        // A process that accepts and never answers (hung, or stopped) would otherwise hold each
        // request for the whole reply time-out, far past the wait for the pid.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        commandPort_.SetReplyTimeout(std::max(left, std::chrono::milliseconds(1)));
        api::APIResponse reply;
        const bool answered = SendCommand(command, reply) && reply.proxies_size() > 0;
        commandPort_.SetReplyTimeout(MessagePort::kDefaultReplyTimeout);
        if (answered) {
            return true;
        }
    }
    return false;
}

Proxy::~Proxy()
{
    fpsControlRunning_ = false;
    if (fpsControl_.joinable()) {
        fpsControl_.join();
    }
    if (framePort_) {
        framePort_->StopListening();
        framePort_.reset();
    }
    const std::lock_guard lock(mutex_);
    if (camera_ != nullptr) {
        camera_->DetachProxy(this);
        camera_ = nullptr;
    }
}

bool Proxy::SendCommand(const APICommand& command, APIResponse& reply, bool watch, bool* noReply)
{
    const bool watched = watch && noReply != nullptr;
    if (watched) {
        watchStart_ = Now();
        watchdogRunning_ = true;
        watchdog_ = std::thread(&Proxy::WatchdogThread, this);
    }
    reply.clear_response_code();
    const std::string bytes = command.SerializeAsString();
    std::unique_ptr<uint8_t[]> answer;
    int32_t answerLength = 0;
    if (commandPort_.Request(reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<int32_t>(bytes.size()), &answer, &answerLength)
        && answerLength > 0) {
        reply.ParseFromArray(answer.get(), answerLength);
    }
    const bool answered = reply.has_response_code();
    if (!answered) {
        Log("Proxy::SendCommand: error sending command", LogLevel::Error);
        reply.set_response_code(api::APIResponse::ERROR);
    }
    if (noReply != nullptr) {
        *noReply = !answered;
    }
    if (watched) {
        watchdogRunning_ = false;
        watchdog_.join();
    }
    return reply.response_code() == api::APIResponse::SUCCESS;
}

void Proxy::WatchdogThread()
{
    while (watchdogRunning_.load()) {
        SleepWhile(watchdogRunning_, kWatchdogPoll);
        if (!watchdogRunning_.load()) {
            return;
        }
        const auto elapsed = std::chrono::steady_clock::duration(Now() - watchStart_.load());
        if (elapsed >= kWatchLimit) {
            // Only the proxy program is ever killed, never a process that took over its id.
            if (process_ != nullptr && process_->Id() == pid_.load()) {
                process_->Terminate();
            } else {
                TerminateProcessById(pid_.load(), kImageName);
            }
            watchStart_ = Now();
        }
    }
}

void Proxy::SetCamera(IProxyCamera* camera)
{
    const std::lock_guard lock(mutex_);
    camera_ = camera;
}

bool Proxy::StartFrameListener()
{
    const std::lock_guard lock(mutex_);
    if (camera_ == nullptr || framePort_) {
        return true;
    }
    const std::string name
        = ChannelName("CameraProxy." + camera_->ModelName() + "." + camera_->SerialNumber());
    if (ListenForFrames(name)) {
        return true;
    }
    // Another process listens on the port: it goes back, and the channel takes a fresh one.
    Log("Proxy::StartFrameListener: port "
            + std::to_string(ChannelRegistry::Instance().Lookup(name))
            + " of the camera's frame channel is taken; it is given up",
        LogLevel::Warning);
    ChannelRegistry::Instance().Release(name);
    if (ChannelRegistry::Instance().Register(name) > 0 && ListenForFrames(name)) {
        return true;
    }
    Log("Proxy::StartFrameListener: unable to listen on the camera's frame channel",
        LogLevel::Error);
    return false;
}

bool Proxy::ListenForFrames(const std::string& name)
{
    framePort_ = std::make_unique<MessagePort>();
    framePort_->SetListenName(name);
    framePort_->SetBodyReceiver(&frameReceiver_);
    // The channel is the camera's: a process that connects before the proxy would keep the
    // camera's frames out, or put its own in.
    framePort_->SetPeerProcess(pid_.load());
    if (framePort_->Listen(kStreamingMode, this, FrameHandler)) {
        return true;
    }
    // A later start tries again.
    framePort_.reset();
    return false;
}

void Proxy::StopFrameListener()
{
    std::unique_ptr<MessagePort> port;
    {
        const std::lock_guard lock(mutex_);
        port = std::move(framePort_);
    }
    // Outside the lock: the listener's end waits for a frame handler that takes it.
    if (port) {
        port->StopListening();
    }
}

void Proxy::OnFrame(const uint8_t* data, int32_t length)
{
    const std::lock_guard lock(mutex_);
    if (camera_ != nullptr) {
        camera_->WriteFrameMessage(data, length);
    }
}

void Proxy::OnWholeFrame(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels)
{
    const std::lock_guard lock(mutex_);
    if (camera_ != nullptr) {
        camera_->TakeFrame(width, height, pixels);
    }
}

void Proxy::UpdateFpsControl()
{
    const std::lock_guard lock(mutex_);
    if (camera_ == nullptr) {
        return;
    }
    const bool idle = camera_->GetFps() < kIdleFps;
    if (idle == idle_) {
        return;
    }
    idle_ = idle;
    api::APICommand command;
    command.set_command_type(api::APICommand::PROXY_FPS_CONTROL);
    api::APICamera& camera = *command.add_cameras();
    camera.set_model_name(camera_->ModelName());
    camera.set_serial_number(camera_->SerialNumber());
    camera.set_is_idle(idle_);
    api::APIResponse ignored;
    SendCommand(command, ignored);
}

bool Proxy::ReportEndedProcess()
{
    const int32_t pid = pid_.load();
    // An ended process has no image name, nor has one that nobody has reaped yet.
    if (pid <= 0 || endExpected_.load() || GetProcessExeFile(pid)) {
        return false;
    }
    std::string model;
    std::string serial;
    {
        const std::lock_guard lock(mutex_);
        if (camera_ == nullptr) {
            return false;
        }
        model = camera_->ModelName();
        serial = camera_->SerialNumber();
    }
    Log("Proxy::ReportEndedProcess: proxy process " + std::to_string(pid) + " ended; " + model
            + " (" + serial + ") disconnected",
        LogLevel::Warning);
    if (const CommandManagerReference manager = CommandManager::Acquire()) {
        manager->AddEvent(
            std::make_unique<CameraEvent>(CameraEvent::kDisconnection, model, serial));
    }
    return true;
}

void Proxy::FpsControlThread()
{
    while (fpsControlRunning_.load()) {
        if (ReportEndedProcess()) {
            return;
        }
        UpdateFpsControl();
        SleepWhile(fpsControlRunning_, kFpsControlPeriod);
    }
}
