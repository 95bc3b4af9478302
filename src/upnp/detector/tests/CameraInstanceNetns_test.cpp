// A camera instance against a simcam camera in a namespace of its own, through the detector's
// PTP stack and the PTP/IP transport library.
#include "SimcamInNetns.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/wsCCameraInstance.h"
#include "upnp/detector/wsCDeviceDetector.h"
#include "upnp/detector/wsCPairingCmdReader.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"

#include <gtest/gtest.h>
#include <mutex>
#include <regex>

using namespace upnp;

namespace {

constexpr char kUdn[] = "00000000-0000-0000-0001-001A2B3C4D5E";
// The same GUID that Settings::targetIds returns: a camera whose description carries it counts as
// paired, and the two must change together.
constexpr char kTarget[] = "{11111111-2222-3333-4444-555555555555}";

// One object stands in for both settings interfaces. The search values report a failed read, while
// the protocol version and the ping interval succeed.
struct Settings : DetectorSettingsSource, CameraSettingsSource {
    bool searchType(std::wstring*) override { return false; }
    bool searchInterval(std::uint32_t*) override { return false; }
    std::vector<std::wstring> targetIds() override
    {
        return {L"{11111111-2222-3333-4444-555555555555}"};
    }
    bool protocolVersion(std::uint32_t* version) override
    {
        *version = 0x10000;
        return true;
    }
    bool pingInterval(std::uint32_t* milliseconds) override
    {
        *milliseconds = ping;
        return true;
    }
    // Tests set this before they open the instance: 100 for quick pings, 0 for no interval.
    std::atomic<std::uint32_t> ping{5000};
};

struct Events : PairingEventSink {
    void writeEvent(const std::string& text) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
    }
    std::vector<std::string> all()
    {
        // Returns a copy made under the lock, so a test compares a stable list even if another
        // text is written meanwhile.
        const std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

struct Manager : DeviceManagerLink {
    DetectorResult commSendPtpEventWl(std::uint32_t, const PtpIpEventData&) override { return 0; }
};

// Operation requests of the journal: their code and transaction id and first parameter, as hex.
bool JournalHasOperation(const std::string& journal, const std::string& codeTidParam)
{
    // Matches a PTP/IP operation request: four bytes of length, packet type 6, four bytes of data
    // phase, then the operation code. Numbers are little-endian, so operation 0x1001 is searched
    // as "0110". An argument with the code alone accepts any transaction id and parameters.
    return std::regex_search(
        journal, std::regex("cmd in [0-9a-f]{8}06000000[0-9a-f]{8}" + codeTidParam));
}

// Builds what a camera instance depends on: the PTP control, a detector, recorded events and a
// device record. Each test starts its own simcam at the address in that record, then calls
// instance() and open().
class CameraInstanceTest : public ::testing::Test {
protected:
    CameraInstanceTest()
        : ctrl_(&ctrlOk_, PTP_LIBRARY_FOLDER)
    {
        wsCDeviceDetector::Environment environment;
        environment.settings = &settings_;
        environment.events = &events_;
        // Keeps the detector passive, so that the device comes from device_ alone and not from a
        // search.
        environment.startThreads = false;
        detector_ = std::make_unique<wsCDeviceDetector>(nullptr, nullptr, environment);
        device_.udn = *parseUpnpGuid(kUdn);
        const std::u16string url = u"http://10.77.0.2:64321/description.xml";
        // Copies no terminator; the zero-initialised array already supplies it.
        std::copy(url.begin(), url.end(), device_.tszDevDescURL);
    }

    std::unique_ptr<wsCCameraInstance> instance()
    {
        // The links point into the fixture, so the instance has to be destroyed before it, as the
        // tests' local variables are.
        wsCCameraInstance::Links links;
        links.detectorSettings = &settings_;
        links.cameraSettings = &settings_;
        links.events = &events_;
        links.reader = &reader_;
        return std::make_unique<wsCCameraInstance>(
            &ctrl_, &manager_, detector_.get(), L"user", &device_, links);
    }

    // getDeviceInfoData with the record handed out; the DeviceInfo must not be empty on success.
    DetectorResult open(wsCCameraInstance& camera, DevInfoTblData** record)
    {
        const std::uint8_t* deviceInfo = nullptr;
        std::uint32_t size = 0;
        const DetectorResult result = camera.getDeviceInfoData(record, &deviceInfo, &size);
        // Checked only on success; a failing open may leave both untouched.
        EXPECT_TRUE(result != 0 || (deviceInfo != nullptr && size > 0));
        return result;
    }

    // Must stay declared before ctrl_, whose constructor receives its address: declared later, its
    // initialiser would run afterwards and reset the flag to false. In the same way settings_ and
    // events_ precede detector_, which is handed their addresses, and so outlive it.
    bool ctrlOk_ = false;
    CPTPCtrl4PtpIp ctrl_;
    Settings settings_;
    Events events_;
    Manager manager_;
    std::unique_ptr<wsCDeviceDetector> detector_;
    std::atomic<std::uint8_t> quick_{0};
    wsCPairingCmdReader reader_{quick_};
    UpnpDevInfo device_;
};

TEST_F(CameraInstanceTest, APairedCameraIsOpenedWithItsRecordAndClosed)
{
    SimcamInNetns camera("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    ASSERT_TRUE(ctrlOk_);
    // Puts the target id into the description, which makes this camera a paired one.
    ASSERT_EQ(camera.control(std::string("desc X_targetId ") + kTarget), "ok");
    auto camerainstance = instance();
    DevInfoTblData* record = nullptr;
    ASSERT_EQ(open(*camerainstance, &record), 0u);
    // The braces make a copy. The record is packed, with protocol at offset 1090, and EXPECT_EQ
    // takes its arguments by reference, which must not bind to a misaligned field.
    EXPECT_EQ(std::uint32_t{record->protocol}, 1u);
    EXPECT_EQ(std::uint16_t{record->interfaceType}, 3);
    EXPECT_EQ(std::uint16_t{record->portType}, 1);
    EXPECT_EQ(std::u16string(record->modelName), u"Norva R1");
    EXPECT_EQ(std::uint32_t{record->modelId}, 0x0101u);
    const std::u16string name(record->internalName);
    const std::string narrow(name.begin(), name.end());
    // The internal name is the braced UDN, a backslash and eight lower-case hex digits; the digits
    // are matched by form only.
    EXPECT_TRUE(std::regex_match(
        narrow, std::regex(R"(\{00000000-0000-0000-0001-001A2B3C4D5E\}\\[0-9a-f]{8})")))
        << narrow;
    // The whole list is compared, so a paired camera must not be announced with "Added" as well.
    // The MAC is the last group of kUdn.
    EXPECT_EQ(events_.all(),
        (std::vector<std::string>{"Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2"}));
    const std::string journal = camera.journal();
    EXPECT_NE(journal.find(std::string("pairing target ") + kTarget), std::string::npos);
    // GetDeviceInfo, 0x1001.
    EXPECT_TRUE(JournalHasOperation(journal, "0110"));
    // OpenSession: transaction id 0, session id 0x41.
    EXPECT_TRUE(JournalHasOperation(journal,
        "021000000000"
        "41000000"));
    EXPECT_EQ(camerainstance->isExist(), 1);
    EXPECT_EQ(camerainstance->closeDevice(), 0u);
    EXPECT_EQ(events_.all().back(), "Disconnected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2");
}

TEST_F(CameraInstanceTest, ACameraWithoutModelOrModelPropertyIsUnknownAndPingsWithStorageIds)
{
    // An empty model name and no GetDevicePropValue (0x1015) leave nothing to identify the model
    // by; without 0x902F the usual ping is not available either.
    SimcamInNetns camera(
        "cam1", "10.77.0.2", std::string(",model=,without=0x1015,without=0x902F,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(camera.control(std::string("desc X_targetId ") + kTarget), "ok");
    // Set before the instance is opened, and short so that the pings follow each other quickly.
    settings_.ping = 100;
    auto camerainstance = instance();
    DevInfoTblData* record = nullptr;
    ASSERT_EQ(open(*camerainstance, &record), 0u);
    EXPECT_EQ(std::u16string(record->modelName), u"(unknown)");
    EXPECT_EQ(std::uint32_t{record->modelId}, 0u);
    // The first check comes after 3000 ms; then a GetStorageIDs takes the ping's place.
    for (int i = 0; i < 200 && !JournalHasOperation(camera.journal(), "0410"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(JournalHasOperation(camera.journal(), "0410"));
    // A camera that stops answering fails the next ping and is given up.
    camera.stop();
    // Waits for the instance to notice by itself; the check after the loop decides, so a timeout
    // fails the test.
    for (int i = 0; i < 200 && camerainstance->isExist() == 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(camerainstance->isExist(), 0);
}

TEST_F(CameraInstanceTest, WithoutAnIntervalOnlyTheCamerasPingRequestIsAnswered)
{
    SimcamInNetns camera("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(camera.control(std::string("desc X_targetId ") + kTarget), "ok");
    settings_.ping = 0;
    auto camerainstance = instance();
    DevInfoTblData* record = nullptr;
    ASSERT_EQ(open(*camerainstance, &record), 0u);
    // Repeats the command until simcam accepts it with "ok", for about four seconds at most.
    for (int i = 0; i < 200 && camera.control("event 0xC017") != "ok"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 200 && !JournalHasOperation(camera.journal(), "2f90"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string journal = camera.journal();
    const std::regex ping("cmd in [0-9a-f]{8}06000000[0-9a-f]{8}2f90");
    // Counts every ping request in the journal, 0x902F as "2f90". Exactly one means that the
    // camera's event was answered and that no periodic ping was sent up to then.
    EXPECT_EQ(std::distance(std::sregex_iterator(journal.begin(), journal.end(), ping),
                  std::sregex_iterator()),
        1);
}

TEST_F(CameraInstanceTest, ABusyCameraIsNeverReportedConnected)
{
    SimcamInNetns camera("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(camera.control(std::string("desc X_targetId ") + kTarget), "ok");
    // Makes simcam answer OpenSession (0x1002) as busy, although the camera is paired.
    ASSERT_EQ(camera.control("busy 0x1002"), "ok");
    auto camerainstance = instance();
    DevInfoTblData* record = nullptr;
    // The low 16 bits, 0x2019, are PTP's Device_Busy response code.
    EXPECT_EQ(open(*camerainstance, &record), 0x102019u);
    EXPECT_TRUE(events_.all().empty());
    // Closing after the failed open must stay silent too: "Disconnected" belongs only to a camera
    // that was reported as connected.
    camerainstance->closeDevice();
    EXPECT_TRUE(events_.all().empty());
}

TEST_F(CameraInstanceTest, AnUnpairedCameraIsOfferedAndNotOpened)
{
    SimcamInNetns camera("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    // No target id was put into the description, which is the only difference from the paired
    // setup.
    auto camerainstance = instance();
    DevInfoTblData* record = nullptr;
    EXPECT_EQ(open(*camerainstance, &record), 0x200005u);
    // "Added" is the single event, so the camera is offered for pairing without ever being
    // reported as connected.
    EXPECT_EQ(
        events_.all(), (std::vector<std::string>{"Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2"}));
}

}  // namespace
