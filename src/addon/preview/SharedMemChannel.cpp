#include "addon/preview/SharedMemChannel.h"

#include "addon/preview/LogToService.h"
#include "common/framechannel/FrameChannelLayout.h"
#include "platform/SharedViewCopy.h"

#include <atomic>
#include <cerrno>
#include <limits>

namespace Layout = FrameChannelLayout;

namespace oxa {

SharedMemChannel::SharedMemChannel(LogSink log)
    : log_(log ? std::move(log) : LogSink([](const std::string& text) { LogToService(text); }))
{ }

SharedMemChannel::~SharedMemChannel()
{
    Close();
}

bool SharedMemChannel::OpenForRead(int32_t sceneId)
{
    const std::string name = Layout::SectionName(sceneId);
    if (!MapReadOnly(name, Layout::kHeaderSize)) {
        return false;
    }
    const bool covered = ReadField(Layout::kWidthOffset, width_)
        && ReadField(Layout::kHeightOffset, height_)
        && ReadField(Layout::kBytesPerPixelOffset, bytesPerPixel_)
        && ReadField(Layout::kFrameSizeOffset, frameSize_);
    Close();
    // The section's own size is checked when it is mapped whole, which reports it apart.
    if (!covered
        || !Layout::HeaderFitsSection(
            width_, height_, bytesPerPixel_, frameSize_, std::numeric_limits<uint64_t>::max())) {
        Report("unable to read buffer");
        width_ = height_ = bytesPerPixel_ = frameSize_ = 0;
        return false;
    }
    return MapReadOnly(name, Layout::SectionSize(static_cast<uint64_t>(frameSize_)));
}

bool SharedMemChannel::ReadLatestFrame(
    int32_t& last, uint8_t* destination, uint64_t destinationSize)
{
    if (last < 0 || destination == nullptr) {
        return false;
    }
    int32_t newest = 0;
    if (!ReadField(Layout::kFrameNumberOffset, newest)) {
        Report("unable to read buffer");
        newest = 0;
    }
    // The pixels of that frame are visible once its number is.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (newest < 0 || newest == last) {
        return false;
    }
    const uint64_t frameSize = static_cast<uint64_t>(frameSize_);
    const uint64_t offset = Layout::SlotOffset(newest, frameSize);
    // Through the section's descriptor: a section cut short under the view reads as missing
    // bytes, never as a fault.
    const bool copied = frameSize != 0 && destinationSize >= frameSize && Covers(offset, frameSize)
        && mapping_.ReadAt(destination, frameSize, offset);
    if (!copied) {
        Report("unable to read buffer");
    }
    last = newest;
    return copied;
}

bool SharedMemChannel::MapReadOnly(const std::string& name, uint64_t size)
{
    Close();
    if (!mapping_.OpenRead(name, 1)) {
        const int error = mapping_.LastError();
        Close();
        Report(std::string(mapping_.LastFailureWasMapping() ? "unable to access buffer: "
                                                            : "unable to open mapping: ")
            + std::to_string(error));
        return false;
    }
    // A view larger than the section would fault on its first page past the end.
    if (mapping_.Size() < size) {
        Close();
        Report("unable to access buffer: " + std::to_string(EINVAL));
        return false;
    }
    mappedSize_ = size;
    return true;
}

void SharedMemChannel::Close()
{
    mapping_.Close();
    mappedSize_ = 0;
}

bool SharedMemChannel::Covers(uint64_t offset, uint64_t length) const
{
    return mapping_.IsOpen() && length <= mappedSize_ && offset <= mappedSize_ - length;
}

bool SharedMemChannel::ReadField(uint64_t offset, int32_t& value) const
{
    int32_t read = 0;
    // The writer may have cut the section short: the kernel's copy fails where a load would fault.
    if (!Covers(offset, sizeof read)
        || !CopyFromSharedView(&read, mapping_.Data() + offset, sizeof read)) {
        return false;
    }
    value = read;
    return true;
}

void SharedMemChannel::Report(const std::string& text) const
{
    log_(text);
}

}  // namespace oxa
