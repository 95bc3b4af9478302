#include "service/commands/APICommandManager.h"

#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "base/MainThreadWake.h"
#include "common/events/ParseBudget.h"
#include "common/events/StreamDeckEvent.h"
#include "common/events/ValidateCamera.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/HeadlessMode.h"
#include "service/runtime/DynamicDrivers.h"

#include <optional>
#include <string>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr std::chrono::milliseconds kHeadlessMonitorPeriod{1000};
// What reading a command may take beyond its own bytes: far more than the largest real command's
// objects (a full set of scenes, sources and regions), far less than a crowd of empty entries.
constexpr int64_t kParseAllowance = 16 * 1024 * 1024;
// How long each step of the service's end (the Command channel's, then the notices and the
// requests' own) waits for the virtual-camera clients in all: a front end answers in
// milliseconds, and one that does not holds the stop no longer than this.
constexpr std::chrono::seconds kClientsGrace{3};

// The longest command the Command channel takes without a picture: far more than any real one
// (every text at the length a save keeps), far less than the channel's cap, which only the
// commands that carry a picture for an input stream need.
constexpr int32_t kLongestPlainCommand = 16 * 1024 * 1024;
// What the commands still arriving may hold together: one picture at the channel's cap, and
// room beside it.
constexpr size_t kMostArrivingCommandBytes = size_t{kMaxFrameLength} + 64 * 1024 * 1024;

// The longest log line read as it arrives; a real one is a line of text.
constexpr int32_t kLongestArrivingLogLine = 64 * 1024;

// The command's type from its first bytes (which every client writes first), or none.
std::optional<uint64_t> CommandTypeOf(const uint8_t* head, size_t size)
{
    // Field 1 as a varint: tag 0x08, then the type in 7-bit groups.
    if (size < 2 || head[0] != 0x08) {
        return std::nullopt;
    }
    uint64_t type = 0;
    for (size_t index = 1, shift = 0; index < size && shift < 64; ++index, shift += 7) {
        type |= uint64_t{head[index] & 0x7Fu} << shift;
        if ((head[index] & 0x80) == 0) {
            return type;
        }
    }
    return std::nullopt;
}

