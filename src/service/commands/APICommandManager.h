#pragma once

#include "base/Log.h"
#include "common/events/CameraEvent.h"
#include "common/events/ICommandManager.h"
#include "common/events/ServiceEventSender.h"
#include "common/framechannel/StreamRequest.h"
#include "common/messaging/RequestDeadline.h"
#include "quor/SourcePlacement.h"
#include "service/commands/DeferredRequestSends.h"
#include "service/commands/DelayedCall.h"
#include "service/commands/ISceneCameraSources.h"
#include "service/commands/RetryBackoff.h"
#include "service/commands/SceneCameraSources.h"
#include "service/commands/ServiceProxyTable.h"
#include "service/runtime/DataCollector.h"
#include "service/runtime/ProxyManager.h"
#include "service/scenes/SceneManager.h"
#include "service/sources/CaptureDeviceManager.h"
#include "service/sources/InputStreamManager.h"
#include "service/sources/ServiceCameraManager.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameSourceModifier;
class KillSwitch;
class MessagePort;

namespace oxwservice::common::protobuf {
class APICommand;
class APIFrameModifier;
class APIResponse;
}  // namespace oxwservice::common::protobuf

// The service's command object: it owns the service's managers, listens on the Command channel
// and answers every command there, one at a time. While it exists it is the installed command
// object (common/events/ICommandManager.h), through which events, the control handler and the
// kill switch reach it.
class APICommandManager final : public ICommandManager, public ISceneFileServices {
public:
    using APICommand = oxwservice::common::protobuf::APICommand;
    using APIResponse = oxwservice::common::protobuf::APIResponse;

    static constexpr int kReadinessWaits = 30;
    static constexpr std::chrono::milliseconds kReadinessWait{1000};
    static constexpr std::chrono::milliseconds kHeadlessStopDelay{5000};

    APICommandManager();
    ~APICommandManager();
    APICommandManager(const APICommandManager&) = delete;
    APICommandManager& operator=(const APICommandManager&) = delete;

    // The installed command manager, held while the reference lives; empty when there is none.
    class Current {
    public:
        Current()
            : reference_(CommandManager::Acquire())
        { }
        APICommandManager* operator->() const
        {
            return static_cast<APICommandManager*>(reference_.get());
        }
        explicit operator bool() const { return static_cast<bool>(reference_); }

    private:
        CommandManagerReference reference_;
    };

    // Opens the Command channel, loads what is saved and becomes ready. False, logged, when the
    // channel's port cannot be listened on (another process holds it): nothing is loaded then,
    // and the manager stays not ready.
    bool StartListening();
    // The Command channel's handler; user is the manager.
    // A command as it arrives on the Command channel, before it waits its turn: a client's log
    // line keeps its stream request alive then, whatever runs or waits before it.
    static void Arrived(const uint8_t* data, int32_t length, void* user);
    static void Callback(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user);
    // One command's answer, after the readiness wait: what the channel writes back.
    std::string Answer(const uint8_t* data, int32_t length);

    void SetKillSwitch(KillSwitch* killSwitch) { killSwitch_ = killSwitch; }
    void SetReady(bool ready);
    bool IsReady() const { return ready_.load(); }
    bool IsShutdownRequested() const { return shutdown_.load(); }
    // The kill switch's and SERVICE_SHUTDOWN's way to end the service.
    void Shutdown();
    // Stops and deletes the Command channel.
    void DestroyCommandPort();

    // Device-interface notifications of the control handler.
    void NotifyDeviceAdded();
    void NotifyDeviceRemoved();

    // Scene ids between clients and slots: incoming commands before their handler, replies after.
    // False for a create whose new pair could not be saved.
    bool MapSceneIds(APICommand& command);
    void MapSceneIdsBack(APIResponse& response);

