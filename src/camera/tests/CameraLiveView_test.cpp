#include "SimulatedCameras.h"
#include "common/settings/ServiceSettings.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using std::chrono::milliseconds;

std::string CameraJson(const std::string& model, const std::string& serial,
    const std::string& connection, int fps = 30)
{
    return R"({"model": ")" + model + R"(", "serial": ")" + serial + R"(", "connection": ")"
        + connection + R"(", "full": [320, 240], "low": [160, 128], "fps": )" + std::to_string(fps)
        + R"(, "settings": {"av": {"value": "0x20", "values": ["0x20", "0x28"]}}})";
}

std::string Scenario(const std::vector<std::string>& cameras, bool manualClock = false)
{
    std::string text = manualClock ? R"({"clock": "manual", "cameras": [)" : R"({"cameras": [)";
    for (size_t i = 0; i < cameras.size(); ++i) {
        text += (i ? ", " : "") + cameras[i];
    }
    return text + "]}";
}

// The live-view output values the camera code wrote, per camera serial.
std::vector<uint32_t> OutputWrites(
    const std::vector<nlohmann::json>& writes, const std::string& serial)
{
    std::vector<uint32_t> values;
    for (const nlohmann::json& line : writes) {
        if (line["camera"] == serial && line["args"]["property"] == kCvxPropID_Evf_OutputDevice) {
            values.push_back(line["args"]["value"].get<uint32_t>());
        }
    }
    return values;
}

class CameraLiveViewTest : public SimulatedCameraTest { };

TEST_F(CameraLiveViewTest, DecodedFramesFollowTheCameraFrameByFrame)
{
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "R8-1", "usb", 10)}, true));
    Camera& camera = OpenCamera(0);
    ASSERT_TRUE(camera.StartStreamAsync());
    ASSERT_TRUE(WaitFor([&] { return camera.GetStatus() == kCameraStreaming; }));

    // Live view starts at camera time 0, so after N steps of one frame period the camera's newest
    // frame is frame N. The first frames of a new size only teach the buffers the size: step until
    // the newest frame shows, so that no frame is left waiting to be fetched.
    uint32_t newest = 0;
    const auto shows = [&](uint32_t number) {
        const auto code = CurrentFrame(camera).code;
        return code && code->frameNumber == number;
    };
    for (int step = 0; step < 20 && !WaitFor([&] { return shows(newest); }, milliseconds(500));
         ++step) {
        Control("advance 100");
        ++newest;
    }
    ASSERT_TRUE(shows(newest));
    EXPECT_EQ(CurrentFrame(camera).code->cameraIndex, 0u);

    // One frame period of camera time gives exactly the next frame.
    for (int step = 0; step < 5; ++step) {
        Control("advance 100");
        const uint32_t next = ++newest;
        ASSERT_TRUE(WaitFor([&] {
            const auto code = CurrentFrame(camera).code;
            return code && code->frameNumber >= next;
        }));
        const PublishedFrame frame = CurrentFrame(camera);
        EXPECT_EQ(frame.code->frameNumber, next);
        EXPECT_EQ(frame.geometry, ImageGeometry::Bgra(320, 240));
    }
    for (const nlohmann::json& fetch : Journal("CvxFetchLiveViewImage")) {
        if (fetch["result"] == 0) {
            EXPECT_EQ(fetch["out"]["width"], 320);
        }
    }
}

TEST_F(CameraLiveViewTest, FramesArriveAtTheCameraRate)
{
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "R8-1", "usb", 10)}));
    Camera& camera = StreamCamera(0);
    const uint32_t start = CurrentFrame(camera).code->frameNumber;
    ASSERT_TRUE(WaitFor([&] { return CurrentFrame(camera).code->frameNumber >= start + 5; }));
    // A 10 fps camera fetched by a 30 fps loop: never more than one download per camera frame.
    int fetched = 0;
    for (const nlohmann::json& fetch : Journal("CvxFetchLiveViewImage")) {
        fetched += fetch["result"] == 0 ? 1 : 0;
    }
    const uint32_t newest = CurrentFrame(camera).code->frameNumber;
    EXPECT_LE(fetched, static_cast<int>(newest) + 2);
}

TEST_F(CameraLiveViewTest, CameraAtTheStreamRateIsAskedForEachFrameWhenItHasIt)
{
    // The camera's period (33.3 ms) is a little longer than the loop's (33 ms). Each download
    // turn counts from the frame it got, so it asks again just as the next frame is due, and at
    // most once more a millisecond later. Counted over 30 frames got, whatever their numbers: a
    // loop held up by a busy machine finds a newer frame and skips the ones it missed.
    ServiceSettings::StreamFps.store(30);
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "R8-1", "usb", 30)}));
    StreamCamera(0);
    int asked = 0;
    int fetched = 0;
    ASSERT_TRUE(WaitFor([&] {
        asked = 0;
        fetched = 0;
        for (const nlohmann::json& fetch : Journal("CvxFetchLiveViewImage")) {
            if (fetched > 0 || fetch["result"] == 0) {
                ++asked;
                fetched += fetch["result"] == 0 ? 1 : 0;
            }
        }
        return fetched >= 30;
    }));
    EXPECT_LE(asked, 2 * fetched + 2);
}

struct ResolutionCase {
    int32_t sourceResolution;
    ImageGeometry usb;
    ImageGeometry wireless;
};

class CameraResolutionTest : public SimulatedCameraTest,
                             public testing::WithParamInterface<ResolutionCase> { };

