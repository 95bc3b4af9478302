#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "platform/TextEncoding.h"
#include "service/commands/tests/CameraCommandsTestSupport.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {

// The parameter is only the command type, since the same request, camera and proxy reply serve
// every case.
class ForwardedCommandTest : public CameraCommandsTest,
                             public testing::WithParamInterface<Type> { };

// The proxy's reply must come back unchanged. An ERROR code with a marker model name is used
// because a reply built by the service itself could not match both.
TEST_P(ForwardedCommandTest, ReachesTheCamerasProxyAndAnswersWithItsReply)
{
    api::APIResponse proxyReply;
    proxyReply.set_response_code(api::APIResponse::ERROR);
    proxyReply.add_cameras()->set_model_name("the proxy's answer");
    program_.SetReply(proxyReply);
    api::APICommand command = CameraCommand(GetParam(), kModel, kSerial);
    // CAMERA_SET_SETTINGS is refused as an invalid command when it carries no settings, so one is
    // attached for every type. It also shows below that the payload travels with the command.
    command.mutable_cameras(0)->add_camera_settings()->set_current_value(5);

    const api::APIResponse reply = Answer(command);
    EXPECT_EQ(reply.response_code(), api::APIResponse::ERROR);
    ASSERT_EQ(reply.cameras_size(), 1);
    EXPECT_EQ(reply.cameras(0).model_name(), "the proxy's answer");
    // ProxyCommands leaves out the pid question and the frame-rate control, so a count of one
    // means the command was sent once and nothing else was.
    const std::vector<api::APICommand> received = ProxyCommands();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].command_type(), GetParam());
    EXPECT_EQ(received[0].cameras(0).serial_number(), kSerial);
    // CameraCommand sets only model and serial, so the connection type seen here was filled in by
    // the service before forwarding.
    EXPECT_EQ(received[0].cameras(0).connection_type(), api::APICamera::USB);
    EXPECT_EQ(received[0].cameras(0).camera_settings_size(), 1);
}

// There is no name generator here, so gtest names the cases by position: 0 is
// CAMERA_START_RECORDING and 5 is CAMERA_SYNC_TIME. Inserting a type in the middle renames the
// ones after it.
INSTANTIATE_TEST_SUITE_P(CameraCommands, ForwardedCommandTest,
    testing::Values(api::APICommand::CAMERA_START_RECORDING, api::APICommand::CAMERA_STOP_RECORDING,
        api::APICommand::CAMERA_GET_SETTINGS, api::APICommand::CAMERA_SET_SETTINGS,
        api::APICommand::CAMERA_PUSH_TO_FOCUS, api::APICommand::CAMERA_SYNC_TIME));

// One command that must stop in the service. The expected code separates a request with no proxy
// to go to (ERROR) from one that lacks a needed field (ERROR_INVALID_COMMAND). The name becomes
// part of the gtest name, so it must be unique and hold only letters and digits.
struct RefusedForward {
    const char* name;
    Type type;
    std::string model;
    std::string serial;
    Code expected;
};

class RefusedForwardTest : public CameraCommandsTest,
                           public testing::WithParamInterface<RefusedForward> { };

// The reply code alone would not show where a command stopped, because a proxy can answer ERROR
// too. The empty list of received commands settles it.
TEST_P(RefusedForwardTest, NeverReachesAProxy)
{
    const RefusedForward& c = GetParam();
    // A known camera that no proxy drives.
    manager_->Cameras().AddProxyCamera(kModel, "NOPROXY", false, 0, 0, "", nullptr);
    EXPECT_EQ(Answer(CameraCommand(c.type, c.model, c.serial)).response_code(), c.expected);
    EXPECT_TRUE(ProxyCommands().empty());
}