    static bool ValidateCamera(APICommand& command);
    static bool ValidateScene(const APICommand& command);
    static bool ValidateStreamDeck(const APICommand* command);
    static bool ValidateInputStream(const APICommand& command);
    // The input stream the command names; null, with the answer set and the handler's warning
    // logged, when the command is invalid or names no input stream.
    InputStream* CommandInputStream(
        const APICommand& command, APIResponse& response, const char* handler);
    // The answer of an edit by whether its save stood: SUCCESS, or ERROR with the handler's line
    // ("<handler>: unable to save <what>"). The change stays in memory either way, its object
    // marked unsaved for a later save.
    static void AnswerSaved(
        bool saved, const char* handler, const char* what, APIResponse& response);

    // Handlers.
    void GetGlobalSettings(APICommand& command, APIResponse& response);
    void SetGlobalSettings(APICommand& command, APIResponse& response);
    void LogMessage(APICommand& command, APIResponse& response);
    // The keep-alive of the stream request the log line names; false when it names none.
    bool KeepStreamRequestAlive(const APICommand& command);
    void DisableHeadlessMode(APICommand& command, bool arm);

    // ICommandManager.
    bool HandleCameraConnected(bool wireless) override;
    int32_t HandleCameraDisconnected(const std::string& model, const std::string& serial) override;
    bool FitCameraToScene(int32_t sceneId, const std::string& model, const std::string& serial,
        bool wireless) override;
    void ManageCameraScenes(const std::string& model, const std::string& serial) override;
    bool FitCaptureDeviceToDefaultScene(const std::string& name) override;
    bool RemoveCameraFromDefaultScene(
        const std::string& model, const std::string& serial, bool flag) override;
    bool RefillDefaultScene(const std::string& model, const std::string& serial) override;
    void DestroyStreamRequest(int32_t pid, int32_t dynamicDriverId, bool all,
        std::string& description, bool updateStreamDeck) override;
    int32_t StreamRequestCount() override;
    void MarkHeadlessStreamingPending() override;
    void StreamDeckStatusUpdate() override;
    void AddCameraRecord(const std::string& model, const std::string& serial, bool wireless,
        bool externalPower, int32_t fps, int32_t width, int32_t height) override;
    void SaveCameras() override;
    bool GetCameraBatteryInfo(
        const std::string& model, const std::string& serial, CameraBatteryInfo& info) override;
    void SaveInputStream(int32_t id) override;
    void SaveScene(int32_t id) override;
    void AddEvent(std::unique_ptr<Event> event) override;

    // ISceneFileServices: the scene-file loader places saved sources through these.
    InputStream* GetInputStream(int32_t id) override;
    void AddCameraToSceneForLoad(Scene& scene, const std::string& model, const std::string& serial,
        const oxwservice::common::protobuf::APIFrameModifier& modifier) override;
    void AddCaptureDeviceToScene(Scene& scene, const std::string& name,
        const oxwservice::common::protobuf::APIFrameModifier& modifier) override;

    // Scene commands.
    void GetSceneList(APICommand& command, APIResponse& response);
    void GetSceneDetails(APICommand& command, APIResponse& response);
    void CreateScene(APICommand& command, APIResponse& response);
    void DestroyScene(APICommand& command, APIResponse& response);
    void DestroyAllScenesCommand(APICommand& command, APIResponse& response);
    void DestroyAllScenes();
    void AddCameraToSceneCommand(APICommand& command, APIResponse& response);
    void AddCameraToScene(APICommand& command, APIResponse& response, bool cameraScene);
    void RemoveCameraFromScene(APICommand& command, APIResponse& response);
    void AddInputStreamToScene(APICommand& command, APIResponse& response);
    void RemoveInputStreamFromScene(APICommand& command, APIResponse& response);
    void StartSceneStream(APICommand& command, APIResponse& response);
    void StopSceneStream(APICommand& command, APIResponse& response);
    void StartScenePreview(APICommand& command, APIResponse& response);
    void StopScenePreview(APICommand& command, APIResponse& response);
    void SetSceneAsMainPreview(APICommand& command, APIResponse& response);
    void SetSceneBrightness(APICommand& command, APIResponse& response);
    void SetSceneContrast(APICommand& command, APIResponse& response);
    void SetSceneSaturation(APICommand& command, APIResponse& response);
    void SetSceneHue(APICommand& command, APIResponse& response);
    void SetScenePictureSettings(APICommand& command, APIResponse& response);
    void SetSceneName(APICommand& command, APIResponse& response);
    void EnableCropMode(APICommand& command, APIResponse& response);
    void RearrangeZorder(APICommand& command, APIResponse& response);
    void RearrangeOrder(APICommand& command, APIResponse& response);
    void ReloadScenes(APICommand& command, APIResponse& response);
    void StoreScenes(APICommand& command, APIResponse& response);

