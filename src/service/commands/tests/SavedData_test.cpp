/*
 * Builds scenes through commands, spoils or plants files in the save folders, and checks what a
 * start or a clear-all leaves on disk and in memory. In the load tests SERVICE_SAVE or the test
 * itself writes the files, and StartListening() then reads them. The same manager_ lives through a
 * whole test, so a start runs over the scenes it already held, and a null GetScene() afterwards
 * shows that the load replaced them. Damage is seen in two ways: a single file renamed beside its
 * save, or the save folders moved together into a new folder.
 */
#include "service/commands/tests/CommandsTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SavedDataTest : public CommandsTest {
protected:
    fs::path Data() const { return root_.ProductFolder(); }
    static api::APICommand Command(api::APICommand::CommandType type)
    {
        api::APICommand command;
        command.set_command_type(type);
        return command;
    }
    // Looks only at the top level, where save folders moved aside whole end up; a single file
    // moved aside stays in its own save folder and is found by FilesAside() instead.
    std::vector<fs::path> AsideFolders() const
    {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(Data())) {
            if (entry.path().filename().string().starts_with("Unreadable saves ")) {
                folders.push_back(entry.path());
            }
        }
        return folders;
    }
    // Gives an empty path when nothing was moved aside, so check for that before joining names to
    // it.
    fs::path AsideFolder() const
    {
        const std::vector<fs::path> folders = AsideFolders();
        return folders.empty() ? fs::path() : folders.front();
    }
};

struct BadSave {
    const char* name;
    // Puts the unreadable save in place of the file at the path.
    void (*make)(const fs::path& file);
};

void PrintTo(const BadSave& save, std::ostream* out)
{
    *out << save.name;
}

// N counts the literal's closing zero byte, so N - 1 bytes are written: two for a literal of two
// escapes, where N is 3, and none for "", where N is 1. Passing the length also keeps any zero
// byte inside the literal.
template <size_t N> void WriteBytes(const fs::path& file, const char (&bytes)[N])
{
    TempRoot::WriteText(file, std::string(bytes, N - 1));
}

// The files of a folder moved aside beside their save, oldest name first.
std::vector<fs::path> FilesAside(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The suffix must follow the name at once, so looking for "scene2" does not pick up a file
        // moved aside for "scene20".
        if (entry.path().filename().string().starts_with(name + ".unreadable-")) {
            files.push_back(entry.path());
        }
    }
    // A directory iterator promises no order; sorting makes the result the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

class UnreadableSceneTest : public SavedDataTest, public testing::WithParamInterface<BadSave> { };

TEST_P(UnreadableSceneTest, IsMovedAsideAloneAndTheOtherScenesLoad)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(
        Answer(Command(api::APICommand::SERVICE_SAVE)).response_code(), api::APIResponse::SUCCESS);
    // The config and stats files are here for the checks below, which show that the start left
    // them in place.
    WriteConfig("[Settings]\n");
    TempRoot::WriteText(Data() / "Stats" / "stats", "");
    const fs::path scene = Data() / "Scene" / "scene2";
    // The path has to be free first: the folder case could not create a directory where the saved
    // file still lies.
    fs::remove(scene);
    GetParam().make(scene);

    manager_->StartListening();

    EXPECT_TRUE(AsideFolders().empty());
    // Counts by name and not by kind of entry, so a folder put in place of the save has to be
    // moved aside just as a file is.
    EXPECT_EQ(FilesAside(Data() / "Scene", "scene2").size(), 1u);
    EXPECT_TRUE(fs::exists(ConfigFile()));
    EXPECT_TRUE(fs::exists(Data() / "Stats" / "stats"));
    EXPECT_NE(manager_->Scenes().GetScene(1), nullptr);
    EXPECT_EQ(manager_->Scenes().GetScene(2), nullptr);
    // The two are scene 0, which this test never creates itself, and scene 1.
    EXPECT_EQ(Answer(Command(api::APICommand::SCENE_GET_LIST)).scenes_size(), 2);
    EXPECT_TRUE(manager_->Scenes().GetScene(0)->IsRunning());
}

// An empty file is a case of its own because protobuf can parse zero bytes as a message with no
// fields set; a failed parse is not the only sign of a bad save.
INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableSceneTest,
    testing::Values(
        BadSave{"truncated", [](const fs::path& file) { WriteBytes(file, "\x0a\x20"); }},
        BadSave{
            "random", [](const fs::path& file) { WriteBytes(file, "\xff\xfe\x13\x88\x01\x77"); }},
        BadSave{"zero_length", [](const fs::path& file) { WriteBytes(file, ""); }},
        BadSave{"folder", [](const fs::path& file) { fs::create_directory(file); }}),
    [](const testing::TestParamInfo<BadSave>& info) { return std::string(info.param.name); });

