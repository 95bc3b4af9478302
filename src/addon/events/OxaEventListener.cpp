/*
 * Connects the service's event channels to JavaScript callbacks. A start method with a callback
 * goes through StartCallbackListener, which checks the argument, wraps the callback in a
 * thread-safe function, starts a worker and then a poll thread. About every 100 ms that thread
 * asks the JavaScript thread to empty the worker's mailbox and call the callback with the text.
 * The headless-mode listener has a worker but no callback, and ShutdownService sends a command
 * instead of listening.
 */
#include "addon/events/OxaEventListener.h"

#include "addon/events/EventListenerWorker.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/PrintFailure.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"

#include <chrono>
#include <string>
#include <thread>

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {

// One callback-carrying listener, kept for the life of the process: its worker and the
// thread-safe function its poll thread calls.
struct ListenerContext {
    EventListenerWorker* worker = nullptr;
    Napi::ThreadSafeFunction function;
};

// Runs on the JavaScript thread: hands the pending text, if any, to the callback.
void TakeStatusAndCallJs(Napi::Env env, Napi::Function callback, EventListenerWorker* worker)
{
    // The mailbox is emptied here and not on the poll thread, so when calls pile up behind busy
    // JavaScript, the first takes the text and the later ones find nothing unless a new text has
    // come.
    const std::string text = worker->TakeStatus();
    if (!text.empty()) {
        callback.Call(env.Undefined(), {Napi::String::New(env, text)});
    }
}

// Queues a call to TakeStatusAndCallJs, sleeps and repeats. The function has no queue limit, so
// BlockingCall does not wait for the callback to finish.
void EventPollThread(ListenerContext* context)
{
    while (context->worker->Running()) {
        const napi_status status = context->function.BlockingCall(context->worker,
            [](Napi::Env env, Napi::Function callback, EventListenerWorker* worker) {
                TakeStatusAndCallJs(env, callback, worker);
            });
        // Any status but napi_ok ends the polling for good; the worker itself goes on listening
        // and dispatching.
        if (status != napi_ok) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    context->function.Release();
}

EventListenerWorker* StartWorker(const char* channel)
{
    // Never deleted: the worker and its threads live until the process ends.
    auto* worker = new EventListenerWorker();
    // The name must be set before Listen, which gives it to the port.
    worker->SetChannel(channel);
    // The start method's result stays what JavaScript relies on; the console tells that no event
    // will come on this channel.
    if (!worker->Listen()) {
        PrintFailure(std::string("[addon] unable to listen on ") + channel);
    }
    return worker;
}

// Each successful call builds a new worker, thread-safe function and poll thread; nothing is
// shared with an earlier start.
Napi::Value StartCallbackListener(const Napi::CallbackInfo& info, const char* channel,
    const char* functionName, const char* startLine)
{
    const Napi::Env env = info.Env();
    // Tested before anything is created, so a bad argument leaves no worker or thread behind.
    if (info.Length() < 1 || !info[0].IsFunction()) {
        Napi::TypeError::New(env, "a callback function is expected").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    // Throws into JavaScript when the runtime refuses it.
    Napi::ThreadSafeFunction function
        = Napi::ThreadSafeFunction::New(env, info[0].As<Napi::Function>(), functionName, 0, 1);
    // The function was created with queue size 0, meaning no limit, and a thread count of 1, which
    // stands for the poll thread started below.
    auto* context = new ListenerContext{nullptr, std::move(function)};
    PrintText(startLine, LineEnds::One);
    // Must come before the thread starts, since the poll loop uses worker at once and without a
    // null test.
    context->worker = StartWorker(channel);
    std::thread(EventPollThread, context).detach();
    return Napi::Boolean::New(env, true);
}

}  // namespace

Napi::Object OxaEventListener::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OxaEventListener>(env, exports, "OxaEventListener",
        {
            InstanceMethod<&OxaEventListener::StartListening>("startListening"),
            InstanceMethod<&OxaEventListener::StartStreamListening>("startStreamListening"),
            InstanceMethod<&OxaEventListener::StartInputStreamListening>(
                "startInputStreamListening"),
            InstanceMethod<&OxaEventListener::StartHeadlessModeEvent>("startHeadlessModeEvent"),
            InstanceMethod<&OxaEventListener::ShutdownService>("shutdownService"),
            InstanceMethod<&OxaEventListener::StartSceneEventListening>("startSceneEventListening"),
            InstanceMethod<&OxaEventListener::StartStreamDeckEventListening>(
                "startStreamDeckEventListening"),
        });
}

OxaEventListener::OxaEventListener(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OxaEventListener>(info)
{ }

Napi::Value OxaEventListener::StartListening(const Napi::CallbackInfo& info)
{
    return StartCallbackListener(info, kCameraEventChannel, "Event Listener", "Event Listener");
}

Napi::Value OxaEventListener::StartStreamListening(const Napi::CallbackInfo& info)
{
    return StartCallbackListener(
        info, kStreamRequestEventChannel, "Stream Event Listener", "Start Stream Listener");
}

Napi::Value OxaEventListener::StartInputStreamListening(const Napi::CallbackInfo& info)
{
    return StartCallbackListener(info, kInputStreamEventChannel, "InputStream Event Listener",
        "[addon] Start InputStream Listener");
}

Napi::Value OxaEventListener::StartHeadlessModeEvent(const Napi::CallbackInfo& info)
{
    // No callback is read and no poll thread is started, so nothing here empties this worker's
    // mailbox; its events are still answered, queued and dispatched.
    StartWorker(kHeadlessModeEventChannel);
    PrintText("[addon] Start Headless mode event listener", LineEnds::One);
    return Napi::Boolean::New(info.Env(), true);
}

// Sends the command from the JavaScript thread and returns true or false by SendBridgeCommand's
// result; response is not read here, and running listeners are not stopped.
Napi::Value OxaEventListener::ShutdownService(const Napi::CallbackInfo& info)
{
    APICommand command;
    command.set_command_type(APICommand::SERVICE_SHUTDOWN);
    APIResponse response;
    if (!SendBridgeCommand(kCommandChannel, command, response)) {
        PrintText("[addon] error shutting down service", LineEnds::One);
        return Napi::Boolean::New(info.Env(), false);
    }
    PrintText("service shutdown successfully", LineEnds::One);
    return Napi::Boolean::New(info.Env(), true);
}

Napi::Value OxaEventListener::StartSceneEventListening(const Napi::CallbackInfo& info)
{
    return StartCallbackListener(
        info, kSceneEventChannel, "Scene Event Listener", "scene event listener");
}

Napi::Value OxaEventListener::StartStreamDeckEventListening(const Napi::CallbackInfo& info)
{
    return StartCallbackListener(
        info, kStreamDeckEventChannel, "Stream Deck Event Listener", "stream deck event listener");
}
