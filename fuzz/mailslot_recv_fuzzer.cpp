// A detector mailslot fed by a sender that writes messages of any size and sets the message
// event at any time: every message comes out whole and in order, a buffer too small for the next
// one is told its size and loses nothing, a wake-up without a message reads nothing, and an
// empty message is dropped.
#include "upnp/mailslot/caCMlSlotRecv.h"
#include "upnp/mailslot/caCMlSlotSend.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

struct Channel {
    caCMlSlotRecv receiver;
    caCMlSlotSend sender;
    Sync::SyncHandle event;
    Channel()
    {
        const std::wstring name = L"Global\\oxw-fuzz-recv-" + std::to_wstring(::getpid());
        Check(receiver.Start_Recv(name) == 0);
        Check(sender.Start_Send(name) == 0);
        event = Sync::OpenEvent(ObjectName(name + L"-EVT"));
        Check(static_cast<bool>(event));
    }
};

Channel& channel()
{
    static Channel c;
    return c;
}

// Reads once with the capacity and checks the answer against what was sent.
void receive(std::deque<std::vector<std::uint8_t>>& sent, std::uint32_t capacity)
{
    std::vector<std::uint8_t> buffer(capacity);
    std::uint32_t count = 0;
    const std::uint32_t result
        = channel().receiver.Recv(capacity > 0 ? buffer.data() : nullptr, capacity, &count, 0);
    if (result == upnp::kResultOk) {
        Check(!sent.empty() && count == sent.front().size());
        Check(std::equal(sent.front().begin(), sent.front().end(), buffer.begin()));
        sent.pop_front();
    } else if (result == upnp::kResultBufferTooSmall) {
        Check(!sent.empty() && count == sent.front().size() && (capacity == 0 || capacity < count));
    } else if (result == upnp::kResultFailed && !sent.empty()) {
        // An empty message is dropped as a wake-up without a message.
        Check(sent.front().empty());
        sent.pop_front();
    } else {
        Check(result == upnp::kResultTimeout || result == upnp::kResultFailed);
        Check(sent.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Channel& c = channel();
    std::deque<std::vector<std::uint8_t>> sent;
    std::size_t at = 0;
    // Each step: an operation byte, then what it needs.
    while (at < size) {
        const std::uint8_t op = data[at++];
        const std::uint32_t amount = op >> 2;
        switch (op & 3) {
        case 0: {
            const std::size_t length = std::min<std::size_t>(amount * 4, size - at);
            std::vector<std::uint8_t> message(data + at, data + at + length);
            at += length;
            if (c.sender.Send(message.data(), static_cast<std::uint32_t>(message.size()), nullptr)
                == 0) {
                sent.push_back(std::move(message));
            }
            break;
        }
        case 1:
            Sync::SetEvent(c.event);
            break;
        default:
            receive(sent, amount * 4);
            break;
        }
    }
    // Whatever is left comes out, in order, with room enough.
    while (!sent.empty()) {
        receive(sent, 1 << 16);
    }
    receive(sent, 16);
    return 0;
}
