// The detector's search cycles on a clock and a wait of the test's own: every wait answers at
// once, moving the clock on by its time-out or to the moment the fake finder's answers come.
#include "platform/TextEncoding.h"
#include "platform/sync/MessageQueue.h"
#include "platform/upnp/UpnpDevice.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/tests/TricklingPeer.h"
#include "upnp/detector/wsCDeviceDetector.h"

#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <map>

using namespace upnp;

namespace {

// The clock does not start at 0, so the harness subtracts this from the times it records and the
// expectations can count from 0.
constexpr std::uint32_t kStart = 1000000;
constexpr char kUdn[] = "uuid:00000000-0000-0000-0001-001A2B3C4D5E";

// While readable is false, both reads fill in their value but report failure, so the detector has
// to fall back on its own defaults. A test that wants its type or interval used must set readable
// as well.
struct Settings : DetectorSettingsSource {
    bool searchType(std::wstring* type) override
    {
        *type = type_;
        return readable;
    }
    bool searchInterval(std::uint32_t* milliseconds) override
    {
        *milliseconds = interval;
        return readable;
    }
    std::vector<std::wstring> targetIds() override { return {}; }
    bool readable = false;
    std::wstring type_;
    std::uint32_t interval = 20000;
};

struct Events : PairingEventSink {
    void writeEvent(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// What the fake finder does for a find: answers after answerMs, then (optionally) completes.
struct Script {
    // Counted from StartAsyncFind, as is completeMs.
    std::uint32_t answerMs = 3000;
    // Devices that answer the find with this number (counted from 1); none: nobody.
    std::map<int, std::vector<std::string>> answers;
    // When false, no SearchComplete is ever delivered and the detector has to end the pass itself.
    bool complete = true;
    std::uint32_t completeMs = 3000;
};

// Drives a wsCDeviceDetector on the test's own thread, without real time passing. The detector
// asks for the tick, a wait and a finder, and gets clock_, wait() and Finder. Finder only queues
// deliveries with a due time; wait() moves the clock to them and posts them to this thread's
// message queue. The callbacks hold a pointer to the harness, so it must stay where it was built.
class DetectorHarness {
public:
    // The detector gets this many waits answered; the one after them tells it to stop, which ends
    // run().
    explicit DetectorHarness(Script script, std::uint32_t waits)
        : script_(std::move(script))
        , waitsLeft_(waits)
    {
        wsCDeviceDetector::Environment environment;
        environment.settings = &settings;
        environment.events = &events;
        // No threads of the detector's own: run() calls searchThread() directly and wait() drains
        // the notifications, so the order of events is the same on every run.
        environment.startThreads = false;
        environment.tick = [this] { return clock_; };
        environment.wait = [this](const std::vector<Sync::SyncHandle>&, std::uint32_t timeout) {
            return wait(timeout);
        };
        environment.makeFinder = [this] { return std::make_unique<Finder>(*this); };
        detector = std::make_unique<wsCDeviceDetector>(
            [](const UpnpDevInfo& device, void* self) {
                auto* harness = static_cast<DetectorHarness*>(self);
                // The time noted is that of the drain, not of the answer. They agree because
                // wait() drains before it moves the clock.
                harness->notified.emplace_back(harness->clock_ - kStart, device.bAlive);
            },
            this, environment);
    }

    void run() { detector->searchThread(); }

    Settings settings;
    Events events;
    std::unique_ptr<wsCDeviceDetector> detector;
    // Clock times (from the start) of every CreateAsyncFind, of every wait's time-out.
    std::vector<std::uint32_t> finds;
    // The last wait, the one that stops the run, is not recorded here.
    std::vector<std::uint32_t> timeouts;
    // Pairs of the time from the start and bAlive: 1 for a device that came, 0 for one that is
    // gone.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> notified;
    std::vector<std::wstring> types;

private:
    // An answer still to come. The time is absolute on clock_, and the find number lets
    // CancelAsyncFind take back what belongs to its find.
    struct Delivery {
        std::uint32_t at;
        int32_t find;
        std::function<void()> action;
    };

    class Finder : public IUPnPDeviceFinder {
    public:
        explicit Finder(DetectorHarness& harness)
            : harness_(harness)
        { }
        HRESULT CreateAsyncFind(
            const std::wstring& type, uint32_t, IUnknown* callback, int32_t* find) override
        {
            // QueryInterface adds a reference that is given back at once, so callback_ is a bare
            // pointer: the detector must keep the callback alive for as long as deliveries can
            // still run.
            void* asked = nullptr;
            callback->QueryInterface(IID_IUPnPDeviceFinderCallback, &asked);
            callback_ = static_cast<IUPnPDeviceFinderCallback*>(asked);
            callback_->Release();
            *find = ++number_;
            harness_.finds.push_back(harness_.clock_ - kStart);
            harness_.types.push_back(type);
            return S_OK;
        }
        HRESULT StartAsyncFind(int32_t find) override
        {
            // Nothing is reported from inside this call; the answers are queued for later moments
            // of the clock.
            const Script& script = harness_.script_;
            const auto answers = script.answers.find(find);
            if (answers != script.answers.end()) {
                for (const std::string& udn : answers->second) {
                    harness_.deliveries_.push_back(
                        {harness_.clock_ + script.answerMs, find, [=, this] {
                             // Release gives up the creator's reference, so the device lives on
                             // only if DeviceAdded took one of its own.
                             auto* device = new UpnpDevice(
                                 Utf8ToWide(udn), L"http://10.77.0.2:64321/description.xml");
                             callback_->DeviceAdded(find, device);
                             device->Release();
                         }});
                }
            }
            // Queued after the answers, so that when both fall due at the same moment, as with the
            // default 3000 and 3000, the devices are still posted before the completion.
            if (script.complete) {
                harness_.deliveries_.push_back({harness_.clock_ + script.completeMs, find,
                    [=, this] { callback_->SearchComplete(find); }});
            }
            return S_OK;
        }
        HRESULT CancelAsyncFind(int32_t find) override
        {
            // A cancelled find stays silent from here on, except for what wait() has already
            // posted.
            std::erase_if(
                harness_.deliveries_, [find](const Delivery& each) { return each.find == find; });
            return S_OK;
        }

    private:
        DetectorHarness& harness_;
        IUPnPDeviceFinderCallback* callback_ = nullptr;
        // Counted for each Finder, so the keys of Script::answers number the passes only while the
        // detector keeps using the same one.
        int32_t number_ = 0;
    };

    std::uint32_t wait(std::uint32_t timeout)
    {
        // Stands in for the observe thread. Draining comes first, also before the stop, so that no
        // notice of the last step is lost.
        detector->drainNotifications();
        if (waitsLeft_-- == 0) {
            return Sync::kWaitObject0;
        }
        timeouts.push_back(timeout);
        auto next = deliveries_.end();
        for (auto each = deliveries_.begin(); each != deliveries_.end(); ++each) {
            if (next == deliveries_.end() || each->at < next->at) {
                next = each;
            }
        }
        // The clock never steps over a delivery, since it moves by the whole time-out only when
        // the next one lies beyond it. The unsigned difference therefore cannot wrap.
        if (next != deliveries_.end() && next->at - clock_ <= timeout) {
            clock_ = next->at;
            // Everything due at this same moment is posted together, in the order it was queued,
            // and a single wait result covers it all.
            for (auto each = deliveries_.begin(); each != deliveries_.end();) {
                if (each->at == clock_) {
                    Sync::MessageQueue::ForCurrentThread()->Post(each->action);
                    each = deliveries_.erase(each);
                } else {
                    ++each;
                }
            }
            return Sync::kWaitObject0 + 1;
        }
        clock_ += timeout;
        return Sync::kWaitTimeout;
    }

    Script script_;
    std::uint32_t waitsLeft_;
    std::uint32_t clock_ = kStart;
    std::vector<Delivery> deliveries_;
};

std::size_t Completes(const Events& events)
{
    return static_cast<std::size_t>(
        std::count(events.texts.begin(), events.texts.end(), "Complete"));
}

TEST(DeviceDetector, TheFirstPassStartsAtOnceAndTheNextAfterTheInterval)
{
    // The first wait has a time-out of 0, then each pass takes one wait to its completion and one
    // to the next due time. Six waits thus end at 0, 3000, 20000, 23000, 40000 and 43000, which
    // gives three finds and three completions.
    DetectorHarness harness(Script{}, 6);
    harness.run();
    EXPECT_EQ(harness.finds, (std::vector<std::uint32_t>{0, 20000, 40000}));
    EXPECT_EQ(harness.timeouts.front(), 0u);
    EXPECT_EQ(Completes(harness.events), 3u);
    EXPECT_EQ(harness.types.front(), L"urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1");
}

TEST(DeviceDetector, APassWithoutSearchCompleteIsCompletedByTheDetector)
{
    Script script;
    script.complete = false;
    DetectorHarness harness(script, 4);
    harness.run();
    EXPECT_EQ(harness.finds, (std::vector<std::uint32_t>{0, 20000, 40000, 60000}));
    // The detector completes a pass when the next falls due, so the fourth, begun at 60000, is
    // still open when the run stops.
    EXPECT_EQ(Completes(harness.events), 3u);
}

TEST(DeviceDetector, ARequestWaitingMakesPassesFollowEvery800Ms)
{
    DetectorHarness harness(Script{}, 3);
    harness.detector->quickResearch() = 1;
    harness.run();
    // Each wait lasts 800 ms, the first too; the answers (after 3000 ms) never come in time, so
    // the detector completes each pass itself.
    EXPECT_EQ(harness.finds, (std::vector<std::uint32_t>{800, 1600, 2400}));
    // One less than the finds: the pass begun at 2400 is still open at the end.
    EXPECT_EQ(Completes(harness.events), 2u);
}

TEST(DeviceDetector, WhileDevicesArriveThePassWaitsIn500MsSteps)
{
    Script script;
    script.answers[1] = {kUdn};
    script.completeMs = 21200;
    DetectorHarness harness(script, 9);
    harness.run();
    ASSERT_GE(harness.finds.size(), 2u);
    // Due at 20000, waits 500 and 500, then the completion at 21200 ends the pass.
    EXPECT_EQ(harness.finds[1], 21200u);
    // The waits begun at 20000, 20500 and 21000. The third is asked for 500 ms too, but the
    // completion cuts it to 200.
    EXPECT_EQ(std::count(harness.timeouts.begin(), harness.timeouts.end(), 500u), 3);
}

TEST(DeviceDetector, ADeviceUnseenForMoreThan60SecondsIsGone)
{
    Script script;
    // The device answers twice in one find, yet only one arrival is to be notified.
    script.answers[1] = {kUdn, kUdn};
    DetectorHarness harness(script, 11);
    harness.run();
    // Seen at 3000; the passes end at 23000, 43000, 63000 (60000 ms: still there) and 83000.
    EXPECT_EQ(harness.notified,
        (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3000, 1}, {83000, 0}}));
    EXPECT_EQ(harness.detector->deviceCount(), 0u);
}

TEST(DeviceDetector, ARemovedDeviceIsNotifiedOnceAndFoundAsNewLater)
{
    Script script;
    script.answers[1] = {kUdn};
    script.answers[2] = {kUdn};
    DetectorHarness harness(script, 4);
    harness.run();
    // The run is over, so this removal comes outside any pass. The second call, whose text does
    // not parse as a UDN, must change nothing.
    harness.detector->searchCB4Removed(std::wstring(L"uuid:00000000-0000-0000-0001-001A2B3C4D5E"));
    harness.detector->searchCB4Removed(std::wstring(L"not a guid"));
    // No wait follows the run to drain the notice of the removal, so the test does it.
    harness.detector->drainNotifications();
    ASSERT_GE(harness.notified.size(), 2u);
    EXPECT_EQ(harness.notified[0].second, 1u);
    EXPECT_EQ(harness.notified.back().second, 0u);
    EXPECT_EQ(harness.detector->deviceCount(), 0u);
}

TEST(DeviceDetector, AFloodKeepsTheTableCappedAndEveryPassCompletes)
{
    // The same 10,000 devices answer every pass; each pass takes in what the queue has room for.
    constexpr int kPasses = 6;
    std::vector<std::string> flood;
    for (int i = 0; i < 10000; ++i) {
        char udn[64];
        // Twelve hex digits keep the UDN well formed and make each one different: 10 becomes
        // 00000000000A. The 41 characters fit the buffer.
        std::snprintf(udn, sizeof udn, "uuid:00000000-0000-0000-0000-%012X", i);
        flood.push_back(udn);
    }
    Script script;
    for (int find = 1; find <= kPasses; ++find) {
        script.answers[find] = flood;
    }
    DetectorHarness harness(script, 3 * kPasses);
    harness.run();
    ASSERT_GE(harness.finds.size(), static_cast<std::size_t>(kPasses));
    EXPECT_EQ(harness.detector->deviceCount(), wsCDeviceDetector::kMaxDevices);
    // Devices beyond the cap must not be notified, and those in the table must be neither notified
    // again by later passes nor reported as gone.
    EXPECT_EQ(harness.notified.size(), wsCDeviceDetector::kMaxDevices);
    EXPECT_GE(Completes(harness.events), static_cast<std::size_t>(kPasses));
}

// The real threads and waits, with a finder that reports its devices (UDN, description URL) at
// once, in their order.
class ListFinder : public IUPnPDeviceFinder {
public:
    explicit ListFinder(std::vector<std::pair<std::string, std::string>> devices)
        : devices_(std::move(devices))
    { }
    HRESULT CreateAsyncFind(
        const std::wstring&, uint32_t, IUnknown* callback, int32_t* find) override
    {
        void* asked = nullptr;
        callback->QueryInterface(IID_IUPnPDeviceFinderCallback, &asked);
        callback_ = static_cast<IUPnPDeviceFinderCallback*>(asked);
        *find = 1;
        return S_OK;
    }
    HRESULT StartAsyncFind(int32_t find) override
    {
        // Posted instead of called, so that StartAsyncFind has returned before the first
        // DeviceAdded. The calling thread must run its message queue for the devices to arrive. No
        // SearchComplete follows.
        Sync::MessageQueue::ForCurrentThread()->Post([this, find] {
            for (const auto& [udn, url] : devices_) {
                auto* device = new UpnpDevice(Utf8ToWide(udn), Utf8ToWide(url));
                callback_->DeviceAdded(find, device);
                device->Release();
            }
        });
        return S_OK;
    }
    HRESULT CancelAsyncFind(int32_t) override { return S_OK; }
    ~ListFinder() override
    {
        // A finder that was never asked for a find has no callback to release.
        if (callback_ != nullptr) {
            callback_->Release();
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> devices_;
    IUPnPDeviceFinderCallback* callback_ = nullptr;
};

// A detector on its real threads whose first notification runs work of the test's own on the
// observe thread; exitAfterWork times the exit once that work has begun.
class RealThreads {
public:
    using Work = std::function<void(wsCDeviceDetector&)>;

    RealThreads(Work work, std::function<void()> abandon)
        : work_(std::move(work))
    {
        wsCDeviceDetector::Environment environment;
        environment.settings = &settings_;
        environment.events = &events_;
        environment.makeFinder = [] {
            return std::make_unique<ListFinder>(std::vector<std::pair<std::string, std::string>>{
                {kUdn, "http://10.77.0.2:64321/description.xml"}});
        };
        environment.abandon = std::move(abandon);
        // Must be ready before the detector is built: its threads may notify before make_unique
        // has returned, and the callback then waits on made_ instead of reading an unset
        // detector_.
        made_ = madePromise_.get_future().share();
        detector_ = std::make_unique<wsCDeviceDetector>(
            [](const UpnpDevInfo&, void* context) {
                auto* self = static_cast<RealThreads*>(context);
                // Only the first notification runs the work. A second would also set working_
                // again, which throws.
                if (self->entered_.exchange(true)) {
                    return;
                }
                // Set before the work starts, since the work may not end until the exit does.
                self->working_.set_value();
                self->work_(*self->made_.get());
            },
            this, environment);
        madePromise_.set_value(detector_.get());
    }

    std::chrono::steady_clock::duration exitAfterWork()
    {
        // The future can be taken only once, so each RealThreads allows a single call. The wait
        // for the work is kept out of the time measured.
        EXPECT_EQ(
            working_.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto start = std::chrono::steady_clock::now();
        detector_->exit();
        return std::chrono::steady_clock::now() - start;
    }

private:
    Work work_;
    Settings settings_;
    Events events_;
    std::promise<wsCDeviceDetector*> madePromise_;
    std::shared_future<wsCDeviceDetector*> made_;
    std::promise<void> working_;
    std::atomic<bool> entered_{false};
    // Declared last, so it is destroyed first, while the promises, settings and events it uses
    // still exist.
    std::unique_ptr<wsCDeviceDetector> detector_;
};

TEST(DeviceDetector, TheExitEndsADescriptionFetchThatNeverFinishes)
{
    const TricklingPeer peer;
    // Built after the peer and so destroyed before it: the server keeps trickling until the
    // detector is gone. The abandon callback must not be reached here.
    RealThreads threads(
        [url = peer.url()](wsCDeviceDetector& detector) {
            upnp::cLISTBUF buffer;
            detector.getDevDesc(url, buffer);
        },
        [] { ADD_FAILURE() << "a thread outlived its stop bound"; });
    EXPECT_LT(threads.exitAfterWork(), std::chrono::seconds(15));
}

TEST(DeviceDetector, AThreadThatOutlivesItsStopBoundEndsTheProgram)
{
    // The work ends only when the program would: the exit must not wait for it without end.
    std::promise<void> ended;
    std::shared_future<void> programEnded = ended.get_future().share();
    std::atomic<int> abandoned{0};
    RealThreads threads([programEnded](wsCDeviceDetector&) { programEnded.wait(); },
        [&] {
            // The first call plays the end of the program and lets the work return. The count
            // keeps a second call from setting the promise again, which would throw, and lets the
            // check below report it.
            if (abandoned++ == 0) {
                ended.set_value();
            }
        });
    threads.exitAfterWork();
    EXPECT_EQ(abandoned, 1);
}

TEST(DeviceDetector, AOneCharacterSearchTypeFallsBack)
{
    DetectorHarness harness(Script{}, 1);
    // Set after the detector is built, so the test counts on the type being read during the run.
    harness.settings.readable = true;
    harness.settings.type_ = L"x";
    harness.run();
    EXPECT_EQ(harness.types,
        (std::vector<std::wstring>{L"urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1"}));
}

// The first device notified by a detector on its real threads whose finder reports these
// devices (UDN, description URL); each notification fetches its description, as the camera
// instance does.
struct Notified {
    std::string udn;
    std::string url;
    std::size_t descriptionBytes = 0;
    // Compares all three fields, so a test can check device, location and description size at
    // once.
    bool operator==(const Notified&) const = default;
};

Notified NotifiedFirst(const std::vector<std::pair<std::string, std::string>>& devices)
{
    struct Seen {
        std::promise<wsCDeviceDetector*> made;
        std::shared_future<wsCDeviceDetector*> detector = made.get_future().share();
        std::promise<Notified> first;
        std::atomic<bool> any{false};
    } seen;
    Settings settings;
    Events events;
    wsCDeviceDetector::Environment environment;
    environment.settings = &settings;
    environment.events = &events;
    environment.makeFinder = [devices] { return std::make_unique<ListFinder>(devices); };
    // Declared after seen, settings and events, so it is destroyed before them on both ways out of
    // the function.
    auto detector = std::make_unique<wsCDeviceDetector>(
        [](const UpnpDevInfo& device, void* context) {
            auto* state = static_cast<Seen*>(context);
            upnp::cLISTBUF buffer;
            // Waits until the detector's address is known, since a notification may come while the
            // constructor is still running. The fetch comes before the record, so descriptionBytes
            // is 0 when nothing could be fetched.
            state->detector.get()->getDevDesc(descriptionUrlOf(device), buffer);
            if (!state->any.exchange(true)) {
                state->first.set_value(
                    {guidText(device.udn), descriptionUrlOf(device), buffer.getTotalUseSize()});
            }
        },
        &seen, environment);
    seen.made.set_value(detector.get());
    std::future<Notified> first = seen.first.get_future();
    if (first.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "nothing was notified";
        return {};
    }
    return first.get();
}

TEST(DeviceDetector, ADeviceBesideSlowDescriptionServersIsNotifiedFirst)
{
    // Six devices at hosts of their own whose servers never finish, reported first, then one
    // whose server refuses at once.
    std::vector<std::unique_ptr<TricklingPeer>> peers;
    std::vector<std::pair<std::string, std::string>> devices;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(std::make_unique<TricklingPeer>("127.0.0." + std::to_string(10 + i)));
        devices.emplace_back(
            "uuid:00000000-0000-0000-0000-00000000000" + std::to_string(i), peers.back()->url());
    }
    devices.emplace_back(kUdn, "http://127.0.0.1:1/d.xml");
    // parseUpnpGuid and guidText bring the expected UDN into the same spelling as the notified
    // one.
    EXPECT_EQ(NotifiedFirst(devices).udn, guidText(*parseUpnpGuid(kUdn)));
}

TEST(DeviceDetector, ADeviceIsNotifiedAtTheLocationWhoseDescriptionCame)
{
    // Another host names the camera's UDN first, and its server never finishes.
    const TricklingPeer shadow("127.0.0.30");
    const DescriptionPeer camera("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", 4);
    // The URL and the 4 bytes must both be the camera's: the location reported first may not win
    // merely by its place in the list.
    EXPECT_EQ(NotifiedFirst({{kUdn, shadow.url()}, {kUdn, camera.url()}}),
        (Notified{guidText(*parseUpnpGuid(kUdn)), camera.url(), 4}));
}

}  // namespace
