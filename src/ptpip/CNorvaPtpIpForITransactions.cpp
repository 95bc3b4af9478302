// The transaction operations of the engine: request, data phases, response, events, cancels.
#include "common/wsupport/SupportWaits.h"
#include "common/wsupport/cLOCKMutex.h"
#include "ptpip/CNorvaPtpIpForI.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ptpip_result;

namespace {

constexpr std::uint32_t kSendWaitMs = 20000;
constexpr std::uint32_t kLockWaitMs = 5000;
// 1048576 bytes, the ceiling PtpipChangePacketSize applies to a caller's wish.
constexpr std::uint32_t kLargestPacketSize = 1024 * 1024;

// The values are positions in the event arrays waited on, as in the look array of PtpipWriteData:
// cancel, disconnected, dataArrived. Reordering one without the other would misread the outcome of
// a wait.
enum CommandWait : std::uint32_t { kCancelSeen = 0, kDisconnectedSeen = 1, kBytesArrived = 2 };

// The top four bits choose the group: 0x1002 gives 1 and 0x9201 gives 9, both accepted, while
// 0x2001 gives 2 and is refused.
bool validOperationCode(std::uint16_t code)
{
    const std::uint16_t top = code >> 12;
    return top == 0x1 || top == 0x9;
}

}  // namespace

std::uint32_t CNorvaPtpIpForI::waitForCommandBytes(Session& session)
{
    std::uint32_t seen = 0;
    if (waitCommand(session, true, &seen) != kOk) {
        return kAborted;
    }
    if (seen == kCancelSeen) {
        // Raises the flag, which lets receiveResponse run outside ResponseDue, and sets the cancel
        // event, which PtpipSendRequest polls before it starts a new transaction.
        session.markCancelled();
        collectResponse(session);
        return kCancelled;
    }
    if (seen == kDisconnectedSeen) {
        return kNotConnected;
    }
    return kOk;
}

// Holds the command lock from start to end, so that a cancel or a second request cannot put its
// packet between the request and its Start Data. inProgress is what keeps a second transaction
// out; the phase set at the end decides whether PtpipWriteData or PtpipIsReadData may follow.
std::uint32_t CNorvaPtpIpForI::PtpipSendRequest(Handle handle, PtpIpOperationRequest* request)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || request == nullptr || !validOperationCode(request->operationCode)
        || request->parameterCount > 5) {
        return kInvalidArgument;
    }
    cLOCKMutex lock(&session->command.lock);
    if (lock.acquire(kLockWaitMs) != 0) {
        return kLockTimeout;
    }
    // The zero time-out only polls. A cancel left over from the previous transaction is wound up
    // here, ahead of the inProgress test, so that its remains do not count against the new
    // request.
    if (waitForEvent(session->cancel, 0) == 0) {
        collectResponse(*session);
        resetSession(*session);
    }
    session->cancelled = false;
    if (!connected(*session)) {
        return kNotConnected;
    }
    if (session->inProgress) {
        return kWrongPhase;
    }
    session->inProgress = true;
    std::uint8_t packet[kLargestBuiltControlPacket];
    const std::uint32_t id = session->ids.next(request->operationCode);
    std::size_t length = makeOperationRequest(session->version, *request, id, packet);
    // When the send fails, inProgress is taken back; otherwise later requests would be refused
    // with kWrongPhase.
    if (sendPacket(*session, session->command, packet, length, kSendWaitMs, false) != kOk) {
        session->inProgress = false;
        session->cancelled = false;
        return kAborted;
    }
    // Filled in once the request packet is out, so the caller has the id even if sending Start
    // Data fails below.
    request->transactionId = id;
    // With no data to send, the next step is PtpipIsReadData, which finds out whether the camera
    // sends data or answers straight away.
    if (request->dataOutSize == 0) {
        session->phase = PtpIpPhase::Requested;
        return kOk;
    }
    session->dataOutRemaining = request->dataOutSize;
    session->phase = PtpIpPhase::DataOut;
    // The compact dialect's request carries the size itself; its data follows without Start Data.
    length = makeStartData(session->version, id, request->dataOutSize, packet);
    if (length > 0
        && sendPacket(*session, session->command, packet, length, kSendWaitMs, false) != kOk) {
        session->inProgress = false;
        session->cancelled = false;
        return kAborted;
    }
    return kOk;
}

