#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BasicBMP4;

// The frame buffers the create command carries: a single image (int32 width, height, bytes per
// pixel, then the rows) or a frame stack (the same with a frame count, then the frames one after
// another). Integers are little-endian.
namespace InputStreamFrameBuffer {

// The longest frame stack the service takes, header included.
inline constexpr std::uint64_t kMaxFrameStackBytes = 1073741824;
inline constexpr std::uint64_t kSingleImageHeaderBytes = 12;
inline constexpr std::uint64_t kFrameStackHeaderBytes = 16;

// Whether a stack of `count` frames of `frameBytes` each stays within the limit, counted in 64
// bits so that no product wraps.
bool FrameStackFits(std::uint64_t frameBytes, std::uint64_t count);

// The image as a single-image buffer; false (buffer untouched) when it has no pixels.
bool SingleImage(BasicBMP4& image, std::string& buffer);

// Every frame as a stack; false when a frame is empty, has another pixel size than 4 bytes or
// another geometry than the first, or the stack would be too long.
bool FrameStack(std::vector<BasicBMP4>& frames, std::string& buffer);

}  // namespace InputStreamFrameBuffer
