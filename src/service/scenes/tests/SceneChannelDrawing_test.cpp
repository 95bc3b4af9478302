#include "SceneTestSupport.h"
#include "common/framechannel/SharedMemReader.h"
#include "quor/SourcePlacement.h"

#include <cstring>
#include <vector>

// A scene draws its frames straight into the slots of its frame channel and redraws in each
// only what changes from frame to frame. Whatever happened to the scene, every frame it
// publishes must be the frame a scene in the same state draws from nothing.
namespace {

constexpr uint32_t kCameraWidth = 320;
constexpr uint32_t kCameraHeight = 180;

// What the scene shows; the scene under test and the fresh scenes are set up from it alike.
struct Showing {
    ImageGeometry geometry = ImageGeometry::Bgra(640, 360);
    Quor::NormalizedRect cameraTarget{0.5, 0.0, 0.5, 0.5};
    Scene::PictureValues picture;
    bool cropMode = false;
};

uint32_t CameraColour(int frame)
{
    return 0xFF000000u | ((0x0B1D07u * static_cast<uint32_t>(frame + 1)) & 0xFFFFFFu);
}

// The newest frame in a scene's channel.
std::vector<uint8_t> NewestFrame(int32_t sceneId)
{
    SharedMemReader reader;
    if (!reader.Open(sceneId) || reader.FrameNumber() < 0) {
        ADD_FAILURE() << "no frame in the channel of scene " << sceneId;
        return {};
    }
    std::vector<uint8_t> frame(static_cast<size_t>(reader.FrameSize()));
    EXPECT_TRUE(reader.CopyFrame(reader.FrameNumber(), frame.data(), frame.size()));
    return frame;
}

// The scene's output as its readers (the scenes that show it, the crop overlay) get it.
std::vector<uint8_t> OutputFrame(Scene& scene)
{
    const ImageGeometry g = *scene.GetGeometry();
    const uint8_t* pixels = scene.ReadLock(g);
    if (pixels == nullptr) {
        ADD_FAILURE() << "no output frame";
        return {};
    }
    std::vector<uint8_t> frame(pixels, pixels + g.ByteSize());
    scene.Release(pixels);
    return frame;
}

// Where two frames first differ, for the failure message.
std::string FirstDifference(
    const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const ImageGeometry& g)
{
    if (a.size() != b.size()) {
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 4) != 0) {
            const size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % g.width) + ", "
                + std::to_string(pixel / g.width) + ")";
        }
    }
    return "none";
}

class SceneChannelDrawingTest : public testing::Test {
protected:
    SceneChannelDrawingTest() { HeadlessMode::SetHeadless(false); }
    ~SceneChannelDrawingTest() override
    {
        SceneTestRoot::RemoveFrameChannel(kSceneId);
        SceneTestRoot::RemoveFrameChannel(kFreshId);
    }

    // The camera in slot 0, cropped to its centre so that crop mode has parts to tint, and the
    // picture in slot 1 at the bottom left.
    void Build(Scene& scene, int32_t id)
    {
        scene.SetId(id);
        scene.Output().SetGeometry(setup_.geometry);
        scene.ResizeOutput();
        ASSERT_TRUE(scene.AddSource(&camera_, Spec(0), true, false));
        ASSERT_TRUE(scene.AddSource(&picture_, Spec(1), true, false));
        Place(scene);
        scene.SetPictureValues(setup_.picture);
        ASSERT_TRUE(scene.InitPipeline());
        if (setup_.cropMode) {
            scene.EnableCropMode(true, 0);
        }
    }

    void Place(Scene& scene)
    {
        Quor::SourcePlacement camera = Whole(kCameraWidth, kCameraHeight);
        camera.SetTarget(setup_.cameraTarget);
        scene.GetLayout(0)->SetPlacement(Quor::CropPlacement(camera, {0.25, 0.25, 0.5, 0.5}));
        Quor::SourcePlacement picture = Whole(160, 120);
        picture.SetTarget({0.0, 0.6, 0.25, 0.4});
        scene.GetLayout(1)->SetPlacement(picture);
    }

    // Brings the scene under test from the setup it has to the next, by the least a user's
    // change would do, so that nothing redraws more than that change does.
    void Change(const Showing& next)
    {
        const Showing before = setup_;
        setup_ = next;
        if (!(next.geometry == before.geometry)) {
            scene_.Output().SetGeometry(next.geometry);
            scene_.ResizeOutput();
        }
        if (!(next.geometry == before.geometry) || next.cameraTarget.x != before.cameraTarget.x
            || next.cameraTarget.y != before.cameraTarget.y) {
            Place(scene_);
            ASSERT_TRUE(scene_.InitPipeline());
        }
        if (!(next.picture == before.picture)) {
            scene_.SetPictureValues(next.picture);
            scene_.UpdatePictureSettings();
        }
        if (next.cropMode != before.cropMode) {
            scene_.EnableCropMode(next.cropMode, 0);
        }
    }