// The last two rows name a camera model that is connected, or even the connected camera itself, so
// only the absent settings or serial can cause their refusal.
INSTANTIATE_TEST_SUITE_P(CameraCommands, RefusedForwardTest,
    testing::Values(RefusedForward{"CaptureDevice", api::APICommand::CAMERA_START_RECORDING,
                        kDevice, kDevice, api::APIResponse::ERROR},
        RefusedForward{"UnknownCamera", api::APICommand::CAMERA_GET_SETTINGS, kModel, "OTHER",
            api::APIResponse::ERROR},
        RefusedForward{"CameraWithoutProxy", api::APICommand::CAMERA_SYNC_TIME, kModel, "NOPROXY",
            api::APIResponse::ERROR},
        RefusedForward{"SettingsWithoutSettings", api::APICommand::CAMERA_SET_SETTINGS, kModel,
            kSerial, api::APIResponse::ERROR_INVALID_COMMAND},
        RefusedForward{"NoSerial", api::APICommand::CAMERA_PUSH_TO_FOCUS, kModel, "",
            api::APIResponse::ERROR_INVALID_COMMAND}),
    [](const testing::TestParamInfo<RefusedForward>& info) { return info.param.name; });

// Covers each field of both entries, because clients read the same message for a USB camera and a
// capture device and tell them apart by connection type and by placeholder values.
TEST_F(CameraCommandsTest, ActiveListDescribesTheCamerasThenTheOpenDevices)
{
    StreamDevice();
    // These switches name no camera and apply to the whole service: gaze correction becomes
    // available on both entries, while background blur becomes unavailable. Availability is
    // separate from the feature being on, which stays false.
    Answer(CameraCommand(api::APICommand::TEST_ENABLE_GAZE_CORRECTION_AVAILABILITY, "", ""));
    Answer(CameraCommand(api::APICommand::TEST_DISABLE_BACKGROUND_BLUR_AVAILABILITY, "", ""));

    const api::APIResponse list
        = Answer(CameraCommand(api::APICommand::CAMERA_GET_ACTIVE_LIST, "", ""));
    ASSERT_EQ(list.response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(list.cameras_size(), 2);
    const api::APICamera& camera = list.cameras(0);
    EXPECT_EQ(camera.model_name(), kModel);
    EXPECT_EQ(camera.serial_number(), kSerial);
    EXPECT_EQ(camera.connection_type(), api::APICamera::USB);
    // No frame yet.
    EXPECT_TRUE(camera.has_frame_width());
    // An unset field would read as 0 as well, so the presence check before this line is what shows
    // that the size is sent even before the first frame.
    EXPECT_EQ(camera.frame_width(), 0);
    EXPECT_EQ(camera.frame_height(), 0);
    EXPECT_EQ(camera.fps(), api::APICamera::FPS_30);
    EXPECT_TRUE(camera.camera_settings_available());
    EXPECT_TRUE(camera.has_enable_gaze_correction());
    EXPECT_FALSE(camera.enable_gaze_correction());
    EXPECT_TRUE(camera.gaze_correction_available());
    EXPECT_FALSE(camera.background_blur_available());
    EXPECT_FALSE(camera.enable_background_blur());
    // The fixture connected the camera with level 80 and quality 2; the quality is reported as
    // HIGH in the message but stays the plain number 2 in CameraBatteryInfo further down.
    EXPECT_EQ(camera.battery_level(), 80);
    EXPECT_EQ(camera.battery_quality(), api::APICamera::HIGH);
    EXPECT_EQ(camera.firmware_version(), "1.2.0");

    const api::APICamera& device = list.cameras(1);
    EXPECT_EQ(device.model_name(), kDevice);
    EXPECT_EQ(device.serial_number(), kDevice);
    EXPECT_EQ(device.connection_type(), api::APICamera::CAPTURE_DEVICE);
    // 64x48 is DeviceFile's default size. It can be read here because StreamDevice waits until the
    // device has a geometry.
    EXPECT_EQ(device.frame_width(), 64);
    EXPECT_EQ(device.frame_height(), 48);
    EXPECT_FALSE(device.camera_settings_available());
    EXPECT_FALSE(device.enable_gaze_correction());
    EXPECT_TRUE(device.gaze_correction_available());
    // A capture device has no battery, which the list states with -1 and an unspecified quality
    // instead of leaving the fields out.
    EXPECT_EQ(device.battery_level(), -1);
    EXPECT_EQ(device.battery_quality(), api::APICamera::BATTERY_QUALITY_UNSPECIFIED);
    EXPECT_TRUE(device.has_firmware_version());
    EXPECT_EQ(device.firmware_version(), "");

    // The camera-ready event reports the same battery state.
    CameraBatteryInfo battery;
    ASSERT_TRUE(manager_->GetCameraBatteryInfo(kModel, kSerial, battery));
    EXPECT_EQ(battery.level, 80);
    EXPECT_EQ(battery.quality, 2);
    EXPECT_FALSE(manager_->GetCameraBatteryInfo(kModel, "OTHER", battery));
}

TEST_F(CameraCommandsTest, AvailableListAddsThePresentDevicesButNotTheSystemsOwnCameras)
{
    // With desk.json from the fixture, three devices are plugged in. One camera and three devices
    // would make four entries, so the expected three show that this name is held back.
    devices_.Plug("own.json", DeviceFile("Oxa Webcam Utility 2"));
    devices_.Plug("hall.json", DeviceFile("Hall Cam"));
    StreamDevice();

    const api::APIResponse list
        = Answer(CameraCommand(api::APICommand::CAMERA_GET_AVAILABLE_LIST, "", ""));
    ASSERT_EQ(list.response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(list.cameras_size(), 3);
    // First the active list, then the device present and not open, with its name only.
    EXPECT_EQ(list.cameras(0).model_name(), kModel);
    EXPECT_EQ(list.cameras(1).model_name(), kDevice);
    EXPECT_EQ(list.cameras(1).battery_level(), -1);
    const api::APICamera& present = list.cameras(2);
    EXPECT_EQ(present.model_name(), "Hall Cam");
    EXPECT_EQ(present.serial_number(), "Hall Cam");
    EXPECT_EQ(present.connection_type(), api::APICamera::CAPTURE_DEVICE);
    // An open device carries battery level -1, but one that is merely present has no such field. A
    // reader can use that presence to tell the two apart.
    EXPECT_FALSE(present.has_battery_level());
    EXPECT_FALSE(present.has_fps());
}

// For a USB camera the session and stream commands only confirm that the camera is known: SUCCESS
// for the connected serial, ERROR for another. Even a close keeps the proxy, the status and slot
// 2, and nothing is sent to the proxy program.
TEST_F(CameraCommandsTest, SessionAndStreamCommandsLeaveAConnectedCameraAsItIs)
{
    for (const Type type :
        {api::APICommand::CAMERA_OPEN_SESSION, api::APICommand::CAMERA_CLOSE_SESSION,
            api::APICommand::CAMERA_START_STREAM, api::APICommand::CAMERA_STOP_STREAM}) {
        EXPECT_EQ(
            Answer(CameraCommand(type, kModel, kSerial)).response_code(), api::APIResponse::SUCCESS)
            << type;
        EXPECT_EQ(
            Answer(CameraCommand(type, kModel, "OTHER")).response_code(), api::APIResponse::ERROR)
            << type;
    }
    EXPECT_NE(MakerCamera()->GetProxy(), nullptr);
    EXPECT_EQ(MakerCamera()->GetStatus(), kCameraSessionOpen);
    EXPECT_TRUE(ProxyCommands().empty());
    const std::lock_guard lock(manager_->Proxies().Mutex());
    EXPECT_NE(manager_->Proxies().Get(2), nullptr);
}

// Walks a device through its states in order: absent, streaming, session open, absent again. Each
// refused command is tried at a point where the state does not allow it.
TEST_F(CameraCommandsTest, CaptureDeviceSessionOpensStreamsStopsAndCloses)
{
    devices_.Plug("own.json", DeviceFile("Oxa Webcam Utility 2"));
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_OPEN_SESSION, "Oxa Webcam Utility 2",
                         "Oxa Webcam Utility 2"))
                  .response_code(),
        api::APIResponse::ERROR);
    // The refusal must also leave no device object behind, although the device is plugged in.
    EXPECT_EQ(Device("Oxa Webcam Utility 2"), nullptr);
    EXPECT_EQ(
        Answer(CameraCommand(api::APICommand::CAMERA_OPEN_SESSION, "Gone", "Gone")).response_code(),
        api::APIResponse::ERROR);
    // The device is plugged in but has no session yet, so a stream cannot start.
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_START_STREAM, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::ERROR);

    StreamDevice();
    EXPECT_EQ(Device()->GetState(), ICaptureDevice::kStreaming);
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_STOP_STREAM, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(Device()->GetState(), ICaptureDevice::kSessionOpen);
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_CLOSE_SESSION, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::SUCCESS);
    // Closing the session removes the device from the service's table instead of keeping it in a
    // closed state, which is why a second close finds nothing and fails.
    EXPECT_EQ(Device(), nullptr);
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_CLOSE_SESSION, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::ERROR);
}

