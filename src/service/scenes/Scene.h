#pragma once

#include "common/framechannel/IStreamSource.h"
#include "common/framechannel/SharedMemChannel.h"
#include "common/framechannel/Streamer.h"
#include "quor/BasicBMP4.h"
#include "quor/DynamicImageBuffer.h"
#include "quor/IFrameSource.h"
#include "quor/Pipeline.h"
#include "quor/SourcePlacement.h"
#include "service/scenes/ChannelFrameTarget.h"
#include "service/scenes/RenderPacer.h"
#include "service/scenes/SceneRegion.h"
#include "service/sources/SceneSourceStatus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FrameSourceModifier;
struct FrameModifierSpec;

// Modifiers taken out of their slots, deleted once the pipeline no longer refers to them.
using ModifierSet = std::vector<std::unique_ptr<FrameSourceModifier>>;

// Deletes the modifiers with their specs; true when there was any.
bool DestroyModifiers(ModifierSet& modifiers);

// Up to 32 sources composed into one picture, rendered at the stream rate into the scene's
// shared-memory frame ring. Slot 0 is nearest the viewer, slot 31 the back; on the default
// scene slot 31 is kept for the camera or capture device.
//
// Locks, always taken in this order: the edit lock (every change of slots, placements and
// regions, on the command thread, the recompile thread and the scene-file writer), the build
// lock (one pipeline build at a time), the render lock (the pipelines and one frame), and a
// pipeline's own lock. The state lock guards the pending resize and the running flag and is
// never held while another scene lock is taken. The publish lock, taken last and holding no
// other scene lock, orders the output's frames with those drawn straight into the channel.
//
// A frame is drawn straight into its slot of the frame channel whenever the channel carries the
// scene's own picture; the output then gets a copy only when one of its readers (a scene showing
// this one, the crop overlay) asks for it, once per frame at most.
class Scene final : public IFrameSource, public IStreamSource {
public:
    static constexpr int32_t kSlotCount = 32;
    static constexpr int32_t kDefaultSceneId = 0;

    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The image-buffer slots forward to the scene's output frames.
    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    int32_t Release(const uint8_t* pixels) override;
    const ImageGeometry* GetGeometry() override;
    bool HasAlphaMask() override;
    void MarkAllChanged() override;
    bool IsChanged(const uint8_t* pixels) override;
    void ClearChanged(const uint8_t* pixels) override;
    bool GetPendingGeometry(ImageGeometry& out) override;

    // The decimal scene id, for the scenes that show this one and for the streamers.
    std::string GetId() override;
    // 1 while nobody watches the scene, else the stream frame rate.
    int32_t GetFps() override;
    SourceType GetSourceType() override;

    // The newest output frame, read-locked while `use` runs.
    bool LendFrame(const std::function<bool(const StreamFrame&)>& use) override;
    int32_t GetLastSourceStatus() override;
    bool HasWirelessCamera() override;

    int32_t Id() const { return id_.load(); }
    void SetId(int32_t id) { id_.store(id); }
    std::string Name();
    void SetName(const std::string& name);
    int32_t Order() const { return order_.load(); }
    void SetOrder(int32_t order) { order_.store(order); }

    // Picture values: percent for brightness, contrast and saturation, degrees for the hue.
    struct PictureValues {
        int32_t brightness = 0;
        int32_t contrast = 0;
        int32_t saturation = 0;
        int32_t hue = 0;
        bool operator==(const PictureValues&) const = default;
    };
    PictureValues GetPictureValues();
    // Stores the values; UpdatePictureSettings hands them to the pipeline.
    void SetPictureValues(const PictureValues& values);

    // Stream requests that show the scene, kept by the command API.
    std::atomic<int32_t> userCount{0};
    // Set by the scene manager; a scene without users renders at full rate while it is set.
    std::atomic<bool> mainPreview{false};