    // The frame a scene in the present setup draws first.
    std::vector<uint8_t> FromNothing()
    {
        Scene fresh;
        Build(fresh, kFreshId);
        fresh.RenderFrame();
        return NewestFrame(kFreshId);
    }

    static Quor::SourcePlacement Whole(uint32_t width, uint32_t height)
    {
        Quor::SourcePlacement p;
        p.cropWidth = width;
        p.cropHeight = height;
        p.geometry = ImageGeometry::Bgra(width, height);
        return p;
    }

    static FrameModifierSpec* Spec(int32_t z)
    {
        auto* spec = new FrameModifierSpec;
        spec->zOrder = z;
        return spec;
    }

    const int32_t kSceneId = SceneTestRoot::UniqueSceneId();
    const int32_t kFreshId = SceneTestRoot::UniqueSceneId() + 100000;
    SceneTestRoot::Ready rootReady_;
    FakeSource camera_{SourceType::Camera, kCameraWidth, kCameraHeight};
    FakeSource picture_{SourceType::InputStream, 160, 120, 0xFF2040A0u};
    Showing setup_;
    Scene scene_;
};

struct Step {
    int frame;
    const char* change;
    void (*apply)(Showing&);
};

// Each change comes with more than ten frames after it, so every slot of the ring is drawn
// into again; crop mode comes once every slot holds a frame drawn since the last full redraw.
const Step kSteps[] = {
    {5, "brighter picture", [](Showing& s) { s.picture.brightness = 40; }},
    {17, "crop mode on", [](Showing& s) { s.cropMode = true; }},
    {20, "crop mode off", [](Showing& s) { s.cropMode = false; }},
    {33, "camera moved",
        [](Showing& s) {
            s.cameraTarget = {0.0, 0.5, 0.5, 0.5};
        }},
    {46, "smaller frame", [](Showing& s) { s.geometry = ImageGeometry::Bgra(480, 270); }},
    {59, "camera moved back",
        [](Showing& s) {
            s.cameraTarget = {0.5, 0.0, 0.5, 0.5};
        }},
};
constexpr int kFrames = 72;

TEST_F(SceneChannelDrawingTest, EveryPublishedFrameIsTheFrameDrawnFromNothing)
{
    Build(scene_, kSceneId);
    const char* lastChange = "none";
    for (int frame = 0; frame < kFrames; ++frame) {
        for (const Step& step : kSteps) {
            if (step.frame == frame) {
                Showing next = setup_;
                step.apply(next);
                Change(next);
                lastChange = step.change;
            }
        }
        camera_.SetFrame(kCameraWidth, kCameraHeight, CameraColour(frame));
        ASSERT_TRUE(scene_.RenderFrame());
        const std::vector<uint8_t> published = NewestFrame(kSceneId);
        const std::vector<uint8_t> expected = FromNothing();
        ASSERT_TRUE(published == expected)
            << "frame " << frame << " after " << lastChange << ": first difference at "
            << FirstDifference(published, expected, setup_.geometry);
        // Now and then a reader of the output asks for the frame as well.
        if (frame % 4 == 1 && !setup_.cropMode) {
            ASSERT_TRUE(OutputFrame(scene_) == published) << "frame " << frame;
        }
    }
}

TEST_F(SceneChannelDrawingTest, ASceneShowingTheSceneShowsItsNewestFrame)
{
    Build(scene_, kSceneId);
    Scene outer;
    outer.SetId(kFreshId);
    outer.Output().SetGeometry(setup_.geometry);
    outer.ResizeOutput();
    ASSERT_TRUE(outer.AddSource(&scene_, Spec(0), true, false));
    Quor::SourcePlacement whole = Whole(setup_.geometry.width, setup_.geometry.height);
    whole.SetTarget({0.0, 0.0, 1.0, 1.0});
    outer.GetLayout(0)->SetPlacement(whole);
    ASSERT_TRUE(outer.InitPipeline());
    for (int frame = 0; frame < 24; ++frame) {
        camera_.SetFrame(kCameraWidth, kCameraHeight, CameraColour(frame));
        ASSERT_TRUE(scene_.RenderFrame());
        ASSERT_TRUE(outer.RenderFrame());
        const std::vector<uint8_t> shown = NewestFrame(kFreshId);
        ASSERT_TRUE(shown == NewestFrame(kSceneId))
            << "frame " << frame << ": first difference at "
            << FirstDifference(shown, NewestFrame(kSceneId), setup_.geometry);
    }
}

}  // namespace
