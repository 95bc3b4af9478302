/*
 * Sends scene commands through the fixture's Answer and checks the response code, then the effect,
 * by asking for the scene's details or by looking at the manager, the save files and the log. Each
 * test first builds the scenes, input streams and cameras it needs, mostly through commands too,
 * since later commands refer to them by id. Three parameterized suites run one body over a table:
 * limits of picture values, edits whose file is blocked, and frames carried inside a command.
 * Accepted picture values and frames take effect after the answer, so those tests poll or wait for
 * the queue before they judge.
 */
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/sources/FrameSourceModifier.h"
#include "service/sources/tests/FrameMessages.h"
#include "service/sources/tests/LogWatch.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using Code = api::APIResponse::ResponseCode;

// Follows one scene from creation to removal. After the destroy, asking for its details answers
// ERROR, the code for a well-formed command whose scene does not exist, and the list is empty
// again.
TEST_F(CommandsTest, SceneIsCreatedDescribedPersistedAndDestroyed)
{
    EXPECT_EQ(CreateScene(5).response_code(), api::APIResponse::SUCCESS);
    // A taken slot is refused.
    EXPECT_EQ(CreateScene(5).response_code(), api::APIResponse::ERROR);

    const api::APIResponse details = Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 5));
    ASSERT_EQ(details.response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(details.scenes_size(), 1);
    const api::APIScene& scene = details.scenes(0);
    EXPECT_EQ(scene.id(), 5);
    EXPECT_EQ(scene.size(), api::APIScene::W1280_H720);
    // 1280 x 720 has an enum value of its own, so no custom width is sent.
    EXPECT_FALSE(scene.has_custom_width());
    EXPECT_EQ(scene.fps(), api::APIScene::FPS_30);
    EXPECT_TRUE(scene.is_idle());
    EXPECT_FALSE(scene.has_active());
    // Neither count can be negative, so a sum of 0 means both are empty.
    EXPECT_EQ(details.cameras_size() + details.input_streams_size(), 0);

    // The list ignores the id: no scene 0 exists here, yet scene 5 is returned.
    const api::APIResponse list = Answer(SceneCommand(api::APICommand::SCENE_GET_LIST, 0));
    ASSERT_EQ(list.scenes_size(), 1);
    EXPECT_EQ(list.scenes(0).id(), 5);

    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_DESTROY, 5)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 5)).response_code(),
        api::APIResponse::ERROR);
    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_GET_LIST, 0)).scenes_size(), 0);
}

// The settings have to change before the scene is created, because it takes its size and rate from
// them. One row more than 720 is enough to leave the named sizes, so width and height travel in
// the custom fields; 25 frames per second is reported as unspecified.
TEST_F(CommandsTest, OtherSceneSizesAreReportedAsCustom)
{
    ServiceSettings::SetStreamSize({1280, 721});
    ServiceSettings::StreamFps = 25;
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    const api::APIScene scene
        = Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 2)).scenes(0);
    EXPECT_EQ(scene.size(), api::APIScene::CUSTOM);
    EXPECT_EQ(scene.custom_width(), 1280);
    EXPECT_EQ(scene.custom_height(), 721);
    EXPECT_EQ(scene.fps(), api::APIScene::FPS_UNSPECIFIED);
}

// One row: the command type, the four values put into the scene entry, and the answer expected for
// them.
struct PictureCase {
    api::APICommand::CommandType type;
    int32_t brightness, contrast, saturation, hue;
    Code expected;
};

class PictureValuesTest : public CommandsTest, public testing::WithParamInterface<PictureCase> { };

// All four values are set whatever the type, so a row can also show which ones a command ignores:
// SCENE_SET_BRIGHTNESS with a hue of 999 still succeeds.
TEST_P(PictureValuesTest, ValuesAreTakenOnlyInsideTheirRange)
{
    const PictureCase& c = GetParam();
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    api::APICommand command = SceneCommand(c.type, 1);
    api::APIScene& scene = *command.mutable_scenes(0);
    scene.set_brightness(c.brightness);
    scene.set_contrast(c.contrast);
    scene.set_saturation(c.saturation);
    scene.set_hue(c.hue);
    EXPECT_EQ(Answer(command).response_code(), c.expected);
}

