#include "addon/inputstream/ScreenCaptureList.h"

#include "addon/inputstream/Base64Encode.h"
#include "addon/inputstream/MonitorSnapshot.h"
#include "base/TurboJpegHandle.h"

#include <memory>
#include <thread>

namespace {

struct CaptureListContext;
void DeliverScreenCaptureItem(
    Napi::Env env, Napi::Function callback, CaptureListContext* context, std::nullptr_t* data);

using CaptureListFunction
    = Napi::TypedThreadSafeFunction<CaptureListContext, std::nullptr_t, DeliverScreenCaptureItem>;

// One call's state, owned by its thread-safe function until that is finalized.
struct CaptureListContext {
    CaptureListFunction function;
    std::thread worker;
    // Filled before the worker starts; afterwards only the deliveries take from it.
    ScreenCaptureItemList items;
};

constexpr int kJpegQuality = 90;

// Queues one delivery per item (counted before the worker started), then lets the function go.
void ScreenCaptureListThread(CaptureListContext* context, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index) {
        context->function.BlockingCall();
    }
    context->function.Release();
}

// The JPEG of the image's pixels as a data URL; empty when it cannot be made.
std::string ThumbnailOf(const std::uint8_t* pixels, const ImageGeometry& geometry)
{
    const TurboJpegHandle compressor(TurboJpegHandle::Kind::Compress);
    if (!compressor) {
        return {};
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(compressor.Get(), pixels, int(geometry.width),
        int(geometry.bytesPerPixel * geometry.width), int(geometry.height), TJPF_BGRA, &jpeg, &size,
        TJSAMP_444, kJpegQuality, 0);
    std::string url;
    if (failed == 0) {
        url = "data:image/jpeg;base64," + Base64Encode(jpeg, size);
    }
    tjFree(jpeg);
    return url;
}

void DeliverScreenCaptureItem(
    Napi::Env env, Napi::Function callback, CaptureListContext* context, std::nullptr_t*)
{
    if (context->items.empty()) {
        return;
    }
    const std::unique_ptr<ScreenCaptureItem> item = std::move(context->items.front());
    context->items.pop_front();
    if (env == nullptr) {
        return;
    }
    BasicBMP4& image = *item->image;
    const ImageGeometry geometry = *image.GetGeometry();
    const std::uint8_t* pixels = image.ReadLock(geometry);
    if (pixels == nullptr) {
        return;
    }
    const std::string thumbnail = ThumbnailOf(pixels, geometry);
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("thumbUrl", thumbnail);
    entry.Set("width", geometry.width);
    entry.Set("height", geometry.height);
    entry.Set("description", item->description);
    entry.Set("windowId", double(static_cast<std::uint64_t>(item->windowId)));
    entry.Set("isMonitor", item->isMonitor);
    image.Release(pixels);
    callback.Call({entry});
}

}  // namespace

Napi::Value GetScreenCaptureList(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    auto context = std::make_unique<CaptureListContext>();
    context->items = SnapshotMonitors();
    const std::size_t count = context->items.size();
    // A callback that is no function makes the creation throw; the snapshot goes with the context.
    context->function
        = CaptureListFunction::New(env, info[0].As<Napi::Function>(), "Screen Capture Thread", 0, 1,
            context.get(), [](Napi::Env, void*, CaptureListContext* finished) {
                finished->worker.join();
                delete finished;
            });
    CaptureListContext* running = context.release();
    running->worker = std::thread(ScreenCaptureListThread, running, count);
    return Napi::Boolean::New(env, true);
}
