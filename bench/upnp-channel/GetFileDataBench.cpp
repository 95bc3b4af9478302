// GET_FILE_DATA of 64 MiB in 1 MiB pieces through a camera's client channel to a client's
// mailslot, against the camera's GetObject read loop alone, in the same run.
#include "../RoundsRatio.h"
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/channel/ChannelMessages.h"
#include "upnp/channel/wsCCameraClientChannel.h"
#include "upnp/server/DetectorMessages.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 64 MiB is 67,108,864 bytes, which still fits the 32-bit size field that getObjectInfo fills; an
// object of 4 GiB or more would be cut short there.
constexpr std::uint64_t kObjectSize = 64ull << 20;
constexpr std::uint32_t kTransSize = 1u << 20;
constexpr std::uint32_t kObject = 1;

// A camera whose one object is read from memory as fast as it is asked for.
class MemoryCamera : public upnp::CameraChannelPeer {
public:
    // The object is filled once here, so the timed reads only copy memory that already exists.
    MemoryCamera()
        : object_(kObjectSize, 0x3c)
    { }

    upnp::DetectorResult lockPtpIpAccess(std::uint32_t) override { return upnp::kResultOk; }
    void unlockPtpIpAccess() override { }
    void shiftState4Shutdown(upnp::DetectorResult) override { }
    void notifyShutdown() override { }
    std::wstring internalDeviceName() override { return L"{uuid:bench}\\00000001"; }
    std::uint32_t cameraInsFromMain() override { return 1; }
    upnp::DetectorResult escape(EscapeCmd*, EscapeCmdReply*) override { return upnp::kResultOk; }
    // Builds a 52-byte block that is zero except for the object's size at byte 8, and copies no
    // more of it than the caller's buffer holds: a size of 20 gets 20 bytes and a length of 20.
    upnp::DetectorResult getObjectInfo(
        std::uint32_t, void* destination, std::uint64_t size, std::uint64_t* length) override
    {
        std::vector<std::uint8_t> info(52, 0);
        const auto objectSize = static_cast<std::uint32_t>(kObjectSize);
        std::memcpy(info.data() + 8, &objectSize, sizeof objectSize);
        *length = std::min<std::uint64_t>(size, info.size());
        std::memcpy(destination, info.data(), *length);
        return upnp::kResultOk;
    }
    upnp::DetectorResult sendObjectInfo(
        std::uint32_t, std::uint32_t, const void*, std::uint64_t, std::uint32_t[3]) override
    {
        return upnp::kResultOk;
    }
    // Rewinds the object whatever the operation is. Without this, a second download would find
    // readAt_ at the end and get no bytes.
    upnp::DetectorResult sendRequest(PtpInData*, std::uint32_t) override
    {
        readAt_ = 0;
        return upnp::kResultOk;
    }
    upnp::DetectorResult isReadData(std::uint64_t* remaining) override
    {
        *remaining = object_.size() - readAt_;
        return upnp::kResultOk;
    }
    // The last read is cut to what is left, and a read at the end succeeds with an actual size of
    // 0.
    upnp::DetectorResult readData(void* buffer, std::uint64_t size, std::uint64_t* actual) override
    {
        *actual = std::min<std::uint64_t>(size, object_.size() - readAt_);
        std::memcpy(buffer, object_.data() + readAt_, *actual);
        readAt_ += *actual;
        return upnp::kResultOk;
    }
    upnp::DetectorResult writeData(const void*, std::uint64_t, std::uint64_t*) override
    {
        return upnp::kResultOk;
    }
    upnp::DetectorResult receiveResponse(PtpOutData* out) override
    {
        out->responseCode = kPtpResponseOk;
        return upnp::kResultOk;
    }
    void cancelTransaction() override { }
    upnp::DetectorResult changePacketSize(std::uint32_t, std::uint32_t*) override
    {
        return upnp::kResultOk;
    }

private:
    std::vector<std::uint8_t> object_;
    std::size_t readAt_ = 0;
};

// Lays out a header, then the 32-bit fields, then, if text is given, a zero-padded slot name of
// kSlotNameBytes. The text must not be longer than that.
std::vector<std::uint8_t> request(
    std::uint32_t kind, const std::vector<std::uint32_t>& fields, const std::string& text = {})
{
    std::vector<std::uint8_t> m(sizeof(upnp::ComHeader) + 4 * fields.size());
    std::memcpy(m.data() + sizeof(upnp::ComHeader), fields.data(), 4 * fields.size());
    if (!text.empty()) {
        m.resize(m.size() + upnp::kSlotNameBytes, 0);
        std::memcpy(m.data() + m.size() - upnp::kSlotNameBytes, text.data(), text.size());
    }
    // Written last because its first field is the size of the whole message, slot name included.
    const upnp::ComHeader header{static_cast<std::uint32_t>(m.size()), kind};
    std::memcpy(m.data(), &header, sizeof header);
    return m;
}

