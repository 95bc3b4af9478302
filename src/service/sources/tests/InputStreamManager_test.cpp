/*
 * Checks that input streams survive being saved to a file and loaded again, and that the slots,
 * log lines and message channels around them keep their rules. Tests make a stream by passing a
 * create command straight to the fixture's handler; a load runs the same handler on the command
 * read from the file, so both ways build the image alike. A current file holds a magic number, the
 * command's length, the command without its pixels, then the frame data. An occupied slot refuses
 * a new stream, so a test destroys a stream before it reloads or re-creates its id.
 */
#include "service/sources/InputStreamManager.h"

#include "OxwServiceAPI.pb.h"
#include "common/events/InputStreamEvent.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/FakeCommandManager.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "common/testsupport/TakenPort.h"
#include "service/sources/tests/FrameMessages.h"
#include "service/sources/tests/LogWatch.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

namespace api = oxwservice::common::protobuf;
namespace fs = std::filesystem;

// Appends the value's four bytes in the machine's own byte order; GetInt32 reads them back in the
// same order, so the headers built here match what the checks decode.
void PutInt32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Copies the bytes out instead of casting the pointer, since a header field after a command of
// arbitrary length need not be aligned. Nothing checks the range: the caller must know that four
// bytes exist at the offset.
int32_t GetInt32(const std::string& bytes, size_t at)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Pixel bytes whose value tells the row and column apart, so a sheared reload shows.
std::string PatternRows(uint32_t width, uint32_t height, uint32_t rowBytes)
{
    // Bytes beyond the visible width keep the 0xEE filler. With width 100 and rowBytes 448 each
    // row has 400 patterned bytes and 48 of padding, so padding read as picture shows up in a
    // comparison.
    std::string rows(size_t(rowBytes) * height, char(0xEE));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width * 4; ++x) {
            // Each row starts 7 higher than the one above: row 0 begins 0, 1, 2 and row 1 begins
            // 7, 8, 9. Rows read with the wrong stride therefore do not match.
            rows[size_t(y) * rowBytes + x] = char((y * 7 + x) & 0xFF);
        }
    }
    return rows;
}

// Builds the frame bytes of a still image: a 12-byte header of width, height and 4 bytes per
// pixel, then rows without padding. A 64 x 32 image takes 12 + 8192 bytes.
std::string StillFrameData(uint32_t width, uint32_t height)
{
    std::string data;
    PutInt32(data, int32_t(width));
    PutInt32(data, int32_t(height));
    PutInt32(data, 4);
    return data + PatternRows(width, height, width * 4);
}

// The command API's create handler as far as these files need it: the image from the frame
// bytes by kind, the stream, its texts and animation values.
class StreamFiles : public SettingsTest {
protected:
    StreamFiles()
    {
        // The handler captures the fixture, which also owns the manager holding it.
        manager_.SetCreateHandler(
            [this](const api::APICommand& command, api::APIResponse& response, bool fromFile) {
                // AddStream calls Create directly, so this handler is reached through the
                // manager's loads, which must mark the command as coming from a file.
                EXPECT_TRUE(fromFile);
                Create(command, response);
            });
    }

    void Create(const api::APICommand& command, api::APIResponse& response)
    {
        // The answer starts as an error and turns to success on the last line, so the early return
        // for a refused slot reports failure without setting anything more.
        response.set_response_code(api::APIResponse::ERROR);
        const api::APIInputStream& entry = command.input_streams(0);
        // The command's type numbers lie one above the stream kinds; AddStream adds the 1 back
        // when it fills in a command.
        const int32_t kind = int32_t(entry.type()) - 1;
        const auto* bytes = reinterpret_cast<const uint8_t*>(entry.frame_buffer().data());
        const uint64_t size = entry.frame_buffer().size();
        InputStreamImage image;
        if (kind == kInputStreamAnimation) {
            // An animation's frame bytes carry a frame count as well, so the whole buffer goes to
            // the animation image together with its rate and starting frame.
            auto animation = std::make_unique<Quor::MultiBMP4>();
            animation->LoadFrames(
                entry.animation_fps(), entry.animation_starting_frame_number(), bytes, size);
            image = std::move(animation);
        } else if (kind == kInputStreamText) {
            // A text stream needs a buffer that can change size with later frames. The still image
            // is used just to parse the header; its pixels are then copied into the dynamic buffer
            // under a write lock, and the release completes that frame.
            BasicBMP4 still;
            still.SetFromFrameBuffer(bytes, size);
            const ImageGeometry geometry = *still.GetGeometry();
            auto frames = std::make_unique<Quor::DynamicImageBuffer>(0);
            uint8_t* pixels = frames->WriteLock(geometry);
            const uint8_t* source = still.ReadLock(geometry);
            std::memcpy(pixels, source, geometry.ByteSize());
            frames->Release(pixels);
            image = std::move(frames);
        } else {
            auto still = std::make_unique<BasicBMP4>();
            still->SetFromFrameBuffer(bytes, size);
            image = std::move(still);
        }
        // Fails when the id is out of range or its slot is occupied, which leaves the response at
        // ERROR.
        if (!manager_.CreateInputStream(entry.id(), entry.single_frame(), kind, image)) {
            return;
        }
        InputStream* stream = manager_.GetInputStream(entry.id());
        // The texts and animation values are not part of creation, so they are set on the finished
        // stream; without these lines a reloaded stream would lose its name, description and rate.
        stream->SetName(entry.name());
        stream->SetDescription(entry.description());
        stream->SetAnimationFps(entry.animation_fps());
        stream->SetAnimationStartingFrame(entry.animation_starting_frame_number());
        response.set_response_code(api::APIResponse::SUCCESS);
    }

