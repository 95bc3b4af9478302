/*
 * Drives a PTP/IP library loaded at run time: two exports create and destroy its interface object,
 * and the device calls go through that object. An opened device gets a record that callers name by
 * an id, while the library's own handle stays inside the record. The lapi methods are single
 * steps; those that belong to a transaction take the record's mutex. hapiEscape holds that mutex
 * across a whole transaction: send the request, write data, ask for the incoming size, read data,
 * receive the response. The map of records has a separate lock, held only for lookups and changes.
 */
#include "upnp/ptp/cPTPIPFORI.h"

#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "platform/com/ModuleFileName.h"
#include "upnp/log/dbgOut.h"
#include "upnp/ptp/PtpTick.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Longest wait for a record's mutex. A caller kept out longer by another thread's transaction gets
// an error instead of hanging.
constexpr std::uint32_t kLockTimeoutMs = 5000;
// lockDevDat also returns this for a record that has no mutex. fromWin32 turns it into 0x80070102,
// since 258 is 0x102, and failedAfterRequest compares against that value.
constexpr std::uint32_t kWin32WaitTimeout = 258;
constexpr std::uint32_t kEFail = 0x80004005;
// failedAfterRequest treats this result like the binding's own lock time-out and does not cancel
// the transaction.
constexpr std::uint32_t kLibraryLockTimeout = 0x800700A7;
// Upper bound of the scratch buffer in dropDataIn, so that the size a camera announces does not
// decide how much memory is taken.
constexpr std::uint64_t kDropPiece = 65536;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dbgOut("cPTPIPFORI>>> %s", text);
}

std::string narrow(const char16_t* text)
{
    // Null gives an empty string. The loop stops at the first zero unit, so the text must be
    // terminated.
    std::wstring wide;
    for (; text != nullptr && *text != 0; ++text) {
        wide.push_back(static_cast<wchar_t>(*text));
    }
    return WideToUtf8(wide);
}

// The folder of the file that holds this code: the detector's own program.
std::string programFolder()
{
    std::uint32_t error = 0;
    const std::optional<std::string> path
        = ModuleFileNameOf(reinterpret_cast<const void*>(&programFolder), 4096, error);
    if (!path) {
        return {};
    }
    // "/opt/app/detector" gives "/opt/app". A path without a slash, or with its only slash in
    // front, gives an empty string, and libraryPath then refuses relative names.
    const std::size_t slash = path->rfind('/');
    return slash == std::string::npos ? std::string() : path->substr(0, slash);
}

}  // namespace

// An empty folder stands for the program's own. With an empty file name nothing is loaded until
// loadDLL is called. The result of a load made here is dropped, so the caller has to ask ready().
cPTPIPFORI::cPTPIPFORI(const std::string& fileName, std::string folder)
    : folder_(folder.empty() ? programFolder() : std::move(folder))
    , ready_(Sync::CreateEvent(true, false))
{
    if (!fileName.empty()) {
        loadDLL(fileName);
    }
}

cPTPIPFORI::~cPTPIPFORI()
{
    // The event is closed last because unloadDLL still resets it.
    unloadDLL();
    ready_.Close();
}

// Absolute names pass unchanged. With the folder "/opt/app", "libptp.so" becomes
// "/opt/app/libptp.so". A relative name without a known folder gives an empty path, which loadDLL
// reports as a failed load.
std::string cPTPIPFORI::libraryPath(const std::string& fileName) const
{
    if (fileName.empty() || fileName.front() == '/') {
        return fileName;
    }
    return folder_.empty() ? std::string() : folder_ + "/" + fileName;
}

// Polls with a zero timeout, so it never blocks. The event stays signalled from a complete load
// until unloadDLL resets it.
bool cPTPIPFORI::ready() const
{
    return Sync::WaitForObject(ready_, 0) == Sync::kWaitObject0;
}

