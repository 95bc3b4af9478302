/*
 * Carries preview frames from a receiver to a JavaScript callback at a set pace. Each preview has
 * a thread that queues calls on a thread-safe function; the calls run on the JavaScript thread,
 * where the frame is fetched, converted and handed over. CreatePreviewDelivery comes first, then
 * StartPreview, which takes charge of the record. StopPreview only stops the receiver: the thread
 * notices, releases the function, and the finalizer joins the thread and frees the record.
 */
#include "addon/preview/PreviewDelivery.h"

#include "addon/preview/PreviewFrameCopy.h"
#include "addon/preview/WaitForFrameTime.h"
#include "addon/runtime/PreviewFpsCache.h"
#include "addon/runtime/PrintFailure.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {

constexpr int32_t kHighestPort = 65535;

// Runs on the JavaScript thread for each queued call: hands the newest frame not yet delivered
// (for a camera, the newest frame) to the callback as { buffer, width, height }.
void DeliverPreviewFrame(Napi::Env env, Napi::Function callback, PreviewDelivery* delivery)
{
    // Node-API passes null for both when it drains queued calls during teardown; no JavaScript may
    // run then.
    if (env == nullptr || callback == nullptr) {
        return;
    }
    ImageGeometry geometry;
    std::vector<uint8_t>& frame = delivery->frame;
    if (!delivery->receiver->TakeNewestFrame(frame, geometry)) {
        return;
    }
    // A new buffer each time, since the script may keep the last one. A 640 x 360 frame has 921600
    // bytes, so 230400 pixels are converted.
    Napi::ArrayBuffer buffer = Napi::ArrayBuffer::New(env, frame.size());
    CopyBgraToOpaqueRgba(frame.data(), static_cast<uint8_t*>(buffer.Data()), frame.size() / 4);
    Napi::Object value = Napi::Object::New(env);
    value.Set("buffer", buffer);
    value.Set("width", geometry.width);
    value.Set("height", geometry.height);
    try {
        callback.Call(env.Undefined(), {value});
    } catch (const Napi::Error& error) {
        // The callback's exception stays in JavaScript, as any callback's would.
        error.ThrowAsJavaScriptException();
    }
}

void PreviewDeliveryFinalizer(Napi::Env, PreviewDelivery*, PreviewDelivery* delivery)
{
    // Destroying a joinable std::thread would terminate the process. After a failed start there is
    // no thread to join.
    if (delivery->thread.joinable()) {
        delivery->thread.join();
    }
    delete delivery;
}

// Queues one delivery per period while the receiver runs; a refused call (the function closing)
// ends the thread too.
void RunDelivery(PreviewDelivery* delivery, std::chrono::milliseconds (*period)())
{
    while (delivery->receiver->Running()) {
        const auto start = std::chrono::steady_clock::now();
        const napi_status status = delivery->function.BlockingCall(
            delivery, [](Napi::Env env, Napi::Function callback, PreviewDelivery* record) {
                DeliverPreviewFrame(env, callback, record);
            });
        if (status != napi_ok) {
            break;
        }
        WaitForFrameTime(RemainingWait(period(), std::chrono::steady_clock::now() - start));
    }
    // Gives up the single hold the function was created with, which lets the finalizer run.
    delivery->function.Release();
}

}  // namespace

std::chrono::milliseconds ChannelPreviewPeriod()
{
    return std::chrono::milliseconds(PreviewFpsCache::Get() >= 30 ? 33 : 50);
}

std::chrono::milliseconds CameraPreviewPeriod()
{
    return std::chrono::milliseconds(500);
}

PreviewDelivery* CreatePreviewDelivery(
    Napi::Env env, const Napi::Value& callback, const PreviewKind& kind)
{
    if (!callback.IsFunction()) {
        throw Napi::TypeError::New(env, "a callback function is expected");
    }
    auto* delivery = new PreviewDelivery();
    try {
        // 0 leaves the queue unbounded, so BlockingCall does not wait for room; 1 is the hold that
        // the delivery thread or a failed start releases.
        delivery->function = Napi::ThreadSafeFunction::New(env, callback.As<Napi::Function>(),
            kind.resourceName, 0, 1, delivery, PreviewDeliveryFinalizer, delivery);
    } catch (...) {
        // No finalizer is attached until New succeeds, so the record is freed by hand here and
        // nowhere else.
        delete delivery;
        throw;
    }
    return delivery;
}

std::shared_ptr<PreviewReceiver> StartPreview(PreviewDelivery* delivery, const PreviewKind& kind,
    const std::string& id, const APICommand& command, const char* failureText)
{
    APIResponse response;
    std::shared_ptr<PreviewReceiver> receiver;
    // A port outside 1..65535 names no channel the receiver could listen on.
    if (SendBridgeCommand(kCommandChannel, command, response) && response.assigned_port() >= 1
        && response.assigned_port() <= kHighestPort) {
        receiver = std::make_shared<PreviewReceiver>();
        // The kind goes before the id, because SetId picks the channel name's prefix by kind; the
        // port is then assigned to that name before Start listens on it.
        receiver->SetKind(kind.receiverKind);
        receiver->SetId(id);
        ChannelRegistry::Instance().Assign(receiver->ChannelName(), response.assigned_port());
        if (!receiver->Start()) {
            receiver.reset();
        }
    }
    if (!receiver) {
        PrintFailure(failureText);
        delivery->function.Release();
        return nullptr;
    }
    // Set before the thread starts, which uses the receiver at once.
    delivery->receiver = receiver;
    delivery->thread = std::thread(RunDelivery, delivery, kind.period);
    return receiver;
}

void StopPreview(std::shared_ptr<PreviewReceiver>& receiver)
{
    if (receiver) {
        receiver->Stop();
        receiver.reset();
    }
}
