/*
 * Turns JavaScript calls into protobuf commands about one source of a scene, sends each over the
 * command channel and converts the reply into a JavaScript value. SourceCommand puts the scene id
 * (argument 0) and the z-order (argument 1) into the command's first scene entry, and a setter
 * with more to send adds its fields to that same entry. Apart from the visibility setter, which
 * reports only success or failure, the setters get their answer from ChangedPlacement, which does
 * the exchange and picks a placement out of the reply. Reading a placement fetches the scene's
 * details and searches them by z-order. The class keeps no state between calls.
 */
#include "addon/objects/OXASourceLayout.h"

#include "addon/convert/FrameModifierToJsObject.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/PrintFailure.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"

#include <optional>

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIFrameModifier;
using oxwservice::common::protobuf::APIResponse;
using oxwservice::common::protobuf::APIScene;

namespace {

// Pairs a number passed by a script with the command type it selects, so that a choice between
// commands is a table row rather than a branch.
struct Selector {
    std::int32_t value;
    APICommand::CommandType type;
};

// 0 has no row here, unlike in the resize and visibility tables, so a 0 leaves the command without
// a type.
constexpr Selector kRotations[] = {
    {1, APICommand::SCENE_SOURCE_ROTATE_CW},
    {2, APICommand::SCENE_SOURCE_ROTATE_CCW},
};

constexpr Selector kFlips[] = {
    {1, APICommand::SCENE_SOURCE_FLIP_H},
    {2, APICommand::SCENE_SOURCE_FLIP_V},
};

// These numbers start at 0, so 0 is a real request for the original size and not a way to say "no
// change".
constexpr Selector kResizes[] = {
    {0, APICommand::SCENE_SOURCE_ORIGINAL_SIZE},
    {1, APICommand::SCENE_SOURCE_FIT_TO_WINDOW},
    {2, APICommand::SCENE_SOURCE_FILL_WINDOW},
    {3, APICommand::SCENE_SOURCE_HALF_SIZE},
};

// Exactly 1 shows and exactly 0 hides. A 2 matches neither row; it is not treated as true.
constexpr Selector kVisibility[] = {
    {1, APICommand::SCENE_SOURCE_SHOW},
    {0, APICommand::SCENE_SOURCE_HIDE},
};

// Highest effect number SetSourceEffect lets through; it has to be raised before a higher effect
// can be sent.
constexpr std::int32_t kLastEffect = 2;

// The source's command: its scene id and z-order, and the type the selector picks. An unknown
// selector leaves the type out, for the service to refuse.
template <std::size_t N>
APICommand SourceCommand(
    const Napi::CallbackInfo& info, const Selector (&selectors)[N], std::int32_t selector)
{
    APICommand command;
    // The scan does not stop at a match, so the values within a table must be distinct: with
    // duplicates the last row would win.
    for (const Selector& entry : selectors) {
        if (entry.value == selector) {
            command.set_command_type(entry.type);
        }
    }
    // Creates scene entry 0, which callers extend through mutable_scenes(0); that call needs the
    // entry to exist already.
    APIScene& scene = *command.add_scenes();
    scene.set_id(ReadInt32(info, 0));
    scene.set_source_zorder(ReadInt32(info, 1));
    return command;
}

// For methods with one fixed command: a one-row table is searched for its own key 0, so the type
// is always found and the scene fields are filled by the same code as for the tables.
APICommand SourceCommand(const Napi::CallbackInfo& info, APICommand::CommandType type)
{
    const Selector only[] = {{0, type}};
    return SourceCommand(info, only, 0);
}

// The changed source's placement: the first camera's, else the first input stream's; the
// failure value without a line when the reply names no source.
Napi::Value ChangedPlacement(
    Napi::Env env, const APICommand& command, const char* failureText, Napi::Value failureValue)
{
    APIResponse response;
    if (!SendBridgeCommand(kCommandChannel, command, response)) {
        PrintFailure(failureText);
        return failureValue;
    }
    // The reply is taken to be about the changed source, so entry 0 is read without comparing its
    // z-order, unlike in PlacementAt.
    if (response.cameras_size() > 0) {
        return FrameModifierToJsObject(env, response.cameras(0).frame_modifier());
    }
    if (response.input_streams_size() > 0) {
        return FrameModifierToJsObject(env, response.input_streams(0).frame_modifier());
    }
    return failureValue;
}

// A template because cameras and input streams are different message types that both carry a frame
// modifier. The first entry with the wanted z-order wins; an empty result lets the caller go on to
// the next list.
template <typename Sources>
std::optional<Napi::Object> PlacementAt(Napi::Env env, const Sources& sources, std::int32_t zOrder)
{
    for (const auto& source : sources) {
        if (source.frame_modifier().z_order() == zOrder) {
            return FrameModifierToJsObject(env, source.frame_modifier());
        }
    }
    return std::nullopt;
}

}  // namespace

