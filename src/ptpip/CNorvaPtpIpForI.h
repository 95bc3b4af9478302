#pragma once

#include "common/wsupport/WaitEvent.h"
#include "ptpip/CNorvaPtpIpForISessionDataObj.h"
#include "ptpip/PtpIpDispatcher.h"
#include "ptpip/PtpIpTypes.h"
#include "ptpip/cSOCKET_OBJ.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

// The PTP/IP engine: up to 32 open sessions, each running one transaction at a time over its
// command connection, with events on its event connection. Every operation takes the session's
// handle and answers with a result code of ptpip_result.
//
// Sessions are counted: an operation holds its session for as long as it runs, and a close
// frees the session's memory only after the last running call has returned.
class CNorvaPtpIpForI : public cSOCKET_OBJ {
public:
    static constexpr int kSessions = 32;
    using Handle = void*;

    CNorvaPtpIpForI();
    ~CNorvaPtpIpForI() override;

    bool initialised() const { return initialised_; }

    std::uint32_t PtpipOpenDevice(std::uint32_t version, const char16_t* address,
        std::uint32_t port, PtpIpGuid guid, const char16_t* friendlyName, Handle* handle);
    std::uint32_t PtpipCloseDevice(Handle handle);
    std::uint32_t PtpipSendRequest(Handle handle, PtpIpOperationRequest* request);
    std::uint32_t PtpipWriteData(Handle handle, const void* data, std::uint64_t* size);
    std::uint32_t PtpipIsReadData(Handle handle, std::uint64_t* dataInSize);
    std::uint32_t PtpipReadData(Handle handle, void* buffer, std::uint64_t* size);
    std::uint32_t PtpipReceiveResponse(Handle handle, PtpIpOperationResponse* response);
    std::uint32_t PtpipReceiveEvent(Handle handle, PtpIpEventData* event);
    std::uint32_t PtpipCancelTransaction(Handle handle, std::uint32_t transactionId);
    std::uint32_t PtpipCancelReceiveEvent(Handle handle);
    std::uint32_t PtpipChangePacketSize(Handle handle, std::uint32_t* packetSize);

    // The socket layer's notifications (context: a PtpIpConnection::Context).
    static void onReceived(void* context, int slot, std::int64_t count);
    static void onSent(void* context, int slot, std::int64_t count);
    static void onConnected(void* context, int slot, std::int64_t error);
    static void onClosed(void* context, int slot, std::int64_t error);

private:
    using Session = CNorvaPtpIpForISessionDataObj;
    using SessionRef = std::shared_ptr<Session>;

    SessionRef find(Handle handle);
    std::uint32_t createSession(std::uint32_t version, SessionRef* session);
    std::uint32_t closeSession(const SessionRef& session);

    std::uint32_t handshake(Session& session);
    std::uint32_t handshake2200(Session& session);
    std::uint32_t openConnection(Session& session, PtpIpConnection& connection, std::uint32_t mask);
    std::uint32_t waitForPacket(
        Session& session, PtpIpConnection& connection, std::uint32_t timeoutMs);

    // Queues and sends one packet on a connection whose lock the caller holds, then waits for the
    // send to complete: 0 or kAborted.
    std::uint32_t sendPacket(Session& session, PtpIpConnection& connection,
        const std::uint8_t* bytes, std::size_t length, std::uint32_t timeoutMs, bool waitAllSent);
    DispatchOutcome dispatch(Session& session, PtpIpConnection& connection, std::uint32_t accepted);
    // Moves what the socket layer received for a connection into its receive buffer, as far as
    // the unread limit allows.
    void pullReceived(Session& session, PtpIpConnection& connection, bool mayResume);
    void discardConnectionBytes(Session& session, PtpIpConnection& connection);
    void resetSession(Session& session);
    void collectResponse(Session& session);
    std::uint32_t sendCancels(Session& session, std::uint32_t transactionId);
    std::uint32_t receiveResponse(Session& session, PtpIpOperationResponse* response);
    std::uint32_t waitCommand(Session& session, bool withCancel, std::uint32_t* index);
    // Waits for bytes on the command connection during a data phase: 0 when they came; a cancel
    // is finished here (kCancelled), a close gives kNotConnected, the time-out kAborted.
    std::uint32_t waitForCommandBytes(Session& session);
    bool connected(Session& session) const;
    void answerProbe(Session& session);

    std::atomic<bool> initialised_{false};
    WaitEvent shutdown_{true, false};
    std::mutex tableMutex_;
    std::array<SessionRef, kSessions> sessions_;
};
