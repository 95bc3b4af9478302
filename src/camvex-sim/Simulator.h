#pragma once

// The simulated SDK behind the exported Cvx functions: one per process, started by CvxStartup
// from the scenario file named by CAMVEX_SIM. Every call takes its mutex, first applies the
// control commands sent since the last call, and is written to the journal (CAMVEX_SIM_JOURNAL).

#include "camvex-sim/ControlChannel.h"
#include "camvex-sim/ControlCommand.h"
#include "camvex-sim/ControlWatch.h"
#include "camvex-sim/EventDispatcher.h"
#include "camvex-sim/Journal.h"
#include "camvex-sim/SimCamera.h"
#include "camvex-sim/SimClock.h"
#include "platform/camvex/Camvex.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace camvexsim {

class Simulator {
public:
    static Simulator& Instance();

    CvxError Startup();
    CvxError Shutdown();
    CvxError ListCameras(CvxCameraListRef* list);
    CvxError CountItems(CvxBaseRef list, int32_t* count);
    CvxError ItemAt(CvxBaseRef list, int32_t index, CvxBaseRef* item);
    CvxError ReadDeviceInfo(CvxCameraRef camera, CvxDeviceInfo* info);
    CvxError BeginSession(CvxCameraRef camera);
    CvxError EndSession(CvxCameraRef camera);
    CvxError QueryPropertySize(CvxCameraRef camera, CvxPropertyID property, int32_t parameter,
        CvxDataType* type, uint32_t* size);
    CvxError ReadProperty(
        CvxCameraRef camera, CvxPropertyID property, int32_t parameter, uint32_t size, void* data);
    CvxError WriteProperty(CvxCameraRef camera, CvxPropertyID property, int32_t parameter,
        uint32_t size, const void* data);
    CvxError ReadPropertyDescription(
        CvxCameraRef camera, CvxPropertyID property, CvxPropertyDesc* description);
    CvxError CameraCommand(CvxCameraRef camera, CvxCameraCommandID command, int32_t parameter);
    CvxError NewMemoryStream(uint64_t size, CvxStreamRef* stream);
    CvxError NewLiveViewImage(CvxStreamRef stream, CvxLiveViewImageRef* image);
    CvxError FetchLiveViewImage(CvxCameraRef camera, CvxLiveViewImageRef image);
    CvxError StreamData(CvxStreamRef stream, void** data);
    CvxError StreamSize(CvxStreamRef stream, uint64_t* size);
    CvxError ReleaseObject(CvxBaseRef object);
    CvxError SetHandler(const char* call, EventKind kind, CvxBaseRef camera, uint32_t event,
        const EventHandler& handler);

private:
    struct CameraList {
        std::vector<int> cameras;
    };
    struct Stream {
        uint64_t capacity = 0;  // 0: grows as needed
        std::vector<uint8_t> data;
    };
    struct LiveViewImage {
        std::shared_ptr<Stream> stream;
    };
    using Object = std::variant<CameraList, std::shared_ptr<Stream>, LiveViewImage>;

    struct FailRule {
        int camera = -1;  // -1: every call, with or without a camera
        std::string operation;
        std::optional<uint32_t> property;
        CvxError result = CVX_ERR_OK;
        uint32_t remaining = 1;  // 0: every call
    };

    struct DelayRule {
        int camera = -1;  // -1: every call, with or without a camera
        std::string operation;
        std::optional<uint32_t> property;
        int64_t milliseconds = 0;
        uint32_t remaining = 0;  // 0: every call
    };
    // A camera handle that no longer names its camera, and why.
    struct RetiredHandle {
        int camera = -1;
        const char* why = "";
    };

    struct CameraCall {
        const char* name;
        std::optional<uint32_t> property;
        bool needsSession;
        bool busyBlocks;
    };

    Simulator() = default;

    // The shape of every camera call: the checks all share, then `work` when they pass, then the
    // journal line and the events the work caused.
    template <typename Work>
    CvxError OnCamera(const CameraCall& call, CvxBaseRef handle, bool pointersGiven,
        nlohmann::json args, Work work);
    // The same for calls on a list or stream object of type T.
    template <typename T, typename Work>
    CvxError OnObject(
        const char* call, CvxBaseRef handle, bool pointersGiven, nlohmann::json args, Work work);

    bool Started() const { return starts_ > 0; }
    SimCamera* CameraOf(CvxBaseRef handle) const;
    // The journal's note on a handle that names no camera; the camera it once named, if any.
    const SimCamera* NoteUnknownHandle(CvxBaseRef handle, nlohmann::json& args) const;
    // The camera's handle for a camera list, made when it has none; counts a reference.
    CvxBaseRef TakeHandle(SimCamera& camera);
    void RetireHandle(SimCamera& camera, const char* why);
    template <typename T> T* ObjectOf(CvxBaseRef handle);
    CvxBaseRef AddObject(Object object);
    void PollControl();
    void PollFromSdkThread();
    void ApplyControl(const std::string& line);
    void AddFailRule(int camera, const ControlCommand& command);
    void AddDelayRule(int camera, DelayRule rule);
    // Makes the call wait first when a delay rule matches it; without the mutex, so that other
    // calls go on meanwhile.
    void Delay(const char* operation, CvxBaseRef handle, std::optional<uint32_t> property);
    CvxError TakeFailure(
        std::string_view operation, const SimCamera* camera, std::optional<uint32_t> property);
    // The results every camera operation shares: unplugged, made to fail, busy, no session.
    CvxError Gate(std::string_view operation, SimCamera* camera, std::optional<uint32_t> property,
        bool needsSession, bool busyBlocks);
    void Post(Events& events);
    void Record(const char* call, const SimCamera* camera, nlohmann::json args, CvxError result,
        nlohmann::json out = nullptr);

    std::mutex mutex_;
    int starts_ = 0;
    uint64_t generation_ = 0;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<SimClock> clock_;
    std::vector<std::unique_ptr<SimCamera>> cameras_;
    std::unique_ptr<ControlChannel::Reader> control_;
    std::shared_ptr<EventDispatcher> events_;
    // Tells the SDK thread of new commands; gone first, as it holds the dispatcher.
    std::unique_ptr<ControlWatch> watch_;
    std::unordered_map<uintptr_t, Object> objects_;
    uintptr_t nextHandle_ = 0x1000;
    std::vector<FailRule> failRules_;
    std::vector<DelayRule> delayRules_;
    // Counts the removals of delay rules per rule key, so that a hang can tell it was lifted.
    std::map<std::string, uint64_t> delayClears_;
    std::condition_variable delayWake_;
    bool staleHandles_ = false;
    bool waitForCallbacks_ = true;
    uintptr_t nextCameraHandle_ = uintptr_t{1} << 40;
    std::unordered_map<uintptr_t, RetiredHandle> retired_;
};

}  // namespace camvexsim
