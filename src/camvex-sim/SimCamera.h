#pragma once

// One simulated camera: its properties, session, live view and the state that control commands
// change. Not thread-safe; the simulator calls it under its mutex. Events it causes are appended
// to the caller's list, to be delivered later on the SDK thread.

#include "camvex-sim/EventDispatcher.h"
#include "camvex-sim/LiveViewEncoder.h"
#include "camvex-sim/Scenario.h"
#include "camvex-sim/SessionLock.h"
#include "platform/camvex/Camvex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace camvexsim {

using Events = std::vector<SimEvent>;

// Events of this SDK beyond the header's: the values a property accepts changed; the camera
// became busy (parameter 1) or free again (parameter 0).
inline constexpr uint32_t kPropertyEventDescChanged = 0x00000102;
inline constexpr uint32_t kStateEventBusyChanged = 0x00000302;

class SimCamera {
public:
    SimCamera(int index, CameraSpec spec, std::string lockPath);

    int Index() const { return index_; }
    const std::string& Serial() const { return spec_.serial; }
    // The serial number, or # and the index: how control commands name the camera.
    bool Matches(const std::string& selector) const;
    bool Plugged() const { return plugged_; }
    bool Busy() const { return busy_; }
    bool SessionOpen() const { return session_ != nullptr; }
    // Counts the times the camera was unplugged, so that a call that waited can tell.
    uint64_t Unplugs() const { return unplugs_; }
    const std::vector<DelaySpec>& Delays() const { return spec_.delays; }
    // The live-view fault of a frame, if the camera spoils it.
    std::optional<SpoilKind> SpoilFor(uint32_t frameNumber) const;

    // The handle calls name the camera by; 0 when the camera has none at the moment.
    uintptr_t Handle() const { return handle_; }
    void SetHandle(uintptr_t handle) { handle_ = handle; }
    uint32_t HandleReferences() const { return handleReferences_; }
    void SetHandleReferences(uint32_t references) { handleReferences_ = references; }

    void ReadDeviceInfo(CvxDeviceInfo& info) const;
    CvxError BeginSession();
    void EndSession();
    CvxError QueryPropertySize(uint32_t property, CvxDataType& type, uint32_t& size) const;
    CvxError ReadProperty(uint32_t property, uint32_t size, void* data, nlohmann::json& out) const;
    CvxError WriteProperty(uint32_t property, int32_t parameter, uint32_t size, const void* data,
        nlohmann::json& args, int64_t nowNs, Events& events);
    CvxError ReadPropertyDescription(uint32_t property, CvxPropertyDesc& description) const;
    CvxError Command(uint32_t command, int32_t parameter, Events& events);
    // The newest frame when it is one not yet fetched; CVX_ERR_OBJECT_NOTREADY otherwise.
    CvxError NextLiveViewFrame(int64_t nowNs, LiveViewFrame& frame);

    // Control commands.
    void Plug(Events& events);
    void Unplug(Events& events);
    void SetBusy(bool busy, Events& events);
    void Resize(bool full, FrameSize size) { (full ? spec_.full : spec_.low) = size; }
    CvxError SetFromControl(uint32_t property, const std::string& value, int64_t nowNs,
        Events& events, std::string& error);
    void PostState(uint32_t event, uint32_t parameter, Events& events) const;
    void SetSpoil(SpoilSpec spoil) { spec_.badFrames = std::move(spoil); }
    void SetFirstFrameDelay(int64_t milliseconds) { spec_.firstFrameMs = milliseconds; }
    // New values the camera accepts for a setting; a current value outside them moves to the
    // first of them, as a camera's own dial would.
    CvxError SetValues(
        uint32_t property, const std::vector<int32_t>& values, Events& events, std::string& error);

private:
    struct Property {
        CvxDataType type = kCvxDataType_UInt32;
        uint32_t value = 0;
        std::string text{};
        std::vector<int32_t> values{};
        CvxError refusal = CVX_ERR_OK;
        bool writable = false;
        // Time properties are written only after access to them was opened.
        bool needsAccess = false;
    };

    const Property* Find(uint32_t property, CvxError& result) const;
    void AddProperty(uint32_t id, Property property) { properties_[id] = std::move(property); }
    void StoreLiveViewOutput(uint32_t value, int64_t nowNs);
    void PostPropertyChanged(uint32_t property, Events& events,
        uint32_t event = kCvxPropertyEvent_PropertyChanged) const;

    int index_;
    CameraSpec spec_;
    std::string lockPath_;
    std::map<uint32_t, Property> properties_;
    std::unique_ptr<SessionLock> session_;
    std::set<uint32_t> openedAccess_;
    CvxTime utcTime_{};
    bool plugged_;
    bool busy_ = false;
    uint64_t unplugs_ = 0;
    uintptr_t handle_ = 0;
    uint32_t handleReferences_ = 0;
    int64_t liveViewStartNs_ = 0;
    int64_t lastFrame_ = -1;
};

}  // namespace camvexsim
