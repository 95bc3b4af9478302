/*
 * Keeps a fixed table of TCP sockets working with two threads. The network thread waits on the
 * selector, moves bytes between the sockets and the slots' buffers, and queues a note of each
 * result; the dispatch thread takes one note at a time and calls the slot's callback. Callers
 * create a socket, set its callbacks, register an event mask and then connect, since creating
 * resets the callbacks and the mask. A slot's generation grows with each new socket, so events and
 * notes of an earlier socket in the same slot are told apart and ignored.
 */
#include "ptpip/cSOCKET_OBJ.h"

#include "common/wsupport/cLOCKMutex.h"

#include <chrono>
#include <vector>

namespace {

// What a step returns when it saw the stop: the thread ends with 0.
constexpr std::int32_t kStepStop = static_cast<std::int32_t>(0x80004005);
// Both workers wait at most this long, then return to the check of the stop event at the head of
// their step.
constexpr std::uint32_t kWaitMs = 50;
constexpr std::size_t kReceiveChunk = 8192;
constexpr std::size_t kDefaultSocketBuffer = 8192;

// Stands in for a callback that was not given, so dispatchStep can call without a null check.
void doNothing(void*, int, std::int64_t)
{ }

// The slot takes the low 8 bits, enough for 64 slots, and the generation the bits above: slot 5 in
// generation 3 gives 0x305. handleEvents splits it the same way, so the two must change together.
std::uint64_t tokenOf(int slot, std::uint32_t generation)
{
    return (static_cast<std::uint64_t>(generation) << 8) | static_cast<std::uint64_t>(slot);
}

}  // namespace

cSOCKET_OBJ::cSOCKET_OBJ() = default;

cSOCKET_OBJ::~cSOCKET_OBJ()
{
    stop();
}

// Reports nothing itself: a caller learns from started() whether the threads run. A second call
// while they run does nothing.
void cSOCKET_OBJ::start()
{
    if (threadsRunning_ || !selector_.valid()) {
        return;
    }
    // stop() sets this event, and a worker that finds it set ends at its first step, so it is
    // reset before the threads are resumed.
    stop_.reset();
    queue_.setSize(kQueueItems);
    dispatcherEnabled_ = true;
    // Both threads are created before either is resumed, so when the second cannot be created no
    // step has to be undone, only the threads stopped.
    if (!network_.create(&cSOCKET_OBJ::networkThread, this, 128)
        || !dispatcher_.create(&cSOCKET_OBJ::dispatchThread, this, 128)) {
        stop_.set();
        network_.stop();
        dispatcher_.stop();
        dispatcherEnabled_ = false;
        return;
    }
    network_.resume();
    dispatcher_.resume();
    threadsRunning_ = true;
}

// The order matters. The event is set first, which also ends a post() waiting for room, and the
// wake cuts short the selector's wait. The producer is stopped before the consumer, and the slots
// are closed after both, when neither worker uses them.
void cSOCKET_OBJ::stop()
{
    stop_.set();
    selector_.wake();
    network_.stop();
    dispatcherEnabled_ = false;
    dispatcher_.stop();
    void* left = nullptr;
    // The queue holds bare pointers, so notes that were not dispatched are deleted here, before
    // its slots are freed.
    while (queue_.dataOut(&left, 1000) == cQUEUE::kOk) {
        delete static_cast<Item*>(left);
    }
    queue_.freeSlots();
    for (int slot = 0; slot < kSlots; ++slot) {
        closeSlot(slot);
    }
    threadsRunning_ = false;
}

// A worker's loop: steps until one reports the stop (the thread ends with 0) or fails.
template <std::int32_t (cSOCKET_OBJ::*Step)()> std::uint32_t runSteps(cSOCKET_OBJ* layer)
{
    for (;;) {
        const std::int32_t result = (layer->*Step)();
        if (result < 0) {
            return result == kStepStop ? 0 : static_cast<std::uint32_t>(result);
        }
    }
}

std::uint32_t cSOCKET_OBJ::networkThread(void* self)
{
    return runSteps<&cSOCKET_OBJ::networkStep>(static_cast<cSOCKET_OBJ*>(self));
}

std::uint32_t cSOCKET_OBJ::dispatchThread(void* self)
{
    return runSteps<&cSOCKET_OBJ::dispatchStep>(static_cast<cSOCKET_OBJ*>(self));
}

