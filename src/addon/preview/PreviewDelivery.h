#pragma once

#include "OxwServiceAPI.pb.h"
#include "addon/preview/PreviewReceiver.h"

#include <chrono>
#include <memory>
#include <napi.h>
#include <string>
#include <thread>
#include <vector>

// One started preview, shared by the JavaScript thread and the preview's delivery thread: the
// function that calls the JavaScript callback, the delivery thread and the receiver. The record
// is one of the receiver's two owners; the preview list or slot of the object that started it is
// the other. PreviewDeliveryFinalizer frees it once the thread has ended and no call is queued.
struct PreviewDelivery {
    Napi::ThreadSafeFunction function;
    std::thread thread;
    std::shared_ptr<PreviewReceiver> receiver;
    // The last frame taken, kept for the next attempt; the JavaScript thread's own.
    std::vector<uint8_t> frame;
};

// What sets one kind of preview apart.
struct PreviewKind {
    // The thread-safe function's resource name.
    const char* resourceName;
    int32_t receiverKind;
    // The delivery period, read before every wait.
    std::chrono::milliseconds (*period)();
};

// 33 ms when the cached preview frame rate is 30 or more, else 50 ms.
std::chrono::milliseconds ChannelPreviewPeriod();
std::chrono::milliseconds CameraPreviewPeriod();

// Creates the record and its function on the callback; throws a JavaScript TypeError when the
// callback is not a function.
PreviewDelivery* CreatePreviewDelivery(
    Napi::Env env, const Napi::Value& callback, const PreviewKind& kind);

// Sends the start command; on SUCCESS with a usable assigned_port, maps the receiver's channel
// to that port, starts the receiver and the delivery thread and gives the receiver. Otherwise,
// and when the receiver cannot listen on the port, prints the failure text, releases the
// function (whose finalizer frees the record) and gives none.
std::shared_ptr<PreviewReceiver> StartPreview(PreviewDelivery* delivery, const PreviewKind& kind,
    const std::string& id, const oxwservice::common::protobuf::APICommand& command,
    const char* failureText);

// Ends a preview locally: stops the receiver when it runs and lets go of the owner's share.
void StopPreview(std::shared_ptr<PreviewReceiver>& receiver);
