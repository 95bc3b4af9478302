/*
 * Carries out the service commands that create, list, place on scenes, preview, mute and end
 * stream requests. The handlers share the list streamRequests_, guarded by streamRequestsMutex_;
 * methods ending in Locked expect the caller to hold it. A create registers a port, adds an entry,
 * gives it a scene and then starts its app streamer; a destroy goes the other way and leaves a
 * record for the statistics. Methods that need a DeferredRequestSends declare it before the lock,
 * so that it is destroyed only after the mutex is free. Where both are taken, cameraScenesMutex_
 * comes before streamRequestsMutex_.
 */
#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "base/WorkerThread.h"
#include "common/events/StreamDeckEvent.h"
#include "common/events/StreamRequestEvent.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/RequestPeer.h"
#include "common/settings/AppNameMap.h"
#include "common/settings/HeadlessMode.h"
#include "common/settings/ServiceSettings.h"
#include "common/settings/UserDataDirectory.h"
#include "platform/TextEncoding.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/StoredText.h"
#include "service/scenes/Scene.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace api = oxwservice::common::protobuf;

namespace {

// Primary and numbered requests count alike towards this limit: with 32 entries in the list, the
// next create is refused.
constexpr std::size_t kMaxStreamRequests = 32;

// The filter of ListStreamRequests, decided by the entry's scene: kAvailable takes requests
// without one, kActive those with one.
enum ListKind { kAll, kAvailable, kActive };

// Builds the last part of the app channel's name. Pid 1234 with driver id 2 gives "1234.2"; with
// id 0 or a negative id it gives just "1234", so the primary instance's channel has no suffix.
std::string HostKey(int32_t pid, int32_t dynamicDriverId)
{
    std::string key = std::to_string(pid);
    if (dynamicDriverId >= 1) {
        key += "." + std::to_string(dynamicDriverId);
    }
    return key;
}

// A legacy installation starts on scene 0 whatever id is stored. The setting is read again at each
// call, so a change counts from the next create or flag update.
int32_t StartupScene()
{
    return ServiceSettings::IsLegacy ? 0 : ServiceSettings::StartupSceneId.load();
}

// Only the value 1 gives a cross fade; any other stored number falls back to a direct change.
void SetTransition(api::APIScene& scene)
{
    scene.set_transition_type(
        ServiceSettings::Transition == 1 ? api::APIScene::CROSS_FADE : api::APIScene::DIRECT);
    scene.set_transition_length(ServiceSettings::TransitionLength);
}

}  // namespace

// Looks at the first entry alone and refuses a pid of 0. On failure it fills in the response code
// itself, so a caller only has to return.
bool APICommandManager::ValidateStreamRequest(const APICommand& command, APIResponse& response)
{
    if (command.stream_requests_size() > 0 && command.stream_requests(0).host_pid() != 0) {
        return true;
    }
    Log("ValidateStreamRequest: invalid stream request command", LogLevel::Error);
    response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
    return false;
}

// Counts numbered requests and those not yet started too. It takes the mutex itself and is
// therefore for callers that do not hold it.
int32_t APICommandManager::StreamRequestCount()
{
    const std::lock_guard lock(streamRequestsMutex_);
    return static_cast<int32_t>(streamRequests_.size());
}

// Finds primary instances only: with entries 1234.2 and 1234 in the list, pid 1234 gives the
// second. Scene changes, previews and mutes look up their target here and so never reach a
// numbered request. The pointer leads into the list: use it before the mutex is released or the
// list changes.
APICommandManager::StreamRequestEntry* APICommandManager::GetStreamRequestLocked(int32_t pid)
{
    for (StreamRequestEntry& entry : streamRequests_) {
        if (entry.request->DynamicDriverId() == 0 && entry.request->HostPid() == pid) {
            Log("GetStreamRequest: stream request " + std::to_string(pid) + " retrieved",
                LogLevel::Info);
            return &entry;
        }
    }
    return nullptr;
}

void APICommandManager::AssignSceneLocked(StreamRequestEntry& entry, Scene* scene)
{
    // The old scene has to be released before entry.scene is overwritten, as that pointer is the
    // only way to the count to be lowered. Assigning the same scene again leaves its count as it
    // was, for example 2, 1, 2.
    RemoveSceneLocked(entry);
    entry.scene = scene;
    entry.request->AppStreamer().SetSource(scene);
    entry.request->PreviewStreamer().SetSource(scene);
    if (scene != nullptr) {
        ++scene->userCount;
    }
    entry.request->AppStreamer().ClearActivated();
    entry.request->PreviewStreamer().ClearActivated();
}