// True means that the module and both exports are there, even when the create call gave no object;
// ready() tells whether device calls can go through. With a module already loaded it returns true
// at once and ignores the name, so changing libraries needs unloadDLL first.
bool cPTPIPFORI::loadDLL(const std::string& fileName)
{
    if (module_ != nullptr) {
        return true;
    }
    if (fileName.empty()) {
        trace("loadDLL |[FAILED]no file name");
        unloadDLL();
        return false;
    }
    // Only the detector's own folder: a bare name must never be found along a search path.
    const std::string path = libraryPath(fileName);
    module_ = path.empty() ? nullptr : DynamicModule::Load(path);
    if (module_ == nullptr) {
        trace("loadDLL |[FAILED]LoadLibrary(%#.8x) file=%s", Win32::kErrorFileNotFound,
            path.empty() ? fileName.c_str() : path.c_str());
        unloadDLL();
        return false;
    }
    // If only the second export is missing, create_ is already set; unloadDLL clears it together
    // with the module.
    if (getInterface(reinterpret_cast<void**>(&create_), kCreateObjectExport) != 0
        || getInterface(reinterpret_cast<void**>(&destroy_), kDestroyObjectExport) != 0) {
        unloadDLL();
        return false;
    }
    interface_ = create_();
    if (interface_ == nullptr) {
        trace("loadDLL |[FAILED]%s() gave no object file=%s", kCreateObjectExport, path.c_str());
        return true;
    }
    // Signalled last, so that ready() turns true only after interface_ is set.
    Sync::SetEvent(ready_);
    return true;
}

// The order matters: ready() turns false first, then the library destroys its object while its
// code is still loaded, and only then is the module released. Each step copes with a partly loaded
// state, which is how loadDLL uses it after a failure. No lock is taken, so no other thread may
// still be inside a library call.
bool cPTPIPFORI::unloadDLL()
{
    Sync::ResetEvent(ready_);
    if (interface_ != nullptr && destroy_ != nullptr) {
        destroy_(interface_);
    }
    interface_ = nullptr;
    module_.reset();
    create_ = nullptr;
    destroy_ = nullptr;
    return true;
}

// Writes *function only on success. Without a module the export counts as missing.
std::uint32_t cPTPIPFORI::getInterface(void** function, const char* exportName)
{
    void* symbol = module_ != nullptr ? module_->Symbol(exportName) : nullptr;
    if (symbol == nullptr) {
        trace("getInterface |[FAILED]GetProcAddress(%#.8x) name=%s", 127u, exportName);
        return kEFail;
    }
    *function = symbol;
    return 0;
}

// Returns a shared reference taken under the map's lock, so the record outlives a freeDevDat on
// another thread for as long as the caller holds it. An unknown id gives null.
cPTPIPFORI::DevRef cPTPIPFORI::find(PtpDevHandle device)
{
    std::lock_guard lock(devicesMutex_);
    const auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : it->second;
}

// The common first step of the lapi methods after opening: no library object gives kNoInterface,
// an unknown id kInvalidArg. It takes no mutex; methods that need it call lockedFor next.
std::uint32_t cPTPIPFORI::resolve(const char* method, PtpDevHandle device, DevRef* dev)
{
    if (interface_ == nullptr) {
        return ptp_hr::kNoInterface;
    }
    *dev = find(device);
    if (*dev == nullptr) {
        trace("%s |[ERROR]invalid argument hDev=%.8x", method, device);
        return ptp_hr::kInvalidArg;
    }
    return 0;
}

// On 0 the calling thread owns the record's mutex and must release it on every way out. A time-out
// comes back as 0x80070102.
std::uint32_t cPTPIPFORI::lockedFor(const char* method, const DevRef& dev)
{
    const std::uint32_t waited = lockDevDat(dev, true, kLockTimeoutMs);
    if (waited != 0) {
        trace("%s |[FAILED]lockDevDat(%#.8x) hDev=%.8x", method, waited, dev->id);
        return ptp_hr::fromWin32(waited);
    }
    return 0;
}

