/*
 * Output pin of a DirectShow push source that delivers the stream client's frames as video
 * samples. It offers a fixed list of types in the current output size, and the type that gets
 * stored yields the sample layout, the frame length and the buffer size. On the streaming thread
 * each sample then waits for its turn, takes a BGRA frame into the work image, has it scaled and
 * converted into its buffer, and gets its times. The methods that negotiate the type hold the
 * filter's state lock, which is recursive because they call one another.
 */
#include "frontends/dshow-filter/CPushPinDesktop.h"

#include "frontends/dshow-filter/CPushSourceDesktop.h"
#include "frontends/dshow-filter/FilterIdentity.h"
#include "frontends/dshow-filter/PixelConversion.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/DShowResults.h"
#include "quor/ImageLimits.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace {

// GetMediaType serves the positions 0 to 6, so this has to change together with its switch.
constexpr int32_t kMediaTypeCount = 7;
// Times are in units of 100 ns, so 30 frames a second give a frame length of 333333.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kMaxFrameInterval = 500000000;
constexpr uint32_t kI420FourCC = MakeFourCC('I', '4', '2', '0');

void SleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The subtype that belongs to a bitmap header of the pin's own types.
const Guid& SubtypeOf(const BitmapInfoHeader& header, const VideoInfo& info)
{
    switch (header.bitCount) {
    case 32:
        return MEDIASUBTYPE_RGB32;
    case 24:
        return MEDIASUBTYPE_RGB24;
    case 16:
        // The bit count is 16 for both layouts; a red mask of 0xF800 covers the top five bits and
        // means 5-6-5, while 5-5-5 has 0x7C00.
        return info.bitMasks[0] == 0xF800 ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_RGB555;
    case 8:
        return MEDIASUBTYPE_RGB8;
    default:
        break;
    }
    return MEDIASUBTYPE_I420;
}

// A bit rate of the caps: large outputs at high rates pass 2^31 bits a second, which the caps'
// 32-bit fields cannot hold; they report the largest they can.
int32_t ClampedBitRate(double bitsPerSecond)
{
    // The comparison comes before the cast because converting a double that is out of range to an
    // integer is undefined.
    return bitsPerSecond >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bitsPerSecond);
}

}  // namespace

// The settings log through the stream client, so it has to exist before the configuration is read.
// The client's own frame rate is passed to that reading, and the report is written last because
// the output size depends on the stretch values stored just before.
CPushPinDesktop::CPushPinDesktop(HRESULT* result, CPushSourceDesktop* filter)
    : CSourceStream(L"Capture", result, filter)
    , streamClient_(std::make_unique<StreamClient>(BuildIdentity().instance))
    , settings_([this](const std::string& text) { streamClient_->Log(text); })
    , workImage_(std::make_unique<BasicBMP4>())
{
    const CaptureConfiguration configuration
        = CaptureConfiguration::Read(settings_, streamClient_->GetFps());
    stretchWidth_ = configuration.stretchWidth;
    stretchHeight_ = configuration.stretchHeight;
    stamper_.SetFrameLength(kUnitsPerSecond / configuration.fps);
    FilterSettings::WriteSettingString(
        L"last_init_config_was", configuration.Report(OutputWidth(), OutputHeight()));
}

CPushPinDesktop::~CPushPinDesktop()
{
    FilterSettings::WriteSettingString(L"last_run_performance", L"");
    workImage_.reset();
    streamClient_.reset();
}

// Each interface is cast to its own base, since the bases lie at different addresses within the
// object. As COM demands, a pointer that is handed out carries a reference; other interfaces are
// left to the base class.
HRESULT CPushPinDesktop::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IAMStreamConfig) {
        *object = static_cast<IAMStreamConfig*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IKsPropertySet) {
        *object = static_cast<IKsPropertySet*>(this);
        AddRef();
        return S_OK;
    }
    return CSourceStream::QueryInterface(iid, object);
}

// A positive stretch setting wins; otherwise the size is the stream client's at the time of the
// call, so it can differ from one call to the next.
int32_t CPushPinDesktop::OutputWidth()
{
    return stretchWidth_ > 0 ? stretchWidth_ : streamClient_->GetWidth();
}

int32_t CPushPinDesktop::OutputHeight()
{
    return stretchHeight_ > 0 ? stretchHeight_ : streamClient_->GetHeight();
}

