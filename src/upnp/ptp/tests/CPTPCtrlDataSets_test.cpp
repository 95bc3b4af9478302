/*
 * Checks the operations that fetch or send PTP data sets, mostly by their exact lengths and result
 * codes, against a simulated camera described separately for each test. A test calls open() first,
 * which builds the camera and the device, and then openSession() where a session is needed.
 * Reading the DeviceInfo also stores it in the DevItf; from then on it decides which operations
 * and properties are sent at all. Many tests therefore also count the requests that reached the
 * camera.
 */
#include "PtpTestCamera.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"
#include "upnp/ptp/PtpDeviceInfoWalker.h"
#include "upnp/ptp/PtpDumps.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Kind = simcam::FaultPlan::Kind;

// The data-set operations over the real library against a simcam of the given description.
class DataSetTest : public testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it.
    void open(simcam::CameraSpec spec = {})
    {
        // Only the default model name is replaced. An empty one stays empty, which the empty-text
        // test depends on.
        spec.model = spec.model == "SimCam" ? "TestModel" : spec.model;
        camera = std::make_unique<PtpTestCamera>(spec);
        ASSERT_TRUE(ok);
        ASSERT_EQ(ctrl.createDevItf(
                      0x10000, u"127.0.0.1", camera->port(), PtpIpGuid{}, u"Detector", &itf),
            0u);
        ctrl.shiftState4PowerON(itf);
    }

    void openSession() { ASSERT_EQ(ctrl.ptpOpenSession(itf, 65, nullptr), 0u); }

    // Some tests call this only for its side effect: the DeviceInfo kept in itf switches on the
    // support checks.
    std::vector<std::uint8_t> deviceInfo()
    {
        std::vector<std::uint8_t> info(4096);
        std::uint64_t length = 0;
        EXPECT_EQ(ctrl.ptpGetDeviceInfo(itf, info.data(), info.size(), &length, nullptr), 0u);
        info.resize(static_cast<std::size_t>(length));
        return info;
    }

    // itf is still null when open() failed or was never called.
    void TearDown() override
    {
        if (itf != nullptr) {
            ctrl.closeDevice(itf);
        }
    }

    bool ok = false;
    CPTPCtrl4PtpIp ctrl{&ok, ptpLibraryFolder("1.0.0.8")};
    std::unique_ptr<PtpTestCamera> camera;
    DevItf* itf = nullptr;
};

TEST_F(DataSetTest, AVendorDescriptionOfFiveCharactersStillYieldsTheOperations)
{
    simcam::CameraSpec spec;
    spec.vendorDesc = "ABCDE";
    open(spec);
    const std::vector<std::uint8_t> info = deviceInfo();
    ASSERT_GT(info.size(), 21u);
    // The description starts at byte 8, after fields of 2, 4 and 2 bytes. Its count byte includes
    // the terminator: five characters give 6.
    EXPECT_EQ(info[8], 6) << "count byte of the description";
    PtpDataSpan operations;
    ASSERT_TRUE(CPTPCtrl::getOperationsSupported(info.data(), info.size(), &operations));
    // 13 is the count byte plus six 2-byte units; then come the 2-byte functional mode and the
    // 4-byte array count. The array thus starts at the odd offset 27, so its entries are read
    // bytewise with readLe16.
    EXPECT_EQ(operations.first, info.data() + 8 + 13 + 2 + 4);
    ASSERT_EQ(operations.count, 13u);
    EXPECT_EQ(readLe16(operations.first), 0x1001);
    // The last of the 13 entries.
    EXPECT_EQ(readLe16(operations.first + 2 * 12), 0x902F);
    PtpDataSpan model;
    ASSERT_TRUE(CPTPCtrl::getModel(info.data(), info.size(), &model));
    EXPECT_EQ(ptpUnitsText(model.first, model.count), "TestModel");
    PtpDataSpan version;
    ASSERT_TRUE(CPTPCtrl::getDeviceVersion(info.data(), info.size(), &version));
    EXPECT_EQ(ptpUnitsText(version.first, version.count), "1.0");
    EXPECT_TRUE(CPTPCtrl::isSupportedOperation(0x902F, itf));
    EXPECT_FALSE(CPTPCtrl::isSupportedOperation(0x9013, itf));
    EXPECT_TRUE(CPTPCtrl::isSupportedDevProp(0xD032, itf));
}

