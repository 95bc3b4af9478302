/*
 * Tests how the command manager answers serialized commands, maps client scene ids to slots and
 * checks its input. Most fixture tests send a command as bytes through Answer and parse the bytes
 * that come back, so parsing and dispatch are covered too; the mapping tests call the manager
 * directly. The validator tests need no manager, as those checks are static. Tests that involve
 * settings work on the configuration file that the settings fixture provides.
 */
#include "service/commands/APICommandManager.h"

#include "OxwServiceAPI.pb.h"
#include "common/testsupport/SettingsTestSupport.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

namespace api = oxwservice::common::protobuf;
using namespace std::chrono_literals;

class APICommandManagerTest : public SettingsTest {
protected:
    // Commands wait until the manager is ready, so without this the tests would hang in their
    // first answer. Tests of the waiting itself set it back to false.
    APICommandManagerTest() { manager_.SetReady(true); }

    // Takes raw bytes, so that a test can also send what is no valid message. An answer that
    // cannot be parsed fails the test here, whatever the code in it.
    api::APIResponse AnswerBytes(const std::string& bytes)
    {
        api::APIResponse response;
        const std::string answer
            = manager_.Answer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(response.ParseFromString(answer));
        return response;
    }

    api::APIResponse AnswerCommand(const api::APICommand& command)
    {
        return AnswerBytes(command.SerializeAsString());
    }

    static api::APICommand Command(api::APICommand::CommandType type)
    {
        api::APICommand command;
        command.set_command_type(type);
        return command;
    }

    APICommandManager manager_;
};

struct AnswerCase {
    const char* name;
    std::string bytes;
    api::APIResponse::ResponseCode expected;
};

std::string Serialized(api::APICommand command)
{
    return command.SerializeAsString();
}

// Takes an int so that a number outside the schema's names, such as 999, can be sent as a type.
api::APICommand WithType(int type)
{
    api::APICommand command;
    command.set_command_type(static_cast<api::APICommand::CommandType>(type));
    return command;
}

// Separates two kinds of refusal: bytes that cannot be parsed are an invalid command, while an
// empty string is a valid protobuf message with nothing set and gets the plain ERROR. The jump to
// 6 lies one past the highest target, and the custom size sets a height but no width.
TEST_F(APICommandManagerTest, AnswersEveryKindOfMessageWithItsCode)
{
    api::APICommand jump = WithType(api::APICommand::STREAM_DECK_SCENE_JUMP);
    jump.mutable_stream_deck()->set_jump_to(6);
    api::APICommand customSize = WithType(api::APICommand::GLOBAL_SETTINGS_SET);
    customSize.mutable_global_settings()->set_stream_size(api::APIGlobalSettings::CUSTOM);
    customSize.mutable_global_settings()->set_custom_stream_height(600);
    const AnswerCase cases[] = {
        {"bytes that are no command", std::string(5, '\xff'),
            api::APIResponse::ERROR_INVALID_COMMAND},
        {"an empty message", "", api::APIResponse::ERROR},
        {"a log-only command", Serialized(WithType(api::APICommand::STREAM_REQUEST_START_STREAM)),
            api::APIResponse::SUCCESS},
        {"a type meant for a proxy", Serialized(WithType(api::APICommand::PROXY_GET_PID)),
            api::APIResponse::ERROR_INVALID_COMMAND},
        {"a type the schema does not name", Serialized(WithType(999)),
            api::APIResponse::ERROR_INVALID_COMMAND},
        {"a jump to 6", Serialized(jump), api::APIResponse::ERROR_INVALID_COMMAND},
        {"a custom size without width", Serialized(customSize),
            api::APIResponse::ERROR_INVALID_COMMAND},
    };
    for (const AnswerCase& c : cases) {
        EXPECT_EQ(AnswerBytes(c.bytes).response_code(), c.expected) << c.name;
    }
}

