#include "NumberArgument.h"
#include "Subcommand.h"
#include "common/framechannel/FrameChannelLayout.h"
#include "common/framechannel/SharedMemChannel.h"
#include "common/framechannel/SharedMemReader.h"
#include "platform/FileMapping.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace Layout = FrameChannelLayout;

// Every 4-byte pixel of frame n holds n, so a reader can tell which frame a slot holds.
void FillFrame(std::vector<uint8_t>& pixels, int32_t frameNumber)
{
    for (size_t offset = 0; offset + 4 <= pixels.size(); offset += 4) {
        std::memcpy(pixels.data() + offset, &frameNumber, 4);
    }
}

// The number all pixels of a frame hold, or -1 when they differ (a torn or foreign frame).
int32_t FrameNumberOfPixels(const std::vector<uint8_t>& pixels)
{
    int32_t first = -1;
    std::memcpy(&first, pixels.data(), 4);
    for (size_t offset = 4; offset + 4 <= pixels.size(); offset += 4) {
        if (std::memcmp(pixels.data() + offset, &first, 4) != 0) {
            return -1;
        }
    }
    return first;
}

// Takes "--hold SECONDS" off the end of the arguments: how long the writer keeps its section
// after the last frame (its name goes when the writer closes it). False when the value is bad.
bool TakeHold(std::vector<std::string>& arguments, int32_t& holdSeconds)
{
    holdSeconds = 0;
    if (arguments.size() < 2 || arguments[arguments.size() - 2] != "--hold") {
        return true;
    }
    const bool valid = ParseInt(arguments.back(), holdSeconds) && holdSeconds >= 0;
    arguments.resize(arguments.size() - 2);
    return valid;
}

// Writes FRAMES numbered frames into the scene's frame channel, FPS a second when given, then
// keeps the section open for the hold time.
int RunShmWrite(const std::vector<std::string>& given)
{
    std::vector<std::string> arguments = given;
    int32_t holdSeconds = 0;
    int32_t scene = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames = 0;
    int32_t fps = 0;
    if (!TakeHold(arguments, holdSeconds) || arguments.size() < 3 || arguments.size() > 4
        || !ParseInt(arguments[0], scene) || scene < 0 || !ParseSize(arguments[1], width, height)
        || !ParseInt(arguments[2], frames) || frames < 0
        || (arguments.size() == 4 && (!ParseInt(arguments[3], fps) || fps <= 0))) {
        return Fail("shm-write takes SCENE WxH FRAMES [FPS] [--hold SECONDS]");
    }
    const auto frameSize = static_cast<int32_t>(Layout::ValidFrameSize(width, height));
    SharedMemChannel channel;
    if (!channel.Open(scene, width, height, Layout::kBytesPerPixel, frameSize)) {
        std::fprintf(stderr, "oxw-cli: unable to create %s\n", Layout::SectionName(scene).c_str());
        return kExitNoReply;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(frameSize));
    auto next = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < frames; ++n) {
        FillFrame(pixels, n);
        channel.WriteFrame(pixels.data());
        if (fps > 0) {
            next += std::chrono::microseconds(1000000 / fps);
            std::this_thread::sleep_until(next);
        }
    }
    std::printf("%s frames=%d\n", Layout::SectionName(scene).c_str(), frames);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
    return kExitSuccess;
}

// Prints the scene's frame channel: its name and size, the header and the frame in each slot.
int RunShmRead(const std::vector<std::string>& arguments)
{
    int32_t scene = 0;
    const bool withRaw = arguments.size() == 3 && arguments[1] == "--raw";
    if ((arguments.size() != 1 && !withRaw) || !ParseInt(arguments[0], scene) || scene < 0) {
        return Fail("shm-read takes SCENE [--raw FILE]");
    }
    SharedMemReader reader(
        [](const std::string& text) { std::fprintf(stderr, "oxw-cli: %s\n", text.c_str()); });
    if (!reader.Open(scene)) {
        return kExitNoReply;
    }
    const std::string name = Layout::SectionName(scene);
    std::printf("section %s object=%s size=%llu\n", name.c_str(),
        FileMapping::ObjectName(name).c_str(),
        static_cast<unsigned long long>(reader.SectionSize()));
    std::printf("header frame=%d width=%d height=%d bytes_per_pixel=%d frame_size=%d\n",
        reader.FrameNumber(), reader.Width(), reader.Height(), reader.BytesPerPixel(),
        reader.FrameSize());
    std::vector<uint8_t> pixels(static_cast<size_t>(reader.FrameSize()));
    for (int32_t slot = 0; slot < static_cast<int32_t>(Layout::kSlotCount); ++slot) {
        if (!reader.CopyFrame(slot, pixels.data(), pixels.size())) {
            return kExitNoReply;
        }
        std::printf("slot %d frame=%d\n", slot, FrameNumberOfPixels(pixels));
    }
    if (withRaw) {
        // The newest frame's pixels as they lie in its slot, BGRA rows top first.
        const int32_t newest = reader.FrameNumber();
        if (newest < 0
            || !reader.CopyFrame(
                newest % static_cast<int32_t>(Layout::kSlotCount), pixels.data(), pixels.size())) {
            return Fail("shm-read: no frame to save");
        }
        std::FILE* out = std::fopen(arguments[2].c_str(), "wb");
        if (out == nullptr) {
            return Fail("shm-read: unable to write " + arguments[2]);
        }
        const bool written = std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
        if (std::fclose(out) != 0 || !written) {
            return Fail("shm-read: unable to write " + arguments[2]);
        }
    }
    return kExitSuccess;
}

const SubcommandRegistration writeRegistration{
    "shm-write", "SCENE WxH FRAMES [FPS] [--hold SECONDS]", RunShmWrite};
const SubcommandRegistration readRegistration{"shm-read", "SCENE [--raw FILE]", RunShmRead};

}  // namespace
