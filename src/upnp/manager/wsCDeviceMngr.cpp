/*
 * Connects the camera detector to the main device server over mailslots and owns one instance per
 * connected camera, keyed by UDN text. init() performs a handshake whose reply becomes mainLink_;
 * without that link, device notifications are dropped. An arriving camera is connected, announced
 * and kept once the server has replied, and a departing one is signed off and released. Replies
 * come in on the receive callback, wait in replies_ and are picked up by waitReply on the thread
 * that sent the request. Separate mutexes guard the sender with its link, the cameras, the replies
 * and the user name, and no method here locks two of them together.
 */
#include "upnp/manager/wsCDeviceMngr.h"

#include "platform/Guid.h"
#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"
#include "upnp/server/ObjectHandle.h"
#include "upnp/server/PeerRights.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace upnp {

namespace {

// Longest wait for the callback to read a message that has been reported to it.
constexpr std::uint32_t kReadTimeoutMs = 1000;
// Replies above this size are dropped by handleMessage instead of being queued.
constexpr std::uint32_t kMaxReplySize = 1568;
constexpr std::uint32_t kPowerEvent = 13;
constexpr std::uint32_t kSessionChange = 14;
constexpr std::uint32_t kResultUnknownControl = 0x200007;

// Kinds that end or steer the detector: only from its own user or root.
bool isControlKind(std::uint32_t kind)
{
    // These are the same kinds that handleMessage acts on. A new case there also needs an entry
    // here, or any sender can trigger it, and one in minimumSize if it reads more than the header.
    return kind == kKindForcedEnd || kind == kKindCompatible4MainWl || kind == kKindMainDisconnectWl
        || kind == kKindNotifyServiceControlCode || kind == kKindCompatible4MainWlReply
        || kind == kKindNotifyAliveWlReply;
}

// Smallest size handleMessage accepts for a kind, so that reading the matching structure stays
// inside the received bytes. A kKindMainDisconnectWl message of 8 bytes, for example, is dropped
// because HandleMessage holds a handle behind its 8-byte header.
std::uint32_t minimumSize(std::uint32_t kind)
{
    switch (kind) {
    case kKindCompatible4MainWl:
        return sizeof(Compatible4MainWl);
    case kKindCompatible4MainWlReply:
        return sizeof(Compatible4MainWlReply);
    case kKindNotifyAliveWlReply:
        return sizeof(NotifyAliveWlReply);
    case kKindMainDisconnectWl:
        return sizeof(HandleMessage);
    case kKindNotifyServiceControlCode:
        return sizeof(NotifyServiceControlCode);
    default:
        return sizeof(ComHeader);
    }
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
            [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace

// Only stores the environment and draws a handle for this manager; nothing is opened until init().
wsCDeviceMngr::wsCDeviceMngr(Environment environment)
    : env_(std::move(environment))
    , identity_(newObjectHandle())
{ }

// exit() returns at once when it has already run or init() was never called, so an earlier
// explicit call does no harm.
wsCDeviceMngr::~wsCDeviceMngr()
{
    exit();
}

// Returns 1 when attached and 0 on failure. What was opened before a failure stays open until
// exit(), which the destructor calls.
int wsCDeviceMngr::init()
{
    // A valid stopEvent_ also marks that there is something to tear down: exit() does nothing
    // while it is empty.
    stopEvent_ = Sync::CreateEvent(true, false);
    if (!stopEvent_) {
        dbgOut("wsCDeviceMngr>>> init |[FAILED] stop event");
        return 0;
    }
    shutdownMutex_ = Sync::OpenMutex(ObjectName(env_.shutdownMutex));
    if (!shutdownMutex_) {
        dbgOut("wsCDeviceMngr>>> init |[FAILED] main server is not running (no %s)",
            WideToUtf8(env_.shutdownMutex).c_str());
        return 0;
    }
    // Receiving starts before the request is sent, because the server's answer comes back through
    // this slot. A failure is only logged; the handshake then decides whether init() succeeds.
    if (receiver_.Start_Recv(env_.recvSlot, &mlSlotRecvNotificationCB, this) != kResultOk) {
        dbgOut("wsCDeviceMngr>>> init |[FAILED] receiving slot");
    }
    {
        std::lock_guard<std::mutex> lock(senderMutex_);
        sender_ = std::make_unique<caCMlSlotSendEx>();
        if (sender_->Start_Send(std::wstring_view(env_.serverSlot)) != kResultOk) {
            dbgOut("wsCDeviceMngr>>> init |[FAILED] sender to the device server");
        }
    }
    Compatible4MainWl request{};
    request.header = {sizeof request, kKindCompatible4MainWl};
    request.WlVer = kWlVersion;
    const std::string slot = WideToUtf8(env_.recvSlot);
    // At most kSlotNameBytes - 1 bytes are copied into the zeroed request, so the name keeps a
    // terminating zero and a longer one is cut.
    std::memcpy(request.WlMailSlotName, slot.data(), std::min(slot.size(), kSlotNameBytes - 1));
    if (sendToServer(&request, sizeof request) != kResultOk) {
        return 0;
    }
    std::vector<std::uint8_t> reply;
    if (waitReply(kKindCompatible4MainWlReply, &reply) != kResultOk) {
        return 0;
    }
    {
        // From here attached() is true. The link is stored before the detector starts, since
        // notifications that come earlier would be ignored.
        std::lock_guard<std::mutex> lock(senderMutex_);
        mainLink_ = readMessage<Compatible4MainWlReply>(reply.data());
    }
    if (env_.startDetector && !env_.startDetector(*this)) {
        dbgOut("wsCDeviceMngr>>> init |[FAILED] result=0x%.8x", kResultOutOfMemory);
        return 0;
    }
    dbgOut("wsCDeviceMngr>>> init |  started");
    return 1;
}

// Blocks until stop() is called or the main server's mutex is obtained. It does not tear anything
// down; that is left to exit().
void wsCDeviceMngr::mainLoop()
{
    const std::uint32_t woken
        = Sync::WaitForObjects({stopEvent_, shutdownMutex_}, false, kMailslotWaitForever);
    Sync::ReleaseMutex(shutdownMutex_);
    // kWaitObject0 stands for the first handle in the list, stopEvent_. Any other result counts as
    // the end of the server.
    if (woken != Sync::kWaitObject0) {
        dbgOut("wsCDeviceMngr>>> mainLoop |  main server shut down or ended (0x%.8x); the "
               "detector ends too",
            woken);
        stop();
    }
}

// Asks for the end without releasing anything, so it can run on the receive callback, as it does
// for a forced end. Nothing here clears stopping_ again, so a stopped manager cannot pass the
// handshake in init() a second time.
void wsCDeviceMngr::stop()
{
    stopping_ = true;
    Sync::SetEvent(stopEvent_);
    repliesWake_.notify_all();
}

// Tears down in a fixed order: the detector first, so that it delivers no new cameras, then the
// instances, the link to the server, the receiving slot and the sender.
void wsCDeviceMngr::exit()
{
    if (!stopEvent_) {
        return;
    }
    stop();
    if (env_.stopDetector) {
        env_.stopDetector();
    }
    // The map is swapped out so that the instances, which close their cameras when destroyed, go
    // without camerasMutex_ being held.
    std::map<std::wstring, std::unique_ptr<CameraInstanceLink>> cameras;
    {
        std::lock_guard<std::mutex> lock(camerasMutex_);
        cameras.swap(cameras_);
    }
    cameras.clear();
    {
        std::lock_guard<std::mutex> lock(senderMutex_);
        // The disconnect message needs the client handle from the link, so it is sent before
        // mainLink_ is cleared, and it is left out when there was no link.
        if (mainLink_ && sender_) {
            const HandleMessage bye
                = {{sizeof bye, kKindMainDisconnectWl}, mainLink_->hClientFromMain};
            if (sender_->Send(&bye, sizeof bye, nullptr) != kResultOk) {
                dbgOut("wsCDeviceMngr>>> exit |[FAILED] MAIN_DISCONNECT_WL");
            }
        }
        mainLink_.reset();
    }
    // Called without senderMutex_, which a running callback may be waiting for in handleMessage.
    receiver_.End_Recv();
    {
        // The sender goes after receiving has ended, because a compatibility request arriving
        // until then would create a new one.
        std::lock_guard<std::mutex> lock(senderMutex_);
        sender_.reset();
    }
    stopEvent_.Close();
    // The wait of 0 does not block. A timeout means another owner holds the mutex and there is
    // nothing to give back; after other results it is released before the handle closes.
    if (shutdownMutex_ && Sync::WaitForObject(shutdownMutex_, 0) != Sync::kWaitTimeout) {
        Sync::ReleaseMutex(shutdownMutex_);
    }
    shutdownMutex_.Close();
}

// True from a completed handshake, started by either side, until a disconnect message or exit().
bool wsCDeviceMngr::attached()
{
    std::lock_guard<std::mutex> lock(senderMutex_);
    return mainLink_.has_value();
}

std::size_t wsCDeviceMngr::cameraCount()
{
    std::lock_guard<std::mutex> lock(camerasMutex_);
    return cameras_.size();
}

// Holds senderMutex_ while sending, so messages from different threads go out one at a time. Code
// that already holds this mutex must use sender_ directly, as serviceControl does, or it would
// deadlock. Without a sender the result is kResultFailed.
DetectorResult wsCDeviceMngr::sendToServer(const void* message, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(senderMutex_);
    const DetectorResult result = sender_ ? sender_->Send(message, size, nullptr) : kResultFailed;
    if (result != kResultOk) {
        dbgOut("wsCDeviceMngr>>> sendToServer |[FAILED] result=0x%.8x", result);
    }
    return result;
}

// Waits for a reply of the given kind and returns the error code it carries; the message is handed
// over even when that code is not 0. It must not run on the receive callback, which is what fills
// replies_. Each dropped message starts a new wait of replyWaitMs, so the total can be longer than
// that.
DetectorResult wsCDeviceMngr::waitReply(std::uint32_t kind, std::vector<std::uint8_t>* reply)
{
    std::unique_lock<std::mutex> lock(repliesMutex_);
    for (;;) {
        const bool woken = repliesWake_.wait_for(lock, std::chrono::milliseconds(env_.replyWaitMs),
            [this] { return stopping_.load() || !replies_.empty(); });
        // Checked before the queue, so a stop wins even if a reply has already arrived.
        if (stopping_) {
            dbgOut("wsCDeviceMngr>>> waitReply |[FAILED] the detector ends");
            return kResultFailed;
        }
        if (!woken) {
            dbgOut("wsCDeviceMngr>>> waitReply |[FAILED] no reply kind=0x%.8x", kind);
            return kResultFailed;
        }
        std::vector<std::uint8_t> message = std::move(replies_.front());
        replies_.pop_front();
        const auto header = readMessage<ComHeader>(message.data());
        if (header.dwComKind != kind) {
            // A reply nobody waits for any more would otherwise block every later wait.
            dbgOut("wsCDeviceMngr>>> waitReply |[WARNING] dropped kind=0x%.8x awaited=0x%.8x",
                header.dwComKind, kind);
            continue;
        }
        // Both reply kinds are read through this one structure, which relies on dwError having the
        // same place in each.
        const std::uint32_t error = readMessage<Compatible4MainWlReply>(message.data()).dwError;
        *reply = std::move(message);
        return error;
    }
}

// Receives the manager as self, as given to Start_Recv in init(). The buffer gets the announced
// size, and read tells handleMessage how many bytes really came.
std::uint32_t wsCDeviceMngr::mlSlotRecvNotificationCB(std::uint32_t size, void* self)
{
    auto* manager = static_cast<wsCDeviceMngr*>(self);
    std::vector<std::uint8_t> message(size);
    std::uint32_t read = 0;
    MailslotSender from;
    const DetectorResult result
        = manager->receiver_.Recv(message.data(), size, &read, kReadTimeoutMs, &from);
    if (result != kResultOk) {
        dbgOut("wsCDeviceMngr>>> mlSlotRecvNotificationCB |[FAILED] result=0x%.8x", result);
        return result;
    }
    manager->handleMessage(message.data(), read, from);
    return kResultOk;
}

// Checks before it dispatches: a whole header, a stated size equal to the bytes read and large
// enough for the kind, and, for control kinds, a sender that is the own user or root. A message
// that fails is dropped without an answer.
void wsCDeviceMngr::handleMessage(
    const std::uint8_t* message, std::uint32_t bytesRead, const MailslotSender& from)
{
    if (bytesRead < sizeof(ComHeader)) {
        return;
    }
    const auto header = readMessage<ComHeader>(message);
    if (header.dwComSize != bytesRead || header.dwComSize < minimumSize(header.dwComKind)) {
        dbgOut("wsCDeviceMngr>>> handleMessage |[ERROR] dwComSize=%u read=%u kind=0x%.8x",
            header.dwComSize, bytesRead, header.dwComKind);
        return;
    }
    if (isControlKind(header.dwComKind) && !isOwnUserOrRoot(from)) {
        dbgOut("wsCDeviceMngr>>> handleMessage |[ERROR] refused kind=0x%.8x uid=%u",
            header.dwComKind, from.uid);
        return;
    }
    switch (header.dwComKind) {
    case kKindForcedEnd:
        dbgOut("wsCDeviceMngr>>> handleMessage |  forced end");
        stop();
        break;
    // The server can also start the handshake itself. The slot it names replaces the current
    // sender, and the answer is kept as the link.
    case kKindCompatible4MainWl: {
        const auto request = readMessage<Compatible4MainWl>(message);
        // One byte longer than the field and zeroed, so the name ends properly even when all
        // kSlotNameBytes are in use.
        char name[kSlotNameBytes + 1] = {};
        std::memcpy(name, request.WlMailSlotName, kSlotNameBytes);
        std::lock_guard<std::mutex> lock(senderMutex_);
        sender_ = std::make_unique<caCMlSlotSendEx>();
        sender_->Start_Send(name);
        // Error 0, the version echoed back and this manager's own handle. After this path
        // hClientFromMain therefore holds identity_, while after init() it holds the value the
        // server sent.
        mainLink_
            = Compatible4MainWlReply{{sizeof(Compatible4MainWlReply), kKindCompatible4MainWlReply},
                0, request.WlVer, identity_};
        sender_->Send(&*mainLink_, sizeof *mainLink_, nullptr);
        break;
    }
    case kKindCompatible4MainWlReply:
    case kKindNotifyAliveWlReply:
        if (header.dwComSize > kMaxReplySize) {
            dbgOut("wsCDeviceMngr>>> handleMessage |[ERROR] reply too large size=%u",
                header.dwComSize);
            break;
        }
        {
            // The reply is copied, since the message belongs to the caller, and stays queued until
            // some waitReply takes or drops it.
            std::lock_guard<std::mutex> lock(repliesMutex_);
            replies_.emplace_back(message, message + bytesRead);
        }
        repliesWake_.notify_all();
        break;
    case kKindMainDisconnectWl: {
        // Later notifications are ignored until a new handshake. The instances in cameras_ are not
        // touched.
        std::lock_guard<std::mutex> lock(senderMutex_);
        mainLink_.reset();
        sender_.reset();
        break;
    }
    case kKindNotifyServiceControlCode:
        serviceControl(message);
        break;
    default:
        dbgOut(
            "wsCDeviceMngr>>> handleMessage |[WARNING] unexpected kind=0x%.8x", header.dwComKind);
        break;
    }
}

void wsCDeviceMngr::upnpNotificationCB(const UpnpDevInfo& device, void* self)
{
    static_cast<wsCDeviceMngr*>(self)->upnpNotification(device);
}

// A bAlive of 1 is an arrival, any other value a departure. Both are dropped while detached.
void wsCDeviceMngr::upnpNotification(const UpnpDevInfo& device)
{
    if (!attached()) {
        return;
    }
    if (device.bAlive == 1) {
        const DetectorResult result = upnpNotification4Alive(device);
        // kResultCancelled only says that the camera is not connectable, so it is not logged as a
        // failure.
        if (result != kResultOk && result != kResultCancelled) {
            dbgOut("wsCDeviceMngr>>> upnpNotificationCB |[FAILED] alive result=0x%.8x", result);
        }
    } else {
        const DetectorResult result = upnpNotification4Byebye(device);
        if (result != kResultOk) {
            dbgOut("wsCDeviceMngr>>> upnpNotificationCB |[FAILED] byebye result=0x%.8x", result);
        }
    }
}

// Returns 1 when another camera may be opened: the switch is on, a user is logged on and the limit
// is not reached. user is filled by the logon check, before the limit is looked at.
int wsCDeviceMngr::isEnableConnection(std::wstring* user)
{
    if (!connectionSwitch_) {
        dbgOut("wsCDeviceMngr>>> isEnableConnection |[WARNING] connections are switched off");
        return 0;
    }
    if (!env_.isLogon || !env_.isLogon(user)) {
        dbgOut("wsCDeviceMngr>>> isEnableConnection |[WARNING] no user is logged on");
        return 0;
    }
    std::uint32_t acceptMax = 1;
    // Without a usable setting the limit is one camera.
    if (!env_.acceptMax || !env_.acceptMax(&acceptMax)) {
        acceptMax = 1;
    }
    const std::size_t count = cameraCount();
    // With an AcceptMax of 1 and one camera in the map, 1 >= 1 refuses the next. Cameras still
    // being announced count too, as they are entered in the map beforehand.
    if (count >= acceptMax) {
        dbgOut("wsCDeviceMngr>>> isEnableConnection |[WARNING] cameras=%zu AcceptMax=%u", count,
            acceptMax);
        return 0;
    }
    return 1;
}

// Takes a camera from its notification to a running application: permission, instance,
// announcement, the server's reply, launch. It blocks in waitReply, so it needs a thread other
// than the one that receives messages.
DetectorResult wsCDeviceMngr::upnpNotification4Alive(const UpnpDevInfo& device)
{
    const std::wstring udn = GuidToString(device.udn);
    std::wstring user;
    if (isEnableConnection(&user) == 0) {
        if (env_.reportGone) {
            env_.reportGone(device.udn);
        }
        return kResultOk;
    }
    {
        // Remembered for launch() and for serviceControl, which looks up this user's session.
        std::lock_guard<std::mutex> lock(userMutex_);
        userName_ = user;
    }
    CameraInstanceLink* instance = nullptr;
    {
        // Lookup, creation and insertion share one lock, so a UDN cannot get two instances.
        // makeInstance therefore must not call a method that takes camerasMutex_.
        std::lock_guard<std::mutex> lock(camerasMutex_);
        if (cameras_.count(udn) != 0) {
            return kResultOk;
        }
        std::unique_ptr<CameraInstanceLink> made
            = env_.makeInstance ? env_.makeInstance(*this, user, device) : nullptr;
        if (made == nullptr) {
            dbgOut("wsCDeviceMngr>>> createCamInst |[FAILED] result=0x%.8x", kResultOutOfMemory);
            return kResultOutOfMemory;
        }
        // cameras_ keeps ownership; this pointer is valid only as long as the entry is.
        instance = made.get();
        cameras_[udn] = std::move(made);
    }
    NotifyAliveWl alive{};
    std::vector<std::uint8_t> deviceInfo;
    DetectorResult result = instance->getDeviceInfoData(&alive.devInfo, &deviceInfo);
    if (result == kResultOk) {
        std::uint32_t client = 0;
        {
            std::lock_guard<std::mutex> lock(senderMutex_);
            client = mainLink_ ? mainLink_->hClientFromMain : 0;
        }
        // The size covers the fixed part and the device information behind it: 1126 + 20 = 1146
        // bytes for a camera that reports 20 bytes.
        alive.header
            = {static_cast<std::uint32_t>(sizeof alive + deviceInfo.size()), kKindNotifyAliveWl};
        alive.hClientFromMain = client;
        alive.hCameraInsFromWl = instance->handle();
        alive.devInfoSize = static_cast<std::uint32_t>(deviceInfo.size());
        std::vector<std::uint8_t> message(sizeof alive);
        std::memcpy(message.data(), &alive, sizeof alive);
        message.insert(message.end(), deviceInfo.begin(), deviceInfo.end());
        result = sendToServer(message.data(), static_cast<std::uint32_t>(message.size()));
    }
    std::vector<std::uint8_t> reply;
    if (result == kResultOk) {
        result = waitReply(kKindNotifyAliveWlReply, &reply);
    }
    // Covers a failed or cancelled connect, a failed send, a missing reply and an error code from
    // the server. In each case the entry made above is removed again.
    if (result != kResultOk) {
        releaseCamInst(udn);
        return result;
    }
    // The server's handle is kept in the instance because the first byebye message has to carry
    // it.
    instance->setCameraInsFromMain(
        readMessage<NotifyAliveWlReply>(reply.data()).hCameraInsFromMain);
    launch();
    return kResultOk;
}

// A configured path comes first, and the word "non" in any case turns launching off. With an empty
// path the installed camera utility is used instead.
void wsCDeviceMngr::launch()
{
    std::wstring user;
    {
        std::lock_guard<std::mutex> lock(userMutex_);
        user = userName_;
    }
    const std::wstring path = env_.launchExePath ? env_.launchExePath() : std::wstring();
    if (!path.empty()) {
        if (equalsNoCase(path, L"non")) {
            return;
        }
        if (env_.runAsUser && !env_.runAsUser(path, user)) {
            dbgOut("wsCDeviceMngr>>> launch |[FAILED] path=%s", WideToUtf8(path).c_str());
        }
        return;
    }
    const std::wstring utility = env_.utilityPath ? env_.utilityPath() : std::wstring();
    if (utility.empty()) {
        dbgOut("wsCDeviceMngr>>> launch |[WARNING] no camera utility installed");
        return;
    }
    dbgOut("wsCDeviceMngr>>> launch |  path=%s arguments=", WideToUtf8(utility).c_str());
    std::wstring logged;
    // The second logon check only makes sure that somebody is still logged on; the utility runs as
    // the remembered user, not as the one found here.
    if (env_.isLogon && env_.isLogon(&logged) && env_.runAsUser && !env_.runAsUser(utility, user)) {
        dbgOut("wsCDeviceMngr>>> launch |[FAILED] path=%s", WideToUtf8(utility).c_str());
    }
}

// Sends two byebyes, one with the server's handle and one with the detector's own, and then
// releases the instance. A UDN that is not in the map is no error. Only the result of the second
// message is returned, and the release happens even if sending fails.
DetectorResult wsCDeviceMngr::upnpNotification4Byebye(const UpnpDevInfo& device)
{
    const std::wstring udn = GuidToString(device.udn);
    std::uint32_t fromMain = 0;
    std::uint32_t own = 0;
    {
        std::lock_guard<std::mutex> lock(camerasMutex_);
        const auto found = cameras_.find(udn);
        if (found == cameras_.end()) {
            return kResultOk;
        }
        // Both handles are copied under the lock, so sending needs neither the instance nor
        // camerasMutex_.
        fromMain = found->second->cameraInsFromMain();
        own = found->second->handle();
    }
    const HandleMessage first = {{sizeof first, kKindNotifyByebyeWl}, fromMain};
    sendToServer(&first, sizeof first);
    const HandleMessage second = {{sizeof second, kKindNotifyByebyeWl}, own};
    const DetectorResult result = sendToServer(&second, sizeof second);
    releaseCamInst(udn);
    return result;
}

// Moves the instance out of the map first, so that shutting down and closing the camera do not
// hold up other users of camerasMutex_. An unknown UDN is ignored.
void wsCDeviceMngr::releaseCamInst(const std::wstring& udn)
{
    std::unique_ptr<CameraInstanceLink> instance;
    {
        std::lock_guard<std::mutex> lock(camerasMutex_);
        const auto found = cameras_.find(udn);
        if (found == cameras_.end()) {
            return;
        }
        instance = std::move(found->second);
        cameras_.erase(found);
    }
    instance->notifyShutdown();
    instance.reset();
    dbgOut("wsCDeviceMngr>>> releaseCamInst |  udn=%s", WideToUtf8(udn).c_str());
}

// Builds a PTP event as a fixed part followed by the parameters, 4 bytes each. With 3 parameters
// the message is 24 + 12 = 36 bytes.
DetectorResult wsCDeviceMngr::commSendPtpEventWl(std::uint32_t hCameraInsFromMain,
    std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint32_t>& parameters)
{
    SendPtpEventWl event{};
    const auto n = static_cast<std::uint32_t>(parameters.size());
    event.header = {static_cast<std::uint32_t>(sizeof event + 4 * n), kKindSendPtpEventWl};
    event.hCameraInsFromMain = hCameraInsFromMain;
    // The container counts its own length, type, code and transaction id, 4 + 2 + 2 + 4 = 12
    // bytes, plus the parameters, but not the header and handle before it.
    event.containerLength = 12 + 4 * n;
    event.containerType = 4;
    event.evtCode = code;
    event.transactionId = transactionId;
    std::vector<std::uint8_t> message(sizeof event + 4 * n);
    std::memcpy(message.data(), &event, sizeof event);
    // An empty vector may return a null data(), which must not be passed to memcpy.
    if (n != 0) {
        std::memcpy(message.data() + sizeof event, parameters.data(), 4 * n);
    }
    return sendToServer(message.data(), static_cast<std::uint32_t>(message.size()));
}

// Turns a power or session event into starting or stopping connections, or neither, and then
// answers the server. An oversized svcCodeLen or an unknown ctrlCode changes nothing and is
// reported in the answer.
void wsCDeviceMngr::serviceControl(const std::uint8_t* message)
{
    const auto control = readMessage<NotifyServiceControlCode>(message);
    DetectorResult result = kResultOk;
    enum class Action { None, Start, Stop } action = Action::None;
    std::wstring remembered;
    {
        // Copied before any action, since stopConnection clears userName_.
        std::lock_guard<std::mutex> lock(userMutex_);
        remembered = userName_;
    }
    if (control.svcCodeLen > 20) {
        result = kResultInvalidArg;
    } else if (control.ctrlCode == kPowerEvent) {
        // Power types not listed here leave the connection switch as it is, and the result stays
        // kResultOk.
        const std::uint32_t e = control.evtType;
        if (e == 0 || e == 1 || e == 4 || e == 5) {
            action = Action::Stop;
        } else if (e == 6 || e == 7 || e == 8 || e == 18) {
            action = Action::Start;
        }
    } else if (control.ctrlCode == kSessionChange) {
        std::wstring logged;
        if (env_.isLogon && env_.isLogon(&logged)) {
            dbgOut("Logon(%s)", WideToUtf8(logged).c_str());
        } else {
            dbgOut("Logoff");
        }
        const std::uint32_t e = control.evtType;
        std::uint32_t session = 0;
        bool active = false;
        // True only if a user is remembered and that user's session could be found; only then do
        // session and active mean anything.
        const bool known = !remembered.empty() && env_.sessionOfUser
            && env_.sessionOfUser(remembered, &session, &active);
        if (e >= 1 && e <= 4) {
            // With nobody remembered the type alone decides: 1 and 3 start, 2 and 4 stop.
            if (remembered.empty()) {
                action = (e == 1 || e == 3) ? Action::Start : Action::Stop;
            } else if (!known || (e == 2 && control.sessionId == session)) {
                action = Action::Stop;
            } else if (active) {
                action = Action::Start;
            } else {
                // The remembered user has a session that is not active. Connections stop only if
                // somebody else is active; if nobody is, or the name differs only in case, nothing
                // changes.
                std::wstring activeUser;
                if (env_.activeSessionUser && env_.activeSessionUser(&activeUser)
                    && !activeUser.empty() && !equalsNoCase(activeUser, remembered)) {
                    action = Action::Stop;
                }
            }
        } else if (e == 5 || e == 8) {
            action = Action::Start;
        } else if (e == 6) {
            // Type 6 counts only for the remembered user's own session: with that user in session
            // 5, an event for session 9 is ignored.
            if (remembered.empty() || (known && control.sessionId == session)) {
                action = Action::Stop;
            }
        } else if (e == 7) {
            action = Action::Stop;
        }
    } else {
        result = kResultUnknownControl;
        dbgOut("wsCDeviceMngr>>> serviceControl |[ERROR] ctrlCode=%u", control.ctrlCode);
    }
    if (action == Action::Start) {
        dbgOut("  StartConnection");
        startConnection();
    } else if (action == Action::Stop) {
        dbgOut("  StopConnection");
        stopConnection();
    }
    // The answer goes out whatever was decided, with a client handle of 0 when there is no link.
    // sender_ is used directly because sendToServer would lock senderMutex_ again.
    std::lock_guard<std::mutex> lock(senderMutex_);
    const NotifyServiceControlCodeReply reply
        = {{sizeof(NotifyServiceControlCodeReply), kKindNotifyServiceControlCodeReply}, result,
            mainLink_ ? mainLink_->hClientFromMain : 0, 0};
    if (sender_) {
        sender_->Send(&reply, sizeof reply, nullptr);
    }
}

// Only turns the switch on; a camera is opened when its next alive notification arrives.
void wsCDeviceMngr::startConnection()
{
    connectionSwitch_ = true;
}

// The switch goes off first, so that arrivals checked from now on are refused. The instances are
// told to shut down but stay in cameras_ until a byebye or exit() removes them.
void wsCDeviceMngr::stopConnection()
{
    connectionSwitch_ = false;
    {
        // notifyShutdown runs under camerasMutex_ here, unlike in releaseCamInst, so it must not
        // call back into methods that take this lock.
        std::lock_guard<std::mutex> lock(camerasMutex_);
        for (auto& [udn, instance] : cameras_) {
            instance->notifyShutdown();
        }
    }
    std::lock_guard<std::mutex> lock(userMutex_);
    // With the name gone, later session events are judged by their type alone until another camera
    // is accepted.
    userName_.clear();
}

}  // namespace upnp
