#pragma once

#include "common/wsupport/WaitEvent.h"
#include "common/wsupport/cLISTBUF.h"
#include "common/wsupport/cLOCKMutex.h"
#include "ptpip/PtpIpPackets.h"
#include "ptpip/PtpIpTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

class CNorvaPtpIpForI;
class CNorvaPtpIpForISessionDataObj;

// Transaction phases of a session.
enum class PtpIpPhase : std::uint8_t {
    Created = 0,
    Idle = 1,
    DataOut = 2,
    Requested = 3,
    DataIn = 4,
    ResponseDue = 5,
};

// One of a session's two TCP connections.
struct PtpIpConnection {
    std::atomic<int> socket{-1};
    // Held while a packet is built and queued for sending on this connection.
    MutexHandle lock;
    WaitEvent connected{true, false};
    WaitEvent disconnected{true, true};
    WaitEvent sendComplete{false};
    WaitEvent dataArrived{false};
    std::atomic<int> error{0};
    cLISTBUF receive;
    // What the socket layer's callbacks of this connection are given.
    struct Context {
        CNorvaPtpIpForI* engine = nullptr;
        CNorvaPtpIpForISessionDataObj* session = nullptr;
        PtpIpConnection* connection = nullptr;
    } context;
};

// One open session: its settings, its two connections, the state of the transaction in
// progress, and the buffers between the socket layer and the caller.
class CNorvaPtpIpForISessionDataObj {
public:
    static constexpr std::uint32_t kDefaultPacketSize = 16384;
    static constexpr std::size_t kLongestAddress = 63;

    CNorvaPtpIpForISessionDataObj(std::uint16_t slot, std::uint32_t version);
    virtual ~CNorvaPtpIpForISessionDataObj();

    bool isCommand(const PtpIpConnection& connection) const { return &connection == &command; }
    void markCancelled();
    // Bytes of a connection received and not yet taken by the caller.
    std::size_t unread(const PtpIpConnection& connection) const;

    const std::uint16_t slotIndex;
    const std::uint32_t version;
    std::string address;
    std::uint16_t port = 0;
    PtpIpGuid guid{};
    std::u16string friendlyName;
    std::atomic<std::uint32_t> packetSize{kDefaultPacketSize};

    PtpIpConnection command;
    PtpIpConnection event;
    WaitEvent abort{true, false};
    WaitEvent cancel{false};
    WaitEvent eventWaitCancel{false};

    std::atomic<bool> inProgress{false};
    std::atomic<bool> cancelled{false};
    std::atomic<PtpIpPhase> phase{PtpIpPhase::Created};
    TransactionIds ids;
    std::uint32_t connectionNumber = 0;
    std::uint32_t responderVersion = 0;
    std::uint64_t dataInTotal = 0;
    std::uint64_t dataInRemaining = 0;
    bool dataInEnded = false;
    // The caller has been given the empty read that tells of the early end.
    bool dataInEndRead = false;
    std::uint64_t dataOutRemaining = 0;
    bool responseReceived = false;
    PtpIpOperationResponse response{};
    PtpIpEventData storedEvent{};
    cLISTBUF dataIn;
};