    Quor::DynamicImageBuffer& Output() { return output_; }
    Streamer& PreviewStreamer() { return previewStreamer_; }
    SharedMemChannel& FrameChannel() { return channel_; }
    // Held (it is recursive) by whoever changes or reads the slots, placements and regions from
    // outside a scene operation: the command API around its own placement changes, the
    // scene-file writer while it reads the scene.
    std::recursive_mutex& EditLock() { return editLock_; }

    // Sources.

    // Places the source in a slot with the modifier spec's saved or a default placement. On
    // success the scene owns the modifier spec; on false the scene is as before and the modifier
    // spec stays the caller's. On success `placedZ`, when given, receives the slot the source
    // landed in, which differs from the requested z-order for a source placed in a region.
    bool AddSource(IFrameSource* source, FrameModifierSpec* spec, bool shown, bool compile,
        int32_t* placedZ = nullptr);
    // Removes slot z with its regions and the sources placed in them, transitively.
    void RemoveSource(int32_t z);
    // Removes every slot that shows the source (by id), or with a null source every slot whose
    // source has that type (regions untouched).
    void RemoveFrameSource(IFrameSource* source, SourceType type, bool sendEvent);
    FrameSourceModifier* GetLayout(int32_t z);
    int32_t CountSources();
    // The k-th occupied slot, in ascending order, moves to slot list[k].
    bool RearrangeZorder(const std::vector<int32_t>* list, bool compile);
    // The same, each occupied slot finding its new z-order by its guid.
    bool RearrangeZorderList(
        const std::vector<int32_t>* zorders, const std::vector<std::string>* guids);
    void SourceFillWindow(int32_t z);
    void SourceFitToWindow(int32_t z);
    void SourceHalfSize(int32_t z);
    void SourceShow(int32_t z);
    void EnableCropMode(bool enable, int32_t z);
    bool CropMode();

    // Regions. The list index is the number sources and the schema use.
    std::vector<SceneRegion>& Regions() { return regions_; }
    void CreateRegionsForSource(FrameSourceModifier& modifier, int32_t owner);
    // The regions owned by slot z and, first, those of the sources placed in them.
    void CollectRegions(int32_t z, std::set<int32_t>& indices);
    // The sources placed in z's regions, in theirs, and so on.
    void CollectAttachedSources(int32_t z, std::set<int32_t>& zorders);
    // Empties the slots of region i's parent and children into the set.
    void RemoveRegionSources(int32_t i, ModifierSet& removed);
    // Keeps the regions whose index is not in the set; region ids are not renumbered.
    void EraseRegions(const std::set<int32_t>& indices);
    // Drops z from the children of every region (its first entry there).
    void RemoveFromRegions(int32_t z);

    // Rendering.

    // Builds a pipeline from the slots and installs it; false (the old one stays) when it could
    // not be compiled.
    bool InitPipeline();
    void UpdatePictureSettings();
    // Fills the output with opaque black and re-creates the frame channel for its size.
    void ResizeOutput();
    // Makes the frame channel's section that ResizeOutput could not make, at most once a second;
    // the render thread does it at each frame, the scene manager for a scene that does not run.
    void RestoreFrameChannel();
    void Start();
    // Stops both threads and resets the channel; the scene may be started again.
    void Stop();
    bool IsRunning();
    bool RenderFrame();

    // What the scene's cameras showed in the frame being drawn and in the last one.
    SceneSourceStatus& SourceStatus() { return sourceStatus_; }

private:
    // A layer whose source delivers another frame size, in the pipeline of that generation.
    struct PendingResize {
        int32_t layer = -1;
        ImageGeometry geometry;
        uint64_t generation = 0;
        bool operator==(const PendingResize&) const = default;
    };