    // A stream made as the create command makes it.
    InputStream* AddStream(int32_t id, int32_t kind, const std::string& frameData,
        const std::string& name = "logo", bool singleFrame = true)
    {
        api::APICommand command;
        api::APIInputStream* entry = command.add_input_streams();
        entry->set_id(id);
        entry->set_type(api::APIInputStream::Type(kind + 1));
        entry->set_name(name);
        entry->set_description("the " + name);
        entry->set_single_frame(singleFrame);
        entry->set_animation_fps(12.0);
        // The starting frame is nonzero for an animation so that the round trip can tell a
        // restored value from a default of 0.
        entry->set_animation_starting_frame_number(kind == kInputStreamAnimation ? 3 : 0);
        entry->set_frame_buffer(frameData);
        api::APIResponse response;
        Create(command, response);
        // An EXPECT rather than an ASSERT, because a fatal assertion cannot be used in a function
        // that returns a value. After a refused creation the test goes on, with whatever stream
        // the slot holds.
        EXPECT_EQ(response.response_code(), api::APIResponse::SUCCESS);
        return manager_.GetInputStream(id);
    }

    // Repeats the manager's own naming, for example InputStream/inputStream7 below the product
    // folder for id 7. The two must change together, or the existence checks would look in the
    // wrong place.
    fs::path FileOf(int32_t id) const
    {
        return root_.ProductFolder() / "InputStream" / ("inputStream" + std::to_string(id));
    }

    // A file that cannot be opened reads as an empty string, so a check that a file is absent has
    // to use fs::exists instead.
    std::string ReadFile(int32_t id) const
    {
        std::ifstream file(FileOf(id), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // The folder is created first because a test may plant a file before the manager has saved
    // anything. The temporary stream closes at the end of its statement, so the bytes are written
    // out before the function returns.
    void WriteFile(int32_t id, const std::string& bytes) const
    {
        fs::create_directories(FileOf(id).parent_path());
        std::ofstream(FileOf(id), std::ios::binary) << bytes;
    }

    std::string PathText(int32_t id) const { return FileOf(id).string(); }

    // Frames are published only with the channel name's port taken from the test's own.
    void TakeChannelPorts()
    {
        // The registry is one instance for the whole process, so these assignments outlast the
        // fixture.
        for (int32_t id = 0; id < InputStreamManager::kSlotCount; ++id) {
            ChannelRegistry::Instance().Assign(
                InputStream::kChannelPrefix + std::to_string(id), FreePort());
        }
    }

    InputStreamManager manager_;
};

TEST_F(StreamFiles, SlotOperationsAndTheirLines)
{
    // Started before the first manager call, since the table below counts every line from here on.
    LogWatch log;
    // Holds no image at all; a stream can be created without one and then has no frame size.
    InputStreamImage none;
    EXPECT_FALSE(manager_.CreateInputStream(32, false, kInputStreamText, none));
    EXPECT_FALSE(manager_.CreateInputStream(-1, false, kInputStreamText, none));
    EXPECT_TRUE(manager_.CreateInputStream(4, true, kInputStreamText, none));
    // The image is passed by reference. A refused creation must not take it, so the caller still
    // holds the bitmap afterwards.
    InputStreamImage kept = std::make_unique<BasicBMP4>();
    EXPECT_FALSE(manager_.CreateInputStream(4, false, kInputStreamWatermark, kept));
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<BasicBMP4>>(kept));

    InputStream* created = manager_.GetInputStream(4);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetStreamId(), 4);
    EXPECT_TRUE(created->IsSingleFrame());
    // Slot 5 is a valid id without a stream and 40 is no valid id. Both give null, but the log
    // tells them apart as "does not exist" and "is invalid".
    EXPECT_EQ(manager_.GetInputStream(5), nullptr);
    EXPECT_EQ(manager_.GetInputStream(40), nullptr);
    EXPECT_FALSE(manager_.StartInputStream(5, ::geteuid()));
    EXPECT_FALSE(manager_.StopInputStream(-3));
    manager_.DestroyInputStream(5);
    manager_.DestroyInputStream(99);
    manager_.DestroyInputStream(4);

    // Each line must appear exactly once, so each operation above is called once per outcome. A
    // second successful GetInputStream(4) in this test would raise its count to 2 and fail the
    // check.
    const std::pair<const char*, const char*> lines[] = {
        {"warning", "CreateInputStream: input stream 32 is invalid"},
        {"warning", "CreateInputStream: input stream -1 is invalid"},
        {"info", "CreateInputStream: input stream 4 created"},
        {"warning", "CreateInputStream: input stream 4 already exists"},
        {"info", "GetInputStream: input stream 4 retrieved"},
        {"warning", "GetInputStream: input stream 5 does not exist"},
        {"warning", "GetInputStream: input stream 40 is invalid"},
        {"warning", "StartInputStream: input stream 5 doesn't exist"},
        {"warning", "StopInputStream: input stream -3 is invalid"},
        {"warning", "DestroyInputStream: input stream 5 does not exist"},
        {"warning", "DestroyInputStream: input stream 99 is invalid"},
        {"info", "DestroyInputStream: input stream 4 destroyed"},
        {"debug", "input stream destroyed"},
    };
    for (const auto& [level, line] : lines) {
        EXPECT_EQ(log.Count(level, line), 1) << line;
    }
}

