#pragma once

#include "platform/sync/SyncHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class Mailslot;

namespace upnp {

// The reader of the command slot: each "Connect," text puts its camera id (the MAC address text)
// into a table of requested ids and sets the detector's quick re-search flag, which it holds
// from the start. The table is locked and the flag atomic, since the reader's thread and the
// observe thread both change them.
class wsCPairingCmdReader {
public:
    static constexpr const char* kCommandSlot
        = "\\\\.\\mailslot\\Global\\OXW_UPNP_PAIRING\\OXW_UPNP_COMMAND";
    // The reader's stop event; setting it only wakes the reader, the stop flag ends it.
    static constexpr const char* kOperationEvent = "OXW_TAVPAIRING_OPERATION_Event";
    static constexpr std::size_t kEntries = 256;
    static constexpr std::size_t kEntryChars = 31;

    explicit wsCPairingCmdReader(std::atomic<std::uint8_t>& quickResearch);
    ~wsCPairingCmdReader();
    wsCPairingCmdReader(const wsCPairingCmdReader&) = delete;
    wsCPairingCmdReader& operator=(const wsCPairingCmdReader&) = delete;

    // Creates the command slot and starts the reading thread; false when the slot cannot be made.
    bool start();
    void stop();
    // Until stopped: 0x200005 when the stop event came, else 0x400000 | the wait's error.
    std::uint32_t readThread();
    // One message of the slot, as the thread handles it.
    void handleMessage(std::string_view text);

    // True when the MAC (whole text, case ignored; empty never) is requested; clears the flag.
    bool isRequested(const std::string& mac);
    void removeRequest(const std::string& mac);
    std::size_t requestCount() const;

private:
    // The index of the entry equal to the id, or kEntries; caller holds mutex_.
    std::size_t findLocked(std::string_view id) const;

    std::atomic<std::uint8_t>& quickResearch_;
    mutable std::mutex mutex_;
    char table_[kEntries][kEntryChars + 1] = {};
    std::unique_ptr<Mailslot> slot_;
    Sync::SyncHandle stopEvent_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace upnp
