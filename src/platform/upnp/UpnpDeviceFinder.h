#pragma once

#include "platform/sync/MessageQueue.h"
#include "platform/upnp/SsdpMessage.h"
#include "platform/upnp/UpnpInterfaces.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Our stand-in for the UPnP device finder: an asynchronous find sends an SSDP M-SEARCH for one
// type, takes the answers for a while and then reports the search complete; until it is
// cancelled it also follows the type's NOTIFY announcements (alive: added, bye-bye: removed).
// Each device is reported added once per find for each location it is heard at, and once more
// when it answers the search after it was announced. The callbacks run on the thread that started the
// find, when it dispatches its message queue. An answer or announcement whose LOCATION names
// another host than its sender is ignored, so that no peer can aim the caller at a third host.
class UpnpDeviceFinder : public IUPnPDeviceFinder {
public:
    struct Options {
        std::string searchAddress = "239.255.255.250";
        uint16_t searchPort = 1900;
        // Where announcements are heard.
        uint16_t notifyPort = 1900;
        int mx = 2;
        uint32_t answerWindowMs = 3000;
    };

    UpnpDeviceFinder();
    explicit UpnpDeviceFinder(Options options);
    ~UpnpDeviceFinder() override;
    UpnpDeviceFinder(const UpnpDeviceFinder&) = delete;
    UpnpDeviceFinder& operator=(const UpnpDeviceFinder&) = delete;

    // The callback object must answer IUPnPDeviceFinderCallback (E_INVALIDARG otherwise).
    HRESULT CreateAsyncFind(
        const std::wstring& type, uint32_t flags, IUnknown* callback, int32_t* findData) override;
    HRESULT StartAsyncFind(int32_t findData) override;
    // Nothing of the find is delivered after this returns, also what was already queued.
    HRESULT CancelAsyncFind(int32_t findData) override;

private:
    struct Find;

    // The find of that id, taken out of the list when remove is set; null when there is none.
    std::shared_ptr<Find> takeFind(int32_t findData, bool remove);
    void joinGroup();
    void networkLoop();
    void handleDatagram(int socket, bool announcements);
    void handleAnswer(const std::shared_ptr<Find>& find, const Upnp::SsdpMessage& message,
        const std::string& sender);
    void handleNotify(const Upnp::SsdpMessage& message, const std::string& sender);
    // An announcement's device is reported within the find's smaller allowance.
    void reportAdded(const std::shared_ptr<Find>& find, const std::string& udn,
        const std::string& location, bool announcement);
    // Counts one more pending announcement message; false when too many wait already.
    bool holdAnnouncement(const std::shared_ptr<Find>& find);
    void completeDue();
    void wake();

    Options options_;
    int notifySocket_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<Find>> finds_;
    int32_t nextFind_ = 1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
