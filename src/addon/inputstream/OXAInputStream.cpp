/*
 * Turns JavaScript calls into commands for the service and keeps a local frame sender for streams
 * whose frames travel over a channel of their own. Stills and animations go inside the create
 * command; text and capture streams get a port from the reply and a sender in senders_, which
 * StartInputStream sets running. Methods that add, remove, start or stop a sender first wait for
 * the service's success, so a refused command leaves the senders as they were. Apart from the two
 * list methods, the methods answer with a boolean.
 */
#include "addon/inputstream/OXAInputStream.h"

#include "addon/convert/FrameModifierToJsObject.h"
#include "addon/image/LoadImageWithFallback.h"
#include "addon/inputstream/InputStreamFrameBuffer.h"
#include "addon/inputstream/ScreenCaptureList.h"
#include "addon/objects/BridgeCall.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "common/messaging/ChannelRegistry.h"
#include "platform/TextEncoding.h"
#include "quor/BasicBMP4.h"

#include <memory>
#include <string>
#include <vector>

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIFrameFlip;
using oxwservice::common::protobuf::APIInputStream;
using oxwservice::common::protobuf::APIResponse;

namespace {

constexpr std::int32_t kJsWatermark = 1;
// The limit itself is allowed: 60 passes, 60.5 does not.
constexpr double kMaxAnimationFps = 60;

// The user interface numbers the types from 0, the schema from 1.
APIInputStream::Type ApiTypeOf(std::int32_t jsType)
{
    // Shifts by one: 0 becomes 1 and 4 becomes 5, while -1 and 5 have no counterpart and become
    // unspecified. The range check keeps a number from JavaScript from being cast to a value the
    // enum may not have.
    return jsType >= 0 && jsType <= 4 ? static_cast<APIInputStream::Type>(jsType + 1)
                                      : APIInputStream::TYPE_UNSPECIFIED;
}

// Every type outside the table reads as an animation.
std::int32_t JsTypeOf(APIInputStream::Type type)
{
    // Goes by the schema's names instead of subtracting one, so an unspecified or unknown type
    // still yields a number from 0 to 4.
    switch (type) {
    case APIInputStream::WATERMARK:
        return 0;
    case APIInputStream::PICTURE:
        return 1;
    case APIInputStream::SCREEN_CAPTURE:
        return 2;
    case APIInputStream::TEXT:
        return 4;
    default:
        return 3;
    }
}

// An unspecified or unknown flip gives null, which JavaScript can tell apart from the explicit
// "none".
Napi::Value FlipOf(Napi::Env env, APIFrameFlip::Type type)
{
    switch (type) {
    case APIFrameFlip::NONE:
        return Napi::String::New(env, "none");
    case APIFrameFlip::HORIZONTAL:
        return Napi::String::New(env, "horizontal");
    case APIFrameFlip::VERTICAL:
        return Napi::String::New(env, "vertical");
    case APIFrameFlip::BOTH:
        return Napi::String::New(env, "both");
    default:
        return env.Null();
    }
}

// Flattens the nested frame modifier into one plain object. Parts the service left unset need no
// check, since protobuf reads them as default messages whose numbers are zero.
Napi::Object EntryOf(Napi::Env env, const APIInputStream& stream)
{
    const auto& modifier = stream.frame_modifier();
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("id", stream.id());
    entry.Set("name", stream.name());
    entry.Set("description", stream.description());
    entry.Set("type", JsTypeOf(stream.type()));
    entry.Set("zOrder", modifier.z_order());
    entry.Set("layoutX0", modifier.layout().x0());
    entry.Set("layoutY0", modifier.layout().y0());
    entry.Set("layoutX1", modifier.layout().x1());
    entry.Set("layoutY1", modifier.layout().y1());
    entry.Set("cropX0", modifier.crop().x0());
    entry.Set("cropY0", modifier.crop().y0());
    entry.Set("cropWidth", modifier.crop().width());
    entry.Set("cropHeight", modifier.crop().height());
    entry.Set("rotation", RotationToJsValue(env, modifier.rotation().type()));
    entry.Set("flip", FlipOf(env, modifier.flip().type()));
    return entry;
}

Napi::Boolean False(Napi::Env env)
{
    return Napi::Boolean::New(env, false);
}

// A failure of a method that has one text for all its failures.
Napi::Boolean Fails(Napi::Env env, const char* failureText)
{
    PrintFailure(failureText);
    return False(env);
}

// Puts exactly one stream into the command. Callers rely on that: they fill it in through
// mutable_input_streams(0), and ExchangeForChannel reads the id back from input_streams(0).
APICommand StreamCommand(APICommand::CommandType type, std::int32_t id)
{
    APICommand command = BridgeCall::CommandOf(type);
    command.add_input_streams()->set_id(id);
    return command;
}

// The port a SUCCESS reply assigned the stream's channel; 0 when the reply names no port a
// connection can reach, which counts as a failure of the exchange.
std::int32_t AssignedPortOf(const APIResponse& response)
{
    // Ports 1 and 65535 pass; 0 and 65536 both come back as 0, so callers need to test for one
    // value only.
    return response.has_assigned_port() && response.assigned_port() >= 1
            && response.assigned_port() <= 65535
        ? response.assigned_port()
        : 0;
}

// The exchange of a method that streams on the stream's channel: true on SUCCESS with a port,
// which the channel name is assigned to.
bool ExchangeForChannel(const APICommand& command, const char* failureText, APIResponse& response)
{
    // The command must already hold a stream, because the channel's name is made from the id of
    // its first one.
    if (!BridgeCall::Exchange(command, failureText, response)) {
        return false;
    }
    const std::int32_t port = AssignedPortOf(response);
    if (port == 0) {
        PrintFailure(failureText);
        return false;
    }
    // The name comes from the id that was sent, by the same function that serves the senders, so
    // the port is filed where a sender with this id looks for its channel. This has to happen
    // before the sender's port is made.
    ChannelRegistry::Instance().Assign(
        InputStreamFrameSender::ChannelNameOf(command.input_streams(0).id()), port);
    return true;
}

// The arguments of the text methods: id, image path and decoder format.
struct TextFrameArguments {
    std::int32_t id;
    std::string path;
    std::int32_t format;
};

TextFrameArguments ReadTextFrameArguments(const Napi::CallbackInfo& info)
{
    // The path is a local that is not const so that it can be moved into the result instead of
    // copied.
    const std::int32_t id = ReadInt32(info, 0);
    std::string path = ReadString(info, 1);
    return {id, std::move(path), ReadInt32(info, 2)};
}

// The image at the path, decoded in the order the format asks for; null when it has no pixels.
std::unique_ptr<BasicBMP4> LoadImage(const std::string& path, std::int32_t format)
{
    // Success is judged by the geometry after loading, not by a result of the loader, so callers
    // need only a null check.
    auto image = std::make_unique<BasicBMP4>();
    LoadImageWithFallback(*image, Utf8ToWide(path), format);
    if (image->GetGeometry()->IsEmpty()) {
        return nullptr;
    }
    return image;
}

// The single-image frame buffer of the file; false when it has no pixels.
bool SingleImageOf(const std::string& path, std::int32_t format, std::string& buffer)
{
    // A null image ends the expression before it is dereferenced. The buffer is normally the field
    // inside the command, which spares a copy of the pixels.
    const std::unique_ptr<BasicBMP4> image = LoadImage(path, format);
    return image && InputStreamFrameBuffer::SingleImage(*image, buffer);
}

}  // namespace