// The rows sit mostly on a limit or one past it: hue 180 and -180 pass while 181 is refused, and
// brightness 100 passes while -101 is refused. In the combined command a single value out of
// range, such as the brightness of 150, refuses the whole command.
INSTANTIATE_TEST_SUITE_P(Bounds, PictureValuesTest,
    testing::Values(
        PictureCase{api::APICommand::SCENE_SET_HUE, 0, 0, 0, 180, api::APIResponse::SUCCESS},
        PictureCase{api::APICommand::SCENE_SET_HUE, 0, 0, 0, -180, api::APIResponse::SUCCESS},
        PictureCase{
            api::APICommand::SCENE_SET_HUE, 0, 0, 0, 181, api::APIResponse::ERROR_INVALID_COMMAND},
        PictureCase{
            api::APICommand::SCENE_SET_BRIGHTNESS, 100, 0, 0, 999, api::APIResponse::SUCCESS},
        PictureCase{api::APICommand::SCENE_SET_BRIGHTNESS, -101, 0, 0, 0,
            api::APIResponse::ERROR_INVALID_COMMAND},
        PictureCase{api::APICommand::SCENE_SET_CONTRAST, 0, 101, 0, 0,
            api::APIResponse::ERROR_INVALID_COMMAND},
        PictureCase{
            api::APICommand::SCENE_SET_SATURATION, 0, 0, -100, 0, api::APIResponse::SUCCESS},
        PictureCase{api::APICommand::SCENE_SET_PICTURE_SETTINGS, 100, -100, 50, 180,
            api::APIResponse::SUCCESS},
        PictureCase{api::APICommand::SCENE_SET_PICTURE_SETTINGS, 150, 0, 0, 0,
            api::APIResponse::ERROR_INVALID_COMMAND},
        PictureCase{api::APICommand::SCENE_SET_PICTURE_SETTINGS, 0, 0, 0, -181,
            api::APIResponse::ERROR_INVALID_COMMAND}));

// Sets hue and brightness of scene 1 by two separate commands, so the second must not undo the
// first. Scene 2 is never edited and shows whether values leak into another scene.
TEST_F(CommandsTest, QueuedPictureValuesReachTheirSceneOnly)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    api::APICommand hue = SceneCommand(api::APICommand::SCENE_SET_HUE, 1);
    hue.mutable_scenes(0)->set_hue(90);
    api::APICommand brightness = SceneCommand(api::APICommand::SCENE_SET_BRIGHTNESS, 1);
    brightness.mutable_scenes(0)->set_brightness(40);
    ASSERT_EQ(Answer(hue).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(Answer(brightness).response_code(), api::APIResponse::SUCCESS);
    api::APIScene one;
    // SUCCESS only says that the value was accepted, so the details are read until both values
    // show. The wait ends after 50 reads with 50 ms pauses, about 2.5 seconds, and the checks
    // below then fail with the last values read.
    for (int i = 0; i < 50; ++i) {
        one = Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 1)).scenes(0);
        if (one.hue() == 90 && one.brightness() == 40) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(one.hue(), 90);
    EXPECT_EQ(one.brightness(), 40);
    const api::APIScene two = Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 2)).scenes(0);
    EXPECT_EQ(two.hue(), 0);
    EXPECT_EQ(two.brightness(), 0);
}

TEST_F(CommandsTest, SceneNameIsSetAndReported)
{
    ASSERT_EQ(CreateScene(3).response_code(), api::APIResponse::SUCCESS);
    api::APICommand command = SceneCommand(api::APICommand::SCENE_SET_NAME, 3);
    command.mutable_scenes(0)->set_name("Interview");
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(
        Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 3)).scenes(0).name(), "Interview");
    // Reuses the command for slot 4, where no scene was created: the entry is well formed, so the
    // answer is ERROR and not ERROR_INVALID_COMMAND.
    command.mutable_scenes(0)->set_id(4);
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::ERROR);
}

