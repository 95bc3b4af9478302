#pragma once

#include "base/TurboJpegHandle.h"
#include "camera/CameraCommandProcessor.h"
#include "camera/CameraSettingEventHandler.h"
#include "camera/CameraSettingSet.h"
#include "camera/CameraStatus.h"
#include "camera/FpsCounter.h"
#include "camera/FrameDecompressor.h"
#include "camera/StreamPauseControl.h"
#include "common/framechannel/IStreamSource.h"
#include "common/framechannel/Streamer.h"
#include "platform/camvex/Camvex.h"
#include "quor/BufferRing.h"
#include "quor/BufferedFrameSource.h"
#include "quor/DynamicImageBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Which program a camera lives in: the proxy drives it through the camera SDK and decodes its
// live view; the service receives the frames a proxy sends and offers them to scenes.
enum class CameraRole { Proxy, Service };

// One of the maker's cameras. In the proxy it owns the SDK session, its settings, live view and
// recording; in both programs it is a frame source whose frames live in its output buffer.
// Live view is pushed from stage to stage: the command processor stores each JPEG in the
// compressed-frame ring and wakes the decompressor, which decodes it straight into the output
// buffer and wakes the streamer, which sends it from there.
class Camera : public BufferedFrameSource, public IStreamSource {
public:
    explicit Camera(CameraRole role);
    // Virtual: the service's cameras are of a derived class and the camera manager deletes them
    // as cameras. It comes after the frame-source slots, whose order it leaves alone.
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The frame-source operations act on the output buffer; a camera's frames carry no mask.
    bool HasAlphaMask() override;
    // Model name, ".", serial number.
    std::string GetId() override;
    // 1 while the reduced rate is asked for, else the stream frame rate setting.
    int32_t GetFps() override;
    SourceType GetSourceType() override;

    // What the camera's streamer needs: the newest published frame, and the camera's status.
    bool LendFrame(const std::function<bool(const StreamFrame&)>& use) override;
    int32_t GetLastSourceStatus() override;
    bool HasWirelessCamera() override;

    // Closes the session: stops the streamer, stops recording, ends the SDK session, detaches the
    // SDK callbacks and forgets the SDK camera. Returns the SDK result of the close.
    int32_t CloseSession();
    // Asks for live view on an open session (queued, the camera reports when it is on).
    bool StartStreamAsync();
    bool StartRecording();
    bool StopRecording();

    // A copy of the current settings, or null when none were loaded.
    std::unique_ptr<CameraSettingSet> GetCameraSettingSet() const;
    // Makes the set the camera's settings; the old set is destroyed.
    void ReplaceSettings(std::unique_ptr<CameraSettingSet> settings);

    // Live view (proxy): decode the newest compressed frame not yet taken into the output buffer;
    // 0 when a frame was published, -1 when there was nothing new or it could not be decoded.
    int DecompressFrame(int32_t& lastSequence);
    // Takes the geometry of the frame just published in the output buffer, or of a restored
    // camera's last frame: a new size is adopted at once and, while streaming, the settings are
    // applied again. Counts the frame and tells the streamer.
    void WriteFrame(const ImageGeometry& geometry);
    void LogFps();
    // The command processor stored a live-view JPEG in the compressed-frame ring.
    void CompressedFrameStored();
    // A frame (a status image) was drawn into the output buffer.
    void FramePublished();

    CameraRole GetRole() const { return role_; }
    // State shared with the commands and the SDK callbacks.
    CvxCameraRef GetSdkCamera() const { return sdkCamera_.load(); }
    void SetSdkCamera(CvxCameraRef camera) { sdkCamera_.store(camera); }
    int32_t GetStatus() const { return status_.load(); }
    // Every change to another status lets the placeholder of the new status be drawn once.
    void ChangeStatus(int32_t status);
    int32_t GetStatusImageShown() const { return statusImageShown_.load(); }
    void SetStatusImageShown(int32_t status) { statusImageShown_.store(status); }