// Binds each method to the name JavaScript calls it by. A new method has to be added to this list
// as well as to the class, or scripts cannot reach it.
Napi::Object OXAInputStream::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OXAInputStream>(env, exports, "OXAInputStream",
        {
            InstanceMethod<&OXAInputStream::GetInputStreamList>("getInputStreamList"),
            InstanceMethod<&OXAInputStream::CreateInputStream>("createInputStream"),
            InstanceMethod<&OXAInputStream::CreateInputStreamWithFrameBuffer>(
                "createInputStreamWithFrameBuffer"),
            InstanceMethod<&OXAInputStream::CreateInputStreamWithFrameStack>(
                "createInputStreamWithFrameStack"),
            InstanceMethod<&OXAInputStream::CreateInputStreamWithFrameText>(
                "createInputStreamWithFrameText"),
            InstanceMethod<&OXAInputStream::UpdateInputStreamWithFrameText>(
                "updateInputStreamWithFrameText"),
            InstanceMethod<&OXAInputStream::CreateDesktopStream>("createDesktopStream"),
            InstanceMethod<&OXAInputStream::DestroyInputStream>("destroyInputStream"),
            InstanceMethod<&OXAInputStream::DestroyAllInputStreams>("destroyAllInputStreams"),
            InstanceMethod<&OXAInputStream::StartInputStream>("startInputStream"),
            InstanceMethod<&OXAInputStream::StopInputStream>("stopInputStream"),
            InstanceMethod<&OXAInputStream::LoadInputStreams>("loadInputStreams"),
            InstanceMethod<&OXAInputStream::SaveInputStreams>("saveInputStreams"),
            InstanceMethod<&OXAInputStream::SetName>("setName"),
            InstanceMethod<&OXAInputStream::SetType>("setType"),
            InstanceMethod<&OXAInputStream::SetDescription>("setDescription"),
            InstanceMethod<&OXAInputStream::GetScreenCaptureList>("getScreenCaptureList"),
        });
}