TEST_F(StreamFiles, ListsStreamsInIdOrder)
{
    InputStreamImage none;
    // Created out of order on purpose: the list must come back as 2, 9, 30 whatever the order of
    // creation.
    for (int32_t id : {9, 2, 30}) {
        manager_.CreateInputStream(id, false, kInputStreamText, none);
    }
    std::vector<InputStream*> streams;
    manager_.GetInputStreams(&streams);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0]->GetStreamId(), 2);
    EXPECT_EQ(streams[2]->GetStreamId(), 30);
    manager_.DestroyAllInputStreams();
    // Emptied first, so that the check sees just what the second call puts in.
    streams.clear();
    manager_.GetInputStreams(&streams);
    EXPECT_TRUE(streams.empty());
}

TEST_F(StreamFiles, WatermarkRoundTrip)
{
    AddStream(7, kInputStreamWatermark, StillFrameData(64, 32));
    ASSERT_TRUE(manager_.SaveInputStream(7));

    const std::string file = ReadFile(7);
    // Stops the test on a missing or short file before GetInt32 reads the eight header bytes.
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(uint32_t(GetInt32(file, 0)), InputStreamManager::kFileMagic);
    const int32_t n = GetInt32(file, 4);
    // The 8 covers the magic number and the command length n, the 12 the image header, and 8192 is
    // 64 x 32 x 4 bytes of pixels.
    EXPECT_EQ(file.size(), 8u + size_t(n) + 12 + 8192);
    api::APICommand command;
    ASSERT_TRUE(command.ParseFromArray(file.data() + 8, n));
    EXPECT_EQ(command.command_type(), api::APICommand::INPUT_STREAM_CREATE);
    ASSERT_EQ(command.input_streams_size(), 1);
    // The pixels follow the command in the file, so the stored command must not carry a second
    // copy of them.
    EXPECT_FALSE(command.input_streams(0).has_frame_buffer());
    EXPECT_FALSE(command.input_streams(0).has_frame_modifier());
    EXPECT_EQ(file.substr(8 + size_t(n)), StillFrameData(64, 32));

    // The slot has to be free before the load, which creates the stream anew; the checks below
    // therefore see values that came from the file.
    manager_.DestroyInputStream(7);
    ASSERT_TRUE(manager_.LoadInputStream(7));
    InputStream* loaded = manager_.GetInputStream(7);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetKind(), kInputStreamWatermark);
    EXPECT_EQ(loaded->GetName(), "logo");
    EXPECT_EQ(loaded->GetDescription(), "the logo");
    EXPECT_TRUE(loaded->IsSingleFrame());
    EXPECT_EQ(*loaded->GetGeometry(), ImageGeometry::Bgra(64, 32));
}

TEST_F(StreamFiles, AnimationRoundTrip)
{
    std::string frames;
    PutInt32(frames, 32);
    PutInt32(frames, 32);
    PutInt32(frames, 4);
    // An animation header has this fourth field, the frame count, which makes it 16 bytes long
    // against 12 for a still image.
    PutInt32(frames, 10);
    for (int k = 0; k < 10; ++k) {
        // Each frame is filled with a byte of its own, 0x10 up to 0x19, so lost or reordered
        // frames change the file's contents.
        frames += std::string(32 * 32 * 4, char(0x10 + k));
    }
    AddStream(2, kInputStreamAnimation, frames, "wave", false);
    ASSERT_TRUE(manager_.SaveInputStream(2));

    const std::string file = ReadFile(2);
    const int32_t n = GetInt32(file, 4);
    // The 16-byte header and ten frames of 32 x 32 x 4 = 4096 bytes make 16 + 40960.
    EXPECT_EQ(file.size() - 8 - size_t(n), 16u + 40960u);
    EXPECT_EQ(file.substr(8 + size_t(n)), frames);

    manager_.DestroyInputStream(2);
    ASSERT_TRUE(manager_.LoadInputStream(2));
    InputStream* loaded = manager_.GetInputStream(2);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetAnimation(), nullptr);
    EXPECT_EQ(loaded->GetAnimation()->FrameCount(), 10u);
    EXPECT_EQ(loaded->GetAnimationFps(), 12.0);
    EXPECT_EQ(loaded->GetAnimationStartingFrame(), 3);
}

