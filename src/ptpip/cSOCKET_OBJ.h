#pragma once

#include "common/wsupport/WaitEvent.h"
#include "common/wsupport/cLISTBUF.h"
#include "common/wsupport/cQUEUE.h"
#include "common/wsupport/cTHREAD.h"
#include "platform/netsock/NetEventSelector.h"
#include "platform/netsock/NetSocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The socket layer of the PTP/IP engine: a table of 64 TCP socket slots, a network thread that
// waits for the network events of all of them and does the receiving and the sending, and a
// dispatch thread that hands four notifications (received, sent, connected, closed) to the
// callbacks the owner of each socket installed, one at a time, in the order they happened.
class cSOCKET_OBJ {
public:
    static constexpr int kSlots = 64;
    static constexpr int kNoSlot = -1;
    static constexpr std::size_t kQueueItems = 256;
    // A socket whose received bytes the owner has not taken is not read further, so that TCP
    // makes the camera wait instead of memory growing.
    static constexpr std::size_t kUnreadLimit = 8 * 1024 * 1024;

    using Callback = void (*)(void* context, int slot, std::int64_t value);
    enum Notification : std::int32_t { Received = 0, Sent = 1, Connected = 2, Closed = 3 };

    cSOCKET_OBJ();
    virtual ~cSOCKET_OBJ();
    cSOCKET_OBJ(const cSOCKET_OBJ&) = delete;
    cSOCKET_OBJ& operator=(const cSOCKET_OBJ&) = delete;

    void start();
    void stop();
    bool started() const { return threadsRunning_; }

    int createTcpSocket();
    void setCallbacks(int slot, Callback received, void* receivedContext, Callback sent,
        void* sentContext, Callback connected, void* connectedContext, Callback closed,
        void* closedContext);
    bool registerEvents(int slot, std::uint32_t mask);
    bool setKeepAlive(int slot, bool on);
    bool setNoDelay(int slot, bool on);
    bool connect(int slot, const std::string& host, std::uint16_t port);
    bool localAddress(int slot, std::string* address, std::uint16_t* port);
    // Queues bytes for sending; then send moves them out.
    bool queueSend(int slot, const void* bytes, std::size_t n);
    // Sends what the send buffer holds; remaining gets what is still queued.
    bool send(int slot, std::size_t* remaining);
    void closeSocket(int slot);

    cLISTBUF* receiveBuffer(int slot);
    cLISTBUF* sendBuffer(int slot);
    // The owner took bytes out of the receive buffer: a socket held back by kUnreadLimit is read
    // again.
    void resumeReceive(int slot);
    std::uint16_t slotState(int slot) const;

protected:
    WaitEvent& stopEvent() { return stop_; }

private:
    struct Slot {
        // Guards the socket's fields; the callback mutex is held while a callback of the slot
        // runs, so a close waits for a running callback and later ones of the old socket are
        // skipped.
        mutable std::mutex mutex;
        std::mutex callbackMutex;
        std::atomic<std::uint16_t> state{0};
        netsock::Handle socket = netsock::kNone;
        std::uint16_t kind = 0;
        bool registered = false;
        std::uint32_t mask = 0;
        std::atomic<std::uint32_t> generation{0};
        bool readHeldBack = false;
        bool closePending = false;
        bool closePosted = false;
        int closeError = 0;
        std::atomic<bool> resumeAsked{false};
        cLISTBUF sendBuffer;
        cLISTBUF receiveBuffer;
        Callback callbacks[4] = {};
        void* contexts[4] = {};
    };
    struct Item {
        std::int32_t kind;
        int slot;
        std::uint32_t generation;
        std::int64_t value;
    };

    static std::uint32_t networkThread(void* self);
    static std::uint32_t dispatchThread(void* self);
    std::int32_t networkStep();
    std::int32_t dispatchStep();
    // The socket-side work runs under the slot's mutex and collects its notifications; they are
    // posted after the mutex is released, because posting may wait for room in the queue.
    void handleEvents(const netsock::NetEvents& events, std::vector<Item>& notes);
    void receiveLocked(int slot, Slot& entry, std::vector<Item>& notes);
    bool sendLocked(int slot, Slot& entry, std::size_t* remaining, std::vector<Item>& notes);
    void closedOnceLocked(int slot, Slot& entry, int error, std::vector<Item>& notes);
    void post(const Item& item);
    void postAll(const std::vector<Item>& notes);
    void dropItemsOf(int slot);
    void closeSlot(int slot);
    bool validSlot(int slot) const { return slot >= 0 && slot < kSlots; }

    WaitEvent stop_{true};
    std::array<Slot, kSlots> slots_;
    std::atomic<int> nextSlot_{0};
    netsock::NetEventSelector selector_;
    cTHREAD network_;
    cTHREAD dispatcher_;
    cQUEUE queue_{0};
    std::atomic<bool> dispatcherEnabled_{false};
    bool threadsRunning_ = false;
};