std::int32_t cSOCKET_OBJ::networkStep()
{
    if (stop_.isSet()) {
        return kStepStop;
    }
    std::vector<netsock::NetEvents> events;
    if (!selector_.wait(events, static_cast<int>(kWaitMs))) {
        return 0;
    }
    // The wait may have been ended by stop(), so the event is looked at again before a socket is
    // touched.
    if (stop_.isSet()) {
        return kStepStop;
    }
    if (!dispatcherEnabled_) {
        return 0;
    }
    std::vector<Item> notes;
    for (const netsock::NetEvents& each : events) {
        handleEvents(each, notes);
        postAll(notes);
        notes.clear();
    }
    // Sockets held back by the unread limit whose owner has taken bytes since.
    for (int slot = 0; slot < kSlots; ++slot) {
        Slot& entry = slots_[slot];
        // The exchange takes the request and clears it in one step, so a request that arrives
        // while this slot is being read is kept for the next pass.
        if (!entry.resumeAsked.exchange(false)) {
            continue;
        }
        {
            std::lock_guard lock(entry.mutex);
            if (entry.socket == netsock::kNone || !entry.readHeldBack) {
                continue;
            }
            entry.readHeldBack = false;
            receiveLocked(slot, entry, notes);
            // A close that came during the hold is reported once the backlog is read. If the read
            // stops at the limit again, the close stays pending until the owner asks again.
            if (entry.closePending && !entry.readHeldBack) {
                closedOnceLocked(slot, entry, entry.closeError, notes);
            }
        }
        postAll(notes);
        notes.clear();
    }
    return 0;
}

// The events are handled in the order connect, read, write, close, so a Connected note goes ahead
// of the first bytes and a Closed note comes after them.
void cSOCKET_OBJ::handleEvents(const netsock::NetEvents& events, std::vector<Item>& notes)
{
    const int slot = static_cast<int>(events.token & 0xFF);
    const auto generation = static_cast<std::uint32_t>(events.token >> 8);
    if (!validSlot(slot)) {
        return;
    }
    Slot& entry = slots_[slot];
    std::lock_guard lock(entry.mutex);
    // An event may have been collected before its socket was closed. With token 0x305 and slot 5
    // already in generation 4, it belongs to the earlier socket and is dropped.
    if (entry.socket == netsock::kNone || entry.generation != generation) {
        return;
    }
    if ((events.events & netsock::kEventConnect) != 0) {
        entry.state = 5;
        // The note is made whatever the outcome, and its value carries connectError for the
        // callback to judge.
        notes.push_back({Connected, slot, generation, events.connectError});
    }
    if ((events.events & netsock::kEventRead) != 0 && !entry.readHeldBack) {
        receiveLocked(slot, entry, notes);
    }
    if ((events.events & netsock::kEventWrite) != 0) {
        std::size_t remaining = 0;
        // Carries on with bytes that an earlier send could not pass to the socket. The remaining
        // count has no reader here.
        sendLocked(slot, entry, &remaining, notes);
    }
    if ((events.events & netsock::kEventClose) != 0) {
        if (entry.readHeldBack) {
            // Delivered once the held-back bytes have been read, so that none is lost.
            entry.closePending = true;
            entry.closeError = events.closeError;
        } else {
            // A last read puts the Received notes of bytes that came with the close ahead of the
            // Closed note.
            receiveLocked(slot, entry, notes);
            closedOnceLocked(slot, entry, events.closeError, notes);
        }
    }
}

// Gives at most one Closed note per socket, and none unless the registered mask asks for closes.
// createTcpSocket clears closePosted for the next socket.
void cSOCKET_OBJ::closedOnceLocked(int slot, Slot& entry, int error, std::vector<Item>& notes)
{
    entry.closePending = false;
    if ((entry.mask & netsock::kEventClose) == 0 || entry.closePosted) {
        return;
    }
    entry.closePosted = true;
    notes.push_back({Closed, slot, entry.generation.load(), error});
}

// Reads until the socket gives nothing more or the unread limit is reached, with one Received note
// per chunk whose value is the chunk's byte count. The caller holds the slot's mutex.
void cSOCKET_OBJ::receiveLocked(int slot, Slot& entry, std::vector<Item>& notes)
{
    std::uint8_t chunk[kReceiveChunk];
    for (;;) {
        // Checked before each read, so the buffer can pass the limit by less than one chunk: at
        // 8388607 bytes one more read of 8192 is allowed and leaves 8396799.
        if (entry.receiveBuffer.count() >= kUnreadLimit) {
            entry.readHeldBack = true;
            return;
        }
        const std::int64_t got = netsock::Receive(entry.socket, chunk, sizeof chunk);
        if (got <= 0) {
            return;
        }
        if (entry.receiveBuffer.writeData(chunk, static_cast<std::size_t>(got)) == 0) {
            return;
        }
        notes.push_back({Received, slot, entry.generation.load(), got});
    }
}

