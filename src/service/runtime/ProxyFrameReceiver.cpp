/*
 * Takes in the body of a frame message without an intermediate copy: the header decides whether
 * and where the pixels land, and once the body is whole the block goes to the callback by
 * reference. One block serves frame after frame while the pixel size stays the same.
 */
#include "service/runtime/ProxyFrameReceiver.h"

#include <new>
#include <optional>

namespace {

std::optional<FrameMessage::View> BgraFrame(const uint8_t* head, int32_t length)
{
    std::optional<FrameMessage::View> frame = FrameMessage::ParseHeader(head, length);
    if (frame && frame->bytesPerPixel != 4) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace

uint8_t* ProxyFrameReceiver::BodyDestination(const uint8_t* head, int32_t length)
{
    const std::optional<FrameMessage::View> frame = BgraFrame(head, length);
    if (!frame) {
        return nullptr;
    }
    if (!block_ || blockSize_ != frame->pixelBytes) {
        // A failed allocation yields null and a size of 0, like a refused header, instead of
        // throwing.
        block_.reset(new (std::nothrow) uint8_t[frame->pixelBytes]);
        blockSize_ = block_ ? frame->pixelBytes : 0;
    }
    return block_.get();
}

void ProxyFrameReceiver::BodyReceived(const uint8_t* head, int32_t length, bool complete)
{
    const std::optional<FrameMessage::View> frame = BgraFrame(head, length);
    if (!complete || !frame) {
        return;
    }
    deliver_(frame->width, frame->height, block_);
    // A traded block has the same size; none means the next frame allocates one.
    if (!block_) {
        blockSize_ = 0;
    }
}
