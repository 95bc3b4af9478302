#include "upnp/support/WaitWithStop.h"

#include "common/wsupport/SupportWaits.h"

#include <vector>

namespace upnp {

namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::size_t kMaxHandles = 64;

void give(bool* out, bool value)
{
    if (out != nullptr) {
        *out = value;
    }
}

void give(std::uint32_t* out, std::uint32_t value)
{
    if (out != nullptr) {
        *out = value;
    }
}

std::uint32_t errorOf(std::uint32_t result)
{
    if (result == kWaitTimeout) {
        return kWaitTimeout;
    }
    return result == kWaitFailed ? kErrorInvalidHandle : 0;
}

}  // namespace

std::uint32_t waitWithStop(WaitEvent* stop, WaitEvent* handle, std::uint32_t timeoutMs,
    bool* stopped, std::uint32_t* lastError)
{
    give(stopped, false);
    if (handle == nullptr) {
        give(lastError, kErrorInvalidHandle);
        return kWaitFailed;
    }
    const std::uint32_t result = waitStopAware(*handle, stop, timeoutMs, stopped);
    give(lastError, errorOf(result));
    return result;
}

std::uint32_t waitMultipleWithStop(WaitEvent* stop, std::span<WaitEvent* const> handles,
    bool waitAll, std::uint32_t timeoutMs, bool* stopped, std::uint32_t* error)
{
    give(stopped, false);
    if (handles.empty() || handles.size() > kMaxHandles) {
        give(error, kErrorInvalidParameter);
        return kWaitFailed;
    }
    if (waitAll) {
        // The stop event cannot join a wait for all, so it is looked at between short slices.
        // A first look without waiting, so that a time-out of 0 still sees handles already set.
        bool aborted = stop != nullptr && stop->isSet();
        std::uint32_t result = aborted ? kWaitTimeout : waitForEvents(handles, true, 0);
        if (!aborted && result == kWaitTimeout && timeoutMs > 0) {
            result = waitSliced(stop, handles, true, timeoutMs, &aborted);
        }
        give(stopped, aborted);
        give(error, aborted ? 0 : errorOf(result));
        return aborted ? 0 : result;
    }
    // The stop event first, so that it wins over handles set at the same time.
    std::vector<WaitEvent*> all;
    all.reserve(handles.size() + 1);
    if (stop != nullptr) {
        all.push_back(stop);
    }
    all.insert(all.end(), handles.begin(), handles.end());
    const std::uint32_t result = waitForEvents(all, false, timeoutMs);
    give(error, errorOf(result));
    if (stop == nullptr || result >= all.size()) {
        return result;
    }
    if (result == 0) {
        give(stopped, true);
        return 0;
    }
    return result - 1;
}

}  // namespace upnp
