// A sighted camera made and opened as the device manager's table holds it: the real camera
// instance, PTP stack and transport library against a simcam camera in a namespace of its own.
#include "SimcamInNetns.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/tests/CameraInstanceFakes.h"
#include "upnp/detector/wsCDeviceDetector.h"
#include "upnp/detector/wsCPairingCmdReader.h"
#include "upnp/program/ConnectedCamera.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace upnp;

namespace {

// The device manager's side: the events relayed to the device server.
struct Manager : DeviceManagerLink {
    DetectorResult commSendPtpEventWl(std::uint32_t handle, const PtpIpEventData& event) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(handle, event.eventCode);
        return 0;
    }
    std::vector<std::pair<std::uint32_t, std::uint16_t>> relayed()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> events;
};

class ConnectedCameraTest : public fakes::CameraInstanceFixture {
protected:
    std::unique_ptr<ConnectedCamera> camera()
    {
        return std::make_unique<ConnectedCamera>(
            ctrl_, manager_, *detector_, L"user", device_, links());
    }

    Manager manager_;
};

TEST_F(ConnectedCameraTest, APairedCameraIsOpenedAnnouncedAndRelaysItsEvents)
{
    SimcamInNetns simcam("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(simcam.ok());
    ASSERT_TRUE(ctrlOk_);
    ASSERT_EQ(simcam.control(std::string("desc X_targetId ") + kTarget), "ok");
    auto connected = camera();
    ASSERT_EQ(connected->state(), 0u);
    CameraInstanceLink& link = *connected;
    EXPECT_EQ(link.udn(), L"{00000000-0000-0000-0001-001A2B3C4D5E}");

    DevInfoTblData record{};
    std::vector<std::uint8_t> deviceInfo;
    ASSERT_EQ(link.getDeviceInfoData(&record, &deviceInfo), 0u);
    EXPECT_FALSE(deviceInfo.empty());
    EXPECT_EQ(std::u16string(record.modelName), u"Norva R1");
    char handle[16];
    std::snprintf(handle, sizeof handle, "%.8x", link.handle());
    EXPECT_EQ(connected->internalDeviceName(),
        L"{00000000-0000-0000-0001-001A2B3C4D5E}\\" + std::wstring(handle, handle + 8));
    EXPECT_EQ(events_.all(),
        (std::vector<std::string>{"Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2"}));

    // The server's handle reaches both the table and the relayed events.
    link.setCameraInsFromMain(0x1234);
    EXPECT_EQ(link.cameraInsFromMain(), 0x1234u);
    for (int i = 0; i < 200 && simcam.control("event 0x4008") != "ok"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 200 && manager_.relayed().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(manager_.relayed(),
        (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0x1234u, 0x4008}}));

    // The channel's PTP access goes to the open camera: GetStorageIDs through the library.
    ASSERT_EQ(connected->lockPtpIpAccess(1000), 0u);
    PtpInData in{};
    in.operationCode = 0x1004;
    in.nextPhase = kPtpPhaseDataIn;
    EXPECT_EQ(connected->sendRequest(&in, 0), 0u);
    std::uint64_t remaining = 0;
    EXPECT_EQ(connected->isReadData(&remaining), 0u);
    std::vector<std::uint8_t> data(remaining + 16);
    std::uint64_t actual = 0;
    EXPECT_EQ(connected->readData(data.data(), data.size(), &actual), 0u);
    PtpOutData out{};
    EXPECT_EQ(connected->receiveResponse(&out), 0u);
    EXPECT_EQ(out.responseCode, 0x2001);
    connected->unlockPtpIpAccess();

    connected.reset();
    EXPECT_EQ(events_.all().back(), "Disconnected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2");
}

TEST_F(ConnectedCameraTest, AnUnpairedCameraIsNotOpened)
{
    SimcamInNetns simcam("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(simcam.ok());
    auto connected = camera();
    DevInfoTblData record{};
    std::vector<std::uint8_t> deviceInfo;
    EXPECT_EQ(connected->getDeviceInfoData(&record, &deviceInfo), 0x200005u);
    EXPECT_TRUE(deviceInfo.empty());
    connected.reset();
    EXPECT_EQ(
        events_.all(), (std::vector<std::string>{"Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2"}));
}

// A failure the channel hands over gives the camera up only when it tells a lost connection.
class GivingUpTest : public ConnectedCameraTest,
                     public testing::WithParamInterface<DetectorResult> { };

TEST_P(GivingUpTest, OnlyALostConnectionGivesTheCameraUp)
{
    SimcamInNetns simcam("cam1", "10.77.0.2", std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(simcam.ok());
    ASSERT_TRUE(ctrlOk_);
    ASSERT_EQ(simcam.control(std::string("desc X_targetId ") + kTarget), "ok");
    auto connected = camera();
    DevInfoTblData record{};
    std::vector<std::uint8_t> deviceInfo;
    ASSERT_EQ(connected->getDeviceInfoData(&record, &deviceInfo), 0u);
    // A reply without room, a failed transaction, a cancel, a camera's refusal, an odd result.
    for (const DetectorResult kept : {0x200063u, 0x200002u, 0x200005u, 0x102019u, 0x300001u}) {
        connected->shiftState4Shutdown(kept);
        EXPECT_EQ(connected->instance().isExist(), 1) << std::hex << kept;
    }
    connected->shiftState4Shutdown(GetParam());
    EXPECT_EQ(connected->instance().isExist(), 0);
}

INSTANTIATE_TEST_SUITE_P(LostConnections, GivingUpTest, testing::Values(0x400037u, 0x400005u));

}  // namespace