void APICommandManager::RemoveSceneLocked(StreamRequestEntry& entry)
{
    if (entry.scene != nullptr) {
        // Lowers the count by one but never below zero. When the exchange fails, count receives
        // the current value and the test runs again: if another thread has brought a 1 down to 0
        // meanwhile, the loop ends without a write. A plain decrement would go to -1 there.
        int32_t count = entry.scene->userCount.load();
        while (count > 0 && !entry.scene->userCount.compare_exchange_weak(count, count - 1)) { }
    }
    // With the pointer cleared, a second call finds no scene and does not lower the count twice.
    entry.scene = nullptr;
    entry.request->AppStreamer().SetSource(nullptr);
    entry.request->PreviewStreamer().SetSource(nullptr);
}

// Runs in phases. The input is checked and the request fully set up without a lock; the limit, the
// duplicate check, the port, the list entry and the scene follow in one hold of the mutex; event
// or rescan happen with the list free; the mutex is then taken again to start the app streamer.
// Besides the pid, a description is required here, which is why ValidateStreamRequest is not
// enough.
void APICommandManager::CreateStreamRequest(APICommand& command, APIResponse& response)
{
    if (command.stream_requests_size() == 0 || command.stream_requests(0).host_pid() == 0
        || command.stream_requests(0).host_description().empty()
        // The application's name is kept in the statistics file.
        || !FitsStoredText(command.stream_requests(0).host_description())) {
        Log("ValidateStreamRequest: invalid stream request command", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APIStreamRequest& host = command.stream_requests(0);
    const int32_t pid = host.host_pid();
    const int32_t driverId = host.dynamic_driver_id();
    const bool numbered = driverId >= 1;
    // Only id 0 is the primary instance's: a negative id, which no front end sends, is named and
    // placed as the primary one but has no event, rescan or listing, as its destroy has none.
    const bool primary = driverId == 0;

    SetUserDataDirectory(Utf8ToWide(command.win_user_data_dir_path()), false);
    const std::string appName = AppNameMap::Instance().GetAppName(host.host_description());

    auto request = std::make_unique<StreamRequest>();
    // Passed by address, so that a deadline set on the manager later can still reach a request
    // created earlier.
    request->SetRequestDeadline(&clientDeadline_);
    request->SetDynamicDriverId(driverId);
    request->SetHost(pid);
    // An application "App" with driver id 2 is described as "App.2". The plain name is kept beside
    // it, since the statistics record takes the name and the numbered state separately.
    const std::string description = numbered ? appName + "." + std::to_string(driverId) : appName;
    Log("SetHostDescription: setting host description to " + description, LogLevel::Info);
    request->SetHostDescription(description);
    request->SetAppName(appName);

    const std::string key = std::to_string(pid) + "." + std::to_string(driverId);
    // Who listens on the pool is asked before the locks, which every other request waits on.
    const std::vector<int32_t> listened = ChannelRegistry::Instance().ListenedPoolPorts();
    // A numbered request may be placed on its camera scene, which the event sender's thread may
    // take away at any time but under this mutex.
    DeferredRequestSends sends;
    // Locked for numbered requests only, and before the list mutex; taking the two in the opposite
    // order elsewhere could deadlock. Whether it is held is asked again with owns_lock() when the
    // locks are released.
    std::unique_lock cameraScenes(cameraScenesMutex_, std::defer_lock);
    if (numbered) {
        cameraScenes.lock();
    }
    std::unique_lock lock(streamRequestsMutex_);
    bool refused = false;
    // Limit and duplicates are checked in the same hold of the mutex that adds the entry, so two
    // creates for the same pid and driver id cannot both pass. The same pid with another driver id
    // is no duplicate.
    if (streamRequests_.size() >= kMaxStreamRequests) {
        Log("CreateStreamRequest: maximum number of stream requests reached", LogLevel::Warning);
        refused = true;
    } else {
        for (const StreamRequestEntry& entry : streamRequests_) {
            if (entry.request->HostPid() == pid && entry.request->DynamicDriverId() == driverId) {
                Log("CreateStreamRequest: stream request " + key + " already exists",
                    LogLevel::Warning);
                refused = true;
                break;
            }
        }
    }
    // The port is taken only once the request is sure to be created: a refusal would otherwise
    // keep a port of the pool for a request that never was, or hand back the one of the
    // request that already exists.
    const int32_t port = refused ? 0
                                 : ChannelRegistry::Instance().Register(
                                     ChannelName("App." + HostKey(pid, driverId)), listened);
    // The request is not in the list yet, so there is no entry to take back: the unique_ptr ends
    // it on return.
    if (!refused && port < 1) {
        lock.unlock();
        Log("CreateStreamRequest: unable to assign port", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    if (refused) {
        lock.unlock();
        // Ended after the unlock, so that other commands do not wait for its destruction.
        request.reset();
        Log("CreateStreamRequest: unable to create stream request", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_assigned_port(port);
    // The entry starts without a scene and not marked as started; both are filled in further down.
    streamRequests_.push_back({std::move(request), nullptr});
    Log("CreateStreamRequest: stream request " + key + " created", LogLevel::Info);

    // Only the five numbered instances have a camera scene of their own.
    Scene* scene
        = numbered && driverId <= 5 ? sceneManager_.GetScene(31 + driverId, true) : nullptr;
    // Driver ids 1 to 5 ask for scenes 32 to 36, so id 3 asks for scene 34. When that scene is
    // missing, or the request is not one of the five, the start-up scene is tried and then scene
    // 0.
    if (scene == nullptr) {
        scene = sceneManager_.GetScene(StartupScene());
    }
    if (scene == nullptr) {
        scene = sceneManager_.GetScene(0);
    }
    if (scene == nullptr) {
        // A request without a scene would never be shown anything nor counted right; it ends here.
        Log("CreateStreamRequest: unable to get scene", LogLevel::Error);
        // Matches just the entry added above, as duplicates were refused. It was never started, so
        // no dropped stream is counted for it. The port already written to the reply is cleared
        // afterwards.
        DestroyStreamRequestLocked(pid, driverId, false, nullptr, false, sends);
        response.clear_assigned_port();
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // back() is still the new entry, because the mutex has been held since it was added.
    AssignSceneLocked(streamRequests_.back(), scene);
    // The scene may be gone once the locks are free; only its id goes into the reply.
    const int32_t sceneId = scene->Id();
    lock.unlock();
    if (cameraScenes.owns_lock()) {
        cameraScenes.unlock();
    }

    if (HeadlessMode::IsHeadless()) {
        {
            const std::lock_guard headless(headlessMutex_);
            // Done for numbered requests as well, while the rescan below is for the primary
            // instance alone.
            headlessArmed_ = false;
        }
        if (primary) {
            RescanDevices(0);
        }
    } else if (primary) {
        AddEvent(
            std::make_unique<StreamRequestEvent>(StreamRequestEvent::kCreated, pid, description));
    }

    lock.lock();
    UpdateStreamDeckStateLocked();
    // Names the scene chosen at creation, even if the request has been moved while the list was
    // free.
    api::APIScene& reply = *response.add_scenes();
    reply.set_id(sceneId);
    SetTransition(reply);
    // Found again: while the list was free, another thread may have changed it.
    for (StreamRequestEntry& entry : streamRequests_) {
        if (entry.request->HostPid() == pid && entry.request->DynamicDriverId() == driverId) {
            // The front end has the first scene from this reply: no activation is sent for it.
            entry.request->AppStreamer().Start(false);
            // Lets a later destroy tell a stream that began but has no time streamed from one that
            // never started; only the former is reported as dropped.
            entry.started = true;
        }
    }
    lock.unlock();
    dataCollector_.OnStreamStarted();
    response.set_response_code(api::APIResponse::SUCCESS);
}

// For callers that do not hold the list mutex. The description is left untouched when nothing
// matches.
void APICommandManager::DestroyStreamRequest(
    int32_t pid, int32_t dynamicDriverId, bool all, std::string& description, bool updateStreamDeck)
{
    DeferredRequestSends sends;
    const std::lock_guard lock(streamRequestsMutex_);
    DestroyStreamRequestLocked(pid, dynamicDriverId, all, &description, updateStreamDeck, sends);
}

// Ends every entry when all is set. Otherwise the driver id must be equal, and the pid too unless
// it is -1, which stands for any pid: -1 with id 0 ends all primary instances, while 1234 with id
// 0 leaves 1234.2 alone. With several matches, description keeps that of the last one ended.
void APICommandManager::DestroyStreamRequestLocked(int32_t pid, int32_t dynamicDriverId, bool all,
    std::string* description, bool updateStreamDeck, DeferredRequestSends& sends)
{
    for (auto it = streamRequests_.begin(); it != streamRequests_.end();) {
        StreamRequest& request = *it->request;
        const bool matches = all
            || (request.DynamicDriverId() == dynamicDriverId
                && (request.HostPid() == pid || pid == -1));
        if (!matches) {
            ++it;
            continue;
        }
        if (description != nullptr) {
            *description = request.HostDescription();
        }
        Log("DestroyStreamRequest: destroying stream request " + std::to_string(request.HostPid()),
            LogLevel::Info);
        // Has to come before the request is moved out of the entry, since it reaches both
        // streamers through that pointer.
        RemoveSceneLocked(*it);
        const Streamer& app = request.AppStreamer();
        if (app.SecondsStreamed() > 0) {
            dataCollector_.AddStreamRecord(request.AppName(), request.DynamicDriverId() > 0,
                app.SecondsStreamed(), app.SecondsBusy(), app.SecondsDisconnected(),
                app.SecondsWireless());
        } else if (it->started) {
            // A request refused before it started was never counted as a stream.
            dataCollector_.OnStreamDropped();
        }
        // The request's channels end with it; their ports go back to the pool.
        sends.End(std::move(it->request));
        // Erasing makes the iterator invalid, so the scan starts over. With A and C matching in A,
        // B, C: A goes, B is skipped, C goes, B is skipped again and the loop ends.
        streamRequests_.erase(it);
        it = streamRequests_.begin();
    }
    if (updateStreamDeck) {
        UpdateStreamDeckStateLocked();
    }
}

// Uses the driver id of the command, so it can end numbered requests too. It answers SUCCESS even
// when nothing matched.
void APICommandManager::RemoveStreamRequest(APICommand& command, APIResponse& response)
{
    if (!ValidateStreamRequest(command, response)) {
        return;
    }
    const api::APIStreamRequest& host = command.stream_requests(0);
    std::string description;
    bool empty = false;
    {
        DeferredRequestSends sends;
        const std::lock_guard lock(streamRequestsMutex_);
        DestroyStreamRequestLocked(
            host.host_pid(), host.dynamic_driver_id(), false, &description, true, sends);
        // Read in the same hold of the mutex as the removal, then used after the block, when the
        // lock is gone and the deferred sends have been destroyed.
        empty = streamRequests_.empty();
    }
    if (!HeadlessMode::IsHeadless()) {
        // Mirrors the create, which announces only the primary instance.
        if (host.dynamic_driver_id() == 0) {
            AddEvent(std::make_unique<StreamRequestEvent>(
                StreamRequestEvent::kDestroyed, host.host_pid(), description));
        }
    } else if (empty) {
        MarkHeadlessStreamingPending();
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Sends no event for the single requests and leaves the stream-deck flags as they are.
void APICommandManager::DestroyAllStreamRequests(APICommand&, APIResponse& response)
{
    DeferredRequestSends sends;
    const std::lock_guard lock(streamRequestsMutex_);
    DestroyStreamRequestLocked(0, 0, true, nullptr, false, sends);
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::SetStreamRequestScene(APICommand& command, APIResponse& response)
{
    if (!ValidateStreamRequest(command, response)) {
        return;
    }
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const int32_t sceneId = command.scenes(0).id();
    const std::lock_guard lock(streamRequestsMutex_);
    StreamRequestEntry* entry = GetStreamRequestLocked(command.stream_requests(0).host_pid());
    if (entry == nullptr) {
        Log("SetStreamRequestScene: unable to find stream request", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // Nothing is touched in this case: the streamers' activated state stays and no stream-deck
    // event is added.
    if (entry->scene != nullptr && entry->scene->Id() == sceneId) {
        Log("SetStreamRequestScene: app already assigned to this scene", LogLevel::Info);
        response.set_response_code(api::APIResponse::SUCCESS);
        return;
    }
    // The lookup comes before the assignment, so an unknown scene leaves the request where it was.
    Scene* scene = sceneManager_.GetScene(sceneId);
    if (scene == nullptr) {
        Log("SetStreamRequestScene: unable to find scene", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    AssignSceneLocked(*entry, scene);
    response.set_response_code(api::APIResponse::SUCCESS);
    UpdateStreamDeckStateLocked();
}

// Does more than clear the scene: the request itself is ended through RemoveStreamRequest. The
// check before it makes an unknown pid an ERROR, which RemoveStreamRequest alone would answer with
// SUCCESS.
void APICommandManager::UnsetStreamRequestScene(APICommand& command, APIResponse& response)
{
    if (!ValidateStreamRequest(command, response)) {
        return;
    }
    // Looked up in a block of its own, because RemoveStreamRequest takes the same mutex again.
    bool found = false;
    {
        const std::lock_guard lock(streamRequestsMutex_);
        found = GetStreamRequestLocked(command.stream_requests(0).host_pid()) != nullptr;
    }
    if (!found) {
        Log("UnsetStreamRequestScene: unable to find stream request", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    RemoveStreamRequest(command, response);
}

void APICommandManager::GetAllStreamRequests(APICommand&, APIResponse& response)
{
    ListStreamRequests(response, kAll, "GetAllStreamRequests: stream requests retrieved");
}

void APICommandManager::GetAvailableStreamRequests(APICommand&, APIResponse& response)
{
    ListStreamRequests(
        response, kAvailable, "GetAvailableStreamRequests: stream requests retrieved");
}

void APICommandManager::GetActiveStreamRequests(APICommand&, APIResponse& response)
{
    ListStreamRequests(response, kActive, "GetActiveStreamRequests: stream requests retrieved");
}

// Numbered requests are left out of each kind. With pid 10 on a scene, pid 11 without one and a
// numbered 10.2, kAll lists 10 and 11, kAvailable 11 and kActive 10. An empty result is still a
// SUCCESS.
void APICommandManager::ListStreamRequests(APIResponse& response, int which, const char* line)
{
    {
        const std::lock_guard lock(streamRequestsMutex_);
        for (const StreamRequestEntry& entry : streamRequests_) {
            if (entry.request->DynamicDriverId() != 0
                || (which == kAvailable && entry.scene != nullptr)
                || (which == kActive && entry.scene == nullptr)) {
                continue;
            }
            api::APIStreamRequest& listed = *response.add_stream_requests();
            listed.set_host_pid(entry.request->HostPid());
            listed.set_host_description(entry.request->HostDescription());
        }
    }
    Log(line, LogLevel::Info);
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::StartStreamRequestPreview(APICommand& command, APIResponse& response)
{
    if (!ValidateStreamRequest(command, response)) {
        return;
    }
    const int32_t pid = command.stream_requests(0).host_pid();
    // The preview goes only to a listener of the user who asked for it.
    const uint32_t requester = RequestPeer::User();
    const std::vector<int32_t> listened = ChannelRegistry::Instance().ListenedPoolPorts();
    const std::lock_guard lock(streamRequestsMutex_);
    // Only a request that exists gets a preview port: the port goes back to the pool with it.
    StreamRequestEntry* entry = GetStreamRequestLocked(pid);
    if (entry == nullptr) {
        Log("StartStreamRequestPreview: unable to find stream request", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // The pid alone is enough for the name, as only a primary instance can have been found above.
    const int32_t port = ChannelRegistry::Instance().Register(
        ChannelName("AppPreview." + std::to_string(pid)), listened);
    if (port < 1) {
        Log("StartStreamRequestPreview: unable to assign port", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_assigned_port(port);
    // True here, unlike the app streamer's start on creation: this reply carries a port but no
    // scene.
    entry->request->PreviewStreamer().Start(true, requester);
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::StopStreamRequestPreview(APICommand& command, APIResponse& response)
{
    if (!ValidateStreamRequest(command, response)) {
        return;
    }
    const std::lock_guard lock(streamRequestsMutex_);
    StreamRequestEntry* entry = GetStreamRequestLocked(command.stream_requests(0).host_pid());
    if (entry == nullptr) {
        Log("StopStreamRequestPreview: unable to find stream request", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // Only the preview ends; the request keeps its entry, its scene and its app streamer.
    entry->request->PreviewStreamer().Stop();
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::StreamRequestMute(APICommand& command, APIResponse& response)
{
    ForwardMute(command, response, true);
}

void APICommandManager::StreamRequestUnmute(APICommand& command, APIResponse& response)
{
    ForwardMute(command, response, false);
}

void APICommandManager::ForwardMute(APICommand& command, APIResponse& response, bool mute)
{
    if (!ValidateStreamRequest(command, response)) {
        return;
    }
    DeferredRequestSends sends;
    const std::lock_guard lock(streamRequestsMutex_);
    StreamRequestEntry* entry = GetStreamRequestLocked(command.stream_requests(0).host_pid());
    if (entry == nullptr) {
        Log(mute ? "StreamRequestMute: unable to find stream request"
                 : "StreamRequestUnmute: unable to find stream request",
            LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // A fresh command holding nothing but the type goes to the client, not the one received.
    api::APICommand forwarded;
    forwarded.set_command_type(
        mute ? api::APICommand::STREAM_REQUEST_MUTE : api::APICommand::STREAM_REQUEST_UNMUTE);
    // Handed over while the mutex is held, but sends outlives the lock. SUCCESS therefore says
    // that the request was found, not that its client has answered.
    sends.Send(entry->request, forwarded);
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Moves the primary instances only, so numbered ones keep their camera scenes. An unknown scene
// changes nothing, and the stream-deck state is updated once after the loop instead of once per
// request.
void APICommandManager::SetAllStreamRequestsToScene(int32_t sceneId)
{
    const std::lock_guard lock(streamRequestsMutex_);
    Scene* scene = sceneManager_.GetScene(sceneId);
    if (scene == nullptr) {
        Log("SetAllStreamRequestsToScene: scene not found", LogLevel::Warning);
        return;
    }
    for (StreamRequestEntry& entry : streamRequests_) {
        if (entry.request->DynamicDriverId() == 0) {
            AssignSceneLocked(entry, scene);
        }
    }
    UpdateStreamDeckStateLocked();
}

void APICommandManager::NotifyStreamRequestsShuttingDown()
{
    api::APICommand command;
    command.set_command_type(api::APICommand::STREAM_REQUEST_NOTIFY_SHUTTING_DOWN);
    // Shared pointers are copied so that the sends can run without the mutex: a request destroyed
    // by another thread meanwhile stays alive until its notice is done.
    std::vector<std::shared_ptr<StreamRequest>> requests;
    {
        const std::lock_guard lock(streamRequestsMutex_);
        for (const StreamRequestEntry& entry : streamRequests_) {
            requests.push_back(entry.request);
        }
    }
    // Side by side: a client that does not answer holds up only its own notice, which ends by the
    // deadline the service's end has set.
    std::vector<std::unique_ptr<WorkerThread>> notices;
    for (const std::shared_ptr<StreamRequest>& request : requests) {
        auto notice = std::make_unique<WorkerThread>();
        // The request is captured by value, the command by reference. The command is declared
        // before notices and so outlives the workers.
        if (notice->Start([request, &command] { request->AppStreamer().SendCommand(command); })) {
            notices.push_back(std::move(notice));
        } else {
            // Without a thread the notice is sent right here, so the client is still told, though
            // the loop waits for it.
            request->AppStreamer().SendCommand(command);
        }
    }
    // Stopped only once all have been started; doing it in the loop above would put the notices
    // one after another.
    for (const std::unique_ptr<WorkerThread>& notice : notices) {
        notice->Stop();
    }
}

// Works the flags out afresh from the entries' scenes: 0 to 5 stand for a scene order in use, 6
// for the start-up scene's. If that scene has order 2 and a request is on it, flags 2 and 6 are
// set. The event is added on each call, even when no flag has changed.
void APICommandManager::UpdateStreamDeckStateLocked()
{
    for (std::atomic<bool>& flag : orderInUse_) {
        flag = false;
    }
    // Also reached from a stream-request time-out on the event sender's thread: the start-up
    // scene is read through the manager; the entries' scenes stay while the list mutex is held.
    const std::optional<int32_t> startupOrder = sceneManager_.OrderOf(StartupScene());
    for (const StreamRequestEntry& entry : streamRequests_) {
        if (entry.scene == nullptr) {
            continue;
        }
        const int32_t order = entry.scene->Order();
        if (order >= 0 && order <= 5) {
            orderInUse_[order] = true;
        }
        // An empty optional equals no order, so a missing start-up scene leaves flag 6 false.
        if (startupOrder == order) {
            orderInUse_[6] = true;
        }
    }
    AddEvent(std::make_unique<StreamDeckEvent>(StreamDeckEvent::kStatusUpdate, 0));
}
