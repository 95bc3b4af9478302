/*
 * Reads the settings of one registry key and waits for changes to them. open checks that the key
 * exists and keeps its root and path, and each query asks the store again by these. Watching takes
 * two steps in order: notifyChange records the store's change counter, and waitChange polls until
 * the counter differs, the stop event fires or close sets the close event.
 */
#include "upnp/support/cREG.h"

#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"

#include <algorithm>
#include <chrono>
#include <cstring>

cREG::~cREG()
{
    close();
}

bool cREG::open(const std::wstring& subKey, RegistryHive root, std::uint32_t access)
{
    close();
    path_ = subKey;
    if (!path_.empty() && path_.back() == L'\\')
        path_.pop_back();
    root_ = root;
    access_ = access;
    open_ = Registry::KeyExists(root_, path_);
    // close leaves the event set; without the reset the next waitChange would end at once as
    // closed.
    if (open_)
        closeEvent_.reset();
    if (!open_)
        dbgOut("open |[FAILED]RegOpenKeyEx(%s)", WideToUtf8(path_).c_str());
    return open_;
}

bool cREG::close()
{
    // The exchange lets one of several concurrent callers win, so the event is set once per open
    // key.
    if (!open_.exchange(false))
        return false;
    closeEvent_.set();
    return true;
}

std::uint32_t cREG::notifyChange(bool, std::uint32_t, bool)
{
    if (!open_)
        return kRegErrorInvalidHandle;
    // waitChange never moves this mark, so each new wait needs a new notifyChange, or the change
    // already seen would end it at once.
    seenChanges_ = Registry::ChangeCount();
    return 0;
}

std::uint32_t cREG::waitChange(
    WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped, bool* closed, std::uint32_t* lastError)
{
    bool stopFired = false;
    bool closeFired = false;
    std::uint32_t result = kWaitTimeout;
    std::uint32_t error = 0;
    // A key closed since it was opened still wakes its waiter through the close event.
    if (!open_ && !closeEvent_.isSet()) {
        error = kRegErrorInvalidHandle;
    } else {
        // The store tells changes by a counter, not by an event: look at it between short waits.
        constexpr std::uint32_t kSliceMs = 50;
        const auto start = std::chrono::steady_clock::now();
        WaitEvent* events[2] = {&closeEvent_, stop};
        const std::size_t count = stop != nullptr ? 2 : 1;
        for (;;) {
            std::uint32_t waited
                = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                                                 .count());
            std::uint32_t slice = kSliceMs;
            // For a time-out of 120: at 100 ms waited the slice is 20, and from 120 on it is 0,
            // which still gives the events and the counter one last look.
            if (timeoutMs != kInfinite)
                slice = waited >= timeoutMs ? 0 : std::min(kSliceMs, timeoutMs - waited);
            std::uint32_t fired = waitForEvents(std::span(events, count), false, slice);
            // The index follows the events array: 0 is the close, 1 the stop.
            if (fired == 0 || fired == 1) {
                closeFired = fired == 0;
                stopFired = fired == 1;
                result = 0;
                break;
            }
            if (Registry::ChangeCount() != seenChanges_) {
                result = 0;
                break;
            }
            if (slice == 0)
                break;
        }
    }
    if (stopped != nullptr)
        *stopped = stopFired;
    if (closed != nullptr)
        *closed = closeFired;
    if (lastError != nullptr)
        *lastError = error;
    return result;
}

bool cREG::queryValue(
    const std::wstring& name, void* buffer, std::uint32_t* size, std::uint32_t* type) const
{
    if (!open_ || size == nullptr)
        return false;
    std::optional<RegistryValue> value = Registry::QueryValue(root_, path_, name);
    if (!value)
        return false;
    // Kept before size is overwritten with the length of the value, which callers get even when
    // the copy is refused.
    std::uint32_t capacity = *size;
    *size = static_cast<std::uint32_t>(value->data.size());
    if (type != nullptr)
        *type = static_cast<std::uint32_t>(value->type);
    if (buffer == nullptr || capacity < value->data.size())
        return false;
    if (!value->data.empty())
        std::memcpy(buffer, value->data.data(), value->data.size());
    return true;
}

bool cREG::queryDword(const std::wstring& name, std::uint32_t* value) const
{
    std::uint32_t result = 0;
    std::uint32_t size = sizeof result;
    std::uint32_t type = 0;
    // The type is checked as well as the size, since a string of four bytes would also fit.
    if (value == nullptr || !queryValue(name, &result, &size, &type) || size != sizeof result
        || type != static_cast<std::uint32_t>(RegistryValueType::Dword))
        return false;
    *value = result;
    return true;
}

std::uint32_t cREG::queryValueSize(const std::wstring& name) const
{
    if (!open_)
        return 0;
    std::optional<RegistryValue> value = Registry::QueryValue(root_, path_, name);
    return value ? static_cast<std::uint32_t>(value->data.size()) : 0;
}