    // Scene-source commands.
    void SourceFillWindow(APICommand& command, APIResponse& response);
    void SourceFitToWindow(APICommand& command, APIResponse& response);
    void SourceOriginalSize(APICommand& command, APIResponse& response);
    void SourceMove(APICommand& command, APIResponse& response);
    void SourceCrop(APICommand& command, APIResponse& response);
    void SourceRotateCW(APICommand& command, APIResponse& response);
    void SourceRotateCCW(APICommand& command, APIResponse& response);
    void SourceFlipH(APICommand& command, APIResponse& response);
    void SourceFlipV(APICommand& command, APIResponse& response);
    void SourceShow(APICommand& command, APIResponse& response);
    void SourceHide(APICommand& command, APIResponse& response);
    void SourceRemove(APICommand& command, APIResponse& response);
    void SourceResize(APICommand& command, APIResponse& response);
    void SourceUncrop(APICommand& command, APIResponse& response);
    void SourceHalfSize(APICommand& command, APIResponse& response);
    void SourceEffectCommand(APICommand& command, APIResponse& response);
    void SourceEffect(APICommand& command, APIResponse& response, bool save);
    void ApplySourceEffect(int32_t sceneId, int32_t z, int32_t effect);
    void ReleaseUnusedBlurEffects();

    // Input-stream commands.
    void ListInputStreams(APICommand& command, APIResponse& response);
    void CreateInputStreamCommand(APICommand& command, APIResponse& response);
    void CreateInputStream(const APICommand& command, APIResponse& response, bool fromFile);
    void DestroyInputStream(APICommand& command, APIResponse& response);
    void DestroyAllInputStreamsCommand(APICommand& command, APIResponse& response);
    void DestroyAllInputStreams();
    void StartInputStream(APICommand& command, APIResponse& response);
    void StopInputStream(APICommand& command, APIResponse& response);
    void SetInputStreamName(APICommand& command, APIResponse& response);
    void SetInputStreamDescription(APICommand& command, APIResponse& response);
    void SetInputStreamType(APICommand& command, APIResponse& response);
    void ReloadInputStreams(APICommand& command, APIResponse& response);
    void StoreInputStreams(APICommand& command, APIResponse& response);
    void HandleInputStreamStopped(APICommand& command, APIResponse& response);

    // Descriptions in replies.
    void AddSourceToResponse(Scene* scene, int32_t z, APIResponse* response);
    void AddSceneToResponse(Scene& scene, APIResponse& response);

    // The cameras and capture devices the scene commands place (the service's own unless
    // replaced); null for none.
    void SetSceneCameraSources(ISceneCameraSources* sources) { cameraSources_.store(sources); }

    SceneManager& Scenes() { return sceneManager_; }
    InputStreamManager& InputStreams() { return inputStreams_; }
    ProxyManager& Proxies() { return proxyManager_; }
    ServiceCameraManager& Cameras() { return cameraManager_; }
    CaptureDeviceManager& CaptureDevices() { return captureDevices_; }
    ServiceProxyTable& ProxyLinks() { return proxyTable_; }

private:
    using Handler = void (APICommandManager::*)(APICommand&, APIResponse&);
    struct DispatchEntry;
    static const std::vector<DispatchEntry>& DispatchTable();

    void Dispatch(APICommand& command, APIResponse& response);
    void Unrecognized(APICommand& command, APIResponse& response);
    void LogOnly(APICommand& command, APIResponse& response);
    void ShutdownCommand(APICommand& command, APIResponse& response);
    void DisableHeadlessModeCommand(APICommand& command, APIResponse& response);
    void DisableHeadlessModeForTesting(APICommand& command, APIResponse& response);