// With a folder in place of a scene's file nothing of that scene can be written or removed: an
// edit answers ERROR and keeps its value in memory, a destroy answers ERROR and keeps the scene,
// and a create answers ERROR and leaves neither the scene nor its client id's pair. So does a
// create whose pair cannot be written, with a folder in the mapping file's place.
TEST_F(CommandsTest, ScenesWhoseFileCannotChangeAreAnsweredError)
{
    const std::filesystem::path folder = root_.ProductFolder() / "Scene";
    ASSERT_EQ(CreateScene(3).response_code(), api::APIResponse::SUCCESS);
    // The file written by the create must go first, since a directory cannot be made under a name
    // that a file holds.
    std::filesystem::remove(folder / "scene3");
    std::filesystem::create_directory(folder / "scene3");

    api::APICommand name = SceneCommand(api::APICommand::SCENE_SET_NAME, 3);
    name.mutable_scenes(0)->set_name("Interview");
    EXPECT_EQ(Answer(name).response_code(), api::APIResponse::ERROR);
    EXPECT_EQ(
        Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 3)).scenes(0).name(), "Interview");
    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_DESTROY, 3)).response_code(),
        api::APIResponse::ERROR);
    // The refused destroy must leave the scene usable in memory, as its file could not be removed
    // either.
    EXPECT_NE(manager_->Scenes().GetScene(3), nullptr);

    // Client id 900 is paired with a free slot, here slot 0, so blocking scene0 is what makes this
    // create fail.
    std::filesystem::create_directory(folder / "scene0");
    EXPECT_EQ(CreateScene(900).response_code(), api::APIResponse::ERROR);
    EXPECT_EQ(manager_->Scenes().GetScene(0), nullptr);
    EXPECT_FALSE(manager_->Scenes().MappedSlot(900).has_value());

    // Slot 0 can be written again and only the mapping is blocked, so the next create fails at
    // storing the pair and has to take back the scene as well.
    std::filesystem::remove(folder / "scene0");
    std::filesystem::remove(folder / "mapping");
    std::filesystem::create_directory(folder / "mapping");
    LogWatch log;
    EXPECT_EQ(CreateScene(900).response_code(), api::APIResponse::ERROR);
    EXPECT_EQ(log.Count("error", "CreateScene: unable to save scene"), 1);
    EXPECT_EQ(manager_->Scenes().GetScene(0), nullptr);
    EXPECT_FALSE(manager_->Scenes().MappedSlot(900).has_value());

    // With the folders gone the same create and destroy succeed, which shows that the refusals
    // left nothing behind that stands in their way.
    std::filesystem::remove(folder / "mapping");
    std::filesystem::remove(folder / "scene3");
    EXPECT_EQ(CreateScene(900).response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_DESTROY, 3)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(folder / "scene3"));
}

// An edit whose file cannot be written (a folder in its place) answers ERROR with the handler's
// one line; the change stays in memory for a later save.
struct UnsavedEditCase {
    const char* name;
    api::APICommand::CommandType type;
    // Path below the product folder of the file that is replaced by a folder.
    const char* blocked;
    // The error text that must be logged exactly once.
    const char* line;
};

class UnsavedEdit : public CommandsTest, public testing::WithParamInterface<UnsavedEditCase> { };

// Prepares scene 3 showing stream 2 at z-order 0, and stream 4 that no scene shows, then blocks
// one file and sends the edit. Everything is created before the blocking, so that the edit is the
// first command to meet the folder.
TEST_P(UnsavedEdit, AnswersError)
{
    const UnsavedEditCase& c = GetParam();
    ASSERT_EQ(CreateScene(3).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(2).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(4).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddStream(3, 2, 0).response_code(), api::APIResponse::SUCCESS);
    const std::filesystem::path file = root_.ProductFolder() / c.blocked;
    // Removing a file that does not exist just returns false, so this holds whether or not the
    // setup wrote one; create_directories also makes parent folders that are missing.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);

    // One command is filled for all the types, with a stream entry, a scene name and a z-order
    // list; each row needs only a part of it.
    api::APICommand command = SceneCommand(c.type, 3);
    api::APIInputStream& entry = *command.add_input_streams();
    // Adding needs a stream that is not in the scene yet, so it takes 4; the other edits work on
    // stream 2, which is.
    entry.set_id(c.type == api::APICommand::SCENE_ADD_INPUT_STREAM ? 4 : 2);
    entry.mutable_frame_modifier()->set_z_order(1);
    entry.set_name("Banner");
    entry.set_description("the banner");
    command.mutable_scenes(0)->set_name("Studio");
    // The scene shows one source, so the new order has one entry.
    command.mutable_scenes(0)->add_rearranged_zorder(5);
    LogWatch log;
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::ERROR);
    EXPECT_EQ(log.Count("error", c.line), 1);
}

