/*
 * Runs the camera in a filter graph and compares the samples it delivers with the scene that a
 * fake service assigns to it. A scene thread publishes pictures, the camera turns them into
 * samples, and a grabber passes each sample to a collector, which copies it and blocks or ends the
 * stream according to how many the test has asked for. A test assigns the scene, makes the camera,
 * connects it with a chosen type, runs the graph and then collects. Teardown has to release a
 * waiting collector before it stops the graph.
 */
#include "frontends/dshow-filter/tests/CameraFixture.h"
#include "frontends/dshow-filter/tests/ReferenceI420.h"
#include "frontends/streamclient/testsupport/SceneWriter.h"
#include "platform/dshow/DShowResults.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/SampleGrabberPin.h"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

// A copy of one sample, taken while the grabber's callback still holds it, so tests can read it
// after the buffer has been reused. The start and end mean something only when stamped is true.
struct Delivered {
    bool stamped = false;
    int64_t start = 0;
    int64_t end = 0;
    bool sync = false;
    bool discontinuity = false;
    std::vector<uint8_t> bytes;
};

// Keeps every sample the camera delivers until it has the number asked for.
class Collector {
public:
    HRESULT Take(IMediaSample* sample)
    {
        Delivered delivered;
        // Only S_OK counts as stamped; a sample with a start but no end gives another success
        // code.
        delivered.stamped = sample->GetTime(&delivered.start, &delivered.end) == S_OK;
        delivered.sync = sample->IsSyncPoint() == S_OK;
        delivered.discontinuity = sample->IsDiscontinuity() == S_OK;
        uint8_t* bytes = nullptr;
        sample->GetPointer(&bytes);
        delivered.bytes.assign(bytes, bytes + sample->GetActualDataLength());
        std::unique_lock<std::mutex> lock(mutex_);
        // A sample that comes before the test asks for more waits for the asking: a refused
        // sample ends the stream, which a test slower than the camera must not cause.
        arrived_.wait_for(
            lock, std::chrono::seconds(20), [&] { return closed_ || samples_.size() < wanted_; });
        // Reached with the collector closed, or after 20 seconds in which nobody asked for more.
        if (closed_ || samples_.size() >= wanted_) {
            return S_FALSE;
        }
        samples_.push_back(std::move(delivered));
        arrived_.notify_all();
        // The sample that completes the number is kept and also ends the stream: of 30 wanted, 29
        // return S_OK and the last S_FALSE. To collect again, a test has to stop and run the graph
        // first.
        return samples_.size() >= wanted_ ? S_FALSE : S_OK;
    }

    // Takes count more samples; the ones it got.
    std::vector<Delivered> Expect(std::size_t count)
    {
        // Clearing and raising the number happen under one lock, so a waiting Take sees both at
        // once. On a timeout fewer samples come back, so callers assert the size before they
        // index.
        std::unique_lock<std::mutex> lock(mutex_);
        samples_.clear();
        wanted_ = count;
        arrived_.notify_all();
        arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return samples_.size() >= count; });
        return samples_;
    }

    // Refuses every later sample, so that a stream nobody reads can stop.
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        arrived_.notify_all();
    }

private:
    bool closed_ = false;
    // Guards closed_, wanted_ and samples_, which the test and the streaming thread share.
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Starts at zero, so the first sample waits in Take until a test calls Expect.
    std::size_t wanted_ = 0;
    std::vector<Delivered> samples_;
};

// A scene the fake service assigns, whose render thread publishes the same picture at 100 Hz.
class RunningScene {
public:
    RunningScene(int32_t width, int32_t height, std::vector<uint8_t> picture)
        : writer_(0, width, height)
        , picture_(std::move(picture))
        , thread_([this] {
            while (!stop_) {
                writer_.WriteFrame(picture_);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    { }
    ~RunningScene()
    {
        // The thread must be joined before the writer and the picture it uses are destroyed;
        // destroying a thread that is still joinable would end the process.
        stop_ = true;
        thread_.join();
    }

private:
    SceneWriter writer_;
    std::vector<uint8_t> picture_;
    std::atomic<bool> stop_{false};
    // Declared last so that it starts after stop_, the writer and the picture are ready.
    std::thread thread_;
};

std::vector<uint8_t> Pattern(int32_t width, int32_t height)
{
    std::vector<uint8_t> picture(static_cast<std::size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &picture[(static_cast<std::size_t>(y) * width + x) * 4];
            // The values wrap at 256: at x = 63 the first byte is 441 - 256 = 185. In a 64 x 36
            // picture the first byte differs for each x and the second for each y within a column,
            // so no two pixels are equal and a shifted or flipped image shows up.
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 5 + x);
            p[2] = static_cast<uint8_t>(255 - x * 3);
            p[3] = 255;
        }
    }
    return picture;
}

class PushPinStreamingTest : public CameraFixture {
protected:
    ~PushPinStreamingTest() override
    {
        // Close comes first: a Take that waits for the test could otherwise hold up Stop for as
        // long as 20 seconds.
        collector_.Close();
        // A graph that is not null means a live connection, so filter_ and grabber_ must still be
        // valid here. A test that tears down by itself sets graph_ to null.
        if (graph_ != nullptr) {
            graph_->Stop();
            IPin* pin = nullptr;
            filter_->FindPin(L"Capture", &pin);
            pin->Disconnect();
            pin->Release();
            grabber_->Disconnect();
            grabber_->Release();
            graph_->Release();
        }
    }

