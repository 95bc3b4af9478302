/*
 * Receives messages from client processes over a slot, checks them, and serves each as a PTP
 * command, a file download or an upload on the shared camera connection. handleMessage hands every
 * accepted message to a commRecv handler, which answers through sendTo on the client's own sender.
 * File transfers run on one worker thread: a handler takes the peer's PTP access lock, fills
 * download_ or upload_, raises a request flag, and the worker releases the lock when the transfer
 * ends. clientsMutex_ guards the client tables and transferMutex_ the transfer state; where both
 * are held, clientsMutex_ is taken first.
 */
#include "upnp/channel/wsCCameraClientChannel.h"

#include "platform/TextEncoding.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/channel/ChannelMessages.h"
#include "upnp/log/dbgOut.h"
#include "upnp/server/DetectorMessages.h"
#include "upnp/server/ObjectHandle.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace upnp {

namespace {

constexpr std::uint32_t kReadTimeoutMs = 1000;
constexpr std::uint16_t kPtpGetObject = 0x1009;
constexpr std::uint16_t kPtpSendObject = 0x100D;
constexpr std::uint16_t kPtpOpenSessionCode = 0x1002;
constexpr std::uint16_t kPtpCloseSessionCode = 0x1003;

// Copies instead of casting because a field in a received buffer need not be aligned. There is no
// bounds check here: callers rely on minimumSize having been enforced, or on a length test of
// their own.
std::uint32_t u32At(const std::uint8_t* message, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, message + offset, sizeof value);
    return value;
}

// Gives the smallest length at which the fixed fields of a kind can be read. A handler that reads
// a further field needs its entry here raised with it; the first entry must also cover the 12
// bytes of header words plus kSlotNameBytes that commRecvCompatible4Wl copies. The default of 12
// covers size, kind and a client handle, which is also what lets the upload handler compute size -
// 12 without wrapping.
std::uint32_t minimumSize(std::uint32_t kind)
{
    switch (kind) {
    case kKindCompatible4Wl:
        return 272;
    case kKindPtpCommand:
        return 8 + sizeof(EscapeCmd);
    case kKindGetFileData:
        return 20;
    case kKindSendFileDataStart:
        return 32;
    case kKindWlDisStrictly:
    case kKindChangePacketSizeWl:
        return 16;
    default:
        return 12;
    }
}

// Rounds down and caps at 100, so 2000 of 2500 gives 80. An empty total counts as finished, which
// also avoids dividing by zero. The product is formed in 64 bits, so sizes that fit 32 bits cannot
// overflow it.
std::uint32_t percentOf(std::uint64_t done, std::uint64_t total)
{
    if (total == 0) {
        return 100;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(100, done * 100 / total));
}

// Uses the steady clock so that a change of the system time cannot distort the durations logged by
// endTransfer.
std::uint64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The worker starts running as soon as transferThread_ is initialised, and members are initialised
// in the order of their declaration, not of this list. The mutexes, flags and condition variable
// used by getFileDataThread must therefore be declared before it.
wsCCameraClientChannel::wsCCameraClientChannel(
    CameraChannelPeer& peer, std::wstring slotName, Timing timing)
    : peer_(peer)
    , slotName_(std::move(slotName))
    , timing_(timing)
    , transferThread_([this] { getFileDataThread(); })
{ }

// The order of shutdown matters. Handlers that may be blocked are released first, then reception
// ends, then clients are removed, which cancels their transfers, and only then is the worker told
// to stop and joined.
wsCCameraClientChannel::~wsCCameraClientChannel()
{
    {
        // closing_ frees a handler that waits in commRecvSendFileDataTrans for queue room, and
        // stopEvent_ frees one in commRecvWLDisStrictly. Both come before End_Recv, since a
        // handler left waiting would hold up the receiver.
        std::lock_guard<std::mutex> lock(transferMutex_);
        closing_ = true;
    }
    transferWake_.notify_all();
    Sync::SetEvent(stopEvent_);
    receiver_.End_Recv();
    {
        std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
        // Takes the first entry anew each round because removeClient erases from the map and would
        // invalidate an iterator kept across the call. The nested locking works because
        // clientsMutex_ is recursive.
        while (!clients_.empty()) {
            removeClient(clients_.begin()->first);
        }
    }
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        stop_ = true;
    }
    transferWake_.notify_all();
    transferThread_.join();
}

// The receiver keeps this object as the callback's context, so the object must stay alive until
// End_Recv in the destructor.
DetectorResult wsCCameraClientChannel::start()
{
    return receiver_.Start_Recv(slotName_, &mlSlotRecvNotificationCB, this);
}

std::size_t wsCCameraClientChannel::clientCount()
{
    std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
    return clients_.size();
}

// Counts bytes, not pieces. After a cancel the count includes the four bytes of the cancel code.
std::size_t wsCCameraClientChannel::uploadQueued()
{
    std::lock_guard<std::mutex> lock(transferMutex_);
    return uploadData_.size();
}

// Static so that it can serve as a plain callback; self is the channel passed to start. The
// handler runs inside this call, so a handler that waits also delays the return to the receiver.
std::uint32_t wsCCameraClientChannel::mlSlotRecvNotificationCB(std::uint32_t size, void* self)
{
    auto* channel = static_cast<wsCCameraClientChannel*>(self);
    std::vector<std::uint8_t> message(size);
    std::uint32_t read = 0;
    const DetectorResult result
        = channel->receiver_.Recv(message.data(), size, &read, kReadTimeoutMs);
    if (result != kResultOk) {
        dbgOut("wsCCameraClientChannel>>> mlSlotRecvNotificationCB |%s result=0x%.8x",
            result == kResultCancelled ? "[WARNING]" : "[FAILED]", result);
        return result;
    }
    channel->handleMessage(message.data(), read);
    return kResultOk;
}