    std::string GetModelName() const;
    void SetModelName(const std::string& name);
    std::string GetSerialNumber() const;
    // An empty serial is stored as a fixed text, so that the id never ends in a bare dot.
    void SetSerialNumber(const std::string& serial);
    std::string GetFirmwareVersion() const;
    void SetFirmwareVersion(const std::string& version);
    int32_t GetBatteryLevel() const { return batteryLevel_.load(); }
    void SetBatteryLevel(int32_t level) { batteryLevel_.store(level); }
    int32_t GetBatteryQuality() const { return batteryQuality_.load(); }
    void SetBatteryQuality(int32_t quality) { batteryQuality_.store(quality); }
    bool IsCompact() const { return compact_.load(); }
    void SetCompact(bool compact) { compact_.store(compact); }
    bool IsWireless() const { return wireless_.load(); }
    void SetWireless(bool wireless) { wireless_.store(wireless); }
    bool IsRecording() const { return recording_.load(); }
    bool IsLiveViewStartPending() const { return liveViewStartPending_.load(); }
    void SetLiveViewStartPending(bool pending) { liveViewStartPending_.store(pending); }
    void SetReducedRate(bool reduced) { reducedRate_.store(reduced); }

    StreamPauseControl* GetManager() const { return manager_.load(); }
    void SetManager(StreamPauseControl* manager) { manager_.store(manager); }

    // The camera-task pause hold taken while live view is being started. It ends when the camera
    // reports live view on, when starting fails, when the session closes, or after a time-out.
    void TakeLiveViewStartHold();
    void ReleaseLiveViewStartHold();
    // Ends the hold when it has been taken for longer than the time-out.
    void ExpireLiveViewStartHold();
    void SetLiveViewStartTimeout(std::chrono::milliseconds timeout)
    {
        liveViewStartTimeout_ = timeout;
    }

    CameraCommandProcessor& GetCommandProcessor() { return *processor_; }
    CameraSettingEventHandler& GetSettingEventHandler() { return settingEventHandler_; }
    Streamer& GetStreamer() { return *streamer_; }
    Quor::DynamicImageBuffer& GetOutputBuffer() { return outputBuffer_; }
    // Compressed live-view frames as the camera delivers them; null in the service.
    BufferRing* GetCompressedFrames() { return compressedFrames_.get(); }

protected:
    // Ends the camera's threads, once: a derived camera calls it first in its destructor, since
    // the threads call its operations until they end.
    void StopThreads();

private:
    // A frame is in the output buffer: settings again after a new size, the rate line, the
    // streamer woken.
    void Published(bool geometryChanged);

    const CameraRole role_;
    std::atomic<bool> threadsStopped_{false};
    std::atomic<CvxCameraRef> sdkCamera_{nullptr};
    std::atomic<int32_t> status_{kCameraClosed};
    mutable std::mutex textMutex_;
    std::string modelName_;
    std::string serialNumber_;
    std::string firmwareVersion_;
    std::atomic<int32_t> batteryLevel_{-1};
    std::atomic<int32_t> batteryQuality_{4};
    std::atomic<bool> compact_{false};
    std::atomic<bool> wireless_{false};
    std::atomic<bool> recording_{false};
    std::atomic<bool> liveViewStartPending_{false};
    std::atomic<StreamPauseControl*> manager_{nullptr};

    std::mutex startHoldMutex_;
    PauseHold startHold_;
    std::chrono::steady_clock::time_point startHoldTaken_;
    std::chrono::milliseconds liveViewStartTimeout_{15000};

    mutable std::mutex settingsMutex_;
    std::unique_ptr<CameraSettingSet> settings_;

    Quor::DynamicImageBuffer outputBuffer_{5};
    std::unique_ptr<BufferRing> compressedFrames_;
    // Proxy only; used by the decompressor's thread alone.
    std::unique_ptr<TurboJpegHandle> decoder_;
    std::atomic<int32_t> statusImageShown_{0};
    std::atomic<bool> reducedRate_{false};
    FpsCounter fps_;

    // The threads come last: they are started once everything they use exists, and stopped first.
    CameraSettingEventHandler settingEventHandler_;
    std::unique_ptr<CameraCommandProcessor> processor_;
    std::unique_ptr<FrameDecompressor> decompressor_;
    std::unique_ptr<Streamer> streamer_;
};

// SDK callbacks; the context is the camera.
CvxError HandlePropertyEvent(
    CvxPropertyEvent event, CvxPropertyID property, uint32_t parameter, void* context);
CvxError HandleStateEvent(CvxStateEvent event, uint32_t parameter, void* context);
CvxError HandleObjectEvent(CvxObjectEvent event, CvxBaseRef object, void* context);

// Maps an SDK failure to the camera's status: busy, disconnected, or unchanged for a frame that
// is not ready yet.
void SetStatus(Camera* camera, uint32_t result);
