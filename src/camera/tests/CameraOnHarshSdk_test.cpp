// The camera against a camera SDK as harsh as real ones: callbacks that outrun the removal of
// their handlers, live-view data that is spoiled, a download cut off by an unplug, a slow first
// frame and handles that go stale when the camera is plugged in again.
#include "SimulatedCameras.h"
#include "camera/CameraManager.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

std::string Scenario(const std::string& cameraKeys, const std::string& scenarioKeys = "")
{
    return "{" + scenarioKeys + R"("cameras": [
      {"model": "Norva Oxa R8", "serial": "H1", "full": [320, 240], "low": [160, 128], "fps": 20,
       "lens_barrel": 0, "settings": {"av": {"value": "0x20", "values": ["0x20", "0x28"]}})"
        + cameraKeys + "}]}";
}

class CameraOnHarshSdkTest : public SimulatedCameraTest {
protected:
    bool JournalHas(const std::function<bool(const nlohmann::json&)>& match) const
    {
        for (const nlohmann::json& line : Journal()) {
            if (match(line)) {
                return true;
            }
        }
        return false;
    }
};

// An SDK that does not wait for a running callback when its handler is removed: the camera must
// not be destroyed under a callback that is still inside it.
TEST_F(CameraOnHarshSdkTest, ACameraOutlivesTheCallbacksRunningInIt)
{
    StartSimulator(Scenario("", R"("wait_for_callbacks": false, )"));
    OpenCamera(0);
    // The lens-barrel callback reads the barrel and then works on the camera; the read takes long.
    Control("delay #0 CvxReadProperty:lens_barrel 800 1");
    Control("set #0 lens_barrel 1");
    ASSERT_TRUE(WaitFor([&] {
        return JournalHas([](const nlohmann::json& line) {
            return line.value("event", "") == "property"
                && line["args"]["property"] == kCvxPropID_LensBarrelStatus
                && line.value("handler", false);
        });
    }));
    // The session stays open at the SDK, so that the callback's read succeeds and goes on into
    // the camera.
    Control("fail #0 CvxEndSession 0x2 1");
    manager_.Clear();
    cameras_.clear();
    EXPECT_TRUE(JournalHas([](const nlohmann::json& line) {
        return line.value("call", "") == "CvxReadProperty"
            && line["args"]["property"] == kCvxPropID_LensBarrelStatus;
    })) << "the camera was destroyed while its lens-barrel callback was still running";
}

// Callbacks that reach a camera after its session closed find it closed to them.
TEST_F(CameraOnHarshSdkTest, ACallbackAfterTheSessionClosedDoesNothing)
{
    StartSimulator(Scenario("", R"("wait_for_callbacks": false, )"));
    Camera& camera = OpenCamera(0);
    const CvxCameraRef sdkCamera = camera.GetSdkCamera();
    camera.CloseSession();
    EXPECT_EQ(HandleStateEvent(kCvxStateEvent_Disconnected, 0, &camera), 0u);
    EXPECT_EQ(camera.GetStatus(), kCameraClosed);
    EXPECT_FALSE(Logged("info", "HandleStateEvent: camera disconnected"));
    // Opened again, it hears its callbacks once more.
    camera.SetSdkCamera(sdkCamera);
    ASSERT_EQ(OpenSessionCommand(&camera).Execute(), 0u);
    ASSERT_TRUE(InitializeCamera(&camera));
    EXPECT_EQ(HandleStateEvent(kCvxStateEvent_Disconnected, 0, &camera), 0u);
    EXPECT_EQ(camera.GetStatus(), kCameraDisconnected);
}

struct SpoiledFrames {
    const char* kind;
    // Whether the camera's decoder can make a picture of such a frame.
    bool decodable;
};

class SpoiledLiveViewTest : public CameraOnHarshSdkTest,
                            public testing::WithParamInterface<SpoiledFrames> { };

