#pragma once

#include "platform/sync/SyncHandle.h"
#include "upnp/channel/CameraChannelPeer.h"
#include "upnp/mailslot/caCMlSlotRecvTH.h"
#include "upnp/mailslot/caCMlSlotSendEx.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace upnp {

// A camera instance's channel to the device server's clients: it registers them on the camera's
// mailslot, relays their PTP transactions and moves object data between them and the camera on
// its file-transfer thread. A transfer holds the camera's exclusive access from its request to
// its end.
class wsCCameraClientChannel {
public:
    struct Timing {
        std::uint32_t lockMs = 60000;
        std::uint32_t downloadStartMs = 5000;
        std::uint32_t uploadDataMs = 60000;
        std::uint32_t strictEventMs = 60000;
    };

    // slotName: "Global\NORVA-OXALIB-" + object id + "-WLS".
    wsCCameraClientChannel(CameraChannelPeer& peer, std::wstring slotName, Timing timing);
    wsCCameraClientChannel(CameraChannelPeer& peer, std::wstring slotName)
        : wsCCameraClientChannel(peer, std::move(slotName), Timing{})
    { }
    // Removes every client (each gets the disconnect notice), then ends the thread.
    ~wsCCameraClientChannel();
    wsCCameraClientChannel(const wsCCameraClientChannel&) = delete;
    wsCCameraClientChannel& operator=(const wsCCameraClientChannel&) = delete;

    // Pieces of its size an upload holds taken in and not yet written to the camera: a client
    // that sends faster than the camera takes waits with its next piece until there is room.
    static constexpr std::uint32_t kQueuedPieces = 4;

    DetectorResult start();
    // One message as read, for the receiver's thread and the fuzz target.
    void handleMessage(const std::uint8_t* message, std::uint32_t bytesRead);
    std::size_t clientCount();
    // Bytes of the running upload taken in and not yet written to the camera.
    std::size_t uploadQueued();

private:
    struct Client {
        std::uint32_t handle = 0;
        std::uint32_t version = 0;
        std::string name;
        caCMlSlotSendEx sender;
    };
    struct Download {
        bool cancel = false;
        std::uint32_t client = 0;
        std::uint32_t object = 0;
        std::uint32_t transSize = 0;
        std::uint64_t delivered = 0;
        std::uint64_t objectSize = 0;
        bool firstReplySent = false;
    };
    struct Upload {
        bool end = true;
        std::uint32_t client = 0;
        std::uint32_t pieceSize = 0;
        std::uint64_t written = 0;
        std::uint64_t toWrite = 0;
        // Bytes taken into the upload buffer; never more than toWrite.
        std::uint64_t received = 0;
        std::uint32_t newObject = 0;
        bool pieceRefused = false;
    };

    static std::uint32_t mlSlotRecvNotificationCB(std::uint32_t size, void* self);

    void commRecvCompatible4Wl(const std::uint8_t* message);
    void commRecvWlDisconnect(std::uint32_t client);
    void commRecvPtpCommand(const std::uint8_t* message, std::uint32_t size);
    void commRecvGetFileData(const std::uint8_t* message);
    void commRecvGetFileDataCancel(std::uint32_t client);
    void commRecvSendFileDataStart(const std::uint8_t* message, std::uint32_t size);
    void commRecvSendFileDataTrans(const std::uint8_t* message, std::uint32_t size);
    // Why a piece of the client may not join the upload; kResultOk when it may. Holding
    // transferMutex_.
    DetectorResult uploadPieceRefusal(bool known, std::uint32_t client) const;
    void commRecvSendFileDataCancel(std::uint32_t client);
    void commRecvWLDisStrictly(const std::uint8_t* message);
    void commRecvChangePacketSize(const std::uint8_t* message);

    // Writes a message to a client; a failed write removes it. False when it was not delivered.
    bool sendTo(std::uint32_t client, const void* message, std::uint32_t size);
    bool sendResult(std::uint32_t client, std::uint32_t kind, std::uint32_t result);
    bool sendTransferReply(std::uint32_t client, std::uint32_t kind, std::uint32_t result,
        std::uint32_t percent, std::uint64_t offset, const std::uint8_t* data, std::uint32_t len);
    bool isClient(std::uint32_t client, const char* method);
    void removeClient(std::uint32_t client);
    void cleanupTransfers(std::uint32_t client);

    void getFileDataThread();
    DetectorResult getFileDataThread_runGetObject();
    DetectorResult getFileDataThread_runSendObject();
    DetectorResult receiveTransferResponse();
    // The time line, then the END message to the transfer's client (none once it was removed).
    void endTransfer(const char* what, std::uint64_t startMs, std::uint32_t kind,
        const std::uint32_t& client, DetectorResult result);

    CameraChannelPeer& peer_;
    const std::wstring slotName_;
    const Timing timing_;
    // Set when the instance ends; a strict disconnect's wait ends with it.
    Sync::SyncHandle stopEvent_ = Sync::CreateEvent(true, false);
    caCMlSlotRecvTH receiver_;

    std::recursive_mutex clientsMutex_;
    std::map<std::uint32_t, std::unique_ptr<Client>> clients_;
    std::map<std::string, std::uint32_t> clientNames_;

    // The transfer states, requests and the upload buffer.
    std::mutex transferMutex_;
    std::condition_variable transferWake_;
    bool stop_ = false;
    // The instance ends: a piece held for room is dropped, so that the receiver can end.
    bool closing_ = false;
    bool downloadRequested_ = false;
    bool downloadStarted_ = false;
    bool uploadRequested_ = false;
    Download download_;
    Upload upload_;
    std::deque<std::uint8_t> uploadData_;
    std::thread transferThread_;
};

}  // namespace upnp
