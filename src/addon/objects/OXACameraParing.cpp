/*
 * Lets JavaScript list, pair and forget cameras by exchanging commands on the pairing channel
 * rather than the Command channel that OXACamera uses. The list methods share PairingList, which
 * turns the answer into an array, and the others go through ExchangeWithPairing, which keeps only
 * success or failure. The object holds no state of its own, but its constructor registers the
 * channel names before a method can send.
 */
#include "addon/objects/OXACameraParing.h"

#include "addon/objects/BridgeCall.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/ListToJsArray.h"
#include "common/messaging/ChannelNames.h"

using oxwservice::common::protobuf::APICamera;
using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {

Napi::Object PairingCameraOf(Napi::Env env, const APICamera& camera)
{
    Napi::Object object = Napi::Object::New(env);
    object.Set("modelName", camera.model_name());
    object.Set("serialNumber", camera.serial_number());
    object.Set("macAddress", camera.mac_address());
    object.Set("ipAddress", camera.ip_address());
    return object;
}

// BridgeCall::Succeeds cannot serve here because it is tied to the Command channel. The plain bool
// lets callers choose: PairCamera returns it to the script, while the clearing and shutdown
// methods leave it unused.
bool ExchangeWithPairing(const APICommand& command, const char* failureText)
{
    APIResponse response;
    return BridgeCall::Exchange(kPairingCommandChannel, command, failureText, response);
}

// A failed exchange yields an empty array after its text is printed, so a script sees the same
// result as for a list with no cameras.
Napi::Value PairingList(Napi::Env env, APICommand::CommandType type, const char* failureText)
{
    APIResponse response;
    if (!BridgeCall::Exchange(
            kPairingCommandChannel, BridgeCall::CommandOf(type), failureText, response)) {
        return Napi::Array::New(env);
    }
    return ListToJsArray(env, response.cameras(), PairingCameraOf);
}

}  // namespace

Napi::Object OXACameraParing::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OXACameraParing>(env, exports, "OXACameraParing",
        {
            InstanceMethod<&OXACameraParing::GetUnpairedCameras>("getUnpairedCameras"),
            InstanceMethod<&OXACameraParing::GetPairedCameras>("getPairedCameras"),
            InstanceMethod<&OXACameraParing::GetPairedHistory>("getPairedHistory"),
            InstanceMethod<&OXACameraParing::ClearPairedHistory>("clearPairedHistory"),
            InstanceMethod<&OXACameraParing::ShutdownPairingService>("shutdownPairingService"),
            InstanceMethod<&OXACameraParing::PairCamera>("pairCamera"),
        });
}

OXACameraParing::OXACameraParing(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OXACameraParing>(info)
{
    // Done here because construction comes before any method call on the object, and those methods
    // send on kPairingCommandChannel.
    RegisterChannelNames();
}

Napi::Value OXACameraParing::GetUnpairedCameras(const Napi::CallbackInfo& info)
{
    return PairingList(
        info.Env(), APICommand::CAMERA_GET_UNPAIRED_LIST, "[addon] error DisplayUnpairedCameras");
}

Napi::Value OXACameraParing::GetPairedCameras(const Napi::CallbackInfo& info)
{
    return PairingList(
        info.Env(), APICommand::CAMERA_GET_PAIRED_LIST, "[addon] error DisplayUnpairedCameras");
}

Napi::Value OXACameraParing::GetPairedHistory(const Napi::CallbackInfo& info)
{
    return PairingList(
        info.Env(), APICommand::CAMERA_GET_PAIRED_HISTORY, "[addon] error DisplayPairedHistory");
}

Napi::Value OXACameraParing::ClearPairedHistory(const Napi::CallbackInfo& info)
{
    // The result is not passed on: the script gets true even when the exchange failed, and the
    // printed text is the only sign of it.
    ExchangeWithPairing(BridgeCall::CommandOf(APICommand::CAMERA_CLEAR_PAIRED_HISTORY),
        "[addon] error ClearPairedHistory");
    return Napi::Boolean::New(info.Env(), true);
}

Napi::Value OXACameraParing::ShutdownPairingService(const Napi::CallbackInfo& info)
{
    // As with clearing the history, true means that the request was tried, not that the service
    // confirmed it.
    ExchangeWithPairing(BridgeCall::CommandOf(APICommand::SERVICE_SHUTDOWN),
        "[addon] error ShutdownPairingService");
    return Napi::Boolean::New(info.Env(), true);
}

// Expects the model name, the MAC address and the IP address, in that order. No serial number is
// sent, unlike the camera commands of OXACamera, and here the returned boolean does reflect the
// outcome of the exchange.
Napi::Value OXACameraParing::PairCamera(const Napi::CallbackInfo& info)
{
    APICommand command = BridgeCall::CommandOf(APICommand::CAMERA_PAIR);
    APICamera& camera = *command.add_cameras();
    camera.set_model_name(ReadString(info, 0));
    camera.set_mac_address(ReadString(info, 1));
    camera.set_ip_address(ReadString(info, 2));
    return Napi::Boolean::New(info.Env(), ExchangeWithPairing(command, "[addon] error PairCamera"));
}
