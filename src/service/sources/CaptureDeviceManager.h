#pragma once

#include "base/WorkerThread.h"
#include "service/sources/ICaptureDevice.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oxwservice::common::protobuf {
class APICommand;
}

// Owns the service's capture devices and finds them by friendly name; handles the device
// arrivals and removals the service's control handler queues, on a thread of its own, and keeps the devices with their last
// frame size in the device file (Device\devices).
class CaptureDeviceManager {
public:
    enum EventCode : int32_t {
        kDevicesAdded = 0,
        kDevicesRemoved = 1,
        kDevicesAddedAnnounceAll = 2,
    };

    // Whether some scene shows the source with this id (the scene manager answers).
    using SourceInUseQuery = std::function<bool(const std::string& sourceId)>;

    // Starts the device-change thread and follows the system's device notifications.
    CaptureDeviceManager();
    // Stops the thread, then deletes every device.
    ~CaptureDeviceManager();
    CaptureDeviceManager(const CaptureDeviceManager&) = delete;
    CaptureDeviceManager& operator=(const CaptureDeviceManager&) = delete;

    // Until one is set no device counts as shown by a scene.
    void SetSourceInUseQuery(SourceInUseQuery query);

    // Appends the names of the devices present now; with excludeKnown, without the names of the
    // devices the manager holds.
    void GetAvailableDevices(std::vector<std::string>* names, bool excludeKnown);
    ICaptureDevice* GetDevice(const std::string& name);
    bool OpenDevice(const std::string& name);
    void CloseDevice(const std::string& name);
    void DestroyAllDevices();
    // Runs `visit` on every device in list order, under the manager's lock; `visit` must not
    // call the scene manager or the manager itself.
    void ForEachDevice(const std::function<void(ICaptureDevice& device)>& visit);

    // Empties the record of the devices seen present at the last enumeration, so the next
    // device event compares against nothing.
    void ForgetPresentDevices();

    // Queues a device event for the device-change thread.
    void AddEvent(int32_t code);

    bool LoadDevices();
    bool SaveDevices();
    bool DeleteDevices();
    void AddDeviceToSave(ICaptureDevice* device, oxwservice::common::protobuf::APICommand* command);

    // The device-change thread's handlers.
    void HandleDevicesAdded(bool announceAll);
    void HandleDevicesRemoved();

    // The wait before the next retry of devices that stay busy: doubled after each retry that
    // left one failed, from 2 s up to 60 s, and 2 s again once none is.
    static std::chrono::milliseconds NextRetryInterval(
        std::chrono::milliseconds current, bool stillFailing);

private:
    void Run();
    // Takes the next event, with the equal ones right behind it; false when none is queued.
    bool TakeEvent(int32_t& code);
    // Opens and starts again the devices whose reader could not start, while scenes show them.
    void RetryFailedStarts();
    bool AnyStartFailed();
    // Opens and starts the devices of the list that are present, not streaming and wanted.
    void StartPresentDevices(const std::vector<std::string>& present, bool retriesOnly);
    bool IsShownByScene(const std::string& name);
    void AnnounceChanges(const std::vector<std::string>& present, bool announceAll);
    void AnnounceRemovals(const std::vector<std::string>& present);

    // Guards the device list and the last present names. Taken after the file mutex; never
    // held while the scene manager is asked.
    std::mutex devicesMutex_;
    std::vector<std::unique_ptr<ICaptureDevice>> devices_;
    std::vector<std::string> lastPresentNames_;

    std::mutex queueMutex_;
    std::deque<int32_t> events_;

    std::mutex fileMutex_;

    std::mutex queryMutex_;
    SourceInUseQuery sourceInUse_;

    std::chrono::steady_clock::time_point lastRetry_;
    // Only the manager's thread retries.
    std::chrono::milliseconds retryInterval_{2000};
    WorkerThread worker_;
};