// SCENE_ADD_INPUT_STREAM has two rows because it saves two files, the scene's and the stream's;
// each is blocked in turn and has its own error line.
INSTANTIATE_TEST_SUITE_P(Edits, UnsavedEdit,
    testing::Values(UnsavedEditCase{"SceneName", api::APICommand::SCENE_SET_NAME, "Scene/scene3",
                        "SetSceneName: unable to save scene"},
        UnsavedEditCase{"ZOrder", api::APICommand::SCENE_REARRANGE_ZORDER, "Scene/scene3",
            "RearrangeZorder: unable to save scene"},
        UnsavedEditCase{"AddedToScene", api::APICommand::SCENE_ADD_INPUT_STREAM, "Scene/scene3",
            "AddInputStreamToScene: unable to save scene"},
        UnsavedEditCase{"AddedStream", api::APICommand::SCENE_ADD_INPUT_STREAM,
            "InputStream/inputStream4", "AddInputStreamToScene: unable to save input stream"},
        UnsavedEditCase{"RemovedFromScene", api::APICommand::SCENE_REMOVE_INPUT_STREAM,
            "Scene/scene3", "RemoveInputStreamFromScene: unable to save scene"},
        UnsavedEditCase{"StreamName", api::APICommand::INPUT_STREAM_SET_NAME,
            "InputStream/inputStream2", "SetInputStreamName: unable to save input stream"},
        UnsavedEditCase{"StreamDescription", api::APICommand::INPUT_STREAM_SET_DESCRIPTION,
            "InputStream/inputStream2", "SetInputStreamDescription: unable to save input stream"}),
    [](const testing::TestParamInfo<UnsavedEditCase>& info) { return info.param.name; });

// No scene is created here. A missing scene alone would give ERROR, as for details of a destroyed
// one, so ERROR_INVALID_COMMAND shows that the entry is refused before any scene is looked up.
TEST_F(CommandsTest, InvalidSceneEntriesAreRefusedAsInvalid)
{
    const api::APICommand::CommandType types[] = {api::APICommand::SCENE_GET_DETAILS,
        api::APICommand::SCENE_CREATE, api::APICommand::SCENE_DESTROY,
        api::APICommand::SCENE_SET_NAME, api::APICommand::SCENE_SOURCE_MOVE,
        api::APICommand::SCENE_SOURCE_EFFECT, api::APICommand::SCENE_REARRANGE_ZORDER};
    for (const api::APICommand::CommandType type : types) {
        // Names the command type in a failure message, as the checks are the same lines for each
        // type.
        SCOPED_TRACE(type);
        // A command without any scene entry; the two after it carry an entry with 32 and with -1,
        // values outside the accepted range on either side.
        api::APICommand none;
        none.set_command_type(type);
        EXPECT_EQ(Answer(none).response_code(), api::APIResponse::ERROR_INVALID_COMMAND);
        EXPECT_EQ(Answer(SceneCommand(type, 0, 32)).response_code(),
            api::APIResponse::ERROR_INVALID_COMMAND);
        EXPECT_EQ(Answer(SceneCommand(type, 0, -1)).response_code(),
            api::APIResponse::ERROR_INVALID_COMMAND);
    }
}

