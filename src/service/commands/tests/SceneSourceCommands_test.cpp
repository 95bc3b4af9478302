/*
 * Exercises the commands that edit a source already placed in a scene, comparing the reply's
 * description of it with the placement or effect held by the scene's slot. One fixture puts an
 * input stream at z-order 4 of scene 1 for flips, fitting, crops, moves and hiding; the other
 * spreads two cameras over two scenes that compete for one background effect. Commands go through
 * Answer, and Slot reads the resulting state back. Where a test sends several commands their order
 * matters, since an edit starts from what the one before it left.
 */
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/sources/FrameSourceModifier.h"

#include <limits>

namespace {

// Starts with input stream 0 in slot 4 of scene 1. The set-up uses EXPECT, so a failed step is
// reported but the test body still runs.
class SceneSourceCommandsTest : public CommandsTest {
protected:
    SceneSourceCommandsTest()
    {
        EXPECT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
        EXPECT_EQ(CreatePicture(0).response_code(), api::APIResponse::SUCCESS);
        EXPECT_EQ(AddStream(1, 0, 4).response_code(), api::APIResponse::SUCCESS);
    }

    // Targets scene 1. The default z-order is the occupied slot; a test passes another one to
    // reach an empty slot.
    api::APIResponse Edit(api::APICommand::CommandType type, int32_t z = 4)
    {
        return Answer(SceneCommand(type, 1, z));
    }