// Sends from the front of the buffer until it is empty or the socket takes no more. A full socket
// still counts as success, with the rest in remaining; false means a lock timeout or a send error.
// The caller holds the slot's mutex.
bool cSOCKET_OBJ::sendLocked(
    int slot, Slot& entry, std::size_t* remaining, std::vector<Item>& notes)
{
    cLOCKMutex lock;
    // Held over the whole loop, so that the front block handed to the socket is the one the bytes
    // are then removed from.
    if (entry.sendBuffer.lock(lock, 1000) != 0) {
        *remaining = entry.sendBuffer.count();
        return false;
    }
    std::int64_t total = 0;
    bool ok = true;
    for (;;) {
        std::size_t held = 0;
        const std::uint8_t* front = entry.sendBuffer.frontBlock(&held);
        if (front == nullptr || held == 0) {
            break;
        }
        const std::int64_t sent = netsock::Send(entry.socket, front, held);
        if (sent == netsock::kWouldBlock) {
            break;
        }
        if (sent < 0) {
            ok = false;
            break;
        }
        // Only what the socket accepted is removed: of a block of 8192 bytes with 3000 accepted,
        // 5192 stay at the front for the next turn.
        entry.sendBuffer.readData(nullptr, static_cast<std::size_t>(sent), true);
        total += sent;
    }
    *remaining = entry.sendBuffer.count();
    // One note covers all blocks of this call, with their sum as its value. After an error there
    // is no note, even if earlier blocks went out.
    if (ok && total > 0) {
        notes.push_back({Sent, slot, entry.generation.load(), total});
    }
    return ok;
}

void cSOCKET_OBJ::postAll(const std::vector<Item>& notes)
{
    for (const Item& item : notes) {
        post(item);
    }
}

// The queue owns the copy once dataIn succeeds; on every other way out it is deleted here. A full
// queue is waited for without a time limit until the stop event. As send() posts on its caller's
// thread, that caller can wait here too.
void cSOCKET_OBJ::post(const Item& note)
{
    if (!dispatcherEnabled_) {
        return;
    }
    auto* item = new Item(note);
    for (;;) {
        const std::uint32_t result = queue_.dataIn(item, 1000);
        if (result == cQUEUE::kOk) {
            return;
        }
        if (result != cQUEUE::kFullOrNoSlots && result != cQUEUE::kLockTimeout) {
            break;
        }
        bool stopped = false;
        queue_.waitRoom(&stop_, kInfinite, &stopped);
        if (stopped || !dispatcherEnabled_) {
            break;
        }
    }
    delete item;
}

std::int32_t cSOCKET_OBJ::dispatchStep()
{
    if (stop_.isSet()) {
        return kStepStop;
    }
    bool stopped = false;
    if (queue_.waitData(&stop_, kWaitMs, &stopped) != 0) {
        return 0;
    }
    if (stopped) {
        return kStepStop;
    }
    void* raw = nullptr;
    if (queue_.dataOut(&raw, 1000) != cQUEUE::kOk) {
        return 0;
    }
    // Copied and deleted first, so no return below has to free it.
    const Item item = *static_cast<Item*>(raw);
    delete static_cast<Item*>(raw);
    // The kind is used as an index into the four callbacks, so it is checked before use.
    if (!validSlot(item.slot) || item.kind < Received || item.kind > Closed) {
        return 0;
    }
    Slot& entry = slots_[item.slot];
    // Held from the check to the end of the callback. closeSlot takes the same mutex, so the
    // socket cannot be closed in between, and a callback must not close its own slot, as the mutex
    // is not recursive.
    std::lock_guard lock(entry.callbackMutex);
    // Closing leaves the generation unchanged, so the state check catches a closed slot and the
    // generation check one that has been used again.
    if (entry.state.load() < 2 || entry.generation.load() != item.generation) {
        return 0;
    }
    entry.callbacks[item.kind](entry.contexts[item.kind], item.slot, item.value);
    return 0;
}

