// Cameras, capture devices and the usage statistics that commands leave come back from their
// save files into a new service object, at the largest frames a source delivers and just past
// them; a size no source delivers never reaches a file.
#include "platform/TextEncoding.h"
#include "platform/mfcapture/SimDevice.h"
#include "service/commands/StoredText.h"
#include "service/commands/tests/CameraCommandsTestSupport.h"
#include "service/sources/tests/FrameMessages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Serves as model name and as serial number when the device is added to a scene.
constexpr char kSizedDevice[] = "Wide Cam";

// What a saved camera or capture device must bring back.
struct SourceState {
    std::string name;
    std::string serial;
    bool compact = false;
    ImageGeometry geometry;

    // Compares member by member, so a field added here joins the round-trip checks by itself.
    bool operator==(const SourceState&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints both sides with it when a
// comparison of states fails.
void PrintTo(const SourceState& state, std::ostream* out)
{
    *out << state.name << " (" << state.serial << ") " << state.geometry.width << " x "
         << state.geometry.height;
}

api::APICommand ReadSaveFile(const fs::path& file)
{
    // Binary mode keeps the serialized bytes as they are on disk; text mode may translate line
    // ends on Windows.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    api::APICommand saved;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(saved.ParseFromString(bytes.str())) << file;
    return saved;
}

class SavedSourcesRoundTrip : public CameraCommandsTest {
protected:
    // The manager may hold a pointer to restartedSources_, a member of this class that dies before
    // the base class's members. It therefore has to go first, here.
    ~SavedSourcesRoundTrip() override { manager_.reset(); }

    // A new service object on the same save folders, loaded as the service starts.
    void Restart()
    {
        // Ends the old service before the new one is built; a plain assignment would construct the
        // second while the first still lives on the same save folders.
        manager_.reset();
        manager_ = std::make_unique<APICommandManager>();
        // Built over the new manager's own cameras and devices, and handed over before the manager
        // is set ready and starts listening.
        restartedSources_.emplace(manager_->Cameras(), manager_->CaptureDevices());
        manager_->SetSceneCameraSources(&*restartedSources_);
        manager_->SetReady(true);
        manager_->StartListening();
    }

    // Copies the values out of the camera, so a state taken before Restart stays valid once the
    // old manager is gone. Empty when there is no such camera.
    std::optional<SourceState> CameraState()
    {
        ServiceCamera* camera = MakerCamera();
        if (camera == nullptr) {
            return std::nullopt;
        }
        return SourceState{camera->GetModelName(), camera->GetSerialNumber(), camera->IsCompact(),
            *camera->GetGeometry()};
    }

    // A device's name also fills the serial and compact stays false, so devices and cameras
    // compare through the same type.
    std::optional<SourceState> DeviceState(const std::string& name)
    {
        ICaptureDevice* device = Device(name);
        if (device == nullptr) {
            return std::nullopt;
        }
        return SourceState{device->GetName(), device->GetName(), false, *device->GetGeometry()};
    }

    static fs::path CamerasFile()
    {
        return fs::path(WideToUtf8(GetCameraSaveDirectory())) / "cameras";
    }
    static fs::path DevicesFile()
    {
        return fs::path(WideToUtf8(GetDeviceSaveDirectory())) / "devices";
    }

    // Empty until the first Restart. The manager keeps its address, so it must outlive the
    // manager.
    std::optional<SceneCameraSources> restartedSources_;
};

struct SizeCase {
    const char* name;
    int32_t width;
    int32_t height;
    // Whether a camera or a capture device delivers frames of this size.
    bool delivered;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SourceSizeRoundTrip : public SavedSourcesRoundTrip,
                            public testing::WithParamInterface<SizeCase> { };

// Brings a camera in by a frame message and a device by simulation, puts them into scene 1, saves,
// restarts and compares the states from before and after.
TEST_P(SourceSizeRoundTrip, CamerasAndDevicesComeBackEqualOrAreNeverSavedAtThatSize)
{
    const SizeCase& c = GetParam();
    {
        // The casts make the product size_t before it can grow; for 16384 x 1 the picture data is
        // 16384 * 1 * 4 = 65536 bytes.
        const std::vector<uint8_t> frame
            = FrameMessageBytes(c.width, c.height, 4, size_t(c.width) * size_t(c.height) * 4, 0x40);
        // Held for the lookup and the delivery; the block ends it before the wait for queued
        // events.
        const std::lock_guard lock(manager_->Proxies().Mutex());
        manager_->Proxies().Get(2)->OnFrame(frame.data(), int32_t(frame.size()));
    }
    ASSERT_TRUE(QueuedEventsHandled(*manager_));
    // The simulated devices go no larger than their stand-in's largest side.
    const ImageGeometry deviceSize
        = ImageGeometry::Bgra(std::min(uint32_t(c.width), mf::kSimMaxDimension),
            std::min(uint32_t(c.height), mf::kSimMaxDimension));
    devices_.Plug("sized.json",
        DeviceFile(kSizedDevice, int32_t(deviceSize.width), int32_t(deviceSize.height)));
    StreamDevice(kSizedDevice);
    // The device streams in its own time, so its geometry is polled; a save before that could
    // record another size.
    ASSERT_TRUE(Eventually([&] { return *Device(kSizedDevice)->GetGeometry() == deviceSize; }));
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    // A refused size brings no camera that could be added, so slot 3 is filled for delivered sizes
    // only.
    if (c.delivered) {
        ASSERT_EQ(AddCamera(1, kModel, kSerial, 3).response_code(), api::APIResponse::SUCCESS);
    }
    ASSERT_EQ(
        AddCamera(1, kSizedDevice, kSizedDevice, 4).response_code(), api::APIResponse::SUCCESS);
    const std::optional<SourceState> camera = CameraState();
    const std::optional<SourceState> device = DeviceState(kSizedDevice);
    ASSERT_EQ(Answer(CameraCommand(api::APICommand::SERVICE_SAVE, "", "")).response_code(),
        api::APIResponse::SUCCESS);

    const ImageGeometry size = ImageGeometry::Bgra(uint32_t(c.width), uint32_t(c.height));
    // For a refused size an entry fails only if width and height both match. For a delivered size
    // the condition holds for any entry, and the loop only shows that the files parse.
    for (const fs::path& file : {CamerasFile(), DevicesFile()}) {
        const api::APICommand saved = ReadSaveFile(file);
        for (const api::APICamera& entry : saved.cameras()) {
            EXPECT_TRUE(
                c.delivered || entry.frame_width() != c.width || entry.frame_height() != c.height)
                << file << " holds " << entry.model_name() << " at the refused size";
        }
    }
    Restart();
    if (c.delivered) {
        ASSERT_TRUE(camera.has_value());
        EXPECT_EQ(camera->geometry, size);
        EXPECT_EQ(CameraState(), camera);
        // Compares pointers: the restored scene must show the new service's own camera object, not
        // an equal copy.
        EXPECT_EQ(SourceAt(1, 3), MakerCamera());
    } else {
        // No camera at all and a camera of another size both pass.
        const std::optional<SourceState> restored = CameraState();
        EXPECT_FALSE(restored && restored->geometry == size);
    }
    EXPECT_EQ(DeviceState(kSizedDevice), device);
    EXPECT_EQ(SourceAt(1, 4), Device(kSizedDevice));
}

// Both sides are tried at 16384, the last delivered length, and at 16385, the first refused one.
// The names become part of the test names, so they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Limits, SourceSizeRoundTrip,
    testing::Values(SizeCase{"1x1", 1, 1, true}, SizeCase{"Wide16384", 16384, 1, true},
        SizeCase{"High16384", 1, 16384, true}, SizeCase{"Wide16385", 16385, 1, false},
        SizeCase{"High16385", 1, 16385, false}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

api::APICommand RequestCreate(int32_t pid, const std::string& description)
{
    api::APICommand command;
    command.set_command_type(api::APICommand::STREAM_REQUEST_CREATE);
    api::APIStreamRequest& request = *command.add_stream_requests();
    request.set_host_pid(pid);
    request.set_host_description(description);
    return command;
}

// The figures the commands leave (a camera's record from its first frame, the most streams at
// once) come back into a new service object; a refused request counts nowhere.
TEST_F(SavedSourcesRoundTrip, StatisticsComeBackEqual)
{
    ASSERT_EQ(CreateScene(0).response_code(), api::APIResponse::SUCCESS);
    DeliverFrame(640, 360);
    const std::string longest(kMaxStoredTextBytes, 'a');
    // The three requests stay open together, which makes the peak 3. The last carries a
    // description of exactly kMaxStoredTextBytes; one byte more is refused below.
    for (int32_t pid = 11; pid <= 13; ++pid) {
        ASSERT_EQ(Answer(RequestCreate(pid, pid == 13 ? longest : "Zoom.exe")).response_code(),
            api::APIResponse::SUCCESS);
    }
    EXPECT_EQ(Answer(RequestCreate(14, longest + "a")).response_code(),
        api::APIResponse::ERROR_INVALID_COMMAND);
    // Ends all three, so the 3 read afterwards is the recorded peak and not the number still open.
    for (int32_t pid = 11; pid <= 13; ++pid) {
        api::APICommand destroy = RequestCreate(pid, "");
        destroy.set_command_type(api::APICommand::STREAM_REQUEST_DESTROY);
        ASSERT_EQ(Answer(destroy).response_code(), api::APIResponse::SUCCESS);
    }
    api::APICommand get;
    get.set_command_type(api::APICommand::ANALYTICS_GET_STATS);
    const api::APIResponse before = Answer(get);
    ASSERT_EQ(before.response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(before.analytics().max_num_simultaneous_channels(), 3);
    ASSERT_EQ(before.cameras_size(), 1);
    EXPECT_EQ(before.cameras(0).model_name(), kModel);
    EXPECT_EQ(before.cameras(0).frame_width(), 640);
    EXPECT_EQ(before.cameras(0).frame_height(), 360);

    Restart();
    // Comparing the serialized responses covers every field, not just those checked above.
    const api::APIResponse after = Answer(get);
    EXPECT_EQ(after.SerializeAsString(), before.SerializeAsString());
}

}  // namespace
