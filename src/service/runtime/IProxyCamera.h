#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Proxy;

// What a camera proxy needs of the service's camera it feeds: its names, the step that takes one
// frame message of the proxy's streaming channel into the camera source, how fast scenes read
// it, and its reference to the proxy, which the proxy clears when it ends.
class IProxyCamera {
public:
    virtual std::string ModelName() = 0;
    virtual std::string SerialNumber() = 0;
    // The message as it arrived; the camera checks its size and drops what is not a frame.
    virtual void WriteFrameMessage(const uint8_t* data, int32_t length) = 0;
    // A frame received whole into `pixels`, packed BGRA rows of width x height: the camera may
    // keep the block and leave another of the same size (or none) in its place.
    virtual void TakeFrame(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels) = 0;
    virtual int32_t GetFps() = 0;
    virtual void DetachProxy(Proxy* proxy) = 0;

protected:
    ~IProxyCamera() = default;
};