// Searches from a running counter, so a slot just freed is not normally the next one taken: a
// counter of 70 starts at slot 6. Returns kNoSlot when all 64 are in use, the threads are not
// running or no socket can be made.
int cSOCKET_OBJ::createTcpSocket()
{
    if (!threadsRunning_) {
        return kNoSlot;
    }
    for (int tries = 0; tries < kSlots; ++tries) {
        const int slot = nextSlot_.fetch_add(1) % kSlots;
        Slot& entry = slots_[slot];
        // Set anew on each try, because a failed exchange overwrites it with the state it found.
        // The exchange from 0 to 1 claims the slot, so two callers cannot get the same one.
        std::uint16_t free = 0;
        if (!entry.state.compare_exchange_strong(free, 1)) {
            continue;
        }
        std::lock_guard lock(entry.mutex);
        entry.socket = netsock::CreateTcp();
        if (entry.socket == netsock::kNone) {
            entry.state = 0;
            return kNoSlot;
        }
        // Raised before the state becomes 2, so that dispatchStep cannot see the slot as live
        // while it still has the old generation.
        ++entry.generation;
        entry.state = 2;
        entry.kind = 1;
        entry.registered = false;
        entry.mask = 0;
        entry.readHeldBack = false;
        entry.closePending = false;
        entry.closePosted = false;
        entry.resumeAsked = false;
        for (int i = 0; i < 4; ++i) {
            entry.callbacks[i] = &doNothing;
            entry.contexts[i] = nullptr;
        }
        // closeSlot leaves both buffers alone, so they are cleared here for the new socket.
        entry.receiveBuffer.clearData(
            0, netsock::ReceiveBufferSize(entry.socket, kDefaultSocketBuffer));
        entry.sendBuffer.clearData(0, netsock::SendBufferSize(entry.socket, kDefaultSocketBuffer));
        return slot;
    }
    return kNoSlot;
}

void cSOCKET_OBJ::setCallbacks(int slot, Callback received, void* receivedContext, Callback sent,
    void* sentContext, Callback connected, void* connectedContext, Callback closed,
    void* closedContext)
{
    if (!validSlot(slot)) {
        return;
    }
    Slot& entry = slots_[slot];
    std::lock_guard lock(entry.mutex);
    const Callback given[4] = {received, sent, connected, closed};
    void* const contexts[4] = {receivedContext, sentContext, connectedContext, closedContext};
    for (int i = 0; i < 4; ++i) {
        entry.callbacks[i] = given[i] != nullptr ? given[i] : &doNothing;
        entry.contexts[i] = contexts[i];
    }
}

// Before the connect the mask is only stored, and connect() selects it; from state 4 on it takes
// effect at once. A mask of 0 before the connect means nothing is selected.
bool cSOCKET_OBJ::registerEvents(int slot, std::uint32_t mask)
{
    if (!validSlot(slot)) {
        return false;
    }
    Slot& entry = slots_[slot];
    std::lock_guard lock(entry.mutex);
    if (entry.socket == netsock::kNone) {
        return false;
    }
    entry.mask = mask;
    entry.registered = mask != 0;
    // Selected at the connect: a socket that is not connecting yet would report a completion.
    if (entry.state.load() >= 4) {
        return selector_.select(entry.socket, mask, tokenOf(slot, entry.generation));
    }
    return true;
}

bool cSOCKET_OBJ::setKeepAlive(int slot, bool on)
{
    if (!validSlot(slot)) {
        return false;
    }
    std::lock_guard lock(slots_[slot].mutex);
    return netsock::SetKeepAlive(slots_[slot].socket, on);
}

bool cSOCKET_OBJ::setNoDelay(int slot, bool on)
{
    if (!validSlot(slot)) {
        return false;
    }
    std::lock_guard lock(slots_[slot].mutex);
    return netsock::SetNoDelay(slots_[slot].socket, on);
}

// True means the connect has started, not that it is complete. The result comes later as a
// Connected note, if the mask asks for it.
bool cSOCKET_OBJ::connect(int slot, const std::string& host, std::uint16_t port)
{
    if (!validSlot(slot)) {
        return false;
    }
    Slot& entry = slots_[slot];
    std::lock_guard lock(entry.mutex);
    if (entry.socket == netsock::kNone) {
        return false;
    }
    int error = 0;
    if (netsock::Connect(entry.socket, host, port, &error) != netsock::ConnectStart::Started) {
        return false;
    }
    entry.state = 4;
    if (entry.registered) {
        return selector_.select(entry.socket, entry.mask, tokenOf(slot, entry.generation));
    }
    return true;
}

