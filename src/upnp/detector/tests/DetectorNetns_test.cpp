// The detector as the device manager drives it, against a simcam camera on the other side of a
// bridge: its search passes find the camera, its description decides, a "Connect," request makes
// it connectable.
#include "SimcamInNetns.h"
#include "upnp/detector/ConnectabilityCheck.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/wsCDeviceDetector.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace upnp;

namespace {

constexpr char kFirstTarget[] = "{11111111-2222-3333-4444-555555555555}";

struct Settings : DetectorSettingsSource {
    bool searchType(std::wstring*) override { return false; }
    bool searchInterval(std::uint32_t* milliseconds) override
    {
        *milliseconds = 2000;
        return true;
    }
    std::vector<std::wstring> targetIds() override
    {
        return {L"{11111111-2222-3333-4444-555555555555}"};
    }
};

// Plays the device manager: each new device gets the connectability check; one that is not
// connected is reported gone so that a later pass offers it again.
class Manager : public PairingEventSink {
public:
    void writeEvent(const std::string& text) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
        changed_.notify_all();
    }

    void start()
    {
        wsCDeviceDetector::Environment environment;
        environment.settings = &settings_;
        environment.events = this;
        detector_ = std::make_unique<wsCDeviceDetector>(
            [](const UpnpDevInfo& device, void* self) {
                static_cast<Manager*>(self)->notified(device);
            },
            this, environment);
        descriptions_.detector = detector_.get();
        // The reader sets the detector's own quick re-search flag.
        reader_ = std::make_unique<wsCPairingCmdReader>(detector_->quickResearch());
        check_ = std::make_unique<ConnectabilityCheck>(descriptions_, settings_, *reader_, *this);
    }
    void stop() { detector_.reset(); }

    // Waits (bounded) until count texts that start with the prefix have come; true when they have.
    bool awaitText(const std::string& prefix, std::size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return static_cast<std::size_t>(std::count_if(texts_.begin(), texts_.end(),
                       [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }))
                >= count;
        });
    }
    std::vector<std::string> texts()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    wsCPairingCmdReader& reader() { return *reader_; }
    std::atomic<std::uint8_t>& quick() { return detector_->quickResearch(); }

private:
    struct Descriptions : DescriptionSource {
        DetectorResult getDevDesc(const std::string& url, upnp::cLISTBUF& buffer) override
        {
            return detector->getDevDesc(url, buffer);
        }
        wsCDeviceDetector* detector = nullptr;
    };

    void notified(const UpnpDevInfo& device)
    {
        if (device.bAlive != 1) {
            return;
        }
        std::string url;
        for (const char16_t* unit = device.tszDevDescURL; *unit != 0; ++unit) {
            url.push_back(static_cast<char>(*unit));
        }
        ConnectTarget target;
        if (check_->isConnectable(url, device.udn, &target) == 1) {
            writeEvent("connectable " + guidText(target.target));
        } else {
            detector_->searchCB4Removed(device.udn);
        }
    }

    Settings settings_;
    Descriptions descriptions_;
    std::unique_ptr<wsCDeviceDetector> detector_;
    std::unique_ptr<wsCPairingCmdReader> reader_;
    std::unique_ptr<ConnectabilityCheck> check_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

TEST(DetectorNetns, AnUnpairedCameraIsOfferedEachPassAndConnectedOnceRequested)
{
    SimcamInNetns camera(
        "cam1", "10.77.0.2", ",model=Norva R1,udn=00000000-0000-0000-0001-001A2B3C4D5E");
    ASSERT_TRUE(camera.ok());
    Manager manager;
    manager.start();
    ASSERT_TRUE(manager.awaitText("Added,"));
    EXPECT_EQ(manager.texts().front(), "Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2");
    manager.reader().handleMessage("Connect,00:1a:2b:3c:4d:5e");
    EXPECT_EQ(manager.quick(), 1);
    ASSERT_TRUE(manager.awaitText("connectable "));
    const std::vector<std::string> texts = manager.texts();
    EXPECT_EQ(texts.back(), std::string("connectable ") + kFirstTarget);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Complete"), texts.end());
    EXPECT_EQ(manager.quick(), 0);
    manager.stop();
}

TEST(DetectorNetns, ACameraWithAHugeDescriptionIsNeverOffered)
{
    SimcamInNetns camera("cam1", "10.77.0.2", ",udn=00000000-0000-0000-0001-001A2B3C4D5E");
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(camera.control("content-length 4294967295"), "ok");
    Manager manager;
    manager.start();
    // Three passes, each of which finds the camera and refuses its description.
    ASSERT_TRUE(manager.awaitText("Complete", 3));
    for (const std::string& text : manager.texts()) {
        EXPECT_EQ(text, "Complete");
    }
    EXPECT_NE(camera.journal().find("http in GET /description.xml"), std::string::npos);
    manager.stop();
}

}  // namespace
