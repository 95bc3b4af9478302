#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>
#include <string>

// The interfaces of the UPnP device finder that its callers see: a found device, its document
// access, and the callback that receives a find's results. Texts are wide, as the finder's BSTRs.

class IUPnPDevice : public IUnknown {
public:
    // The device's UDN as announced ("uuid:...").
    virtual HRESULT get_UniqueDeviceName(std::wstring* udn) = 0;
    // Whether the device was heard in an announcement rather than in an answer to the find's own
    // search: a caller may then put what it asked for first.
    virtual HRESULT get_Announced(bool* announced) = 0;

protected:
    ~IUPnPDevice() = default;
};

class IUPnPDeviceDocumentAccess : public IUnknown {
public:
    // The URL of the device's description document.
    virtual HRESULT GetDocumentURL(std::wstring* url) = 0;

protected:
    ~IUPnPDeviceDocumentAccess() = default;
};

class IUPnPDeviceFinderCallback : public IUnknown {
public:
    virtual HRESULT DeviceAdded(int32_t findData, IUPnPDevice* device) = 0;
    virtual HRESULT DeviceRemoved(int32_t findData, const std::wstring& udn) = 0;
    virtual HRESULT SearchComplete(int32_t findData) = 0;

protected:
    ~IUPnPDeviceFinderCallback() = default;
};

constexpr IID IID_IUPnPDevice{
    0x6A1E3D51, 0x2C0B, 0x4E61, {0x9B, 0x7D, 0x10, 0x4F, 0x6C, 0x22, 0x8A, 0x01}};
constexpr IID IID_IUPnPDeviceDocumentAccess{
    0x6A1E3D51, 0x2C0B, 0x4E61, {0x9B, 0x7D, 0x10, 0x4F, 0x6C, 0x22, 0x8A, 0x02}};
constexpr IID IID_IUPnPDeviceFinderCallback{
    0x6A1E3D51, 0x2C0B, 0x4E61, {0x9B, 0x7D, 0x10, 0x4F, 0x6C, 0x22, 0x8A, 0x03}};

// The finder's asynchronous finds, as the detector uses them.
class IUPnPDeviceFinder {
public:
    virtual ~IUPnPDeviceFinder() = default;
    virtual HRESULT CreateAsyncFind(
        const std::wstring& type, uint32_t flags, IUnknown* callback, int32_t* findData)
        = 0;
    virtual HRESULT StartAsyncFind(int32_t findData) = 0;
    virtual HRESULT CancelAsyncFind(int32_t findData) = 0;
};