    void MonitorHeadlessStreaming();
    // The cameras leave the default scene and their proxies, and the capture devices leave it
    // with their sessions closed.
    void CloseAllCameraSessions();
    // Stream requests (the list mutex held where the name ends in Locked).
    struct StreamRequestEntry {
        // Shared with the sends that run once the list mutex is free.
        std::shared_ptr<StreamRequest> request;
        // The scene its App and preview streamers show; not owned.
        Scene* scene = nullptr;
        // Its App streamer was started: only then does its end count as a stream's.
        bool started = false;
    };
    void GetAllStreamRequests(APICommand& command, APIResponse& response);
    void GetAvailableStreamRequests(APICommand& command, APIResponse& response);
    void GetActiveStreamRequests(APICommand& command, APIResponse& response);
    void ListStreamRequests(APIResponse& response, int which, const char* line);
    void CreateStreamRequest(APICommand& command, APIResponse& response);
    void RemoveStreamRequest(APICommand& command, APIResponse& response);
    void DestroyAllStreamRequests(APICommand& command, APIResponse& response);
    void SetStreamRequestScene(APICommand& command, APIResponse& response);
    void UnsetStreamRequestScene(APICommand& command, APIResponse& response);
    void StartStreamRequestPreview(APICommand& command, APIResponse& response);
    void StopStreamRequestPreview(APICommand& command, APIResponse& response);
    void StreamRequestMute(APICommand& command, APIResponse& response);
    void StreamRequestUnmute(APICommand& command, APIResponse& response);
    void ForwardMute(APICommand& command, APIResponse& response, bool mute);
    // The first entry of a stream-request command names a host; else invalid, logged.
    static bool ValidateStreamRequest(const APICommand& command, APIResponse& response);
    StreamRequestEntry* GetStreamRequestLocked(int32_t pid);
    void AssignSceneLocked(StreamRequestEntry& entry, Scene* scene);
    void RemoveSceneLocked(StreamRequestEntry& entry);
    // Every client is told at once, so that one that does not answer holds up only its own.
    void NotifyStreamRequestsShuttingDown();
    void SetAllStreamRequestsToScene(int32_t sceneId);
    // Ends the matching requests: they leave the list now; their clients are told, and their App
    // and preview channels' ports go back to the pool, when the sends run.
    void DestroyStreamRequestLocked(int32_t pid, int32_t dynamicDriverId, bool all,
        std::string* description, bool updateStreamDeck, DeferredRequestSends& sends);
    // Recomputes which scene orders the requests show and queues a push to the Stream Deck.
    void UpdateStreamDeckStateLocked();
    void RescanDevices(int32_t delayMs);
    // Queues a camera search of the kind for a rescan, unless one that a rescan queued has not
    // started yet: that one runs after this rescan was asked for and so serves it too. A delayed
    // rescan asks for a later search and always queues its own.
    void QueueRescanSearch(int32_t kind, int32_t delayMs, std::weak_ptr<void>& waiting);
    // After a USB camera's open failed: a connection search is queued once the back-off's next
    // wait has passed, while the SDK still shows a USB camera that no proxy serves; a try already
    // coming is kept. The first failed try is logged in full, the repeats only counted.
    void QueueReopenSearch();
    // The repeated tries are over (the camera opened, left, or arrived again): how many were not
    // logged, and the back-off starts over.
    void EndReopenTries();
    // Alive while the connection or pairing search that a rescan queued, or the search that
    // tries a failed open again, has not started.
    std::weak_ptr<void> waitingConnectionSearch_;
    std::weak_ptr<void> waitingPairingSearch_;
    std::weak_ptr<void> waitingReopenSearch_;
    std::mutex rescanMutex_;
    // The tries of a USB camera that keeps failing to open, under the proxy-table mutex: the
    // waits between them, the repeats not logged, and the SDK's arrivals already taken. Waits of
    // up to a minute: a camera freed after a long busy spell opens within a minute and a try.
    static constexpr std::chrono::milliseconds kFirstReopenWait{2000};
    static constexpr std::chrono::milliseconds kLongestReopenWait{60000};
    RetryBackoff reopenBackoff_{kFirstReopenWait, kLongestReopenWait};
    int32_t unloggedReopenTries_ = 0;
    uint64_t seenArrivals_ = 0;
    // Rebuilds the service's state from the save files when it starts listening.
    void LoadSavedData(APIResponse& response);
    // Every stream request, scene, input stream, camera and capture device destroyed, the
    // queued events dropped.
    void TearDownSavedState();
    // The save files in order, stopping at the first that cannot be read.
    bool LoadSaveFiles();
    // Drops the capture devices no scene shows and saves the device list.
    void RemoveUnusedCaptureDevices();
    void StoreAll(APICommand& command, APIResponse& response);
    void ClearAllSaves(APICommand& command, APIResponse& response);
    // Usage statistics commands.
    void GetStats(APICommand& command, APIResponse& response);
    void ClearStats(APICommand& command, APIResponse& response);
    // Stream Deck commands.
    void StreamDeckSceneJump(APICommand& command, APIResponse& response);
    void StreamDeckSceneStartup(APICommand& command, APIResponse& response);
    void StreamDeckSceneDefault(APICommand& command, APIResponse& response);
    void StreamDeckGetState(APICommand& command, APIResponse& response);
    // Every ordinary request to the scene, the state recomputed, the interface told.
    void MoveStreamDeckClients(int32_t sceneId);
    // Pushes go out while the plug-in answered; a failed push stops them until it asks again.
    std::atomic<bool> streamDeckReachable_{true};
    // Camera commands.
    void GetActiveCameras(APICommand& command, APIResponse& response);
    void GetCameraAvailableList(APICommand& command, APIResponse& response);
    void OpenCameraSession(APICommand& command, APIResponse& response);
    void CloseCameraSession(APICommand& command, APIResponse& response);
    void CloseAllCameraSessionsCommand(APICommand& command, APIResponse& response);
    void DestroyAllCamerasCommand(APICommand& command, APIResponse& response);
    // Removes every camera and capture device from every scene, then deletes them all.
    void DestroyAllCameras();
    void StartCameraStream(APICommand& command, APIResponse& response);
    void StopCameraStream(APICommand& command, APIResponse& response);
    void StartCameraPreview(APICommand& command, APIResponse& response);
    void StopCameraPreview(APICommand& command, APIResponse& response);
    // CAMERA_START_RECORDING to CAMERA_SYNC_TIME, passed on to the camera's proxy.
    void ForwardCameraCommand(APICommand& command, APIResponse& response);
    void ReloadCameras(APICommand& command, APIResponse& response);
    void StoreCameras(APICommand& command, APIResponse& response);
    // The camera save file and, only when that went well, the device save file.
    bool LoadCameraFiles();
    bool SaveCameraFiles();
    // The command's first camera is a maker camera the camera manager holds.
    bool IsCameraDiscovered(const APICommand& command);
    void HandleCameraEvent(APICommand& command, APIResponse& response);
    void SetAvailabilitySwitch(APICommand& command, APIResponse& response);
    bool FirstWirelessCamera(std::string& model, std::string& serial);
    // The forms of the camera-placing overrides for callers that hold the proxy-table mutex.
    bool FitCameraToSceneLocked(
        int32_t sceneId, const std::string& model, const std::string& serial, bool wireless);
    bool RemoveCameraFromDefaultSceneLocked(
        const std::string& model, const std::string& serial, bool byName);
    bool RefillDefaultSceneLocked(const std::string& model, const std::string& serial);
    bool FitCaptureDeviceToDefaultSceneLocked(const std::string& name);
    // Removes the camera (by model and serial) or the capture device (by name) from slot 31.
    static bool RemoveCameraFromSlot(
        Scene& scene, const std::string& model, const std::string& serial, bool byName);
    // Camera arrival, the proxy-table mutex held: opens the next available camera of the
    // command's connection type through a proxy; the number of cameras the proxy found, 0 on
    // failure.
    int32_t OpenCameraSessionAny(APICommand& command, APIResponse& response, bool& known);
    // Starts a just opened camera's stream: its frame channel, the proxy's listener, the
    // proxy's stream and live view.
    void StartOpenedCameraStream(APICommand& command, APIResponse& response);
    // A lost shared USB process: every USB camera leaves its proxy, and its departure is queued.
    void DetachUsbCamerasLocked();
    // Reported with every active camera; only the test commands change them.
    bool gazeCorrectionAvailable_ = false;
    bool backgroundBlurAvailable_ = true;
    bool cameraSettingsAvailable_ = true;
    // Camera scenes of the numbered filter instances.
    bool IsDynamicDriverInUse(int32_t instance);
    void ManageAllCameraScenes();
    std::mutex cameraScenesMutex_;