    // Connects the camera's pin with the type to a grabber in a graph.
    HRESULT Connect(const CMediaType& type)
    {
        // Overwrites graph_ and grabber_, so an earlier connection has to be torn down before the
        // next call.
        graph_ = FilterGraph::Create();
        graph_->AddFilter(filter_, L"camera");
        // The callback uses this fixture's collector, so the grabber has to be disconnected before
        // the fixture is gone.
        grabber_ = SampleGrabberPin::Create(
            [this](IMediaSample* sample) { return collector_.Take(sample); });
        IPin* pin = nullptr;
        filter_->FindPin(L"Capture", &pin);
        const HRESULT result = graph_->ConnectDirect(pin, grabber_, &type);
        pin->Release();
        return result;
    }

    CMediaType OfferedType(int32_t position, int32_t width = 0, int32_t height = 0)
    {
        CMediaType type;
        pin_->GetMediaType(position, &type);
        if (width > 0) {
            VideoInfo& info = *reinterpret_cast<VideoInfo*>(type.Format());
            info.header.bitmap.width = width;
            info.header.bitmap.height = height;
            // The image size has to follow the new width and height, or it would still describe
            // the offered picture. The height is used only when a width is given.
            info.header.bitmap.sizeImage = static_cast<uint32_t>(BitmapSize(info.header.bitmap));
        }
        return type;
    }

    FilterGraph* graph_ = nullptr;
    SampleGrabberPin* grabber_ = nullptr;
    Collector collector_;
};

TEST_F(PushPinStreamingTest, SamplesCarryTheSceneInI420WithTheirFlags)
{
    const std::vector<uint8_t> picture = Pattern(64, 36);
    service_.AssignScene(0);
    RunningScene scene(64, 36, picture);
    MakeCamera(64, 36);
    ASSERT_EQ(Connect(OfferedType(0)), S_OK);
    const std::vector<uint8_t> expected = ReferenceI420(picture, 64, 36);

    ASSERT_EQ(graph_->Run(), S_OK);
    std::vector<Delivered> samples = collector_.Expect(30);
    ASSERT_EQ(samples.size(), 30u);
    // The first samples may come before the scene is open; from the scene on every sample is it.
    EXPECT_EQ(samples.back().bytes, expected);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_TRUE(samples[i].stamped);
        EXPECT_TRUE(samples[i].sync);
        EXPECT_EQ(samples[i].discontinuity, i == 0) << i;
        EXPECT_LT(samples[i].start, samples[i].end);
        if (i > 0) {
            // Ends must strictly rise from sample to sample; the starts are only checked against
            // their own ends.
            EXPECT_GT(samples[i].end, samples[i - 1].end);
        }
    }
    // The collector ended the stream with the 30th sample, so a stop and a new run are needed
    // before more can come.
    ASSERT_EQ(graph_->Stop(), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
    // Streaming again registers the camera again, and its first sample is a discontinuity.
    samples = collector_.Expect(30);
    ASSERT_EQ(samples.size(), 30u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].discontinuity, i == 0) << i;
    }
    EXPECT_EQ(samples.back().bytes, expected);
}

TEST_F(PushPinStreamingTest, RgbConnectionsGetBottomUpRgb)
{
    const std::vector<uint8_t> picture = Pattern(64, 36);
    service_.AssignScene(0);
    RunningScene scene(64, 36, picture);
    MakeCamera(64, 36);
    ASSERT_EQ(Connect(OfferedType(3)), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
    // An application that reads the caps while streaming moves the pin's current type, but the
    // connection keeps its format.
    for (int32_t index = 0; index < 7; ++index) {
        CMediaType* type = nullptr;
        VideoStreamConfigCaps caps{};
        ASSERT_EQ(config_->GetStreamCaps(index, &type, reinterpret_cast<uint8_t*>(&caps)), S_OK);
        DeleteMediaType(type);
    }
    // Asked for only after the caps were read; until then a delivered sample waits in the
    // collector.
    const std::vector<Delivered> samples = collector_.Expect(8);
    ASSERT_EQ(samples.size(), 8u);
    const std::vector<uint8_t>& rgb = samples.back().bytes;
    ASSERT_EQ(rgb.size(), 64u * 3 * 36);
    for (int32_t y = 0; y < 36; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* in = &picture[(y * 64 + x) * 4];
            // Rows are stored bottom-up: picture row 0 lands in output row 35, at byte 35 x 192 =
            // 6720. A row of 64 x 3 = 192 bytes is already a multiple of four and needs no
            // padding, and the picture's fourth byte is dropped.
            const uint8_t* out = &rgb[(35 - y) * 192 + x * 3];
            ASSERT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(in, in + 3))
                << x << "," << y;
        }
    }
}