// Cuts the caller's bytes into packets and, after each one, looks without waiting for a cancel, a
// disconnect or an early response. The announced data may be spread over several calls. For
// example, with 16384-byte packets and a 12-byte header, 40000 bytes go out as pieces of 16372,
// 16372 and 7256.
std::uint32_t CNorvaPtpIpForI::PtpipWriteData(Handle handle, const void* data, std::uint64_t* size)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || data == nullptr || size == nullptr) {
        return kInvalidArgument;
    }
    if (!connected(*session)) {
        return kNotConnected;
    }
    if (session->phase != PtpIpPhase::DataOut) {
        return kWrongPhase;
    }
    const std::size_t headerSize = dataHeaderSize(session->version);
    // Read once, so a size changed during this call applies from the next write. The difference
    // stays above zero because PtpipChangePacketSize does not accept a size that is no larger than
    // the header.
    const std::size_t pieceSize = session->packetSize.load() - headerSize;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint64_t left = *size;
    // Room for the largest piece this call sends, not for the packet size.
    std::vector<std::uint8_t> packet(
        headerSize + static_cast<std::size_t>(std::min<std::uint64_t>(left, pieceSize)));
    // The body runs at least once, so a size of 0 still sends one packet with an empty piece.
    do {
        const std::size_t piece
            = static_cast<std::size_t>(std::min<std::uint64_t>(left, pieceSize));
        {
            // Taken for each piece and given back at the end of this block, which lets
            // PtpipCancelTransaction get its packet out between two pieces.
            cLOCKMutex lock(&session->command.lock);
            if (lock.acquire(kLockWaitMs) != 0) {
                return kLockTimeout;
            }
            // Measured against what the request announced, not against this call's size: a call
            // that writes part of the data does not end the phase.
            const bool last = session->dataOutRemaining <= piece;
            const std::size_t length = makeDataPacket(
                session->version, session->ids.current(), {bytes, piece}, last, packet.data());
            if (sendPacket(*session, session->command, packet.data(), length, kSendWaitMs, true)
                != kOk) {
                return kAborted;
            }
            // The subtraction is capped because the count is unsigned: with 100 bytes remaining
            // and a piece of 150 it becomes 0 instead of wrapping round.
            session->dataOutRemaining -= std::min<std::uint64_t>(session->dataOutRemaining, piece);
        }
        bytes += piece;
        left -= piece;

        WaitEvent* look[]
            = {&session->cancel, &session->command.disconnected, &session->command.dataArrived};
        // The time-out of 0 makes this a look at the events, so sending is not held up when none
        // of them is set.
        const std::uint32_t seen = waitForEvents(look, false, 0);
        if (seen == kCancelSeen) {
            session->markCancelled();
            collectResponse(*session);
            return kCancelled;
        }
        if (seen == kDisconnectedSeen) {
            return kNotConnected;
        }
        if (seen == kBytesArrived) {
            const DispatchOutcome outcome = dispatch(
                *session, session->command, acceptMask(PtpIpPacketType::OperationResponse));
            if (outcome.handled && outcome.type == PtpIpPacketType::OperationResponse) {
                // Taken note of, so that the response call does not wait for it again.
                session->responseReceived = true;
                // Only this response code stops the write. After another one the remaining pieces
                // are still sent, and receiveResponse later finds the response already noted.
                if (session->response.responseCode == kPtpTransactionCancelled) {
                    session->markCancelled();
                    return kCancelled;
                }
            }
        }
        if (session->abort.isSet()) {
            return kAborted;
        }
    } while (left > 0);
    // Until all announced bytes have gone out the phase stays DataOut, and the caller has to write
    // the rest before asking for the response.
    if (session->dataOutRemaining == 0) {
        session->phase = PtpIpPhase::ResponseDue;
    }
    return kOk;
}

