/*
 * Connects one camera found by the detector over PTP/IP and keeps the connection watched until it
 * is closed. The first getDeviceInfoData checks that the camera can be connected, opens it and
 * starts two threads: one receives events, the other pings when the camera has been quiet. The
 * named exclusion_ keeps opening, pinging and closing apart. A lost connection only sets
 * shutdownNotice_ and tells the detector; the device stays open until closeDevice, which the
 * destructor calls.
 */
#include "upnp/detector/wsCCameraInstance.h"

#include "platform/TextEncoding.h"
#include "upnp/detector/DescriptionText.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/wsCDeviceDetector.h"
#include "upnp/log/dbgOut.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"
#include "upnp/ptp/cPTPBUF.h"

#include <chrono>
#include <cstring>

namespace upnp {

namespace {

constexpr std::size_t kDeviceInfoBytes = 102400;
constexpr std::uint32_t kSessionId = 0x41;
constexpr std::uint32_t kDefaultProtocol = 0x10000;
constexpr std::uint32_t kDefaultPingMs = 5000;
constexpr std::uint32_t kFirstPingWaitMs = 3000;
constexpr std::uint32_t kAccessWaitMs = 60000;
constexpr std::uint16_t kPingRequest = 0x902F;
constexpr std::uint16_t kEventPingRequest = 0xC017;
constexpr std::uint32_t kCancelUnderWay = 0xFFFFFFFF;
// With kStopRoundMs this makes at most 100 x 50 ms, about 5 seconds of repeated cancels, before
// stopThreads joins.
constexpr int kStopRounds = 100;
constexpr int kStopRoundMs = 50;

struct ModelRow {
    const char16_t* name;
    std::uint32_t id;
};
struct UsbRow {
    std::uint32_t usbId;
    std::uint32_t id;
};
// Only the test cameras' rows: the maker's own rows are not part of this tree.
constexpr ModelRow kModelRows[] = {{u"Norva R1", 0x0101}, {u"Norva R2", 0x0102}};
constexpr UsbRow kUsbRows[] = {{0x0D9B, 0x0201}};

// Cut to 32 bits, so it wraps after about 49.7 days. Compare two ticks only by their unsigned
// difference, which stays right across the wrap.
std::uint32_t Tick()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The size counts the terminator and must be at least 1: 32 units take up to 31 characters, and
// longer text is cut.
void CopyText(char16_t* destination, std::size_t units, const std::u16string& text)
{
    const std::size_t count = std::min(text.size(), units - 1);
    std::memcpy(destination, text.data(), count * sizeof(char16_t));
    destination[count] = 0;
}

}  // namespace

// The name is tried first and the USB id only when no name matches: "Norva R1" with 0x0D9B gives
// 0x0101, not 0x0201. 0 means that neither is in the tables.
std::uint32_t modelIdOf(const std::u16string& modelName, std::uint32_t usbId)
{
    for (const ModelRow& row : kModelRows) {
        if (modelName == row.name) {
            return row.id;
        }
    }
    for (const UsbRow& row : kUsbRows) {
        if (row.usbId == usbId) {
            return row.id;
        }
    }
    return 0;
}

wsCCameraInstance::wsCCameraInstance(CPTPCtrl4PtpIp* ctrl, DeviceManagerLink* manager,
    wsCDeviceDetector* detector, const std::wstring&, const UpnpDevInfo* device, Links links)
    : ctrl_(ctrl)
    , manager_(manager)
    , detector_(detector)
    , links_(std::move(links))
{
    if (ctrl == nullptr || manager == nullptr || detector == nullptr || device == nullptr
        || links_.detectorSettings == nullptr || links_.cameraSettings == nullptr
        || links_.events == nullptr || links_.reader == nullptr) {
        // Marks an instance that has no events and perhaps no controller. The destructor looks for
        // this very value and then leaves the closing out.
        state_ = kResultInvalidArg;
        dbgOut("wsCCameraInstance>>> wsCCameraInstance |[FAILED] result=0x%X", state_);
        return;
    }
    // The first two stay set once signalled, since both threads and isExist() look at them again
    // and again. The ping request resets itself, so one request wakes the ping thread once.
    stopEvent_ = Sync::CreateEvent(true, false);
    shutdownNotice_ = Sync::CreateEvent(true, false);
    pingRequest_ = Sync::CreateEvent(false, false);
    udn_ = device->udn;
    url_ = descriptionUrlOf(*device);
    char handle[16];
    std::snprintf(handle, sizeof handle, "%.8x", static_cast<unsigned>(this->handle()));
    const std::string name = guidText(udn_) + "\\" + handle;
    // Widening byte by byte is enough here, as the name holds only GUID text, a backslash and hex
    // digits.
    const std::u16string wide(name.begin(), name.end());
    CopyText(record_.internalName, 512, wide);
    std::string objectId = name;
    std::replace(objectId.begin(), objectId.end(), '\\', '-');
    state_
        = exclusion_.open(Utf8ToWide("Global\\NORVA-OXALIB-" + objectId + "-Exclusion4PtpIp-WLS"));
    if (state_ != kResultOk) {
        dbgOut("wsCCameraInstance>>> wsCCameraInstance |[FAILED] semaphore result=0x%X", state_);
    }
}

wsCCameraInstance::~wsCCameraInstance()
{
    if (state_ == kResultInvalidArg) {
        return;
    }
    closeDevice();
}

int wsCCameraInstance::isConnectable()
{
    ConnectabilityCheck check(*detector_, *links_.detectorSettings, *links_.reader, *links_.events);
    // Also fills target_, whose port and GUID openDevice uses and whose USB id helps to choose the
    // model id, so it has to run before them.
    return check.isConnectable(url_, udn_, &target_);
}

int wsCCameraInstance::isExist() const
{
    // The zero time-out only tests the notice. After notifyShutdown the camera counts as gone
    // although itf_ is still set.
    return itf_.load() != nullptr && Sync::WaitForObject(shutdownNotice_, 0) == Sync::kWaitTimeout
        ? 1
        : 0;
}

// Opens the camera on the first call and works from the stored device info on later ones. The
// outputs are cleared first and set only on success. They point into this instance, which keeps
// ownership, so they are good only while it lives.
DetectorResult wsCCameraInstance::getDeviceInfoData(
    DevInfoTblData** record, const std::uint8_t** deviceInfo, std::uint32_t* size)
{
    if (record == nullptr || deviceInfo == nullptr || size == nullptr) {
        return kResultInvalidArg;
    }
    *record = nullptr;
    *deviceInfo = nullptr;
    *size = 0;
    if (state_ != kResultOk) {
        return state_;
    }
    if (itf_.load() == nullptr) {
        if (isConnectable() == 0) {
            dbgOut("wsCCameraInstance>>> getDeviceInfoData |not connectable");
            return kResultCancelled;
        }
        std::uint32_t protocol = kDefaultProtocol;
        if (!links_.cameraSettings->protocolVersion(&protocol)) {
            // Set again because the failed read may have written to it.
            protocol = kDefaultProtocol;
        }
        if (const DetectorResult opened = openDevice(protocol); opened != kResultOk) {
            dbgOut("wsCCameraInstance>>> getDeviceInfoData |[FAILED] openDevice() result=0x%X",
                opened);
            return opened;
        }
    }
    record_.interfaceType = 3;
    record_.protocol = 1;
    record_.portType = 1;
    record_.reserved = 0;
    record_.modelId = 0;
    std::u16string model;
    PtpDataSpan units{};
    // The name comes as 16-bit units, low byte first: 0x52 0x00 gives "R". At most 31 are taken,
    // which leaves room for the terminator in the record.
    if (CPTPCtrl::getModel(deviceInfo_.data(), deviceInfoSize_, &units) && units.count > 0) {
        for (std::size_t i = 0; i < units.count && i < 31; ++i) {
            model.push_back(
                static_cast<char16_t>(units.first[2 * i] | units.first[2 * i + 1] << 8));
        }
        // Terminators counted in the string would keep it from matching a row of kModelRows.
        while (!model.empty() && model.back() == 0) {
            model.pop_back();
        }
    }
    // The device info gave no name, so the camera is asked for the property, provided it is still
    // there.
    if (model.empty()) {
        char16_t name[32] = {};
        std::uint64_t length = 0;
        const DetectorResult got = checkPtpResult("ptpGetModelNameProp",
            isExist() ? ctrl_->ptpGetModelNameProp(itf_.load(), name, sizeof name, &length, nullptr)
                      : kResultFailed);
        // A camera that does not know the property is no failure: the name becomes "(unknown)" and
        // modelIdOf can still go by the USB id.
        if (got == kResultOperationNotSupported || got == kResultPropertyNotSupported) {
            model = u"(unknown)";
        } else if (got != kResultOk) {
            return got;
        } else {
            // Ends the text even if the reply filled all 32 units.
            name[31] = 0;
            model = name;
        }
    }
    CopyText(record_.modelName, 32, model);
    record_.modelId = modelIdOf(model, target_.usbId);
    *record = &record_;
    *deviceInfo = deviceInfo_.data();
    *size = deviceInfoSize_;
    return kResultOk;
}

DetectorResult wsCCameraInstance::openDevice(std::uint32_t protocolVersion)
{
    if (const DetectorResult locked = exclusion_.wait(kAccessWaitMs); locked != kResultOk) {
        dbgOut("wsCCameraInstance>>> openDevice |[FAILED] lockPtpIpAccess() result=0x%X", locked);
        return locked;
    }
    DetectorResult result = kResultOk;
    // Looked at again under the lock, as another caller may have opened the camera during the
    // wait. In that case there is nothing to do and the result is OK.
    if (itf_.load() == nullptr) {
        PtpIpGuid initiator{};
        static_assert(sizeof initiator.bytes == sizeof(Guid));
        std::memcpy(initiator.bytes, &target_.target, sizeof initiator.bytes);
        const std::u16string url(url_.begin(), url_.end());
        DevItf* opened = nullptr;
        result = ctrl_->openDevice(protocolVersion, url.c_str(), target_.port, initiator,
            links_.computerName.c_str(), &opened);
        if (result == kResultOk) {
            // Stored before the steps that can still fail, so that closeDevice finds the device
            // and closes it after a partial opening too.
            itf_ = opened;
            upnp::cLISTBUF description;
            result = detector_->getDevDesc(url_, description);
            if (result == kResultOk && description.getTotalUseSize() > 0) {
                std::string body(description.getTotalUseSize(), '\0');
                std::size_t count = 0;
                description.readData(body.data(), body.size(), 0, &count, false);
                body.resize(count);
                const CameraTexts texts = cameraTexts(body);
                model_ = texts.model;
                ip_ = texts.ip;
                // A description without a MAC leaves the value from before, which the events then
                // carry.
                if (!texts.mac.empty()) {
                    mac_ = texts.mac;
                }
            }
        }
        if (result == kResultOk) {
            deviceInfo_.assign(kDeviceInfoBytes, 0);
            std::uint64_t length = 0;
            result = checkPtpResult("ptpGetDeviceInfo",
                ctrl_->ptpGetDeviceInfo(
                    itf_.load(), deviceInfo_.data(), deviceInfo_.size(), &length, nullptr));
            deviceInfoSize_ = static_cast<std::uint32_t>(length);
        }
        if (result == kResultOk) {
            result = checkPtpResult(
                "ptpOpenSession", ctrl_->ptpOpenSession(itf_.load(), kSessionId, nullptr));
        }
        if (result == kResultOk) {
            // Only a camera whose session is open counts as connected; a busy one is not saved.
            links_.events->writeEvent("Connected," + model_ + "," + mac_ + "," + ip_);
            connected_ = true;
            // Left set by an earlier closeDevice; the new threads would return at once.
            Sync::ResetEvent(stopEvent_);
            // Set before either thread starts, as a thread that ends quickly would otherwise have
            // its decrement overwritten.
            threadsRunning_ = 2;
            eventThread_ = std::thread([this] {
                eventThread();
                --threadsRunning_;
            });
            pingThread_ = std::thread([this] {
                pingThread();
                --threadsRunning_;
            });
        } else {
            dbgOut("wsCCameraInstance>>> openDevice |[FAILED] result=0x%X", result);
        }
    }
    if (exclusion_.release() != kResultOk) {
        dbgOut("wsCCameraInstance>>> openDevice |[WARNING] unlockPtpIpAccess()");
    }
    return result;
}

// Every PTP result that may mean a lost connection goes through here. Results from 0x100000 to
// 0x1FFFFF are only logged; others are mapped if need be and handed to shiftState4Shutdown.
// Callers must go on with the value returned, which can differ from the one passed in.
DetectorResult wsCCameraInstance::checkPtpResult(const char* operation, DetectorResult result)
{
    if (result == kResultOk) {
        return result;
    }
    if (result >= 0x100000 && result <= 0x1FFFFF) {
        dbgOut("wsCCameraInstance>>> %s |[WARNING] result=0x%X", operation, result);
        return result;
    }
    dbgOut("wsCCameraInstance>>> %s |[FAILED] result=0x%X", operation, result);
    // A transport failure comes as 0x300000 and its low bits; the Windows code tells a lost
    // connection.
    const DetectorResult mapped = (result & 0xFFF00000) == 0x300000
        ? convPtpipStat(0x80070000 | (result & 0xFFFF))
        : result;
    shiftState4Shutdown(mapped);
    return mapped;
}

// Returns 1 only for the two codes taken as a disconnect, after giving the notice. Success, a
// cancel, a short buffer and the warning range pass silently; anything else is logged but leaves
// the connection as it is.
int wsCCameraInstance::shiftState4Shutdown(DetectorResult result)
{
    if (result == 0 || result == kResultCancelled || result == kResultBufferTooSmall
        || result == 0x4000A7 || (result >= 0x100000 && result <= 0x1FFFFF)) {
        return 0;
    }
    if (result == 0x400037 || result == 0x400005) {
        dbgOut("wsCCameraInstance>>> shiftState4Shutdown |disconnected device result=0x%X", result);
        notifyShutdown();
        return 1;
    }
    dbgOut("wsCCameraInstance>>> shiftState4Shutdown |[ERROR] unexpected result=0x%X", result);
    return 0;
}

// Does not close the device, since it also runs on the ping and event threads and closeDevice
// joins those. It can run twice for one loss, once from checkPtpResult and once from pingThread.
void wsCCameraInstance::notifyShutdown()
{
    Sync::SetEvent(shutdownNotice_);
    if (DevItf* itf = itf_.load()) {
        ctrl_->shiftState4Shutdonw(itf);
    }
    detector_->searchCB4Removed(udn_);
}

DetectorResult wsCCameraInstance::ping()
{
    DevItf* itf = itf_.load();
    if (isExist() == 0) {
        return kResultFailed;
    }
    if (CPTPCtrl::isSupportedOperation(kPingRequest, itf)) {
        return checkPtpResult("ptpPingRequest", ctrl_->ptpPingRequest(itf, nullptr));
    }
    // The camera has no ping operation, so a harmless query takes its place. Only the result
    // counts; the ids are dropped.
    std::uint8_t ids[108];
    std::uint64_t length = 0;
    return checkPtpResult(
        "ptpGetStorageIDs", ctrl_->ptpGetStorageIDs(itf, ids, sizeof ids, &length, nullptr));
}

// Pings after a quiet interval or on request, until the stop event or a failed ping. The interval
// is read anew on each round, so a changed setting takes effect without a reconnect.
void wsCCameraInstance::pingThread()
{
    std::uint32_t waitMs = kFirstPingWaitMs;
    bool pending = false;
    for (;;) {
        const std::uint32_t woke = Sync::WaitForObjects({stopEvent_, pingRequest_}, false, waitMs);
        if (woke == Sync::kWaitObject0 || woke == Sync::kWaitFailed) {
            return;
        }
        // The request event is used up by the wait that saw it, so pending carries the request
        // over rounds in which the camera is busy.
        bool due = pending;
        if (woke == Sync::kWaitObject0 + 1) {
            dbgOut("pinThread |PingRequestEvent");
            pending = true;
            due = true;
            waitMs = kDefaultPingMs;
        }
        std::uint32_t interval = kDefaultPingMs;
        if (!links_.cameraSettings->pingInterval(&interval)) {
            interval = kDefaultPingMs;
        }
        if (!due) {
            // An interval of 0 turns the regular pings off. The thread still wakes every 5000 ms
            // to read the setting, and requests are still served.
            if (interval == 0) {
                waitMs = kDefaultPingMs;
                continue;
            }
            const std::uint32_t since = Tick() - ctrl_->getLastReplyTick(itf_.load());
            // Any reply puts the ping off. With an interval of 5000 and a reply 2000 ms ago it
            // waits 3000 more; with one 4995 ms ago only 5 are left, and it pings now.
            if (since < interval && interval - since > 10) {
                waitMs = interval - since;
                continue;
            }
        }
        const std::uint32_t nextWait = interval == 0 ? kDefaultPingMs : interval;
        // Must not block: closeDevice holds the exclusion while it joins this thread, so each
        // would wait for the other.
        if (exclusion_.wait(0) != kResultOk) {
            dbgOut("pinThread |camera busy");
            waitMs = nextWait;
            continue;
        }
        pending = false;
        dbgOut("pinThread |Pin  intervalTick=%dms", static_cast<int>(interval));
        const DetectorResult pinged = ping();
        exclusion_.release();
        if (pinged != kResultOk) {
            dbgOut("pinThread |[FAILED] ping result=0x%X", pinged);
            notifyShutdown();
            return;
        }
        waitMs = nextWait;
    }
}

void wsCCameraInstance::eventThread()
{
    while (Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitTimeout) {
        PtpIpEventData event{};
        const DetectorResult received = ctrl_->lapiReceiveEvent(itf_.load(), &event);
        if (received == kResultCancelled) {
            // A cancel during a stop is our own; without one the connection has ended by itself
            // and the notice is due.
            if (Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitTimeout) {
                notifyShutdown();
            }
            return;
        }
        if (received != kResultOk) {
            shiftState4Shutdown(received);
            return;
        }
        // Handled here by waking the ping thread; the manager does not see this event.
        if (event.eventCode == kEventPingRequest) {
            Sync::SetEvent(pingRequest_);
        } else if (manager_->commSendPtpEventWl(hCameraInsFromMain_, event) != kResultOk) {
            dbgOut("eventThread |[FAILED] commSendPtpEventWl() code=0x%04X", event.eventCode);
            return;
        }
    }
}

void wsCCameraInstance::stopThreads()
{
    Sync::SetEvent(stopEvent_);
    // A cancel that comes before the thread's next receive or transaction finds nothing to
    // cancel, so it is repeated until both threads are out.
    DevItf* itf = itf_.load();
    // Needs the device still open, so closeDevice calls this before it clears itf_. The joins
    // below have no time limit of their own.
    for (int round = 0; itf != nullptr && round < kStopRounds && threadsRunning_ > 0; ++round) {
        ctrl_->lapiCancelReceiveEvent(itf);
        ctrl_->lapiCancelTransaction(itf, kCancelUnderWay);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopRoundMs));
    }
    // Threads that were never started, as after a failed opening, are not joinable and are
    // skipped.
    if (eventThread_.joinable()) {
        eventThread_.join();
    }
    if (pingThread_.joinable()) {
        pingThread_.join();
    }
}