// The gate for all handlers: they read fixed offsets without further checks, so nothing may reach
// them before these tests. The header must be present, the announced size must equal the bytes
// read, and the size must reach the minimum for its kind. For example, a get-file message of 16
// bytes is dropped because its kind needs 20.
void wsCCameraClientChannel::handleMessage(const std::uint8_t* message, std::uint32_t bytesRead)
{
    if (bytesRead < sizeof(ComHeader)) {
        dbgOut("wsCCameraClientChannel>>> handleMessage |[ERROR] short message read=%u", bytesRead);
        return;
    }
    const std::uint32_t size = u32At(message, 0);
    const std::uint32_t kind = u32At(message, 4);
    if (size != bytesRead || size < minimumSize(kind)) {
        dbgOut("wsCCameraClientChannel>>> handleMessage |[ERROR] dwComSize=%u read=%u kind=0x%.8x",
            size, bytesRead, kind);
        return;
    }
    switch (kind) {
    case kKindCompatible4Wl:
        commRecvCompatible4Wl(message);
        break;
    case kKindWlDisconnect:
        commRecvWlDisconnect(u32At(message, 8));
        break;
    case kKindPtpCommand:
        commRecvPtpCommand(message, size);
        break;
    case kKindGetFileData:
        commRecvGetFileData(message);
        break;
    case kKindGetFileDataCancel:
        commRecvGetFileDataCancel(u32At(message, 8));
        break;
    case kKindSendFileDataStart:
        commRecvSendFileDataStart(message, size);
        break;
    case kKindSendFileDataTrans:
        commRecvSendFileDataTrans(message, size);
        break;
    case kKindSendFileDataCancel:
        commRecvSendFileDataCancel(u32At(message, 8));
        break;
    case kKindWlDisStrictly:
        commRecvWLDisStrictly(message);
        break;
    case kKindChangePacketSizeWl:
        commRecvChangePacketSize(message);
        break;
    default:
        dbgOut("wsCCameraClientChannel>>> handleMessage |[WARNING] unexpected kind=0x%.8x", kind);
        break;
    }
}

// The answer holds only while the lock is held, so a client may vanish right after a true result.
// Callers cope because sendTo looks the handle up again. It must not be called with transferMutex_
// held, as that would reverse the lock order.
bool wsCCameraClientChannel::isClient(std::uint32_t client, const char* method)
{
    std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
    if (clients_.count(client) != 0) {
        return true;
    }
    dbgOut("wsCCameraClientChannel>>> %s |[ERROR] result=0x%.8x hClientFromWL=0x%.8x", method,
        kResultUnknownClient, client);
    return false;
}

// Holds clientsMutex_ through Send, so no other thread can remove the client and end its sender
// meanwhile. A failed send is taken as the loss of the client and removes it, which may cancel its
// transfer. Callers must not hold transferMutex_, since that removal locks it.
bool wsCCameraClientChannel::sendTo(std::uint32_t client, const void* message, std::uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end()) {
        return false;
    }
    const DetectorResult result = found->second->sender.Send(message, size, nullptr);
    if (result == kResultOk) {
        return true;
    }
    dbgOut("wsCCameraClientChannel>>> sendTo |[FAILED] result=0x%.8x hClientFromWL=0x%.8x", result,
        client);
    removeClient(client);
    return false;
}

bool wsCCameraClientChannel::sendResult(
    std::uint32_t client, std::uint32_t kind, std::uint32_t result)
{
    const std::uint32_t message[3] = {12, kind, result};
    return sendTo(client, message, sizeof message);
}

// Builds a 24-byte header followed by the data, so a piece of 1000 bytes makes a message of 1024.
// Without data only the header goes out, as in the first reply to a download.
bool wsCCameraClientChannel::sendTransferReply(std::uint32_t client, std::uint32_t kind,
    std::uint32_t result, std::uint32_t percent, std::uint64_t offset, const std::uint8_t* data,
    std::uint32_t len)
{
    const std::uint32_t dataBytes = data == nullptr ? 0 : len;
    std::vector<std::uint8_t> message(24 + dataBytes);
    const std::uint32_t fields[6] = {static_cast<std::uint32_t>(message.size()), kind, result,
        percent, static_cast<std::uint32_t>(offset), len};
    std::memcpy(message.data(), fields, sizeof fields);
    if (dataBytes != 0) {
        std::memcpy(message.data() + 24, data, dataBytes);
    }
    return sendTo(client, message.data(), static_cast<std::uint32_t>(message.size()));
}

// Unlinks the client first and notifies it afterwards. A second caller finds no entry and returns,
// so the disconnect notice is sent once. The notice goes directly through the sender, because
// sendTo would no longer find the client and its failure path leads back here.
void wsCCameraClientChannel::removeClient(std::uint32_t client)
{
    std::unique_ptr<Client> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
        const auto found = clients_.find(client);
        if (found == clients_.end()) {
            return;
        }
        // Ownership moves out before the erase, as the name and the sender are still needed below.
        removed = std::move(found->second);
        clients_.erase(found);
        clientNames_.erase(removed->name);
    }
    cleanupTransfers(client);
    const std::uint32_t notice[3] = {12, kKindChannelDisconnectNotice, kDisconnectNoticeResult};
    removed->sender.Send(notice, sizeof notice, nullptr);
    removed->sender.End_Send();
}

