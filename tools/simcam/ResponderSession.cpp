/*
 * Plays the camera's side of a PTP session over two connections. serveCommand reads requests and
 * passes each to handle, which takes the armed faults, collects data-out, lets execute compute a
 * reply, and sends data-in and the response. serveEvent runs beside it and notes Cancels, which
 * the command side checks through the cancelOnEvent_ fields. The session's end on either
 * connection shuts down the other. Dialect 0x2200 uses compact packets; the others use PTP/IP
 * framing and differ in the width of the data size and in whether an EndData closes the data.
 */
#include "ResponderSession.h"

#include "PtpDataSets.h"
#include "WireBytes.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace simcam {

namespace {

// PTP/IP packet types, and the compact dialect's type bytes.
constexpr std::uint32_t kRequest = 6;
constexpr std::uint32_t kResponse = 7;
constexpr std::uint32_t kEvent = 8;
constexpr std::uint32_t kStartData = 9;
constexpr std::uint32_t kData = 10;
constexpr std::uint32_t kCancel = 11;
constexpr std::uint32_t kEndData = 12;
constexpr std::uint32_t kProbeRequest = 13;
// The two numberings overlap: 7 is a response in PTP/IP but a Cancel in the compact dialect. A
// type may only be compared with constants of its own dialect.
constexpr std::uint8_t kCompactRequest = 2;
constexpr std::uint8_t kCompactResponse = 3;
constexpr std::uint8_t kCompactEvent = 4;
constexpr std::uint8_t kCompactStartData = 5;
constexpr std::uint8_t kCompactData = 6;
constexpr std::uint8_t kCompactCancel = 7;

// PTP response codes.
constexpr std::uint16_t kOk = 0x2001;
constexpr std::uint16_t kGeneralError = 0x2002;
constexpr std::uint16_t kSessionNotOpen = 0x2003;
constexpr std::uint16_t kNotSupported = 0x2005;
constexpr std::uint16_t kInvalidStorage = 0x2008;
constexpr std::uint16_t kInvalidHandle = 0x2009;
constexpr std::uint16_t kPropertyNotSupported = 0x200A;
constexpr std::uint16_t kNoValidObjectInfo = 0x2015;
constexpr std::uint16_t kDeviceBusy = 0x2019;
constexpr std::uint16_t kSessionAlreadyOpen = 0x201E;
constexpr std::uint16_t kTransactionCancelled = 0x201F;

// Largest data-in payload per packet, unless a OnePacket fault raises it to the whole size.
constexpr std::size_t kDataPiece = 65536;

std::uint32_t typeOf(const std::vector<std::uint8_t>& packet, bool compact)
{
    if (compact) {
        // The compact type is the single byte after the length; a packet too short to have one
        // gives 0, which matches no compact type.
        return packet.size() > 4 ? packet[4] : 0;
    }
    WireReader in(packet.data(), packet.size());
    in.u32();
    return in.u32();
}

WireWriter startPacket(std::uint32_t type)
{
    WireWriter out;
    // The leading 0 holds the place of the length. Callers must call patchLength once all fields
    // are written.
    out.u32(0).u32(type);
    return out;
}

WireWriter startCompact(std::uint8_t type, std::uint32_t transactionId)
{
    WireWriter out;
    // The transaction id is part of the compact header, so callers add it themselves only for
    // PTP/IP packets.
    out.u32(0).u8(type).u32(transactionId);
    return out;
}

}  // namespace

ResponderSession::ResponderSession(const CameraSpec& spec, std::uint32_t connectionNumber,
    ObjectStore& store, FaultPlan& faults, Journal& journal, const std::atomic<bool>& stopping)
    : spec_(spec)
    , connectionNumber_(connectionNumber)
    , store_(store)
    , faults_(faults)
    , journal_(journal)
    , stopping_(stopping)
{ }

void ResponderSession::attachEvent(std::shared_ptr<PeerConnection> event)
{
    std::lock_guard lock(mutex_);
    event_ = std::move(event);
}

bool ResponderSession::hasEvent() const
{
    std::lock_guard lock(mutex_);
    return event_ != nullptr;
}

// Only shuts the sockets down. The two serve loops then see Closed and end by themselves, so this
// can be called from either of them.
void ResponderSession::closeBoth()
{
    std::lock_guard lock(mutex_);
    if (event_) {
        event_->shutdown();
    }
    if (command_ != nullptr) {
        command_->shutdown();
    }
}