// The second load must not put its file over the first one's. Contents are compared and not names,
// so the test does not depend on how the names are told apart.
TEST_F(SavedDataTest, TwoFailedLoadsInOneSecondEachKeepTheirFiles)
{
    for (const char* content : {"first", "second"}) {
        TempRoot::WriteText(Data() / "Scene" / "scene0", std::string("\xff") + content);
        manager_->StartListening();
    }
    std::multiset<std::string> kept;
    for (const fs::path& file : FilesAside(Data() / "Scene", "scene0")) {
        kept.insert(TempRoot::ReadText(file));
    }
    // The literals are split because a hex escape takes in every hex digit after it, and the f of
    // "first" is one.
    EXPECT_EQ(kept,
        (std::multiset<std::string>{"\xff"
                                    "first",
            "\xff"
            "second"}));
}

// A corrupt camera or device file is moved aside alone: the scenes saved beside it load.
class UnreadableSourceFileTest : public SavedDataTest,
                                 public testing::WithParamInterface<const char*> { };

// The parameter is a path below Data(): for "Camera/cameras" the folder searched is Camera and the
// name looked for there starts with "cameras.unreadable-".
TEST_P(UnreadableSourceFileTest, IsMovedAsideAndTheScenesLoad)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(
        Answer(Command(api::APICommand::SERVICE_SAVE)).response_code(), api::APIResponse::SUCCESS);
    const fs::path file = Data() / GetParam();
    TempRoot::WriteText(file, std::string("\x0a\x20", 2));

    manager_->StartListening();

    EXPECT_TRUE(AsideFolders().empty());
    EXPECT_EQ(FilesAside(file.parent_path(), file.filename().string()).size(), 1u);
    EXPECT_NE(manager_->Scenes().GetScene(1), nullptr);
    ASSERT_NE(manager_->Scenes().GetScene(0), nullptr);
    EXPECT_TRUE(manager_->Scenes().GetScene(0)->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableSourceFileTest,
    testing::Values("Camera/cameras", "Device/devices"),
    [](const testing::TestParamInfo<const char*>& info) {
        // Test names may not hold a slash, so only the folder part is used, such as "Camera".
        return fs::path(info.param).parent_path().string();
    });

// A save folder that cannot be listed leaves nothing to tell apart: the save folders are moved
// aside whole and the service starts with its default scene.
TEST_F(SavedDataTest, AnUnreadableSaveFolderMovesTheSaveFoldersAside)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(
        Answer(Command(api::APICommand::SERVICE_SAVE)).response_code(), api::APIResponse::SUCCESS);
    // With a plain file at the folder's path, listing it fails whatever rights the test runs with.
    fs::remove_all(Data() / "Device");
    TempRoot::WriteText(Data() / "Device", "not a folder");

    manager_->StartListening();

    const fs::path aside = AsideFolder();
    ASSERT_FALSE(aside.empty());
    // Device was the folder at fault, yet the intact scene file is expected in the moved folder
    // too, with its path below Scene kept.
    EXPECT_TRUE(fs::exists(aside / "Scene" / "scene1"));
    EXPECT_EQ(manager_->Scenes().GetScene(1), nullptr);
    EXPECT_NE(manager_->Scenes().GetScene(0), nullptr);
}

// Saves killed halfway leave temporary files; at start those of processes that are gone go.
TEST_F(SavedDataTest, TemporariesOfEndedProcessesAreRemovedAtStart)
{
    const fs::path scenes = Data() / "Scene";
    const std::string own = std::to_string(getpid());
    // The number after ".tmp." is the process id. These lie far above the 4194304 that Linux
    // allows at most, so no running process can own them.
    const std::vector<std::string> stale{"scene1.tmp.999999999.0", "scene4.tmp.999999998.12"};
    // Three reasons to stay: the id is this running process's own, the id is not a number, or
    // there is no id at all.
    const std::vector<std::string> kept{"scene1.tmp." + own + ".3", "scene1.tmp.x.1", "notes.tmp"};
    for (const std::string& name : stale) {
        TempRoot::WriteText(scenes / name, "half");
    }
    for (const std::string& name : kept) {
        TempRoot::WriteText(scenes / name, "half");
    }
    // Lies beside the save folders and not in one, so the clean-up has to cover the top level as
    // well.
    TempRoot::WriteText(Data() / "config.ini.tmp.999999997.0", "half");

    manager_->StartListening();

    for (const std::string& name : stale) {
        EXPECT_FALSE(fs::exists(scenes / name)) << name;
    }
    EXPECT_FALSE(fs::exists(Data() / "config.ini.tmp.999999997.0"));
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(scenes / name)) << name;
    }
}

