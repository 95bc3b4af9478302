/*
 * Wraps a named semaphore with one place, used as a lock between processes: open it, wait to take
 * it, release to give it back. Calls without an open semaphore return the invalid handle error.
 */
#include "upnp/mailslot/caCSemaphore.h"

#include "platform/Win32Error.h"

using namespace upnp;

DetectorResult caCSemaphore::open(std::wstring_view name)
{
    if (semaphore_) {
        return kResultOk;
    }
    const ObjectName objectName(name);
    semaphore_ = Sync::OpenSemaphore(objectName);
    // Only a missing name leads to creation; another open error is returned as it is. The new
    // semaphore starts at 1, so the first wait succeeds.
    if (!semaphore_ && Win32::GetLastError() == Win32::kErrorFileNotFound) {
        semaphore_ = Sync::CreateSemaphore(1, 1, objectName, ObjectSecurity::Everyone);
    }
    return semaphore_ ? kResultOk : systemResult(Win32::GetLastError());
}

DetectorResult caCSemaphore::wait(std::uint32_t timeoutMs)
{
    if (!semaphore_) {
        return systemResult(Win32::kErrorInvalidHandle);
    }
    const std::uint32_t result = Sync::WaitForObject(semaphore_, timeoutMs);
    if (result == Sync::kWaitObject0) {
        return kResultOk;
    }
    if (result == Sync::kWaitTimeout) {
        return kWaitTimedOut;
    }
    return systemResult(Win32::GetLastError());
}

DetectorResult caCSemaphore::release()
{
    if (!semaphore_) {
        return systemResult(Win32::kErrorInvalidHandle);
    }
    // The maximum is 1, so a release without a matching wait fails.
    return Sync::ReleaseSemaphore(semaphore_, 1, nullptr) ? kResultOk
                                                          : systemResult(Win32::GetLastError());
}

void caCSemaphore::close()
{
    semaphore_.Close();
}