// A screen capture sends rows of its texture's pitch; a text stream keeps what it received, and
// its file must still read back as the same picture.
TEST_F(StreamFiles, TextWithPaddedRowsReloadsUnsheared)
{
    // The stream starts at 4 x 4, so the 100 x 10 frame below is also a change of size.
    InputStream* text = AddStream(5, kInputStreamText, StillFrameData(4, 4), "title", false);
    const uint32_t width = 100;
    const uint32_t height = 10;
    const uint32_t pitch = 448;
    // The message is built without pixel bytes, because the padded rows are appended by hand: 10
    // rows of 448 bytes, of which 400 are picture.
    std::vector<uint8_t> message = FrameMessageBytes(int32_t(width), int32_t(height), 4, 0);
    const std::string rows = PatternRows(width, height, pitch);
    message.insert(message.end(), rows.begin(), rows.end());
    // The new size is taken with the first frame of it.
    text->OnFrameMessage(message.data(), int32_t(message.size()));
    ASSERT_EQ(*text->GetGeometry(), (ImageGeometry{pitch, 4, width, height}));

    ASSERT_TRUE(manager_.SaveInputStream(5));
    const std::string file = ReadFile(5);
    const int32_t n = GetInt32(file, 4);
    // The image header in the file has no field for the pitch, so the save must drop the 48
    // padding bytes of each row. If they stayed, row 1 would be read 48 bytes too early and each
    // later row would drift further.
    EXPECT_EQ(file.substr(8 + size_t(n)), StillFrameData(width, height));

    manager_.DestroyInputStream(5);
    ASSERT_TRUE(manager_.LoadInputStream(5));
    InputStream* loaded = manager_.GetInputStream(5);
    ASSERT_NE(loaded, nullptr);
    const ImageGeometry geometry = ImageGeometry::Bgra(width, height);
    // The lock asks for the packed geometry of 400 bytes a row, which is how the file stores the
    // picture.
    const uint8_t* pixels = loaded->ReadLock(geometry);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixels), geometry.ByteSize()),
        PatternRows(width, height, width * 4));
    loaded->Release(pixels);
}

TEST_F(StreamFiles, ScreenCapturesAndEmptyFramesWriteNoFile)
{
    LogWatch log;
    InputStreamImage none;
    manager_.CreateInputStream(1, false, kInputStreamScreenCapture, none);
    manager_.CreateInputStream(2, false, kInputStreamText, none);
    // A stream that has nothing to save counts as success with a warning, while id 3, which has no
    // stream, is a failure with an error.
    EXPECT_TRUE(manager_.SaveInputStream(1));
    EXPECT_TRUE(manager_.SaveInputStream(2));
    EXPECT_FALSE(manager_.SaveInputStream(3));
    EXPECT_FALSE(fs::exists(FileOf(1)));
    EXPECT_FALSE(fs::exists(FileOf(2)));
    EXPECT_EQ(log.Count("warning",
                  "InputStreamManager::SaveInputStream: saving screen captures not allowed"),
        1);
    EXPECT_EQ(log.Count("warning",
                  "InputStreamManager::SaveInputStream: cannot save input stream as frame size "
                  "not available"),
        1);
    EXPECT_EQ(
        log.Count("error", "InputStreamManager::SaveInputStream: unable to access input stream"),
        1);
}

TEST_F(StreamFiles, SaveAllWritesTheStreamsThatExistAndDeletesTheRest)
{
    // No stream has id 5, so this file stands for one left over from a stream that has since gone.
    WriteFile(5, "stale");
    AddStream(0, kInputStreamWatermark, StillFrameData(8, 8));
    AddStream(3, kInputStreamPicture, StillFrameData(8, 8));
    EXPECT_TRUE(manager_.SaveInputStreams());
    EXPECT_TRUE(fs::exists(FileOf(0)));
    EXPECT_TRUE(fs::exists(FileOf(3)));
    EXPECT_FALSE(fs::exists(FileOf(5)));
    // Counting the folder's entries also catches a stray file under some other name, such as an
    // unfinished copy left by a save.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
        fs::directory_iterator(root_.ProductFolder() / "InputStream")) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

// A stream's saved copy stands until its new one replaces it: a save of all whose write of that
// stream fails leaves its file as it was, and still removes the files of ids without a stream.
TEST_F(StreamFiles, SaveAllKeepsTheSavedCopyOfAStreamWhoseSaveFails)
{
    AddStream(3, kInputStreamText, StillFrameData(8, 8), "Logo");
    AddStream(4, kInputStreamPicture, StillFrameData(8, 8), "Badge");
    ASSERT_TRUE(manager_.SaveInputStreams());
    const std::string saved = ReadFile(3);
    // Shows that one failed write does not stop the clean-up of other ids.
    WriteFile(5, "stale");
    // A text frame of a new size still being written: the stream has no frame to read yet.
    InputStream* stream = manager_.GetInputStream(3);
    stream->SetName("Renamed");
    // The lock is held across the next save. The old frame was 8 x 8 and the new one is 16 x 16,
    // so there is no finished frame of the current size to write.
    uint8_t* pixels = stream->WriteLock(ImageGeometry::Bgra(16, 16));
    ASSERT_NE(pixels, nullptr);
    EXPECT_FALSE(manager_.SaveInputStreams());
    // The bytes are unchanged, so neither the new name nor a partial file has replaced the saved
    // copy.
    EXPECT_EQ(ReadFile(3), saved);
    EXPECT_TRUE(fs::exists(FileOf(4)));
    EXPECT_FALSE(fs::exists(FileOf(5)));
    // Completes the frame, after which the same save succeeds and the new name reaches the file.
    stream->Release(pixels);
    EXPECT_TRUE(manager_.SaveInputStreams());
    EXPECT_NE(ReadFile(3).find("Renamed"), std::string::npos);
}

