/*
 * Keeps a table of UPnP devices and reports arrivals and departures to one callback. The search
 * thread runs repeated finds, whose added, removed and complete callbacks update the table under
 * tableMutex_. An arrival goes to the description prefetch, or without one straight to
 * notifyQueue_; a departure goes to the queue as a bare UDN. The observe thread drains both,
 * copies the record under the lock and calls the client with the lock released. A departed
 * device's record leaves the table only after that call, and the stop event ends both threads.
 */
#include "upnp/detector/wsCDeviceDetector.h"

#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "platform/sync/MessageQueue.h"
#include "platform/upnp/UpnpDeviceFinder.h"
#include "upnp/detector/CurrentServerSettings.h"
#include "upnp/detector/EventSlotWriter.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/wsCUPnPDevFinderCB.h"
#include "upnp/log/dbgOut.h"
#include "upnp/settings/wsCurrentServer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace upnp {

namespace {

constexpr std::uint32_t kDefaultIntervalMs = 20000;
// Used in place of the computed wait while *quickResearch_ is non-zero, so a new search can follow
// after 800 ms without a message.
constexpr std::uint32_t kQuickWaitMs = 800;
constexpr std::uint32_t kArrivingWaitMs = 500;
// A wait cut short by messages counts as over once 10 ms or less remain, which saves going back to
// sleep for a sliver of time.
constexpr std::uint32_t kDueWithinMs = 10;
constexpr std::uint32_t kGoneAfterMs = 60000;
constexpr std::uint32_t kQueueWaitMs = 1000;

// Insertion compares two records, while CompareKey below compares a bare Guid with a record. Both
// must order by the same udn bytes, or a search would walk the tree differently from the insert
// and miss entries.
int CompareGuid(const void* key, const void* item, cAVLTREE_NODE*, void*)
{
    return std::memcmp(&static_cast<const UpnpDevInfo*>(key)->udn,
        &static_cast<const UpnpDevInfo*>(item)->udn, sizeof(Guid));
}

int CompareKey(const void* key, const void* item, cAVLTREE_NODE*, void*)
{
    return std::memcmp(key, &static_cast<const UpnpDevInfo*>(item)->udn, sizeof(Guid));
}

// Records are allocated with new in searchCB4Added, so the table has to release them with delete.
void DeleteRecord(void* item, void*)
{
    delete static_cast<UpnpDevInfo*>(item);
}

// The description fetched ahead for the notification the observe thread is making, until its
// first use.
thread_local const DescriptionPrefetch::Fetched* tAhead = nullptr;

// The millisecond count is cut to 32 bits and wraps after about 49.7 days. Users subtract ticks as
// unsigned values, which stays right across a wrap: now 0x100 minus last 0xFFFFFF00 gives 512.
std::uint32_t SteadyTick()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// Fills each gap in the environment with a working default, then prepares the table. init() has to
// come last, because the threads it starts use the environment and the table's compare functions
// at once.
wsCDeviceDetector::wsCDeviceDetector(
    NotificationCallback callback, void* context, Environment environment)
    : callback_(callback ? callback : [](const UpnpDevInfo&, void*) {})
    , context_(context)
    , environment_(std::move(environment))
{
    if (!environment_.makeFinder) {
        environment_.makeFinder = [] { return std::make_unique<UpnpDeviceFinder>(); };
    }
    if (!environment_.tick) {
        environment_.tick = SteadyTick;
    }
    if (!environment_.wait) {
        environment_.wait = Sync::MsgWaitForMultipleObjects;
    }
    if (!environment_.stopDeviceManager) {
        environment_.stopDeviceManager = [] { wsStopDeviceMngr(); };
    }
    if (!environment_.abandon) {
        environment_.abandon = [] { std::_Exit(1); };
    }
    if (environment_.quickResearch != nullptr) {
        quickResearch_ = environment_.quickResearch;
    }
    // environment_ holds plain pointers, so default settings and events objects are owned by
    // separate members that live as long as the detector. Objects passed in stay the caller's.
    if (environment_.settings == nullptr) {
        ownSettings_ = std::make_unique<CurrentServerSettings>();
        environment_.settings = ownSettings_.get();
    }
    if (environment_.events == nullptr) {
        ownEvents_ = std::make_unique<EventSlotWriter>();
        environment_.events = ownEvents_.get();
    }
    table_.setInsertCompare(CompareGuid, nullptr);
    table_.setSearchCompare(CompareKey, nullptr);
    table_.setDeleteCallback(DeleteRecord, nullptr);
    init();
}

wsCDeviceDetector::~wsCDeviceDetector()
{
    // The threads must have ended before the queue and table are emptied, since both work on them
    // without regard to destruction.
    exit();
    void* item = nullptr;
    // Entries still queued are heap Guids that belong to the queue. Testing the count first avoids
    // waiting kQueueWaitMs on an empty queue.
    while (notifyQueue_.count() > 0 && notifyQueue_.::cQUEUE::dataOut(&item, kQueueWaitMs) == 0) {
        delete static_cast<Guid*>(item);
    }
    table_.clear();
}

DetectorResult wsCDeviceDetector::init()
{
    // The event must stay signalled once set: both threads, the running fetches and exit() each
    // test it, some of them repeatedly.
    stopEvent_ = Sync::CreateEvent(true, false);
    if (!stopEvent_) {
        dbgOut("wsCDeviceDetector>>> init |[FAILED] CreateEvent() error=%u", Win32::GetLastError());
        return systemResult(Win32::GetLastError());
    }
    // Without threads prefetch_ stays null, and searchCB4Added then queues arrivals directly. With
    // them, the prefetch is created first because both threads use it.
    if (environment_.startThreads) {
        // The fetches end with the stop event, while the threads are joined.
        prefetch_ = std::make_unique<DescriptionPrefetch>(
            [this](const std::string& url, upnp::cLISTBUF& buffer, std::function<bool()> stopped) {
                return fetchDeviceDescription(url, buffer, [this, stopped] {
                    return stopped() || Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitObject0;
                });
            });
        // std::thread offers no join with a time limit. Each thread therefore fulfils a promise as
        // its last step, and shutdown waits on the matching future for a bounded time before
        // joining.
        std::promise<void> searchEnd;
        std::promise<void> observeEnd;
        searchEnded_ = searchEnd.get_future();
        observeEnded_ = observeEnd.get_future();
        searchThread_ = std::thread([this, end = std::move(searchEnd)]() mutable {
            searchThread();
            end.set_value();
        });
        observeThread_ = std::thread([this, end = std::move(observeEnd)]() mutable {
            observeThread();
            end.set_value();
        });
    }
    return kResultOk;
}

// May be called repeatedly: shutdown runs only while the stop event exists and is still
// unsignalled, so a second call, or the destructor after an explicit exit, just logs.
void wsCDeviceDetector::exit()
{
    if (stopEvent_ && Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitTimeout) {
        shiftState4Shutdown();
    }
    dbgOut("wsCDeviceDetector>>> exit |end");
}

// Signals the stop first, then waits for the search thread, which submits fetches, and the observe
// thread, which collects them. The prefetch is stopped last, when neither can use it any more.
void wsCDeviceDetector::shiftState4Shutdown()
{
    Sync::SetEvent(stopEvent_);
    const auto join = [this](std::thread& thread, std::future<void>& ended, std::uint32_t boundMs,
                          const char* name) {
        if (!thread.joinable()) {
            return;
        }
        if (ended.wait_for(std::chrono::milliseconds(boundMs)) != std::future_status::ready) {
            dbgOut("wsCDeviceDetector>>> shiftState4Shutdown |[FAILED] %s thread still runs "
                   "after %u ms",
                name, boundMs);
            // By default this ends the process at once without running destructors, because a
            // thread that is still running would go on using this object after its destruction.
            environment_.abandon();
        }
        thread.join();
    };
    join(searchThread_, searchEnded_, kSearchStopMs, "search");
    join(observeThread_, observeEnded_, kObserveStopMs, "observe");
    if (prefetch_) {
        prefetch_->stop();
    }
}

// During a notification the client usually asks for the description just fetched, and gets it from
// memory. tAhead is thread-local and cleared on first use, so a second request for the same URL,
// or one from another thread, goes to the network.
DetectorResult wsCDeviceDetector::getDevDesc(const std::string& url, upnp::cLISTBUF& buffer)
{
    if (tAhead != nullptr && tAhead->url == url) {
        const DescriptionPrefetch::Fetched* ahead = tAhead;
        tAhead = nullptr;
        buffer.clearData(ahead->body.size(), kDefaultDescriptionBlock);
        if (!buffer.writeData(ahead->body.data(), ahead->body.size())) {
            return kResultOutOfMemory;
        }
        // The stored result is passed on together with the stored text, so a failure recorded by
        // the prefetch is returned here and not retried.
        return ahead->result;
    }
    return fetchDeviceDescription(
        url, buffer, [this] { return Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitObject0; });
}

// Queues a heap copy of the UDN, which drainNotifications deletes. Only the UDN travels, not the
// record, because the record may change or disappear before the observe thread gets to it. On
// false nothing is queued and the caller has to undo its table change.
bool wsCDeviceDetector::queueNotification(const Guid& udn)
{
    Guid* entry = new Guid(udn);
    if (notifyQueue_.dataIn(entry, kQueueWaitMs) != 0) {
        dbgOut("wsCDeviceDetector>>> queueNotification |[FAILED] queue full");
        delete entry;
        return false;
    }
    return true;
}

// Writes one summary line per search cycle instead of one per device. The caller holds
// tableMutex_, which also guards both counters.
void wsCDeviceDetector::reportIgnored()
{
    if (unfetched_ > 0) {
        dbgOut("wsCDeviceDetector>>> searchCB4Added |[WARNING] %u new devices ignored: no room to "
               "fetch their descriptions",
            unfetched_);
        unfetched_ = 0;
    }
    if (ignored_ > 0) {
        dbgOut("wsCDeviceDetector>>> searchCB4Added |[WARNING] table full (%u devices): %u new "
               "devices ignored",
            kMaxDevices, ignored_);
        ignored_ = 0;
    }
}

// Handles one search answer. A known device only has its presence refreshed, and its new location
// offered to the prefetch; a new one gets a record and is then sent for fetching or notification.
// The table lock is dropped between these steps, so it is not held while the device is asked for
// its URL.
void wsCDeviceDetector::searchCB4Added(int32_t, IUPnPDevice* device)
{
    // Set before any check, so even an answer that is then rejected tells searchThread that
    // devices are still arriving.
    deviceAdded_ = true;
    std::wstring udnText;
    if (device == nullptr || Failed(device->get_UniqueDeviceName(&udnText))) {
        dbgOut("wsCDeviceDetector>>> searchCB4Added |[FAILED] get_UniqueDeviceName()");
        return;
    }
    const std::optional<Guid> udn = parseUpnpGuid(WideToUtf8(udnText));
    if (!udn) {
        dbgOut("wsCDeviceDetector>>> searchCB4Added |[FAILED] UDN not a GUID");
        return;
    }
    bool announced = false;
    if (Failed(device->get_Announced(&announced))) {
        // If the flag can't be read, the device is treated as announced.
        announced = true;
    }
    bool known = false;
    {
        const std::lock_guard<std::mutex> lock(tableMutex_);
        void* found = nullptr;
        if (table_.search_node(&*udn, &found)) {
            auto* record = static_cast<UpnpDevInfo*>(found);
            // bExist marks the device as seen in this cycle, which makes checkAliveTimeout pass it
            // over; the new tick restarts its 60000 ms.
            record->bExist = 1;
            record->lastAliveTick = environment_.tick();
            dbgOut("wsCDeviceDetector>>> searchCB4Added |already known udn=%s",
                guidText(*udn).c_str());
            known = true;
        } else if (table_.count() >= kMaxDevices) {
            // Known devices were handled above, so a full table still refreshes them and turns
            // away only new ones. The count is logged when the cycle completes.
            ++ignored_;
            return;
        }
    }
    std::wstring url;
    if (known) {
        // The location first seen is no better than this one while its description is awaited.
        if (prefetch_ && documentUrl(device, &url)) {
            prefetch_->addLocation(*udn, descriptionUrlOf(url), announced);
        }
        return;
    }
    if (!documentUrl(device, &url)) {
        return;
    }
    auto* record = new UpnpDevInfo;
    record->bAlive = 1;
    record->bExist = 1;
    record->lastAliveTick = environment_.tick();
    record->udn = *udn;
    // At most 259 characters are stored: a URL of 300 keeps its first 259.
    const std::size_t length = std::min<std::size_t>(url.size(), 259);
    for (std::size_t i = 0; i < length; ++i) {
        record->tszDevDescURL[i] = static_cast<char16_t>(url[i]);
    }
    dbgOut("wsCDeviceDetector>>> searchCB4Added |udn=%s url=%.259s", guidText(*udn).c_str(),
        WideToUtf8(url).c_str());
    // Taken before the record is in the table, where another thread may remove it.
    const std::string fetchUrl = descriptionUrlOf(*record);
    {
        const std::lock_guard<std::mutex> lock(tableMutex_);
        // The table takes over the record only on success; after a null result it still belongs to
        // this method.
        if (table_.create_node(record) == nullptr) {
            delete record;
            return;
        }
    }
    if (prefetch_) {
        // An accepted fetch needs no queue entry, as drainNotifications picks up the finished
        // description and notifies then. A refused one takes the record out again, so that the
        // device counts as new at its next answer.
        if (!prefetch_->submit(*udn, fetchUrl, announced)) {
            const std::lock_guard<std::mutex> lock(tableMutex_);
            ++unfetched_;
            void* removed = nullptr;
            table_.destroy_node(&*udn, &removed);
        }
        return;
    }
    if (!queueNotification(*udn)) {
        // Unnotified, the record would make the device "already known" for good: it goes, and
        // the device is found as new when it answers again.
        const std::lock_guard<std::mutex> lock(tableMutex_);
        void* removed = nullptr;
        table_.destroy_node(&*udn, &removed);
    }
}

// Asks the device for its document access interface and reads the description URL from it. On
// false, url must not be used.
bool wsCDeviceDetector::documentUrl(IUPnPDevice* device, std::wstring* url)
{
    void* access = nullptr;
    if (Failed(device->QueryInterface(IID_IUPnPDeviceDocumentAccess, &access)) || !access) {
        dbgOut("wsCDeviceDetector>>> searchCB4Added |[FAILED] IUPnPDeviceDocumentAccess");
        return false;
    }
    auto* document = static_cast<IUPnPDeviceDocumentAccess*>(access);
    const HRESULT got = document->GetDocumentURL(url);
    // QueryInterface handed out a reference, which is released before the result is tested so that
    // both outcomes give it back.
    document->Release();
    if (Failed(got)) {
        dbgOut("wsCDeviceDetector>>> searchCB4Added |[FAILED] GetDocumentURL()");
        return false;
    }
    return true;
}

// Only marks the record as gone and queues its UDN; notify() removes it after the client has been
// told. A record already marked is left alone, so one departure is not reported twice.
void wsCDeviceDetector::searchCB4Removed(const Guid& udn)
{
    {
        const std::lock_guard<std::mutex> lock(tableMutex_);
        void* found = nullptr;
        if (!table_.search_node(&udn, &found)) {
            dbgOut(
                "wsCDeviceDetector>>> searchCB4Removed |not found udn=%s", guidText(udn).c_str());
            return;
        }
        auto* record = static_cast<UpnpDevInfo*>(found);
        if (record->bAlive != 1) {
            return;
        }
        record->bAlive = 0;
        record->bExist = 1;
        // Queued with the lock still held: the observe thread needs the same lock to copy the
        // record, so it can't see it before the outcome here is settled.
        if (!queueNotification(udn)) {
            // Still present, so that a later removal or the 60000 ms check reports it again.
            record->bAlive = 1;
            return;
        }
    }
    dbgOut("wsCDeviceDetector>>> searchCB4Removed |udn=%s", guidText(udn).c_str());
}

void wsCDeviceDetector::searchCB4Removed(const std::wstring& udn)
{
    const std::optional<Guid> parsed = parseUpnpGuid(WideToUtf8(udn));
    if (!parsed) {
        dbgOut("wsCDeviceDetector>>> searchCB4Removed |[FAILED] UDN not a GUID");
        return;
    }
    searchCB4Removed(*parsed);
}

// Finds devices that went silent without a removal message. The caller holds tableMutex_. The
// visit only marks and collects; queueing follows once the traversal is over.
void wsCDeviceDetector::checkAliveTimeout()
{
    struct Visit {
        wsCDeviceDetector* detector;
        std::uint32_t now;
        std::vector<Guid> gone;
    } visit{this, environment_.tick(), {}};
    table_.setVisitCallback(
        [](void* item, cAVLTREE_NODE*, void* context) {
            auto* record = static_cast<UpnpDevInfo*>(item);
            auto* state = static_cast<Visit*>(context);
            if (record->bExist == 1 || record->bAlive != 1) {
                return 1;
            }
            // A device last seen at tick 100000 is kept at 160000, where the difference is exactly
            // 60000, and is gone from 160001 on. Missing a single search is therefore not enough
            // with the default interval of 20000 ms.
            if (state->now - record->lastAliveTick > kGoneAfterMs) {
                dbgOut("wsCDeviceDetector>>> checkAliveTimeout |gone udn=%s",
                    guidText(record->udn).c_str());
                record->bAlive = 0;
                state->gone.push_back(record->udn);
            } else {
                dbgOut("wsCDeviceDetector>>> checkAliveTimeout |unseen udn=%s",
                    guidText(record->udn).c_str());
            }
            return 1;
        },
        &visit);
    table_.traverse_node();
    for (const Guid& udn : visit.gone) {
        void* found = nullptr;
        // With the queue full the device is marked alive again. Its old tick stays, so the next
        // completed cycle finds it overdue and tries once more.
        if (!queueNotification(udn) && table_.search_node(&udn, &found)) {
            static_cast<UpnpDevInfo*>(found)->bAlive = 1;
        }
    }
}

// Closes a search cycle, called either by the finder or by searchThread when it cancels a find
// that hasn't completed. The log summary and the timeout check thus happen in both cases.
void wsCDeviceDetector::searchCB4Complete(int32_t)
{
    environment_.events->writeEvent("Complete");
    const std::lock_guard<std::mutex> lock(tableMutex_);
    reportIgnored();
    checkAliveTimeout();
    cycleComplete_ = true;
}

void wsCDeviceDetector::searchThread()
{
    const std::shared_ptr<Sync::MessageQueue> queue = Sync::MessageQueue::ForCurrentThread();
    {
        const std::lock_guard<std::mutex> lock(tableMutex_);
        table_.clear();
    }
    // These starting values describe a finished cycle, so the first pass doesn't take the branch
    // that waits for more answers.
    cycleComplete_ = true;
    deviceAdded_ = false;
    std::unique_ptr<IUPnPDeviceFinder> finder = environment_.makeFinder();
    if (!finder) {
        dbgOut("wsCDeviceDetector>>> searchThread_init |[FAILED] no device finder");
        return;
    }
    auto* callback = new wsCUPnPDevFinderCB;
    callback->setAddedCallback(
        [](void* self, int32_t find, IUPnPDevice* device) {
            static_cast<wsCDeviceDetector*>(self)->searchCB4Added(find, device);
        },
        this);
    callback->setRemovedCallback(
        [](void* self, int32_t, const std::wstring& udn) {
            static_cast<wsCDeviceDetector*>(self)->searchCB4Removed(udn);
        },
        this);
    callback->setCompleteCallback(
        [](void* self, int32_t find) {
            static_cast<wsCDeviceDetector*>(self)->searchCB4Complete(find);
        },
        this);
    std::uint32_t interval = kDefaultIntervalMs;
    // Dated one interval back and paired with a zero wait, so the first search is due immediately,
    // even if a message wakes the loop first.
    std::uint32_t cycleStart = environment_.tick() - interval;
    std::uint32_t waitMs = 0;
    std::uint32_t notComplete = 0;
    bool haveFind = false;
    int32_t find = 0;
    for (;;) {
        const std::uint32_t timeout = *quickResearch_ != 0 ? kQuickWaitMs : waitMs;
        const std::uint32_t waited = environment_.wait({stopEvent_}, timeout);
        if (waited == Sync::kWaitFailed) {
            dbgOut(
                "wsCDeviceDetector>>> searchThread |[FAILED] wait error=%u", Win32::GetLastError());
            environment_.stopDeviceManager();
            break;
        }
        if (waited == Sync::kWaitObject0) {
            break;
        }
        // With one handle in the wait, this result means that messages arrived. They are
        // dispatched and the rest of the interval is worked out: 5000 ms into 20000 leaves 15000
        // and the loop waits on, while 19995 ms in leaves 5, which counts as due.
        if (waited == Sync::kWaitObject0 + 1) {
            queue->Dispatch();
            const std::uint32_t elapsed = environment_.tick() - cycleStart;
            waitMs = elapsed < interval ? interval - elapsed : 0;
            if (waitMs > kDueWithinMs) {
                continue;
            }
        }
        // Answers are still coming in, so the find is given further 500 ms steps instead of being
        // cancelled. When each step runs its full time, the log line appears about every 20
        // seconds (40 x 500 ms).
        if (deviceAdded_ && !cycleComplete_) {
            waitMs = kArrivingWaitMs;
            if (++notComplete % 40 == 0) {
                dbgOut("searchThread |(M-SEARCH not complete)");
            }
            continue;
        }
        notComplete = 0;
        if (haveFind) {
            if (Failed(finder->CancelAsyncFind(find))) {
                dbgOut("wsCDeviceDetector>>> searchThread |[FAILED] CancelAsyncFind()");
                // Cleared before leaving the loop so that the cleanup below doesn't cancel the
                // same find again.
                haveFind = false;
                break;
            }
            // No completion came for this find, so the cycle is closed by hand; otherwise silent
            // devices would not be checked for timeout.
            if (!cycleComplete_) {
                searchCB4Complete(find);
            }
            haveFind = false;
        }
        std::wstring type;
        if (!environment_.settings->searchType(&type) || type.size() < 2) {
            type = Utf8ToWide(kDefaultSearchType);
        }
        type.resize(std::min<std::size_t>(type.size(), 260));
        // Type and interval are read anew for each cycle, so changed settings take effect at the
        // next search without a restart.
        if (!environment_.settings->searchInterval(&interval)) {
            interval = kDefaultIntervalMs;
        }
        if (Failed(finder->CreateAsyncFind(type, 0, callback, &find))) {
            dbgOut("wsCDeviceDetector>>> searchThread |[FAILED] CreateAsyncFind() type=%s",
                WideToUtf8(type).c_str());
        } else {
            {
                // All records become unseen and both flags are reset before the find starts, so
                // that its answers count for the new cycle. Done after the start, this could wipe
                // out an early answer.
                const std::lock_guard<std::mutex> lock(tableMutex_);
                table_.setVisitCallback(
                    [](void* item, cAVLTREE_NODE*, void*) {
                        static_cast<UpnpDevInfo*>(item)->bExist = 0;
                        return 1;
                    },
                    nullptr);
                table_.traverse_node();
                cycleComplete_ = false;
                deviceAdded_ = false;
            }
            dbgOut("wsCDeviceDetector>>> searchThread |find=%d type=%s", find,
                WideToUtf8(type).c_str());
            finder->StartAsyncFind(find);
            haveFind = true;
        }
        // Also reached when the find could not be created, so the next attempt waits an interval
        // instead of looping at once.
        cycleStart = environment_.tick();
        waitMs = interval;
    }
    if (haveFind) {
        finder->CancelAsyncFind(find);
    }
    // The finder goes before this thread gives up its own reference to the callback object, and
    // messages still waiting are dispatched last.
    finder.reset();
    callback->Release();
    queue->Dispatch();
    dbgOut("wsCDeviceDetector>>> searchThread |end");
}

// Hands out a copy so that the client callback can run without the lock. A given location is
// written to the table record first, so the record and the copy both carry the URL whose
// description was fetched. False means that the device has left the table.
bool wsCDeviceDetector::copyRecord(const Guid& udn, UpnpDevInfo* copy, const std::string* location)
{
    const std::lock_guard<std::mutex> lock(tableMutex_);
    void* found = nullptr;
    if (!table_.search_node(&udn, &found)) {
        return false;
    }
    auto* record = static_cast<UpnpDevInfo*>(found);
    if (location != nullptr) {
        setDescriptionUrl(*record, *location);
    }
    *copy = *record;
    return true;
}

void wsCDeviceDetector::drainNotifications()
{
    std::vector<Guid> batch;
    void* item = nullptr;
    while (notifyQueue_.count() > 0 && notifyQueue_.::cQUEUE::dataOut(&item, kQueueWaitMs) == 0) {
        // The whole queue is emptied and its entries freed before the first callback, so returning
        // early on a stop leaks nothing.
        batch.push_back(*static_cast<Guid*>(item));
        delete static_cast<Guid*>(item);
    }
    for (const Guid& udn : batch) {
        if (Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitObject0) {
            return;
        }
        UpnpDevInfo copy;
        if (!copyRecord(udn, &copy)) {
            continue;
        }
        if (prefetch_ && copy.bAlive != 1) {
            // A departed device needs no description any more, so its fetch is dropped before the
            // client is told.
            prefetch_->forget(udn);
        }
        notify(copy, nullptr);
    }
    if (!prefetch_) {
        return;
    }
    for (const DescriptionPrefetch::Fetched& fetched : prefetch_->takeFetched()) {
        if (Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitObject0) {
            return;
        }
        UpnpDevInfo copy;
        // A device gone meanwhile is notified by its own entry.
        if (copyRecord(fetched.udn, &copy, &fetched.url) && copy.bAlive == 1) {
            notify(copy, &fetched);
        }
    }
}

void wsCDeviceDetector::notify(
    const UpnpDevInfo& copy, const DescriptionPrefetch::Fetched* description)
{
    dbgOut("wsCDeviceDetector>>> observeThread |udn=%s bAlive=%u bExist=%u",
        guidText(copy.udn).c_str(), copy.bAlive, copy.bExist);
    // Points into the caller's list of fetched descriptions and is valid only during the callback.
    // It is cleared afterwards in case the client didn't ask for the description.
    tAhead = description;
    callback_(copy, context_);
    tAhead = nullptr;
    // Removal waits until the client has been told. From then on the device counts as new if it
    // answers again.
    if (copy.bAlive != 1) {
        const std::lock_guard<std::mutex> lock(tableMutex_);
        void* removed = nullptr;
        table_.destroy_node(&copy.udn, &removed);
    }
}

// Wakes on a queue entry or after 100 ms. Both cases drain, because finished descriptions put
// nothing in the queue and are found only by this polling. The stop event is tested first, so no
// notification starts after a stop has been seen.
void wsCDeviceDetector::observeThread()
{
    for (;;) {
        bool stopped = false;
        const std::uint32_t waited = notifyQueue_.::cQUEUE::waitData(nullptr, 100, &stopped);
        if (Sync::WaitForObject(stopEvent_, 0) == Sync::kWaitObject0) {
            return;
        }
        if (waited != 0 && waited != 258) {
            dbgOut("wsCDeviceDetector>>> observeThread |[FAILED] wait=%u", waited);
            environment_.stopDeviceManager();
            return;
        }
        drainNotifications();
    }
}

}  // namespace upnp
