// wl-client: plays the camera-control SDK against the detector's device server, written from the
// message tables alone. It owns a reply slot of its own and prints every message it receives as
// its kind and fields, one line each.
//   wl-client register                 registers and prints the reply
//   wl-client list                     registers, asks for the camera list, prints the answers
//   wl-client relays N                 registers and prints the next N messages (relays)
//   wl-client service-control CTRL EVT [SID]   sends NOTIFY_SERVICE_CONTROL_CODE to the
//                                      detector's wireless library and prints its answer
//   wl-client forced-end               sends the forced end to the wireless library
// Commands on a camera's channel (CAMERA: its mailslot, "Global\NORVA-OXALIB-<id>-WLS"); each
// connects first, prints the channel's replies and disconnects at its end:
//   wl-client connect CAMERA [VERSION]            COMPATIBLE_4_WL only
//   wl-client ptp CAMERA CODE [PARAM...]          one transaction (up to 5 params), without data
//                                                 unless --phase says otherwise
//   wl-client get CAMERA OBJECT TRANSSIZE [FILE]  downloads an object, writes it to FILE
//   wl-client get-cancel CAMERA OBJECT TRANSSIZE  cancels the download after its first piece
//   wl-client send CAMERA STORAGE PARENT TRANSSIZE FILE   uploads FILE as a new object
//   wl-client send-cancel CAMERA STORAGE PARENT TRANSSIZE FILE   cancels after the first piece
//   wl-client strict CAMERA [REASON]              WL_DIS_STRICTLY (reason 1 by default)
//   wl-client packet-size CAMERA SIZE             CHANGE_PACKET_SIZE_WL
// Options before the command: --server SLOT (default Global\NORVA-OXALIB-MAINSERVER),
// --library SLOT (default NORVA-OXALIB-WIRELESSLIB-00010001), --timeout MS (default 10000);
// for ptp: --phase P (the next phase, 3 data from the camera or 5 none, the default) and
// --out-size N (the reply capacity, its 30-byte header included; default 30 + 65536).
// Exit 0 when every awaited message came, 1 otherwise, 2 on a usage error.
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/channel/ChannelMessages.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"
#include "upnp/ptp/PtpEscapeData.h"
#include "upnp/server/DetectorMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string server = "Global\\NORVA-OXALIB-MAINSERVER";
    std::string library = "NORVA-OXALIB-WIRELESSLIB-00010001";
    std::uint32_t timeoutMs = 10000;
    std::uint32_t phase = kPtpPhaseNoData;
    std::uint32_t outSize = sizeof(PtpOutData) + 0x10000;
};