// A saved picture retyped as a stream that can have no file (a screen capture; an animation,
// whose frames it lacks) keeps nothing of the picture: the save of all answers true and removes
// its file, so that no load brings the picture back.
struct NoFileCase {
    // Also the suffix of the generated test's name, so it may hold only letters and digits and
    // must differ between cases.
    const char* name;
    int32_t kind;
    // The warning the save logs for this kind, in place of an error.
    const char* line;
};

class RetypedWithoutFile : public StreamFiles, public testing::WithParamInterface<NoFileCase> { };

TEST_P(RetypedWithoutFile, LeavesNoFileOfThePicture)
{
    const NoFileCase& c = GetParam();
    AddStream(5, kInputStreamPicture, StillFrameData(8, 8), "Old");
    AddStream(6, kInputStreamPicture, StillFrameData(8, 8), "Kept");
    ASSERT_TRUE(manager_.SaveInputStreams());
    InputStream* stream = manager_.GetInputStream(5);
    // Changes the kind alone; the image behind it is still the 8 x 8 picture, which is why the
    // animation case finds no frames to save.
    stream->SetKind(c.kind);
    stream->SetName("Capture");
    // Started after the first save of all, so just the two saves below are counted.
    LogWatch log;
    EXPECT_TRUE(manager_.SaveInputStream(5));
    EXPECT_TRUE(manager_.SaveInputStreams());
    // One warning comes from the save of the single stream and one from the save of all.
    EXPECT_EQ(log.Count("warning", c.line), 2);
    EXPECT_EQ(log.Text().find("(error)"), std::string::npos) << log.Text();
    EXPECT_FALSE(fs::exists(FileOf(5)));
    EXPECT_TRUE(fs::exists(FileOf(6)));

    // With the slots empty, the load can bring back only what has a file: 6 returns and 5 does
    // not.
    manager_.DestroyAllInputStreams();
    EXPECT_TRUE(manager_.LoadInputStreams());
    EXPECT_EQ(manager_.GetInputStream(5), nullptr);
    EXPECT_NE(manager_.GetInputStream(6), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RetypedWithoutFile,
    testing::Values(NoFileCase{"ScreenCapture", kInputStreamScreenCapture,
                        "InputStreamManager::SaveInputStream: saving screen captures not allowed"},
        NoFileCase{"Animation", kInputStreamAnimation,
            "InputStreamManager::SaveInputStream: error accessing source buffer"}),
    [](const testing::TestParamInfo<NoFileCase>& info) { return info.param.name; });

// A stream whose save failed is written by the save of the unsaved streams (the stop) once its
// file can be; a stream saved already is left alone.
TEST_F(StreamFiles, AStreamWhoseSaveFailedIsWrittenWithTheUnsaved)
{
    AddStream(2, kInputStreamPicture, StillFrameData(8, 8), "Kept");
    AddStream(4, kInputStreamPicture, StillFrameData(8, 8), "Logo");
    ASSERT_TRUE(manager_.SaveInputStream(2));
    // Replaces the saved bytes with a marker. If the save of the unsaved streams wrote stream 2
    // again, the marker would be gone.
    WriteFile(2, "as it stands");
    // A folder in the file's place: no write can replace it.
    fs::create_directories(FileOf(4));
    manager_.GetInputStream(4)->SetName("Renamed");
    EXPECT_FALSE(manager_.SaveInputStream(4));
    fs::remove(FileOf(4));

    EXPECT_TRUE(manager_.SaveUnsavedInputStreams());
    EXPECT_NE(ReadFile(4).find("Renamed"), std::string::npos);
    EXPECT_EQ(ReadFile(2), "as it stands");
    // With the file removed, a further save would show itself by creating it again; the successful
    // save above must have cleared the unsaved mark.
    fs::remove(FileOf(4));
    EXPECT_TRUE(manager_.SaveUnsavedInputStreams());
    EXPECT_FALSE(fs::exists(FileOf(4))) << "saved once, the stream is no longer unsaved";
}

// Legacy header: width, height, bytes per pixel, single-frame, N; then the command and the rows.
std::string LegacyFile(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t singleFrame,
    api::APIInputStream::Type type, uint32_t rowBytes)
{
    // The legacy command carries neither an id nor a command type, so the id of the loaded stream
    // has to come from the file's name.
    api::APICommand command;
    api::APIInputStream* entry = command.add_input_streams();
    entry->set_type(type);
    entry->set_name("old");
    entry->set_description("from before");
    const std::string serialized = command.SerializeAsString();
    std::string file;
    // Five fields make a 20-byte header. There is no magic number: the first four bytes are the
    // width.
    for (int32_t value : {width, height, bytesPerPixel, singleFrame, int32_t(serialized.size())}) {
        PutInt32(file, value);
    }
    return file + serialized
        + PatternRows(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)), rowBytes);
}

// Pairs the type written in the file with the kind the loaded stream must have. The two differ for
// animations and texts, because a legacy file holds a single still image, which loads as a
// picture.
struct LegacyCase {
    api::APIInputStream::Type type;
    int32_t kind;
};

