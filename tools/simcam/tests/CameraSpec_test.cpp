/*
 * Checks how a camera's command-line text is parsed and how its PTP data sets are laid out. The
 * data sets are built by the simulator and read back field by field with WireReader, so a field
 * that is added, lost or moved shifts the later reads and fails the comparison.
 */
#include "CameraSpec.h"

#include "PtpDataSets.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraSpecTest, CommandLineCameras)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t dialect;
        const char* model;
        const char* udn;
    };
    // The first case shows the defaults for dialect and model. The rejected ones are an
    // unsupported dialect, a host name in place of an IPv4 address, and an unknown key.
    const Case cases[] = {
        {"127.0.0.2", true, 0x10000, "SimCam", ""},
        {"127.0.0.3,dialect=0x99C0,model=EOS R,udn=uuid:1", true, 0x99C0, "EOS R", "uuid:1"},
        {"10.0.0.1,dialect=0x2200", true, 0x2200, "SimCam", ""},
        {"10.0.0.1,dialect=0x1234", false, 0, "", ""},
        {"camera.local", false, 0, "", ""},
        {"127.0.0.2,colour=red", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        simcam::CameraSpec spec;
        std::string error;
        ASSERT_EQ(simcam::ParseCameraSpec(c.text, &spec, &error), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(spec.dialect, c.dialect) << c.text;
            EXPECT_EQ(spec.model, c.model) << c.text;
            EXPECT_EQ(spec.udn, c.udn) << c.text;
            EXPECT_EQ(spec.port, 15740) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(CameraSpecTest, OddDeviceInfosAndStorages)
{
    simcam::CameraSpec spec;
    std::string error;
    ASSERT_TRUE(simcam::ParseCameraSpec(
        "127.0.0.2,desc=ABCDE,storages=2,without=0x902F,without=0x1004,cut=40", &spec, &error))
        << error;
    EXPECT_EQ(spec.vendorDesc, "ABCDE");
    EXPECT_EQ(spec.storages, 2u);
    // A repeated "without" adds to the list, and the order given is kept.
    EXPECT_EQ(spec.missingOperations, (std::vector<std::uint16_t>{0x902F, 0x1004}));
    EXPECT_EQ(spec.deviceInfoCut, 40u);
    for (const char* bad :
        {"127.0.0.2,storages=0", "127.0.0.2,storages=9", "127.0.0.2,without=x", "127.0.0.2,cut="}) {
        simcam::CameraSpec other;
        EXPECT_FALSE(simcam::ParseCameraSpec(bad, &other, &error)) << bad;
    }

    simcam::DeviceDescription device;
    device.vendorDesc = "ABCDE";
    device.missingOperations = {0x902F};
    const std::vector<std::uint8_t> whole = simcam::BuildDeviceInfo(device);
    simcam::WireReader in(whole.data(), whole.size());
    // Passes the standard version (2 bytes), vendor extension id (4) and vendor extension version
    // (2) to reach the description string.
    in.skip(8);
    EXPECT_EQ(in.ptpString(), "ABCDE");
    // The functional mode stands between the description and the list of operations.
    in.u16();
    const std::uint32_t count = in.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_NE(in.u16(), 0x902F);
    }
    // With a cut set, the data set ends after that many bytes, even in the middle of a field.
    device.cut = 30;
    EXPECT_EQ(simcam::BuildDeviceInfo(device).size(), 30u);
}

TEST(PtpDataSetsTest, DeviceInfoCarriesTheModelAfterTheManufacturer)
{
    simcam::DeviceDescription device;
    device.model = "M1";
    device.serialNumber = "S";
    const std::vector<std::uint8_t> bytes = simcam::BuildDeviceInfo(device);
    simcam::WireReader in(bytes.data(), bytes.size());
    EXPECT_EQ(in.u16(), 100);
    in.u32();
    in.u16();
    EXPECT_EQ(in.ptpString(), "");
    in.u16();
    // Operations, events, properties, capture formats and image formats come in turn, each a
    // 32-bit count followed by two-byte codes. Three codes therefore take 4 + 6 bytes.
    for (int array = 0; array < 5; ++array) {
        const std::uint32_t count = in.u32();
        in.skip(2 * count);
    }
    EXPECT_EQ(in.ptpString(), "Simulated");
    EXPECT_EQ(in.ptpString(), "M1");
    EXPECT_EQ(in.ptpString(), "1.0");
    EXPECT_EQ(in.ptpString(), "S");
    // left() is also 0 after a failed read, so only together with ok() does it prove that the data
    // ended exactly here.
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.left(), 0u);
}

TEST(PtpDataSetsTest, ObjectInfoRoundTrip)
{
    simcam::ObjectDescription object;
    object.size = 40000;
    object.fileName = "UP.JPG";
    simcam::ObjectDescription back;
    ASSERT_TRUE(simcam::ParseObjectInfo(simcam::BuildObjectInfo(object), &back));
    EXPECT_EQ(back.size, 40000u);
    EXPECT_EQ(back.fileName, "UP.JPG");
    // Ten bytes end inside the fixed fields, so parsing must report failure.
    const std::vector<std::uint8_t> cut(10, 0);
    EXPECT_FALSE(simcam::ParseObjectInfo(cut, &back));
}

}  // namespace