TEST_F(CameraCommandsTest, ScenesTakeTheServicesCamerasAndDevicesByCommand)
{
    DeliverFrame();
    StreamDevice();
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(1, kModel, kSerial, 3).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(1, kDevice, kDevice, 4).response_code(), api::APIResponse::SUCCESS);
    // Pointers are compared, so the scene must hold the service's own camera and device objects
    // and not copies of them.
    EXPECT_EQ(SourceAt(1, 3), MakerCamera());
    EXPECT_EQ(SourceAt(1, 4), Device());

    // A device a scene shows stays open through a close and the end of its preview.
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_CLOSE_SESSION, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_STOP_PREVIEW, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_NE(Device(), nullptr);
    EXPECT_EQ(Device()->GetState(), ICaptureDevice::kStreaming);

    api::APICommand remove = SceneCommand(api::APICommand::SCENE_REMOVE_CAMERA, 1);
    api::APICamera& removed = *remove.add_cameras();
    removed.set_model_name(kDevice);
    removed.set_serial_number(kDevice);
    ASSERT_EQ(Answer(remove).response_code(), api::APIResponse::SUCCESS);
    // The same command that left the device streaming above now ends with the device gone, because
    // no scene shows it any longer.
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_STOP_PREVIEW, kDevice, kDevice))
                  .response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(Device(), nullptr);
}