// A stored DeviceInfo that cannot be walked supports nothing, the opposite of having none, where
// everything passes.
TEST_F(DataSetTest, ACutDeviceInfoMakesEveryOperationUnsupported)
{
    simcam::CameraSpec spec;
    spec.deviceInfoCut = 20;  // inside OperationsSupported
    open(spec);
    openSession();
    EXPECT_EQ(deviceInfo().size(), 20u);
    PtpDataSpan operations;
    EXPECT_FALSE(CPTPCtrl::getOperationsSupported(
        itf->deviceInfo()->data(), itf->deviceInfo()->size(), &operations));
    EXPECT_EQ(operations.count, 0u);
    std::uint8_t ids[64];
    // Starts at a value other than zero to show that the refused call resets it.
    std::uint64_t length = 7;
    // 0x102005 is 0x100000 plus the PTP response 0x2005, here produced without asking the camera.
    EXPECT_EQ(ctrl.ptpGetStorageIDs(itf, ids, sizeof ids, &length, nullptr), 0x102005u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ctrl.ptpPingRequest(itf, nullptr), 0x102005u);
    EXPECT_TRUE(camera->requestsOf(0x1004).empty());
    EXPECT_TRUE(camera->requestsOf(0x902F).empty());
}

TEST_F(DataSetTest, PingIsNotSentToACameraWithoutIt)
{
    simcam::CameraSpec spec;
    spec.missingOperations = {0x902F};
    open(spec);
    openSession();
    // Before the DeviceInfo is known every operation counts as supported.
    EXPECT_EQ(ctrl.ptpPingRequest(itf, nullptr), 0u);
    deviceInfo();
    EXPECT_EQ(ctrl.ptpPingRequest(itf, nullptr), 0x102005u);
    // The one request is the first ping; the second was refused before sending.
    EXPECT_EQ(camera->requestsOf(0x902F).size(), 1u);
}

TEST_F(DataSetTest, StorageIdsIntoTooSmallADestinationTellTheLengthNeeded)
{
    simcam::CameraSpec spec;
    spec.storages = 2;
    open(spec);
    openSession();
    std::uint8_t ids[12];
    std::uint64_t length = 0;
    // Two storages need 4 bytes for the count and 4 for each id, 12 in all. A destination of 8 is
    // refused, but length still tells the 12 to provide.
    EXPECT_EQ(ctrl.ptpGetStorageIDs(itf, ids, 8, &length, nullptr), 0x200063u);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(ctrl.ptpGetStorageIDs(itf, ids, sizeof ids, &length, nullptr), 0u);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(readLe32(ids), 2u);
    EXPECT_EQ(readLe32(ids + 4), 0x00010001u);
    EXPECT_EQ(readLe32(ids + 8), 0x00020001u);
}

TEST_F(DataSetTest, ABusyCameraRefusesTheSession)
{
    open();
    // The fault is used up by one request: the openSession() at the end succeeds on the same
    // connection.
    camera->faults().armOperation({Kind::Busy, 0x1002, 0});
    EXPECT_EQ(ctrl.ptpOpenSession(itf, 65, nullptr), 0x102019u);
    openSession();
}

TEST_F(DataSetTest, TheModelNamePropertyAsText)
{
    open();
    openSession();
    deviceInfo();
    char16_t name[32];
    std::uint64_t size = 0;
    EXPECT_EQ(ctrl.ptpGetModelNameProp(itf, name, sizeof name, &size, nullptr), 0u);
    // Sizes are in bytes and include the terminator: nine characters plus one, times 2, make 20.
    // The capacity of 19 below is one byte short.
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(std::u16string(name), u"TestModel");
    EXPECT_EQ(ctrl.ptpGetModelNameProp(itf, name, 19, &size, nullptr), 0x200063u);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(ctrl.ptpGetModelNameProp(itf, nullptr, 0, &size, nullptr), 0x200021u);
    // A property the DeviceInfo does not list is never asked for.
    EXPECT_EQ(
        ctrl.ptpGetDevicePropString(itf, 0x5001, name, sizeof name, &size, nullptr), 0x10200Au);
    // Only the fitting read and the short one reached the camera; the null destination and the
    // unlisted property were refused first.
    EXPECT_EQ(camera->requestsOf(0x1015).size(), 2u);
}