TEST_F(StreamFiles, LegacyFilesLoadAsOneImage)
{
    const LegacyCase cases[] = {
        {api::APIInputStream::WATERMARK, kInputStreamWatermark},
        {api::APIInputStream::SCREEN_CAPTURE, kInputStreamScreenCapture},
        {api::APIInputStream::ANIMATION, kInputStreamPicture},
        {api::APIInputStream::TEXT, kInputStreamPicture},
    };
    for (const LegacyCase& c : cases) {
        // Rows of 72 bytes for a width of 16 leave 8 bytes of padding after the 64 of picture.
        // Unlike the current format, a legacy load keeps that pitch, as the geometry check below
        // shows.
        WriteFile(6, LegacyFile(16, 8, 4, 1, c.type, 72));
        ASSERT_TRUE(manager_.LoadInputStream(6)) << c.type;
        InputStream* loaded = manager_.GetInputStream(6);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetKind(), c.kind);
        EXPECT_EQ(loaded->GetName(), "old");
        EXPECT_EQ(loaded->GetDescription(), "from before");
        EXPECT_TRUE(loaded->IsSingleFrame());
        // The legacy command sets no rate, yet the loaded stream must read 30.
        EXPECT_EQ(loaded->GetAnimationFps(), 30.0);
        EXPECT_EQ(*loaded->GetGeometry(), (ImageGeometry{72, 4, 16, 8}));
        // Frees slot 6 for the next case.
        manager_.DestroyInputStream(6);
    }
}

struct BadFileCase {
    const char* name;
    std::string bytes;
    // The line logged after "...: corrupt file detected " and the path; none for a silent refusal.
    const char* corruptLine;
};

// The length field is passed apart from the command, so a case can claim 4000 bytes, or none, for
// a command of another size.
std::string CurrentFile(const std::string& command, int32_t n, const std::string& frameData)
{
    std::string file;
    PutInt32(file, int32_t(InputStreamManager::kFileMagic));
    PutInt32(file, n);
    return file + command + frameData;
}

std::string WatermarkCommand()
{
    api::APICommand command;
    command.set_command_type(api::APICommand::INPUT_STREAM_CREATE);
    api::APIInputStream* entry = command.add_input_streams();
    entry->set_type(api::APIInputStream::WATERMARK);
    entry->set_id(0);
    return command.SerializeAsString();
}

// The number of pixel bytes is given apart from the size, so a case can leave rows short: 2 x 2
// needs 16 bytes and one case supplies 15.
std::string FrameDataOf(int32_t width, int32_t height, size_t pixelBytes)
{
    std::string data;
    PutInt32(data, width);
    PutInt32(data, height);
    PutInt32(data, 4);
    return data + std::string(pixelBytes, '\x22');
}

class BadFileTest : public StreamFiles, public testing::WithParamInterface<BadFileCase> { };

TEST_P(BadFileTest, IsRefusedAndTheOthersStillLoad)
{
    const BadFileCase& c = GetParam();
    const std::string command = WatermarkCommand();
    // Sound files on both sides of the bad one, a current file in slot 0 and a legacy one in slot
    // 2, show that the loop goes on after a refusal and handles both formats.
    WriteFile(0, CurrentFile(command, int32_t(command.size()), FrameDataOf(2, 2, 16)));
    WriteFile(1, c.bytes);
    WriteFile(2, LegacyFile(2, 2, 4, 0, api::APIInputStream::PICTURE, 8));

    LogWatch log;
    // One refused file makes the whole answer false even though the other two streams were loaded.
    EXPECT_FALSE(manager_.LoadInputStreams());
    EXPECT_NE(manager_.GetInputStream(0), nullptr);
    EXPECT_EQ(manager_.GetInputStream(1), nullptr);
    EXPECT_NE(manager_.GetInputStream(2), nullptr);
    EXPECT_EQ(
        log.Count("error", "InputStreamManager::LoadInputStreams: unable to load input stream 1"),
        1);
    const std::string text = log.Text();
    // Looks for the wording both formats share, so that a case expecting a silent refusal fails if
    // either loader calls its file corrupt.
    const bool corrupt = text.find("corrupt file detected " + PathText(1)) != std::string::npos;
    EXPECT_EQ(corrupt, c.corruptLine != nullptr);
    if (c.corruptLine != nullptr) {
        EXPECT_EQ(log.Count("error", std::string(c.corruptLine) + PathText(1)), 1);
    }
}

// Variables in one source file are initialised in the order they are defined, so kN has to stay
// below kCommand.
const std::string kCommand = WatermarkCommand();
const int32_t kN = int32_t(kCommand.size());
constexpr char kCurrentCorrupt[] = "InputStreamManager::LoadInputStream: corrupt file detected ";
constexpr char kLegacyCorrupt[]
    = "InputStreamManager::LoadInputStream_Legacy: corrupt file detected ";

