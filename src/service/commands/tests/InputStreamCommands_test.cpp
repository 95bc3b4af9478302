/*
 * Exercises the input stream commands the way a client does, through serialized commands and their
 * response codes. The results are then read back from the list command, from the slots of a scene
 * or from the manager's own streams. The tests cover which types need an image, buffers and
 * layouts that must be refused, ports, placing streams in scenes, and the files that let streams
 * come back. A stream and a scene have to exist before the one can be placed in the other, so
 * those steps are asserted first.
 */
#include "common/messaging/ChannelRegistry.h"
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/sources/InputStream.h"
#include "service/sources/tests/LogWatch.h"

#include <filesystem>
#include <limits>

namespace {

// Takes the type as a plain number so that a test can also send values the enum does not have.
api::APICommand Create(int32_t id, int32_t type, const std::string& frame = {})
{
    api::APICommand command;
    command.set_command_type(api::APICommand::INPUT_STREAM_CREATE);
    api::APIInputStream& entry = *command.add_input_streams();
    entry.set_id(id);
    entry.set_type(static_cast<api::APIInputStream::Type>(type));
    // An empty string means no image: the field stays unset instead of being sent empty.
    if (!frame.empty()) {
        entry.set_frame_buffer(frame);
    }
    return command;
}

// One create command and its outcome. The type is a number because two of the cases lie outside
// the enum.
struct CreateCase {
    int32_t type;
    bool withFrame;
    api::APIResponse::ResponseCode expected;
    // Whether a port is assigned, which here also says whether the stream exists afterwards.
    bool port;
};

class CreateInputStreamTest : public CommandsTest,
                              public testing::WithParamInterface<CreateCase> { };

TEST_P(CreateInputStreamTest, AnswersByTypeAndImage)
{
    const CreateCase& c = GetParam();
    // The image is 8 by 4, so the buffer has 12 + 8 * 4 * 4 = 140 bytes, exactly what its header
    // announces.
    const api::APIResponse reply
        = Answer(Create(3, c.type, c.withFrame ? FrameBuffer(8, 4) : std::string{}));
    EXPECT_EQ(reply.response_code(), c.expected);
    EXPECT_EQ(reply.has_assigned_port(), c.port);
    // The list holds stream 3 although the command names id 0: the id does not narrow it down.
    const api::APIResponse list = Answer(StreamCommand(api::APICommand::INPUT_STREAM_GET_LIST, 0));
    // A refused create must leave no stream behind, so the list has to be empty then.
    EXPECT_EQ(list.input_streams_size(), c.port ? 1 : 0);
    if (c.port) {
        EXPECT_EQ(list.input_streams(0).type(), c.type);
    }
}

// Picture, watermark and animation are refused without an image, while a screen capture needs
// none. Text has an image here; AFrameInTheAddCommandBecomesTheStreamsFrame creates one without.
INSTANTIATE_TEST_SUITE_P(Types, CreateInputStreamTest,
    testing::Values(CreateCase{api::APIInputStream::PICTURE, true, api::APIResponse::SUCCESS, true},
        CreateCase{api::APIInputStream::PICTURE, false, api::APIResponse::ERROR, false},
        CreateCase{api::APIInputStream::WATERMARK, false, api::APIResponse::ERROR, false},
        CreateCase{api::APIInputStream::ANIMATION, false, api::APIResponse::ERROR, false},
        CreateCase{api::APIInputStream::SCREEN_CAPTURE, false, api::APIResponse::SUCCESS, true},
        CreateCase{api::APIInputStream::TEXT, true, api::APIResponse::SUCCESS, true},
        // An unknown type is an invalid command on the channel.
        CreateCase{0, true, api::APIResponse::ERROR_INVALID_COMMAND, false},
        CreateCase{6, true, api::APIResponse::ERROR_INVALID_COMMAND, false}));

TEST_F(CommandsTest, BuffersShorterThanTheirHeaderSaysAreNeverReadBeyond)
{
    // A picture whose pixels fall short of its size is refused: no frame is made for the size.
    std::string frame = FrameBuffer(8, 4);
    // The header still announces 8 * 4 * 4 = 128 pixel bytes, but only 127 follow it.
    frame.resize(frame.size() - 1);
    EXPECT_EQ(Answer(Create(1, api::APIInputStream::PICTURE, frame)).response_code(),
        api::APIResponse::ERROR);
    // Sizes whose product overflows 32 bits.
    std::string huge = FrameBuffer(1, 1);
    // 65536 * 65536 * 4 is a multiple of 2^32 and becomes 0 in 32 bits, so a size check done in 32
    // bits would find the 4 pixel bytes more than enough. Only width and height are replaced; the
    // third header value stays 4.
    const int32_t header[2] = {65536, 65536};
    std::memcpy(huge.data(), header, sizeof header);
    EXPECT_EQ(Answer(Create(2, api::APIInputStream::PICTURE, huge)).response_code(),
        api::APIResponse::ERROR);
    // Id 2 can be used again because the create above was refused. An animation has to pass the
    // same check of its buffer.
    EXPECT_EQ(Answer(Create(2, api::APIInputStream::ANIMATION, huge)).response_code(),
        api::APIResponse::ERROR);
}

TEST_F(CommandsTest, ATakenIdIsRefusedAndARecreatedStreamKeepsItsPort)
{
    const api::APIResponse first = CreatePicture(2);
    ASSERT_EQ(first.response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(CreatePicture(2).response_code(), api::APIResponse::ERROR);
    api::APICommand destroy = StreamCommand(api::APICommand::INPUT_STREAM_DESTROY, 2);
    // Stream 40 does not exist. Next to a stream that does, an unknown id does not spoil the
    // answer.
    destroy.add_input_streams()->set_id(40);
    EXPECT_EQ(Answer(destroy).response_code(), api::APIResponse::SUCCESS);
    const api::APIResponse again = CreatePicture(2);
    EXPECT_EQ(again.assigned_port(), first.assigned_port());

    // With unknown ids only, the same command counts as invalid, which is a different code from
    // the plain ERROR of a failed create.
    api::APICommand invalid = StreamCommand(api::APICommand::INPUT_STREAM_DESTROY, 40);
    EXPECT_EQ(Answer(invalid).response_code(), api::APIResponse::ERROR_INVALID_COMMAND);
}

TEST_F(CommandsTest, NameDescriptionAndTypeChangeTheStream)
{
    ASSERT_EQ(CreatePicture(4).response_code(), api::APIResponse::SUCCESS);
    api::APICommand name = StreamCommand(api::APICommand::INPUT_STREAM_SET_NAME, 4);
    name.mutable_input_streams(0)->set_name("Logo");
    EXPECT_EQ(Answer(name).response_code(), api::APIResponse::SUCCESS);
    api::APICommand type = StreamCommand(api::APICommand::INPUT_STREAM_SET_TYPE, 4);
    type.mutable_input_streams(0)->set_type(api::APIInputStream::WATERMARK);
    EXPECT_EQ(Answer(type).response_code(), api::APIResponse::SUCCESS);
    // 9 is no known type. The command still answers SUCCESS, but the list below shows that the
    // stream stays a WATERMARK.
    type.mutable_input_streams(0)->set_type(static_cast<api::APIInputStream::Type>(9));
    EXPECT_EQ(Answer(type).response_code(), api::APIResponse::SUCCESS);
    const api::APIInputStream listed
        = Answer(StreamCommand(api::APICommand::INPUT_STREAM_GET_LIST, 0)).input_streams(0);
    EXPECT_EQ(listed.name(), "Logo");
    EXPECT_EQ(listed.type(), api::APIInputStream::WATERMARK);
    // No stream 5 was created. Naming it answers ERROR, where destroying an unknown stream answers
    // ERROR_INVALID_COMMAND.
    name.mutable_input_streams(0)->set_id(5);
    EXPECT_EQ(Answer(name).response_code(), api::APIResponse::ERROR);
}

TEST_F(CommandsTest, StartAnswersThePortAndTheTypeOnly)
{
    ASSERT_EQ(Answer(Create(6, api::APIInputStream::SCREEN_CAPTURE)).response_code(),
        api::APIResponse::SUCCESS);
    const api::APIResponse started
        = Answer(StreamCommand(api::APICommand::INPUT_STREAM_START_STREAM, 6));
    ASSERT_EQ(started.response_code(), api::APIResponse::SUCCESS);
    // The port is the one registered for the stream's channel, whose name ends in the stream's id.
    EXPECT_EQ(started.assigned_port(),
        ChannelRegistry::Instance().Lookup("com.norva.vel.OxaWebcamUtility.InputStream.6"));
    ASSERT_EQ(started.input_streams_size(), 1);
    EXPECT_EQ(started.input_streams(0).type(), api::APIInputStream::SCREEN_CAPTURE);
    // The entry carries no id, so a client has to know from its own request which stream the reply
    // is about.
    EXPECT_FALSE(started.input_streams(0).has_id());
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_STOP_STREAM, 6)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_START_STREAM, 7)).response_code(),
        api::APIResponse::ERROR);
}