// Detaches a leaving client from its transfers without waiting for them. With client set to 0 the
// worker's next send finds nobody and the transfer ends. Callers may hold clientsMutex_ here,
// which fixes the order of the two mutexes.
void wsCCameraClientChannel::cleanupTransfers(std::uint32_t client)
{
    bool cancel = false;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        if (download_.client == client) {
            dbgOut("wsCCameraClientChannel>>> cleanup |  download of hClientFromWL=0x%.8x ends",
                client);
            download_.client = 0;
            cancel = true;
        }
        if (upload_.client == client) {
            dbgOut(
                "wsCCameraClientChannel>>> cleanup |  upload of hClientFromWL=0x%.8x ends", client);
            upload_.client = 0;
            upload_.end = true;
            // Wakes an upload that waits for data, so the camera comes free at once.
            const std::uint32_t code = kResultUploadCancelCode;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&code);
            uploadData_.insert(uploadData_.end(), bytes, bytes + sizeof code);
            cancel = true;
        }
    }
    // Called after transferMutex_ is released, and without the PTP access lock: the worker holds
    // that lock for the whole transfer, so waiting for it here would mean waiting for the very
    // transfer to be cancelled.
    if (cancel) {
        transferWake_.notify_all();
        peer_.cancelTransaction();
    }
}

void wsCCameraClientChannel::commRecvCompatible4Wl(const std::uint8_t* message)
{
    char name[kSlotNameBytes];
    std::memcpy(name, message + 12, sizeof name);
    // The name comes from the client and may fill the whole field, so termination is forced before
    // it is used as a string.
    name[sizeof name - 1] = '\0';
    const std::uint32_t version = u32At(message, 8);
    std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
    const auto existing = clientNames_.find(name);
    // A name can be registered once. A repeated request is refused, but the reply carries the
    // handle already given out and travels over the existing sender. If that send fails, sendTo
    // removes the old entry, so a later request under the same name can succeed.
    if (existing != clientNames_.end()) {
        const std::uint32_t reply[5]
            = {20, kKindCompatible4WlReply, kResultInvalidArg, kChannelVersion, existing->second};
        sendTo(existing->second, reply, sizeof reply);
        return;
    }
    auto client = std::make_unique<Client>();
    client->handle = newObjectHandle();
    client->version = version;
    client->name = name;
    // The client enters the tables only after its sender has opened. If opening fails there is no
    // way to reply, and the unregistered Client is simply destroyed.
    const DetectorResult opened = client->sender.Start_Send(name);
    if (opened != kResultOk) {
        dbgOut("wsCCameraClientChannel>>> commRecvCompatible4Wl |[FAILED] result=0x%.8x name=%s",
            opened, name);
        return;
    }
    const std::uint32_t handle = client->handle;
    clientNames_[client->name] = handle;
    clients_[handle] = std::move(client);
    DetectorResult result = kResultOk;
    // A differing version does not undo the registration: the client receives its handle together
    // with the mismatch result and the version understood here.
    if (version != kChannelVersion) {
        dbgOut("wsCCameraClientChannel>>> commRecvCompatible4Wl |[WARNING] version=0x%.8x "
               "understood=0x%.8x",
            version, kChannelVersion);
        result = kResultVersionMismatch;
    }
    const std::uint32_t reply[5] = {20, kKindCompatible4WlReply, result, kChannelVersion, handle};
    sendTo(handle, reply, sizeof reply);
}

// Removes the client after its own lookup, which logs a different result code from isClient. The
// lock is released in between, which does no harm because removeClient accepts a handle that is
// already gone.
void wsCCameraClientChannel::commRecvWlDisconnect(std::uint32_t client)
{
    {
        std::lock_guard<std::recursive_mutex> lock(clientsMutex_);
        if (clients_.count(client) == 0) {
            dbgOut("wsCCameraClientChannel>>> commRecvWlDisconnect |[ERROR] result=0x%.8x "
                   "hClientFromWL=0x%.8x",
                kResultClientNotFound, client);
            return;
        }
    }
    removeClient(client);
}

