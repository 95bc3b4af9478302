#pragma once

#include "platform/sync/SyncHandle.h"
#include "platform/upnp/UpnpInterfaces.h"
#include "upnp/detector/DescriptionPrefetch.h"
#include "upnp/detector/DetectorLinks.h"
#include "upnp/detector/DeviceDescriptionFetch.h"
#include "upnp/detector/UpnpDevInfo.h"
#include "upnp/support/cAVLTREE_TREE.h"
#include "upnp/support/cQUEUE.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace upnp {

class wsCUPnPDevFinderCB;

// Finds the maker's cameras with the UPnP device finder in search cycles, keeps a table of the
// devices seen and tells the device manager, on its observe thread, when a device appears and
// when it is gone. At the end of every cycle it writes "Complete" to the pairing service.
class wsCDeviceDetector : public DescriptionSource {
public:
    using NotificationCallback = void (*)(const UpnpDevInfo& device, void* context);

    // The neighbours and the time; what is left unset is the real one (the current server's
    // settings, the event slot, the device finder, the steady clock, MsgWaitForMultipleObjects,
    // wsStopDeviceMngr).
    struct Environment {
        DetectorSettingsSource* settings = nullptr;
        PairingEventSink* events = nullptr;
        std::function<std::unique_ptr<IUPnPDeviceFinder>()> makeFinder;
        // Milliseconds of a steady clock.
        std::function<std::uint32_t()> tick;
        // MsgWaitForMultipleObjects on the search thread's queue.
        std::function<std::uint32_t(const std::vector<Sync::SyncHandle>&, std::uint32_t)> wait;
        // Ends the program (wsStopDeviceMngr) after a failed wait.
        std::function<void()> stopDeviceManager;
        // The quick re-search flag the command reader sets; without one the detector's own.
        std::atomic<std::uint8_t>* quickResearch = nullptr;
        // Without it init starts no thread: a test runs searchThread and drains notifications
        // itself, and descriptions are fetched when the notification asks for them.
        bool startThreads = true;
        // Ends the program when a thread outlives its stop bound: a thread cannot be ended alone
        // here, and freeing what it still uses would be worse.
        std::function<void()> abandon;
    };

    // Devices the table holds at most: newcomers beyond it are ignored until room is made.
    static constexpr std::uint32_t kMaxDevices = 1024;
    static constexpr std::uint32_t kSearchStopMs = 10000;
    static constexpr std::uint32_t kObserveStopMs = 5000;

    static constexpr const char* kDefaultSearchType
        = "urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1";

    wsCDeviceDetector(NotificationCallback callback, void* context, Environment environment);
    ~wsCDeviceDetector() override;
    wsCDeviceDetector(const wsCDeviceDetector&) = delete;
    wsCDeviceDetector& operator=(const wsCDeviceDetector&) = delete;

    DetectorResult init();
    void exit();

    DetectorResult getDevDesc(const std::string& url, upnp::cLISTBUF& buffer) override;
    void searchCB4Added(int32_t findData, IUPnPDevice* device);
    void searchCB4Removed(const Guid& udn);
    void searchCB4Removed(const std::wstring& udn);
    void searchCB4Complete(int32_t findData);

    // Set by the command reader when a camera is requested, cleared when it is met.
    std::atomic<std::uint8_t>& quickResearch() { return *quickResearch_; }

    // The search thread's body; returns when the stop event is set or the search cannot go on.
    void searchThread();
    // The observe thread's step 4 for what is queued now.
    void drainNotifications();
    std::uint32_t deviceCount() const { return table_.count(); }

private:
    void observeThread();
    // False when the queue is full: the entry is dropped at once, so that a flood never holds the
    // search thread.
    bool queueNotification(const Guid& udn);
    // With tableMutex_ held.
    void reportIgnored();
    // False when the table holds no record of the UDN. The location given, whose description
    // came, becomes the record's URL.
    bool copyRecord(const Guid& udn, UpnpDevInfo* copy, const std::string* location = nullptr);
    // The device's description URL; false, logged, when it has none.
    static bool documentUrl(IUPnPDevice* device, std::wstring* url);
    // Logs, calls the notification callback with the copy and removes a record gone; the
    // description fetched ahead, when there is one, answers the first getDevDesc of its URL.
    void notify(const UpnpDevInfo& copy, const DescriptionPrefetch::Fetched* description);
    void checkAliveTimeout();
    void shiftState4Shutdown();

    NotificationCallback callback_;
    void* context_;
    Environment environment_;
    std::unique_ptr<DetectorSettingsSource> ownSettings_;
    std::unique_ptr<PairingEventSink> ownEvents_;
    Sync::SyncHandle stopEvent_;
    std::thread searchThread_;
    std::thread observeThread_;
    std::future<void> searchEnded_;
    std::future<void> observeEnded_;
    // Newcomers ignored for a full table, and for no room to fetch their description, since the
    // last line that said so; under tableMutex_.
    std::uint32_t ignored_ = 0;
    std::uint32_t unfetched_ = 0;
    // With the threads: new devices are notified once their description is fetched.
    std::unique_ptr<DescriptionPrefetch> prefetch_;
    // Guards the records' fields and the table's traversals across the two threads.
    std::mutex tableMutex_;
    cAVLTREE_TREE table_;
    // Each entry a heap copy of a UDN, so that an entry never points at a removed record.
    upnp::cQUEUE notifyQueue_{256};
    bool cycleComplete_ = true;
    bool deviceAdded_ = false;
    std::atomic<std::uint8_t> ownQuickResearch_{0};
    std::atomic<std::uint8_t>* quickResearch_ = &ownQuickResearch_;
};

}  // namespace upnp