bool ResponderSession::parseRequest(const std::vector<std::uint8_t>& packet, Request* request) const
{
    WireReader in(packet.data(), packet.size());
    in.u32();
    if (is2200()) {
        if (in.u8() != kCompactRequest) {
            return false;
        }
        request->transactionId = in.u32();
        request->code = in.u16();
        request->dataOutSize = in.u32();
        // The compact request has no data phase field; a size above 0 is what announces data-out.
        request->dataOut = request->dataOutSize > 0;
    } else {
        if (in.u32() != kRequest) {
            return false;
        }
        // A data phase value of 2 means that data-out follows. Its size is not known yet and comes
        // with StartData.
        request->dataOut = in.u32() == 2;
        request->code = in.u16();
        request->transactionId = in.u32();
    }
    if (!in.ok()) {
        return false;
    }
    // Takes at most five parameters, the PTP limit, and ignores a rest of under 4 bytes: 10 bytes
    // left give two parameters.
    while (in.left() >= 4 && request->parameters.size() < 5) {
        request->parameters.push_back(in.u32());
    }
    return true;
}

void ResponderSession::serveCommand(PeerConnection& command)
{
    {
        // The lock is released before the loop, because handle can reach closeBoth, which takes it
        // again.
        std::lock_guard lock(mutex_);
        command_ = &command;
    }
    std::vector<std::uint8_t> packet;
    while (!stopping_) {
        // The short timeout lets the loop look at stopping_ about five times a second while the
        // link is quiet.
        const PeerConnection::Read read = command.readPacket(packet, 200);
        if (read == PeerConnection::Read::Closed) {
            break;
        }
        if (read == PeerConnection::Read::Idle) {
            continue;
        }
        Request request;
        // Packets that are not requests are passed over, such as a Cancel that comes after its
        // transaction has ended.
        if (parseRequest(packet, &request)) {
            handle(command, request);
        }
    }
    std::lock_guard lock(mutex_);
    // command_ points to the caller's object, so it must be cleared before this returns, or
    // closeBoth could use it after its end.
    command_ = nullptr;
    if (event_) {
        event_->shutdown();
    }
}

void ResponderSession::serveEvent(PeerConnection& event)
{
    std::vector<std::uint8_t> packet;
    while (!stopping_) {
        const PeerConnection::Read read = event.readPacket(packet, 200);
        if (read == PeerConnection::Read::Closed) {
            break;
        }
        // Only PTP/IP dialects have their Cancels taken from this connection; other packets are
        // read and dropped.
        if (read == PeerConnection::Read::Packet && !is2200() && typeOf(packet, false) == kCancel) {
            WireReader in(packet.data(), packet.size());
            in.skip(8);
            // The id is stored before the flag is raised, since the command side looks at the flag
            // first.
            cancelOnEvent_ = in.u32();
            cancelOnEventSeen_ = true;
        }
    }
    closeBoth();
}