// With cancelIsWarning set, kAborted is logged as a warning, since a cancelled transaction ends
// its data and response steps that way. Other results, and callers passing false, are logged as
// failures.
void cPTPIPFORI::logFailure(const char* method, const char* operation, std::uint32_t result,
    PtpDevHandle device, bool cancelIsWarning)
{
    const char* tag = cancelIsWarning && result == ptp_hr::kAborted ? "[WARNING]" : "[FAILED]";
    trace("%s |%s%s(%#.8x) hDev=%.8x", method, tag, operation, result, device);
}

// The record comes back with its mutex already owned by the calling thread and is not yet in
// devices_. lapiOpenDevice can therefore publish it and still keep other threads out until it
// unlocks.
cPTPIPFORI::DevRef cPTPIPFORI::createDevDat(const char16_t* address, std::uint16_t port)
{
    static std::atomic<PtpDevHandle> lastId{0};
    auto dev = std::make_shared<DevDat>();
    // Zero is skipped when the counter wraps from 0xFFFFFFFF, because lapiOpenDevice hands out 0
    // to mean that no device was opened.
    do {
        dev->id = ++lastId;
    } while (dev->id == 0);
    // The id in the name gives two connections to the same address and port a mutex each.
    char name[512];
    std::snprintf(name, sizeof name, "cPTPIPFORI-PtpIpAccessMutex-%s:%d-%.8x",
        narrow(address).c_str(), port, dev->id);
    // Only this process takes the mutex, so it keeps the creator's default security.
    dev->accessMutex = Sync::CreateMutex(true, ObjectName(std::string(name)));
    if (!dev->accessMutex) {
        trace("createDevDat |[FAILED]CreateMutex(%#.8x) name=%s", Win32::GetLastError(), name);
    }
    return dev;
}

// Erases the record first, so that no new call can find it, then takes and releases the mutex to
// let a running transaction finish. The wait ends after 5 seconds at the latest. For a record that
// was never published the erase does nothing.
void cPTPIPFORI::freeDevDat(const DevRef& dev)
{
    {
        std::lock_guard lock(devicesMutex_);
        devices_.erase(dev->id);
    }
    // A transaction still holding the mutex keeps its own reference; the record ends with it.
    if (lockDevDat(dev, true, kLockTimeoutMs) == 0) {
        lockDevDat(dev, false, 0);
    }
}

// Takes the mutex when lock is true, otherwise releases it and ignores timeoutMs. Returns 0 or a
// Win32 code, not an HRESULT. A missing record or mutex answers like a time-out, so the locked
// steps refuse to run on it. Locks nest: hapiEscape holds the mutex while the steps it calls take
// it again, so each successful lock needs exactly one release.
std::uint32_t cPTPIPFORI::lockDevDat(const DevRef& dev, bool lock, std::uint32_t timeoutMs)
{
    if (dev == nullptr || !dev->accessMutex) {
        return kWin32WaitTimeout;
    }
    if (!lock) {
        return Sync::ReleaseMutex(dev->accessMutex) ? 0 : Win32::GetLastError();
    }
    const std::uint32_t waited = Sync::WaitForObject(dev->accessMutex, timeoutMs);
    // An abandoned mutex is owned by the caller all the same.
    return waited == Sync::kWaitAbandoned0 ? 0 : waited;
}

// An atomic exchange, because events are received without the record's mutex and may set the tick
// while a transaction does too.
void cPTPIPFORI::setLastReplyTick(DevDat& dev)
{
    dev.lastReplyTick.exchange(ptpTickCount());
}

// Takes no record mutex, so it answers at once during a long transfer. The tick wraps, so ages
// must be taken by unsigned 32-bit subtraction: from 0xFFFFFF00 to 0x00000100 is 0x200, or 512 ms.
// An unknown device gives 0.
std::uint32_t cPTPIPFORI::getLastReplyTick(PtpDevHandle device)
{
    const DevRef dev = find(device);
    if (dev == nullptr) {
        trace("getLastReplyTick |[ERROR]no device hDev=%.8x", device);
        return 0;
    }
    return dev->lastReplyTick.load();
}