TEST_F(SavedDataTest, LoadKeepsOnlyTheCaptureDevicesASceneShows)
{
    cameras_.AddDevice("Desk Cam");
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    api::APICommand place = SceneCommand(api::APICommand::SCENE_ADD_CAMERA, 1);
    api::APICamera& device = *place.add_cameras();
    device.set_model_name("Desk Cam");
    device.set_serial_number("Desk Cam");
    device.set_connection_type(api::APICamera::CAPTURE_DEVICE);
    device.mutable_frame_modifier()->set_z_order(0);
    ASSERT_EQ(Answer(place).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(
        Answer(Command(api::APICommand::SERVICE_SAVE)).response_code(), api::APIResponse::SUCCESS);
    api::APICommand devices;
    // The camera that no scene shows stands on both sides of the one in use, so dropping an entry
    // must neither skip the next nor end the pass early.
    for (const char* name : {"Spare Cam", "Desk Cam", "Spare Cam"}) {
        api::APICamera& entry = *devices.add_cameras();
        entry.set_model_name(name);
        entry.set_serial_number(name);
        entry.set_frame_width(640);
        entry.set_frame_height(480);
    }
    TempRoot::WriteText(Data() / "Device" / "devices", devices.SerializeAsString());

    manager_->StartListening();

    EXPECT_NE(manager_->CaptureDevices().GetDevice("Desk Cam"), nullptr);
    EXPECT_EQ(manager_->CaptureDevices().GetDevice("Spare Cam"), nullptr);
    // No save command follows the start, so a single entry in the file shows that the start itself
    // wrote the shortened list back.
    api::APICommand saved;
    ASSERT_TRUE(saved.ParseFromString(TempRoot::ReadText(Data() / "Device" / "devices")));
    ASSERT_EQ(saved.cameras_size(), 1);
    EXPECT_EQ(saved.cameras(0).model_name(), "Desk Cam");
}

TEST_F(SavedDataTest, ClearAllWithoutThePairingServiceSucceedsAndDeletesTheFiles)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(
        Answer(Command(api::APICommand::SERVICE_SAVE)).response_code(), api::APIResponse::SUCCESS);
    // Without this check the one after the clear would also pass for files that had never been
    // written.
    for (const char* file : {"Scene/scene1", "Camera/cameras", "Device/devices"}) {
        EXPECT_TRUE(fs::exists(Data() / file)) << file << " was not saved";
    }
    WriteConfig("[Settings]\n");
    EXPECT_EQ(Answer(Command(api::APICommand::SERVICE_CLEAR_SAVES)).response_code(),
        api::APIResponse::SUCCESS);
    for (const char* file : {"Scene/scene1", "Camera/cameras", "Device/devices"}) {
        EXPECT_FALSE(fs::exists(Data() / file)) << file << " was not deleted";
    }
    EXPECT_FALSE(fs::exists(ConfigFile()));
    // Statistics are zeroed and not removed: the figures start again at 0 and, unlike the other
    // saves, their file is there afterwards.
    const api::APIResponse figures = Answer(Command(api::APICommand::ANALYTICS_GET_STATS));
    EXPECT_EQ(figures.response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(figures.analytics().total_streams(), 0);
    EXPECT_TRUE(fs::exists(Data() / "Stats" / "stats"));
}

// The pairs of the scenes a clear-all deleted are gone from the mapping file at once, so that
// the scenes made next keep their own ids whenever the service ends.
TEST_F(SavedDataTest, ClearAllEmptiesTheMappingFileAtOnce)
{
    ASSERT_EQ(CreateScene(3027).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(Answer(Command(api::APICommand::SERVICE_CLEAR_SAVES)).response_code(),
        api::APIResponse::SUCCESS);
    // A scene made after the clear must not bring the old pair back into the file.
    ASSERT_EQ(CreateScene(0).response_code(), api::APIResponse::SUCCESS);

    api::APISceneMapping mapping;
    ASSERT_TRUE(mapping.ParseFromString(TempRoot::ReadText(Data() / "Scene" / "mapping")));
    EXPECT_EQ(mapping.first_size(), 0);
    EXPECT_EQ(mapping.second_size(), 0);
}

}  // namespace