// Runs one PTP command synchronously under the access lock and, for a known client, replies in
// success and failure alike. Failures are told through the result field with no data attached.
void wsCCameraClientChannel::commRecvPtpCommand(const std::uint8_t* message, std::uint32_t size)
{
    EscapeCmd cmd;
    std::memcpy(&cmd, message + 8, sizeof cmd);
    if (!isClient(cmd.hClientFromWL, "commRecvPtpCommand")) {
        return;
    }
    // Cannot wrap, because minimumSize already requires the 8 header bytes and a full EscapeCmd.
    // Bounding InDatSize by this count keeps the copy of the request below inside the received
    // message.
    const std::uint32_t following = size - 8 - sizeof(EscapeCmd);
    DetectorResult result = kResultOk;
    if (cmd.InDatSize < kMinInDatSize || cmd.InDatSize > following
        || cmd.OutDatSize < kMinOutDatSize || cmd.OutDatSize > kMaxOutDatSize) {
        dbgOut("wsCCameraClientChannel>>> commRecvPtpCommand |[ERROR] InDatSize=%u "
               "OutDatSize=%u following=%u",
            cmd.InDatSize, cmd.OutDatSize, following);
        result = kResultInvalidArg;
    }
    std::vector<std::uint8_t> reply;
    std::uint32_t actual = 0;
    if (result == kResultOk) {
        std::vector<std::uint8_t> request(sizeof(EscapeCmd) + cmd.InDatSize);
        std::memcpy(request.data(), message + 8, request.size());
        // The EscapeCmdReply is placed 8 bytes into the buffer so that the message header can
        // later be written in place, without moving the returned data.
        reply.assign(8 + sizeof(EscapeCmdReply) + cmd.OutDatSize, 0);
        auto* escapeReply = reinterpret_cast<EscapeCmdReply*>(reply.data() + 8);
        result = peer_.lockPtpIpAccess(timing_.lockMs);
        if (result == kResultOk) {
            result = peer_.escape(reinterpret_cast<EscapeCmd*>(request.data()), escapeReply);
            // Two levels of failure are kept apart: a failing escape call shifts the peer's state,
            // while an error reported in dwWLError is only passed on to the client.
            if (result != kResultOk) {
                peer_.shiftState4Shutdown(result);
            } else {
                result = escapeReply->dwWLError;
                std::uint16_t code = 0;
                std::memcpy(&code, request.data() + sizeof(EscapeCmd), sizeof code);
                // Sessions belong to the instance: the client hears only that they succeeded.
                const bool session = code == kPtpOpenSessionCode || code == kPtpCloseSessionCode;
                actual = session ? 0 : std::min(escapeReply->actualSize, cmd.OutDatSize);
            }
            peer_.unlockPtpIpAccess();
        }
    }
    if (result != kResultOk) {
        actual = 0;
    }
    // The reply shrinks to 16 header bytes plus the data actually returned. The header's last two
    // words replace the first 8 bytes of the EscapeCmdReply, so its fields must have been read
    // before this point.
    reply.resize(16 + actual);
    const std::uint32_t fields[4]
        = {static_cast<std::uint32_t>(reply.size()), kKindPtpCommandReply, result, actual};
    std::memcpy(reply.data(), fields, sizeof fields);
    sendTo(cmd.hClientFromWL, reply.data(), static_cast<std::uint32_t>(reply.size()));
}

// Prepares a download and hands it to the worker. The PTP access lock is taken here but, once the
// request flag is raised, released by the worker, so the lock must permit release from another
// thread. Every earlier exit has to release it itself. Failing to get the lock, or a transSize of
// 0, ends the request with no reply.
void wsCCameraClientChannel::commRecvGetFileData(const std::uint8_t* message)
{
    const std::uint32_t client = u32At(message, 8);
    const std::uint32_t object = u32At(message, 12);
    const std::uint32_t transSize = u32At(message, 16);
    DetectorResult result = peer_.lockPtpIpAccess(timing_.lockMs);
    if (result != kResultOk) {
        dbgOut(
            "wsCCameraClientChannel>>> commRecvGetFileData |[FAILED] lock result=0x%.8x", result);
        return;
    }
    if (transSize == 0) {
        dbgOut("wsCCameraClientChannel>>> commRecvGetFileData |[ERROR] result=0x%.8x "
               "TransSize=%u",
            kResultInvalidArg, transSize);
        peer_.unlockPtpIpAccess();
        return;
    }
    {
        // The access lock guarantees that no transfer is using download_ while it is reset. The
        // client is entered before isClient is asked: a removal before the check makes it fail,
        // and a removal after it finds the entry in cleanupTransfers. With the steps swapped, a
        // removal between them would go unnoticed.
        std::lock_guard<std::mutex> lock(transferMutex_);
        download_ = Download{};
        download_.client = client;
        download_.object = object;
        download_.transSize = transSize;
    }
    if (!isClient(client, "commRecvGetFileData")) {
        std::lock_guard<std::mutex> lock(transferMutex_);
        download_.client = 0;
        peer_.unlockPtpIpAccess();
        return;
    }
    // No piece buffer is made larger than the cap: the client hears it as one that could not be
    // had.
    const bool oversized = transSize > kMaxTransSize;
    std::uint32_t objectSize = 0;
    if (oversized) {
        dbgOut("wsCCameraClientChannel>>> commRecvGetFileData |[ERROR] result=0x%.8x "
               "TransSize=%u",
            kResultOutOfMemory, transSize);
        result = kResultOutOfMemory;
    } else {
        std::vector<std::uint8_t> info(kObjectInfoSize);
        std::uint64_t length = 0;
        result = peer_.getObjectInfo(object, info.data(), info.size(), &length);
        if (result == kResultOk) {
            // The object's size is the 32-bit field at offset 8 of the PTP ObjectInfo dataset. A
            // dataset that is too short counts as size 0 and is refused like an empty object.
            objectSize = length >= kMinObjInfoSize ? u32At(info.data(), 8) : 0;
            if (objectSize == 0) {
                result = kResultEmptyObject;
            }
        }
    }
    if (result != kResultOk) {
        {
            std::lock_guard<std::mutex> lock(transferMutex_);
            download_.client = 0;
        }
        peer_.unlockPtpIpAccess();
        sendTransferReply(client, kKindGetFileDataReply, result, 0, 0, nullptr, 0);
        if (oversized) {
            sendResult(client, kKindGetFileDataEnd, result);
        }
        return;
    }
    {
        std::unique_lock<std::mutex> lock(transferMutex_);
        download_.objectSize = objectSize;
        // Cleared under the same lock that raises the request, so a value left from the previous
        // download cannot satisfy the wait below.
        downloadStarted_ = false;
        downloadRequested_ = true;
        transferWake_.notify_all();
        // A timeout only logs a warning and the success reply still goes out, as the request is
        // already with the worker. A failure to start the download reaches the client later, in
        // the end message.
        if (!transferWake_.wait_for(lock, std::chrono::milliseconds(timing_.downloadStartMs),
                [this] { return downloadStarted_ || stop_; })) {
            dbgOut("wsCCameraClientChannel>>> commRecvGetFileData |[WARNING] download not "
                   "started yet");
        }
        if (stop_) {
            result = kResultFailed;
        }
    }
    sendTransferReply(client, kKindGetFileDataReply, result, 0, 0, nullptr, 0);
    {
        // Set only after the reply has been sent, because the worker holds back all pieces and the
        // end message until it sees this flag.
        std::lock_guard<std::mutex> lock(transferMutex_);
        download_.firstReplySent = true;
    }
    transferWake_.notify_all();
}