TEST_F(PushPinStreamingTest, StretchedSizesAreScaledIntoTheirSamples)
{
    service_.AssignScene(0);
    RunningScene scene(64, 36, std::vector<uint8_t>(64 * 36 * 4, 255));
    struct Case {
        int32_t position;
        int32_t width, height;
        std::size_t size;
    };
    // RGB rows are padded to four bytes: 101 pixels of RGB24 take 303 bytes and become 304, 3
    // pixels of RGB565 take 6 and become 8, 5 of RGB8 become 8. I420 has no padding: 33 x 17 gives
    // 561 + 2 x 153 = 867.
    const Case cases[] = {
        // Odd sizes get chroma planes of the halves rounded up.
        {0, 33, 17, 33 * 17 + 2 * 17 * 9},
        {0, 1280, 720, 1280 * 720 * 3 / 2},
        {2, 7, 3, 7 * 4 * 3},
        {3, 101, 5, 304 * 5},
        {4, 3, 9, 8 * 9},
        {6, 5, 5, 8 * 5},
    };
    for (const Case& c : cases) {
        MakeCamera(64, 36);
        ASSERT_EQ(Connect(OfferedType(c.position, c.width, c.height)), S_OK);
        ASSERT_EQ(graph_->Run(), S_OK);
        const std::vector<Delivered> samples = collector_.Expect(3);
        ASSERT_EQ(samples.size(), 3u);
        EXPECT_EQ(samples.back().bytes.size(), c.size) << c.width << "x" << c.height;
        if (c.position == 0) {
            // A white frame stays white when it is scaled: Y 235 everywhere.
            EXPECT_EQ(samples.back().bytes[0], 235);
            // The last luma byte, at index 560 for 33 x 17, just before the chroma planes.
            EXPECT_EQ(samples.back().bytes[c.width * c.height - 1], 235);
        }
        // Each case makes its own camera, so everything is taken down here in the destructor's
        // order. Setting graph_ to null keeps the destructor from doing it again.
        graph_->Stop();
        IPin* pin = nullptr;
        filter_->FindPin(L"Capture", &pin);
        pin->Disconnect();
        pin->Release();
        grabber_->Disconnect();
        grabber_->Release();
        graph_->Release();
        graph_ = nullptr;
        config_->Release();
        config_ = nullptr;
        filter_->Release();
        filter_ = nullptr;
    }
}

TEST_F(PushPinStreamingTest, ASampleNeverFilledIsBlackAndUnstamped)
{
    // The scene exists but has not written a frame yet.
    service_.AssignScene(0);
    SceneWriter scene(0, 64, 36);
    MakeCamera(64, 36);
    ASSERT_EQ(Connect(OfferedType(0)), S_OK);
    // Pausing registers the camera; it runs once the scene is open.
    ASSERT_EQ(graph_->Pause(), S_OK);
    // Running too early would test a camera without a scene, so the test waits for the request and
    // the client channel, then allows 100 ms for the scene to open.
    ASSERT_TRUE(service_.WaitFor(FakeService::APICommand::STREAM_REQUEST_CREATE, 1));
    service_.WaitForClientChannel();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(graph_->Run(), S_OK);
    const std::vector<Delivered> samples = collector_.Expect(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_FALSE(samples[0].stamped);
    EXPECT_FALSE(samples[0].discontinuity);
    // Black in I420 is luma 16 with chroma 128: 2304 bytes of 16 followed by 1152 bytes of 128.
    std::vector<uint8_t> black(64 * 36 * 3 / 2, 128);
    std::fill_n(black.begin(), 64 * 36, 16);
    EXPECT_EQ(samples[0].bytes, black);
}

TEST_F(PushPinStreamingTest, PausedLiveSourceCannotCue)
{
    MakeCamera(64, 36);
    ASSERT_EQ(Connect(OfferedType(0)), S_OK);
    // Starts with a value the stopped filter must not report, so the call has to write the state.
    FilterState state = FilterState::Running;
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Stopped);
    ASSERT_EQ(graph_->Pause(), S_OK);
    // A success code: the state is still filled in, but it says that a paused live source delivers
    // no sample to cue with.
    EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, FilterState::Paused);
    // Nobody collects here, so a sample may wait in Take until the destructor closes the
    // collector.
    ASSERT_EQ(graph_->Run(), S_OK);
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(filter_->GetState(0, nullptr), E_POINTER);
}

}  // namespace