// Most cases break one thing and keep the rest consistent, so that the refusal has a single cause.
// TooWide supplies the full 16385 x 4 = 65540 bytes, which leaves the width as its only fault, and
// LegacyTooWide does the same with 10001 x 4 = 40004. A null line means the file is refused
// without being called corrupt, as when the command length is 0 or runs past the end of the file.
INSTANTIATE_TEST_SUITE_P(InputStreamFiles, BadFileTest,
    testing::Values(BadFileCase{"Empty", "", kCurrentCorrupt},
        BadFileCase{
            "CommandLongerThanFile", CurrentFile(kCommand, 4000, FrameDataOf(2, 2, 16)), nullptr},
        BadFileCase{"NoFrameData", CurrentFile(kCommand, kN, ""), nullptr},
        BadFileCase{"ZeroLength", CurrentFile(kCommand, 0, FrameDataOf(2, 2, 16)), nullptr},
        BadFileCase{"NotACommand", CurrentFile(std::string(6, '\xFF'), 6, FrameDataOf(2, 2, 16)),
            kCurrentCorrupt},
        BadFileCase{
            "TooWide", CurrentFile(kCommand, kN, FrameDataOf(16385, 1, 65540)), kCurrentCorrupt},
        BadFileCase{
            "ZeroHeight", CurrentFile(kCommand, kN, FrameDataOf(2, 0, 16)), kCurrentCorrupt},
        BadFileCase{
            "TruncatedRows", CurrentFile(kCommand, kN, FrameDataOf(2, 2, 15)), kCurrentCorrupt},
        BadFileCase{"LegacyTooWide",
            LegacyFile(10001, 1, 4, 0, api::APIInputStream::PICTURE, 40004), nullptr},
        BadFileCase{"LegacyTwentyBytes", std::string(20, '\x01'), kLegacyCorrupt},
        BadFileCase{
            "LegacyZeroWidth", LegacyFile(0, 2, 4, 0, api::APIInputStream::PICTURE, 8), nullptr},
        BadFileCase{"LegacyThreeBytesPerPixel",
            LegacyFile(2, 2, 3, 0, api::APIInputStream::PICTURE, 6), kLegacyCorrupt},
        BadFileCase{"LegacyShortRows", LegacyFile(2, 2, 4, 0, api::APIInputStream::PICTURE, 7),
            kLegacyCorrupt}),
    [](const auto& info) { return std::string(info.param.name); });

// A current file takes the sizes the create command takes; only the legacy format keeps its
// 10000.
TEST_F(StreamFiles, CurrentFilesLoadAtTheSizesCreationAccepts)
{
    // Each side is tried just above the legacy limit and at 16384, the largest accepted;
    // BadFileTest covers 16385.
    const std::pair<uint32_t, uint32_t> sizes[] = {{10001, 2}, {2, 10001}, {16384, 1}, {1, 16384}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        AddStream(4, kInputStreamPicture, StillFrameData(width, height));
        ASSERT_TRUE(manager_.SaveInputStream(4));
        manager_.DestroyInputStream(4);
        ASSERT_TRUE(manager_.LoadInputStream(4));
        InputStream* loaded = manager_.GetInputStream(4);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(*loaded->GetGeometry(), ImageGeometry::Bgra(width, height));
        manager_.DestroyInputStream(4);
    }
}

// A text save that found no save folder does not keep later frames from asking again.
TEST_F(StreamFiles, TextSaveAsksAgainAfterTheFolderCameBack)
{
    FakeCommandManager events;
    // Counts the save requests in the queue and skips events of other types, for which the lookup
    // gives null. Nothing takes events out here, so the count is a running total.
    const auto queuedSaves = [&events] {
        int saves = 0;
        for (size_t i = 0; i < events.EventCount(); ++i) {
            const auto* event = events.QueuedEvent<InputStreamEvent>(i);
            saves += event != nullptr && event->kind == InputStreamEvent::kSave ? 1 : 0;
        }
        return saves;
    };
    InputStream* text = AddStream(6, kInputStreamText, StillFrameData(8, 8));
    // A complete 8 x 8 frame, with 8 x 8 x 4 = 256 pixel bytes.
    const std::vector<uint8_t> frame = FrameMessageBytes(8, 8, 4, 256);
    text->OnFrameMessage(frame.data(), int32_t(frame.size()));
    ASSERT_EQ(queuedSaves(), 1);

    // The save folder's place is taken by a file: no folder to save into.
    const fs::path folder = FileOf(6).parent_path();
    // The folder must go before a plain file can take its name; with that file in place the
    // manager cannot create the folder either.
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "x";
    EXPECT_FALSE(manager_.SaveInputStream(6));
    fs::remove(folder);

    text->OnFrameMessage(frame.data(), int32_t(frame.size()));
    // The first request is still counted, so 2 means the second frame queued one more. A failed
    // save that left its request marked as pending would keep the count at 1.
    EXPECT_EQ(queuedSaves(), 2);
    // The blocking file is gone but the folder was not put back, so this save also has to create
    // it.
    EXPECT_TRUE(manager_.SaveInputStream(6));
    EXPECT_TRUE(fs::exists(FileOf(6)));
}

TEST_F(StreamFiles, MissingFilesAreNoFailure)
{
    // An id without a file is skipped, whereas a file that is refused makes the same call answer
    // false.
    EXPECT_TRUE(manager_.LoadInputStreams());
    std::vector<InputStream*> streams;
    manager_.GetInputStreams(&streams);
    EXPECT_TRUE(streams.empty());
}