TEST_F(DataSetTest, AnEmptyStringPropertyIsAnEmptyText)
{
    simcam::CameraSpec spec;
    spec.model = "";
    open(spec);
    openSession();
    // The x shows that the terminator really gets written, and 2 bytes are just enough for it.
    char16_t name[1] = {u'x'};
    std::uint64_t size = 0;
    EXPECT_EQ(ctrl.ptpGetModelNameProp(itf, name, 2, &size, nullptr), 0u);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(ctrl.ptpGetModelNameProp(itf, nullptr, 2, &size, nullptr), 0x200021u);
}

TEST_F(DataSetTest, ObjectsAreDescribedAndAnnounced)
{
    open();
    openSession();
    std::vector<std::uint8_t> info(2048);
    std::uint64_t length = 0;
    EXPECT_EQ(ctrl.ptpGetObjectInfo(itf, 1, info.data(), info.size(), &length, nullptr), 0u);
    EXPECT_GT(length, 53u);
    EXPECT_EQ(ctrl.ptpGetObjectInfo(itf, 1, nullptr, 0, &length, nullptr), 0x200021u);
    // Handle 99 is refused by the camera itself, with response 0x2009.
    EXPECT_EQ(
        ctrl.ptpGetObjectInfo(itf, 99, info.data(), info.size(), &length, nullptr), 0x102009u);

    // Builds an ObjectInfo by hand: 52 bytes of fixed fields, then four strings. Numbers are
    // little-endian, so 0x01, 0x38 at offset 4 is the format 0x3801.
    std::vector<std::uint8_t> object(52, 0);
    object[4] = 0x01;
    object[5] = 0x38;
    object[8] = 0x10;  // 16 bytes
    const char16_t file[] = u"UP.JPG";
    // Six characters and the terminator; the loop copies the terminator too, since the array
    // includes it.
    object.push_back(7);
    for (char16_t c : file) {
        object.push_back(static_cast<std::uint8_t>(c));
        object.push_back(0);
    }
    // Three count bytes of zero stand for the three remaining strings, all empty.
    object.insert(object.end(), {0, 0, 0});
    std::uint32_t replies[3] = {};
    EXPECT_EQ(
        ctrl.ptpSendObjectInfo(itf, 0x00010001, 0, object.data(), object.size(), replies, nullptr),
        0u);
    // The replies are the storage, the parent and the new object's handle, whose value is the
    // camera's choice and so only checked for not being zero.
    EXPECT_EQ(replies[0], 0x00010001u);
    EXPECT_EQ(replies[1], 0u);
    EXPECT_NE(replies[2], 0u);
    EXPECT_EQ(ctrl.ptpSendObjectInfo(itf, 1, 0, nullptr, 0, replies, nullptr), 0x200021u);
}

TEST_F(DataSetTest, FailuresOfTheTransportAndAnOffCamera)
{
    open();
    // A data-in buffer too small for the DeviceInfo: the transport cancels it.
    cPTPBUF small(cPTPBUF::kDataInHeaderRoom);
    ASSERT_NE(small.allocate(10), nullptr);
    std::uint8_t info[4096];
    std::uint64_t length = 0;
    // The buffer passed in keeps the raw transport result, while the return value is a detector
    // code.
    EXPECT_EQ(ctrl.ptpGetDeviceInfo(itf, info, sizeof info, &length, &small), 0x300008u);
    EXPECT_EQ(small.transportResult, 0x80000008u);
    // A cancelled read must not leave a partial DeviceInfo behind, as the support checks would
    // then use it.
    EXPECT_EQ(itf->deviceInfo(), nullptr);

    ctrl.shiftState4Shutdonw(itf);
    // The cancelled read has already sent a request, so the count is compared with this one rather
    // than with zero.
    const std::size_t sent = camera->commandPacketsOfType(PtpTestCamera::kOperationRequest).size();
    EXPECT_EQ(ctrl.ptpGetDeviceInfo(itf, info, sizeof info, &length, nullptr), 0x200002u);
    EXPECT_EQ(ctrl.ptpOpenSession(itf, 65, nullptr), 0x200002u);
    EXPECT_EQ(ctrl.ptpPingRequest(itf, nullptr), 0x200002u);
    EXPECT_EQ(camera->commandPacketsOfType(PtpTestCamera::kOperationRequest).size(), sent);
}

}  // namespace
