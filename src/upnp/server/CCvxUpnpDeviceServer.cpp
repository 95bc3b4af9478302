/*
 * Serves one mailslot: takes in registrations, camera announcements and requests, and keeps the
 * lists of clients and cameras they build up. The receiver's callback reads a message, and
 * handleMessage() checks its size and then its sender before a handler looks past the header.
 * Announcements, removals and events are relayed to clients, while replies go to a single client
 * found by its handle. Results of sends are ignored, so a dead client does not stop the others
 * from being served. devicesMutex_ is held while the camera list is changed.
 */
#include "upnp/server/CCvxUpnpDeviceServer.h"

#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"
#include "upnp/server/ObjectHandle.h"
#include "upnp/server/PeerRights.h"

#include <algorithm>
#include <cstring>

using namespace upnp;

namespace {

constexpr std::uint32_t kReadTimeoutMs = 1000;

// The smallest message of each kind the server reads; 0 for a kind it does not read.
std::uint32_t minimumSize(std::uint32_t kind)
{
    switch (kind) {
    case kKindCompatible4MainWl:
        return sizeof(Compatible4MainWl);
    case kKindMainDisconnectWl:
    case kKindNotifyByebyeWl:
    case kKindListRequest:
        return sizeof(HandleMessage);
    case kKindNotifyAliveWl:
        return sizeof(NotifyAliveWl);
    case kKindNotifyAliveWlReply:
        return sizeof(NotifyAliveWlReply);
    case kKindSendPtpEventWl:
        return sizeof(SendPtpEventWl);
    default:
        // Kinds without a body of their own, unknown ones included, need just the header. They
        // pass the size check and reach the switch, which logs the undefined ones.
        return sizeof(ComHeader);
    }
}

// Announcements, removals and events come only from the detector's own device manager.
bool fromWirelessLibraryOnly(std::uint32_t kind)
{
    return kind == kKindNotifyAliveWl || kind == kKindNotifyByebyeWl || kind == kKindSendPtpEventWl;
}

}  // namespace

CCvxUpnpDeviceServer::CCvxUpnpDeviceServer(std::wstring slotName)
{
    // The callback is static, so the server goes along as its context pointer.
    receiver_.Start_Recv(slotName, &mlSlotRecvNotificationCB, this);
}

CCvxUpnpDeviceServer::~CCvxUpnpDeviceServer()
{
    // Reception ends before the lists are emptied, because the callback works on both.
    receiver_.End_Recv();
    std::lock_guard<std::mutex> lock(devicesMutex_);
    devices_.clear();
    clients_.clear();
}

std::uint32_t CCvxUpnpDeviceServer::mlSlotRecvNotificationCB(std::uint32_t size, void* self)
{
    auto* server = static_cast<CCvxUpnpDeviceServer*>(self);
    std::vector<std::uint8_t> message(size);
    std::uint32_t read = 0;
    MailslotSender from;
    const DetectorResult result
        = server->receiver_.Recv(message.data(), size, &read, kReadTimeoutMs, &from);
    if (result != kResultOk) {
        dbgOut("CCvxUpnpDeviceServer>>> mlSlotRecvNotificationCB |[FAILED] result=0x%.8x", result);
        return result;
    }
    // Passes the bytes really read, not the announced size, so that handleMessage() checks against
    // what arrived.
    server->handleMessage(message.data(), read, from);
    return kResultOk;
}