// Waits for a transaction on another thread to release the mutex, up to 5 seconds. An unknown
// device and a time-out both give 0, so 0 does not prove that nothing has moved.
std::uint64_t cPTPIPFORI::bytesMoved(PtpDevHandle device)
{
    const DevRef dev = find(device);
    if (dev == nullptr || lockDevDat(dev, true, kLockTimeoutMs) != 0) {
        return 0;
    }
    const std::uint64_t moved = dev->bytesMoved;
    lockDevDat(dev, false, 0);
    return moved;
}

// On success *device receives the record's id, not the library's handle; on a library failure it
// is 0. The record enters the map only after the library has opened the device, so other threads
// cannot find one that is half open.
std::uint32_t cPTPIPFORI::lapiOpenDevice(std::uint32_t protocolVersion, const char16_t* address,
    std::uint16_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName, PtpDevHandle* device)
{
    if (interface_ == nullptr) {
        return ptp_hr::kNoInterface;
    }
    if (address == nullptr || friendlyName == nullptr || device == nullptr) {
        trace("lapiOpenDevice |[ERROR]invalid argument address=%p name=%p out=%p",
            static_cast<const void*>(address), static_cast<const void*>(friendlyName),
            static_cast<void*>(device));
        return ptp_hr::kInvalidArg;
    }
    *device = 0;
    DevRef dev = createDevDat(address, port);
    const std::uint32_t result = interface_->PtpipOpenDevice(
        protocolVersion, address, port, initiatorGuid, friendlyName, &dev->hDev);
    if (result != 0) {
        trace("lapiOpenDevice |[FAILED]PtpipOpenDevice(%#.8x) address=%s port=%u", result,
            narrow(address).c_str(), port);
    } else {
        setLastReplyTick(*dev);
        {
            std::lock_guard lock(devicesMutex_);
            devices_[dev->id] = dev;
        }
        *device = dev->id;
        trace("lapiOpenDevice |opened hDev=%.8x address=%s", dev->id, narrow(address).c_str());
    }
    // Releases the ownership that came with createDevDat. Until here, a thread that already found
    // the id waits in its locked steps.
    lockDevDat(dev, false, 0);
    if (result != 0) {
        freeDevDat(dev);
    }
    return result;
}

// The record is freed even when the library reports an error, so the id is dead afterwards and a
// second close gets kInvalidArg.
std::uint32_t cPTPIPFORI::lapiCloseDevice(PtpDevHandle device)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiCloseDevice", device, &dev); bad != 0) {
        return bad;
    }
    const std::uint32_t result = interface_->PtpipCloseDevice(dev->hDev);
    if (result != 0) {
        logFailure("lapiCloseDevice", "PtpipCloseDevice", result, device, false);
    }
    freeDevDat(dev);
    return result;
}

