// wl-client: plays the camera-control SDK against the detector's device server, written from the
// message tables alone. It owns a reply slot of its own and prints every message it receives as
// its kind and fields, one line each.
//   wl-client register                 registers and prints the reply
//   wl-client list                     registers, asks for the camera list, prints the answers
//   wl-client relays N                 registers and prints the next N messages (relays)
//   wl-client service-control CTRL EVT [SID]   sends NOTIFY_SERVICE_CONTROL_CODE to the
//                                      detector's wireless library and prints its answer
//   wl-client forced-end               sends the forced end to the wireless library
// Options before the command: --server SLOT (default Global\NORVA-OXALIB-MAINSERVER),
// --library SLOT (default NORVA-OXALIB-WIRELESSLIB-00010001), --timeout MS (default 10000).
// Exit 0 when every awaited message came, 1 otherwise, 2 on a usage error.
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string server = "Global\\NORVA-OXALIB-MAINSERVER";
    std::string library = "NORVA-OXALIB-WIRELESSLIB-00010001";
    std::uint32_t timeoutMs = 10000;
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

void print(const std::vector<std::uint8_t>& m)
{
    const std::uint32_t kind = get32(m, 4);
    std::printf("kind=0x%.8x size=%zu", kind, m.size());
    switch (kind) {
    case 0x3000020:
        std::printf(" error=0x%.8x version=0x%.8x client=0x%.8x", get32(m, 8), get32(m, 12),
            get32(m, 16));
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
        std::printf(" client=0x%.8x camera=0x%.8x model=%s devInfoSize=%u", get32(m, 8),
            get32(m, 12), model.c_str(), get32(m, 1122));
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
        std::printf(" error=0x%.8x client=0x%.8x size=%u", get32(m, 8), get32(m, 12),
            get32(m, 16));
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

int usage()
{
    std::fputs("usage: wl-client [--server SLOT] [--library SLOT] [--timeout MS] register | list |"
               " relays N | service-control CTRL EVT [SID] | forced-end\n",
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
    std::vector<std::uint8_t> m;
    if (command == "forced-end") {
        return write(options.library, message(0, {})) ? 0 : 1;
    }
    if (command == "service-control" && at + 2 < argc) {
        // The answer goes to the main link of the library, so this client first becomes it.
        std::vector<std::uint8_t> attach;
        put32(attach, 0x00010001);
        std::vector<std::uint8_t> name(260, 0);
        std::memcpy(name.data(), slot.name().data(), std::min<std::size_t>(slot.name().size(), 259));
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
        while (slot.next(&m)) {
        }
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