void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    if (bytes.size() < offset + 4) {
        return 0;
    }
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Header (size, kind) in front of the payload.
std::vector<std::uint8_t> message(std::uint32_t kind, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> bytes;
    put32(bytes, static_cast<std::uint32_t>(payload.size() + 8));
    put32(bytes, kind);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

bool write(const std::string& slot, const std::vector<std::uint8_t>& bytes)
{
    auto writer = MailslotWriter::Open(ObjectName(Utf8ToWide(slot)));
    if (writer == nullptr || !writer->Write(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "wl-client: cannot write to %s\n", slot.c_str());
        return false;
    }
    Sync::SetEvent(Sync::OpenEvent(ObjectName(Utf8ToWide(slot + "-EVT"))));
    return true;
}

// PTP_COMMAND_REPLY: the result, then the camera's response when there is one.
void printPtpReply(const std::vector<std::uint8_t>& m)
{
    constexpr std::size_t at = sizeof(upnp::ComHeader);
    EscapeCmdReply reply{};
    std::memcpy(&reply, m.data() + at, std::min(sizeof reply, m.size() - at));
    std::printf(" error=0x%.8x actual=%u", reply.dwWLError, reply.actualSize);
    if (m.size() < at + sizeof reply + sizeof(PtpOutData)) {
        return;
    }
    PtpOutData out{};
    std::memcpy(&out, m.data() + at + sizeof reply, sizeof out);
    std::printf(" response=0x%.4x", out.responseCode);
    // The record is packed: its parameters are read from the message's bytes, never through a
    // pointer into the record.
    const std::size_t parameters = at + sizeof reply + offsetof(PtpOutData, parameters);
    for (std::size_t i = 0; i < sizeof(PtpOutData::parameters) / sizeof(std::uint32_t); ++i) {
        std::printf(" p=0x%.8x", get32(m, parameters + i * sizeof(std::uint32_t)));
    }
    std::printf(" data=%zu", m.size() - at - sizeof reply - sizeof out);
}

void print(const std::vector<std::uint8_t>& m)
{
    const std::uint32_t kind = get32(m, 4);
    std::printf("kind=0x%.8x size=%zu", kind, m.size());
    switch (kind) {
    case 0x3000020:
        std::printf(
            " error=0x%.8x version=0x%.8x client=0x%.8x", get32(m, 8), get32(m, 12), get32(m, 16));
        break;
    case 0x3000040: {
        std::string model;
        for (std::size_t i = 0; i < 32 && m.size() >= 16 + 1024 + 2 * i + 2; ++i) {
            const char16_t unit = static_cast<char16_t>(m[1040 + 2 * i] | m[1041 + 2 * i] << 8);
            if (unit == 0) {
                break;
            }
            model += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        // The camera's channel: its mailslot, named after the internal device name with every
        // backslash as "-".
        std::string channel = "Global\\NORVA-OXALIB-";
        for (std::size_t i = 0; i < 512 && m.size() >= 16 + 2 * i + 2; ++i) {
            const char16_t unit = static_cast<char16_t>(m[16 + 2 * i] | m[17 + 2 * i] << 8);
            if (unit == 0) {
                break;
            }
            channel += unit == u'\\' ? '-' : unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        channel += "-WLS";
        std::printf(" client=0x%.8x camera=0x%.8x model=%s devInfoSize=%u channel=%s", get32(m, 8),
            get32(m, 12), model.c_str(), get32(m, 1122), channel.c_str());
        break;
    }
    case 0x3000060:
        std::printf(" camera=0x%.8x", get32(m, 8));
        break;
    case 0x3000070:
        std::printf(" camera=0x%.8x length=%u code=0x%.4x transaction=%u", get32(m, 8),
            get32(m, 12), get32(m, 16) >> 16, get32(m, 20));
        for (std::size_t at = 24; at + 4 <= m.size(); at += 4) {
            std::printf(" p=0x%.8x", get32(m, at));
        }
        break;
    case 0x3000090:
        std::printf(" error=0x%.8x client=0x%.8x size=%u", get32(m, 8), get32(m, 12), get32(m, 16));
        break;
    case upnp::kKindChannelDisconnectNotice:
    case upnp::kKindGetFileDataEnd:
    case upnp::kKindSendFileDataEnd:
    case upnp::kKindWlDisStrictlyReply:
        std::printf(" error=0x%.8x", get32(m, 8));
        break;
    case upnp::kKindCompatible4WlReply:
        std::printf(
            " error=0x%.8x version=0x%.8x client=0x%.8x", get32(m, 8), get32(m, 12), get32(m, 16));
        break;
    case upnp::kKindPtpCommandReply:
        printPtpReply(m);
        break;
    case upnp::kKindGetFileDataReply:
    case upnp::kKindSendFileDataTransReply:
        std::printf(" error=0x%.8x percent=%u offset=%u length=%u", get32(m, 8), get32(m, 12),
            get32(m, 16), get32(m, 20));
        break;
    case upnp::kKindSendFileDataStartReply:
        std::printf(" error=0x%.8x object=0x%.8x", get32(m, 8), get32(m, 12));
        break;
    case upnp::kKindChangePacketSizeWlReply:
        std::printf(" error=0x%.8x actual=%u", get32(m, 8), get32(m, 12));
        break;
    default:
        break;
    }
    std::printf("\n");
    std::fflush(stdout);
}

class ReplySlot {
public:
    explicit ReplySlot(const Options& options)
        : name_("Global\\wl-client-" + std::to_string(::getpid()))
    {
        slot_ = Mailslot::Create(
            ObjectName(Utf8ToWide(name_)), 0, options.timeoutMs, ObjectSecurity::Everyone);
        event_ = Sync::CreateEvent(
            false, false, ObjectName(Utf8ToWide(name_ + "-EVT")), ObjectSecurity::Everyone);
    }
    bool ok() const { return slot_ != nullptr && event_; }
    const std::string& name() const { return name_; }
    // The next message, printed; false after the time-out.
    bool next(std::vector<std::uint8_t>* m)
    {
        if (!slot_->Read(*m)) {
            std::fprintf(stderr, "wl-client: no message\n");
            return false;
        }
        print(*m);
        return true;
    }

private:
    std::string name_;
    std::unique_ptr<Mailslot> slot_;
    Sync::SyncHandle event_;
};

// Registers the reply slot with the device server; the handle it was given, 0 on failure.
std::uint32_t registerWith(const Options& options, ReplySlot& slot)
{
    std::vector<std::uint8_t> payload;
    put32(payload, 0x00010001);
    std::vector<std::uint8_t> name(260, 0);
    std::memcpy(name.data(), slot.name().data(), std::min<std::size_t>(slot.name().size(), 259));
    payload.insert(payload.end(), name.begin(), name.end());
    if (!write(options.server, message(0x3000010, payload))) {
        return 0;
    }
    std::vector<std::uint8_t> reply;
    return slot.next(&reply) ? get32(reply, 16) : 0;
}

std::uint32_t number(const char* text)
{
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

std::vector<std::uint8_t> slotNameField(const std::string& name)
{
    std::vector<std::uint8_t> field(upnp::kSlotNameBytes, 0);
    std::memcpy(field.data(), name.data(), std::min(name.size(), upnp::kSlotNameBytes - 1));
    return field;
}

// An ObjectInfo data set for an upload: the fixed fields, then the file name and empty dates
// and keywords as PTP strings.
std::vector<std::uint8_t> objectInfo(
    std::uint32_t storage, std::uint32_t size, const std::string& name)
{
    std::vector<std::uint8_t> info;
    put32(info, storage);
    put32(info, 0x3000);  // format "undefined", protection status 0
    put32(info, size);
    info.resize(52, 0);
    const std::size_t units = std::min<std::size_t>(name.size(), 254);
    info.push_back(static_cast<std::uint8_t>(units + 1));
    for (std::size_t i = 0; i < units; ++i) {
        info.push_back(static_cast<std::uint8_t>(name[i]));
        info.push_back(0);
    }
    info.insert(info.end(), {0, 0, 0, 0, 0});
    return info;
}

// This client on one camera's channel: connected on construction, disconnected at its end.
class CameraSession {
public:
    CameraSession(std::string camera, ReplySlot& slot)
        : camera_(std::move(camera))
        , slot_(slot)
    { }
    ~CameraSession()
    {
        if (handle_ == 0) {
            return;
        }
        std::vector<std::uint8_t> payload;
        put32(payload, handle_);
        std::vector<std::uint8_t> notice;
        if (write(camera_, message(upnp::kKindWlDisconnect, payload))) {
            slot_.next(&notice);
        }
    }
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // COMPATIBLE_4_WL; false when no reply came. A refused version still registers.
    bool connect(std::uint32_t version)
    {
        std::vector<std::uint8_t> payload;
        put32(payload, version);
        const auto name = slotNameField(slot_.name());
        payload.insert(payload.end(), name.begin(), name.end());
        std::vector<std::uint8_t> reply;
        if (!write(camera_, message(upnp::kKindCompatible4Wl, payload)) || !slot_.next(&reply)) {
            return false;
        }
        handle_ = get32(reply, 16);
        return handle_ != 0;
    }
    // A request of the kind that starts with this client's handle.
    bool request(std::uint32_t kind, const std::vector<std::uint8_t>& fields = {})
    {
        std::vector<std::uint8_t> payload;
        put32(payload, handle_);
        payload.insert(payload.end(), fields.begin(), fields.end());
        return write(camera_, message(kind, payload));
    }
    bool next(std::vector<std::uint8_t>* m) { return slot_.next(m); }
    // Prints replies up to the first of the kind; false on a time-out.
    bool until(std::uint32_t kind, std::vector<std::uint8_t>* m)
    {
        do {
            if (!slot_.next(m)) {
                return false;
            }
        } while (get32(*m, 4) != kind);
        return true;
    }

private:
    const std::string camera_;
    ReplySlot& slot_;
    std::uint32_t handle_ = 0;
};

int runPtp(const Options& options, CameraSession& session, int count, char** args)
{
    PtpInData in{};
    in.operationCode = static_cast<std::uint16_t>(number(args[0]));
    in.transactionId = 1;
    for (int i = 1; i < count && i <= 5; ++i) {
        in.parameters[i - 1] = number(args[i]);
        ++in.parameterCount;
    }
    in.nextPhase = options.phase;
    EscapeCmd cmd{0, kEscapeCodeTransaction, sizeof in, options.outSize};
    std::vector<std::uint8_t> fields(sizeof cmd - 4 + sizeof in);
    std::memcpy(fields.data(), &cmd.EscapeCode, sizeof cmd - 4);
    std::memcpy(fields.data() + sizeof cmd - 4, &in, sizeof in);
    std::vector<std::uint8_t> m;
    return session.request(upnp::kKindPtpCommand, fields)
            && session.until(upnp::kKindPtpCommandReply, &m)
        ? 0
        : 1;
}

int runGet(CameraSession& session, char** args, const char* file, bool cancel)
{
    std::vector<std::uint8_t> fields;
    put32(fields, number(args[0]));
    put32(fields, number(args[1]));
    std::vector<std::uint8_t> m;
    if (!session.request(upnp::kKindGetFileData, fields)
        || !session.until(upnp::kKindGetFileDataReply, &m)) {
        return 1;
    }
    if (get32(m, 8) != 0) {
        return 0;
    }
    std::vector<std::uint8_t> data;
    while (session.next(&m)) {
        const std::uint32_t kind = get32(m, 4);
        if (kind == upnp::kKindGetFileDataEnd) {
            if (file != nullptr) {
                std::ofstream(file, std::ios::binary)
                    .write(reinterpret_cast<const char*>(data.data()),
                        static_cast<std::streamsize>(data.size()));
            }
            return 0;
        }
        if (kind != upnp::kKindGetFileDataReply || m.size() < 24) {
            continue;
        }
        data.insert(data.end(), m.begin() + 24, m.end());
        if (cancel) {
            cancel = false;
            session.request(upnp::kKindGetFileDataCancel);
        }
    }
    return 1;
}

int runSend(CameraSession& session, char** args, bool cancel)
{
    std::ifstream in(args[3], std::ios::binary);
    const std::vector<std::uint8_t> data(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "wl-client: cannot read %s\n", args[3]);
        return 1;
    }
    const std::uint32_t transSize = number(args[2]);
    const std::string path = args[3];
    const auto info = objectInfo(number(args[0]), static_cast<std::uint32_t>(data.size()),
        path.substr(path.find_last_of('/') + 1));
    std::vector<std::uint8_t> fields;
    put32(fields, number(args[0]));
    put32(fields, number(args[1]));
    put32(fields, transSize);
    put32(fields, static_cast<std::uint32_t>(data.size()));
    put32(fields, static_cast<std::uint32_t>(info.size()));
    fields.insert(fields.end(), info.begin(), info.end());
    std::vector<std::uint8_t> m;
    if (!session.request(upnp::kKindSendFileDataStart, fields)
        || !session.until(upnp::kKindSendFileDataStartReply, &m)) {
        return 1;
    }
    if (get32(m, 8) != 0) {
        return 0;
    }
    const std::size_t piece = std::max<std::uint32_t>(transSize, 1);
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const auto from = data.begin() + static_cast<std::ptrdiff_t>(at);
        const std::vector<std::uint8_t> bytes(
            from, from + static_cast<std::ptrdiff_t>(std::min(piece, data.size() - at)));
        if (!session.request(upnp::kKindSendFileDataTrans, bytes)) {
            return 1;
        }
        if (cancel) {
            if (!session.until(upnp::kKindSendFileDataTransReply, &m)) {
                return 1;
            }
            session.request(upnp::kKindSendFileDataCancel);
            break;
        }
    }
    return session.until(upnp::kKindSendFileDataEnd, &m) ? 0 : 1;
}

// The commands on a camera's channel; -1 for one that is not.
int runCameraCommand(
    const Options& options, const std::string& command, int count, char** args, ReplySlot& slot)
{
    static const struct {
        const char* name;
        int arguments;
    } commands[] = {{"connect", 1}, {"ptp", 2}, {"get", 3}, {"get-cancel", 3}, {"send", 5},
        {"send-cancel", 5}, {"strict", 1}, {"packet-size", 2}};
    const auto* found = std::find_if(std::begin(commands), std::end(commands),
        [&](const auto& c) { return command == c.name && count >= c.arguments; });
    if (found == std::end(commands)) {
        return -1;
    }
    CameraSession session(args[0], slot);
    const bool otherVersion = command == "connect" && count > 1;
    if (!session.connect(otherVersion ? number(args[1]) : upnp::kChannelVersion)) {
        return 1;
    }
    std::vector<std::uint8_t> m;
    std::vector<std::uint8_t> fields;
    if (command == "connect") {
        return 0;
    }
    if (command == "ptp") {
        return runPtp(options, session, count - 1, args + 1);
    }
    if (command == "get" || command == "get-cancel") {
        return runGet(session, args + 1, count > 3 ? args[3] : nullptr, command == "get-cancel");
    }
    if (command == "send" || command == "send-cancel") {
        return runSend(session, args + 1, command == "send-cancel");
    }
    if (command == "strict") {
        put32(fields, count > 1 ? number(args[1]) : 1);
        return session.request(upnp::kKindWlDisStrictly, fields)
                && session.until(upnp::kKindWlDisStrictlyReply, &m)
            ? 0
            : 1;
    }
    put32(fields, number(args[1]));
    return session.request(upnp::kKindChangePacketSizeWl, fields)
            && session.until(upnp::kKindChangePacketSizeWlReply, &m)
        ? 0
        : 1;
}

int usage()
{
    std::fputs(
        "usage: wl-client [--server SLOT] [--library SLOT] [--timeout MS] [--phase P]"
        " [--out-size N] register | list |"
        " relays N | service-control CTRL EVT [SID] | forced-end | connect CAMERA [VERSION] |"
        " ptp CAMERA CODE [PARAM...] | get[-cancel] CAMERA OBJECT TRANSSIZE [FILE] |"
        " send[-cancel] CAMERA STORAGE PARENT TRANSSIZE FILE | strict CAMERA [REASON] |"
        " packet-size CAMERA SIZE\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        const std::string option = argv[at];
        if (option == "--server") {
            options.server = argv[at + 1];
        } else if (option == "--library") {
            options.library = argv[at + 1];
        } else if (option == "--timeout") {
            options.timeoutMs = static_cast<std::uint32_t>(std::strtoul(argv[at + 1], nullptr, 10));
        } else if (option == "--phase") {
            options.phase = number(argv[at + 1]);
        } else if (option == "--out-size") {
            options.outSize = number(argv[at + 1]);
        } else {
            return usage();
        }
    }
    if (at >= argc) {
        return usage();
    }
    const std::string command = argv[at];
    ReplySlot slot(options);
    if (!slot.ok()) {
        std::fprintf(stderr, "wl-client: no reply slot\n");
        return 1;
    }
    const int camera = runCameraCommand(options, command, argc - at - 1, argv + at + 1, slot);
    if (camera >= 0) {
        return camera;
    }
    std::vector<std::uint8_t> m;
    if (command == "forced-end") {
        return write(options.library, message(0, {})) ? 0 : 1;
    }
    if (command == "service-control" && at + 2 < argc) {
        // The answer goes to the main link of the library, so this client first becomes it.
        std::vector<std::uint8_t> attach;
        put32(attach, 0x00010001);
        std::vector<std::uint8_t> name(260, 0);
        std::memcpy(
            name.data(), slot.name().data(), std::min<std::size_t>(slot.name().size(), 259));
        attach.insert(attach.end(), name.begin(), name.end());
        if (!write(options.library, message(0x3000010, attach)) || !slot.next(&m)) {
            return 1;
        }
        std::vector<std::uint8_t> payload;
        put32(payload, 20);
        put32(payload, static_cast<std::uint32_t>(std::strtoul(argv[at + 1], nullptr, 0)));
        put32(payload, static_cast<std::uint32_t>(std::strtoul(argv[at + 2], nullptr, 0)));
        put32(payload, 8);
        put32(payload,
            at + 3 < argc ? static_cast<std::uint32_t>(std::strtoul(argv[at + 3], nullptr, 0)) : 0);
        return write(options.library, message(0x3000080, payload)) && slot.next(&m) ? 0 : 1;
    }
    const std::uint32_t handle = registerWith(options, slot);
    if (handle == 0) {
        return 1;
    }
    if (command == "register") {
        return 0;
    }
    if (command == "list") {
        std::vector<std::uint8_t> payload;
        put32(payload, handle);
        if (!write(options.server, message(0x1000030, payload))) {
            return 1;
        }
        // The answers end when none follows within the time-out.
        while (slot.next(&m)) { }
        return 0;
    }
    if (command == "relays" && at + 1 < argc) {
        const long count = std::strtol(argv[at + 1], nullptr, 10);
        for (long i = 0; i < count; ++i) {
            if (!slot.next(&m)) {
                return 1;
            }
        }
        return 0;
    }
    return usage();
}