// Copies the caller's header into the record's own request, which is what the library receives.
// The header's session and transaction ids are not passed on. For an open-session request the
// caller's first parameter and the count are overwritten in place.
std::uint32_t cPTPIPFORI::lapiSendRequest(
    PtpDevHandle device, PtpInData* in, std::uint64_t dataOutSize)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiSendRequest", device, &dev); bad != 0) {
        return bad;
    }
    if (in == nullptr) {
        trace("lapiSendRequest |[ERROR]invalid argument hDev=%.8x in=null", device);
        return ptp_hr::kInvalidArg;
    }
    if (const std::uint32_t waited = lockedFor("lapiSendRequest", dev); waited != 0) {
        return waited;
    }
    dev->request = PtpIpOperationRequest{};
    // The session belongs to this record: whatever the caller filled in, the id is its own.
    if (in->operationCode == kPtpOpenSession) {
        in->parameters[0] = dev->sessionId;
        in->parameterCount = 1;
    }
    // Only a data-out request may announce data; for the other phases a size given by the caller
    // is ignored.
    if (in->nextPhase != kPtpPhaseDataOut) {
        dataOutSize = 0;
    }
    dev->request.operationCode = in->operationCode;
    dev->request.dataOutSize = dataOutSize;
    dev->request.parameterCount = in->parameterCount;
    std::memcpy(dev->request.parameters, in->parameters, sizeof dev->request.parameters);
    const std::uint32_t result = interface_->PtpipSendRequest(dev->hDev, &dev->request);
    if (result != 0) {
        trace("lapiSendRequest |[FAILED]PtpipSendRequest(%#.8x) hDev=%.8x code=%#.4x", result,
            device, in->operationCode);
    } else {
        setLastReplyTick(*dev);
    }
    lockDevDat(dev, false, 0);
    return result;
}

// The size goes to the library in written and comes back as the number of bytes taken. That number
// reaches *actual and the byte count even when the call fails. A short write is only logged, so a
// caller who cares must compare *actual with size.
std::uint32_t cPTPIPFORI::lapiWriteData(
    PtpDevHandle device, const void* data, std::uint64_t size, std::uint64_t* actual)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiWriteData", device, &dev); bad != 0) {
        return bad;
    }
    if (data == nullptr || actual == nullptr) {
        trace("lapiWriteData |[ERROR]invalid argument hDev=%.8x", device);
        return ptp_hr::kInvalidArg;
    }
    if (const std::uint32_t waited = lockedFor("lapiWriteData", dev); waited != 0) {
        return waited;
    }
    std::uint64_t written = size;
    const std::uint32_t result = interface_->PtpipWriteData(dev->hDev, data, &written);
    *actual = written;
    dev->bytesMoved += written;
    if (result != 0) {
        logFailure("lapiWriteData", "PtpipWriteData", result, device, true);
    } else {
        setLastReplyTick(*dev);
    }
    if (written < size) {
        trace("lapiWriteData |[WARNING]short write hDev=%.8x size=%llu written=%llu", device,
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(written));
    }
    lockDevDat(dev, false, 0);
    return result;
}

// Asks how much data the camera is about to send: 0 for none, all bits set when the size is
// unknown, which hapiEscape checks for.
std::uint32_t cPTPIPFORI::lapiIsReadData(PtpDevHandle device, std::uint64_t* dataInSize)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiIsReadData", device, &dev); bad != 0) {
        return bad;
    }
    if (dataInSize == nullptr) {
        trace("lapiIsReadData |[ERROR]invalid argument hDev=%.8x", device);
        return ptp_hr::kInvalidArg;
    }
    if (const std::uint32_t waited = lockedFor("lapiIsReadData", dev); waited != 0) {
        return waited;
    }
    // Cleared first, so that a failed call does not pass on the size of an earlier transaction.
    dev->dataInSize = 0;
    const std::uint32_t result = interface_->PtpipIsReadData(dev->hDev, &dev->dataInSize);
    *dataInSize = dev->dataInSize;
    if (result != 0) {
        logFailure("lapiIsReadData", "PtpipIsReadData", result, device, true);
    }
    lockDevDat(dev, false, 0);
    return result;
}

// size is the room in buffer, and fewer bytes may arrive. Unlike a write, a failed read reports 0
// bytes and adds nothing to the byte count.
std::uint32_t cPTPIPFORI::lapiReadData(
    PtpDevHandle device, void* buffer, std::uint64_t size, std::uint64_t* actual)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiReadData", device, &dev); bad != 0) {
        return bad;
    }
    if (buffer == nullptr || actual == nullptr) {
        trace("lapiReadData |[ERROR]invalid argument hDev=%.8x", device);
        return ptp_hr::kInvalidArg;
    }
    if (const std::uint32_t waited = lockedFor("lapiReadData", dev); waited != 0) {
        return waited;
    }
    std::uint64_t read = size;
    const std::uint32_t result = interface_->PtpipReadData(dev->hDev, buffer, &read);
    *actual = result == 0 ? read : 0;
    dev->bytesMoved += *actual;
    if (result != 0) {
        logFailure("lapiReadData", "PtpipReadData", result, device, true);
    } else {
        setLastReplyTick(*dev);
    }
    lockDevDat(dev, false, 0);
    return result;
}