// The shutdown command itself still succeeds; the same load that other tests see succeed is then
// refused.
TEST_F(APICommandManagerTest, AfterTheShutdownEveryCommandIsAnError)
{
    EXPECT_EQ(AnswerCommand(Command(api::APICommand::SERVICE_SHUTDOWN)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_TRUE(manager_.IsShutdownRequested());
    EXPECT_EQ(AnswerCommand(Command(api::APICommand::SERVICE_LOAD)).response_code(),
        api::APIResponse::ERROR);
}

TEST_F(APICommandManagerTest, ACommandWaitsUntilTheServiceIsReady)
{
    manager_.SetReady(false);
    auto answer = std::async(std::launch::async,
        [this] { return AnswerCommand(Command(api::APICommand::SERVICE_LOAD)); });
    // A time-out is the expected result: it shows that the command is still held back and has not
    // been answered early.
    EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);
    manager_.SetReady(true);
    EXPECT_EQ(answer.get().response_code(), api::APIResponse::SUCCESS);
}

// Closing the port must wake a waiting command, or ending the service would have to sit out the
// wait. The command then answers ERROR, since the manager never became ready.
TEST_F(APICommandManagerTest, AWaitingCommandGivesUpWhenTheChannelCloses)
{
    manager_.SetReady(false);
    auto answer = std::async(std::launch::async,
        [this] { return AnswerCommand(Command(api::APICommand::SERVICE_LOAD)); });
    EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);
    manager_.DestroyCommandPort();
    // Well before the 30 s the readiness wait would otherwise take.
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get().response_code(), api::APIResponse::ERROR);
}

// On a new manager the client's id 100 gets slot 0. Later commands and responses are translated by
// that pair, while an id without a mapping, here 7, passes unchanged in both directions.
TEST_F(APICommandManagerTest, AClientSceneIdMapsToASlotAndBack)
{
    api::APICommand create = Command(api::APICommand::SCENE_CREATE);
    create.add_scenes()->set_id(100);
    create.add_scenes()->set_id(101);
    manager_.MapSceneIds(create);
    EXPECT_EQ(create.scenes(0).id(), 0);
    // Only the first entry of a create is looked at.
    EXPECT_EQ(create.scenes(1).id(), 101);

    // Unlike a create, this command has a known id to translate, so 100 becomes 0 through the
    // mapping made above.
    api::APICommand details = Command(api::APICommand::SCENE_GET_DETAILS);
    details.add_scenes()->set_id(100);
    details.add_scenes()->set_id(7);
    manager_.MapSceneIds(details);
    EXPECT_EQ(details.scenes(0).id(), 0);
    EXPECT_EQ(details.scenes(1).id(), 7);

    api::APIResponse response;
    response.add_scenes()->set_id(0);
    response.add_scenes()->set_id(7);
    manager_.MapSceneIdsBack(response);
    EXPECT_EQ(response.scenes(0).id(), 100);
    EXPECT_EQ(response.scenes(1).id(), 7);
}

// An id that is already in the slot range is taken as it is, and no mapping is stored for it.
TEST_F(APICommandManagerTest, ASceneIdOfASlotIsNotMapped)
{
    api::APICommand create = Command(api::APICommand::SCENE_CREATE);
    create.add_scenes()->set_id(5);
    manager_.MapSceneIds(create);
    EXPECT_EQ(create.scenes(0).id(), 5);
    EXPECT_FALSE(manager_.Scenes().MappedSlot(5));
}