// The division is between integers and drops the fraction: a length of 333333 gives 30, and 333667
// gives 29. A length of 0 gives 0 instead of a division by zero.
float CPushPinDesktop::GetFrameRate() const
{
    const int64_t length = stamper_.FrameLength();
    return static_cast<float>(length > 0 ? kUnitsPerSecond / length : 0);
}

// Puts the pin at the start of a new run: the stamps begin at zero, the next finished sample
// counts as the first, and no buffer counts as holding a picture.
HRESULT CPushPinDesktop::OnThreadCreate()
{
    stamper_.SetPreviousEnd(0);
    frameCounter_ = 0;
    picturedBuffers_.clear();
    streamClient_->StartConnect();
    return S_OK;
}

HRESULT CPushPinDesktop::OnThreadDestroy()
{
    streamClient_->StartDisconnect();
    return S_OK;
}

// With a fixed format, only position 0 exists and gives the stored type. Otherwise a type is built
// afresh from the current output size and frame length, so later calls follow changes of either. A
// negative position is an error, while one past the end gives a success code that ends the
// enumeration.
HRESULT CPushPinDesktop::GetMediaType(int32_t position, CMediaType* type)
{
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    if (type == nullptr) {
        return E_POINTER;
    }
    if (formatFixed_) {
        if (position != 0) {
            return E_INVALIDARG;
        }
        *type = mediaType_;
        return S_OK;
    }
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position >= kMediaTypeCount) {
        return VFW_S_NO_MORE_ITEMS;
    }
    VideoInfo info{};
    BitmapInfoHeader& header = info.header.bitmap;
    switch (position) {
    // Positions 0 and 1 give the same I420 type, so it comes first and second in the list.
    case 0:
    case 1:
        header.compression = kI420FourCC;
        header.bitCount = 12;
        break;
    case 2:
        header.compression = BI_RGB;
        header.bitCount = 32;
        break;
    case 3:
        header.compression = BI_RGB;
        header.bitCount = 24;
        break;
    case 4:
        header.compression = BI_BITFIELDS;
        header.bitCount = 16;
        info.bitMasks[0] = 0xF800;
        info.bitMasks[1] = 0x07E0;
        info.bitMasks[2] = 0x001F;
        break;
    case 5:
        header.compression = BI_BITFIELDS;
        header.bitCount = 16;
        info.bitMasks[0] = 0x7C00;
        info.bitMasks[1] = 0x03E0;
        info.bitMasks[2] = 0x001F;
        break;
    default:
        header.compression = BI_RGB;
        header.bitCount = 8;
        header.colorsUsed = 256;
        // The samples carry each pixel's luma as its index: a palette of 256 greys shows them.
        for (int k = 0; k < 256; ++k) {
            const auto level = static_cast<uint8_t>(k);
            info.palette[k] = RgbQuad{level, level, level, 0};
        }
        break;
    }
    header.size = sizeof(BitmapInfoHeader);
    header.width = OutputWidth();
    header.height = OutputHeight();
    header.planes = 1;
    // A narrow, tall odd size needs more than 12 bits a pixel for its rounded-up chroma planes.
    header.sizeImage = static_cast<uint32_t>(position <= 1
            ? std::max(BitmapSize(header), I420ImageSize(header.width, header.height))
            : BitmapSize(header));
    header.colorsImportant = 0;
    info.header.averageTimePerFrame = stamper_.FrameLength();

    type->majortype = MEDIATYPE_Video;
    type->subtype = position <= 1 ? MEDIASUBTYPE_I420 : SubtypeOf(header, info);
    type->formattype = FORMAT_VideoInfo;
    type->temporalCompression = false;
    type->fixedSizeSamples = true;
    type->sampleSize = header.sizeImage;
    // The block is the whole VideoInfo, palette and masks included, even for types that use
    // neither.
    type->SetFormat(reinterpret_cast<const uint8_t*>(&info), sizeof info);
    return S_OK;
}