void CCvxUpnpDeviceServer::handleMessage(
    const std::uint8_t* message, std::uint32_t bytesRead, const MailslotSender& from)
{
    if (bytesRead < sizeof(ComHeader)) {
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |[ERROR] short message read=%u", bytesRead);
        return;
    }
    const auto header = readMessage<ComHeader>(message);
    dbgOut("CCvxUpnpDeviceServer>>> handleMessage |  dwComKind=0x%.8x dwComSize=%u",
        header.dwComKind, header.dwComSize);
    // dwComSize must match the bytes read exactly and also cover the structure of its kind. A list
    // request made of a bare header agrees with its own size but is refused, as its handle would
    // lie past the end. Handlers rely on this and do not check again.
    if (header.dwComSize != bytesRead || header.dwComSize < minimumSize(header.dwComKind)) {
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |[ERROR] dwComSize=%u read=%u kind=0x%.8x",
            header.dwComSize, bytesRead, header.dwComKind);
        return;
    }
    if (fromWirelessLibraryOnly(header.dwComKind) && !isOwnProcess(from)) {
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |[ERROR] refused kind=0x%.8x pid=%d uid=%u",
            header.dwComKind, from.pid, from.uid);
        return;
    }
    switch (header.dwComKind) {
    case kKindCompatible4MainWl:
        registerClient(message, from);
        break;
    case kKindMainDisconnectWl:
        removeClient(readMessage<HandleMessage>(message).handle, from);
        break;
    case kKindNotifyAliveWl:
        notifyAlive(message, bytesRead);
        break;
    case kKindNotifyByebyeWl:
        notifyByebye(message, bytesRead);
        break;
    // Events are passed on unread; the server keeps nothing of them.
    case kKindSendPtpEventWl:
        relay(message, bytesRead);
        break;
    case kKindListRequest:
        answerList(readMessage<HandleMessage>(message).handle);
        break;
    // The number of cameras goes to the log only; the requester gets no answer.
    case kKindCountRequest:
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |  cameras=%zu", devices_.size());
        break;
    case kKindNotifyAliveWlReply: {
        const auto reply = readMessage<NotifyAliveWlReply>(message);
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |  hCameraInsFromWl=0x%.8x "
               "hCameraInsFromMain=0x%.8x",
            reply.hCameraInsFromWl, reply.hCameraInsFromMain);
        break;
    }
    case kKindUnusedRequest:
        break;
    case kKindUnsupported90:
    case kKindUnsupportedB0:
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |[WARNING] not supported kind=0x%.8x",
            header.dwComKind);
        break;
    default:
        dbgOut("CCvxUpnpDeviceServer>>> handleMessage |[WARNING] undefined kind=0x%.8x",
            header.dwComKind);
        break;
    }
}

void CCvxUpnpDeviceServer::registerClient(const std::uint8_t* message, const MailslotSender& from)
{
    const auto request = readMessage<Compatible4MainWl>(message);
    // The uid comes from the mailslot's sender record, not from the message, and later decides who
    // may remove this client. Registering the same name twice makes two clients with separate
    // handles.
    clients_.push_back(std::make_unique<CCvxClient>(
        request.WlMailSlotName, sizeof request.WlMailSlotName, from.uid));
    CCvxClient& client = *clients_.back();
    // The handle in the reply is the one the client has to name in its list and disconnect
    // messages.
    const Compatible4MainWlReply reply
        = {{sizeof(Compatible4MainWlReply), kKindCompatible4MainWlReply}, 0, request.WlVer,
            client.handle()};
    client.send(&reply, sizeof reply);
    logClients();
}

void CCvxUpnpDeviceServer::removeClient(std::uint32_t handle, const MailslotSender& from)
{
    const auto found = std::find_if(clients_.begin(), clients_.end(),
        [handle](const auto& client) { return client->handle() == handle; });
    if (found == clients_.end()) {
        return;
    }
    // Handles are counted, so anyone could name one: only its own user or root ends a client.
    if (!isUserOrRoot(from, (*found)->uid())) {
        dbgOut("CCvxUpnpDeviceServer>>> removeClient |[ERROR] refused handle=0x%.8x uid=%u", handle,
            from.uid);
        return;
    }
    clients_.erase(found);
    logClients();
}

