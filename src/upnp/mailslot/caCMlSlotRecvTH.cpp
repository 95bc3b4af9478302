/*
 * Runs a thread that waits for messages and calls the owner's function with the size of each one.
 * The thread only looks at the size; the function has to take the message with Recv. Ending sets
 * the stop flag, wakes the thread through the cancel event and closes the handles after the
 * thread's stop.
 */
#include "upnp/mailslot/caCMlSlotRecvTH.h"

#include "upnp/log/dbgOut.h"

#include <cstdarg>
#include <string>

using namespace upnp;

namespace {

void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void traceLine(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = dbgFormatText(format, arguments);
    va_end(arguments);
    dbgOut("caCMlSlotRecvTH>>> %s", text.c_str());
}

}  // namespace

caCMlSlotRecvTH::~caCMlSlotRecvTH()
{
    // The thread uses this object, so it is stopped before the members go.
    End_Recv();
}

DetectorResult caCMlSlotRecvTH::Start_Recv(
    std::wstring_view n, caRecvNotifyFunction function, void* user)
{
    if (function != nullptr) {
        function_ = function;
        user_ = user;
    }
    DetectorResult result = caCMlSlotRecv::Start_Recv(n);
    if (result != kResultOk) {
        traceLine("Start_Recv |[FAILED] Start_Recv() result=0x%.8x", result);
        End_Recv();
        return result;
    }
    // An earlier End_Recv leaves the flag at 1, which would end the new thread at once.
    stop_ = 0;
    if (!thread_.create(kStackKiB, &recvObservationThread, this, &threadId_)) {
        traceLine("Start_Recv |[FAILED] create()");
        End_Recv();
        return kResultFailed;
    }
    traceLine("Start_Recv |  thread=0x%.8x", threadId_);
    thread_.resume();
    return kResultOk;
}

DetectorResult caCMlSlotRecvTH::End_Recv()
{
    // The flag is set before the wake-up, so the woken thread sees it and leaves its loop.
    stop_ = 1;
    cancelRecv();
    const bool inTime = thread_.stop(kStopWaitMs);
    if (!inTime) {
        traceLine("End_Recv |[FAILED] thread=0x%.8x ended late", threadId_);
    }
    const DetectorResult result = caCMlSlotRecv::End_Recv();
    return inTime ? result : kResultFailed;
}

std::uint32_t caCMlSlotRecvTH::recvObservationThread(void* raw)
{
    auto* self = static_cast<caCMlSlotRecvTH*>(raw);
    while (self->stop_ == 0) {
        std::uint32_t size = 0;
        // Without a buffer Recv gives only the size and sets the event again, so a message not
        // taken leads to another call.
        if (self->Recv(nullptr, 0, &size, Sync::kInfinite) == kResultBufferTooSmall
            && self->stop_ == 0) {
            self->function_(size, self->user_);
        }
    }
    traceLine("recvObservationThread |  end");
    return 0;
}