// The strings are the names scripts call. The methods are private, so one left out of this list
// cannot be reached from JavaScript.
Napi::Object OXASourceLayout::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OXASourceLayout>(env, exports, "OXASourceLayout",
        {
            InstanceMethod<&OXASourceLayout::SetSourceRotate>("setSourceRotate"),
            InstanceMethod<&OXASourceLayout::SetSourceFlip>("setSourceFlip"),
            InstanceMethod<&OXASourceLayout::SetSourceResize>("setSourceResize"),
            InstanceMethod<&OXASourceLayout::SetSourceResizeDelta>("setSourceResizeDelta"),
            InstanceMethod<&OXASourceLayout::SetSourceCrop>("setSourceCrop"),
            InstanceMethod<&OXASourceLayout::SetSourceUnCrop>("setSourceUnCrop"),
            InstanceMethod<&OXASourceLayout::SetSourceVisible>("setSourceVisible"),
            InstanceMethod<&OXASourceLayout::SetSourceMove>("setSourceMove"),
            InstanceMethod<&OXASourceLayout::SetSourceEffect>("setSourceEffect"),
            InstanceMethod<&OXASourceLayout::GetFrameModifier>("getFrameModifier"),
        });
}

OXASourceLayout::OXASourceLayout(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OXASourceLayout>(info)
{ }

// With arguments (5, 1, 2) this sends SCENE_SOURCE_ROTATE_CCW for z-order 1 of scene 5. Failure
// answers false, so a script can tell it from a placement object.
Napi::Value OXASourceLayout::SetSourceRotate(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    return ChangedPlacement(env, SourceCommand(info, kRotations, ReadInt32(info, 2)),
        "[addon] error SetSourceRotate", Napi::Boolean::New(env, false));
}

Napi::Value OXASourceLayout::SetSourceFlip(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    return ChangedPlacement(env, SourceCommand(info, kFlips, ReadInt32(info, 2)),
        "[addon] error SetSourceFlip", Napi::Boolean::New(env, false));
}

Napi::Value OXASourceLayout::SetSourceResize(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    return ChangedPlacement(env, SourceCommand(info, kResizes, ReadInt32(info, 2)),
        "[addon] error SetSourceResize", Napi::Boolean::New(env, false));
}

// The delta is forwarded as a double with no range check. Failure answers null here and in the
// crop methods, where rotate, flip and resize answer false.
Napi::Value OXASourceLayout::SetSourceResizeDelta(const Napi::CallbackInfo& info)
{
    APICommand command = SourceCommand(info, APICommand::SCENE_SOURCE_RESIZE);
    command.mutable_scenes(0)->set_source_resize_delta(ReadDouble(info, 2));
    return ChangedPlacement(
        info.Env(), command, "[addon] error SetSourceResizeDelta", info.Env().Null());
}

Napi::Value OXASourceLayout::SetSourceCrop(const Napi::CallbackInfo& info)
{
    APICommand command = SourceCommand(info, APICommand::SCENE_SOURCE_CROP);
    // The four edges are forwarded as given; neither their range nor the order of each pair is
    // checked on this side.
    const Napi::Object edges = ReadObject(info, 2);
    APIScene& scene = *command.mutable_scenes(0);
    scene.set_source_crop_x0(ReadDouble(edges, "cropTX0"));
    scene.set_source_crop_y0(ReadDouble(edges, "cropTY0"));
    scene.set_source_crop_x1(ReadDouble(edges, "cropTX1"));
    scene.set_source_crop_y1(ReadDouble(edges, "cropTY1"));
    return ChangedPlacement(info.Env(), command, "[addon] error SetSourceCrop", info.Env().Null());
}

Napi::Value OXASourceLayout::SetSourceUnCrop(const Napi::CallbackInfo& info)
{
    return ChangedPlacement(info.Env(), SourceCommand(info, APICommand::SCENE_SOURCE_UNCROP),
        "[addon] error SetSourceUnCrop", info.Env().Null());
}

// The reply's content is ignored: a successful exchange alone answers true, and a script that
// wants the placement has to ask getFrameModifier for it.
Napi::Value OXASourceLayout::SetSourceVisible(const Napi::CallbackInfo& info)
{
    APIResponse response;
    if (!SendBridgeCommand(
            kCommandChannel, SourceCommand(info, kVisibility, ReadInt32(info, 2)), response)) {
        PrintFailure("[addon] error SetSourceVisible");
        return Napi::Boolean::New(info.Env(), false);
    }
    return Napi::Boolean::New(info.Env(), true);
}

Napi::Value OXASourceLayout::SetSourceMove(const Napi::CallbackInfo& info)
{
    APICommand command = SourceCommand(info, APICommand::SCENE_SOURCE_MOVE);
    const Napi::Object offset = ReadObject(info, 2);
    APIScene& scene = *command.mutable_scenes(0);
    scene.set_source_move_x(ReadDouble(offset, "x"));
    scene.set_source_move_y(ReadDouble(offset, "y"));
    return ChangedPlacement(
        info.Env(), command, "[addon] error SetSourceMove", Napi::Boolean::New(info.Env(), false));
}

Napi::Value OXASourceLayout::SetSourceEffect(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const std::int32_t effect = ReadInt32(info, 2);
    // Accepts 0, 1 and 2; a 3 or a -1 is refused before anything is sent. The test has to come
    // before the static_cast below, which does no checking of its own.
    if (effect < 0 || effect > kLastEffect) {
        PrintFailure("[addon] error SetSourceEffect");
        return Napi::Boolean::New(env, false);
    }
    APICommand command = SourceCommand(info, APICommand::SCENE_SOURCE_EFFECT);
    APIScene& scene = *command.mutable_scenes(0);
    scene.set_source_effect(static_cast<APIScene::SourceEffect>(effect));
    // Only 1 sets the flag; 0 and 2 both send false.
    scene.set_source_effect_force(ReadInt32(info, 3) == 1);
    return ChangedPlacement(
        env, command, "[addon] error SetSourceEffect", Napi::Boolean::New(env, false));
}

Napi::Value OXASourceLayout::GetFrameModifier(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    APICommand command;
    // The request names the scene alone. The z-order is not sent; it serves to pick the source out
    // of the reply.
    command.set_command_type(APICommand::SCENE_GET_DETAILS);
    command.add_scenes()->set_id(ReadInt32(info, 0));
    const std::int32_t zOrder = ReadInt32(info, 1);
    APIResponse response;
    if (!SendBridgeCommand(kCommandChannel, command, response)) {
        PrintFailure("[addon] error GetFrameModifier");
        return env.Null();
    }
    // Cameras are searched before input streams, so a camera wins if both lists hold this z-order.
    if (std::optional<Napi::Object> placement = PlacementAt(env, response.cameras(), zOrder)) {
        return *placement;
    }
    if (std::optional<Napi::Object> placement
        = PlacementAt(env, response.input_streams(), zOrder)) {
        return *placement;
    }
    // The scene was read but has no source at this z-order: an empty object, which a script can
    // tell from the null of a failed exchange.
    return Napi::Object::New(env);
}