    double Aspect();
    // Draws the frame into the channel's next slot and publishes it; false when nothing was
    // drawn.
    bool DrawIntoChannel();
    // Gives the output the newest frame when it was drawn into the channel only.
    void CatchUpOutput();
    void CatchUpOutputLocked();
    bool InitPipelineLocked();
    void UpdatePictureSettingsLocked();
    void RestoreFrameChannelLocked();
    // Adds a layer per shown source (or the default image), noting for each layer whether it
    // shows a text stream; true when a source is a Wi-Fi camera.
    bool AddLayers(Quor::Pipeline& pipeline, std::vector<bool>& textLayers,
        std::vector<IFrameSource*>& sources);
    void AddDefaultImageLayer(Quor::Pipeline& pipeline);
    void RemoveSlot(int32_t z, ModifierSet& removed);
    bool SlotShowsCameraOrCaptureDevice();
    void ApplyFitOption(FrameSourceModifier& modifier);
    void Layout(int32_t z, bool fit, bool half);
    void UpdateSourceCoverage(
        Quor::Pipeline& pipeline, const Quor::SourcePlacement& p, const ImageGeometry& g);
    void QueueRecompileEvent(bool saveFirst);
    // The crop slot's placement for the render thread, which never reads slots itself.
    void SnapshotCropPlacementLocked();
    void ReportResize();
    void RenderThread();
    void RecompileThread();
    void RecompilePending(const PendingResize& pending);
    // Sleeps up to `duration`, less once the scene stops.
    void PauseUnlessStopped(std::chrono::milliseconds duration);
    // The sources of the installed pipeline's layers begin the render thread's turns.
    void FollowSources(const std::vector<IFrameSource*>& sources);

    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    PendingResize pendingResize_;
    // Counts changes of the pending resize, so that the recompile thread wakes only for one.
    uint64_t pendingSerial_ = 0;
    bool running_ = false;

    std::vector<SceneRegion> regions_;
    std::atomic<int32_t> id_{0};
    std::string name_;
    std::atomic<int32_t> order_{0};
    // The picture thread writes the values while a build reads them.
    std::mutex pictureLock_;
    PictureValues picture_;
    std::atomic<bool> cropMode_{false};
    int32_t cropZOrder_ = 0;
    std::thread renderThread_;
    RenderPacer pacer_;
    // Shared with the sources the scene shows, which wake the render thread through it.
    std::shared_ptr<FrameFollower> follower_;
    std::thread recompileThread_;
    std::mutex lifecycleLock_;
    std::array<std::unique_ptr<FrameSourceModifier>, kSlotCount> slots_;
    SharedMemChannel channel_;
    Streamer previewStreamer_;
    std::unique_ptr<Quor::Pipeline> pipeline_;
    std::unique_ptr<Quor::Pipeline> cropPipeline_;
    // Counts installed pipelines, so that a resize report names the pipeline it was made in.
    uint64_t pipelineGeneration_ = 0;
    // Per layer of the pipeline: it shows a text stream.
    std::vector<bool> textLayers_;
    // The pipeline draws no source, only the default image or nothing: its picture changes only
    // when the scene does, never by itself.
    bool staticPicture_ = false;
    // Something that may change the picture happened since the last frame was drawn.
    bool pictureChanged_ = true;
    std::mutex renderLock_;
    std::mutex buildLock_;
    std::recursive_mutex editLock_;
    Quor::DynamicImageBuffer cropOutput_;
    Quor::DynamicImageBuffer output_;
    ChannelFrameTarget channelTarget_{channel_, output_};
    std::mutex publishLock_;
    // The newest frame, in its channel slot, while the output does not hold it yet.
    const uint8_t* uncopiedFrame_ = nullptr;
    ImageGeometry uncopiedGeometry_;
    BasicBMP4 defaultImage_;
    int32_t frameCount_ = 0;
    std::chrono::steady_clock::time_point lastFpsLineTime_;
    SceneSourceStatus sourceStatus_;
    // Copies the render thread reads under the render lock.
    Quor::SourcePlacement cropPlacement_;
    std::atomic<bool> hasWirelessCamera_{false};
    // The coverage last drawn into the crop pipeline, recomputed only when it changes.
    bool coverageValid_ = false;
    Quor::SourcePlacement coveragePlacement_;
    ImageGeometry coverageGeometry_;
};