// Cancels only a download owned by the calling client. The flag stops the worker between pieces,
// while cancelTransaction is meant for a read in progress; the flag is set first so that the
// worker finds it when it next looks.
void wsCCameraClientChannel::commRecvGetFileDataCancel(std::uint32_t client)
{
    if (!isClient(client, "commRecvGetFileDataCancel")) {
        return;
    }
    bool runs = false;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        runs = download_.client == client;
        if (runs) {
            download_.cancel = true;
        }
    }
    if (!runs) {
        dbgOut("wsCCameraClientChannel>>> commRecvGetFileDataCancel |[ERROR] result=0x%.8x",
            kResultInvalidArg);
        return;
    }
    peer_.cancelTransaction();
    transferWake_.notify_all();
}

// Announces the object to the camera, opens the data phase and hands the upload to the worker. The
// access lock stays held throughout, because in PTP SendObject must follow its SendObjectInfo in
// the same session. As with downloads, the worker releases the lock after a successful start and
// this method releases it on every other path.
void wsCCameraClientChannel::commRecvSendFileDataStart(
    const std::uint8_t* message, std::uint32_t size)
{
    const std::uint32_t client = u32At(message, 8);
    const std::uint32_t storage = u32At(message, 12);
    const std::uint32_t parent = u32At(message, 16);
    const std::uint32_t transSize = u32At(message, 20);
    const std::uint32_t infoSize = u32At(message, 28);
    DetectorResult result = peer_.lockPtpIpAccess(timing_.lockMs);
    if (result != kResultOk) {
        dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataStart |[FAILED] lock "
               "result=0x%.8x",
            result);
        return;
    }
    if (transSize == 0) {
        dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataStart |[ERROR] result=0x%.8x "
               "TransSize=%u",
            kResultInvalidArg, transSize);
        peer_.unlockPtpIpAccess();
        return;
    }
    // Subtracting 32 cannot wrap because minimumSize requires that much. This test also guards the
    // read at offset 40 below, which is the size field at offset 8 of the ObjectInfo that begins
    // at 32.
    const bool infoFits = infoSize >= kMinObjInfoSize && infoSize <= size - 32;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        // Entered before the isClient check for the same reason as in commRecvGetFileData. The
        // queue is cleared too, since a cancelled upload can leave data or a cancel code in it.
        upload_ = Upload{};
        upload_.end = false;
        upload_.client = client;
        upload_.pieceSize = transSize;
        upload_.toWrite = infoFits ? u32At(message, 40) : 0;
        uploadData_.clear();
    }
    if (!isClient(client, "commRecvSendFileDataStart")) {
        std::lock_guard<std::mutex> lock(transferMutex_);
        upload_ = Upload{};
        peer_.unlockPtpIpAccess();
        return;
    }
    std::uint32_t replies[3] = {};
    if (!infoFits) {
        dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataStart |[ERROR] ObjInfoSize=%u "
               "dwComSize=%u",
            infoSize, size);
        result = kResultInvalidArg;
    } else if (transSize > kMaxTransSize) {
        // As for a download: a piece above the cap is a buffer that could not be had.
        dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataStart |[ERROR] result=0x%.8x "
               "TransSize=%u",
            kResultOutOfMemory, transSize);
        result = kResultOutOfMemory;
    } else {
        result = peer_.sendObjectInfo(storage, parent, message + 32, infoSize, replies);
    }
    if (result == kResultOk) {
        PtpInData in{};
        in.operationCode = kPtpSendObject;
        in.nextPhase = kPtpPhaseDataOut;
        std::uint32_t toWrite = 0;
        {
            std::lock_guard<std::mutex> lock(transferMutex_);
            toWrite = static_cast<std::uint32_t>(upload_.toWrite);
            upload_.newObject = replies[2];
        }
        result = peer_.sendRequest(&in, toWrite);
        if (result != kResultOk) {
            peer_.shiftState4Shutdown(result);
        }
    }
    // The third response parameter of SendObjectInfo is the handle of the new object. It is passed
    // to the client even before any data is written.
    const std::uint32_t reply[4] = {16, kKindSendFileDataStartReply, result, replies[2]};
    const bool sent = sendTo(client, reply, sizeof reply);
    std::lock_guard<std::mutex> lock(transferMutex_);
    // If the reply failed, the client has been removed and cleanupTransfers has already cancelled
    // the open transaction, so only the state and the access lock remain to be given back.
    if (result != kResultOk || !sent) {
        upload_ = Upload{};
        peer_.unlockPtpIpAccess();
        return;
    }
    // Raised after the start reply was sent, so that the worker's replies and end message cannot
    // overtake it.
    uploadRequested_ = true;
    transferWake_.notify_all();
}

// The caller must hold transferMutex_. Whether the client is known is passed in, because asking
// isClient here would take clientsMutex_ second and reverse the lock order.
DetectorResult wsCCameraClientChannel::uploadPieceRefusal(bool known, std::uint32_t client) const
{
    if (!known) {
        return kResultUnknownClient;
    }
    if (upload_.client != client) {
        return kResultInvalidArg;
    }
    return upload_.end ? kResultCancelled : kResultOk;
}