TEST_F(CameraCommandsTest, PreviewStreamsTheSourceOnItsPreviewChannel)
{
    StreamDevice();
    // The streamer pointer is borrowed from the camera or device, so it is valid only while that
    // object lives. The device's can be taken only after StreamDevice, as Device() returns null
    // before.
    struct Case {
        std::string model;
        std::string serial;
        Streamer* streamer;
    };
    for (const Case& c : {Case{kModel, kSerial, &MakerCamera()->GetStreamer()},
             Case{kDevice, kDevice, &Device()->PreviewStreamer()}}) {
        // For the camera this builds "CameraPreview.Norva Oxa R8.083021000123" and passes it
        // through ChannelName, which must give the same name the service registers.
        const std::string channel = ChannelName("CameraPreview." + c.model + "." + c.serial);
        const api::APIResponse started
            = Answer(CameraCommand(api::APICommand::CAMERA_START_PREVIEW, c.model, c.serial));
        ASSERT_EQ(started.response_code(), api::APIResponse::SUCCESS) << c.model;
        EXPECT_EQ(started.assigned_port(), ChannelRegistry::Instance().Lookup(channel));
        EXPECT_TRUE(c.streamer->IsRunning());
        EXPECT_EQ(c.streamer->ChannelName(), channel);
        // Started again: the same channel and port, still running.
        EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_START_PREVIEW, c.model, c.serial))
                      .assigned_port(),
            started.assigned_port());
        EXPECT_TRUE(c.streamer->IsRunning());
        // Only the camera's preview is stopped. Stopping a device's preview can drop the device,
        // as the scenes test shows, and c.streamer must not be read after that.
        if (c.model == kModel) {
            EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_STOP_PREVIEW, c.model, c.serial))
                          .response_code(),
                api::APIResponse::SUCCESS);
            EXPECT_FALSE(c.streamer->IsRunning());
        }
    }
    // An unknown source takes no port.
    const api::APIResponse unknown
        = Answer(CameraCommand(api::APICommand::CAMERA_START_PREVIEW, kModel, "OTHER"));
    EXPECT_EQ(unknown.response_code(), api::APIResponse::ERROR);
    EXPECT_FALSE(unknown.has_assigned_port());
    EXPECT_EQ(
        ChannelRegistry::Instance().Lookup(ChannelName("CameraPreview.Norva Oxa R8.OTHER")), -1);
}