// A null major type or subtype passes as not specified. I420 must have 12 bits a pixel, while for
// the RGB subtypes the bit count is not compared here. Once a format is fixed, only a type equal
// to the stored one is accepted.
HRESULT CPushPinDesktop::CheckMediaType(const CMediaType* type)
{
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    if (type == nullptr) {
        return E_POINTER;
    }
    if (type->majortype != MEDIATYPE_Video && type->majortype != kNullGuid) {
        return E_INVALIDARG;
    }
    const VideoInfoHeader* video = type->VideoHeader();
    if (!type->fixedSizeSamples || video == nullptr) {
        return E_INVALIDARG;
    }
    const Guid& subtype = type->subtype;
    if (subtype == MEDIASUBTYPE_I420) {
        if (video->bitmap.bitCount != 12) {
            return E_INVALIDARG;
        }
        // A mere question about a type sets this, even if a check further down refuses it, which
        // is why DecideBufferSize also measures the stored type itself.
        i420Chosen_ = true;
    } else if (subtype != MEDIASUBTYPE_RGB8 && subtype != MEDIASUBTYPE_RGB565
        && subtype != MEDIASUBTYPE_RGB555 && subtype != MEDIASUBTYPE_RGB24
        && subtype != MEDIASUBTYPE_RGB32 && subtype != kNullGuid) {
        return E_INVALIDARG;
    }
    if (formatFixed_) {
        return *type == mediaType_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A frame time of 0 is allowed and stands for an unstated rate; SetMediaType then keeps the
    // frame length it has.
    return video->bitmap.height > 0 && video->bitmap.width > 0 && video->averageTimePerFrame >= 0
        ? S_OK
        : E_INVALIDARG;
}

HRESULT CPushPinDesktop::SetMediaType(const CMediaType* type)
{
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    // A negative frame length would put every sample's end before its start: such a type is not
    // stored.
    if (type != nullptr && type->VideoHeader() != nullptr
        && type->VideoHeader()->averageTimePerFrame < 0) {
        return E_INVALIDARG;
    }
    const HRESULT stored = CSourceStream::SetMediaType(type);
    if (Failed(stored)) {
        return stored;
    }
    // From here on the stored type is read, not the argument, so the frame length and the layout
    // match what the pin holds.
    const VideoInfoHeader* video = mediaType_.VideoHeader();
    if (video == nullptr) {
        return E_UNEXPECTED;
    }
    if (video->averageTimePerFrame != 0) {
        stamper_.SetFrameLength(video->averageTimePerFrame);
    }
    // FillBuffer and its helpers work from this layout, so it has to be renewed with each stored
    // type; without one FillBuffer refuses the sample.
    deliveryLayout_ = SampleLayout::Of(mediaType_);
    switch (video->bitmap.bitCount) {
    case 8:
    case 16:
    case 24:
    case 32:
        return S_OK;
    case 12:
        i420Chosen_ = true;
        return S_OK;
    default:
        break;
    }
    return E_INVALIDARG;
}

// Works out how many bytes a sample needs for the stored type, asks the allocator for one such
// buffer and resets the run's state. It needs a stored type with one plane and a positive size.
HRESULT CPushPinDesktop::DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* properties)
{
    if (allocator == nullptr || properties == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    const VideoInfoHeader* video = mediaType_.VideoHeader();
    if (video == nullptr || video->bitmap.planes != 1 || video->bitmap.height <= 0
        || video->bitmap.width <= 0) {
        return E_INVALIDARG;
    }
    const BitmapInfoHeader& header = video->bitmap;
    const int64_t bytesPerPixel = i420Chosen_ ? 4 : header.bitCount / 8;
    // Rows are rounded up to whole groups of 4 bytes: 5 pixels of 3 bytes make 15, which becomes
    // 16.
    const int64_t bytesPerRow = (header.width * bytesPerPixel + 3) / 4 * 4;
    // At 1920 x 1080, I420 takes 3110400 bytes. 32-bit RGB asks for twice its 8294400 bytes plus
    // the header size and 14, which is more than the picture itself needs. The sums are done in 64
    // bits so that a large size reaches the limit check below without wrapping.
    int64_t size = i420Chosen_ ? static_cast<int64_t>(header.height) * header.width * 3 / 2
                               : header.size + 2 * bytesPerRow * header.height + 14;
    // An I420 type seen earlier must not leave an RGB connection short of room for its picture.
    if (const std::optional<SampleLayout> layout = SampleLayout::Of(mediaType_)) {
        size = std::max<int64_t>(size, static_cast<int64_t>(layout->ImageSize()));
    }
    // The frame is stretched to the connected size in BGRA first, so that size must be one
    // a frame may have.
    if (size > INT32_MAX || !ImageLimits::IsValidBgraSize(header.width, header.height)) {
        return E_INVALIDARG;
    }
    properties->buffers = 1;
    properties->bufferSize = static_cast<int32_t>(size);
    AllocatorProperties actual;
    const HRESULT result = allocator->SetProperties(properties, &actual);
    if (Failed(result)) {
        return result;
    }
    // The allocator may grant something other than was asked; more room will do, but less could
    // not hold the picture.
    if (actual.bufferSize < properties->bufferSize) {
        return E_FAIL;
    }
    // There is no desktop window manager here, so the composition switch is skipped as for a
    // missing dwmapi.dll; the setting is still read and announced.
    if (settings_.ReadSettingInt(L"disable_aero_for_vista_plus_if_1", 0, true) == 1) {
        std::fputs("turning aero off/disabling aero\n", stdout);
    } else {
        std::fputs("leaving aero on\n", stdout);
    }
    std::fflush(stdout);
    stamper_.SetPreviousEnd(0);
    frameCounter_ = 0;
    // The set holds bare addresses, and a new allocation may reuse one for memory that has no
    // picture yet.
    picturedBuffers_.clear();
    return S_OK;
}

// Quality messages change nothing: the pin keeps the pace of its stamper and reports them as not
// handled.
HRESULT CPushPinDesktop::Notify(IBaseFilter* /*self*/, Quality /*quality*/)
{
    return E_FAIL;
}

// Fills one sample on the streaming thread: wait until the filter runs, wait for the turn, fetch
// the frame, convert it, stamp it. The turn comes before the fetch so that the picture is as
// recent as possible. S_FALSE ends the stream, while S_OK without a picture keeps it going.
HRESULT CPushPinDesktop::FillBuffer(IMediaSample* sample)
{
    if (sample == nullptr) {
        return E_POINTER;
    }
    FilterState state = FilterState::Stopped;
    filter_->GetState(kInfiniteTimeout, &state);
    // No sample is made while the filter is paused. The stop command has to be looked for in this
    // loop, or a filter stopped from pause would wait for this thread for ever.
    while (state != FilterState::Running) {
        SleepMs(1);
        Command command = Command::None;
        if (CheckRequest(&command) && command == Command::Stop) {
            return S_FALSE;
        }
        filter_->GetState(kInfiniteTimeout, &state);
    }
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    const int32_t size = sample->GetSize();
    if (!deliveryLayout_) {
        return E_INVALIDARG;
    }
    const int32_t width = streamClient_->GetWidth();
    const int32_t height = streamClient_->GetHeight();
    const ImageGeometry geometry
        = ImageGeometry::Bgra(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // The stream may change its size while running, so the work image is made anew when its
    // geometry no longer fits the client's.
    if (*workImage_->GetGeometry() != geometry) {
        workImage_ = std::make_unique<BasicBMP4>(geometry, nullptr);
    }
    const FrameStamper::TimeSource streamTime = [this] {
        REFERENCE_TIME t = 0;
        filter_->StreamTime(&t);
        return t;
    };
    const FrameStamper::Pause pause = [] { SleepMs(1); };
    WaitForTurn(streamTime);
    if (uint8_t* pixels = workImage_->WriteLock(geometry)) {
        // Without a frame the sample gets no times and the counter stays, so the first real frame
        // is still marked as a discontinuity. The work image has to be released on this path too,
        // and the short sleep keeps the thread from spinning.
        if (!streamClient_->GetFrame(pixels, geometry.ByteSize())) {
            workImage_->Release(pixels);
            BlankUnfilled(*deliveryLayout_, sample, buffer, size);
            SleepMs(10);
            return S_OK;
        }
        WriteFrame(*deliveryLayout_, pixels, width, height, sample, buffer, size);
        workImage_->Release(pixels);
    }
    const FrameStamper::Times times = stamper_.Stamp(streamTime, pause);
    sample->SetTime(&times.start, &times.end);
    frameCounter_ += 1;
    sample->SetSyncPoint(true);
    // The counter is already raised, so only the first stamped sample of a run, with the count 1,
    // is marked.
    sample->SetDiscontinuity(frameCounter_ <= 1);
    return S_OK;
}

void CPushPinDesktop::WaitForTurn(const FrameStamper::TimeSource& streamTime)
{
    // A frame that came into the ring while the sample waited is noted with its time; one that
    // has waited longer than a quarter frame when the turn begins is passed over for the next,
    // so that the sample shows a frame as it comes rather than one held for most of a frame.
    int32_t newest = streamClient_->NewestFrameNumber();
    // How long the frame has already been there is unknown, so its age counts from here; if the
    // turn comes at once, it is not passed over.
    int64_t newestSince = streamTime();
    stamper_.WaitForTurn(streamTime, [&] {
        SleepMs(1);
        const int32_t now = streamClient_->NewestFrameNumber();
        if (now != newest) {
            newest = now;
            newestSince = streamTime();
        }
    });
    // At 30 frames a second the limit is 333333 / 4 = 83333 units, about 8.3 ms: a frame noted 20
    // ms before the turn is passed over, one noted 5 ms before it is used.
    if (streamTime() - newestSince > stamper_.FrameLength() / 4) {
        streamClient_->PassOver(newest);
    }
}

// Expects BGRA pixels in the stream's size and writes them in the layout of the connection. If the
// buffer cannot take a whole picture, the sample is given the length 0 and nothing is written.
void CPushPinDesktop::WriteFrame(const SampleLayout& layout, const uint8_t* pixels, int32_t width,
    int32_t height, IMediaSample* sample, uint8_t* buffer, int32_t size)
{
    if (buffer == nullptr || size < 0 || layout.ImageSize() > static_cast<uint64_t>(size)) {
        sample->SetActualDataLength(0);
        return;
    }
    const uint8_t* source = pixels;
    // Scaling is needed only when the stream's size differs from the connected one; the scratch
    // buffer is a member, so later frames can reuse its memory.
    if (layout.width != width || layout.height != height) {
        // The caller holds the lock on the work image and releases it after this call, so an
        // exception must not get past it.
        try {
            scaled_.resize(static_cast<std::size_t>(layout.width) * layout.height * 4);
        } catch (const std::bad_alloc&) {
            sample->SetActualDataLength(0);
            return;
        }
        ScaleBgra(pixels, width, height, scaled_.data(), layout.width, layout.height);
        source = scaled_.data();
    }
    layout.Write(source, buffer);
    sample->SetActualDataLength(static_cast<int32_t>(layout.ImageSize()));
    picturedBuffers_.insert(buffer);
}

// Blanks a buffer only if it has held no picture since the last reset. One that has is left alone,
// so a gap in the stream leaves the last picture standing instead of flashing black.
void CPushPinDesktop::BlankUnfilled(
    const SampleLayout& layout, IMediaSample* sample, uint8_t* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0 || picturedBuffers_.contains(buffer)) {
        return;
    }
    // Black depends on the layout: in I420, bytes that are all zero would show as green, so the
    // layout fills it. Only a buffer too small for a picture is simply zeroed.
    if (layout.ImageSize() <= static_cast<uint64_t>(size)) {
        layout.FillBlack(buffer);
        sample->SetActualDataLength(static_cast<int32_t>(layout.ImageSize()));
    } else {
        std::memset(buffer, 0, static_cast<std::size_t>(size));
    }
    // Noted as if it held a picture, so the same buffer is not filled again at the next gap.
    picturedBuffers_.insert(buffer);
}

// A type fixes the format, and null makes the pin offer its whole list again. While a format is
// fixed, CheckMediaType accepts only an equal type, so a different one can be set only after a
// call with null. The size must be exactly the current output size.
HRESULT CPushPinDesktop::SetFormat(const CMediaType* type)
{
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    if (type != nullptr) {
        if (type->formattype != FORMAT_VideoInfo) {
            return E_FAIL;
        }
        if (CheckMediaType(type) != S_OK) {
            return E_FAIL;
        }
        const VideoInfoHeader* video = type->VideoHeader();
        if (video->bitmap.width != OutputWidth() || video->bitmap.height != OutputHeight()) {
            return E_INVALIDARG;
        }
        mediaType_ = *type;
    }
    // A connected pin has to negotiate again for the change to reach the other side; without a
    // connection or a graph there is nothing to redo.
    if (IsConnected() && filter_->Graph() != nullptr) {
        const HRESULT reconnected = filter_->Graph()->Reconnect(this);
        if (Failed(reconnected)) {
            return reconnected;
        }
    }
    formatFixed_ = type != nullptr;
    return S_OK;
}

// Hands out a newly allocated copy made under the lock, which the caller has to free.
HRESULT CPushPinDesktop::GetFormat(CMediaType** type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    *type = CreateMediaType(mediaType_);
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPushPinDesktop::GetNumberOfCapabilities(int32_t* count, int32_t* size)
{
    if (count == nullptr || size == nullptr) {
        return E_POINTER;
    }
    *count = kMediaTypeCount;
    *size = sizeof(VideoStreamConfigCaps);
    return S_OK;
}

// The index counts the same positions as GetMediaType. The caps buffer must have at least the size
// that GetNumberOfCapabilities reports, as the whole structure is read from it and written back;
// the new type belongs to the caller.
HRESULT CPushPinDesktop::GetStreamCaps(int32_t index, CMediaType** type, uint8_t* caps)
{
    std::lock_guard<std::recursive_mutex> lock(filter_->StateLock());
    const HRESULT found = GetMediaType(index, &mediaType_);
    if (Failed(found)) {
        return found;
    }
    if (type == nullptr || caps == nullptr) {
        return E_POINTER;
    }
    *type = CreateMediaType(mediaType_);
    if (*type == nullptr) {
        return E_OUTOFMEMORY;
    }
    const int32_t width = OutputWidth();
    const int32_t height = OutputHeight();
    const float rate = GetFrameRate();
    VideoStreamConfigCaps config;
    // The caller's format type stays as it passed it.
    std::memcpy(&config, caps, sizeof config);
    config.videoStandard = 0;
    config.inputSize = {width, height};
    // The smallest and the largest cropping size both equal the input, so no cropping is on offer.
    config.minCroppingSize = {width, height};
    config.maxCroppingSize = {width, height};
    config.cropGranularityX = 1;
    config.cropGranularityY = 1;
    config.cropAlignX = 1;
    config.cropAlignY = 1;
    config.minOutputSize = {1, 1};
    config.maxOutputSize = {width, height};
    config.outputGranularityX = 1;
    config.outputGranularityY = 1;
    config.stretchTapsX = 1;
    config.stretchTapsY = 1;
    config.shrinkTapsX = 1;
    config.shrinkTapsY = 1;
    // The shortest interval is the current frame length, so the range runs from the present rate
    // down to one frame in 50 seconds.
    config.minFrameInterval = stamper_.FrameLength();
    config.maxFrameInterval = kMaxFrameInterval;
    // One pixel of 8 bits at the current rate, which fits the smallest output of 1 x 1: 240 at 30
    // frames a second.
    config.minBitsPerSecond = ClampedBitRate(8.0 * rate);
    // 1920 x 1080 at 30 frames a second gives about 1.99 billion and fits; at 60 it gives about
    // 3.98 billion and is clamped. Working in doubles keeps the product from overflowing before
    // that.
    config.maxBitsPerSecond
        = ClampedBitRate(double(width) * double(height) * 32.0 * double(rate) + 44.0);
    std::memcpy(caps, &config, sizeof config);
    return found;
}

HRESULT CPushPinDesktop::Set(const Guid& /*set*/, uint32_t /*id*/, void* /*instanceData*/,
    uint32_t /*instanceLength*/, void* /*data*/, uint32_t /*dataLength*/)
{
    return E_NOTIMPL;
}

// The pin's category is the one property that can be read. A caller may pass null data to learn
// the size first and then call again with a buffer.
HRESULT CPushPinDesktop::Get(const Guid& set, uint32_t id, void* /*instanceData*/,
    uint32_t /*instanceLength*/, void* data, uint32_t dataLength, uint32_t* returned)
{
    if (set != AMPROPSETID_Pin) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (id != AMPROPERTY_PIN_CATEGORY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    if (data == nullptr && returned == nullptr) {
        return E_POINTER;
    }
    // Set before the length check, so a caller whose buffer is too small still learns the size it
    // needs.
    if (returned != nullptr) {
        *returned = sizeof(Guid);
    }
    if (data == nullptr) {
        return S_OK;
    }
    if (dataLength < sizeof(Guid)) {
        return E_UNEXPECTED;
    }
    // Tells graph builders that this is a capture pin and not, for instance, a preview pin.
    std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(Guid));
    return S_OK;
}

// Reports the category as readable only, in line with Set, which refuses everything; a null
// support pointer just asks whether the property is known.
HRESULT CPushPinDesktop::QuerySupported(const Guid& set, uint32_t id, uint32_t* support)
{
    if (set != AMPROPSETID_Pin) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (id != AMPROPERTY_PIN_CATEGORY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    if (support != nullptr) {
        *support = KSPROPERTY_SUPPORT_GET;
    }
    return S_OK;
}
