#pragma once

#include "frontends/media-source/GuardedEventGenerator.h"
#include "frontends/streamclient/BasicBMP3.h"
#include "frontends/streamclient/StreamClient.h"
#include "platform/mfhost/ComObject.h"
#include "platform/mfhost/MediaFoundation.h"
#include "quor/BasicBMP4.h"

#include <chrono>
#include <memory>
#include <mutex>

// The media source's one video stream: RGB24 samples of the scene the service assigns, one per
// request, paced to the service's frame rate, from an embedded stream client.
class SimpleMediaStream final : public GuardedEventGenerator<mfhost::IMFMediaStream2> {
public:
    // The stream and its client; the source then calls Initialize.
    SimpleMediaStream();
    SimpleMediaStream(const SimpleMediaStream&) = delete;
    SimpleMediaStream& operator=(const SimpleMediaStream&) = delete;

    // Builds the media type, attributes, event queue and descriptor, with the parent source.
    mfhost::HRESULT Initialize(mfhost::IMFMediaSource* parent);
    // The source's shutdown: the stream answers MF_E_SHUTDOWN from now on and lets go of its
    // queue, descriptors and parent. The client stays until the stream is destroyed.
    void Shutdown();

    mfhost::IMFAttributes* Attributes() const { return attributes_.Get(); }
    mfhost::IMFStreamDescriptor* Descriptor() const { return descriptor_.Get(); }
    mfhost::HRESULT QueueStreamEvent(
        uint32_t type, mfhost::HRESULT status, const mfhost::PropVariant& value);

    mfhost::HRESULT QueryInterface(const mfhost::IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    mfhost::HRESULT GetMediaSource(mfhost::IMFMediaSource** source) override;
    mfhost::HRESULT GetStreamDescriptor(mfhost::IMFStreamDescriptor** descriptor) override;
    mfhost::HRESULT RequestSample(mfhost::IUnknown* token) override;

    mfhost::HRESULT SetStreamState(int32_t state) override;
    mfhost::HRESULT GetStreamState(int32_t* state) override;

private:
    ~SimpleMediaStream();

    // MF_E_SHUTDOWN after the source's shutdown, E_UNEXPECTED without a queue, else S_OK.
    mfhost::HRESULT CheckReady() const override;
    std::mutex& EventLock() override { return mutex_; }
    mfhost::IMFMediaEventQueue* EventQueue() const override { return eventQueue_.Get(); }
    mfhost::HRESULT FillBuffer(mfhost::IMF2DBuffer2& buffer, uint32_t width, uint32_t height);
    void Pace(int32_t fps);
    void SetHighResTiming(bool enable);

    mfhost::RefCount count_;
    std::mutex mutex_;
    mfhost::ComPtr<mfhost::IMFMediaSource> parent_;
    mfhost::ComPtr<mfhost::IMFMediaEventQueue> eventQueue_;
    mfhost::ComPtr<mfhost::IMFAttributes> attributes_;
    mfhost::ComPtr<mfhost::IMFMediaType> mediaType_;
    mfhost::ComPtr<mfhost::IMFStreamDescriptor> descriptor_;
    bool isShutdown_ = false;
    bool isRunning_ = false;
    std::unique_ptr<StreamClient> client_;
    std::chrono::steady_clock::time_point lastSampleTime_;
    std::unique_ptr<BasicBMP4> workImage_;
    std::unique_ptr<BasicBMP3> outputImage_;
    uint32_t timerPeriod_ = 0;
};