TEST_F(CommandsTest, AFrameInTheAddCommandBecomesTheStreamsFrame)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    // Created without an image, so the width of 20 checked below can only come from the add
    // command.
    ASSERT_EQ(
        Answer(Create(8, api::APIInputStream::TEXT)).response_code(), api::APIResponse::SUCCESS);
    api::APICommand add = SceneCommand(api::APICommand::SCENE_ADD_INPUT_STREAM, 1);
    api::APIInputStream& entry = *add.add_input_streams();
    entry.set_id(8);
    entry.set_frame_buffer(FrameBuffer(20, 10));
    entry.mutable_frame_modifier()->set_z_order(3);
    const api::APIResponse reply = Answer(add);
    ASSERT_EQ(reply.response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(reply.input_streams_size(), 1);
    // The reply reports the crop of the placed stream, which has taken its width from the new
    // frame.
    EXPECT_EQ(reply.input_streams(0).frame_modifier().crop().width(), 20);
    EXPECT_EQ(reply.input_streams(0).frame_modifier().z_order(), 3);
}

TEST_F(CommandsTest, RemovingFromAllScenesKeepsTheStream)
{
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(5).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddStream(2, 1, 0).response_code(), api::APIResponse::SUCCESS);
    // The second scene shows the stream at another z, so the removal has to go by the stream in
    // each scene and not by one position.
    ASSERT_EQ(AddStream(5, 1, 6).response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_REMOVE_FROM_ALL_SCENES, 1))
                  .response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(Slot(2, 0), nullptr);
    EXPECT_EQ(Slot(5, 6), nullptr);
    // Only the places in the scenes are gone; the stream could be added again without a new
    // create.
    EXPECT_NE(manager_->InputStreams().GetInputStream(1), nullptr);
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_REMOVE_FROM_ALL_SCENES, 9))
                  .response_code(),
        api::APIResponse::ERROR);
}

