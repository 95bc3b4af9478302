#pragma once

#include <cstdint>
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
    virtual int32_t GetFps() = 0;
    virtual void DetachProxy(Proxy* proxy) = 0;

protected:
    ~IProxyCamera() = default;
};