// Waits for the camera's first reply to a request without outgoing data. Start Data with a size
// leads to DataIn and PtpipReadData; a response, or a size of 0, leads to ResponseDue. A second
// call made during DataIn gets kWrongPhase, so the caller must keep the size.
std::uint32_t CNorvaPtpIpForI::PtpipIsReadData(Handle handle, std::uint64_t* dataInSize)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || dataInSize == nullptr) {
        return kInvalidArgument;
    }
    *dataInSize = 0;
    if (!connected(*session)) {
        return kNotConnected;
    }
    // After a finished write, or on a repeated call when there was no data, the answer is a size
    // of 0 without waiting.
    if (session->phase == PtpIpPhase::ResponseDue) {
        return kOk;
    }
    if (session->phase != PtpIpPhase::Requested) {
        return kWrongPhase;
    }
    DispatchOutcome outcome;
    for (;;) {
        const std::uint32_t waited = waitForCommandBytes(*session);
        if (waited != kOk) {
            return waited;
        }
        outcome = dispatch(*session, session->command,
            acceptMask(PtpIpPacketType::StartData)
                | acceptMask(PtpIpPacketType::OperationResponse));
        // Bytes may arrive without dispatch handling an accepted packet; the loop then waits for
        // more.
        if (outcome.handled) {
            break;
        }
    }
    if (session->dataInTotal == kUnknownDataSize) {
        // The transaction is already marked cancelled by the Start Data; the camera is told so.
        sendCancels(*session, session->ids.current());
        collectResponse(*session);
        return kCancelled;
    }
    *dataInSize = session->dataInTotal;
    if (session->dataInTotal > 0) {
        session->phase = PtpIpPhase::DataIn;
        return kOk;
    }
    // Both a Start Data of size 0 and a direct response come here. Only the response sets
    // responseReceived, so after the Start Data receiveResponse still waits for the answer.
    session->phase = PtpIpPhase::ResponseDue;
    if (outcome.type == PtpIpPacketType::OperationResponse) {
        session->responseReceived = true;
        if (session->response.responseCode == kPtpTransactionCancelled) {
            session->markCancelled();
            return kCancelled;
        }
        session->command.dataArrived.set();
    }
    return kOk;
}

// Fills the buffer from dataIn, handling further packets whenever dataIn is empty, and returns
// early only when the data ends. On return size holds the bytes copied. For example, 25000
// announced bytes read with a 10000-byte buffer come back as 10000, 10000 and 5000, and the third
// call moves the phase to ResponseDue.
std::uint32_t CNorvaPtpIpForI::PtpipReadData(Handle handle, void* buffer, std::uint64_t* size)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || buffer == nullptr || size == nullptr || *size == 0) {
        return kInvalidArgument;
    }
    if (!connected(*session)) {
        return kNotConnected;
    }
    // A phase the camera ended early (an empty Data packet or its response) reads as empty once,
    // so that a caller reading in pieces learns of the end and goes on to the response; after
    // that it is over, like any other, and a caller that reads on is told so.
    if (session->phase == PtpIpPhase::ResponseDue && session->dataInEnded
        && !session->dataInEndRead) {
        session->dataInEndRead = true;
        *size = 0;
        return kOk;
    }
    if (session->phase != PtpIpPhase::DataIn) {
        return kWrongPhase;
    }
    const std::uint64_t wanted = *size;
    std::uint64_t left = wanted;
    auto* to = static_cast<std::uint8_t*>(buffer);
    for (;;) {
        const std::uint32_t waited = waitForCommandBytes(*session);
        if (waited != kOk) {
            return waited;
        }
        // Declared inside the loop, so each pass, including one ended by continue, gives the lock
        // back before the next wait for bytes.
        cLOCKMutex lock;
        if (session->dataIn.lock(lock, kLockWaitMs) != 0) {
            return kLockTimeout;
        }
        // Packets are handled only when nothing is buffered, so bytes that have already arrived
        // reach the caller before an end or a response behind them takes effect.
        const bool wasEmpty = session->dataIn.count() == 0;
        if (wasEmpty) {
            const DispatchOutcome outcome = dispatch(*session, session->command,
                acceptMask(PtpIpPacketType::Data) | acceptMask(PtpIpPacketType::EndData)
                    | acceptMask(PtpIpPacketType::OperationResponse));
            if (!outcome.handled) {
                continue;
            }
            if (outcome.type == PtpIpPacketType::OperationResponse) {
                session->responseReceived = true;
                if (session->response.responseCode != kPtpTransactionCancelled) {
                    // The camera has answered: no more data comes, and the bytes read so far
                    // are all there is.
                    session->dataInRemaining = 0;
                    session->dataInEnded = true;
                }
            }
        } else if (session->command.receive.count() > 0) {
            // Each pass begins by waiting for bytes, so the event is set again while the
            // connection's buffer still holds some; the next wait could otherwise stall with data
            // at hand.
            session->command.dataArrived.set();
        }
        if (session->response.responseCode == kPtpTransactionCancelled) {
            session->responseReceived = true;
            session->markCancelled();
            return kCancelled;
        }
        // wanted - left is the offset already filled: with 10000 wanted and 4000 left, copying
        // goes on at byte 6000.
        const std::size_t copied = session->dataIn.readData(to + (wanted - left),
            static_cast<std::size_t>(std::min<std::uint64_t>(left, session->dataIn.count())), true);
        left -= copied;
        // unread counts dataIn together with the connection's own buffer, so emptying dataIn makes
        // room under the limit and more can be taken from the socket layer.
        if (session->dataIn.count() == 0) {
            pullReceived(*session, session->command, true);
        }
        // Also done when every announced byte has been read, whatever room is left.
        const bool allRead = session->dataInRemaining == 0 && session->dataIn.count() == 0;
        if ((wasEmpty && session->dataInEnded) || left == 0 || allRead) {
            break;
        }
    }
    *size = wanted - left;
    // A call that returns no bytes has itself told the caller of the end, so the empty read at the
    // top is not given a second time.
    session->dataInEndRead = left == wanted;
    if (session->dataIn.count() > 0) {
        session->command.dataArrived.set();
    }
    // A read that fills the buffer while bytes are still buffered or announced stays in DataIn,
    // and the caller reads on.
    if (session->dataInRemaining == 0 && session->dataIn.count() == 0) {
        session->phase = PtpIpPhase::ResponseDue;
    }
    return kOk;
}

