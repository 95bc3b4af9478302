/*
 * Checks how announcing a camera to the command manager binds it to a numbered driver instance.
 * The fixture puts a shell script in place of the registration program under a temporary root, so
 * that a run leaves one line in a text file. The tests compare the number of those lines with what
 * DynamicDrivers finds for a model and serial number. The last test also sends a serialized stream
 * request, to have a scene in use while its instance changes hands.
 */
#include "OxwServiceAPI.pb.h"
#include "common/settings/HeadlessMode.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/runtime/DynamicDrivers.h"
#include "service/scenes/Scene.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace api = oxwservice::common::protobuf;

class CameraScenesTest : public SettingsTest {
protected:
    CameraScenesTest()
    {
        fs::create_directories(root_.ProductFolder());
        const fs::path program = root_.Path() / "Windows/System32/regsvr32.exe";
        // The script appends its arguments as one line per run, so counting newlines counts runs.
        TempRoot::WriteText(
            program, "#!/bin/sh\necho \"$*\" >>\"" + (root_.Path() / "runs.txt").string() + "\"\n");
        // Without the execute bit the script could not be started and no run would be recorded.
        chmod(program.c_str(), 0755);
        // The switch is static and outlives the fixture, so the destructor turns it off again.
        ServiceSettings::EnableDynamicDrivers = true;
    }
    ~CameraScenesTest() override { ServiceSettings::EnableDynamicDrivers = false; }

    int Runs() const
    {
        // The script creates this file on its first run; until then the count is expected to be 0.
        const std::string runs = TempRoot::ReadText(root_.Path() / "runs.txt");
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

    APICommandManager manager_;
};

TEST_F(CameraScenesTest, ACameraIsBoundOnceAndKeepsItsInstance)
{
    manager_.ManageCameraScenes("Norva Oxa R8", "083021000123");
    EXPECT_EQ(DynamicDrivers::FindDynamicDriverId("Norva Oxa R8", "083021000123"), 1);
    EXPECT_EQ(DynamicDrivers::GetLastRegisteredId(), 1);
    // The first binding takes four runs. Announcing the same camera again must add none, so the
    // count below is still 4.
    EXPECT_EQ(Runs(), 4);
    manager_.ManageCameraScenes("Norva Oxa R8", "083021000123");
    EXPECT_EQ(Runs(), 4);
    manager_.ManageCameraScenes("Norva Oxa R10", "1");
    EXPECT_EQ(DynamicDrivers::FindDynamicDriverId("Norva Oxa R10", "1"), 2);
}

TEST_F(CameraScenesTest, TheCaptureDeviceFormAndDisabledDriversBindNothing)
{
    manager_.ManageCameraScenes("Norva Digital Camera", "Norva Digital Camera");
    manager_.ManageCameraScenes("", "0830");
    // Switched off only now, so the two calls above are refused for their names and not because of
    // the switch.
    ServiceSettings::EnableDynamicDrivers = false;
    manager_.ManageCameraScenes("Norva Oxa R8", "0830");
    EXPECT_EQ(Runs(), 0);
    EXPECT_FALSE(fs::exists(root_.ProductFolder() / "filterConfig.ini"));
}

TEST_F(CameraScenesTest, AStoredMinusOneStartsAgainAtTheFirstInstance)
{
    // Counting on from -1 would give 0, the number FindDynamicDriverId answers for a camera that
    // has no instance.
    TempRoot::WriteText(
        root_.ProductFolder() / "filterConfig.ini", "[info]\r\nlastRegisteredId=-1\r\n");
    manager_.ManageCameraScenes("Norva Oxa R8", "0830");
    EXPECT_EQ(DynamicDrivers::FindDynamicDriverId("Norva Oxa R8", "0830"), 1);
}

// Instance 1 is bound to a camera that is not connected and was bound last but four, so the next
// new camera takes it over while a video application streams from its camera scene: the
// application's request ends before the scene it shows goes, and the instance gets a new scene
// that nobody counts as its user.
TEST_F(CameraScenesTest, ATakeOverEndsTheInstancesRequestsBeforeItsSceneGoes)
{
    TempRoot::WriteText(root_.ProductFolder() / "filterConfig.ini",
        "[filter1]\r\nname=Norva Oxa R8 (0830)\r\n[info]\r\nlastRegisteredId=5\r\n");
    manager_.ManageCameraScenes("Norva Oxa R8", "0830");
    ASSERT_NE(manager_.Scenes().GetCameraScene(1), nullptr);

    // The request reads the settings file again.
    WriteConfig("[Global]\r\nEnableDynamicDrivers=1\r\n");
    HeadlessMode::SetHeadless(true);
    manager_.SetReady(true);
    api::APICommand create;
    create.set_command_type(api::APICommand::STREAM_REQUEST_CREATE);
    api::APIStreamRequest& host = *create.add_stream_requests();
    host.set_host_pid(4711);
    host.set_host_description("Zoom.exe");
    host.set_dynamic_driver_id(1);
    const std::string bytes = create.SerializeAsString();
    api::APIResponse created;
    ASSERT_TRUE(created.ParseFromString(
        manager_.Answer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    ASSERT_EQ(created.response_code(), api::APIResponse::SUCCESS);
    // Shows that the request really holds the scene; otherwise the zero after the takeover would
    // prove nothing.
    ASSERT_EQ(manager_.Scenes().GetCameraScene(1)->userCount.load(), 1);

    manager_.ManageCameraScenes("Norva Oxa R10", "1");
    HeadlessMode::SetHeadless(false);

    EXPECT_EQ(DynamicDrivers::FindDynamicDriverId("Norva Oxa R10", "1"), 1);
    EXPECT_EQ(DynamicDrivers::FindDynamicDriverId("Norva Oxa R8", "0830"), 0);
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
    // Looked up again, because the scene found before the takeover is gone.
    Scene* scene = manager_.Scenes().GetCameraScene(1);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->userCount.load(), 0);
    EXPECT_TRUE(scene->IsRunning());
}

}  // namespace
