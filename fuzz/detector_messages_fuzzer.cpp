// The detector's binary mailslot messages as each of its three readers takes them: the device
// server, the device manager and a camera's client channel (over a camera that answers every
// operation). The first byte picks the reader, the rest is one message as read from the slot.
// Nothing may read past the message or crash, whatever its sizes claim.
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/channel/wsCCameraClientChannel.h"
#include "upnp/manager/wsCDeviceMngr.h"
#include "upnp/server/CCvxUpnpDeviceServer.h"

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

class AnsweringCamera : public upnp::CameraChannelPeer {
public:
    upnp::DetectorResult lockPtpIpAccess(std::uint32_t) override { return upnp::kResultOk; }
    void unlockPtpIpAccess() override { }
    void shiftState4Shutdown(upnp::DetectorResult) override { }
    void notifyShutdown() override { }
    std::wstring internalDeviceName() override { return L"{uuid:fuzz}\\00000001"; }
    std::uint32_t cameraInsFromMain() override { return 1; }
    upnp::DetectorResult escape(EscapeCmd* cmd, EscapeCmdReply* reply) override
    {
        reply->dwWLError = 0;
        reply->actualSize = std::min<std::uint32_t>(cmd->OutDatSize, 30);
        return upnp::kResultOk;
    }
    upnp::DetectorResult getObjectInfo(
        std::uint32_t, void* destination, std::uint64_t size, std::uint64_t* length) override
    {
        std::uint8_t info[52] = {};
        info[8] = 0x10;
        std::memcpy(destination, info, std::min<std::uint64_t>(size, sizeof info));
        *length = sizeof info;
        return upnp::kResultOk;
    }
    upnp::DetectorResult sendObjectInfo(
        std::uint32_t, std::uint32_t, const void*, std::uint64_t, std::uint32_t replies[3]) override
    {
        replies[0] = replies[1] = replies[2] = 1;
        return upnp::kResultOk;
    }
    upnp::DetectorResult sendRequest(PtpInData*, std::uint32_t) override { return upnp::kResultOk; }
    upnp::DetectorResult isReadData(std::uint64_t* remaining) override
    {
        *remaining = 16;
        return upnp::kResultOk;
    }
    upnp::DetectorResult readData(void* buffer, std::uint64_t size, std::uint64_t* actual) override
    {
        std::memset(buffer, 0x5A, size);
        *actual = size;
        return upnp::kResultOk;
    }
    upnp::DetectorResult writeData(const void*, std::uint64_t size, std::uint64_t* actual) override
    {
        *actual = size;
        return upnp::kResultOk;
    }
    upnp::DetectorResult receiveResponse(PtpOutData* out) override
    {
        out->responseCode = 0x2001;
        return upnp::kResultOk;
    }
    void cancelTransaction() override { }
    upnp::DetectorResult changePacketSize(std::uint32_t size, std::uint32_t* actual) override
    {
        *actual = size;
        return upnp::kResultOk;
    }
};

// A client slot the seeds name ("Global\oxw-fuzz-wl-client"), so registrations succeed and the
// handlers behind them are reached; its messages are thrown away as they come.
struct Readers {
    std::unique_ptr<Mailslot> clientSlot = Mailslot::Create(
        ObjectName(L"Global\\oxw-fuzz-wl-client"), 0, 0, ObjectSecurity::Everyone);
    Sync::SyncHandle clientEvent
        = Sync::CreateEvent(false, false, ObjectName(L"Global\\oxw-fuzz-wl-client-EVT"));
    CCvxUpnpDeviceServer server{L"Global\\oxw-fuzz-mainserver-" + std::to_wstring(::getpid())};
    upnp::wsCDeviceMngr manager{upnp::wsCDeviceMngr::Environment{}};
    AnsweringCamera camera;
    upnp::wsCCameraClientChannel channel{camera, L"Global\\oxw-fuzz-camera-WLS",
        upnp::wsCCameraClientChannel::Timing{50, 50, 50, 10}};

    void drain()
    {
        std::vector<std::uint8_t> message;
        MailslotInfo info;
        while (clientSlot && clientSlot->GetInfo(info) && info.messageCount > 0) {
            clientSlot->Read(message);
        }
    }
};

Readers& readers()
{
    static Readers r;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    Readers& r = readers();
    const std::uint8_t* message = data + 1;
    const auto length = static_cast<std::uint32_t>(size - 1);
    const MailslotSender self{::getpid(), ::geteuid()};
    switch (data[0] % 3) {
    case 0:
        r.server.handleMessage(message, length, self);
        break;
    case 1:
        r.manager.handleMessage(message, length, self);
        break;
    default:
        r.channel.handleMessage(message, length);
        break;
    }
    r.drain();
    return 0;
}