// Fills out only on success. The session id is taken from the record, while the code, transaction
// id and parameters come from the library. A result of 0 says only that a response arrived; the
// camera's verdict is in out->responseCode.
std::uint32_t cPTPIPFORI::lapiReceiveResponse(PtpDevHandle device, PtpOutData* out)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiReceiveResponse", device, &dev); bad != 0) {
        return bad;
    }
    if (out == nullptr) {
        trace("lapiReceiveResponse |[ERROR]invalid argument hDev=%.8x", device);
        return ptp_hr::kInvalidArg;
    }
    if (const std::uint32_t waited = lockedFor("lapiReceiveResponse", dev); waited != 0) {
        return waited;
    }
    dev->response = PtpIpOperationResponse{};
    const std::uint32_t result = interface_->PtpipReceiveResponse(dev->hDev, &dev->response);
    if (result != 0) {
        logFailure("lapiReceiveResponse", "PtpipReceiveResponse", result, device, true);
    } else {
        setLastReplyTick(*dev);
        out->responseCode = dev->response.responseCode;
        out->sessionId = dev->sessionId;
        out->transactionId = dev->response.transactionId;
        std::memcpy(out->parameters, dev->response.parameters, sizeof out->parameters);
    }
    lockDevDat(dev, false, 0);
    return result;
}

// Runs without the record's mutex, because a wait for an event would otherwise keep transactions
// on the same device out. The library writes into dev->event, which the record has only once, so
// one thread at a time may receive events for a device.
std::uint32_t cPTPIPFORI::lapiReceiveEvent(PtpDevHandle device, PtpIpEventData* event)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiReceiveEvent", device, &dev); bad != 0) {
        return bad;
    }
    if (event == nullptr) {
        trace("lapiReceiveEvent |[ERROR]invalid argument hDev=%.8x", device);
        return ptp_hr::kInvalidArg;
    }
    // A failed receive leaves the caller with zeros instead of an old event.
    std::memset(event, 0, sizeof *event);
    const std::uint32_t result = interface_->PtpipReceiveEvent(dev->hDev, &dev->event);
    if (result != 0) {
        logFailure("lapiReceiveEvent", "PtpipReceiveEvent", result, device, false);
    } else {
        setLastReplyTick(*dev);
        std::memcpy(event, &dev->event, sizeof *event);
    }
    return result;
}

// Takes no mutex, so that another thread can cancel a transaction whose own thread holds the mutex
// while blocked in the library.
std::uint32_t cPTPIPFORI::lapiCancelTransaction(PtpDevHandle device, std::uint32_t transactionId)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiCancelTransaction", device, &dev); bad != 0) {
        return bad;
    }
    const std::uint32_t result = interface_->PtpipCancelTransaction(dev->hDev, transactionId);
    if (result != 0) {
        logFailure("lapiCancelTransaction", "PtpipCancelTransaction", result, device, false);
    }
    return result;
}

// Meant to be called while another thread sits in lapiReceiveEvent, which is possible because
// neither takes the mutex.
std::uint32_t cPTPIPFORI::lapiCancelReceiveEvent(PtpDevHandle device)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiCancelReceiveEvent", device, &dev); bad != 0) {
        return bad;
    }
    const std::uint32_t result = interface_->PtpipCancelReceiveEvent(dev->hDev);
    if (result != 0) {
        logFailure("lapiCancelReceiveEvent", "PtpipCancelReceiveEvent", result, device, false);
    }
    return result;
}

