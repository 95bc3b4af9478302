/*
 * Turns text messages arriving in a mailslot into a small table of ids that other threads can
 * query and remove. start() makes the slot and a thread that polls it; a message goes through
 * handleMessage, which filters it, stores the id and raises the re-search flag that isRequested
 * lowers on a hit. The table stays packed from index 0, so the first empty entry marks its end and
 * searches stop there. The thread uses slot_ without a lock, so stop() has to join it before the
 * slot is freed.
 */
#include "upnp/detector/wsCPairingCmdReader.h"

#include "platform/Win32Error.h"
#include "platform/mailslot/Mailslot.h"
#include "upnp/log/dbgOut.h"
#include "upnp/support/DetectorResult.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace upnp {

namespace {

constexpr std::string_view kConnect = "Connect,";

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char can hold, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

wsCPairingCmdReader::wsCPairingCmdReader(std::atomic<std::uint8_t>& quickResearch)
    : quickResearch_(quickResearch)
    , stopEvent_(
          Sync::CreateEvent(false, false, ObjectName(kOperationEvent), ObjectSecurity::Everyone))
{ }

wsCPairingCmdReader::~wsCPairingCmdReader()
{
    stop();
}

bool wsCPairingCmdReader::start()
{
    // The slot comes before the thread, which reads slot_ from its first poll on.
    slot_ = Mailslot::Create(kCommandSlot, 0, 0, ObjectSecurity::Everyone);
    if (!slot_) {
        dbgOut("wsCPairingCmdReader>>> start |[FAILED] error=%u", Win32::GetLastError());
        return false;
    }
    thread_ = std::thread([this] { readThread(); });
    return true;
}

void wsCPairingCmdReader::stop()
{
    // Set ahead of the event, so that a reader woken by it already sees the flag in its loop test
    // and does not wait another 500 ms.
    stopping_ = true;
    Sync::SetEvent(stopEvent_);
    // Ends a read that is busy with what another user keeps putting into the slot.
    if (slot_) {
        slot_->Stop();
    }
    // Not joinable when start() failed or never ran, or when the destructor follows an explicit
    // stop().
    if (thread_.joinable()) {
        thread_.join();
    }
    slot_.reset();
}

std::uint32_t wsCPairingCmdReader::readThread()
{
    while (!stopping_) {
        const uint32_t waited = Sync::WaitForObject(stopEvent_, 500);
        if (waited == Sync::kWaitObject0) {
            // Everyone may set the named event: only the stop flag ends the reader.
            continue;
        }
        if (waited != Sync::kWaitTimeout) {
            return systemResult(Win32::GetLastError());
        }
        // Every message waiting is taken in one poll, up to as many as the table holds: one a
        // poll would hold a command behind what others write ahead of it half a second each.
        std::vector<uint8_t> message;
        for (std::size_t taken = 0; slot_ && taken < kEntries && !stopping_; ++taken) {
            MailslotInfo info;
            if (!slot_->GetInfo(info) || info.nextSize == kMailslotNoMessage
                || !slot_->Read(message)) {
                break;
            }
            // The text ends at the first NUL or at the end of the message, so a sender may include
            // the terminator or leave it out.
            handleMessage(std::string_view(reinterpret_cast<const char*>(message.data()),
                strnlen(reinterpret_cast<const char*>(message.data()), message.size())));
        }
    }
    return kResultCancelled;
}

std::size_t wsCPairingCmdReader::findLocked(std::string_view id) const
{
    if (id.empty()) {
        return kEntries;
    }
    for (std::size_t i = 0; i < kEntries && table_[i][0] != '\0'; ++i) {
        if (EqualNoCase(table_[i], id)) {
            return i;
        }
    }
    return kEntries;
}

void wsCPairingCmdReader::handleMessage(std::string_view text)
{
    // The prefix is case-sensitive, unlike the id: "Connect,00AB" yields "00AB", while
    // "connect,00AB" is ignored.
    if (text.substr(0, kConnect.size()) != kConnect) {
        return;
    }
    const std::string_view id = text.substr(kConnect.size());
    // At most 31 characters, which leaves the last byte of a 32-byte entry for the NUL.
    if (id.empty() || id.size() > kEntryChars) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (findLocked(id) != kEntries) {
            return;
        }
        std::size_t free = 0;
        while (free < kEntries && table_[free][0] != '\0') {
            ++free;
        }
        if (free == kEntries) {
            dbgOut("wsCPairingCmdReader>>> readThread |[WARNING] table full");
            return;
        }
        id.copy(table_[free], id.size());
        table_[free][id.size()] = '\0';
    }
    // Raised only after the entry is in the table, so whoever sees the flag can already find the
    // id.
    quickResearch_ = 1;
}

bool wsCPairingCmdReader::isRequested(const std::string& mac)
{
    bool found = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        found = findLocked(mac) != kEntries;
    }
    if (found) {
        quickResearch_ = 0;
    }
    return found;
}

void wsCPairingCmdReader::removeRequest(const std::string& mac)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t at = findLocked(mac);
    if (at == kEntries) {
        return;
    }
    // Closes the gap to keep the table packed: with A, B, C and B removed, C moves to index 1. In
    // a full table the shift leaves the last entry doubled, so that one is cleared afterwards.
    for (std::size_t i = at; i + 1 < kEntries; ++i) {
        std::memcpy(table_[i], table_[i + 1], sizeof table_[i]);
    }
    std::memset(table_[kEntries - 1], 0, sizeof table_[kEntries - 1]);
}

std::size_t wsCPairingCmdReader::requestCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    while (count < kEntries && table_[count][0] != '\0') {
        ++count;
    }
    return count;
}

}  // namespace upnp
