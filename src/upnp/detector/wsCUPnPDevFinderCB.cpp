/*
 * Passes a device finder's events on to plain function pointers, each with its own context
 * pointer, and counts its references in COM fashion. The event methods call the stored pointers
 * without a null test, because the constructor and the setters put an empty function where no
 * callback is given. The setters take no lock, so they belong before the search that delivers the
 * events.
 */
#include "upnp/detector/wsCUPnPDevFinderCB.h"

#include "upnp/log/dbgOut.h"

namespace upnp {

namespace {

void NoAdded(void*, int32_t, IUPnPDevice*)
{ }
void NoRemoved(void*, int32_t, const std::wstring&)
{ }
void NoComplete(void*, int32_t)
{ }

}  // namespace

wsCUPnPDevFinderCB::wsCUPnPDevFinderCB()
    : added_(NoAdded)
    , removed_(NoRemoved)
    , complete_(NoComplete)
{ }

void wsCUPnPDevFinderCB::setAddedCallback(AddedCallback callback, void* context)
{
    added_ = callback ? callback : NoAdded;
    addedContext_ = context;
}

void wsCUPnPDevFinderCB::setRemovedCallback(RemovedCallback callback, void* context)
{
    removed_ = callback ? callback : NoRemoved;
    removedContext_ = context;
}

void wsCUPnPDevFinderCB::setCompleteCallback(CompleteCallback callback, void* context)
{
    complete_ = callback ? callback : NoComplete;
    completeContext_ = context;
}

HRESULT wsCUPnPDevFinderCB::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IUPnPDeviceFinderCallback) {
        *object = static_cast<IUPnPDeviceFinderCallback*>(this);
        // The pointer handed out carries its own reference, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG wsCUPnPDevFinderCB::AddRef()
{
    return ++references_;
}

ULONG wsCUPnPDevFinderCB::Release()
{
    ULONG now = references_.load();
    // A failed exchange reloads the count, so zero is tested again before each try and the
    // unsigned count cannot wrap below it.
    while (now > 0 && !references_.compare_exchange_weak(now, now - 1)) { }
    if (now == 0) {
        return 0;
    }
    // The local holds the count from before the decrement, so 1 means the last reference; the
    // return below then touches no member of the deleted object.
    if (now == 1) {
        delete this;
    }
    return now - 1;
}

HRESULT wsCUPnPDevFinderCB::DeviceAdded(int32_t findData, IUPnPDevice* device)
{
    dbgOut("DeviceAdded |Device Added");
    added_(addedContext_, findData, device);
    return S_OK;
}

HRESULT wsCUPnPDevFinderCB::DeviceRemoved(int32_t findData, const std::wstring& udn)
{
    dbgOut("DeviceRemoved |Device Removed");
    removed_(removedContext_, findData, udn);
    return S_OK;
}

HRESULT wsCUPnPDevFinderCB::SearchComplete(int32_t findData)
{
    dbgOut("SearchComplete |Search Complete");
    complete_(completeContext_, findData);
    return S_OK;
}

}  // namespace upnp