// Three pictures start at z-orders 10, 11 and 12, and the list gives the new ones from the lowest
// source upwards. With 2, 0, 5 the source with id 0 moves from 10 to 2, and the other two slots
// taken are 0 and 5.
TEST_F(CommandsTest, ZOrdersAreRearrangedByListAndByGuid)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    for (int32_t id = 0; id < 3; ++id) {
        ASSERT_EQ(CreatePicture(id).response_code(), api::APIResponse::SUCCESS);
        ASSERT_EQ(AddStream(1, id, 10 + id).response_code(), api::APIResponse::SUCCESS);
    }
    api::APICommand command = SceneCommand(api::APICommand::SCENE_REARRANGE_ZORDER, 1);
    // The list has the right length but uses 1 twice, and two sources cannot share a z-order.
    for (const int32_t z : {1, 1, 0}) {
        command.mutable_scenes(0)->add_rearranged_zorder(z);
    }
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::ERROR);
    // The command is used again; without clearing, the new values would follow the refused ones
    // and make six entries for three sources.
    command.mutable_scenes(0)->clear_rearranged_zorder();
    for (const int32_t z : {2, 0, 5}) {
        command.mutable_scenes(0)->add_rearranged_zorder(z);
    }
    ASSERT_EQ(Answer(command).response_code(), api::APIResponse::SUCCESS);
    // The slots are dereferenced below, so an empty one must end the test here.
    ASSERT_NE(Slot(1, 2), nullptr);
    ASSERT_NE(Slot(1, 0), nullptr);
    ASSERT_NE(Slot(1, 5), nullptr);
    const std::string lowest = Slot(1, 2)->GetSource()->GetId();
    EXPECT_EQ(lowest, "0");

    // By guid: a source whose guid is missing leaves the list one short.
    api::APICommand byGuid = SceneCommand(api::APICommand::SCENE_REARRANGE_ZORDER, 1);
    // One z-order and one guid match each other, but the scene holds three sources, so the command
    // is refused.
    byGuid.mutable_scenes(0)->add_rearranged_zorder(7);
    byGuid.mutable_scenes(0)->add_rearranged_zorder_guid(Slot(1, 0)->GetSpec()->guid);
    EXPECT_EQ(Answer(byGuid).response_code(), api::APIResponse::ERROR);
}

