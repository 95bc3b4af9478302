#pragma once

#include "platform/mailslot/Mailslot.h"
#include "upnp/mailslot/caCMlSlotRecvTH.h"
#include "upnp/server/CCvxClient.h"
#include "upnp/server/UpnpDeviceEntry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The main server that the detector's wireless library and the camera-control SDK meet at: it
// registers clients, keeps the cameras the device manager announces and relays announcements,
// removals and PTP events to every client but the first (the device manager itself).
class CCvxUpnpDeviceServer {
public:
    static constexpr const wchar_t* kSlotName = L"Global\\NORVA-OXALIB-MAINSERVER";

    explicit CCvxUpnpDeviceServer(std::wstring slotName = kSlotName);
    ~CCvxUpnpDeviceServer();
    CCvxUpnpDeviceServer(const CCvxUpnpDeviceServer&) = delete;
    CCvxUpnpDeviceServer& operator=(const CCvxUpnpDeviceServer&) = delete;

    // One message as read from the slot, bytes read and its writer; the receiver's thread calls
    // it, the fuzz target too.
    void handleMessage(
        const std::uint8_t* message, std::uint32_t bytesRead, const MailslotSender& from);

private:
    static std::uint32_t mlSlotRecvNotificationCB(std::uint32_t size, void* self);

    void registerClient(const std::uint8_t* message, const MailslotSender& from);
    void removeClient(std::uint32_t handle, const MailslotSender& from);
    void notifyAlive(const std::uint8_t* message, std::uint32_t size);
    void notifyByebye(const std::uint8_t* message, std::uint32_t size);
    void answerList(std::uint32_t handle);
    void relay(const std::uint8_t* message, std::uint32_t size);
    CCvxClient* findClient(std::uint32_t handle);
    void logClients() const;

    caCMlSlotRecvTH receiver_;
    std::vector<std::unique_ptr<CCvxClient>> clients_;
    std::vector<std::unique_ptr<UpnpDeviceEntry>> devices_;
    std::mutex devicesMutex_;
};