bool cSOCKET_OBJ::localAddress(int slot, std::string* address, std::uint16_t* port)
{
    if (!validSlot(slot)) {
        return false;
    }
    std::lock_guard lock(slots_[slot].mutex);
    return netsock::LocalAddress(slots_[slot].socket, address, port);
}

bool cSOCKET_OBJ::queueSend(int slot, const void* bytes, std::size_t n)
{
    if (!validSlot(slot)) {
        return false;
    }
    return slots_[slot].sendBuffer.writeData(bytes, n) == 1;
}

// Sends on the caller's own thread. True with remaining above 0 means the socket is full, and a
// later write event continues if the mask includes it.
bool cSOCKET_OBJ::send(int slot, std::size_t* remaining)
{
    *remaining = 0;
    if (!validSlot(slot)) {
        return false;
    }
    Slot& entry = slots_[slot];
    std::vector<Item> notes;
    bool sent = false;
    {
        std::lock_guard lock(entry.mutex);
        if (entry.socket == netsock::kNone) {
            return false;
        }
        sent = sendLocked(slot, entry, remaining, notes);
    }
    postAll(notes);
    return sent;
}

// Works under the queue's mutex, so an index stays right between look and remove. If the lock is
// not obtained the notes stay, and dispatchStep skips them by state and generation.
void cSOCKET_OBJ::dropItemsOf(int slot)
{
    cLOCKMutex lock(&queue_.mutex());
    if (lock.acquire(1000) != 0) {
        return;
    }
    for (std::size_t index = 0; index < queue_.count();) {
        void* raw = nullptr;
        if (queue_.look(index, &raw, 1000) != cQUEUE::kOk) {
            break;
        }
        if (static_cast<Item*>(raw)->slot == slot) {
            queue_.remove(index, 1000);
            delete static_cast<Item*>(raw);
        } else {
            // Advances only past a kept note, since a removal moves the next one into this index:
            // for notes of slots 3, 5, 3 and slot 3, the index goes 0, 0, 1, 1.
            ++index;
        }
    }
}

void cSOCKET_OBJ::closeSocket(int slot)
{
    if (validSlot(slot)) {
        closeSlot(slot);
    }
}

void cSOCKET_OBJ::closeSlot(int slot)
{
    Slot& entry = slots_[slot];
    // The callback mutex comes first, then the slot's. A callback that calls send() takes them in
    // this order too, and the reverse order could deadlock.
    std::lock_guard callbacks(entry.callbackMutex);
    std::lock_guard lock(entry.mutex);
    if (entry.socket != netsock::kNone) {
        dropItemsOf(slot);
        selector_.remove(entry.socket);
        if (entry.state.load() == 5) {
            // A graceful end: what the camera still sends is read and dropped, for at most
            // 1000 ms in all, so a camera that keeps sending cannot hold the close.
            netsock::ShutdownSend(entry.socket);
            const auto deadline
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
            std::uint8_t chunk[kReceiveChunk];
            while (std::chrono::steady_clock::now() < deadline
                && netsock::Receive(entry.socket, chunk, sizeof chunk) > 0) { }
            netsock::ShutdownBoth(entry.socket);
        }
        netsock::Close(entry.socket);
    }
    entry.socket = netsock::kNone;
    entry.kind = 0;
    entry.registered = false;
    entry.mask = 0;
    // Set last, because 0 is what lets createTcpSocket claim the slot.
    entry.state = 0;
}

// The pointer leads into the fixed table, so it outlives the socket, but the next socket in the
// slot uses the same buffer.
cLISTBUF* cSOCKET_OBJ::receiveBuffer(int slot)
{
    return validSlot(slot) ? &slots_[slot].receiveBuffer : nullptr;
}

cLISTBUF* cSOCKET_OBJ::sendBuffer(int slot)
{
    return validSlot(slot) ? &slots_[slot].sendBuffer : nullptr;
}

void cSOCKET_OBJ::resumeReceive(int slot)
{
    if (!validSlot(slot)) {
        return;
    }
    // Set before the wake, so the woken network thread finds the request. The read itself is left
    // to that thread.
    slots_[slot].resumeAsked = true;
    selector_.wake();
}

// 0 is a free slot and also the answer for a bad index; 1 is claimed, 2 has a socket, 4 has
// started to connect and 5 has had its connect event.
std::uint16_t cSOCKET_OBJ::slotState(int slot) const
{
    return validSlot(slot) ? slots_[slot].state.load() : 0;
}
