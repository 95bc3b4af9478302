#pragma once

#include "base/FrameLimits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// One raw BGRA frame as a channel message: three int32 (width, height, bytes per pixel), then
// the rows top to bottom without padding. The buffer is reused from frame to frame.
class FrameMessage {
public:
    static constexpr uint64_t kHeaderSize = 12;
    // Frames are at most this wide or high; a message must also fit one framed message.
    static constexpr int32_t kMaxDimension = kMaxFrameDimension;

    // Fills the message from rows that lie bytesPerRow apart. False (message emptied) when the
    // geometry is empty, too large, or its rows are shorter than width x bytes per pixel.
    bool Assign(int32_t width, int32_t height, int32_t bytesPerPixel, uint64_t bytesPerRow,
        const uint8_t* rows);

    // The header of a frame whose rows lie together without padding, so that the rows can go out
    // from where they are, right after it; the frame's pixel byte count, 0 when the geometry is
    // empty or too large.
    using Header = std::array<uint8_t, kHeaderSize>;
    static uint64_t EncodeHeader(
        int32_t width, int32_t height, int32_t bytesPerPixel, Header& header);

    const uint8_t* Data() const { return bytes_.data(); }
    int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }

    // A received message, checked: its pixels point into the received bytes.
    struct View {
        int32_t width;
        int32_t height;
        int32_t bytesPerPixel;
        const uint8_t* pixels;
        uint64_t pixelBytes;
    };
    // Empty unless the length holds exactly the header and width x height x bytes per pixel
    // (1 to 4) bytes of a frame within the limits.
    static std::optional<View> Parse(const uint8_t* data, int64_t length);
    // The same check from the header alone, for a message of `length` bytes whose pixels are
    // still to come: the view's pixels are null.
    static std::optional<View> ParseHeader(const uint8_t* header, int64_t length);

private:
    std::vector<uint8_t> bytes_;
};