// The message goes in before the event is set, so a reader woken by the event finds it in the
// slot.
bool writeTo(const std::string& slot, const std::vector<std::uint8_t>& m)
{
    auto writer = MailslotWriter::Open(ObjectName(Utf8ToWide(slot)));
    if (writer == nullptr || !writer->Write(m.data(), m.size())) {
        return false;
    }
    Sync::SetEvent(Sync::OpenEvent(ObjectName(Utf8ToWide(slot + "-EVT"))));
    return true;
}

// A message shorter than the header leaves the missing bytes zero instead of being read past its
// end.
std::uint32_t kindOf(const std::vector<std::uint8_t>& m)
{
    upnp::ComHeader header{};
    std::memcpy(&header, m.data(), std::min(sizeof header, m.size()));
    return header.dwComKind;
}

void BM_GetFileData64MiB(benchmark::State& state)
{
    const std::string pid = std::to_string(::getpid());
    const std::string cameraSlot = "Global\\oxw-bench-camera-WLS-" + pid;
    const std::string clientSlot = "Global\\oxw-bench-sdk-" + pid;
    auto replies = Mailslot::Create(ObjectName(Utf8ToWide(clientSlot)), 0, 10000);
    // Carries the "-EVT" suffix that writeTo also uses. Nothing here waits on it; the replies are
    // taken with Read.
    const Sync::SyncHandle event
        = Sync::CreateEvent(false, false, ObjectName(Utf8ToWide(clientSlot + "-EVT")));
    // Declared before the channel that is given it, so it is destroyed after the channel.
    MemoryCamera camera;
    upnp::wsCCameraClientChannel channel(camera, Utf8ToWide(cameraSlot));
    std::vector<std::uint8_t> m;
    // The order matters: the reply slot exists and the channel has started before the registration
    // names that slot, and only then is the answer read.
    if (replies == nullptr || channel.start() != upnp::kResultOk
        || !writeTo(
            cameraSlot, request(upnp::kKindCompatible4Wl, {upnp::kChannelVersion}, clientSlot))
        || !replies->Read(m)) {
        state.SkipWithError("no channel");
        return;
    }
    std::uint32_t client = 0;
    // The id from the registration's answer goes into every download request below.
    std::memcpy(&client, m.data() + 16, sizeof client);
    std::vector<std::uint8_t> received(kObjectSize);
    bool ok = true;
    const double ratio = RoundsRatio(
        state,
        [&] {
            // Once a round has failed, ok stays false and later rounds send nothing.
            ok = ok
                && writeTo(
                    cameraSlot, request(upnp::kKindGetFileData, {client, kObject, kTransSize}));
            std::uint64_t at = 0;
            while (ok && replies->Read(m) && kindOf(m) != upnp::kKindGetFileDataEnd) {
                // The data follows 24 leading bytes: a message of 1,048,600 bytes carries
                // 1,048,576, and one of 10 carries none.
                const std::size_t data = m.size() - std::min<std::size_t>(m.size(), 24);
                // Surplus data lands on the buffer's tail instead of beyond it: a 1 MiB piece
                // arriving at 64 MiB is written at 63 MiB. The count still grows, so the size
                // check after the loop fails.
                std::memcpy(
                    received.data() + std::min(at, kObjectSize - data), m.data() + 24, data);
                at += data;
            }
            ok = ok && at == kObjectSize;
        },
        [&] {
            // The same object read directly from the camera; sendRequest is needed for its rewind,
            // since both sides share one read position.
            PtpInData in{};
            in.operationCode = 0x1009;
            camera.sendRequest(&in, 0);
            std::uint64_t remaining = 0;
            camera.isReadData(&remaining);
            std::vector<std::uint8_t> piece(kTransSize);
            for (std::uint64_t at = 0; at < remaining;) {
                std::uint64_t read = 0;
                camera.readData(piece.data(), piece.size(), &read);
                // Each byte is copied twice here, from the object to the piece and from the piece
                // to the receiving buffer.
                std::memcpy(received.data() + at, piece.data(), read);
                at += read;
            }
            PtpOutData out{};
            camera.receiveResponse(&out);
        });
    if (!ok) {
        state.SkipWithError("download failed");
        return;
    }
    // Counts the channel's 64 MiB per iteration, not the direct read's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kObjectSize));
    state.counters["channel_over_getobject"] = ratio;
}
BENCHMARK(BM_GetFileData64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