TEST_P(SpoiledLiveViewTest, SpoiledFramesNeverStopTheStream)
{
    StartSimulator(Scenario(""));
    Camera& camera = StreamCamera(0);
    const uint32_t before = CurrentFrame(camera).code->frameNumber;
    Control(std::string("spoil #0 1 ") + GetParam().kind);
    // Wait until spoiled frames come, then for a while of them.
    ASSERT_TRUE(WaitFor([&] {
        return JournalHas([](const nlohmann::json& line) {
            return line.value("call", "") == "CvxFetchLiveViewImage" && line.contains("out")
                && line["out"].contains("spoiled");
        });
    }));
    std::this_thread::sleep_for(milliseconds(400));
    const PublishedFrame during = CurrentFrame(camera);
    EXPECT_EQ(camera.GetStatus(), kCameraStreaming);
    EXPECT_EQ(camera.GetStatusImageShown(), 0);
    if (!GetParam().decodable) {
        // Nothing of a frame that cannot be decoded reaches the output: the last good one stays.
        ASSERT_TRUE(during.code);
        EXPECT_EQ(during.geometry, ImageGeometry::Bgra(320, 240));
    }
    Control("spoil #0 off");
    // Live frames of the camera's own size again (a spoiled one may still have been on its way).
    const uint32_t last = std::max(before, during.code ? during.code->frameNumber : 0);
    EXPECT_TRUE(WaitFor([&] {
        const PublishedFrame frame = CurrentFrame(camera);
        return frame.code && frame.code->frameNumber > last
            && frame.geometry == ImageGeometry::Bgra(320, 240);
    }));
    EXPECT_EQ(camera.GetStatus(), kCameraStreaming);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpoiledLiveViewTest,
    testing::Values(SpoiledFrames{"corrupt", false}, SpoiledFrames{"truncated", false},
        SpoiledFrames{"cmyk", false}, SpoiledFrames{"huge", false}, SpoiledFrames{"grey", true},
        SpoiledFrames{"444", true}, SpoiledFrames{"422", true}, SpoiledFrames{"oversized", true}),
    [](const auto& info) {
        return std::isdigit(static_cast<unsigned char>(info.param.kind[0]))
            ? std::string("Sub") + info.param.kind
            : std::string(info.param.kind);
    });

TEST_F(CameraOnHarshSdkTest, AnUnplugDuringADownloadShowsTheDisconnectedPicture)
{
    TestRoot::WritePicture("errorNoDevice.jpg", 0, 0, 255);
    StartSimulator(Scenario(""));
    Camera& camera = StreamCamera(0);
    Control("delay #0 CvxFetchLiveViewImage 1500 1");
    // The next download waits at the SDK; the camera streams on meanwhile.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(camera.GetStatus(), kCameraStreaming);
    Control("unplug #0");
    ASSERT_TRUE(WaitFor([&] { return camera.GetStatusImageShown() == kCameraDisconnected; }));
    EXPECT_EQ(camera.GetStatus(), kCameraDisconnected);
    EXPECT_TRUE(JournalHas([](const nlohmann::json& line) {
        return line.value("call", "") == "CvxFetchLiveViewImage"
            && line["result"] == CVX_ERR_DEVICE_NOT_FOUND;
    }));
}

TEST_F(CameraOnHarshSdkTest, ASlowFirstFrameKeepsTheCameraStreaming)
{
    StartSimulator(Scenario(R"(, "first_frame_ms": 1500)"));
    Camera& camera = OpenCamera(0);
    ASSERT_TRUE(camera.StartStreamAsync());
    ASSERT_TRUE(WaitFor([&] { return camera.GetStatus() == kCameraStreaming; }));
    // Live view is on but brings nothing yet: the camera waits without a placeholder and
    // without holding the other cameras' live view.
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(camera.GetStatus(), kCameraStreaming);
    EXPECT_TRUE(CurrentFrame(camera).geometry.IsEmpty());
    EXPECT_FALSE(manager_.IsPauseRequested());
    ASSERT_TRUE(WaitFor([&] { return CurrentFrame(camera).code.has_value(); }));
    EXPECT_EQ(camera.GetStatus(), kCameraStreaming);
}