// Ends a transaction: waits for the response unless a data phase has already noted it, copies it
// out and resets the session for the next request. A cancelled transaction may come here from
// whatever phase it was in.
std::uint32_t CNorvaPtpIpForI::receiveResponse(Session& session, PtpIpOperationResponse* response)
{
    if (!connected(session)) {
        return kNotConnected;
    }
    if (session.phase != PtpIpPhase::ResponseDue && !session.cancelled) {
        return kWrongPhase;
    }
    // A response already taken note of (by the data phase) needs no further wait.
    while (!session.responseReceived) {
        std::uint32_t seen = 0;
        // The cancel event is left out of this wait, because the response to a cancelled
        // transaction is collected here too.
        if (waitCommand(session, false, &seen) != kOk) {
            return kAborted;
        }
        if (seen == kDisconnectedSeen) {
            return kNotConnected;
        }
        const DispatchOutcome outcome
            = dispatch(session, session.command, acceptMask(PtpIpPacketType::OperationResponse));
        if (outcome.handled) {
            session.responseReceived = true;
        }
    }
    // The copy must come before resetSession, which clears up the transaction's state.
    std::memcpy(response, &session.response, sizeof *response);
    resetSession(session);
    return kOk;
}

std::uint32_t CNorvaPtpIpForI::PtpipReceiveResponse(Handle handle, PtpIpOperationResponse* response)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || response == nullptr) {
        return kInvalidArgument;
    }
    return receiveResponse(*session, response);
}

// Blocks without a time limit until an event, a cancel, a disconnect or an abort. Probe requests
// on the event connection are answered in passing and the wait goes on, so they are handled only
// while a call is running here.
std::uint32_t CNorvaPtpIpForI::PtpipReceiveEvent(Handle handle, PtpIpEventData* event)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || event == nullptr) {
        return kInvalidArgument;
    }
    if (!connected(*session)) {
        return kNotConnected;
    }
    // Drops a cancel that was set while nobody was waiting; it would otherwise end this new wait
    // at once.
    session->eventWaitCancel.reset();
    WaitEvent* events[]
        = {&session->eventWaitCancel, &session->event.disconnected, &session->event.dataArrived};
    for (;;) {
        bool aborted = false;
        const std::uint32_t seen = waitSliced(&session->abort, events, false, kInfinite, &aborted);
        if (seen == 0) {
            // Bytes already received on the event connection are thrown away with the cancelled
            // wait, so an event among them is not delivered by the next call.
            session->event.dataArrived.reset();
            discardConnectionBytes(*session, session->event);
            return kCancelled;
        }
        if (seen == 1) {
            return kNotConnected;
        }
        if (seen != 2) {
            return kAborted;
        }
        const DispatchOutcome outcome = dispatch(*session, session->event,
            acceptMask(PtpIpPacketType::Event) | acceptMask(PtpIpPacketType::ProbeRequest));
        if (outcome.handled && outcome.type == PtpIpPacketType::Event) {
            std::memcpy(event, &session->storedEvent, sizeof *event);
            return kOk;
        }
        if (outcome.handled && outcome.type == PtpIpPacketType::ProbeRequest) {
            answerProbe(*session);
        }
    }
}

