/*
 * Turns JavaScript calls about stream requests into Command-channel exchanges. Each command method
 * reads its arguments into one APICommand and hands it to BridgeCall; the list methods turn the
 * reply into an array of plain objects, the others return what BridgeCall::Succeeds makes of it.
 * Starting a preview instead goes through a delivery record and StartPreview, and the receiver
 * this gives is kept in streamPreviews_ under the host pid in decimal. Stopping and clearing
 * previews work on that list alone and send no command.
 */
#include "addon/objects/OxaStreamRequest.h"

#include "addon/objects/BridgeCall.h"
#include "addon/preview/PreviewDelivery.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/ListToJsArray.h"
#include "common/messaging/ChannelNames.h"

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;
using oxwservice::common::protobuf::APIStreamRequest;

namespace {

// The period is a function, not a number, so a change of the cached preview frame rate reaches
// previews that are already running.
const PreviewKind kStreamPreview{
    "Stream Preview", PreviewReceiver::kAppPreview, ChannelPreviewPeriod};

// The property names are what scripts read, so renaming one changes the addon's interface.
Napi::Object EntryOf(Napi::Env env, const APIStreamRequest& request)
{
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("hostDescription", request.host_description());
    entry.Set("hostPID", request.host_pid());
    return entry;
}

// A list command; its failure text ends with one line end.
Napi::Value ListOf(Napi::Env env, APICommand::CommandType type, const char* failureText)
{
    APIResponse response;
    // A failed exchange gives an empty array, not null or an exception, so a script cannot tell it
    // from a list without entries.
    if (!BridgeCall::Exchange(BridgeCall::CommandOf(type), failureText, response, LineEnds::One)) {
        return Napi::Array::New(env);
    }
    return ListToJsArray(env, response.stream_requests(), EntryOf);
}

// A command on one stream request, named by the pid at `index` and, when asked for, the
// description after it.
APICommand RequestCommand(const Napi::CallbackInfo& info, APICommand::CommandType type,
    std::size_t index, bool withDescription)
{
    // With index 1, as addStreamRequestToScene passes, the pid comes from argument 1 and the
    // description from argument 2; with index 0 they come from arguments 0 and 1.
    APICommand command = BridgeCall::CommandOf(type);
    // The entry belongs to the command and is filled in place. It is the only one added, which is
    // why StartStreamPreview can read it back at position 0.
    APIStreamRequest& request = *command.add_stream_requests();
    request.set_host_pid(ReadInt32(info, index));
    // Mute and Unmute pass false: their requests are named by the pid alone and the description
    // stays unset.
    if (withDescription) {
        request.set_host_description(ReadString(info, index + 1));
    }
    return command;
}

}  // namespace

// Only methods listed here can be reached from JavaScript, under the quoted names.
Napi::Object OxaStreamRequest::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OxaStreamRequest>(env, exports, "OxaStreamRequest",
        {
            InstanceMethod<&OxaStreamRequest::GetAllStreamRequests>("getAllStreamRequests"),
            InstanceMethod<&OxaStreamRequest::GetAvailableStreamRequests>(
                "getAvailableStreamRequests"),
            InstanceMethod<&OxaStreamRequest::GetActiveStreamRequests>("getActiveStreamRequests"),
            InstanceMethod<&OxaStreamRequest::Mute>("mute"),
            InstanceMethod<&OxaStreamRequest::Unmute>("unmute"),
            InstanceMethod<&OxaStreamRequest::AddStreamRequestToScene>("addStreamRequestToScene"),
            InstanceMethod<&OxaStreamRequest::RemoveStreamRequestFromScene>(
                "removeStreamRequestFromScene"),
            InstanceMethod<&OxaStreamRequest::StartStream>("startStream"),
            InstanceMethod<&OxaStreamRequest::StopStream>("stopStream"),
            InstanceMethod<&OxaStreamRequest::StartStreamPreview>("startStreamPreview"),
            InstanceMethod<&OxaStreamRequest::StopStreamPreview>("stopStreamPreview"),
            InstanceMethod<&OxaStreamRequest::DeleteAllStreamRequests>("deleteAllStreamRequests"),
            InstanceMethod<&OxaStreamRequest::ClearStreamPreviewListeners>(
                "clearStreamPreviewListeners"),
        });
}

