#pragma once

#include "upnp/mailslot/caCMlSlotRecv.h"
#include "upnp/support/cTHREAD.h"

#include <atomic>
#include <cstdint>

// Called on the receiver's own thread with the size of the waiting message; it takes the message
// with Recv (a buffer of at least that size), else it is called again for the same message.
using caRecvNotifyFunction = std::uint32_t (*)(std::uint32_t size, void* user);

// A receiver with an observation thread that calls its owner's function for every message.
class caCMlSlotRecvTH : public caCMlSlotRecv {
public:
    static constexpr std::uint32_t kStackKiB = 32;
    static constexpr std::uint32_t kStopWaitMs = 10000;

    caCMlSlotRecvTH() = default;
    ~caCMlSlotRecvTH() override;

    // A null function keeps the current one (at first one that does nothing).
    upnp::DetectorResult Start_Recv(std::wstring_view n, caRecvNotifyFunction function, void* user);
    // Stops the thread (its stop flag and the cancel event wake it), then ends the receiver.
    // Failure when the thread was late: it was logged and waited for, never killed.
    upnp::DetectorResult End_Recv();

private:
    static std::uint32_t recvObservationThread(void* self);
    static std::uint32_t notifyNothing(std::uint32_t, void*) { return 0; }

    std::atomic<std::uint32_t> stop_{0};
    upnp::cTHREAD thread_;
    std::uint32_t threadId_ = 0;
    caRecvNotifyFunction function_ = &notifyNothing;
    void* user_ = nullptr;
};