TEST_P(CameraResolutionTest, SourceResolutionChoosesFullOrLowLiveView)
{
    const ResolutionCase& c = GetParam();
    ServiceSettings::SourceResolution.store(c.sourceResolution);
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "USB-1", "usb"),
        CameraJson("Norva Oxa W2", "WIFI-1", "wifi")}));
    Camera& usb = StreamCamera(0);
    Camera& wireless = StreamCamera(1);
    EXPECT_FALSE(usb.IsWireless());
    EXPECT_TRUE(wireless.IsWireless());
    EXPECT_EQ(CurrentFrame(usb).geometry, c.usb);
    EXPECT_EQ(CurrentFrame(wireless).geometry, c.wireless);

    const auto writes = Journal("CvxWriteProperty");
    const uint32_t usbBit = c.usb.width == 320 ? kCvxEvfOutputDevice_Full : kCvxEvfOutputDevice_Low;
    const uint32_t wirelessBit
        = c.wireless.width == 320 ? kCvxEvfOutputDevice_Full : kCvxEvfOutputDevice_Low;
    EXPECT_EQ(OutputWrites(writes, "USB-1"), std::vector<uint32_t>{usbBit});
    EXPECT_EQ(OutputWrites(writes, "WIFI-1"), std::vector<uint32_t>{wirelessBit});
}

constexpr ImageGeometry kFull = ImageGeometry::Bgra(320, 240);
constexpr ImageGeometry kLow = ImageGeometry::Bgra(160, 128);

INSTANTIATE_TEST_SUITE_P(Rules, CameraResolutionTest,
    testing::Values(ResolutionCase{0, kLow, kLow}, ResolutionCase{1, kFull, kLow},
        ResolutionCase{2, kFull, kFull}, ResolutionCase{7, kFull, kLow}),
    [](const auto& info) {
        return "SourceResolution" + std::to_string(info.param.sourceResolution);
    });

TEST_F(CameraLiveViewTest, ExclusiveSectionWaitsForStreamsToPauseAndTheyResumeAfter)
{
    StartSimulator(
        Scenario({CameraJson("Norva Oxa R8", "A", "usb"), CameraJson("Norva Oxa R8", "B", "usb")}));
    Camera& first = StreamCamera(0);
    Camera& second = StreamCamera(1);
    size_t fetchesDuringPause = 0;
    {
        PauseHold hold(&manager_, PauseReason::Command);
        EXPECT_EQ(first.GetStatus(), kCameraPaused);
        EXPECT_EQ(second.GetStatus(), kCameraPaused);
        const size_t before = Journal("CvxFetchLiveViewImage").size();
        std::this_thread::sleep_for(milliseconds(300));
        fetchesDuringPause = Journal("CvxFetchLiveViewImage").size() - before;
    }
    EXPECT_EQ(fetchesDuringPause, 0u);
    ASSERT_TRUE(WaitFor([&] {
        return first.GetStatus() == kCameraStreaming && second.GetStatus() == kCameraStreaming;
    }));
    const size_t resumed = Journal("CvxFetchLiveViewImage").size();
    EXPECT_TRUE(WaitFor([&] { return Journal("CvxFetchLiveViewImage").size() > resumed; }));
    EXPECT_TRUE(Logged("info", "CameraCommandProcessor: pausing streaming for Norva Oxa R8 (A)"));
    EXPECT_TRUE(Logged("info", "CameraCommandProcessor: unpausing streaming for Norva Oxa R8 (B)"));
}

TEST_F(CameraLiveViewTest, FailedLiveViewStartReleasesItsPauseHold)
{
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "A", "usb")}));
    Camera& camera = OpenCamera(0);
    Control("fail A CvxWriteProperty:0x500 0x2");
    ASSERT_TRUE(camera.StartStreamAsync());
    EXPECT_TRUE(WaitFor([&] { return !manager_.IsPauseRequested(); }));
    // The command lets go of its hold before it reports the failure.
    EXPECT_TRUE(WaitFor([&] { return camera.GetStatus() == kCameraDisconnected; }));
    EXPECT_TRUE(Logged("error", "StartEvfCommand: error"));
}

TEST_F(CameraLiveViewTest, LiveViewThatNeverReportsReleasesItsPauseHoldAfterTheTimeOut)
{
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "A", "usb")}));
    // Without callbacks the camera's report that live view is on never arrives.
    Camera& camera = OpenCamera(0, false);
    camera.SetLiveViewStartTimeout(milliseconds(300));
    ASSERT_TRUE(camera.StartStreamAsync());
    EXPECT_TRUE(manager_.IsHeld(PauseReason::CameraTask));
    EXPECT_TRUE(WaitFor([&] { return !manager_.IsPauseRequested(); }));
    EXPECT_EQ(camera.GetStatus(), kCameraSessionOpen);
}

TEST_F(CameraLiveViewTest, LiveViewSwitchedOffAtTheCameraIsStartedAgain)
{
    StartSimulator(Scenario({CameraJson("Norva Oxa R8", "A", "usb")}));
    Camera& camera = StreamCamera(0);
    ASSERT_EQ(OutputWrites(Journal("CvxWriteProperty"), "A").size(), 1u);
    Control("set A 0x500 0");
    ASSERT_TRUE(
        WaitFor([&] { return OutputWrites(Journal("CvxWriteProperty"), "A").size() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return camera.GetStatus() == kCameraStreaming; }));
    EXPECT_EQ(OutputWrites(Journal("CvxWriteProperty"), "A").back(), kCvxEvfOutputDevice_Full);
    EXPECT_TRUE(Logged("info", "HandlePropertyEvent: evf was externally stopped"));
    EXPECT_TRUE(Logged("info", "HandlePropertyEvent: restarting streaming"));
    EXPECT_TRUE(WaitFor([&] { return !manager_.IsPauseRequested(); }));
}

}  // namespace
