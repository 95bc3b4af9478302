#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kKeyRead = 0x20019;

// One open registry key of the detector's settings.
class cREG {
public:
    cREG() = default;
    virtual ~cREG();
    cREG(const cREG&) = delete;
    cREG& operator=(const cREG&) = delete;

    // Closes any open key first; false when the key does not exist. A trailing backslash of the
    // path is dropped.
    bool open(const std::wstring& subKey, RegistryHive root, std::uint32_t access);
    bool openRead(const std::wstring& subKey)
    {
        return open(subKey, RegistryHive::LocalMachine, kKeyRead);
    }
    // False only when no key was open.
    bool close();
    bool isOpen() const { return open_; }

    // Copies the value into buffer (size in bytes in, bytes of the value out); false when the key
    // is closed, the value is missing or the buffer is too small (size then tells the need).
    bool queryValue(const std::wstring& name, void* buffer, std::uint32_t* size,
        std::uint32_t* type = nullptr) const;
    bool queryDword(const std::wstring& name, std::uint32_t* value) const;
    // 0 when the key is closed or the value is missing.
    std::uint32_t queryValueSize(const std::wstring& name) const;

    const std::wstring& path() const { return path_; }

private:
    bool open_ = false;
    std::wstring path_;
    RegistryHive root_ = RegistryHive::LocalMachine;
    std::uint32_t access_ = 0;
};