DetectorResult wsCCameraInstance::closeDevice()
{
    // Set before waiting for the lock, so that a ping thread between two pings ends in the
    // meantime.
    Sync::SetEvent(stopEvent_);
    const DetectorResult locked = exclusion_.wait(kAccessWaitMs);
    // The closing goes on without the lock, so that the threads and the device are not left
    // behind; only the release at the end depends on having it.
    if (locked != kResultOk) {
        dbgOut("wsCCameraInstance>>> closeDevice |[FAILED] lockPtpIpAccess() result=0x%X", locked);
    }
    DetectorResult result = kResultOk;
    if (DevItf* itf = itf_.load()) {
        // Both threads use the device, so they have to be out before the session and the device
        // are closed.
        stopThreads();
        if (ctrl_->isPowerON(itf)) {
            const DetectorResult closed = ctrl_->ptpCloseSession(itf, nullptr);
            // A failure here is logged only while the camera still counts as present, and it does
            // not change the result, which is that of closing the device.
            if (closed != kResultOk && isExist()) {
                dbgOut(
                    "wsCCameraInstance>>> closeDevice |[FAILED] CloseSession result=0x%X", closed);
            }
        }
        result = ctrl_->closeDevice(itf);
        itf_ = nullptr;
        // Written only if "Connected" was written before, so an opening that failed halfway leaves
        // no lone "Disconnected".
        if (result == kResultOk && connected_) {
            links_.events->writeEvent("Disconnected," + model_ + "," + mac_ + "," + ip_);
        }
        connected_ = false;
    }
    if (locked == kResultOk && exclusion_.release() != kResultOk) {
        dbgOut("wsCCameraInstance>>> closeDevice |[FAILED] unlockPtpIpAccess()");
    }
    return result;
}

}  // namespace upnp
