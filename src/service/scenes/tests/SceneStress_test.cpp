#include "SceneTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Command-thread edits, the picture thread, a streamer and a source changing its frame size,
// all against a scene rendering at 60 fps: the edit, build and render locks keep them apart
// (run under ThreadSanitizer in CI).
TEST_F(SceneTest, EditsRunBesideRenderingRecompilingAndReaders)
{
    ServiceSettings::StreamFps = 60;
    FakeSource camera(SourceType::Camera, 1280, 720, 0xFF00FF00u);
    camera.id = "camera";
    FakeSource picture(SourceType::InputStream, 640, 480, 0xFFFF0000u);
    picture.id = "picture";
    scene_.SetId(SceneTestRoot::UniqueSceneId());
    ASSERT_TRUE(scene_.AddSource(&camera, Spec(5), true, true));
    scene_.userCount = 1;
    scene_.Start();

    std::atomic<bool> done{false};
    std::thread picturesThread([&] {
        for (int32_t v = 0; !done.load(); v = (v + 7) % 100) {
            scene_.SetPictureValues({v, -v, v / 2, v * 3});
            scene_.UpdatePictureSettings();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::thread readerThread([&] {
        uint64_t seen = 0;
        while (!done.load()) {
            scene_.LendFrame([&](const StreamFrame& frame) {
                seen += frame.rows[0];
                return true;
            });
            scene_.GetLastSourceStatus();
            scene_.HasWirelessCamera();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread resizeThread([&] {
        for (int i = 0; !done.load(); ++i) {
            camera.SetFrame(i % 2 == 0 ? 1920 : 1280, i % 2 == 0 ? 1080 : 720, 0xFF00FF00u);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });

    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(scene_.AddSource(&picture, Spec(round % 4), true, true));
        scene_.SourceFitToWindow(round % 4);
        scene_.SourceHalfSize(5);
        scene_.EnableCropMode(round % 3 == 0, 5);
        const std::vector<int32_t> order{6, 5};
        scene_.RearrangeZorder(&order, true);
        const std::vector<int32_t> back{5, round % 4};
        scene_.RearrangeZorder(&back, true);
        scene_.RemoveSource(round % 4);
        scene_.ResizeOutput();
    }
    done = true;
    picturesThread.join();
    readerThread.join();
    resizeThread.join();
    scene_.Stop();
    ServiceSettings::StreamFps = 30;
    EXPECT_EQ(scene_.CountSources(), 1);
    EXPECT_EQ(Slots()[5], "camera");
}

}  // namespace

namespace {

// A camera of its own thread: each new frame is put in place and announced to the scenes that
// follow it, as a camera's delivery thread does.
class AnnouncingCamera {
public:
    AnnouncingCamera()
        : thread_([this] {
            for (uint32_t n = 0; !done_.load(); ++n) {
                source.SetFrame(320, 180, 0xFF000000u | (n * 0x010203u & 0xFFFFFFu));
                source.Arrivals().Announce();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    { }
    ~AnnouncingCamera()
    {
        done_ = true;
        thread_.join();
    }

    FakeSource source{SourceType::Camera, 320, 180};

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

FrameModifierSpec* Layer(int32_t z)
{
    auto* spec = new FrameModifierSpec;
    spec->zOrder = z;
    return spec;
}

// A scene of its own id and frame channel, sized like a small stream.
void Open(Scene& scene, int32_t id)
{
    scene.SetId(id);
    scene.Output().SetGeometry(ImageGeometry::Bgra(320, 180));
    scene.ResizeOutput();
}

// Scenes that follow a camera come and go, are rebuilt and resized while its frames are told
// to them; a scene goes while the camera may be waking its render thread.
TEST(SceneFollowStressTest, ScenesFollowingACameraComeAndGoWhileItAnnouncesFrames)
{
    SceneTestRoot::Ready ready;
    HeadlessMode::SetHeadless(false);
    ServiceSettings::StreamFps = 60;
    const int32_t id = SceneTestRoot::UniqueSceneId();
    {
        AnnouncingCamera camera;
        FakeSource picture(SourceType::InputStream, 160, 120, 0xFFFF0000u);
        for (int round = 0; round < 40; ++round) {
            auto scene = std::make_unique<Scene>();
            Open(*scene, id);
            ASSERT_TRUE(scene->AddSource(&camera.source, Layer(0), true, true));
            scene->userCount = 1;
            if (round % 2 == 0) {
                scene->Start();
            }
            ASSERT_TRUE(scene->AddSource(&picture, Layer(1), true, true));
            scene->RemoveSource(0);
            ASSERT_TRUE(scene->AddSource(&camera.source, Layer(2), true, true));
            ASSERT_TRUE(scene->InitPipeline());
            if (round % 3 == 0) {
                scene->ResizeOutput();
            }
            if (round % 4 == 0) {
                scene->Stop();
            }
        }
    }
    ServiceSettings::StreamFps = 30;
    SceneTestRoot::RemoveFrameChannel(id);
}

// A scene drawing a camera straight into its channel's slots while another scene shows it and a
// reader lends its frames, with crop mode and resizes in between.
TEST(SceneFollowStressTest, ASceneShownInAnotherDrawsIntoItsChannel)
{
    SceneTestRoot::Ready ready;
    HeadlessMode::SetHeadless(false);
    ServiceSettings::StreamFps = 60;
    const int32_t innerId = SceneTestRoot::UniqueSceneId();
    const int32_t outerId = innerId + 100000;
    {
        AnnouncingCamera camera;
        Scene inner;
        Open(inner, innerId);
        ASSERT_TRUE(inner.AddSource(&camera.source, Layer(0), true, true));
        inner.userCount = 1;
        Scene outer;
        Open(outer, outerId);
        ASSERT_TRUE(outer.AddSource(&inner, Layer(0), true, true));
        outer.userCount = 1;
        inner.Start();
        outer.Start();
        std::atomic<bool> done{false};
        std::thread reader([&] {
            uint64_t seen = 0;
            while (!done.load()) {
                inner.LendFrame([&](const StreamFrame& frame) {
                    seen += frame.rows[0];
                    return true;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int round = 0; round < 30; ++round) {
            inner.EnableCropMode(round % 5 == 0, 0);
            if (round % 7 == 3) {
                inner.ResizeOutput();
            }
            ASSERT_TRUE(outer.InitPipeline());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        done = true;
        reader.join();
        outer.Stop();
        inner.Stop();
    }
    ServiceSettings::StreamFps = 30;
    SceneTestRoot::RemoveFrameChannel(innerId);
    SceneTestRoot::RemoveFrameChannel(outerId);
}

}  // namespace