// Runs one transaction from request to response. The order of the steps matters: a fault that ends
// the transaction early returns at once, so that no second ending is sent.
void ResponderSession::handle(PeerConnection& command, const Request& request)
{
    // Forgets a Cancel left from an earlier transaction.
    cancelOnEventSeen_ = false;
    const std::vector<FaultPlan::OperationFault> faults = faults_.takeFor(request.code);
    for (const FaultPlan::OperationFault& fault : faults) {
        if (fault.kind == FaultPlan::Kind::Delay) {
            journal_.note(spec_.address, "delay " + std::to_string(fault.value) + " ms");
            const auto until
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.value);
            // Sleeps in slices of 20 ms so that a long delay does not hold up stopping.
            while (!stopping_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    std::vector<std::uint8_t> dataOut;
    // On false the transaction is already over: receiveDataOut has answered a Cancel, or the data
    // did not come.
    if (request.dataOut && !receiveDataOut(command, request, &dataOut)) {
        return;
    }
    const auto has = [&](FaultPlan::Kind kind) {
        return std::any_of(faults.begin(), faults.end(),
            [kind](const FaultPlan::OperationFault& fault) { return fault.kind == kind; });
    };
    // Busy is answered after data-out has been read, so its packets are not left in the stream for
    // the next request, and before execute, so the session and the store stay unchanged.
    if (has(FaultPlan::Kind::Busy)) {
        sendResponse(command, request.transactionId, kDeviceBusy, {});
        return;
    }
    Reply reply = execute(request, dataOut);
    for (const FaultPlan::OperationFault& fault : faults) {
        // Operations that already have data keep their own; the fault only fills an empty reply.
        if (fault.kind == FaultPlan::Kind::UnaskedData && !reply.hasData) {
            reply.hasData = true;
            reply.data.assign(static_cast<std::size_t>(fault.value), 0x5A);
        }
    }
    // False means that sendDataIn has ended the transaction itself or the link failed, so no
    // response may follow.
    if (reply.hasData && !sendDataIn(command, request, reply, faults)) {
        return;
    }
    // With data-in, a drop belongs to sendDataIn, which counts the bytes; this one is for
    // operations without data.
    if (has(FaultPlan::Kind::Drop) && !reply.hasData) {
        journal_.note(spec_.address, "dropping the connections");
        closeBoth();
        return;
    }
    if (has(FaultPlan::Kind::NoResponse)) {
        journal_.note(spec_.address, "no response until a cancel");
        awaitCancel(command, request.transactionId);
        return;
    }
    sendResponse(command, request.transactionId, reply.code, reply.parameters);
    if (has(FaultPlan::Kind::DoubleResponse)) {
        // Late, as a camera's repeated response comes: after the initiator has moved on.
        for (int i = 0; i < 10 && !stopping_; ++i) {
            // Ten sleeps of 20 ms make up the 200 ms, with a look at stopping_ before each.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sendResponse(command, request.transactionId, reply.code, reply.parameters);
    }
}

// Looks for the Cancel on both connections: the 50 ms timeout on the command link gives a regular
// look at the flag set by serveEvent. Other packets read here are discarded, so a request sent
// meanwhile gets no answer. A closed link ends the wait without a response.
void ResponderSession::awaitCancel(PeerConnection& command, std::uint32_t transactionId)
{
    std::vector<std::uint8_t> packet;
    while (!stopping_) {
        if (cancelOnEventSeen_ && cancelOnEvent_ == transactionId) {
            break;
        }
        const PeerConnection::Read read = command.readPacket(packet, 50);
        if (read == PeerConnection::Read::Closed) {
            return;
        }
        if (read == PeerConnection::Read::Packet
            && typeOf(packet, is2200()) == (is2200() ? kCompactCancel : kCancel)) {
            break;
        }
    }
    sendResponse(command, transactionId, kTransactionCancelled, {});
}

// Gathers the data-out phase. True means that the phase is complete; false means a closed link, no
// packet within 30 seconds, or a Cancel, which has then been answered here.
bool ResponderSession::receiveDataOut(
    PeerConnection& command, const Request& request, std::vector<std::uint8_t>* data)
{
    std::vector<std::uint8_t> packet;
    std::uint64_t total = request.dataOutSize;
    // The compact request has already given the size, so no StartData is awaited; in PTP/IP, data
    // before StartData is ignored.
    bool started = is2200();
    for (;;) {
        const PeerConnection::Read read = command.readPacket(packet, 30000);
        if (read != PeerConnection::Read::Packet) {
            return false;
        }
        const std::uint32_t type = typeOf(packet, is2200());
        if (type == (is2200() ? kCompactCancel : kCancel)) {
            sendResponse(command, request.transactionId, kTransactionCancelled, {});
            return false;
        }
        WireReader in(packet.data(), packet.size());
        if (is2200()) {
            if (type != kCompactData) {
                continue;
            }
            // The payload starts after the 9 header bytes, which readPacket guarantees are there
            // for this dialect.
            data->insert(data->end(), packet.begin() + 9, packet.end());
            if (data->size() >= total) {
                return true;
            }
            continue;
        }
        in.skip(8);
        in.u32();
        if (type == kStartData) {
            // Dialect 0x10000 announces a 64-bit size, the others a 32-bit one.
            total = spec_.dialect == 0x10000 ? in.u64() : in.u32();
            started = true;
            // Nothing to wait for. An EndData that still follows is passed over by serveCommand,
            // as it is not a request.
            if (total == 0) {
                return true;
            }
            continue;
        }
        // The payload starts after length, type and transaction id, 12 bytes. readPacket
        // guarantees only 8 of them, hence the check on the size.
        if (!started || (type != kData && type != kEndData) || packet.size() < 12) {
            continue;
        }
        data->insert(data->end(), packet.begin() + 12, packet.end());
        // EndData closes the phase even if fewer bytes came than announced; reaching the total
        // closes it for dialects that send no EndData.
        if (type == kEndData || data->size() >= total) {
            return true;
        }
    }
}

// Carries out the operation on the session and the store and returns what to send, without
// touching the connection, so handle can still alter or withhold the answer.
ResponderSession::Reply ResponderSession::execute(
    const Request& request, const std::vector<std::uint8_t>& dataOut)
{
    Reply reply;
    // PTP lets trailing parameters be left out; a missing one reads as 0.
    const auto param
        = [&](std::size_t i) { return i < request.parameters.size() ? request.parameters[i] : 0u; };
    // Only GetDeviceInfo and OpenSession are answered outside a session.
    if (request.code != 0x1001 && request.code != 0x1002 && !sessionOpen_) {
        reply.code = kSessionNotOpen;
        return reply;
    }
    switch (request.code) {
    case 0x1001: {
        DeviceDescription device;
        device.model = spec_.model;
        device.serialNumber = spec_.udn.empty() ? "SIM0001" : spec_.udn;
        device.vendorDesc = spec_.vendorDesc;
        device.missingOperations = spec_.missingOperations;
        device.cut = spec_.deviceInfoCut;
        reply.hasData = true;
        reply.data = BuildDeviceInfo(device);
        break;
    }
    case 0x1002:
        if (sessionOpen_) {
            reply.code = kSessionAlreadyOpen;
            reply.parameters = {param(0)};
        } else {
            sessionOpen_ = true;
        }
        break;
    case 0x1003:
        sessionOpen_ = false;
        break;
    case 0x1004: {
        WireWriter ids;
        std::vector<std::uint32_t> storages;
        for (std::uint32_t i = 0; i < spec_.storages; ++i) {
            // The storage number goes in the upper half: 0x00010001, then 0x00020001 and so on.
            storages.push_back(kStorageId + (i << 16));
        }
        ids.u32Array(storages);
        reply.hasData = true;
        reply.data = std::move(ids.data());
        break;
    }
    case 0x1005:
        if (param(0) != kStorageId) {
            reply.code = kInvalidStorage;
        } else {
            reply.hasData = true;
            reply.data = BuildStorageInfo();
        }
        break;
    case 0x1006:
        // The count comes from the same call as the list of 0x1007, so both leave out objects
        // whose bytes have not arrived.
        reply.parameters = {static_cast<std::uint32_t>(store_.handles().size())};
        break;
    case 0x1007: {
        WireWriter handles;
        handles.u32Array(store_.handles());
        reply.hasData = true;
        reply.data = std::move(handles.data());
        break;
    }
    case 0x1008:
    case 0x1009: {
        const auto object = store_.describe(param(0));
        if (!object) {
            reply.code = kInvalidHandle;
            break;
        }
        reply.hasData = true;
        if (request.code == 0x1008) {
            reply.data = BuildObjectInfo(*object);
        } else {
            // Only handle and size go into the reply; sendDataIn reads the bytes piece by piece,
            // so a large object is never held whole in the reply.
            reply.objectHandle = param(0);
            reply.objectSize = object->size;
        }
        break;
    }
    case 0x100C: {
        ObjectDescription object;
        if (!ParseObjectInfo(dataOut, &object)) {
            reply.code = kGeneralError;
            break;
        }
        // The parent in the request's second parameter takes the place of the one in the data set,
        // and the response repeats it with the new handle.
        object.parent = param(1);
        reply.parameters = {kStorageId, param(1), store_.announce(object)};
        break;
    }
    case 0x100D:
        // Succeeds only after an accepted 0x100C, and once for each, because the store forgets the
        // announcement when the bytes arrive.
        if (!store_.store(dataOut)) {
            reply.code = kNoValidObjectInfo;
        }
        break;
    case 0x1015:
        if (param(0) != 0xD032) {
            reply.code = kPropertyNotSupported;
        } else {
            WireWriter model;
            model.ptpString(spec_.model);
            reply.hasData = true;
            reply.data = std::move(model.data());
        }
        break;
    case 0x902F:
        break;
    default:
        reply.code = kNotSupported;
        break;
    }
    return reply;
}

// Looks for a Cancel without waiting. A Cancel on the event connection must name this transaction;
// on the command connection any Cancel counts.
bool ResponderSession::cancelArrived(PeerConnection& command, std::uint32_t transactionId)
{
    if (cancelOnEventSeen_ && cancelOnEvent_ == transactionId) {
        return true;
    }
    std::vector<std::uint8_t> packet;
    // A timeout of 0 takes only what has already begun to arrive. Packets other than a Cancel are
    // consumed and lost.
    while (command.readPacket(packet, 0) == PeerConnection::Read::Packet) {
        if (typeOf(packet, is2200()) == (is2200() ? kCompactCancel : kCancel)) {
            return true;
        }
    }
    return false;
}

// Sends the data-in phase, bent by the faults. True means that all data went out and the caller
// still owes the response; false means that the transaction is finished, by a response sent here,
// dropped connections or a failed send.
bool ResponderSession::sendDataIn(PeerConnection& command, const Request& request,
    const Reply& reply, const std::vector<FaultPlan::OperationFault>& faults)
{
    const std::uint64_t total = reply.objectHandle != 0 ? reply.objectSize : reply.data.size();
    // All ones stands for no stop point.
    std::uint64_t stopAt = ~0ull;
    bool drop = false;
    std::uint16_t stopCode = kTransactionCancelled;
    bool unknownSize = false;
    std::uint64_t pieceSize = kDataPiece;
    std::uint64_t overrun = 0;
    std::chrono::milliseconds pause{0};
    for (const FaultPlan::OperationFault& fault : faults) {
        if (fault.kind == FaultPlan::Kind::Drop || fault.kind == FaultPlan::Kind::CancelMidData
            || fault.kind == FaultPlan::Kind::AnswerMidData) {
            stopAt = std::min(stopAt, fault.value);
            drop = fault.kind == FaultPlan::Kind::Drop;
            stopCode
                = fault.kind == FaultPlan::Kind::AnswerMidData ? fault.code : kTransactionCancelled;
        }
        unknownSize = unknownSize || fault.kind == FaultPlan::Kind::UnknownSize;
        if (fault.kind == FaultPlan::Kind::OnePacket) {
            pieceSize = std::max<std::uint64_t>(total, 1);
        }
        if (fault.kind == FaultPlan::Kind::Overrun) {
            overrun = fault.value;
        }
        if (fault.kind == FaultPlan::Kind::SlowData) {
            pause = std::chrono::milliseconds(fault.value);
        }
    }
    const std::uint32_t id = request.transactionId;
    WireWriter start = is2200() ? startCompact(kCompactStartData, id) : startPacket(kStartData);
    if (!is2200()) {
        start.u32(id);
    }
    if (spec_.dialect == 0x10000) {
        start.u64(unknownSize ? ~0ull : total);
    } else {
        // All ones in the size field tells the initiator that the size is unknown.
        start.u32(unknownSize ? 0xFFFFFFFF : static_cast<std::uint32_t>(total));
    }
    start.patchLength();
    if (!command.sendPacket(start.data())) {
        return false;
    }
    if (unknownSize) {
        // A camera that cannot tell the size waits for the initiator to give up.
        for (int i = 0; i < 250 && !stopping_; ++i) {
            if (cancelArrived(command, id)) {
                sendResponse(command, id, kTransactionCancelled, {});
                return false;
            }
            // 250 rounds of 20 ms wait about 5 seconds; without a Cancel in that time, the data is
            // sent after all.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Only these two dialects mark the last packet as EndData; in the others the receiver knows
    // the end by counting bytes.
    const bool endData = spec_.dialect == 0x10000 || spec_.dialect == 0x99D6;
    std::uint64_t sent = 0;
    std::vector<std::uint8_t> piece;
    // The body runs at least once, so an empty data set still gets its closing EndData and an
    // armed stop at byte 0 is still met.
    do {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, total - sent));
        // Shortens the piece so that sent lands exactly on the stop point. With 200000 bytes and a
        // stop at 100000, the pieces are 65536 and 34464 bytes.
        if (stopAt != ~0ull && sent + n > stopAt) {
            n = static_cast<std::size_t>(stopAt - sent);
        }
        if (reply.objectHandle != 0) {
            store_.read(reply.objectHandle, sent, n, &piece);
        } else {
            piece.assign(reply.data.begin() + static_cast<std::ptrdiff_t>(sent),
                reply.data.begin() + static_cast<std::ptrdiff_t>(sent + n));
        }
        const bool last = sent + n == total;
        if (last) {
            // The extra bytes go on top of the last piece, while the size in the start packet
            // stays as announced.
            piece.resize(piece.size() + static_cast<std::size_t>(overrun), 0xA5);
        }
        // An empty piece is sent only as the closing EndData; a stop at byte 0 of a longer data
        // set thus sends no data packet.
        if (!piece.empty() || (last && endData)) {
            WireWriter data = is2200() ? startCompact(kCompactData, id)
                                       : startPacket(last && endData ? kEndData : kData);
            if (!is2200()) {
                data.u32(id);
            }
            data.bytes(piece.data(), piece.size());
            data.patchLength();
            if (!command.sendPacket(data.data())) {
                return false;
            }
        }
        // Counts n and not the piece's size, so overrun bytes do not disturb the comparison with
        // total.
        sent += n;
        if (sent == stopAt) {
            if (drop) {
                journal_.note(spec_.address, "dropping the connections");
                closeBoth();
            } else {
                sendResponse(command, id, stopCode, {});
            }
            return false;
        }
        // Checked after each piece, the last one included, so a Cancel can still replace the
        // normal response. The SlowData pause keeps checking every 10 ms.
        bool cancelled = cancelArrived(command, id);
        for (auto until = std::chrono::steady_clock::now() + pause;
             !cancelled && !stopping_ && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            cancelled = cancelArrived(command, id);
        }
        if (cancelled) {
            sendResponse(command, id, kTransactionCancelled, {});
            return false;
        }
    } while (sent < total);
    return true;
}

// Sends the response, preceded by one malformed packet if that fault is armed. The correct
// response follows 50 ms later, so the initiator may see both.
void ResponderSession::sendResponse(PeerConnection& command, std::uint32_t transactionId,
    std::uint16_t code, const std::vector<std::uint32_t>& parameters)
{
    const FaultPlan::Malformed malformed = faults_.takeMalformed();
    if (malformed != FaultPlan::Malformed::None) {
        WireWriter bad;
        switch (malformed) {
        case FaultPlan::Malformed::Zero:
            bad.u32(0).u32(kResponse).u16(code);
            break;
        case FaultPlan::Malformed::Short:
            // The length of 10 is true in both dialects, but a whole response needs at least 14
            // bytes in PTP/IP and 11 in the compact form.
            bad.u32(10);
            if (is2200()) {
                bad.u8(kCompactResponse).u32(transactionId).u8(0x01);
            } else {
                bad.u32(kResponse).u16(code);
            }
            break;
        case FaultPlan::Malformed::Huge:
            // Claims almost 4 GiB while only 14 bytes follow.
            bad.u32(0xFFFFFFFF).u32(kResponse).u16(code).u32(transactionId);
            break;
        default:
            // The length of 14 is right; only the type is one that neither dialect defines here.
            bad.u32(14).u32(0x63).u16(code).u32(transactionId);
            break;
        }
        command.sendPacket(bad.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WireWriter out;
    if (is2200()) {
        out = startCompact(kCompactResponse, transactionId);
        out.u16(code);
    } else {
        out = startPacket(kResponse);
        out.u16(code).u32(transactionId);
    }
    for (std::uint32_t parameter : parameters) {
        out.u32(parameter);
    }
    // Must come after the parameters, as the length covers them: a PTP/IP response with three
    // parameters has 14 + 12 = 26 bytes.
    out.patchLength();
    command.sendPacket(out.data());
}

// Sends an event from any thread. False means that no event connection is attached or that the
// send failed.
bool ResponderSession::sendEvent(std::uint16_t code, const std::vector<std::uint32_t>& parameters)
{
    std::shared_ptr<PeerConnection> event;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the connection alive during the send, which runs without the lock so that
        // a slow peer does not block closeBoth or attachEvent.
        event = event_;
    }
    if (!event) {
        return false;
    }
    WireWriter out;
    if (is2200()) {
        // Events here belong to no transaction, so their transaction id is 0 in both forms.
        out = startCompact(kCompactEvent, 0);
        out.u16(code);
    } else {
        out = startPacket(kEvent);
        out.u16(code).u32(0);
    }
    for (std::uint32_t parameter : parameters) {
        out.u32(parameter);
    }
    out.patchLength();
    return event->sendPacket(out.data());
}

bool ResponderSession::sendProbe()
{
    // Probes exist only in these two dialects; for the others nothing is sent.
    if (spec_.dialect != 0x10000 && spec_.dialect != 0x99D6) {
        return false;
    }
    std::shared_ptr<PeerConnection> event;
    {
        std::lock_guard lock(mutex_);
        event = event_;
    }
    if (!event) {
        return false;
    }
    // A probe request is only the 8-byte header, with no transaction id.
    WireWriter out = startPacket(kProbeRequest);
    out.patchLength();
    return event->sendPacket(out.data());
}

}  // namespace simcam