// Whether a command may carry a picture, from its first bytes: its type is one whose input
// stream takes a picture.
bool CarriesPicture(const uint8_t* head, size_t size)
{
    const std::optional<uint64_t> type = CommandTypeOf(head, size);
    return type == uint64_t{api::APICommand::INPUT_STREAM_CREATE}
    || type == uint64_t{api::APICommand::SCENE_ADD_INPUT_STREAM};
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

APICommandManager::APICommandManager()
{
    headlessStamp_ = std::chrono::steady_clock::now();
    CommandManager::Install(this);
    headlessMonitorRunning_ = true;
    headlessMonitor_ = std::thread(&APICommandManager::MonitorHeadlessStreaming, this);
    RegisterChannelNames();
    eventSender_ = std::make_unique<ServiceEventSender>();
    sceneManager_.SetFileServices(this);
    inputStreams_.SetCreateHandler(
        [this](const APICommand& command, APIResponse& response, bool fromFile) {
            CreateInputStream(command, response, fromFile);
        });
    cameraManager_.SetProxyTable(&proxyTable_);
    captureDevices_.SetSourceInUseQuery(
        [this](const std::string& id) { return sceneManager_.IsSourceInUse(id); });
    // Proxies an earlier run of this installation left behind.
    proxyManager_.KillAllProxyProcesses();
    dataCollector_.Load();
    Log("api command manager instantiated", LogLevel::Debug);
}

APICommandManager::~APICommandManager()
{
    // An event waiting on a client that never answers would hold the manager, and the stop, for
    // as long as its attempts take.
    eventSender_->Interrupt();
    // Its search would come after the sender's last event.
    reopenTimer_.Stop();
    // Waits for every event, handler and callback that still holds the manager.
    CommandManager::Install(nullptr);
    {
        const std::lock_guard lock(proxyManager_.Mutex());
        EndReopenTries();
    }
    {
        const std::lock_guard lock(headlessMutex_);
        headlessMonitorRunning_ = false;
    }
    headlessWake_.notify_all();
    headlessMonitor_.join();
    clientDeadline_.Limit(std::chrono::steady_clock::now() + kClientsGrace);
    NotifyStreamRequestsShuttingDown();
    ready_ = false;
    DestroyCommandPort();
    // No command queues a picture value any more; those answered already reach their scenes'
    // files while the scenes are still there.
    sceneManager_.StopPictureThread();
    // The streams whose save failed get one more try; the picture thread's last pass gave the
    // scenes theirs.
    inputStreams_.SaveUnsavedInputStreams();
    eventSender_->Clear();
    {
        DeferredRequestSends sends;
        const std::lock_guard lock(streamRequestsMutex_);
        DestroyStreamRequestLocked(0, 0, true, nullptr, false, sends);
    }
    DestroyAllScenes();
    DestroyAllInputStreams();
    sceneManager_.SetFileServices(nullptr);
    {
        const std::lock_guard lock(proxyManager_.Mutex());
        cameraManager_.DestroyAllCameras();
        cameraManager_.SetProxyTable(nullptr);
    }
    eventSender_.reset();
    dataCollector_.Clear(false);
    Log("api command manager destroyed", LogLevel::Debug);
    for (int32_t id = 0; id < ProxyManager::kSlotCount; ++id) {
        const std::lock_guard lock(proxyManager_.Mutex());
        proxyManager_.DestroyProxy(id, true);
    }
}

bool APICommandManager::StartListening()
{
    const auto start = std::chrono::steady_clock::now();
    ready_ = false;
    stopping_ = false;
    commandPort_.reset();
    commandPort_ = std::make_unique<MessagePort>();
    commandPort_->SetListenName(kCommandChannel);
    commandPort_->SetPlainMessageLength(kLongestPlainCommand, &CarriesPicture);
    commandPort_->SetMostBufferedBytes(kMostArrivingCommandBytes);
    commandPort_->SetArrivalHandler(&APICommandManager::Arrived);
    if (!commandPort_->Listen(kRequestReplyMode, this, &APICommandManager::Callback)) {
        Log("APICommandManager::StartListening: unable to listen on the command channel",
            LogLevel::Error);
        commandPort_.reset();
        return false;
    }
    api::APIResponse loaded;
    LoadSavedData(loaded);
    if (loaded.response_code() != api::APIResponse::SUCCESS) {
        Log("APICommandManager::StartListening: error loading saved data", LogLevel::Error);
    }
    for (int32_t instance = DynamicDrivers::kFirstInstance;
         instance <= DynamicDrivers::kLastInstance; ++instance) {
        std::string model;
        std::string serial;
        DynamicDrivers::GetDynamicDriverCamera(instance, model, serial);
        if (!model.empty() && !serial.empty()) {
            ManageCameraScenes(model, serial);
        }
    }
    AddEvent(std::make_unique<StreamDeckEvent>(StreamDeckEvent::kStatusUpdate, 0));
    SetReady(true);
    Log("APICommandManager::StartListening: took (ms): " + std::to_string(ElapsedMs(start)),
        LogLevel::Info);
    return true;
}

void APICommandManager::SetReady(bool ready)
{
    {
        const std::lock_guard lock(readyMutex_);
        ready_ = ready;
    }
    readyWake_.notify_all();
}

void APICommandManager::DestroyCommandPort()
{
    {
        // A command still waiting for readiness gives up at once, so the listener can end.
        const std::lock_guard lock(readyMutex_);
        stopping_ = true;
    }
    readyWake_.notify_all();
    if (commandPort_) {
        // A command waiting on a client that does not answer ends by then, and the listener with it.
        clientDeadline_.Limit(std::chrono::steady_clock::now() + kClientsGrace);
        commandPort_->StopListening();
        commandPort_.reset();
    }
}

void APICommandManager::Callback(const uint8_t* data, int32_t length,
    std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void* user)
{
    std::string answer;
    if (user == nullptr) {
        api::APIResponse response;
        response.set_response_code(api::APIResponse::ERROR);
        answer = response.SerializeAsString();
    } else {
        answer = static_cast<APICommandManager*>(user)->Answer(data, length);
    }
    if (reply == nullptr || replyLength == nullptr) {
        return;
    }
    *replyLength = static_cast<int32_t>(answer.size());
    *reply = std::make_unique<uint8_t[]>(answer.size());
    std::copy(answer.begin(), answer.end(), reply->get());
}

void APICommandManager::Arrived(const uint8_t* data, int32_t length, void* user)
{
    if (user == nullptr || length > kLongestArrivingLogLine
        || CommandTypeOf(data, static_cast<size_t>(length))
            != uint64_t{api::APICommand::SERVICE_LOG_MESSAGE}) {
        return;
    }
    api::APICommand command;
    if (command.ParseFromArray(data, length)) {
        static_cast<APICommandManager*>(user)->KeepStreamRequestAlive(command);
    }
}

std::string APICommandManager::Answer(const uint8_t* data, int32_t length)
{
    api::APIResponse response;
    {
        std::unique_lock lock(readyMutex_);
        for (int wait = 0; wait < kReadinessWaits && !ready_ && !stopping_; ++wait) {
            Log("APICommandManager::Callback: waiting for service to become ready..",
                LogLevel::Info);
            readyWake_.wait_for(lock, kReadinessWait, [this] { return ready_ || stopping_; });
        }
    }
    api::APICommand command;
    if (length < 1 || !ready_ || stopping_ || shutdown_) {
        response.set_response_code(api::APIResponse::ERROR);
    } else if (!ParseBudget::Fits(data, static_cast<size_t>(length), *api::APICommand::descriptor(),
                   kParseAllowance)) {
        Log("APICommandManager::Callback: command refused: it would take too much memory to read",
            LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
    } else if (!command.ParseFromArray(data, length)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
    } else {
        const bool mapped = MapSceneIds(command);
        const std::string name = api::APICommand::CommandType_Name(command.command_type());
        Log("APICommandManager::Callback: "
                + (name.empty() ? std::to_string(command.command_type()) : name),
            LogLevel::Info);
        if (mapped) {
            Dispatch(command, response);
        } else {
            // The create's pair could not be saved: no scene is made, as when its own file
            // cannot be, since after a restart it would answer to its slot alone.
            Log("CreateScene: unable to save scene", LogLevel::Error);
            response.set_response_code(api::APIResponse::ERROR);
        }
        MapSceneIdsBack(response);
        Log("APICommandManager::Callback: returning response..", LogLevel::Info);
    }
    return response.SerializeAsString();
}

bool APICommandManager::MapSceneIds(APICommand& command)
{
    if (command.command_type() == api::APICommand::SCENE_CREATE) {
        if (command.scenes_size() == 0) {
            return true;
        }
        api::APIScene& scene = *command.mutable_scenes(0);
        const int32_t clientId = scene.id();
        if ((clientId > 31 || clientId < 0) && !sceneManager_.MappedSlot(clientId)) {
            if (const std::optional<int32_t> slot = sceneManager_.FirstEmptySlot()) {
                if (!sceneManager_.MapClientId(clientId, *slot)) {
                    return false;
                }
            }
        }
        if (const std::optional<int32_t> slot = sceneManager_.MappedSlot(clientId)) {
            scene.set_id(*slot);
        }
        return true;
    }
    for (api::APIScene& scene : *command.mutable_scenes()) {
        if (const std::optional<int32_t> slot = sceneManager_.MappedSlot(scene.id())) {
            scene.set_id(*slot);
        }
    }
    return true;
}

void APICommandManager::MapSceneIdsBack(APIResponse& response)
{
    for (api::APIScene& scene : *response.mutable_scenes()) {
        if (const std::optional<int32_t> clientId = sceneManager_.ClientIdOf(scene.id())) {
            scene.set_id(*clientId);
        }
    }
}

bool APICommandManager::ValidateCamera(APICommand& command)
{
    return ::ValidateCamera(command);
}

bool APICommandManager::ValidateScene(const APICommand& command)
{
    if (command.scenes_size() > 0) {
        const api::APIScene& scene = command.scenes(0);
        if (scene.id() >= 0 && scene.id() <= 31 && scene.source_zorder() >= 0
            && scene.source_zorder() <= 31) {
            return true;
        }
    }
    Log("ValidateScene: invalid scene command", LogLevel::Error);
    return false;
}

bool APICommandManager::ValidateStreamDeck(const APICommand* command)
{
    if (command == nullptr) {
        return false;
    }
    if (command->command_type() != api::APICommand::STREAM_DECK_SCENE_JUMP) {
        return true;
    }
    const int32_t jumpTo = command->stream_deck().jump_to();
    if (jumpTo >= 1 && jumpTo <= 5) {
        return true;
    }
    Log("ValidateStreamDeck: invalid stream deck command", LogLevel::Error);
    return false;
}

void APICommandManager::Shutdown()
{
    Log("APICommandManager::Shutdown", LogLevel::Debug);
    shutdown_ = true;
    MainThreadWake::Notify();
}

void APICommandManager::NotifyDeviceAdded()
{
    if (!HeadlessMode::IsHeadless() || StreamRequestCount() > 0) {
        captureDevices_.AddEvent(CaptureDeviceManager::kDevicesAdded);
        Log("APICommandManager::NotifyDeviceAdded()", LogLevel::Info);
    } else {
        Log("APICommandManager::NotifyDeviceAdded() ignored", LogLevel::Info);
    }
}

void APICommandManager::NotifyDeviceRemoved()
{
    captureDevices_.AddEvent(CaptureDeviceManager::kDevicesRemoved);
    Log("APICommandManager::NotifyDeviceRemoved()", LogLevel::Info);
}

void APICommandManager::MonitorHeadlessStreaming()
{
    std::unique_lock lock(headlessMutex_);
    while (headlessMonitorRunning_) {
        if (HeadlessMode::IsHeadless() && headlessArmed_
            && std::chrono::steady_clock::now() - headlessStamp_ > kHeadlessStopDelay) {
            CloseAllCameraSessions();
            headlessArmed_ = false;
            headlessStamp_ = std::chrono::steady_clock::now();
            Log("APICommandManager::MonitorHeadlessStreaming: headless streaming stopped",
                LogLevel::Info);
        }
        headlessWake_.wait_for(
            lock, kHeadlessMonitorPeriod, [this] { return !headlessMonitorRunning_; });
    }
}

void APICommandManager::MarkHeadlessStreamingPending()
{
    const std::lock_guard lock(headlessMutex_);
    headlessStamp_ = std::chrono::steady_clock::now();
    headlessArmed_ = true;
}

void APICommandManager::AddEvent(std::unique_ptr<Event> event)
{
    if (eventSender_) {
        eventSender_->AddEvent(std::move(event));
    }
}

void APICommandManager::AddCameraRecord(const std::string& model, const std::string& serial,
    bool wireless, bool externalPower, int32_t fps, int32_t width, int32_t height)
{
    dataCollector_.AddCameraRecord(model, serial, wireless, externalPower, fps, width, height);
}

void APICommandManager::AnswerSaved(
    bool saved, const char* handler, const char* what, APIResponse& response)
{
    if (!saved) {
        Log(std::string(handler) + ": unable to save " + what, LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::SaveInputStream(int32_t id)
{
    inputStreams_.SaveInputStream(id);
}

void APICommandManager::SaveScene(int32_t id)
{
    sceneManager_.SaveScene(id);
}
