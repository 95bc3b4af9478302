// What the commands accept comes back from its save file into a new service object, at the
// limits of what they accept; what they refuse never reaches a file.
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "service/commands/StoredText.h"
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/sources/InputStream.h"
#include "service/sources/tests/FrameMessages.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a saved input stream must bring back.
struct StreamState {
    // Holds GetKind() plus one. Both sides of a comparison are shifted alike, so the shift cannot
    // hide a difference.
    int32_t type = 0;
    std::string name;
    std::string description;
    ImageGeometry geometry;
    // Stays 1 for a stream without an animation.
    size_t frames = 0;
    // At most the first 64 bytes, which is 16 BGRA pixels; empty when the stream gave no pixels to
    // read.
    std::string firstPixels;

    // Compares member by member, so a field added above joins the comparison by itself, but it
    // means something only once StateOf() fills it.
    bool operator==(const StreamState&) const = default;
};

void PrintTo(const StreamState& state, std::ostream* out)
{
    *out << "type " << state.type << ", " << state.geometry.width << " x " << state.geometry.height
         << ", " << state.frames << " frames, name of " << state.name.size() << " bytes";
}

struct StreamCase {
    // Not owned: it points into the static strings kept by StreamCases().
    const char* name;
    api::APIInputStream::Type type;
    int32_t width;
    int32_t height;
    // Whether the commands (or the stream's channel) take a picture of this size.
    bool accepted;
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// Shared steps for tests that change things through commands, replace the service object with
// Restart() and then look at what loads from the same folders. Restart() does not load by itself;
// a test follows it with INPUT_STREAM_LOAD or StartListening().
class SavedRoundTrip : public CommandsTest {
protected:
    fs::path StreamFile(int32_t id) const
    {
        return root_.ProductFolder() / "InputStream" / ("inputStream" + std::to_string(id));
    }

    // A new service object on the same save folders.
    void Restart()
    {
        // The old object must be gone before the new one is built. Assigning straight away would
        // construct the second while the first still lived on the same folders. Each Scene or
        // InputStream pointer taken from the old manager is dead after this line, so tests copy
        // what they want to compare beforehand.
        manager_.reset();
        manager_ = std::make_unique<APICommandManager>();
        // The camera sources were set on the old object, so the new one has to be given them
        // again.
        manager_->SetSceneCameraSources(&cameras_);
        manager_->SetReady(true);
    }

    // A 64 x 48 template with one transparent window, as an animation's frame buffer.
    static std::string TemplateFrames()
    {
        // FrameBuffer() puts 12 bytes before the pixels. Inserting the four-byte frame count at
        // offset 12 turns the still picture into an animation of one frame, whose pixels then
        // start at 16.
        std::string frames = FrameBuffer(64, 48, 0xFF);
        const int32_t count = 1;
        frames.insert(12, reinterpret_cast<const char*>(&count), sizeof count);
        for (int y = 8; y < 40; ++y) {
            for (int x = 8; x < 56; ++x) {
                // Clears the alpha byte, the fourth of each BGRA pixel. The first one cleared, x 8
                // and y 8, is pixel 8 * 64 + 8 = 520, so its alpha lies at 16 + 520 * 4 + 3 =
                // 2099. The loops leave a window of 48 x 32 pixels with an opaque border of 8 on
                // each side.
                frames[16 + (size_t(y) * 64 + size_t(x)) * 4 + 3] = 0;
            }
        }
        return frames;
    }

    // Places input stream `stream` at z into the scene's first region.
    api::APIResponse PlaceInRegion(int32_t scene, int32_t stream, int32_t z)
    {
        // The region must exist already, so a template with a window has to be placed in the scene
        // before this is called.
        api::APICommand command = SceneCommand(api::APICommand::SCENE_ADD_INPUT_STREAM, scene);
        api::APIInputStream& entry = *command.add_input_streams();
        entry.set_id(stream);
        entry.mutable_frame_modifier()->set_z_order(z);
        entry.mutable_frame_modifier()->set_regionid(0);
        return Answer(command);
    }

