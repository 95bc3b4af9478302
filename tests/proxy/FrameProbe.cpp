// Plays the service's end of a camera proxy's frame channel: listens streaming on a port for a
// number of seconds and prints one line per frame message received:
//   MILLISECONDS WIDTH HEIGHT FRAME_NUMBER HASH
// where MILLISECONDS is the wall-clock time of arrival since the epoch (so that scripts can set
// it against their own clock), FRAME_NUMBER the simulated camera's frame number painted into the
// picture (-1 when the picture carries none, as a placeholder does) and HASH a digest of the
// pixels.
// With "stall" it plays a receiver that has stopped reading: it accepts one peer and never reads.
// With "backlog" it also stops accepting, with a queue of one, so that every later connect meets
// a full queue.
//   proxy-frame-probe PORT SECONDS [stall|backlog]

#include "camvex-sim/FrameCode.h"
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "platform/TcpSocket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

uint64_t Digest(const uint8_t* data, size_t length)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t index = 0; index < length; index += 61) {
        hash = (hash ^ data[index]) * 1099511628211ull;
    }
    return hash;
}

void Handle(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*, void*)
{
    if (length < static_cast<int64_t>(FrameMessage::kHeaderSize)) {
        return;
    }
    const std::optional<FrameMessage::View> frame = FrameMessage::Parse(data, length);
    if (!frame || frame->bytesPerPixel != 4) {
        std::printf("invalid frame message of %d bytes\n", length);
        return;
    }
    const auto code = camvexsim::ReadFrameCode(
        frame->pixels, frame->width, frame->height, static_cast<size_t>(frame->width) * 4, 4);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::printf("%lld %d %d %lld %016llx\n", static_cast<long long>(elapsed.count()), frame->width,
        frame->height, code ? static_cast<long long>(code->frameNumber) : -1LL,
        static_cast<unsigned long long>(Digest(frame->pixels, frame->pixelBytes)));
    std::fflush(stdout);
}

int Stall(int port, int seconds, bool fullQueue)
{
    const SocketHandle listening = tcp::Bind(port);
    const bool listens = listening != kNoSocket
        && (fullQueue ? ::listen(listening, 0) == 0 : tcp::Listen(listening));
    if (!listens) {
        std::fputs("proxy-frame-probe: unable to listen\n", stderr);
        return 1;
    }
    const SocketHandle peer = tcp::Accept(listening);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    tcp::Close(peer);
    tcp::Close(listening);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 4 ? argv[3] : "";
    const bool stall = mode == "stall" || mode == "backlog";
    if (argc != 3 && !stall) {
        std::fputs("usage: proxy-frame-probe PORT SECONDS [stall|backlog]\n", stderr);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);
    if (port < 1 || port > 65535 || seconds < 1) {
        std::fputs("proxy-frame-probe: bad port or duration\n", stderr);
        return 2;
    }
    if (stall) {
        return Stall(port, seconds, mode == "backlog");
    }
    ChannelRegistry::Instance().Assign(argv[1], port);
    MessagePort listener;
    listener.SetListenName(argv[1]);
    if (!listener.Listen(kStreamingMode, nullptr, Handle)) {
        std::fputs("proxy-frame-probe: cannot listen on the port\n", stderr);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    listener.StopListening();
    return 0;
}