// Queues one piece for the worker and blocks while the queue is too full. Blocking inside the
// receive callback is what slows the client down. The worker wakes this wait each time it removes
// a piece and when the transfer is over.
void wsCCameraClientChannel::commRecvSendFileDataTrans(
    const std::uint8_t* message, std::uint32_t size)
{
    const std::uint32_t client = u32At(message, 8);
    const bool known = isClient(client, "commRecvSendFileDataTrans");
    std::unique_lock<std::mutex> lock(transferMutex_);
    DetectorResult refused = uploadPieceRefusal(known, client);
    // The object's announced size bounds what a client may send.
    const std::uint64_t room = upload_.toWrite - upload_.received;
    // Limits the piece to what the announced size still allows. With 2500 announced and 2000
    // received, a piece of 1000 is cut to 500 and the rest is dropped with a warning. As received
    // grows only by taken, room cannot wrap below zero.
    const std::uint32_t taken
        = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - 12, room));
    if (refused == kResultOk) {
        // The announced size is the client's own word: what waits for the camera stays within a
        // few pieces, and the client's next message stays unread while this piece waits for
        // room. One piece is always taken, whatever its size.
        const std::uint64_t most = std::uint64_t{upload_.pieceSize} * kQueuedPieces;
        // With a limit of 4000 and 3500 bytes queued, a piece of 1000 waits until 3000 or fewer
        // remain. The test for an empty queue lets in a piece larger than the limit, which would
        // otherwise wait forever.
        const auto fits = [&] { return uploadData_.empty() || uploadData_.size() + taken <= most; };
        transferWake_.wait(lock,
            [&] { return closing_ || uploadPieceRefusal(true, client) != kResultOk || fits(); });
        // The state must be judged again, since the wait released the mutex and the upload may
        // have been cancelled or finished meanwhile. If the wait ended through closing_ with still
        // no room, the piece is refused.
        refused = uploadPieceRefusal(true, client);
        if (refused == kResultOk && !fits()) {
            refused = kResultCancelled;
        }
    }
    if (refused != kResultOk) {
        dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataTrans |[ERROR] result=0x%.8x "
               "hClientFromWL=0x%.8x",
            refused, client);
        upload_.end = true;
        if (refused == kResultCancelled) {
            // The upload's own client goes on after a refusal: its piece ends the waiting upload.
            upload_.pieceRefused = true;
            transferWake_.notify_all();
        }
        return;
    }
    if (taken < size - 12) {
        dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataTrans |[WARNING] beyond the object "
               "size, dropped=%u hClientFromWL=0x%.8x",
            size - 12 - taken, client);
    }
    uploadData_.insert(uploadData_.end(), message + 12, message + 12 + taken);
    upload_.received += taken;
    transferWake_.notify_all();
}

void wsCCameraClientChannel::commRecvSendFileDataCancel(std::uint32_t client)
{
    if (!isClient(client, "commRecvSendFileDataCancel")) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        if (upload_.client != client) {
            dbgOut("wsCCameraClientChannel>>> commRecvSendFileDataCancel |[ERROR] result=0x%.8x",
                kResultInvalidArg);
            return;
        }
        upload_.end = true;
        const std::uint32_t code = kResultUploadCancelCode;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&code);
        // The code only makes the queue non-empty, which wakes the worker. The worker tests
        // upload_.end before it takes any bytes, so the code is not written to the camera as file
        // data.
        uploadData_.insert(uploadData_.end(), bytes, bytes + sizeof code);
    }
    peer_.cancelTransaction();
    transferWake_.notify_all();
}

// Asks for a shutdown and waits until the named event reports it done, up to strictEventMs. The
// reply is success even when the wait times out or is cut short; only a request value other than 1
// gives an error.
void wsCCameraClientChannel::commRecvWLDisStrictly(const std::uint8_t* message)
{
    const std::uint32_t client = u32At(message, 8);
    if (!isClient(client, "commRecvWLDisStrictly")) {
        return;
    }
    DetectorResult result = u32At(message, 12) == 1 ? kResultOk : kResultInvalidArg;
    if (result == kResultOk) {
        peer_.notifyShutdown();
        char part[600];
        std::snprintf(part, sizeof part, "NORVA-OXALIB-%s-%.8x",
            WideToUtf8(peer_.internalDeviceName()).c_str(), peer_.cameraInsFromMain());
        std::string name = part;
        // A backslash in a kernel object name separates the namespace prefix, so those in the
        // device name are replaced. The prefix is added afterwards to keep its own: device a\b
        // with number 0x1a gives a name that ends in a-b-0000001a.
        std::replace(name.begin(), name.end(), '\\', '-');
        Sync::SyncHandle done = Sync::OpenEvent(ObjectName(Utf8ToWide("Global\\" + name)));
        if (done) {
            // The end of the instance ends the wait: the receiver, and the instance's end with
            // it, would otherwise wait for a peer that never completes the shutdown.
            const std::uint32_t woken
                = Sync::WaitForObjects({done, stopEvent_}, false, timing_.strictEventMs);
            if (woken != Sync::kWaitObject0) {
                dbgOut("wsCCameraClientChannel>>> commRecvWLDisStrictly |[WARNING] result=0x%.8x",
                    woken == Sync::kWaitObject0 + 1 ? kResultCancelled : kResultTimeout);
            }
        } else {
            dbgOut("wsCCameraClientChannel>>> commRecvWLDisStrictly |  camera already shut down");
        }
    }
    sendResult(client, kKindWlDisStrictlyReply, result);
}

