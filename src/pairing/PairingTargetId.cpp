/*
 * Takes the target id from the registry, or makes one and tries to store it there. A stored value
 * that is missing, not text or malformed is replaced. The whole call runs under one mutex, so
 * concurrent callers cannot each make an id of their own.
 */
#include "pairing/PairingTargetId.h"

#include "base/Log.h"
#include "platform/Guid.h"
#include "platform/registry/Registry.h"

#include <cwctype>
#include <mutex>

namespace {

constexpr wchar_t kKey[] = L"SOFTWARE\\Norva\\Oxa Webcam Utility\\Pairing";
constexpr wchar_t kValue[] = L"TargetId";

// 38 characters are two braces, four dashes and 32 hex digits, in groups of 8, 4, 4, 4 and 12.
// Lower-case hex digits are refused.
bool WellFormed(const std::wstring& id)
{
    if (id.size() != 38 || id.front() != L'{' || id.back() != L'}') {
        return false;
    }
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? id[i] != L'-' : !(std::iswdigit(id[i]) || (id[i] >= L'A' && id[i] <= L'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::wstring PairingTargetId()
{
    // An id that could not be stored is kept for the rest of the run, so that the cameras paired
    // under it still connect until the service ends.
    static std::mutex keptMutex;
    static std::wstring kept;
    const std::lock_guard<std::mutex> lock(keptMutex);
    if (const auto stored = Registry::QueryValue(RegistryHive::LocalMachine, kKey, kValue)) {
        if (const auto text = stored->AsString(); text && WellFormed(*text)) {
            return *text;
        }
    }
    // A kept id is offered to the registry again on each call; once stored it is cleared, and the
    // registry is the only source again.
    std::wstring id = kept;
    if (id.empty()) {
        Guid guid;
        if (!CreateGuid(guid)) {
            Log("PairingTargetId: unable to create target id", LogLevel::Error);
            return {};
        }
        id = GuidToString(guid);
    }
    if (Registry::SetValue(
            RegistryHive::LocalMachine, kKey, kValue, RegistryValue::FromString(id))) {
        kept.clear();
    } else if (kept.empty()) {
        Log("PairingTargetId: unable to store target id, cameras paired under it will not "
            "reconnect after a restart",
            LogLevel::Error);
        kept = id;
    }
    return id;
}