// The wished size goes in and the library may replace it, so *newSize is the value to use and can
// differ from size.
std::uint32_t cPTPIPFORI::lapiChangePacketSize(
    PtpDevHandle device, std::uint32_t size, std::uint32_t* newSize)
{
    DevRef dev;
    if (const std::uint32_t bad = resolve("lapiChangePacketSize", device, &dev); bad != 0) {
        return bad;
    }
    if (newSize == nullptr) {
        trace("lapiChangePacketSize |[ERROR]invalid argument hDev=%.8x", device);
        return ptp_hr::kInvalidArg;
    }
    std::uint32_t packetSize = size;
    const std::uint32_t result = interface_->PtpipChangePacketSize(dev->hDev, &packetSize);
    *newSize = packetSize;
    if (result != 0) {
        logFailure("lapiChangePacketSize", "PtpipChangePacketSize", result, device, false);
    }
    return result;
}

// Runs one whole transaction. A 50-byte request in the data-out phase sends 50 - 38 = 12 bytes,
// and a reply with 100 bytes of data sets *actual to 130. If the reply does not fit, the result is
// kBufferTooSmall and *actual is the full size needed, so the caller can repeat the request with a
// larger buffer. The return value covers the transport only.
std::uint32_t cPTPIPFORI::hapiEscape(PtpDevHandle device, PtpInData* in, std::uint64_t requestSize,
    PtpOutData* out, std::uint64_t replyCapacity, std::uint64_t* actual)
{
    if (interface_ == nullptr) {
        return ptp_hr::kNoInterface;
    }
    DevRef dev = find(device);
    // Sizes below their headers would make the data sizes wrap round.
    if (dev == nullptr || in == nullptr || out == nullptr || actual == nullptr
        || requestSize < kPtpInHeaderSize || replyCapacity < kPtpOutHeaderSize) {
        trace("hapiEscape |[ERROR]invalid argument hDev=%.8x in=%p size=%llu out=%p capacity=%llu "
              "actual=%p",
            device, static_cast<void*>(in), static_cast<unsigned long long>(requestSize),
            static_cast<void*>(out), static_cast<unsigned long long>(replyCapacity),
            static_cast<void*>(actual));
        return ptp_hr::kInvalidArg;
    }
    // Held until the response is in, so that requests from other threads cannot slip between the
    // steps. The steps lock again on this same thread, which must not block. From here on every
    // return has to release this lock.
    if (const std::uint32_t waited = lockedFor("hapiEscape", dev); waited != 0) {
        return waited;
    }
    const std::uint16_t code = in->operationCode;
    *actual = kPtpOutHeaderSize;
    const std::uint64_t dataOutSize
        = in->nextPhase == kPtpPhaseDataOut ? requestSize - kPtpInHeaderSize : 0;
    // A request that failed is not cancelled, unlike the later steps, which end in
    // failedAfterRequest.
    std::uint32_t result = lapiSendRequest(device, in, dataOutSize);
    if (result != 0) {
        trace("hapiEscape |[FAILED]lapiSendRequest(%#.8x) hDev=%.8x code=%#.4x", result, device,
            code);
        lockDevDat(dev, false, 0);
        return result;
    }
    // Nothing to send skips the write: the library has no data-out phase for an empty request.
    if (dataOutSize > 0) {
        std::uint64_t written = 0;
        result = lapiWriteData(
            device, reinterpret_cast<std::uint8_t*>(in) + kPtpInHeaderSize, dataOutSize, &written);
        if (result != 0) {
            return failedAfterRequest(dev, "lapiWriteData", result, code);
        }
    }
    std::uint64_t dataInSize = 0;
    result = lapiIsReadData(device, &dataInSize);
    if (result != 0) {
        return failedAfterRequest(dev, "lapiIsReadData", result, code);
    }
    // Without a size the data cannot be checked against the reply buffer, so the transaction is
    // given up.
    if (dataInSize == ~0ull) {
        trace("hapiEscape |[FAILED]unknown data size hDev=%.8x code=%#.4x", device, code);
        lapiCancelTransaction(device, 0xFFFFFFFF);
        lockDevDat(dev, false, 0);
        return ptp_hr::kAborted;
    }
    if (in->nextPhase == kPtpPhaseDataIn && dataInSize != 0) {
        // Subtracting from the capacity, already checked to be at least 30, avoids the wrap that
        // adding 30 to a huge size could cause. A capacity of 130 leaves room for 100 bytes; for
        // 200 bytes *actual becomes 230.
        if (dataInSize > replyCapacity - kPtpOutHeaderSize) {
            *actual += dataInSize;
            trace("hapiEscape |[FAILED]buffer too small hDev=%.8x code=%#.4x capacity=%llu "
                  "size=%llu",
                device, code, static_cast<unsigned long long>(replyCapacity),
                static_cast<unsigned long long>(dataInSize));
            lapiCancelTransaction(device, 0xFFFFFFFF);
            lockDevDat(dev, false, 0);
            return ptp_hr::kBufferTooSmall;
        }
        // The data lands directly behind the 30-byte header, which lapiReceiveResponse fills
        // afterwards.
        std::uint64_t read = 0;
        result = lapiReadData(
            device, reinterpret_cast<std::uint8_t*>(out) + kPtpOutHeaderSize, dataInSize, &read);
        if (result != 0) {
            return failedAfterRequest(dev, "lapiReadData", result, code);
        }
        *actual += read;
    } else if (dataInSize != 0) {
        // Data the request did not ask for is read and dropped, so that the response follows.
        trace("hapiEscape |[WARNING]unasked data hDev=%.8x code=%#.4x size=%llu", device, code,
            static_cast<unsigned long long>(dataInSize));
        result = dropDataIn(device, dataInSize);
        if (result != 0) {
            return failedAfterRequest(dev, "lapiReadData", result, code);
        }
    }
    result = lapiReceiveResponse(device, out);
    if (result != 0) {
        return failedAfterRequest(dev, "lapiReceiveResponse", result, code);
    }
    lockDevDat(dev, false, 0);
    return result;
}