void CCvxUpnpDeviceServer::notifyAlive(const std::uint8_t* message, std::uint32_t size)
{
    const auto alive = readMessage<NotifyAliveWl>(message);
    // The subtraction cannot wrap, since the message is known to hold a whole NotifyAliveWl. With
    // 20 bytes behind the structure, a devInfoSize of 20 is accepted and 21 is refused.
    if (alive.devInfoSize > size - sizeof(NotifyAliveWl)) {
        dbgOut("CCvxUpnpDeviceServer>>> notifyAlive |[ERROR] devInfoSize=%u past the message "
               "dwComSize=%u",
            alive.devInfoSize, size);
        return;
    }
    auto entry = std::make_unique<UpnpDeviceEntry>();
    entry->handle = newObjectHandle();
    entry->hClientFromMain = alive.hClientFromMain;
    entry->hCameraInsFromWl = alive.hCameraInsFromWl;
    entry->devInfo = alive.devInfo;
    entry->deviceInfo.assign(
        message + sizeof(NotifyAliveWl), message + sizeof(NotifyAliveWl) + alive.devInfoSize);
    // Kept aside because the entry is moved into the list before the reply needs its handle.
    const std::uint32_t entryHandle = entry->handle;
    {
        std::lock_guard<std::mutex> lock(devicesMutex_);
        devices_.push_back(std::move(entry));
    }
    // Clients get the message as it came, with the sender's own camera handle; the server's handle
    // goes only to the owner below. The lock is already released, so a slow send does not hold it.
    relay(message, size);
    CCvxClient* owner = findClient(alive.hClientFromMain);
    // Without a matching client the camera stays listed and just the reply is left out.
    if (owner != nullptr) {
        const NotifyAliveWlReply reply = {{sizeof(NotifyAliveWlReply), kKindNotifyAliveWlReply}, 0,
            alive.hCameraInsFromWl, entryHandle};
        owner->send(&reply, sizeof reply);
    }
}

void CCvxUpnpDeviceServer::notifyByebye(const std::uint8_t* message, std::uint32_t size)
{
    // The handle meant here is the server's own, as given in NotifyAliveWlReply.
    const std::uint32_t handle = readMessage<HandleMessage>(message).handle;
    {
        std::lock_guard<std::mutex> lock(devicesMutex_);
        const auto found = std::find_if(devices_.begin(), devices_.end(),
            [handle](const auto& entry) { return entry->handle == handle; });
        if (found != devices_.end()) {
            devices_.erase(found);
        }
    }
    // Relayed even when no camera had that handle.
    relay(message, size);
    dbgOut("CCvxUpnpDeviceServer>>> notifyByebye |  cameras=%zu", devices_.size());
}

void CCvxUpnpDeviceServer::answerList(std::uint32_t handle)
{
    CCvxClient* client = findClient(handle);
    if (client == nullptr) {
        return;
    }
    // One message goes out per camera, so an empty list sends nothing.
    for (const auto& entry : devices_) {
        // Each answer has the same fixed size, zero-filled behind the fields. devInfoSize is 0
        // because the variable device information is not included, and the camera is named by the
        // server's handle.
        std::uint8_t answer[kListAnswerSize] = {};
        const NotifyAliveWl fields
            = {{kListAnswerSize, kKindNotifyAliveWl}, handle, entry->handle, entry->devInfo, 0};
        std::memcpy(answer, &fields, sizeof fields);
        client->send(answer, sizeof answer);
    }
}

void CCvxUpnpDeviceServer::relay(const std::uint8_t* message, std::uint32_t size)
{
    // Starts at 1, so the client at the front, the oldest still registered, is passed over, and a
    // lone client gets nothing. When the front one is removed, the next takes its place.
    for (std::size_t i = 1; i < clients_.size(); ++i) {
        clients_[i]->send(message, size);
    }
}

// The pointer still belongs to clients_ and is valid only until that client is removed.
CCvxClient* CCvxUpnpDeviceServer::findClient(std::uint32_t handle)
{
    for (const auto& client : clients_) {
        if (client->handle() == handle) {
            return client.get();
        }
    }
    return nullptr;
}

void CCvxUpnpDeviceServer::logClients() const
{
    dbgOut("CCvxUpnpDeviceServer>>> clients |  count=%zu", clients_.size());
    for (const auto& client : clients_) {
        dbgOut("CCvxUpnpDeviceServer>>> clients |  handle=0x%.8x name=%s", client->handle(),
            WideToUtf8(client->name()).c_str());
    }
}
