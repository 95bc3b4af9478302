#pragma once

#include "addon/preview/SharedMemChannel.h"
#include "quor/DynamicImageBuffer.h"
#include "quor/ImageGeometry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MessagePort;

// One live preview feed: a streaming listener on the preview channel the service assigned, and
// the newest frame for the delivery thread. A camera preview receives raw frame messages and
// keeps the newest; a scene or stream-request preview receives activations that name a scene
// and reads that scene's frames from its shared-memory channel.
class PreviewReceiver {
public:
    enum Kind : int32_t {
        kAppPreview = 0,
        kScenePreview = 1,
        kCameraPreview = 2,
    };

    // The reader's failures go to the log sink; without one, to the service's log through a port
    // of the receiver's own.
    explicit PreviewReceiver(oxa::SharedMemChannel::LogSink log = {});
    ~PreviewReceiver();
    PreviewReceiver(const PreviewReceiver&) = delete;
    PreviewReceiver& operator=(const PreviewReceiver&) = delete;

    // The kind comes first: SetId names the channel after it.
    void SetKind(int32_t kind) { kind_ = kind; }
    void SetId(const std::string& id);
    const std::string& Id() const { return id_; }
    const std::string& ChannelName() const { return channelName_; }

    // Listens on the channel (its name already mapped to the assigned port) in streaming mode;
    // nothing when already running. False when the port cannot be listened on: the receiver
    // then does not run.
    bool Start();
    // Clears the running flag and stops and frees the listener; nothing when not running. A log
    // line waiting for the service's answer stops waiting, so the listener ends at once; later
    // log lines are sent without waiting for one.
    void Stop();
    bool Running() const { return running_.load(); }

    // One message of the preview channel; malformed ones are dropped without a word.
    void OnMessage(const uint8_t* data, int32_t length);
    // Copies the newest frame of that geometry into the destination (geometry.ByteSize() bytes);
    // for a scene channel only a frame not delivered before.
    bool CopyNewestFrame(uint8_t* destination, const ImageGeometry& geometry);
    // The geometry CopyNewestFrame can deliver now; empty while there is nothing to read.
    ImageGeometry GetFrameInfo();
    // CopyNewestFrame into the caller's frame, sized to the geometry it can deliver (4 bytes per
    // pixel only). The caller keeps the frame from one attempt to the next, so an attempt without
    // a new frame neither allocates nor fills one.
    bool TakeNewestFrame(std::vector<uint8_t>& frame, ImageGeometry& geometry);

private:
    static void HandleMessage(const uint8_t* data, int32_t length,
        std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void* user);
    void OnCameraFrame(const uint8_t* data, int32_t length);
    void OnActivation(const uint8_t* data, int32_t length);
    // The open reader's frames as a geometry; under readerMutex_.
    ImageGeometry ReaderGeometryLocked() const;
    // Hands the reader's failure texts on once readerMutex_ is released: a log line is an
    // exchange with the service, which must not hold up the deliveries nor the listener.
    void ForwardLog();

    // The service log's port; made before log_ may use it.
    std::unique_ptr<MessagePort, void (*)(MessagePort*)> logPort_;
    oxa::SharedMemChannel::LogSink log_;
    int32_t kind_ = kAppPreview;
    std::string id_;
    std::string channelName_;
    std::unique_ptr<MessagePort, void (*)(MessagePort*)> port_;
    std::atomic<bool> running_{false};
    Quor::DynamicImageBuffer frameBuffer_;
    // Keeps a frame's write and commit apart from a copy and a geometry query: the buffer lends a
    // one-row frame for any geometry, so a copy must see the geometry of the frame it locks, and
    // the geometry it shows is rewritten by later size changes.
    std::mutex frameMutex_;
    std::mutex readerMutex_;
    std::unique_ptr<oxa::SharedMemChannel> reader_;
    // What the reader reported under readerMutex_, not yet forwarded.
    std::vector<std::string> pendingLog_;
    int32_t lastFrameNumber_ = 0;
};