    // Scene and source commands' common steps.
    using PlacementOperation = std::function<void(Scene& scene, int32_t z)>;
    // Validates, finds the scene, runs the operation on an occupied slot, saves the scene and,
    // when asked, describes the source.
    void EditSource(APICommand& command, APIResponse& response, const char* operation,
        const PlacementOperation& edit, bool describe);
    // The same with the placement passed through a placement operation inside a layout
    // transaction (or without one) and the layers rebuilt.
    void EditPlacement(APICommand& command, APIResponse& response, const char* operation,
        const std::function<Quor::SourcePlacement(const Quor::SourcePlacement&, Scene&)>& change,
        bool transaction);
    Scene* FindScene(const APICommand& command, APIResponse& response, const char* operation,
        LogLevel level = LogLevel::Warning);
    // Places the source by the modifier and applies its effect; false when it was not placed.
    bool PlaceSource(Scene& scene, IFrameSource* source,
        const oxwservice::common::protobuf::APIFrameModifier& modifier, bool compile);
    void DetachStreamRequestsFromScene(Scene& scene);
    // The entry shows no scene, and its client is told when the sends run.
    void DeactivateLocked(StreamRequestEntry& entry, DeferredRequestSends& sends);
    void CloseUnusedCaptureDevices();
    void RemoveInputStreamFromScenes(InputStream& stream, bool notify);
    bool AnyPlacementWithEffect(const std::string& exceptSourceId, bool onlyOthers);
    void SetPictureValue(APICommand& command, APIResponse& response, int32_t type);

