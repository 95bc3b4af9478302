#pragma once

#include "platform/mfhost/MediaFoundation.h"

#include <mutex>

// The event-generator calls of an object that keeps its event queue behind its own lock: each call
// goes to the queue only while the object says it is ready (not shut down, queue in place).
// GetEvent blocks until an event comes, so it waits on the queue outside the lock.
template <class Interface> class GuardedEventGenerator : public Interface {
public:
    mfhost::HRESULT GetEvent(uint32_t flags, mfhost::IMFMediaEvent** event) override
    {
        mfhost::ComPtr<mfhost::IMFMediaEventQueue> queue;
        {
            const std::lock_guard lock(EventLock());
            const mfhost::HRESULT ready = CheckReady();
            if (mfhost::Failed(ready)) {
                return ready;
            }
            queue = EventQueue();
        }
        return queue->GetEvent(flags, event);
    }

    mfhost::HRESULT BeginGetEvent(
        mfhost::IMFAsyncCallback* callback, mfhost::IUnknown* state) override
    {
        const std::lock_guard lock(EventLock());
        const mfhost::HRESULT ready = CheckReady();
        return mfhost::Failed(ready) ? ready : EventQueue()->BeginGetEvent(callback, state);
    }

    mfhost::HRESULT EndGetEvent(
        mfhost::IMFAsyncResult* result, mfhost::IMFMediaEvent** event) override
    {
        const std::lock_guard lock(EventLock());
        const mfhost::HRESULT ready = CheckReady();
        return mfhost::Failed(ready) ? ready : EventQueue()->EndGetEvent(result, event);
    }

    mfhost::HRESULT QueueEvent(uint32_t type, const mfhost::Guid& extendedType,
        mfhost::HRESULT status, const mfhost::PropVariant* value) override
    {
        const std::lock_guard lock(EventLock());
        const mfhost::HRESULT ready = CheckReady();
        return mfhost::Failed(ready)
            ? ready
            : EventQueue()->QueueEventParamVar(type, extendedType, status, value);
    }

protected:
    ~GuardedEventGenerator() = default;

    virtual std::mutex& EventLock() = 0;
    // S_OK when the queue may be used; the failure to answer otherwise. Called under the lock.
    virtual mfhost::HRESULT CheckReady() const = 0;
    virtual mfhost::IMFMediaEventQueue* EventQueue() const = 0;
};
