#pragma once

#include "frontends/dshow-filter/FilterSettings.h"
#include "frontends/dshow-filter/FrameStamper.h"
#include "frontends/dshow-filter/SampleLayout.h"
#include "frontends/streamclient/StreamClient.h"
#include "platform/dshow/CSourceStream.h"
#include "quor/BasicBMP4.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class CPushSourceDesktop;

// The virtual camera's output pin "Capture": it describes the stream (size, frame rate, seven
// media types), answers the capture-configuration interfaces, runs the stream client while the
// streaming thread lives and fills one sample per frame of the assigned scene.
class CPushPinDesktop final : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
public:
    CPushPinDesktop(HRESULT* result, CPushSourceDesktop* filter);
    ~CPushPinDesktop() override;

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override { return CSourceStream::AddRef(); }
    ULONG Release() override { return CSourceStream::Release(); }

    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int32_t position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* properties) override;
    HRESULT Notify(IBaseFilter* self, Quality quality) override;

    HRESULT SetFormat(const CMediaType* type) override;
    HRESULT GetFormat(CMediaType** type) override;
    HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) override;
    HRESULT GetStreamCaps(int32_t index, CMediaType** type, uint8_t* caps) override;

    HRESULT Set(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceLength,
        void* data, uint32_t dataLength) override;
    HRESULT Get(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceLength,
        void* data, uint32_t dataLength, uint32_t* returned) override;
    HRESULT QuerySupported(const Guid& set, uint32_t id, uint32_t* support) override;

    // Frames per second of the frame length (integer division).
    float GetFrameRate() const;
    int32_t OutputWidth();
    int32_t OutputHeight();
    // The filter's Stop: the next sample is marked as a discontinuity.
    void ResetFrameCounter() { frameCounter_ = 0; }

private:
    // The sample's pacing wait, before its frame is fetched.
    void WaitForTurn(const FrameStamper::TimeSource& streamTime);
    // Scales the frame of the stream size to the connected size and writes it in the connected
    // format; an empty sample (actual length 0) when the sample cannot hold the picture.
    void WriteFrame(const SampleLayout& layout, const uint8_t* pixels, int32_t width,
        int32_t height, IMediaSample* sample, uint8_t* buffer, int32_t size);
    // A sample buffer that has never carried a picture is made black before it is delivered.
    void BlankUnfilled(
        const SampleLayout& layout, IMediaSample* sample, uint8_t* buffer, int32_t size);

    int32_t frameCounter_ = 0;
    FrameStamper stamper_;
    bool formatFixed_ = false;
    int32_t stretchWidth_ = 0;
    int32_t stretchHeight_ = 0;
    bool i420Chosen_ = false;
    // What the samples of the connection hold, fixed when the type is set while the pin is
    // stopped: the current type moves with GetStreamCaps and SetFormat, the connection does not.
    std::optional<SampleLayout> deliveryLayout_;
    std::unique_ptr<StreamClient> streamClient_;
    FilterSettings settings_;
    std::unique_ptr<BasicBMP4> workImage_;
    std::vector<uint8_t> scaled_;
    std::unordered_set<const uint8_t*> picturedBuffers_;
};