    std::unique_ptr<MessagePort> commandPort_;
    std::atomic<bool> shutdown_{false};
    // What the service's end waits for the requests' clients; outlives the requests.
    RequestDeadline clientDeadline_;
    std::vector<StreamRequestEntry> streamRequests_;
    // Flag i (0 to 5): some request shows a scene of order i; flag 6: of the start-up scene's.
    std::array<std::atomic<bool>, 7> orderInUse_{};
    std::mutex streamRequestsMutex_;
    // The sources outlive the scenes that read them.
    ServiceCameraManager cameraManager_;
    CaptureDeviceManager captureDevices_;
    SceneCameraSources sceneCameraSources_{cameraManager_, captureDevices_};
    SceneManager sceneManager_;
    InputStreamManager inputStreams_;
    std::atomic<ISceneCameraSources*> cameraSources_{&sceneCameraSources_};
    // Declared first so that its links outlive every proxy slot.
    ServiceProxyTable proxyTable_{proxyManager_};
    ProxyManager proxyManager_;
    std::unique_ptr<ServiceEventSender> eventSender_;
    KillSwitch* killSwitch_ = nullptr;
    DataCollector dataCollector_;
    // Ready and stopping change under the mutex, so that a command waiting for readiness wakes.
    std::atomic<bool> ready_{false};
    std::atomic<bool> stopping_{false};
    std::mutex readyMutex_;
    std::condition_variable readyWake_;

    std::thread headlessMonitor_;
    std::atomic<bool> headlessMonitorRunning_{false};
    std::chrono::steady_clock::time_point headlessStamp_;
    bool headlessArmed_ = false;
    std::mutex headlessMutex_;
    std::condition_variable headlessWake_;
    // Queues the reopen search once its wait has passed; last, so that it goes first.
    DelayedCall reopenTimer_{
        [this] { QueueRescanSearch(CameraEvent::kConnection, 0, waitingReopenSearch_); }};
};