    // Returns a copy, so a value taken before a command can be compared with one taken after it.
    // Slot 4 must still hold the stream, as the pointer is used unchecked.
    Quor::SourcePlacement Placement() { return Slot(1, 4)->GetPlacement(); }
};

TEST_F(SceneSourceCommandsTest, FlipsAreReportedAsRotationAndFlip)
{
    const api::APIResponse h = Edit(api::APICommand::SCENE_SOURCE_FLIP_H);
    ASSERT_EQ(h.response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(h.input_streams_size(), 1);
    EXPECT_EQ(h.input_streams(0).id(), 0);
    EXPECT_EQ(h.input_streams(0).frame_modifier().rotation().type(), api::APIFrameRotation::DEG0);
    EXPECT_EQ(h.input_streams(0).frame_modifier().flip().type(), api::APIFrameFlip::HORIZONTAL);

    // Works on the already mirrored stream, so the two flips add up. Together they equal a half
    // turn, yet the reply is expected to say DEG0 with BOTH instead of a rotation, while the
    // placement stores the result as orientation 2.
    const api::APIResponse v = Edit(api::APICommand::SCENE_SOURCE_FLIP_V);
    EXPECT_EQ(v.input_streams(0).frame_modifier().rotation().type(), api::APIFrameRotation::DEG0);
    EXPECT_EQ(v.input_streams(0).frame_modifier().flip().type(), api::APIFrameFlip::BOTH);
    EXPECT_EQ(Placement().orientation, 2);
}

TEST_F(SceneSourceCommandsTest, AnUncroppedSourceReportsItsTargetAsLayout)
{
    // Held by value: the reply is a temporary, and a reference into it would dangle after this
    // statement.
    const api::APIFrameModifier m
        = Edit(api::APICommand::SCENE_SOURCE_FIT_TO_WINDOW).input_streams(0).frame_modifier();
    // Without a crop, the box of the whole frame (layout) and the box of its visible part (crop)
    // are the same, corner by corner.
    EXPECT_DOUBLE_EQ(m.layout().x0(), m.crop().tx0());
    EXPECT_DOUBLE_EQ(m.layout().y0(), m.crop().ty0());
    EXPECT_DOUBLE_EQ(m.layout().x1(), m.crop().tx1());
    EXPECT_DOUBLE_EQ(m.layout().y1(), m.crop().ty1());
    // The full picture size, the same 64 by 36 that a crop over the whole scene leaves in the next
    // test.
    EXPECT_EQ(m.crop().width(), 64);
    EXPECT_EQ(m.crop().height(), 36);
    EXPECT_FALSE(m.layout().has_fit_option());
    EXPECT_FALSE(m.has_regionid());
    EXPECT_TRUE(m.show());
}

TEST_F(SceneSourceCommandsTest, CropCornersAreClampedToTheScene)
{
    api::APICommand command = SceneCommand(api::APICommand::SCENE_SOURCE_CROP, 1, 4);
    api::APIScene& scene = *command.mutable_scenes(0);
    // Half a scene beyond the edges on both sides. The reply must be a success with the whole
    // picture, so finite corners out of range are pulled in to 0 and 1, not refused.
    scene.set_source_crop_x0(-0.5);
    scene.set_source_crop_y0(-0.5);
    scene.set_source_crop_x1(1.5);
    scene.set_source_crop_y1(1.5);
    const api::APIResponse reply = Answer(command);
    ASSERT_EQ(reply.response_code(), api::APIResponse::SUCCESS);
    const api::APIFrameCrop& crop = reply.input_streams(0).frame_modifier().crop();
    // The whole scene as crop keeps the whole fitted picture.
    EXPECT_EQ(crop.width(), 64);
    EXPECT_EQ(crop.height(), 36);
    EXPECT_GE(crop.tx0(), 0.0);
    EXPECT_LE(crop.tx1(), 1.0);

    // Clamping x1 from 2.0 to 1.0 leaves the right half of the scene: 0.5 of the 64 pixels is 32,
    // starting at 0.5. All four corners are set again because the command still carries those of
    // the first crop.
    scene.set_source_crop_x0(0.5);
    scene.set_source_crop_y0(0.0);
    scene.set_source_crop_x1(2.0);
    scene.set_source_crop_y1(1.0);
    const api::APIFrameModifier half = Answer(command).input_streams(0).frame_modifier();
    EXPECT_EQ(half.crop().width(), 32);
    EXPECT_DOUBLE_EQ(half.crop().tx0(), 0.5);
    // The whole frame's box still covers the cropped-away part.
    EXPECT_LT(half.layout().x0(), half.crop().tx0());
}

// Pairs a command with the setter of the one field that receives the bad value. The setters
// capture nothing, which lets the lambdas below convert to plain function pointers.
struct NonFiniteCase {
    api::APICommand::CommandType type;
    void (*set)(api::APIScene& scene, double value);
};

class NonFiniteTest : public SceneSourceCommandsTest,
                      public testing::WithParamInterface<std::tuple<NonFiniteCase, double>> { };

TEST_P(NonFiniteTest, IsRefusedAndTheSourceStaysWhereItWas)
{
    const auto& [c, value] = GetParam();
    // Taken before the command as the reference. Comparing with EXPECT_EQ also catches a stored
    // NaN, since NaN equals nothing, itself included.
    const Quor::SourcePlacement before = Placement();
    api::APICommand command = SceneCommand(c.type, 1, 4);
    c.set(*command.mutable_scenes(0), value);
    // A non-finite number makes the command itself invalid, unlike a finite move that goes too
    // far, which is answered with SUCCESS and ignored.
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::ERROR_INVALID_COMMAND);
    const Quor::SourcePlacement after = Placement();
    EXPECT_EQ(after.targetX, before.targetX);
    EXPECT_EQ(after.targetY, before.targetY);
    EXPECT_EQ(after.targetWidth, before.targetWidth);
    EXPECT_EQ(after.cropWidth, before.cropWidth);
}

// Combines four setters with three values into twelve tests.
INSTANTIATE_TEST_SUITE_P(Values, NonFiniteTest,
    testing::Combine(
        testing::Values(NonFiniteCase{api::APICommand::SCENE_SOURCE_MOVE,
                            [](api::APIScene& s, double v) { s.set_source_move_x(v); }},
            NonFiniteCase{api::APICommand::SCENE_SOURCE_MOVE,
                [](api::APIScene& s, double v) { s.set_source_move_y(v); }},
            NonFiniteCase{api::APICommand::SCENE_SOURCE_RESIZE,
                [](api::APIScene& s, double v) { s.set_source_resize_delta(v); }},
            NonFiniteCase{api::APICommand::SCENE_SOURCE_CROP,
                [](api::APIScene& s, double v) {
                    // The far corner is valid, so x0 is the one bad value and the refusal can't
                    // come from another corner.
                    s.set_source_crop_x1(1.0);
                    s.set_source_crop_y1(1.0);
                    s.set_source_crop_x0(v);
                }}),
        testing::Values(std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity())));

TEST_F(SceneSourceCommandsTest, EditsOfAnEmptyZOrderSucceedWithoutADescription)
{
    for (const api::APICommand::CommandType type : {api::APICommand::SCENE_SOURCE_MOVE,
             api::APICommand::SCENE_SOURCE_ROTATE_CW, api::APICommand::SCENE_SOURCE_UNCROP,
             api::APICommand::SCENE_SOURCE_REMOVE, api::APICommand::SCENE_SOURCE_HIDE}) {
        // Names the command type in a failure message, as the checks in the loop are shared by
        // five types.
        SCOPED_TRACE(type);
        // Slot 9 holds nothing. The edit counts as done, and the reply describes neither a stream
        // nor a camera.
        const api::APIResponse reply = Edit(type, 9);
        EXPECT_EQ(reply.response_code(), api::APIResponse::SUCCESS);
        EXPECT_EQ(reply.input_streams_size() + reply.cameras_size(), 0);
    }
    // An unknown scene is an error, in contrast to an empty slot in a known one.
    EXPECT_EQ(Answer(SceneCommand(api::APICommand::SCENE_SOURCE_MOVE, 7, 4)).response_code(),
        api::APIResponse::ERROR);
}

TEST_F(SceneSourceCommandsTest, RefusedMoveLeavesThePlacementAndAnswersSuccess)
{
    api::APICommand command = SceneCommand(api::APICommand::SCENE_SOURCE_MOVE, 1, 4);
    // Finite but far outside the scene. The reply is a success either way, so only the unchanged
    // placement shows that the move was refused.
    command.mutable_scenes(0)->set_source_move_x(5.0);
    const double before = Placement().targetX;
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(Placement().targetX, before);
    // Moves are relative: the result is the old position plus 0.25, not 0.25 itself. It also shows
    // that the refused move left no trace.
    command.mutable_scenes(0)->set_source_move_x(0.25);
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::SUCCESS);
    EXPECT_DOUBLE_EQ(Placement().targetX, before + 0.25);
}