// The result field judges only the requested value, which may be at most 0x80000000. When the
// access lock is not obtained or the change fails, the client sees this from an actual size of 0.
void wsCCameraClientChannel::commRecvChangePacketSize(const std::uint8_t* message)
{
    const std::uint32_t client = u32At(message, 8);
    if (!isClient(client, "commRecvChangePacketSize")) {
        return;
    }
    const std::uint32_t wanted = u32At(message, 12);
    const DetectorResult result = wanted > 0x80000000u ? kResultInvalidArg : kResultOk;
    std::uint32_t actual = 0;
    if (result == kResultOk && peer_.lockPtpIpAccess(timing_.lockMs) == kResultOk) {
        if (const DetectorResult changed = peer_.changePacketSize(wanted, &actual);
            changed != kResultOk) {
            peer_.shiftState4Shutdown(changed);
            actual = 0;
        }
        peer_.unlockPtpIpAccess();
    }
    const std::uint32_t reply[4] = {16, kKindChangePacketSizeWlReply, result, actual};
    sendTo(client, reply, sizeof reply);
}

// Serves one transfer at a time. Every request arrives with the PTP access lock already held, so
// an upload and a download cannot be pending together, and each turn of the loop must release that
// lock exactly once.
void wsCCameraClientChannel::getFileDataThread()
{
    for (;;) {
        bool isDownload = false;
        {
            std::unique_lock<std::mutex> lock(transferMutex_);
            transferWake_.wait(
                lock, [this] { return stop_ || downloadRequested_ || uploadRequested_; });
            if (stop_) {
                // A request that was raised but not yet taken up still owns the access lock. One
                // that has run has cleared its flag and released the lock below, so nothing is
                // released twice.
                if (downloadRequested_ || uploadRequested_) {
                    peer_.unlockPtpIpAccess();
                }
                return;
            }
            isDownload = downloadRequested_;
            (isDownload ? downloadRequested_ : uploadRequested_) = false;
        }
        if (isDownload) {
            getFileDataThread_runGetObject();
        } else {
            getFileDataThread_runSendObject();
        }
        {
            // The owner is cleared before the access lock is released. In the opposite order a
            // waiting handler could enter its client first, and this line would then wipe out the
            // new transfer's owner.
            std::lock_guard<std::mutex> lock(transferMutex_);
            (isDownload ? download_.client : upload_.client) = 0;
        }
        // A piece held for room belongs to an upload that is over.
        transferWake_.notify_all();
        peer_.unlockPtpIpAccess();
    }
}

// Requests the object, waits for the handler's first reply, then reads and forwards piece by
// piece. The data phase is either read to its end and followed by the response, or cancelled, so
// that the connection is ready for the next command.
DetectorResult wsCCameraClientChannel::getFileDataThread_runGetObject()
{
    const std::uint64_t startMs = nowMs();
    Download job;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        job = download_;
    }
    PtpInData in{};
    in.operationCode = kPtpGetObject;
    in.parameters[0] = job.object;
    in.parameterCount = 1;
    in.nextPhase = kPtpPhaseDataIn;
    DetectorResult result = peer_.sendRequest(&in, 0);
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        // Set even when the request failed, since the handler only needs to know that the attempt
        // has been made.
        downloadStarted_ = true;
    }
    transferWake_.notify_all();
    std::vector<std::uint8_t> piece;
    bool completed = false;
    std::uint64_t remaining = 0;
    if (result != kResultOk) {
        dbgOut("wsCCameraClientChannel>>> runGetObject |[FAILED] GetObject result=0x%.8x", result);
        peer_.shiftState4Shutdown(result);
    } else {
        result = peer_.isReadData(&remaining);
        if (result != kResultOk) {
            peer_.shiftState4Shutdown(result);
            if (result != kResultCancelled) {
                peer_.cancelTransaction();
            }
        } else {
            try {
                piece.resize(job.transSize);
            } catch (const std::bad_alloc&) {
                dbgOut("wsCCameraClientChannel>>> runGetObject |[FAILED] result=0x%.8x",
                    kResultOutOfMemory);
                result = kResultOutOfMemory;
                peer_.cancelTransaction();
            }
        }
    }
    // The pieces follow the handler's first reply, so the client reads them in order.
    {
        std::unique_lock<std::mutex> lock(transferMutex_);
        transferWake_.wait(lock, [this] { return download_.firstReplySent || stop_; });
    }
    std::uint64_t delivered = 0;
    // The length reported by isReadData drives the loop, while objectSize serves only for the
    // percentage. For 2500 bytes and a transSize of 1000 the reads ask for 1000, 1000 and 500.
    while (result == kResultOk && remaining > 0) {
        std::uint32_t client = 0;
        {
            std::lock_guard<std::mutex> lock(transferMutex_);
            if (stop_) {
                result = systemResult(0);
                peer_.cancelTransaction();
                break;
            }
            // No cancelTransaction is needed here, because commRecvGetFileDataCancel calls it
            // after setting the flag.
            if (download_.cancel) {
                result = kResultCancelled;
                break;
            }
            // Read anew for each piece: after a removal it is 0, the send below fails, and the
            // download stops.
            client = download_.client;
        }
        const std::uint64_t wanted = std::min<std::uint64_t>(job.transSize, remaining);
        std::uint64_t actual = 0;
        result = peer_.readData(piece.data(), wanted, &actual);
        if (result != kResultOk) {
            peer_.shiftState4Shutdown(result);
            if (result != kResultCancelled) {
                peer_.cancelTransaction();
            }
            break;
        }
        if (actual == 0) {
            // The camera ended the data phase early: its response tells why.
            completed = true;
            break;
        }
        // A count above the buffer's requested part cannot be trusted as a length for the reply,
        // so the transfer is given up before the data is used.
        if (actual > wanted) {
            result = kResultFailed;
            peer_.cancelTransaction();
            break;
        }
        const std::uint64_t before = delivered;
        delivered += actual;
        if (!sendTransferReply(client, kKindGetFileDataReply, 0,
                percentOf(delivered, job.objectSize), before, piece.data(),
                static_cast<std::uint32_t>(actual))) {
            dbgOut("wsCCameraClientChannel>>> runGetObject |[FAILED] piece not delivered");
            result = kResultFailed;
            peer_.cancelTransaction();
            break;
        }
        remaining -= actual;
        completed = remaining == 0;
    }
    if (result == kResultOk && completed) {
        result = receiveTransferResponse();
    }
    endTransfer(result == kResultCancelled ? "GetFileData Canceled" : "GetFileData Completed",
        startMs, kKindGetFileDataEnd, download_.client, result);
    return result;
}