TEST_F(CameraCommandsTest, CloseAllSessionsEmptiesTheDefaultSceneAndReleasesTheProxies)
{
    // The scene must exist before the first frame arrives, since the first-frame event is what
    // places the camera in slot 31. DeliverFrame returns once that event has run.
    ASSERT_EQ(CreateScene(0).response_code(), api::APIResponse::SUCCESS);
    DeliverFrame();
    ASSERT_EQ(SourceAt(0, kCameraSlot), MakerCamera());
    StreamDevice();
    ASSERT_EQ(AddCamera(0, kDevice, kDevice, 2).response_code(), api::APIResponse::SUCCESS);

    EXPECT_EQ(
        Answer(CameraCommand(api::APICommand::CAMERA_CLOSE_ALL_SESSIONS, "", "")).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(SourceAt(0, kCameraSlot), nullptr);
    EXPECT_EQ(SourceAt(0, 2), nullptr);
    // The camera stays known after its proxy is released; it is only marked disconnected.
    ASSERT_NE(MakerCamera(), nullptr);
    EXPECT_EQ(MakerCamera()->GetProxy(), nullptr);
    EXPECT_EQ(MakerCamera()->GetStatus(), kCameraDisconnected);
    // The last USB camera's release shuts the shared proxy program down.
    ASSERT_EQ(ProxyCommands().size(), 1u);
    EXPECT_EQ(ProxyCommands()[0].command_type(), api::APICommand::SERVICE_SHUTDOWN);
    {
        const std::lock_guard lock(manager_->Proxies().Mutex());
        EXPECT_EQ(manager_->Proxies().Get(2), nullptr);
    }
    // Unlike CAMERA_CLOSE_SESSION, which removes a device no scene shows, this command keeps the
    // device object and leaves it closed.
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(Device()->GetState(), ICaptureDevice::kClosed);
}

// Goes further than closing all sessions: the scene entries and proxy 2 go, and so do the camera
// and device objects themselves.
TEST_F(CameraCommandsTest, DestroyAllTakesEverySourceOutOfEveryScene)
{
    DeliverFrame();
    StreamDevice();
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(1, kModel, kSerial, 3).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(1, kDevice, kDevice, 4).response_code(), api::APIResponse::SUCCESS);

    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_DESTROY_ALL, "", "")).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(SourceAt(1, 3), nullptr);
    EXPECT_EQ(SourceAt(1, 4), nullptr);
    EXPECT_EQ(manager_->Cameras().CameraCount(), 0u);
    EXPECT_EQ(Device(), nullptr);
    const std::lock_guard lock(manager_->Proxies().Mutex());
    EXPECT_EQ(manager_->Proxies().Get(2), nullptr);
}

TEST_F(CameraCommandsTest, CamerasAndDevicesAreStoredAndLoadedAgain)
{
    // Both sources need a size before the save, because the sizes are what the test looks for
    // after the load.
    DeliverFrame();
    StreamDevice();
    ASSERT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_SAVE, "", "")).response_code(),
        api::APIResponse::SUCCESS);

    ASSERT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_LOAD, "", "")).response_code(),
        api::APIResponse::SUCCESS);
    // Restored as they were saved, without a proxy until the camera connects again.
    ASSERT_NE(MakerCamera(), nullptr);
    // The camera had a proxy when it was saved, so a null one here shows that the load replaced
    // the live camera with a stored one.
    EXPECT_EQ(MakerCamera()->GetProxy(), nullptr);
    // 8 is DeliverFrame's default width, and the 64 below is DeviceFile's, so each source got its
    // own size back.
    EXPECT_EQ(MakerCamera()->GetGeometry()->width, 8u);
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(Device()->GetGeometry()->width, 64u);

    // An unreadable camera file: no cameras, and the device file is not read.
    const std::filesystem::path cameraFile
        = std::filesystem::path(WideToUtf8(GetCameraSaveDirectory())) / "cameras";
    // The temporary stream is flushed and closed at the end of this statement, so the next load
    // reads the broken contents.
    std::ofstream(cameraFile, std::ios::binary | std::ios::trunc) << "\xff\xff\xff not a message";
    EXPECT_EQ(Answer(CameraCommand(api::APICommand::CAMERA_LOAD, "", "")).response_code(),
        api::APIResponse::ERROR);
    // The failed load does not keep what was there: the camera and device restored by the earlier
    // load are gone too.
    EXPECT_EQ(manager_->Cameras().CameraCount(), 0u);
    EXPECT_EQ(Device(), nullptr);
}

}  // namespace