TEST_F(SceneSourceCommandsTest, HideAndShowKeepThePlacement)
{
    // The reply to a hide describes no stream, but the slot keeps its source, which the next line
    // relies on.
    EXPECT_EQ(Edit(api::APICommand::SCENE_SOURCE_HIDE).input_streams_size(), 0);
    EXPECT_FALSE(Slot(1, 4)->IsShown());
    EXPECT_EQ(Edit(api::APICommand::SCENE_SOURCE_SHOW).response_code(), api::APIResponse::SUCCESS);
    EXPECT_TRUE(Slot(1, 4)->IsShown());
}

TEST_F(SceneSourceCommandsTest, AnEffectOnAnInputStreamIsRefused)
{
    api::APICommand command = SceneCommand(api::APICommand::SCENE_SOURCE_EFFECT, 1, 4);
    command.mutable_scenes(0)->set_source_effect(api::APIScene::BACKGROUND_BLUR);
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::ERROR);
    EXPECT_EQ(Slot(1, 4)->GetEffect(), FrameSourceModifier::kEffectOff);
    // An empty slot is an error for an effect, whereas moving, hiding or removing there succeeds.
    command.mutable_scenes(0)->set_source_zorder(5);
    EXPECT_EQ(Answer(command).response_code(), api::APIResponse::ERROR);
}

// Camera A stands in scene 1 without an effect; camera B stands in both scenes, blurred in the
// first and with its background removed in the second. The cameras are registered before the
// commands that place them by model and serial number.
class EffectCommandsTest : public CommandsTest {
protected:
    EffectCommandsTest()
    {
        cameras_.AddCamera("Norva Oxa A", "1");
        cameras_.AddCamera("Norva Oxa B", "2");
        EXPECT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
        EXPECT_EQ(CreateScene(2).response_code(), api::APIResponse::SUCCESS);
        EXPECT_EQ(AddCamera(1, "Norva Oxa A", "1", 1).response_code(), api::APIResponse::SUCCESS);
        EXPECT_EQ(AddCamera(1, "Norva Oxa B", "2", 2, api::APIFrameModifier::BACKGROUND_BLUR)
                      .response_code(),
            api::APIResponse::SUCCESS);
        EXPECT_EQ(AddCamera(2, "Norva Oxa B", "2", 2, api::APIFrameModifier::BACKGROUND_REMOVAL)
                      .response_code(),
            api::APIResponse::SUCCESS);
    }

    // Without force, an effect is refused while another camera has one; with force, it is taken
    // from that camera.
    api::APIResponse Effect(
        int32_t scene, int32_t z, api::APIScene::SourceEffect effect, bool force = false)
    {
        api::APICommand command = SceneCommand(api::APICommand::SCENE_SOURCE_EFFECT, scene, z);
        command.mutable_scenes(0)->set_source_effect(effect);
        command.mutable_scenes(0)->set_source_effect_force(force);
        return Answer(command);
    }
};