OXAInputStream::OXAInputStream(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OXAInputStream>(info)
{
    // GDI+ must be running before it decodes an image, which the create and update methods may ask
    // of it, so it is started with the first object.
    StartGdiPlusOnce();
}

Napi::Value OXAInputStream::GetInputStreamList(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    Napi::Array list = Napi::Array::New(env);
    APIResponse response;
    // A failed exchange gives an empty array, not false or an exception, so the caller can loop
    // over the result either way.
    if (!BridgeCall::Exchange(BridgeCall::CommandOf(APICommand::INPUT_STREAM_GET_LIST),
            "[addon] error DisplayInputStreamList", response)) {
        return list;
    }
    for (int index = 0; index < response.input_streams_size(); ++index) {
        list.Set(std::uint32_t(index), EntryOf(env, response.input_streams(index)));
    }
    return list;
}

// Sends nothing to the service and reads no arguments: it prints the advice and returns false on
// every call.
Napi::Value OXAInputStream::CreateInputStream(const Napi::CallbackInfo& info)
{
    return Fails(info.Env(),
        "[addon] this call is deprecated; please use CreateInputStreamWithFrameBuffer for single "
        "frame overlays");
}

Napi::Value OXAInputStream::CreateInputStreamWithFrameBuffer(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const std::int32_t id = ReadInt32(info, 0);
    const std::int32_t type = ReadInt32(info, 1);
    const std::string path = ReadString(info, 2);
    const std::int32_t format = ReadInt32(info, 3);
    APICommand command = StreamCommand(APICommand::INPUT_STREAM_CREATE, id);
    APIInputStream& stream = *command.mutable_input_streams(0);
    // The image is encoded before anything is sent, so a file without pixels never creates a
    // stream. The two failure texts tell a bad image from a failed exchange.
    if (!SingleImageOf(path, format, *stream.mutable_frame_buffer())) {
        return Fails(env, "[addon] error CreateInputStreamWithFrameBuffer");
    }
    // Only 1 makes a watermark here and any other number a picture. This differs from the list,
    // where JsTypeOf reports a watermark as 0.
    stream.set_type(type == kJsWatermark ? APIInputStream::WATERMARK : APIInputStream::PICTURE);
    stream.set_single_frame(true);
    return BridgeCall::Succeeds(env, command, "[addon] error CreateInputStream");
}

Napi::Value OXAInputStream::CreateInputStreamWithFrameStack(const Napi::CallbackInfo& info)
{
    static constexpr char kFailure[] = "[addon] error CreateInputStreamWithFrameStack";
    const Napi::Env env = info.Env();
    const std::int32_t id = ReadInt32(info, 0);
    const std::string path = ReadString(info, 1);
    const double fps = ReadDouble(info, 2);
    // Written as a negated range so that NaN, for which every comparison is false, is refused
    // along with 0, negative rates and those above the limit.
    if (!(fps > 0 && fps <= kMaxAnimationFps)) {
        return Fails(env, kFailure);
    }
    const std::int32_t startingFrame = ReadInt32(info, 3);
    const std::vector<std::string> paths{path};
    // The number counts from 0 and must name an existing frame. With one path, 0 passes and 1 is
    // refused. The sign is tested first, since the cast would turn -1 into a huge number.
    if (startingFrame < 0 || std::size_t(startingFrame) >= paths.size()) {
        return Fails(env, kFailure);
    }
    // Frames keep the order of the paths, which is what the starting frame number refers to.
    std::vector<BasicBMP4> frames(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        frames[index].LoadFile(Utf8ToWide(paths[index]), BasicBMP4::kDecoderGdiPlus);
    }
    APICommand command = StreamCommand(APICommand::INPUT_STREAM_CREATE, id);
    APIInputStream& stream = *command.mutable_input_streams(0);
    if (!InputStreamFrameBuffer::FrameStack(frames, *stream.mutable_frame_buffer())) {
        return Fails(env, kFailure);
    }
    stream.set_type(APIInputStream::ANIMATION);
    // With one path there is one frame, and 1 < 2 marks the stream as a single frame although its
    // type is animation.
    stream.set_single_frame(frames.size() < 2);
    stream.set_animation_starting_frame_number(startingFrame);
    stream.set_animation_fps(fps);
    return BridgeCall::Succeeds(env, command, kFailure);
}

// The first image travels inside the create command; later ones go through the sender made here,
// which stays idle until StartInputStream.
Napi::Value OXAInputStream::CreateInputStreamWithFrameText(const Napi::CallbackInfo& info)
{
    static constexpr char kFailure[] = "[addon] error CreateInputStreamWithFrameText";
    const Napi::Env env = info.Env();
    const auto [id, path, format] = ReadTextFrameArguments(info);
    APICommand command = StreamCommand(APICommand::INPUT_STREAM_CREATE, id);
    APIInputStream& stream = *command.mutable_input_streams(0);
    if (!SingleImageOf(path, format, *stream.mutable_frame_buffer())) {
        return Fails(env, kFailure);
    }
    stream.set_type(APIInputStream::TEXT);
    // Not a single frame even though the command carries one image, because updates will follow
    // over the channel.
    stream.set_single_frame(false);
    APIResponse response;
    if (!ExchangeForChannel(command, kFailure, response)) {
        return False(env);
    }
    // Create gives null when the slot is taken or the id lies outside 0 to 31. A sender already in
    // the slot then keeps its mode, and the call still returns true because the service has made
    // the stream.
    if (InputStreamFrameSender* sender = senders_.Create(id)) {
        sender->SetMode(InputStreamFrameSender::kModeFrameQueue);
    }
    return Napi::Boolean::New(env, true);
}

Napi::Value OXAInputStream::UpdateInputStreamWithFrameText(const Napi::CallbackInfo& info)
{
    static constexpr char kFailure[] = "[addon] error UpdateInputStreamWithFrameText";
    const Napi::Env env = info.Env();
    const auto [id, path, format] = ReadTextFrameArguments(info);
    // No command goes to the service here: the image is handed straight to the sender's queue. The
    // sender is looked up before decoding, so an id without one fails without the cost of loading
    // the file.
    InputStreamFrameSender* sender = senders_.Get(id);
    if (sender == nullptr) {
        return Fails(env, kFailure);
    }
    std::unique_ptr<BasicBMP4> image = LoadImage(path, format);
    if (!image) {
        return Fails(env, kFailure);
    }
    // The sender owns the image from here on. Updates made before the thread has sent the last one
    // replace it, so three quick calls may put only the third image on screen.
    sender->PushFrame(std::move(image));
    return Napi::Boolean::New(env, true);
}

Napi::Value OXAInputStream::CreateDesktopStream(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const std::int32_t id = ReadInt32(info, 0);
    const std::int64_t handle = ReadInt64(info, 1);
    const std::int64_t isMonitor = ReadInt64(info, 2);
    APICommand command = StreamCommand(APICommand::INPUT_STREAM_CREATE, id);
    // The create command carries no image: the frames come later, from the capture that the sender
    // runs.
    command.mutable_input_streams(0)->set_type(APIInputStream::SCREEN_CAPTURE);
    command.mutable_input_streams(0)->set_single_frame(false);
    APIResponse response;
    if (!ExchangeForChannel(command, "[addon] error CreateDesktopStream", response)) {
        return False(env);
    }
    InputStreamFrameSender* sender = senders_.Create(id);
    // A capture needs a new sender to hold its handle, so here, unlike for text, a taken slot or
    // an id without one makes the call return false.
    if (sender == nullptr) {
        return False(env);
    }
    // Any nonzero value in the low 32 bits selects the monitor.
    sender->SetMode(static_cast<std::int32_t>(isMonitor) != 0
            ? InputStreamFrameSender::kModeMonitorCapture
            : InputStreamFrameSender::kModeWindowCapture);
    // Windows keeps window and monitor handles within 32 significant bits, so the low half
    // identifies the target. It is sign-extended again when stored as 64 bits.
    sender->SetHandle(static_cast<std::int32_t>(handle));
    return Napi::Boolean::New(env, true);
}

// Takes any number of ids as separate arguments and destroys them with a single command.
Napi::Value OXAInputStream::DestroyInputStream(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    std::vector<std::int32_t> ids;
    for (std::size_t index = 0; index < info.Length(); ++index) {
        ids.push_back(ReadInt32(info, index));
    }
    APICommand command = BridgeCall::CommandOf(APICommand::INPUT_STREAM_DESTROY);
    for (const std::int32_t id : ids) {
        command.add_input_streams()->set_id(id);
    }
    APIResponse response;
    if (!BridgeCall::Exchange(command, "[addon] error DestroyInputStream", response)) {
        return False(env);
    }
    // Runs only after the service agreed, so a failure leaves the senders in place. Destroying a
    // running sender stops its thread first. A repeated id finds its slot empty the second time,
    // and an id outside 0 to 31 is ignored.
    for (const std::int32_t id : ids) {
        senders_.Destroy(id);
    }
    return Napi::Boolean::New(env, true);
}

Napi::Value OXAInputStream::DestroyAllInputStreams(const Napi::CallbackInfo& info)
{
    APIResponse response;
    if (!BridgeCall::Exchange(BridgeCall::CommandOf(APICommand::INPUT_STREAM_DESTROY_ALL),
            "[addon] error DestroyAllInputStreams", response)) {
        return False(info.Env());
    }
    // Stops and frees the senders of this object only, though the command covers all the service's
    // streams.
    senders_.DestroyAll();
    return Napi::Boolean::New(info.Env(), true);
}

Napi::Value OXAInputStream::StartInputStream(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const std::int32_t id = ReadInt32(info, 0);
    APIResponse response;
    // The port is taken from this reply and registered again at each start, so it may differ from
    // the one given at creation.
    if (!ExchangeForChannel(StreamCommand(APICommand::INPUT_STREAM_START_STREAM, id),
            "[addon] error StartInputStream", response)) {
        return False(env);
    }
    InputStreamFrameSender* sender = senders_.Get(id);
    // A sender left by a create call keeps its mode and handle. One is made here only when the
    // slot is empty, for example for a stream that this object did not create.
    if (sender == nullptr && (sender = senders_.Create(id)) != nullptr) {
        // A reply without a stream names no type: the sender captures.
        const bool text = response.input_streams_size() > 0
            && response.input_streams(0).type() == APIInputStream::TEXT;
        sender->SetMode(text ? InputStreamFrameSender::kModeFrameQueue
                             : InputStreamFrameSender::kModeWindowCapture);
    }
    if (sender != nullptr) {
        // The port must exist before the thread that sends on it starts. If the sender already
        // runs, Start does nothing and its false is ignored, so starting twice still returns true.
        sender->EnsurePort();
        sender->Start();
    }
    return Napi::Boolean::New(env, true);
}

Napi::Value OXAInputStream::StopInputStream(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const std::int32_t id = ReadInt32(info, 0);
    APIResponse response;
    if (!BridgeCall::Exchange(StreamCommand(APICommand::INPUT_STREAM_STOP_STREAM, id),
            "[addon] error StopInputStream", response)) {
        return False(env);
    }
    // The sender stays in its slot with its mode and handle, so a later StartInputStream can
    // resume it. Stop gives up the port, which is why starting makes sure of one again.
    if (InputStreamFrameSender* sender = senders_.Get(id)) {
        sender->Stop();
    }
    return Napi::Boolean::New(env, true);
}

Napi::Value OXAInputStream::LoadInputStreams(const Napi::CallbackInfo& info)
{
    return BridgeCall::Succeeds(info.Env(), BridgeCall::CommandOf(APICommand::INPUT_STREAM_LOAD),
        "[addon] error LoadInputStreams");
}

Napi::Value OXAInputStream::SaveInputStreams(const Napi::CallbackInfo& info)
{
    return BridgeCall::Succeeds(info.Env(), BridgeCall::CommandOf(APICommand::INPUT_STREAM_SAVE),
        "[addon] error SaveInputStreams");
}

Napi::Value OXAInputStream::SetName(const Napi::CallbackInfo& info)
{
    APICommand command = StreamCommand(APICommand::INPUT_STREAM_SET_NAME, ReadInt32(info, 0));
    command.mutable_input_streams(0)->set_name(ReadString(info, 1));
    return BridgeCall::Succeeds(info.Env(), command, "[addon] error SetName");
}

Napi::Value OXAInputStream::SetType(const Napi::CallbackInfo& info)
{
    APICommand command = StreamCommand(APICommand::INPUT_STREAM_SET_TYPE, ReadInt32(info, 0));
    // A number outside 0 to 4 is not refused here; it goes to the service as an unspecified type,
    // and the reply decides the result.
    command.mutable_input_streams(0)->set_type(ApiTypeOf(ReadInt32(info, 1)));
    return BridgeCall::Succeeds(info.Env(), command, "[addon] error SetType");
}

Napi::Value OXAInputStream::SetDescription(const Napi::CallbackInfo& info)
{
    APICommand command
        = StreamCommand(APICommand::INPUT_STREAM_SET_DESCRIPTION, ReadInt32(info, 0));
    command.mutable_input_streams(0)->set_description(ReadString(info, 1));
    return BridgeCall::Succeeds(info.Env(), command, "[addon] error SetDescription");
}

Napi::Value OXAInputStream::GetScreenCaptureList(const Napi::CallbackInfo& info)
{
    // The leading :: picks the free function. Without it the name would find this method, which
    // takes the same argument, and the call would recurse without end.
    return ::GetScreenCaptureList(info);
}