// Reads in pieces of at most 65536 bytes: 150000 bytes take reads of 65536, 65536 and 18928 when
// each piece comes in full. Returns the first read error.
std::uint32_t cPTPIPFORI::dropDataIn(PtpDevHandle device, std::uint64_t size)
{
    std::vector<std::uint8_t> scratch(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kDropPiece)));
    while (size > 0) {
        std::uint64_t read = 0;
        const std::uint32_t result = lapiReadData(
            device, scratch.data(), std::min<std::uint64_t>(size, scratch.size()), &read);
        if (result != 0) {
            return result;
        }
        // A read that succeeds without bytes would otherwise keep the loop going for ever.
        if (read == 0) {
            break;
        }
        // The inner minimum keeps the unsigned size from wrapping below zero should a read report
        // more than was left.
        size -= std::min(size, read);
    }
    return 0;
}

// The shared way out of hapiEscape once the request has been sent. It releases the lock that
// hapiEscape took, so the caller must return the result at once and not unlock again. The original
// error is returned whatever the cancel gives.
std::uint32_t cPTPIPFORI::failedAfterRequest(
    const DevRef& dev, const char* step, std::uint32_t result, std::uint16_t code)
{
    trace("hapiEscape |[FAILED]%s(%#.8x) hDev=%.8x code=%#.4x", step, result, dev->id, code);
    // The transaction is cancelled so that the next request starts clean; after a lock time-out
    // the transaction belongs to whoever holds the lock.
    if (result != ptp_hr::fromWin32(kWin32WaitTimeout) && result != kLibraryLockTimeout) {
        lapiCancelTransaction(dev->id, 0xFFFFFFFF);
    }
    lockDevDat(dev, false, 0);
    return result;
}