OxaStreamRequest::OxaStreamRequest(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OxaStreamRequest>(info)
{
    // Runs in the constructor, ahead of any command this object sends.
    RegisterChannelNames();
}

Napi::Value OxaStreamRequest::GetAllStreamRequests(const Napi::CallbackInfo& info)
{
    return ListOf(info.Env(), APICommand::STREAM_REQUEST_GET_ALL_LIST,
        "[addon] error when retrieving all stream requests");
}

Napi::Value OxaStreamRequest::GetAvailableStreamRequests(const Napi::CallbackInfo& info)
{
    return ListOf(info.Env(), APICommand::STREAM_REQUEST_GET_AVAILABLE_LIST,
        "[addon] error when retrieving available stream requests");
}

Napi::Value OxaStreamRequest::GetActiveStreamRequests(const Napi::CallbackInfo& info)
{
    return ListOf(info.Env(), APICommand::STREAM_REQUEST_GET_ACTIVE_LIST,
        "[addon] error retrieving active stream requests");
}

Napi::Value OxaStreamRequest::Mute(const Napi::CallbackInfo& info)
{
    return BridgeCall::Succeeds(info.Env(),
        RequestCommand(info, APICommand::STREAM_REQUEST_MUTE, 0, false),
        "[addon] error mute stream");
}

Napi::Value OxaStreamRequest::Unmute(const Napi::CallbackInfo& info)
{
    return BridgeCall::Succeeds(info.Env(),
        RequestCommand(info, APICommand::STREAM_REQUEST_UNMUTE, 0, false),
        "[addon] error unmute stream");
}

Napi::Value OxaStreamRequest::AddStreamRequestToScene(const Napi::CallbackInfo& info)
{
    // The scene id comes first here, which moves the pid and the description to arguments 1 and 2.
    // It travels as a scene entry of its own beside the stream request.
    const std::int32_t sceneId = ReadInt32(info, 0);
    APICommand command = RequestCommand(info, APICommand::STREAM_REQUEST_SET_SCENE, 1, true);
    command.add_scenes()->set_id(sceneId);
    return BridgeCall::Succeeds(info.Env(), command, "[addon] error SetScene");
}

Napi::Value OxaStreamRequest::RemoveStreamRequestFromScene(const Napi::CallbackInfo& info)
{
    // No scene id is sent: the request is named by its pid and description only.
    return BridgeCall::Succeeds(info.Env(),
        RequestCommand(info, APICommand::STREAM_REQUEST_UNSET_SCENE, 0, true),
        "[addon] error UnsetScene");
}

Napi::Value OxaStreamRequest::StartStream(const Napi::CallbackInfo& info)
{
    return BridgeCall::Succeeds(info.Env(),
        RequestCommand(info, APICommand::STREAM_REQUEST_START_STREAM, 0, true),
        "[addon] error StartStream");
}

Napi::Value OxaStreamRequest::StopStream(const Napi::CallbackInfo& info)
{
    return BridgeCall::Succeeds(info.Env(),
        RequestCommand(info, APICommand::STREAM_REQUEST_STOP_STREAM, 0, true),
        "[addon] error StopStream");
}

Napi::Value OxaStreamRequest::DeleteAllStreamRequests(const Napi::CallbackInfo& info)
{
    // Leaves streamPreviews_ alone, so running previews stay listed until they are stopped or
    // cleared.
    return BridgeCall::Succeeds(info.Env(),
        BridgeCall::CommandOf(APICommand::STREAM_REQUEST_DESTROY_ALL),
        "[addon] error deleting all stream requests");
}

Napi::Value OxaStreamRequest::StartStreamPreview(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    APICommand command = RequestCommand(info, APICommand::STREAM_REQUEST_START_PREVIEW, 0, true);
    // The key is taken from the pid the command carries: 4312 becomes "4312", the same text
    // StopStreamPreview builds from its own argument.
    const std::string id = std::to_string(command.stream_requests(0).host_pid());
    // A second start for a listed pid reports success without sending anything. The first callback
    // stays in use and the new one is not even checked.
    if (streamPreviews_.Has(id)) {
        return Napi::Boolean::New(env, true);
    }
    // Created after the duplicate check, because from here on a thread-safe function exists that
    // has to be released. A callback that is not a function throws here, before the service is
    // asked for anything.
    PreviewDelivery* delivery = CreatePreviewDelivery(env, info[2], kStreamPreview);
    std::shared_ptr<PreviewReceiver> receiver
        = StartPreview(delivery, kStreamPreview, id, command, "[addon] error StartStreamPreview");
    // On failure StartPreview has already printed the text and released the function, so the
    // delivery record must not be touched again.
    if (!receiver) {
        return Napi::Boolean::New(env, false);
    }
    streamPreviews_.Add(std::move(receiver));
    return Napi::Boolean::New(env, true);
}

Napi::Value OxaStreamRequest::StopStreamPreview(const Napi::CallbackInfo& info)
{
    const std::int32_t hostPid = ReadInt32(info, 0);
    // The description plays no part in the lookup and its value is dropped; only the reading of
    // the second argument remains.
    ReadString(info, 1);
    // A pid without a running preview changes nothing, and the result is true either way.
    streamPreviews_.Stop(std::to_string(hostPid));
    return Napi::Boolean::New(info.Env(), true);
}

Napi::Value OxaStreamRequest::ClearStreamPreviewListeners(const Napi::CallbackInfo& info)
{
    // Each delivery thread finds its receiver stopped at its next check and winds itself down;
    // nothing here waits for that.
    streamPreviews_.Clear();
    return Napi::Boolean::New(info.Env(), true);
}