    // Copies everything out of the stream, so the result outlives the manager it was read from. No
    // stream with that id gives nullopt, which is different from a stream without pixels.
    std::optional<StreamState> StateOf(int32_t id)
    {
        InputStream* stream = manager_->InputStreams().GetInputStream(id);
        if (stream == nullptr) {
            return std::nullopt;
        }
        StreamState state;
        state.type = stream->GetKind() + 1;
        state.name = stream->GetName();
        state.description = stream->GetDescription();
        state.geometry = *stream->GetGeometry();
        Quor::MultiBMP4* animation = stream->GetAnimation();
        state.frames = animation != nullptr ? animation->FrameCount() : 1;
        // A pointer that is not null holds a lock and must go back through Release(); a null one
        // leaves firstPixels empty and needs no release.
        const uint8_t* pixels = stream->ReadLock(state.geometry);
        if (pixels != nullptr) {
            // The smaller of the two sizes counts: a 1 x 1 picture has only 4 bytes, and reading a
            // fixed 64 would run past its end.
            state.firstPixels.assign(reinterpret_cast<const char*>(pixels),
                std::min<size_t>(state.geometry.ByteSize(), 64));
            stream->Release(pixels);
        }
        return state;
    }

    // Feeds one frame over the stream's own channel until the stream shows its size (or, for
    // a frame it drops, until a later small frame arrived behind it).
    void SendOverChannel(int32_t id, int32_t width, int32_t height, bool accepted)
    {
        // The ASSERT lines here leave only this helper and not the test that called it; the test's
        // own checks still run afterwards.
        const api::APIResponse started
            = Answer(StreamCommand(api::APICommand::INPUT_STREAM_START_STREAM, id));
        ASSERT_EQ(started.response_code(), api::APIResponse::SUCCESS);
        // The receiving end must be bound before anything is sent, or the frame could go out with
        // nobody there to take it.
        WaitUntilBound(started.assigned_port());
        MessagePort sender;
        sender.SetTargetName(InputStream::kChannelPrefix + std::to_string(id));
        const std::vector<uint8_t> frame
            = FrameMessageBytes(width, height, 4, size_t(width) * size_t(height) * 4, 0x37);
        ASSERT_TRUE(sender.Send(frame.data(), int32_t(frame.size())));
        InputStream* stream = manager_->InputStreams().GetInputStream(id);
        ASSERT_NE(stream, nullptr);
        if (accepted) {
            ASSERT_TRUE(Eventually(
                [&] { return *stream->GetGeometry() == ImageGeometry::Bgra(width, height); }));
            return;
        }
        // A dropped frame gives no sign of its own, so a small one is sent behind it. Once the
        // stream shows 2 x 2, the refused frame has had its turn, with no fixed wait needed.
        // Neither side of 2 x 2 matches a refused size such as 16385 x 1, which the test relies on
        // when it compares width and height separately; a 1 x 1 marker would fail there.
        const std::vector<uint8_t> marker = FrameMessageBytes(2, 2, 4, 16, 0x11);
        ASSERT_TRUE(sender.Send(marker.data(), int32_t(marker.size())));
        ASSERT_TRUE(
            Eventually([&] { return *stream->GetGeometry() == ImageGeometry::Bgra(2, 2); }));
    }
};

class StreamRoundTrip : public SavedRoundTrip, public testing::WithParamInterface<StreamCase> { };

// Each case runs create, save, restart and load on stream 7. For an accepted size the state before
// and after must be equal; for a refused one nothing of that size may come back.
TEST_P(StreamRoundTrip, ComesBackEqualOrIsRefusedAndNeverSaved)
{
    const StreamCase& c = GetParam();
    constexpr int32_t kId = 7;
    api::APICommand create = StreamCommand(api::APICommand::INPUT_STREAM_CREATE, kId);
    api::APIInputStream& entry = *create.mutable_input_streams(0);
    entry.set_type(c.type);
    // The longest name allowed goes along with each size, so both limits are met in the same save
    // file.
    entry.set_name(std::string(kMaxStoredTextBytes, 'n'));
    entry.set_description("desc");
    if (c.type == api::APIInputStream::ANIMATION) {
        std::string frames = FrameBuffer(c.width, c.height, 0x42);
        const int32_t count = 2;
        frames.insert(12, reinterpret_cast<const char*>(&count), sizeof count);
        // Appends a second copy of the only frame, to match the count of 2. The pixels start at
        // 16, after the 12 leading bytes and the count: for 1 x 1 the buffer grows from 20 to 24
        // bytes.
        frames += frames.substr(16);
        entry.set_frame_buffer(frames);
    } else if (c.type != api::APIInputStream::TEXT) {
        entry.set_frame_buffer(FrameBuffer(c.width, c.height, 0x42));
    }
    const api::APIResponse created = Answer(create);
    // A text stream is created without a picture, so its create succeeds for any size in the list;
    // the size is judged only when a frame arrives over the channel.
    const bool channelFed = c.type == api::APIInputStream::TEXT;
    ASSERT_EQ(created.response_code(),
        c.accepted || channelFed ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
    if (channelFed) {
        SendOverChannel(kId, c.width, c.height, c.accepted);
    }
    // The answer is left unchecked, since this also runs after a refused create. What counts is
    // what the new service object finds.
    Answer(StreamCommand(api::APICommand::INPUT_STREAM_SAVE, 0));
    // Has to be read before Restart(), which destroys the stream.
    const std::optional<StreamState> before = StateOf(kId);

    Restart();
    ASSERT_EQ(Answer(StreamCommand(api::APICommand::INPUT_STREAM_LOAD, 0)).response_code(),
        api::APIResponse::SUCCESS);
    const std::optional<StreamState> after = StateOf(kId);
    if (!c.accepted) {
        // The text stream holds the small frame sent behind the refused one; nothing of the
        // refused size was written.
        if (after) {
            EXPECT_NE(after->geometry.width, uint32_t(c.width));
            EXPECT_NE(after->geometry.height, uint32_t(c.height));
        }
        return;
    }
    // Needed because two empty optionals are equal: without it, a stream missing both before and
    // after would pass the last check.
    ASSERT_TRUE(before.has_value());
    // Ties the state to the size that was asked for, so a stream wrong in the same way before and
    // after still fails.
    EXPECT_EQ(before->geometry, ImageGeometry::Bgra(c.width, c.height));
    EXPECT_EQ(after, before);
}

// Pairs each of the three types with each of the nine sizes, 27 cases in all.
std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    const std::pair<const char*, api::APIInputStream::Type> types[] = {
        {"Picture", api::APIInputStream::PICTURE},
        {"Animation", api::APIInputStream::ANIMATION},
        {"Text", api::APIInputStream::TEXT},
    };
    struct Size {
        const char* name;
        int32_t width;
        int32_t height;
        bool accepted;
    };
    // The longest side taken is 16384 and 16385 is refused, tried for width and height apart. The
    // 10000 and 10001 pairs show that nothing changes there. The other side stays at 1 or 2 to
    // keep the buffers small: 16384 x 1 is 65536 bytes of pixels.
    static const Size sizes[] = {{"1x1", 1, 1, true}, {"Wide10000", 10000, 2, true},
        {"High10000", 2, 10000, true}, {"Wide10001", 10001, 2, true}, {"High10001", 2, 10001, true},
        {"Wide16384", 16384, 1, true}, {"High16384", 1, 16384, true},
        {"Wide16385", 16385, 1, false}, {"High16385", 1, 16385, false}};
    // The cases keep bare pointers into these strings, and the test framework uses them long after
    // this function returns, hence static. The reserve makes room for one call's 27 names up
    // front: if the vector grew midway, its strings would move, and pointers already handed out to
    // short names would dangle.
    static std::vector<std::string> names;
    names.reserve(std::size(types) * std::size(sizes));
    for (const auto& [typeName, type] : types) {
        for (const Size& size : sizes) {
            names.push_back(std::string(typeName) + size.name);
            cases.push_back({names.back().c_str(), type, size.width, size.height, size.accepted});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Limits, StreamRoundTrip, testing::ValuesIn(StreamCases()),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Texts longer than any file keeps are refused at the command and leave the saved one alone.
struct TextCase {
    const char* name;
    api::APICommand::CommandType type;
    size_t length;
    // Also tells the test what to look for after the restart: SUCCESS means the text comes back,
    // and anything else means that the text stayed empty.
    api::APIResponse::ResponseCode expected;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoredTextLimit : public SavedRoundTrip, public testing::WithParamInterface<TextCase> { };

// No save command is sent, so an accepted text must get to disk without one.
TEST_P(StoredTextLimit, IsTheLongestTextThatComesBack)
{
    const TextCase& c = GetParam();
    ASSERT_EQ(CreateScene(3).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(5).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddStream(3, 5, 0).response_code(), api::APIResponse::SUCCESS);
    const std::string text(c.length, 't');
    api::APICommand command;
    if (c.type == api::APICommand::SCENE_SET_NAME) {
        command = SceneCommand(c.type, 3);
        command.mutable_scenes(0)->set_name(text);
    } else {
        command = StreamCommand(c.type, 5);
        command.mutable_input_streams(0)->set_name(text);
        // Both fields are filled whichever command is sent; the command type decides which one is
        // read back below.
        command.mutable_input_streams(0)->set_description(text);
    }
    EXPECT_EQ(Answer(command).response_code(), c.expected);

    Restart();
    manager_->StartListening();
    const bool stored = c.expected == api::APIResponse::SUCCESS;
    std::string kept;
    if (c.type == api::APICommand::SCENE_SET_NAME) {
        ASSERT_NE(manager_->Scenes().GetScene(3), nullptr);
        kept = manager_->Scenes().GetScene(3)->Name();
    } else {
        InputStream* stream = manager_->InputStreams().GetInputStream(5);
        ASSERT_NE(stream, nullptr);
        kept = c.type == api::APICommand::INPUT_STREAM_SET_NAME ? stream->GetName()
                                                                : stream->GetDescription();
    }
    // Zero after a refusal also rules out a text cut down to the limit. The length is enough to
    // compare, as the text is one letter repeated.
    EXPECT_EQ(kept.size(), stored ? c.length : 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, StoredTextLimit,
    testing::Values(TextCase{"SceneName", api::APICommand::SCENE_SET_NAME, kMaxStoredTextBytes,
                        api::APIResponse::SUCCESS},
        TextCase{"SceneNameTooLong", api::APICommand::SCENE_SET_NAME, kMaxStoredTextBytes + 1,
            api::APIResponse::ERROR_INVALID_COMMAND},
        TextCase{"StreamName", api::APICommand::INPUT_STREAM_SET_NAME, kMaxStoredTextBytes,
            api::APIResponse::SUCCESS},
        TextCase{"StreamNameTooLong", api::APICommand::INPUT_STREAM_SET_NAME,
            kMaxStoredTextBytes + 1, api::APIResponse::ERROR_INVALID_COMMAND},
        TextCase{"StreamDescription", api::APICommand::INPUT_STREAM_SET_DESCRIPTION,
            kMaxStoredTextBytes, api::APIResponse::SUCCESS},
        TextCase{"StreamDescriptionTooLong", api::APICommand::INPUT_STREAM_SET_DESCRIPTION,
            kMaxStoredTextBytes + 1, api::APIResponse::ERROR_INVALID_COMMAND}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(SavedRoundTrip, ACreateWithATooLongNameWritesNothing)
{
    api::APICommand create = StreamCommand(api::APICommand::INPUT_STREAM_CREATE, 6);
    create.mutable_input_streams(0)->set_type(api::APIInputStream::PICTURE);
    create.mutable_input_streams(0)->set_frame_buffer(FrameBuffer(4, 4));
    create.mutable_input_streams(0)->set_name(std::string(kMaxStoredTextBytes + 1, 'n'));
    EXPECT_EQ(Answer(create).response_code(), api::APIResponse::ERROR_INVALID_COMMAND);
    // Gives the service a chance to write stream 6; without a save, the missing file would prove
    // little.
    Answer(StreamCommand(api::APICommand::INPUT_STREAM_SAVE, 0));
    EXPECT_FALSE(fs::exists(StreamFile(6)));
}

// Whether a scene file holds a scene whose every region hangs on a source of the file and holds
// only sources of the file, as one moment of the scene would.
testing::AssertionResult IsOneMomentOfAScene(const std::string& bytes)
{
    api::APICommand saved;
    // The scene count matters beside the parse, because an empty file can parse without error but
    // holds no scene.
    if (!saved.ParseFromString(bytes) || saved.scenes_size() != 1) {
        return testing::AssertionFailure() << "a torn file of " << bytes.size() << " bytes";
    }
    // Regions name their sources by z-order and not by stream id. With the template at 5 and the
    // picture at 9 the set is {5, 9}, and a region with parent 5 and child 9 passes. Only input
    // streams are gathered, so a scene that also held cameras could not be judged this way.
    std::set<int32_t> placed;
    for (const api::APIInputStream& stream : saved.input_streams()) {
        placed.insert(stream.frame_modifier().z_order());
    }
    for (const api::APIRegion& region : saved.scenes(0).regions()) {
        if (!placed.contains(region.parentid())) {
            return testing::AssertionFailure()
                << "a region on the empty z-order " << region.parentid();
        }
        for (int32_t child : region.children()) {
            if (!placed.contains(child)) {
                return testing::AssertionFailure()
                    << "a region holding the empty z-order " << child;
            }
        }
    }
    return testing::AssertionSuccess();
}

// A scene file is written while other threads may edit the scene: each one written holds one
// moment of the scene, and the last one the scene as it was left.
TEST_F(SavedRoundTrip, SavesAmidEditsWriteWholeScenes)
{
    api::APICommand create = StreamCommand(api::APICommand::INPUT_STREAM_CREATE, 2);
    create.mutable_input_streams(0)->set_type(api::APIInputStream::ANIMATION);
    create.mutable_input_streams(0)->set_frame_buffer(TemplateFrames());
    ASSERT_EQ(Answer(create).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(4).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    const fs::path file = root_.ProductFolder() / "Scene" / "scene1";

    // Cleared once by the main thread; both the savers and the reader loop until they see it.
    std::atomic<bool> editing{true};
    std::vector<std::thread> savers;
    for (int i = 0; i < 2; ++i) {
        // As the picture-settings and event threads save a scene.
        savers.emplace_back([&] {
            while (editing.load()) {
                manager_->Scenes().SaveScene(1);
            }
        });
    }
    // The reader only counts bad files, and the main thread judges the count after the join.
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (editing.load()) {
            // The file may not have been written yet when the reader starts, hence the check that
            // it exists.
            if (fs::exists(file) && !IsOneMomentOfAScene(TempRoot::ReadText(file))) {
                ++torn;
            }
        }
    });
    // Each round fills the scene and empties it again, so the savers keep meeting it with a
    // region, with a region holding a picture, and partly taken down.
    for (int round = 0; round < 12; ++round) {
        ASSERT_EQ(AddStream(1, 2, 5).response_code(), api::APIResponse::SUCCESS);
        ASSERT_EQ(PlaceInRegion(1, 4, 9).response_code(), api::APIResponse::SUCCESS);
        // One command a source: the template may go while its region still holds the picture.
        for (int32_t z = 0; z < Scene::kSlotCount; ++z) {
            // Empty slots are passed over because each removal sent is expected to succeed. Slots
            // go in rising order, so the template at 5 is taken out before slot 9 is looked at.
            if (Slot(1, z) != nullptr) {
                ASSERT_EQ(Answer(SceneCommand(api::APICommand::SCENE_SOURCE_REMOVE, 1, z))
                              .response_code(),
                    api::APIResponse::SUCCESS);
            }
        }
    }
    // The last round left the scene empty. Placing the template once more gives the final file
    // known contents: one stream and the one region of its window.
    ASSERT_EQ(AddStream(1, 2, 5).response_code(), api::APIResponse::SUCCESS);
    editing = false;
    // Joining comes before the final read, so no saver can be rewriting the file while it is
    // checked.
    for (std::thread& saver : savers) {
        saver.join();
    }
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(IsOneMomentOfAScene(TempRoot::ReadText(file)));
    api::APICommand last;
    ASSERT_TRUE(last.ParseFromString(TempRoot::ReadText(file)));
    EXPECT_EQ(last.input_streams_size(), 1);
    EXPECT_EQ(last.scenes(0).regions_size(), 1);
}

// A scene with a template and a picture in its region, and a client's scene id, come back
// alike.
TEST_F(SavedRoundTrip, ScenesWithRegionsAndTheMappingComeBack)
{
    api::APICommand create = StreamCommand(api::APICommand::INPUT_STREAM_CREATE, 2);
    create.mutable_input_streams(0)->set_type(api::APIInputStream::ANIMATION);
    create.mutable_input_streams(0)->set_frame_buffer(TemplateFrames());
    ASSERT_EQ(Answer(create).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreatePicture(4).response_code(), api::APIResponse::SUCCESS);

    // The client's scene takes slot 1, beside the default scene.
    ASSERT_EQ(CreateScene(0).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(CreateScene(40).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddStream(40, 2, 5).response_code(), api::APIResponse::SUCCESS);
    const std::optional<int32_t> slot = manager_->Scenes().MappedSlot(40);
    // Also fails when the id has no slot, since an empty optional never equals a number; the
    // dereference on the next line depends on that.
    ASSERT_EQ(slot, 1);
    Scene* scene = manager_->Scenes().GetScene(*slot);
    ASSERT_NE(scene, nullptr);
    // The template's single window must have become one region before the picture can be placed
    // into region 0.
    ASSERT_EQ(scene->Regions().size(), 1u);
    ASSERT_EQ(PlaceInRegion(40, 4, 9).response_code(), api::APIResponse::SUCCESS);
    api::APICommand name = SceneCommand(api::APICommand::SCENE_SET_NAME, 40);
    name.mutable_scenes(0)->set_name("Desk");
    ASSERT_EQ(Answer(name).response_code(), api::APIResponse::SUCCESS);
    // Regions and details are taken as copies now, because the scene pointer does not survive
    // Restart().
    const std::vector<SceneRegion> regions = scene->Regions();
    const api::APIResponse details = Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 40));
    ASSERT_EQ(details.response_code(), api::APIResponse::SUCCESS);

    Restart();
    manager_->StartListening();
    EXPECT_EQ(manager_->Scenes().MappedSlot(40), slot);
    Scene* loaded = manager_->Scenes().GetScene(*slot);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Name(), "Desk");
    // The sizes must match before element 0 is read below.
    ASSERT_EQ(loaded->Regions().size(), regions.size());
    EXPECT_EQ(loaded->Regions()[0].parentId, regions[0].parentId);
    EXPECT_EQ(loaded->Regions()[0].parentSubId, regions[0].parentSubId);
    EXPECT_EQ(loaded->Regions()[0].children, regions[0].children);
    const api::APIResponse again = Answer(SceneCommand(api::APICommand::SCENE_GET_DETAILS, 40));
    // Compares the whole answer as bytes, so it also catches a difference in fields not named
    // above; the separate checks before it show more plainly what went wrong.
    EXPECT_EQ(again.SerializeAsString(), details.SerializeAsString());
}

}  // namespace
