#pragma once

#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/detector/UpnpDevInfo.h"
#include "upnp/mailslot/caCMlSlotRecvTH.h"
#include "upnp/mailslot/caCMlSlotSendEx.h"
#include "upnp/manager/CameraInstanceLink.h"
#include "upnp/server/DetectorMessages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace upnp {

// The detector's core: attached to the device server as its wireless library, it turns the UPnP
// detector's appear and disappear notifications into camera instances announced to the server,
// relays their PTP events, allows connections only while a user is logged on and within
// AcceptMax, and ends the program when the pairing service's shutdown mutex is released or
// abandoned.
class wsCDeviceMngr {
public:
    struct Environment {
        std::wstring serverSlot = L"Global\\NORVA-OXALIB-MAINSERVER";
        std::wstring recvSlot = L"NORVA-OXALIB-WIRELESSLIB-00010001";
        std::wstring shutdownMutex = L"NORVA-OXALIB-MAINSERVER-Shutdown";
        std::uint32_t replyWaitMs = 60000;
        // A camera instance for a device; null when none can be made.
        std::function<std::unique_ptr<CameraInstanceLink>(
            wsCDeviceMngr&, const std::wstring& user, const UpnpDevInfo&)>
            makeInstance;
        // Starts the PTP control and the UPnP detector; false when either fails.
        std::function<bool(wsCDeviceMngr&)> startDetector;
        // Ends what startDetector started.
        std::function<void()> stopDetector;
        // Offers a device again in a later search cycle (the detector's searchCB4Removed).
        std::function<void(const Guid& udn)> reportGone;
        // Whether a user is logged on, with the name.
        std::function<bool(std::wstring* user)> isLogon;
        // AcceptMax; false when it cannot be read.
        std::function<bool(std::uint32_t*)> acceptMax;
        std::function<std::wstring()> launchExePath;
        // Starts a program as the logged-on user; false on failure.
        std::function<bool(const std::wstring& path, const std::wstring& user)> runAsUser;
        // The camera-utility path of the maker's registry values; empty when neither is there.
        std::function<std::wstring()> utilityPath;
        // Session queries for session-change events.
        std::function<bool(const std::wstring& user, std::uint32_t* session, bool* active)>
            sessionOfUser;
        std::function<bool(std::wstring* user)> activeSessionUser;
    };

    explicit wsCDeviceMngr(Environment environment);
    ~wsCDeviceMngr();
    wsCDeviceMngr(const wsCDeviceMngr&) = delete;
    wsCDeviceMngr& operator=(const wsCDeviceMngr&) = delete;

    // 1 when attached and started, else 0.
    int init();
    // Returns when the stop event is set or the shutdown mutex is released or abandoned.
    void mainLoop();
    void exit();
    void stop();

    static void upnpNotificationCB(const UpnpDevInfo& device, void* self);
    void upnpNotification(const UpnpDevInfo& device);
    int isEnableConnection(std::wstring* user);
    DetectorResult commSendPtpEventWl(std::uint32_t hCameraInsFromMain, std::uint16_t code,
        std::uint32_t transactionId, const std::vector<std::uint32_t>& parameters);
    // One message as read from the receiving slot and its writer (the receiver and fuzz target).
    void handleMessage(
        const std::uint8_t* message, std::uint32_t bytesRead, const MailslotSender& from);

    std::size_t cameraCount();
    bool connectionAllowed() const { return connectionSwitch_.load(); }
    bool attached();

private:
    static std::uint32_t mlSlotRecvNotificationCB(std::uint32_t size, void* self);

    DetectorResult upnpNotification4Alive(const UpnpDevInfo& device);
    DetectorResult upnpNotification4Byebye(const UpnpDevInfo& device);
    DetectorResult sendToServer(const void* message, std::uint32_t size);
    // Waits for the reply of that kind; other messages found first are dropped (logged).
    DetectorResult waitReply(std::uint32_t kind, std::vector<std::uint8_t>* reply);
    void releaseCamInst(const std::wstring& udn);
    void launch();
    void serviceControl(const std::uint8_t* message);
    void startConnection();
    void stopConnection();

    Environment env_;
    Sync::SyncHandle stopEvent_;
    Sync::SyncHandle shutdownMutex_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connectionSwitch_{true};
    std::wstring userName_;
    std::mutex userMutex_;

    caCMlSlotRecvTH receiver_;
    std::mutex senderMutex_;
    std::unique_ptr<caCMlSlotSendEx> sender_;
    std::optional<Compatible4MainWlReply> mainLink_;
    const std::uint32_t identity_;

    std::mutex repliesMutex_;
    std::condition_variable repliesWake_;
    std::deque<std::vector<std::uint8_t>> replies_;

    std::mutex camerasMutex_;
    std::map<std::wstring, std::unique_ptr<CameraInstanceLink>> cameras_;
};

}  // namespace upnp
