#pragma once

#include "service/runtime/IProxyCamera.h"
#include "service/sources/ICameraProxy.h"

#include <atomic>
#include <cstdint>
#include <string>

class Proxy;
class ProxyManager;
class ServiceCamera;

// Joins one proxy slot to the service camera its frames feed: the proxy sees the camera through
// it, and the camera sees the slot. It lives as long as the proxy table, so neither side is left
// with a reference to it; it finds the slot's proxy in the table each time, so a proxy that
// ended is never called.
class ProxyCameraLink final : public IProxyCamera, public ICameraProxy {
public:
    ProxyCameraLink(int32_t proxyId, ProxyManager& proxies)
        : proxyId_(proxyId)
        , proxies_(proxies)
    { }
    ProxyCameraLink(const ProxyCameraLink&) = delete;
    ProxyCameraLink& operator=(const ProxyCameraLink&) = delete;

    ServiceCamera* GetCamera() const { return camera_.load(); }

    // ICameraProxy: the camera's side; callers hold the proxy-table mutex.
    int32_t GetProxyId() override { return proxyId_; }
    void SetCamera(ServiceCamera* camera) override;

    // IProxyCamera: the proxy's side, called under the proxy's own lock.
    std::string ModelName() override;
    std::string SerialNumber() override;
    void WriteFrameMessage(const uint8_t* data, int32_t length) override;
    void TakeFrame(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels) override;
    int32_t GetFps() override;
    void DetachProxy(Proxy* proxy) override;

private:
    const int32_t proxyId_;
    ProxyManager& proxies_;
    std::atomic<ServiceCamera*> camera_{nullptr};
};
