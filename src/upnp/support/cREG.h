#pragma once

#include "common/wsupport/WaitEvent.h"
#include "platform/registry/Registry.h"

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kRegErrorInvalidHandle = 6;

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

    // Starts watching: a later change of the store by any process counts as a change of the key.
    // kRegErrorInvalidHandle when the key is closed, else 0.
    std::uint32_t notifyChange(bool watchSubtree, std::uint32_t filter, bool asynchronous);
    // Waits for the stop event, the key's close or a change since notifyChange. 0 when one of them
    // came (stopped or closed tell which; neither: a change), kWaitTimeout otherwise. A key never
    // opened gives kWaitTimeout with lastError kRegErrorInvalidHandle.
    std::uint32_t waitChange(WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped, bool* closed,
        std::uint32_t* lastError);

    const std::wstring& path() const { return path_; }

private:
    WaitEvent closeEvent_{true};
    std::uint64_t seenChanges_ = 0;
    std::atomic<bool> open_{false};
    std::wstring path_;
    RegistryHive root_ = RegistryHive::LocalMachine;
    std::uint32_t access_ = 0;
};
