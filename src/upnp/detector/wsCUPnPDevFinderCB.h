#pragma once

#include "platform/upnp/UpnpInterfaces.h"

#include <atomic>

namespace upnp {

// The finder's callback object: it hands device added, device removed and search complete to
// the (callback, context) pairs set on it; each does nothing until set.
class wsCUPnPDevFinderCB final : public IUPnPDeviceFinderCallback {
public:
    using AddedCallback = void (*)(void* context, int32_t findData, IUPnPDevice* device);
    using RemovedCallback = void (*)(void* context, int32_t findData, const std::wstring& udn);
    using CompleteCallback = void (*)(void* context, int32_t findData);

    // Made with one reference; the last Release deletes it.
    wsCUPnPDevFinderCB();

    void setAddedCallback(AddedCallback callback, void* context);
    void setRemovedCallback(RemovedCallback callback, void* context);
    void setCompleteCallback(CompleteCallback callback, void* context);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    // At zero references it answers 0 and changes nothing.
    ULONG Release() override;
    HRESULT DeviceAdded(int32_t findData, IUPnPDevice* device) override;
    HRESULT DeviceRemoved(int32_t findData, const std::wstring& udn) override;
    HRESULT SearchComplete(int32_t findData) override;

private:
    ~wsCUPnPDevFinderCB() = default;

    std::atomic<ULONG> references_{1};
    AddedCallback added_;
    void* addedContext_ = nullptr;
    RemovedCallback removed_;
    void* removedContext_ = nullptr;
    CompleteCallback complete_;
    void* completeContext_ = nullptr;
};

}  // namespace upnp