// The preview rate comes back as set, but the log level does not: NONE is sent and WARNING is
// returned.
TEST_F(APICommandManagerTest, PreviewFpsAndTheLogLevelFloorRoundTrip)
{
    api::APICommand set = Command(api::APICommand::GLOBAL_SETTINGS_SET);
    set.mutable_global_settings()->set_preview_fps(api::APIGlobalSettings::PREVIEW_FPS_10);
    set.mutable_global_settings()->set_log_level(api::APIGlobalSettings::LOG_LEVEL_NONE);
    ASSERT_EQ(AnswerCommand(set).response_code(), api::APIResponse::SUCCESS);
    const api::APIResponse got = AnswerCommand(Command(api::APICommand::GLOBAL_SETTINGS_GET));
    ASSERT_EQ(got.response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(got.global_settings().preview_fps(), api::APIGlobalSettings::PREVIEW_FPS_10);
    // The get reads config.ini again, where a level below warning is raised to it.
    EXPECT_EQ(got.global_settings().log_level(), api::APIGlobalSettings::LOG_LEVEL_WARNING);
}

// A set whose config.ini cannot be written answers ERROR, and the value it set is not lost to
// the reload of the next get, which writes it once the file can be written again.
TEST_F(APICommandManagerTest, ASetThatCannotBeWrittenAnswersAnErrorAndItsValueStays)
{
    api::APICommand set = Command(api::APICommand::GLOBAL_SETTINGS_SET);
    set.mutable_global_settings()->set_preview_fps(api::APIGlobalSettings::PREVIEW_FPS_10);
    // This first set has to succeed so that a config.ini exists to be moved aside; renaming a
    // missing file would throw.
    ASSERT_EQ(AnswerCommand(set).response_code(), api::APIResponse::SUCCESS);
    const std::filesystem::path kept = root_.Path() / "config.ini.kept";
    std::filesystem::rename(ConfigFile(), kept);
    // A directory under the file's name makes the next write fail without any change to access
    // rights.
    std::filesystem::create_directory(ConfigFile());
    set.mutable_global_settings()->set_preview_fps(api::APIGlobalSettings::PREVIEW_FPS_30);
    EXPECT_EQ(AnswerCommand(set).response_code(), api::APIResponse::ERROR);
    std::filesystem::remove(ConfigFile());
    // Brings back the old file, which still holds the rate of 10. Getting 30 below thus shows that
    // the value in memory won over the file.
    std::filesystem::rename(kept, ConfigFile());
    const api::APIResponse got = AnswerCommand(Command(api::APICommand::GLOBAL_SETTINGS_GET));
    EXPECT_EQ(got.global_settings().preview_fps(), api::APIGlobalSettings::PREVIEW_FPS_30);
    // Checks the file itself, since the reply alone would not show that the get made up for the
    // failed write.
    EXPECT_NE(TempRoot::ReadText(ConfigFile()).find("PreviewFps=30\r\n"), std::string::npos);
}

// The set is answered with SUCCESS although it has no lasting effect: 3 is sent, 0 comes back and
// no file appears.
TEST_F(APICommandManagerTest, ALegacyInstallationAlwaysStartsWithSceneZeroAndWritesNothing)
{
    ServiceSettings::IsLegacy = true;
    api::APICommand set = Command(api::APICommand::GLOBAL_SETTINGS_SET);
    set.mutable_global_settings()->set_startup_scene_id(3);
    ASSERT_EQ(AnswerCommand(set).response_code(), api::APIResponse::SUCCESS);
    const api::APIResponse got = AnswerCommand(Command(api::APICommand::GLOBAL_SETTINGS_GET));
    EXPECT_EQ(got.global_settings().startup_scene_id(), 0);
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

struct SceneCase {
    const char* name;
    bool hasScene;
    int32_t id;
    int32_t zOrder;
    bool valid;
};

// Ids and z-orders are valid from 0 to 31, so 32 fails for either and so does -1.
TEST(APICommandManagerValidators, ValidateSceneChecksTheFirstEntry)
{
    const SceneCase cases[] = {
        {"no entry", false, 0, 0, false},
        {"absent fields", true, 0, 0, true},
        {"the last slot and z-order", true, 31, 31, true},
        {"a camera scene", true, 32, 0, false},
        {"a negative id", true, -1, 0, false},
        {"a z-order past the top", true, 3, 32, false},
    };
    for (const SceneCase& c : cases) {
        api::APICommand command;
        if (c.hasScene) {
            api::APIScene& scene = *command.add_scenes();
            // Zeros are not written, so the "absent fields" row really sends an entry with neither
            // field set.
            if (c.id != 0) {
                scene.set_id(c.id);
            }
            if (c.zOrder != 0) {
                scene.set_source_zorder(c.zOrder);
            }
        }
        EXPECT_EQ(APICommandManager::ValidateScene(command), c.valid) << c.name;
    }
}

// Only a scene jump has its target checked, and 1 to 5 are accepted. The last row shows that a 9
// does not matter for another command type, and a null command is refused.
TEST(APICommandManagerValidators, ValidateStreamDeckChecksOnlyTheJumpTarget)
{
    EXPECT_FALSE(APICommandManager::ValidateStreamDeck(nullptr));
    for (const auto& [type, jumpTo, valid] : {
             std::tuple{api::APICommand::STREAM_DECK_SCENE_JUMP, 0, false},
             std::tuple{api::APICommand::STREAM_DECK_SCENE_JUMP, 1, true},
             std::tuple{api::APICommand::STREAM_DECK_SCENE_JUMP, 5, true},
             std::tuple{api::APICommand::STREAM_DECK_SCENE_JUMP, 6, false},
             std::tuple{api::APICommand::STREAM_DECK_SCENE_DEFAULT, 0, true},
             std::tuple{api::APICommand::SCENE_CREATE, 9, true},
         }) {
        api::APICommand command;
        command.set_command_type(type);
        command.mutable_stream_deck()->set_jump_to(jumpTo);
        EXPECT_EQ(APICommandManager::ValidateStreamDeck(&command), valid)
            << type << " jump " << jumpTo;
    }
}

}  // namespace