TEST_F(StreamFiles, DeletingRemovesTheFile)
{
    AddStream(8, kInputStreamWatermark, StillFrameData(4, 4));
    ASSERT_TRUE(manager_.SaveInputStream(8));
    // The stream is still alive here; just its file is removed.
    EXPECT_TRUE(manager_.DeleteInputStream(8));
    EXPECT_FALSE(fs::exists(FileOf(8)));
    // The stream goes next: a save racing its destruction (a text frame's) writes nothing.
    EXPECT_TRUE(manager_.SaveInputStream(8));
    EXPECT_FALSE(fs::exists(FileOf(8)));
    LogWatch log;
    // Deleting what is already gone reaches the wanted state, so it succeeds and leaves a debug
    // line rather than an error.
    EXPECT_TRUE(manager_.DeleteInputStream(8)) << "no file is left";
    EXPECT_EQ(log.Count("debug",
                  "InputStreamManager::DeleteInputStream: unable to delete file " + PathText(8)),
        1);
    // The refusal to write belongs to the old stream; a new one under the same id must not inherit
    // it.
    manager_.DestroyInputStream(8);
    AddStream(8, kInputStreamWatermark, StillFrameData(4, 4));
    ASSERT_TRUE(manager_.SaveInputStream(8));
    EXPECT_TRUE(fs::exists(FileOf(8))) << "a new stream of the id is written again";
    // Something that cannot be removed in the file's place stays.
    fs::remove(FileOf(8));
    // A folder under the file's name makes the deletion fail, which must be reported, unlike a
    // file that is missing.
    fs::create_directory(FileOf(8));
    EXPECT_FALSE(manager_.DeleteInputStream(8));
}

TEST_F(StreamFiles, StartedStreamTakesFramesFromItsChannel)
{
    // Has to come before the start, which listens on the port registered for the channel's name.
    TakeChannelPorts();
    InputStreamImage none;
    ASSERT_TRUE(manager_.CreateInputStream(11, false, kInputStreamScreenCapture, none));
    ASSERT_TRUE(manager_.StartInputStream(11, ::geteuid()));
    InputStream* stream = manager_.GetInputStream(11);
    EXPECT_EQ(stream->GetChannelName(), "com.norva.vel.OxaWebcamUtility.InputStream.11");
    // Waits for the listener, since a message sent before the port is bound could be lost.
    WaitUntilBound(ChannelRegistry::Instance().Lookup(stream->GetChannelName()));

    MessagePort sender;
    sender.SetTargetName(stream->GetChannelName());
    // A full frame of 16 x 8 x 4 = 512 pixel bytes, each 0x77.
    const std::vector<uint8_t> message = FrameMessageBytes(16, 8, 4, 16 * 8 * 4, 0x77);
    // A screen capture takes a new size after a few frames of it.
    for (int i = 0; i < 40 && stream->GetGeometry()->IsEmpty(); ++i) {
        ASSERT_TRUE(sender.Send(message.data(), int32_t(message.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(*stream->GetGeometry(), ImageGeometry::Bgra(16, 8));
    EXPECT_TRUE(manager_.StopInputStream(11));
    EXPECT_FALSE(stream->IsChannelOpen());
}

// A port another process listens on is given back, and the start listens on a fresh one of the
// pool.
TEST_F(StreamFiles, AStartOnATakenChannelPortListensOnAFreshOne)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the pool's ports need root to listen on";
    }
    TakeChannelPorts();
    InputStreamImage none;
    ASSERT_TRUE(manager_.CreateInputStream(12, false, kInputStreamScreenCapture, none));
    InputStream* stream = manager_.GetInputStream(12);
    const std::string channel = InputStream::kChannelPrefix + std::string("12");
    const int port = ChannelRegistry::Instance().Lookup(channel);
    LogWatch log;
    // Holds the port until the test ends, so the stream cannot get it back at any point.
    const TakenPort squatter(port);
    ASSERT_TRUE(squatter.Held());
    EXPECT_TRUE(manager_.StartInputStream(12, ::geteuid()));
    EXPECT_TRUE(stream->IsChannelOpen());
    const int fresh = ChannelRegistry::Instance().Lookup(channel);
    EXPECT_NE(fresh, port);
    EXPECT_GE(fresh, ChannelRegistry::kFirstPoolPort);
    EXPECT_EQ(log.Count("warning",
                  "OpenChannel: port " + std::to_string(port)
                      + " of input stream 12's channel is taken; it is given up"),
        1);
    // Trying to take the new port proves that something really listens on it; this must come
    // before the stop, which closes the channel.
    const TakenPort probe(fresh);
    EXPECT_FALSE(probe.Held());
    EXPECT_TRUE(manager_.StopInputStream(12));
    // The registry outlives this test, so the assignment is given back for later ones.
    ChannelRegistry::Instance().Release(channel);
}

// Saves of a text stream run on the event sender's thread while the command thread destroys and
// re-creates it; a save must never read a stream that is gone.
TEST_F(StreamFiles, SavesRaceDestruction)
{
    std::atomic<bool> stop{false};
    std::thread saver([&] {
        while (!stop.load()) {
            // The result is ignored because both outcomes are right: the stream may or may not
            // exist at that moment. The test is about the access itself, which a memory or thread
            // checker can judge best.
            manager_.SaveInputStream(3);
        }
    });
    // Only this thread creates and destroys, so the slot is free at each pass and AddStream's
    // creation must succeed.
    for (int i = 0; i < 200; ++i) {
        AddStream(3, kInputStreamWatermark, StillFrameData(32, 32));
        manager_.DestroyInputStream(3);
    }
    // The flag is set before the join, or the saver would never leave its loop; the join comes
    // before the flag and the manager it uses go out of scope.
    stop.store(true);
    saver.join();
}

}  // namespace