// Takes its own locks because PtpipIsReadData calls it without holding one. PtpipCancelTransaction
// already holds the command lock, so that lock has to allow a second acquire on the same thread.
std::uint32_t CNorvaPtpIpForI::sendCancels(Session& session, std::uint32_t transactionId)
{
    // Protocol version 1.0 cancels on both connections, the others on the command connection.
    const bool both = session.version == kPtpIpVersion10;
    MutexHandle* locks[] = {&session.command.lock, &session.event.lock};
    cLOCKMutex lock;
    lock.use(std::span<MutexHandle* const>(locks, both ? 2 : 1));
    // For version 1.0 both locks are obtained before the first packet goes out, so a lock time-out
    // cannot leave the cancel sent on one connection alone.
    if (lock.acquire(kLockWaitMs) != 0) {
        return kLockTimeout;
    }
    std::uint8_t packet[kLargestBuiltControlPacket];
    const std::size_t length = makeCancel(session.version, transactionId, packet);
    PtpIpConnection* connections[] = {&session.command, &session.event};
    for (int i = 0; i < (both ? 2 : 1); ++i) {
        if (sendPacket(session, *connections[i], packet, length, kSendWaitMs, false) != kOk) {
            return kAborted;
        }
    }
    return kOk;
}

// Tells the camera first and marks the session afterwards: a call woken by the cancel event goes
// on to collect the response, which needs the camera to have been told. If sending fails, the
// transaction is left unmarked.
std::uint32_t CNorvaPtpIpForI::PtpipCancelTransaction(Handle handle, std::uint32_t transactionId)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session) {
        return kInvalidArgument;
    }
    cLOCKMutex lock(&session->command.lock);
    if (lock.acquire(kLockWaitMs) != 0) {
        return kLockTimeout;
    }
    if (!connected(*session)) {
        return kNotConnected;
    }
    // A transaction already marked cancelled gets no second cancel packet.
    if (session->cancelled) {
        return kOk;
    }
    // This value stands for the transaction in progress. In the Idle phase there is none, and the
    // call succeeds without sending.
    if (transactionId == 0xFFFFFFFF) {
        if (session->phase == PtpIpPhase::Idle) {
            return kOk;
        }
        transactionId = session->ids.current();
    }
    const std::uint32_t result = sendCancels(*session, transactionId);
    if (result != kOk) {
        return result;
    }
    // An id other than the current one is sent to the camera but does not disturb the transaction
    // running here.
    if (transactionId == session->ids.current()) {
        session->markCancelled();
    }
    return kOk;
}

// Only sets the event and returns at once; the waiting PtpipReceiveEvent does the clearing up and
// answers kCancelled.
std::uint32_t CNorvaPtpIpForI::PtpipCancelReceiveEvent(Handle handle)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session) {
        return kInvalidArgument;
    }
    if (!connected(*session)) {
        return kNotConnected;
    }
    session->eventWaitCancel.set();
    return kOk;
}

// Nothing is sent to the camera. The size in force is written back, so passing 0 reads the current
// size without changing it, and asking for 2097152 returns 1048576.
std::uint32_t CNorvaPtpIpForI::PtpipChangePacketSize(Handle handle, std::uint32_t* packetSize)
{
    if (!initialised_) {
        return kNotInitialised;
    }
    const SessionRef session = find(handle);
    if (!session || packetSize == nullptr) {
        return kInvalidArgument;
    }
    // A packet no larger than the Data header would carry no data, and a write would never end:
    // the old size stays. A large one is held to kLargestPacketSize.
    if (*packetSize > dataHeaderSize(session->version)) {
        session->packetSize = std::min(*packetSize, kLargestPacketSize);
    }
    *packetSize = session->packetSize.load();
    return kOk;
}
