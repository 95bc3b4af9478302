#pragma once

#include "platform/upnp/UpnpInterfaces.h"

#include <atomic>

// A device the finder found: its UDN and description URL, behind both of its interfaces.
class UpnpDevice final : public IUPnPDevice, public IUPnPDeviceDocumentAccess {
public:
    // Made with one reference.
    UpnpDevice(std::wstring udn, std::wstring documentUrl, bool announced = false);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT get_UniqueDeviceName(std::wstring* udn) override;
    HRESULT get_Announced(bool* announced) override;
    HRESULT GetDocumentURL(std::wstring* url) override;

private:
    ~UpnpDevice() = default;

    std::atomic<ULONG> references_{1};
    std::wstring udn_;
    std::wstring documentUrl_;
    bool announced_;
};
