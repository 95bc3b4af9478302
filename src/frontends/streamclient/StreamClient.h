#pragma once

#include "frontends/streamclient/FrameBlender.h"
#include "frontends/streamclient/FrameChannelReader.h"
#include "frontends/streamclient/SerialWorker.h"
#include "frontends/streamclient/StreamClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MessagePort;
class PlaceholderFrames;
namespace oxwservice::common::protobuf {
class APICommand;
class APIScene;
}  // namespace oxwservice::common::protobuf

// How a front end's stream client introduces itself to the service.
struct StreamClientConfig {
    // The filter instance of the build (0 for the primary build and the media source, 1 to 5
    // for the numbered builds); sent as dynamic_driver_id.
    int32_t instanceNumber = 0;
    // A fixed host_description; when empty, the file name of the host program's image is sent.
    std::string hostDescription;
    // Whether STREAM_REQUEST_CREATE and GLOBAL_SETTINGS_GET carry the user's roaming folder.
    bool sendUserDataFolder = true;
    // The full image name of the host program, empty when it cannot be read; the running
    // program's own when not set.
    std::function<std::wstring()> hostImageName;
    // The user's roaming application-data folder, empty when it cannot be read; the known folder
    // when not set.
    std::function<std::wstring()> userDataFolder;
    // The steady clock and real sleeps when not set.
    StreamClock* clock = nullptr;
};

// A virtual camera's client of the service. It registers the camera as a stream request, serves
// the service's commands on a channel of its own, reads the assigned scene's frames from shared
// memory (cross-fading from the previous scene when asked), and fills every output frame, with a
// placeholder while there is no scene. Nothing the service does, or fails to do, blocks the
// owner's streaming thread for longer than GetFrame's wait for a new frame.
class StreamClient {
public:
    explicit StreamClient(int32_t instanceNumber);
    explicit StreamClient(StreamClientConfig config);
    // Disconnects (STREAM_REQUEST_DESTROY when registered) and ends every thread of the client.
    ~StreamClient();
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    // Connect, Disconnect and the shutdown clean-up run on one worker thread, one after another in
    // the order they were asked for; these return at once. A disconnect cuts short the wait of a
    // registration that is under way for the service's reply, so that it never waits behind a
    // service that does not answer; the service, which may have taken that request, then gets
    // STREAM_REQUEST_DESTROY all the same.
    void StartConnect();
    void StartDisconnect();
    // Drops the own channel 1000 ms from now, without telling the service. A notice that comes
    // while one is pending changes nothing.
    void StartShutdownCleanup();
    // Returns once every Connect, Disconnect and clean-up asked for before has run.
    void WaitForWorker();

    // Registers with the service (after a Disconnect, so that a second Connect re-registers).
    void Connect();
    // Unregisters: closes the scene, sends STREAM_REQUEST_DESTROY, drops the own channel.
    void Disconnect();
    // Closes the scene and drops the own channel without telling the service.
    void ClosePort();
    // Whether the own channel is up; never waits for a registration in progress.
    bool IsRegistered() const;

    // The own channel's handler; user is the client.
    static void OnCommand(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user);

    // Opens the scene's frame channel; a channel that cannot be opened or is not of the stream
    // size leaves the scene shown before.
    void InitSFRs(int32_t sceneId);
    void CloseSFRs();
    void SetTransition(bool crossFade, int32_t lengthMs);

    // Fills one output frame of stream width x stream height x 4 bytes (BGRA) in a destination of
    // capacity bytes. False when nothing was written: a scene that has written no frame yet, or
    // the settings not fetched and no scene.
    bool GetFrame(uint8_t* destination, uint64_t capacity);
    // The number of the newest frame in the current scene's channel; -1 without one.
    int32_t NewestFrameNumber();
    // GetFrame takes the frame of this number as one already delivered: it waits for a newer
    // one, within its usual wait.
    void PassOver(int32_t frameNumber);

    // The service's stream size and rate, fetched once.
    int32_t GetWidth();
    int32_t GetHeight();
    int32_t GetFps();
    void FetchGlobalSettings();

    bool IsMuted() const { return muted_; }
    void SetMuted(bool muted) { muted_ = muted; }

    // Sends one line to the service's log; it also keeps the stream request alive there. Sent
    // from a thread of the client's own, so the caller never waits for the service.
    void Log(const std::string& text);
    // Counts one delivered frame; once a window of more than 1000 ms has passed, sends the fps
    // line and starts the next window.
    void LogFps();

    int32_t ProcessId() const { return processId_; }
    const std::string& HostName() const { return hostName_; }
    const std::string& OwnChannelName() const { return ownChannelName_; }

private:
    using ChannelPointer = std::unique_ptr<FrameChannelReader>;
    // Connect's work, with the port its STREAM_REQUEST_CREATE goes out on.
    void Register(MessagePort& request);
    // STREAM_REQUEST_DESTROY for this client's request; the reply and a failure are ignored.
    void SendDestroy();

    void CrossFade(uint8_t* destination, uint64_t capacity);
    ChannelPointer NewChannel();
    void SendLogCommand(const std::string& text, bool withStreamRequest);
    std::string UserDataFolder() const;
    // The stream request this client stands for: host_pid, host_description, dynamic_driver_id.
    void AddStreamRequest(oxwservice::common::protobuf::APICommand& command) const;
    // Applies the scene of the create reply or of STREAM_REQUEST_ACTIVATED; false for an id
    // outside 0 to 36.
    bool AssignScene(const oxwservice::common::protobuf::APIScene& scene);

    StreamClientConfig config_;
    StreamClock& clock_;

    const int32_t instanceNumber_;
    const int32_t processId_;
    std::string hostName_;
    std::string ownChannelName_;

    std::unique_ptr<MessagePort> ownChannel_;
    std::mutex portMutex_;
    std::atomic<bool> registered_{false};

    std::mutex settingsMutex_;
    std::atomic<bool> settingsFetched_{false};
    int32_t streamWidth_ = 0;
    int32_t streamHeight_ = 0;
    int32_t streamFps_ = 0;

    std::atomic<bool> crossFadeWanted_{false};
    std::atomic<int32_t> transitionLength_{0};
    std::atomic<bool> muted_{false};

    std::mutex frameRegionMutex_;
    ChannelPointer currentChannel_;
    ChannelPointer previousChannel_;
    bool fading_ = false;
    StreamClock::TimePoint fadeStart_;
    // The previous scene's frame during a fade, sized when the fade starts.
    std::vector<uint8_t> fadeFrame_;
    FrameBlender blender_;
    int32_t lastFrameNumber_ = 0;
    StreamClock::TimePoint lastFrameTime_;

    std::once_flag placeholdersMade_;
    std::unique_ptr<PlaceholderFrames> placeholders_;

    std::mutex fpsMutex_;
    int32_t framesCounted_ = 0;
    StreamClock::TimePoint fpsWindowStart_;

    std::atomic<bool> cleanupPending_{false};
    // The port of the Connect under way, which a disconnect interrupts.
    std::mutex createMutex_;
    MessagePort* createInFlight_ = nullptr;
    // Under the port mutex: a STREAM_REQUEST_CREATE went out and its answer was not waited for.
    bool createUnanswered_ = false;
    // Declared last: destroyed first, so their tasks never see a half-destroyed client.
    std::unique_ptr<SerialWorker> logWorker_;
    std::unique_ptr<SerialWorker> worker_;
};