// The startup scene has to name a scene that can exist, so destroying scene 4 sets the setting
// back to 0. The configuration file must exist afterwards, as the new value has to outlast the
// service.
TEST_F(CommandsTest, DestroyingTheStartupSceneMakesTheDefaultSceneTheStartupScene)
{
    ASSERT_EQ(CreateScene(4).response_code(), api::APIResponse::SUCCESS);
    ServiceSettings::StartupSceneId = 4;
    ASSERT_EQ(Answer(SceneCommand(api::APICommand::SCENE_DESTROY, 4)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(ServiceSettings::StartupSceneId.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(ConfigFile()));
}

// The fixture's camera sources count the saves, so adding a camera must ask for exactly one. A
// known model with an unknown serial number is refused: both have to match.
TEST_F(CommandsTest, CameraIsAddedToAUserSceneSavedAndRemoved)
{
    cameras_.AddCamera("Norva Oxa R1", "1234");
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    const api::APIResponse added = AddCamera(2, "Norva Oxa R1", "1234", 3);
    ASSERT_EQ(added.response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(added.cameras_size(), 1);
    EXPECT_EQ(added.cameras(0).frame_modifier().z_order(), 3);
    EXPECT_EQ(cameras_.cameraSaves, 1);
    EXPECT_EQ(AddCamera(2, "Norva Oxa R1", "9999", 4).response_code(), api::APIResponse::ERROR);

    // Removal names the camera by model and serial number and gives no z-order; the check then
    // finds slot 3 empty.
    api::APICommand remove = SceneCommand(api::APICommand::SCENE_REMOVE_CAMERA, 2);
    remove.add_cameras()->set_model_name("Norva Oxa R1");
    remove.mutable_cameras(0)->set_serial_number("1234");
    EXPECT_EQ(Answer(remove).response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(Slot(2, 3), nullptr);
}

// Two scenes show the same device. Destroying scene 1 must leave its session open because scene 2
// still shows it; removing the source from scene 2 takes away the last use and closes it.
TEST_F(CommandsTest, CaptureDevicesNoSceneShowsHaveTheirSessionsClosed)
{
    cameras_.AddDevice("Desk Cam");
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(1, "Desk Cam", "Desk Cam", 0).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(2, "Desk Cam", "Desk Cam", 0).response_code(), api::APIResponse::SUCCESS);
    // One save for each of the two adds, although the device is the same.
    EXPECT_EQ(cameras_.deviceSaves, 2);

    ASSERT_EQ(Answer(SceneCommand(api::APICommand::SCENE_DESTROY, 1)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_FALSE(cameras_.closedSessions.contains("Desk Cam"));
    ASSERT_EQ(Answer(SceneCommand(api::APICommand::SCENE_SOURCE_REMOVE, 2, 0)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_TRUE(cameras_.closedSessions.contains("Desk Cam"));
}

// Loading drops the camera scene with id 1 while the user scene with the same id is there
// afterwards, so the two kinds are held apart.
TEST_F(CommandsTest, LoadLeavesNoCameraScene)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_TRUE(manager_->Scenes().CreateCameraScene(1));
    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_LOAD, 0)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(manager_->Scenes().GetCameraScene(1), nullptr);
    EXPECT_NE(manager_->Scenes().GetScene(1), nullptr);
}

// A frame carried by SCENE_ADD_INPUT_STREAM that the stream drops asks for no save; one it
// takes does (a screen capture's save then says it is not allowed).
struct CommandFrameCase {
    const char* name;
    int32_t height;
    int32_t bytesPerPixel;
    // How often a save must be asked for, counted by the warning that a screen capture's save
    // logs.
    int saves;
};

void PrintTo(const CommandFrameCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandFrameSaveTest : public CommandsTest,
                             public testing::WithParamInterface<CommandFrameCase> { };

// The add answers SUCCESS whether or not the stream takes the frame, so the answer cannot tell the
// cases apart. The stream is a screen capture because its refused save leaves a warning that can
// be counted.
TEST_P(CommandFrameSaveTest, OnlyATakenFrameIsSaved)
{
    const CommandFrameCase& c = GetParam();
    api::APICommand create = StreamCommand(api::APICommand::INPUT_STREAM_CREATE, 3);
    create.mutable_input_streams(0)->set_type(api::APIInputStream::SCREEN_CAPTURE);
    create.mutable_input_streams(0)->set_frame_buffer(FrameBuffer(8, 8));
    ASSERT_EQ(Answer(create).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    api::APICommand add = SceneCommand(api::APICommand::SCENE_ADD_INPUT_STREAM, 1);
    api::APIInputStream& entry = *add.add_input_streams();
    entry.set_id(3);
    entry.mutable_frame_modifier()->set_z_order(0);
    // The data is sized for 8 rows even when the header says 0: 8 * 8 * 4 = 256 bytes for Taken
    // and NoHeight, 192 for ThreeBytesPerPixel. Only the height or the pixel size makes a frame
    // differ from the accepted one.
    const std::vector<uint8_t> frame
        = FrameMessageBytes(8, c.height, c.bytesPerPixel, size_t(8 * 8 * c.bytesPerPixel));
    entry.set_frame_buffer(std::string(frame.begin(), frame.end()));

    LogWatch log;
    ASSERT_EQ(Answer(add).response_code(), api::APIResponse::SUCCESS);
    // The save is asked for while queued events are handled; counting earlier could miss the
    // warning, and the rows that expect 0 would pass without having shown anything.
    ASSERT_TRUE(QueuedEventsHandled(*manager_));
    EXPECT_EQ(log.Count("warning",
                  "InputStreamManager::SaveInputStream: saving screen captures not allowed"),
        c.saves);
}

// Taken is the control row: without it, a count of 0 could also mean that the warning is never
// logged.
INSTANTIATE_TEST_SUITE_P(Frames, CommandFrameSaveTest,
    testing::Values(CommandFrameCase{"Taken", 8, 4, 1},
        CommandFrameCase{"ThreeBytesPerPixel", 8, 3, 0}, CommandFrameCase{"NoHeight", 0, 4, 0}),
    [](const testing::TestParamInfo<CommandFrameCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