// Takes queued pieces, writes them to the camera and confirms each to the client. The buffer
// allocated here is bounded because commRecvSendFileDataStart refuses piece sizes above
// kMaxTransSize.
DetectorResult wsCCameraClientChannel::getFileDataThread_runSendObject()
{
    const std::uint64_t startMs = nowMs();
    std::uint32_t pieceSize = 0;
    std::uint64_t toWrite = 0;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        pieceSize = upload_.pieceSize;
        toWrite = upload_.toWrite;
    }
    std::vector<std::uint8_t> piece(pieceSize);
    DetectorResult result = kResultOk;
    std::uint64_t written = 0;
    while (written < toWrite) {
        std::uint32_t client = 0;
        {
            std::unique_lock<std::mutex> lock(transferMutex_);
            // Wakes for data, a refused piece or the stop of the channel. If none comes within
            // uploadDataMs the upload fails, so a silent client cannot hold the camera
            // indefinitely.
            const bool woken
                = transferWake_.wait_for(lock, std::chrono::milliseconds(timing_.uploadDataMs),
                    [this] { return stop_ || !uploadData_.empty() || upload_.pieceRefused; });
            if (!woken || stop_) {
                result = kResultFailed;
                break;
            }
            // Must come before the queue is read, as after a cancel the queue may hold the cancel
            // code instead of file data.
            if (upload_.end) {
                result = kResultCancelled;
                break;
            }
            pieceSize
                = static_cast<std::uint32_t>(std::min<std::uint64_t>(pieceSize, toWrite - written));
            // Only whole pieces are written, the last one being the remainder. A client that
            // announced pieces of 1000 but has only 600 bytes queued at this point, with more than
            // that still to write, fails the upload; partial pieces are not gathered.
            if (uploadData_.size() < pieceSize) {
                result = kResultFailed;
                break;
            }
            std::copy_n(uploadData_.begin(), pieceSize, piece.begin());
            uploadData_.erase(uploadData_.begin(), uploadData_.begin() + pieceSize);
            client = upload_.client;
        }
        // A piece held for room may come in now.
        transferWake_.notify_all();
        std::uint64_t actual = 0;
        result = peer_.writeData(piece.data(), pieceSize, &actual);
        if (result != kResultOk) {
            peer_.shiftState4Shutdown(result);
            break;
        }
        if (actual != pieceSize) {
            result = kResultFailed;
            break;
        }
        written += pieceSize;
        // Confirms the piece with its percentage, start offset and length. For 2500 bytes in
        // pieces of 1000, the second confirmation carries 80, 1000 and 1000.
        const std::uint32_t reply[6]
            = {24, kKindSendFileDataTransReply, 0, percentOf(written, toWrite),
                static_cast<std::uint32_t>(written - pieceSize), pieceSize};
        if (!sendTo(client, reply, sizeof reply)) {
            result = kResultFailed;
            break;
        }
    }
    // Decides by the bytes written, not by result. A cut-off data phase is cancelled, except after
    // kResultCancelled, as the client's cancel and its removal call cancelTransaction themselves.
    // If only the confirmation of the last piece failed, the camera has all the data, so its
    // response is still read and replaces that failure.
    if (written < toWrite) {
        if (result != kResultCancelled) {
            peer_.cancelTransaction();
        }
    } else {
        result = receiveTransferResponse();
    }
    endTransfer("SendFileData Completed", startMs, kKindSendFileDataEnd, upload_.client, result);
    return result;
}

// Collects the response that closes a PTP transaction. A failure to receive it shifts the peer's
// state; a refusal by the camera is only translated into a result.
DetectorResult wsCCameraClientChannel::receiveTransferResponse()
{
    PtpOutData out{};
    const DetectorResult result = peer_.receiveResponse(&out);
    if (result != kResultOk) {
        peer_.shiftState4Shutdown(result);
        return result;
    }
    return out.responseCode == kPtpResponseOk ? kResultOk : ptpResult(out.responseCode);
}

// Takes client by reference so that it is read under transferMutex_ here and not at the call,
// where a removal could be changing it. If the client has left, the value is 0 and the end message
// finds no receiver. It must run before getFileDataThread clears the owner.
void wsCCameraClientChannel::endTransfer(const char* what, std::uint64_t startMs,
    std::uint32_t kind, const std::uint32_t& client, DetectorResult result)
{
    const std::uint64_t totalMs = nowMs() - startMs;
    dbgOut("wsCCameraClientChannel>>> endTransfer |  %s!! >>>>>>>> total time %llums(%llus) "
           "result=0x%.8x",
        what, static_cast<unsigned long long>(totalMs),
        static_cast<unsigned long long>(totalMs / 1000), result);
    std::uint32_t to = 0;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        to = client;
    }
    sendResult(to, kind, result);
}

}  // namespace upnp