// A camera that turns busy just after storing a frame (a large one, slow to decode, on a real
// camera) keeps its busy picture: the frame is not decoded over it afterwards.
TEST(CameraStatusPictureTest, AFrameStoredBeforeTheCameraTurnedBusyIsNotShownOverItsPicture)
{
    TestRoot::Path();
    Camera camera(CameraRole::Proxy);
    camera.ChangeStatus(kCameraBusy);
    camera.SetStatusImageShown(kCameraBusy);
    const std::vector<uint8_t> jpeg = EncodeJpeg(64, 48, 0, 255, 0);
    const Quor::DynamicImageBuffer::RawBlock block
        = camera.GetCompressedFrames()->AcquireRaw(static_cast<uint32_t>(jpeg.size()));
    ASSERT_NE(block.pixels, nullptr);
    std::memcpy(block.pixels, jpeg.data(), jpeg.size());
    camera.GetCompressedFrames()->Release(block.pixels);
    camera.CompressedFrameStored();
    // The decompressor runs for a busy camera; given the time of several frames it decodes nothing.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(camera.GetGeometry()->IsEmpty());
    EXPECT_EQ(camera.GetStatusImageShown(), kCameraBusy);
}

// A camera manager on stale handles: the camera plugged in again is opened on its new handle,
// and nothing calls the SDK on the old one afterwards.
TEST_F(CameraOnHarshSdkTest, AReplugOpensTheKnownCameraOnItsNewHandle)
{
    StartSimulator(Scenario("", R"("stale_handles": true, )"));
    CameraManager manager(CameraRole::Proxy);
    std::string model;
    std::string serial;
    int32_t count = 0;
    ASSERT_TRUE(manager.OpenAvailableCamera(model, serial, count, true, true));
    Camera* camera = manager.GetCamera(model, serial);
    ASSERT_NE(camera, nullptr);
    const CvxCameraRef first = camera->GetSdkCamera();
    Control("unplug #0");
    ASSERT_TRUE(WaitFor([&] { return camera->GetStatus() == kCameraDisconnected; }));
    Control("plug #0");
    ASSERT_TRUE(manager.OpenAvailableCamera(model, serial, count, true, true));
    EXPECT_EQ(manager.GetCamera(model, serial), camera);
    EXPECT_NE(camera->GetSdkCamera(), first);
    EXPECT_EQ(camera->GetStatus(), kCameraSessionOpen);
    ASSERT_TRUE(camera->StartStreamAsync());
    ASSERT_TRUE(WaitFor([&] { return CurrentFrame(*camera).code.has_value(); }));
    const size_t reopened = Journal().size();
    std::this_thread::sleep_for(milliseconds(200));
    const std::vector<nlohmann::json> lines = Journal();
    for (size_t i = reopened; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].contains("args") && lines[i]["args"].contains("stale"))
            << lines[i].dump();
    }
}

// A camera that waited to be taken and was plugged in again meanwhile is opened on its new
// handle: its old session went with the unplug.
TEST_F(CameraOnHarshSdkTest, AWaitingCameraPluggedInAgainIsOpenedOnItsNewHandle)
{
    StartSimulator(R"({"stale_handles": true, "cameras": [
      {"model": "Norva Oxa R8", "serial": "A1", "full": [320, 240], "low": [160, 128]},
      {"model": "Norva Oxa R8", "serial": "B2", "full": [320, 240], "low": [160, 128]}]})");
    CameraManager manager(CameraRole::Proxy);
    std::string model;
    std::string serial;
    int32_t count = 0;
    ASSERT_TRUE(manager.OpenAvailableCamera(model, serial, count, true, true));
    EXPECT_EQ(serial, "A1");
    EXPECT_EQ(count, 2);
    Control("unplug #1");
    Control("plug #1");
    ASSERT_TRUE(manager.OpenAvailableCamera(model, serial, count, true, true));
    EXPECT_EQ(serial, "B2");
    Camera* camera = manager.GetCamera(model, serial);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetStatus(), kCameraSessionOpen);
}

}  // namespace