// A stream whose file cannot be removed (a folder in its place) would come back at the next
// load: its destroy answers ERROR and leaves it where it was shown; the other streams named go.
TEST_F(CommandsTest, AStreamWhoseFileCannotBeRemovedIsKept)
{
    const std::filesystem::path folder = root_.ProductFolder() / "InputStream";
    ASSERT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(3).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddStream(2, 1, 0).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddStream(2, 3, 1).response_code(), api::APIResponse::SUCCESS);
    // Creating a picture writes its file at once, without a save command. Asserting it here also
    // gives meaning to the later check that the file is gone.
    ASSERT_TRUE(std::filesystem::exists(folder / "inputStream3"));
    std::filesystem::remove(folder / "inputStream1");
    std::filesystem::create_directory(folder / "inputStream1");

    api::APICommand destroy = StreamCommand(api::APICommand::INPUT_STREAM_DESTROY, 1);
    destroy.add_input_streams()->set_id(3);
    LogWatch log;
    // One stream that fails makes the whole answer ERROR, although stream 3 is destroyed. ERROR
    // therefore does not mean that nothing has changed.
    EXPECT_EQ(Answer(destroy).response_code(), api::APIResponse::ERROR);
    // Exactly one error is logged: stream 3 goes without adding another.
    EXPECT_EQ(log.Count("error", "DestroyInputStream: unable to delete input stream file"), 1);
    EXPECT_NE(manager_->InputStreams().GetInputStream(1), nullptr);
    EXPECT_NE(Slot(2, 0), nullptr);
    EXPECT_EQ(manager_->InputStreams().GetInputStream(3), nullptr);
    EXPECT_EQ(Slot(2, 1), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder / "inputStream3"));

    // std::filesystem::remove also deletes an empty folder, so nothing is left in the way of the
    // second destroy.
    std::filesystem::remove(folder / "inputStream1");
    // There is no file for stream 1 any more, and destroying it succeeds all the same.
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_DESTROY, 1)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(manager_->InputStreams().GetInputStream(1), nullptr);
    EXPECT_EQ(Slot(2, 0), nullptr);
}

TEST_F(CommandsTest, SavedStreamsComeBackAfterDestroyAll)
{
    ASSERT_EQ(CreatePicture(3).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(Answer(Create(4, api::APIInputStream::SCREEN_CAPTURE)).response_code(),
        api::APIResponse::SUCCESS);
    ASSERT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_SAVE, 0)).response_code(),
        api::APIResponse::SUCCESS);
    // Unlike destroying a single stream, which removes its file, this leaves the saved files in
    // place for the load below.
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_DESTROY_ALL, 0)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_EQ(
        Answer(StreamCommand(api::APICommand::INPUT_STREAM_GET_LIST, 0)).input_streams_size(), 0);
    EXPECT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_LOAD, 0)).response_code(),
        api::APIResponse::SUCCESS);
    const api::APIResponse list = Answer(StreamCommand(api::APICommand::INPUT_STREAM_GET_LIST, 0));
    // Two streams existed at the save, but only the picture comes back; the screen capture does
    // not.
    ASSERT_EQ(list.input_streams_size(), 1);
    EXPECT_EQ(list.input_streams(0).id(), 3);
}

}  // namespace

namespace {

TEST_F(CommandsTest, ALayoutThatIsNotANumberPlacesNothing)
{
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(2).response_code(), api::APIResponse::SUCCESS);
    // Comparisons with NaN are false, so a plain range check can let it through. Infinity does
    // compare, but is no usable position either.
    for (const double value :
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        api::APICommand add = SceneCommand(api::APICommand::SCENE_ADD_INPUT_STREAM, 1);
        api::APIInputStream& entry = *add.add_input_streams();
        entry.set_id(2);
        entry.mutable_frame_modifier()->set_z_order(5);
        // Only this one value is bad; the stream, the scene and the z order are valid, so the
        // refusal must come from the layout.
        entry.mutable_frame_modifier()->mutable_layout()->set_x1(value);
        EXPECT_EQ(Answer(add).response_code(), api::APIResponse::ERROR);
        // The refused add must not leave a half-made slot. Both rounds use z 5, so the second also
        // starts from an empty one.
        EXPECT_EQ(Slot(1, 5), nullptr);
    }
}

}  // namespace