TEST_F(EffectCommandsTest, OneSourceCarriesAnEffectAtATime)
{
    // The kind of effect belongs to the placement, so B has two kinds at once, but the set of open
    // effects holds B a single time.
    EXPECT_EQ(Slot(1, 2)->GetEffect(), FrameSourceModifier::kEffectBlur);
    EXPECT_EQ(Slot(2, 2)->GetEffect(), FrameSourceModifier::kEffectRemoval);
    EXPECT_EQ(cameras_.effects, std::set<std::string>{"Norva Oxa B.2"});

    EXPECT_EQ(
        Effect(1, 1, api::APIScene::BACKGROUND_BLUR).response_code(), api::APIResponse::ERROR);
    EXPECT_EQ(Slot(1, 1)->GetEffect(), FrameSourceModifier::kEffectOff);

    // Forcing clears B in both scenes, not just in the scene named by the command, and leaves A as
    // the sole holder.
    const api::APIResponse forced = Effect(1, 1, api::APIScene::BACKGROUND_BLUR, true);
    ASSERT_EQ(forced.response_code(), api::APIResponse::SUCCESS);
    EXPECT_EQ(forced.cameras(0).frame_modifier().effect(), api::APIFrameModifier::BACKGROUND_BLUR);
    EXPECT_EQ(Slot(1, 2)->GetEffect(), FrameSourceModifier::kEffectOff);
    EXPECT_EQ(Slot(2, 2)->GetEffect(), FrameSourceModifier::kEffectOff);
    EXPECT_EQ(cameras_.effects, std::set<std::string>{"Norva Oxa A.1"});
}

TEST_F(EffectCommandsTest, AnUnknownEffectSwitchesNothingOffEvenWhenForced)
{
    // The value has to be checked before the forced switch-off; in the other order B would lose
    // its effects to a command that then fails.
    EXPECT_EQ(Effect(1, 1, static_cast<api::APIScene::SourceEffect>(7), true).response_code(),
        api::APIResponse::ERROR);
    EXPECT_EQ(Slot(1, 2)->GetEffect(), FrameSourceModifier::kEffectBlur);
    EXPECT_EQ(Slot(2, 2)->GetEffect(), FrameSourceModifier::kEffectRemoval);
    EXPECT_EQ(cameras_.effects, std::set<std::string>{"Norva Oxa B.2"});
}

TEST_F(EffectCommandsTest, TheEffectObjectClosesWithItsLastPlacement)
{
    ASSERT_EQ(Effect(1, 2, api::APIScene::OFF).response_code(), api::APIResponse::SUCCESS);
    // Scene 2 still shows B with its effect.
    EXPECT_TRUE(cameras_.effects.contains("Norva Oxa B.2"));
    // Removing the placement, without switching its effect off first, must also close the effect,
    // as it was the last one using it.
    ASSERT_EQ(Answer(SceneCommand(api::APICommand::SCENE_SOURCE_REMOVE, 2, 2)).response_code(),
        api::APIResponse::SUCCESS);
    EXPECT_TRUE(cameras_.effects.empty());
}

// Uses the plain fixture because camera A needs a transparent region, which the effect fixture
// doesn't give it.
TEST_F(CommandsTest, EffectOfACameraPlacedInARegionLandsOnItsFinalSlot)
{
    cameras_.AddCamera("Norva Oxa A", "1").AddTransparentRegion(100, 100, 300, 300);
    cameras_.AddCamera("Norva Oxa B", "2");
    ASSERT_EQ(CreateScene(1).response_code(), api::APIResponse::SUCCESS);
    ASSERT_EQ(AddCamera(1, "Norva Oxa A", "1", 1).response_code(), api::APIResponse::SUCCESS);
    api::APICommand command = SceneCommand(api::APICommand::SCENE_ADD_CAMERA, 1);
    api::APICamera& camera = *command.add_cameras();
    camera.set_model_name("Norva Oxa B");
    camera.set_serial_number("2");
    // The requested z-order is not where the camera ends up: placing it in the region puts it in
    // slot 31. The effect has to follow the camera there, not stay with the number in the command.
    camera.mutable_frame_modifier()->set_z_order(0);
    camera.mutable_frame_modifier()->set_regionid(0);
    camera.mutable_frame_modifier()->set_effect(api::APIFrameModifier::BACKGROUND_BLUR);

    ASSERT_EQ(Answer(command).response_code(), api::APIResponse::SUCCESS);

    // B lands right behind the template, which moves one slot forward.
    ASSERT_NE(Slot(1, 31), nullptr);
    EXPECT_EQ(Slot(1, 31)->GetSource()->GetId(), "Norva Oxa B.2");
    EXPECT_EQ(Slot(1, 31)->GetEffect(), FrameSourceModifier::kEffectBlur);
    // The neighbouring slot is checked too, since an effect applied to a slot number from before
    // the shift would land on the wrong source.
    EXPECT_EQ(Slot(1, 30)->GetEffect(), FrameSourceModifier::kEffectOff);
    EXPECT_EQ(cameras_.effects, std::set<std::string>{"Norva Oxa B.2"});
}

}  // namespace
