#pragma once

#include "service/commands/ProxyCameraLink.h"
#include "service/runtime/ProxyManager.h"
#include "service/sources/ICameraProxy.h"

#include <array>
#include <cstdint>
#include <memory>

// The proxy table as the service's cameras see it: one link per slot between the slot's proxy
// and its camera, and the releases the camera manager asks for. Callers hold the table's mutex.
class ServiceProxyTable final : public IProxyTable {
public:
    explicit ServiceProxyTable(ProxyManager& proxies);
    ServiceProxyTable(const ServiceProxyTable&) = delete;
    ServiceProxyTable& operator=(const ServiceProxyTable&) = delete;

    // The slot's link; null for an id outside the table.
    ProxyCameraLink* Link(int32_t id);

    void DestroyProxy(int32_t id, bool graceful) override;
    void ReleaseSharedProxy(int32_t id) override;

private:
    ProxyManager& proxies_;
    std::array<std::unique_ptr<ProxyCameraLink>, ProxyManager::kSlotCount> links_;
};
