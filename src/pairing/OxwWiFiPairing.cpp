/*
 * Turns the detector's texts into two camera tables and into camera events. Initialize loads the
 * history, starts the detector and then the event thread, which polls the mailslot and passes each
 * text to HandleText. The handler chosen there changes its table under that table's mutex and
 * sends the event while still holding it. The list functions copy the tables under the same
 * mutexes, so they may be called from other threads. No function here holds both mutexes at once.
 */
#include "pairing/OxwWiFiPairing.h"

#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/CommandRequest.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/LogText.h"
#include "common/settings/SaveFileRecovery.h"
#include "pairing/PairingHistoryFile.h"
#include "pairing/PairingTargetId.h"
#include "pairing/ParseUpnpMessage.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr auto kStartPause = std::chrono::milliseconds(1000);
// At most one message is read per pause, so ten queued texts take about three seconds to work off.
constexpr auto kEventPause = std::chrono::milliseconds(300);
// A user interface or service that takes no answer this long has lost the event; the table
// mutex held meanwhile is free again for the list commands.
constexpr auto kEventReplyTimeout = std::chrono::milliseconds(5000);
// Texts of the detector are short; a longer one is logged cut.
constexpr std::size_t kMaxLoggedMessage = 1024;

// The sender the constructor installs. Each call builds a command with exactly one camera and uses
// a port of its own, so no state passes from one event to the next. The entry's flags are not
// sent.
bool DeliverCameraEvent(const char* channel, int event, const WiFiCameraEntry& entry)
{
    api::APICommand command;
    command.set_command_type(api::APICommand::CAMERA_EVENT);
    api::APICamera* camera = command.add_cameras();
    camera->set_event(static_cast<api::APICamera::Event>(event));
    camera->set_model_name(entry.modelName);
    camera->set_mac_address(entry.macAddress);
    camera->set_ip_address(entry.ipAddress);
    std::string bytes;
    if (!command.SerializeToString(&bytes)) {
        return false;
    }
    MessagePort port;
    port.SetTargetName(channel);
    port.SetReplyTimeout(kEventReplyTimeout);
    return RequestSucceeds(port, bytes);
}

// A text shorter than the word simply compares unequal, so "Add" does not match "Added" and an
// empty text needs no check of its own.
bool StartsWith(const std::string& text, const char* word)
{
    return text.compare(0, std::char_traits<char>::length(word), word) == 0;
}

// Only the detector, started by this service under its user, or root may speak on the slot.
bool TrustedSender(const MailslotSender& sender)
{
    return sender.uid == 0 || sender.uid == ::geteuid();
}

}  // namespace

OxwWiFiPairing::OxwWiFiPairing()
    : sendCameraEvent_(DeliverCameraEvent)
{ }

// The tables are declared after the thread and would be destroyed before it, so the thread has to
// be stopped while all members still exist.
OxwWiFiPairing::~OxwWiFiPairing()
{
    Terminate();
}

std::wstring OxwWiFiPairing::GetPairingHistoryPath()
{
    return JoinPath(GetKnownFolderPath(KnownFolder::CommonAppData),
        L"\\Norva\\Oxa Webcam Utility\\pairingHistory.txt");
}

std::wstring OxwWiFiPairing::GetUpnpDetectorPath()
{
    return JoinPath(GetKnownFolderPath(KnownFolder::ProgramFiles),
        L"\\Norva\\Oxa Webcam Utility Pro\\OxwUPNPSV.exe");
}

void OxwWiFiPairing::Initialize()
{
    {
        // Held only for the load, so that the list functions do not wait through the pause below.
        const std::lock_guard lock(pairedMutex_);
        LoadPairingHistory();
    }
    std::this_thread::sleep_for(kStartPause);
    // Wrapped in a lambda so that a failed step can leave early and the debug line at the end is
    // still logged.
    [&] {
        // Default security: only this service's user (and root) may open it.
        shutdownMutex_ = Sync::CreateMutex(true, kShutdownMutexName);
        if (!shutdownMutex_) {
            Log("OxwWiFiPairing::Initialize: unable to create mutex", LogLevel::Error);
            return;
        }
        const std::wstring targetId = PairingTargetId();
        // An empty target id takes the same path as a failed start: the detector never runs
        // without one.
        std::unique_ptr<Process> detector = targetId.empty()
            ? nullptr
            : Process::Start(
                GetUpnpDetectorPath(), L"OxwUPNPSV.exe /TAVSERVICE /TARGETID " + targetId);
        if (detector == nullptr) {
            Log("OxwWiFiPairing::Initialize: unable to create process", LogLevel::Error);
            return;
        }
        // Nothing watches the detector, and however it ends it leaves no zombie behind.
        Process::Release(std::move(detector));
        // Has to exist before the thread starts, because Thread uses eventSlot_ without a null
        // check.
        eventSlot_ = Mailslot::Create(kEventSlotName, 0, 0);
        if (!eventSlot_) {
            Log("OxwWiFiPairing::Initialize: unable to open upnp service", LogLevel::Error);
            return;
        }
        eventThread_.Start([this] { Thread(); });
    }();
    Log("OxwWiFiPairing::Initialize", LogLevel::Debug);
}

void OxwWiFiPairing::Terminate()
{
    // The slot is dropped only when Stop reports true: Thread reads through it without a lock, so
    // it must outlive the thread.
    if (eventThread_.Stop()) {
        eventSlot_.reset();
    }
    {
        const std::lock_guard lock(detectedMutex_);
        detected_.clear();
    }
    {
        // Only the memory is emptied. The history file keeps the paired cameras for the next
        // Initialize.
        const std::lock_guard lock(pairedMutex_);
        paired_.clear();
    }
    Log("OxwWiFiPairing::Terminate", LogLevel::Debug);
}

void OxwWiFiPairing::Thread()
{
    ThreadSignal& signal = eventThread_.Signal();
    while (signal.IsRunning()) {
        MailslotInfo info;
        // Read is tried only when a message waits. A failed query counts as no message, and the
        // loop goes on after the pause.
        if (eventSlot_->GetInfo(info) && info.nextSize != kMailslotNoMessage) {
            std::vector<uint8_t> message;
            MailslotSender sender;
            if (eventSlot_->Read(message, &sender)) {
                // The text ends at its first zero byte.
                std::string text(message.begin(), message.end());
                // Without a zero byte find gives npos and the whole text stays. A trailing zero
                // has to go, since HandleText compares "Complete" exactly.
                text = text.substr(0, text.find('\0'));
                if (!TrustedSender(sender)) {
                    Log("OxwWiFiPairing::Thread: message from untrusted sender dropped",
                        LogLevel::Warning);
                } else if (!text.empty()) {
                    HandleText(text);
                }
            }
        }
        signal.SleepFor(kEventPause);
    }
}

void OxwWiFiPairing::HandleText(const std::string& received)
{
    // The tables' texts go into protobuf strings, which must be UTF-8 (this system's ANSI code
    // page): a malformed sequence becomes U+FFFD, so that the history file and the events stay
    // readable to their parsers.
    const std::string text = WideToUtf8(Utf8ToWide(received));
    // Only the log gets the cut text; parsing below works on the full one.
    const std::string logged = SanitizedLogText(text, kMaxLoggedMessage);
    Log("OxwWiFiPairing::Thread: mail slot message: " + logged, LogLevel::Info);
    std::string model;
    std::string mac;
    std::string ip;
    // Ends a search pass: entries still stale from the last end are erased, then the rest are
    // marked. A camera announced once is marked by the first "Complete" and erased by the second,
    // unless an "Added" between them cleared its flag.
    if (text == "Complete") {
        {
            const std::lock_guard lock(detectedMutex_);
            std::erase_if(detected_, [](const WiFiCameraEntry& entry) { return entry.stale; });
        }
        const std::lock_guard lock(detectedMutex_);
        for (WiFiCameraEntry& entry : detected_) {
            entry.stale = true;
        }
    } else if (StartsWith(text, "Added")) {
        // The start is the word's length plus its comma: 5 + 1 here, 9 + 1 for "Connected" and 12
        // + 1 for "Disconnected".
        if (ParseUpnpMessage(text, 6, model, mac, ip)) {
            HandleAddedEvent(model, mac, ip);
        } else {
            Log("OxwWiFiPairing::Thread: error parsing added message: " + logged, LogLevel::Error);
        }
    } else if (StartsWith(text, "Connected")) {
        if (ParseUpnpMessage(text, 10, model, mac, ip)) {
            HandleConnectedEvent(model, mac, ip);
        } else {
            Log("OxwWiFiPairing::Thread: error parsing connected message: " + logged,
                LogLevel::Error);
        }
    } else if (StartsWith(text, "Disconnected")) {
        // A bare "Disconnected" has 12 characters, so start 13 lies past its end and the parser
        // refuses it.
        if (ParseUpnpMessage(text, 13, model, mac, ip)) {
            HandleDisconnectedEvent(model, mac, ip);
        } else {
            Log("OxwWiFiPairing::Thread: error parsing disconnected message: " + logged,
                LogLevel::Error);
        }
    } else {
        Log("OxwWiFiPairing::Thread: unknown UPNP message: " + logged, LogLevel::Warning);
    }
}

// Sends the pairing request only when the camera enters the table; a repeated announcement just
// clears the stale flag. An undelivered request is not sent again while the entry stays listed.
// Once "Complete" has erased the entry, the next announcement makes a new request.
void OxwWiFiPairing::HandleAddedEvent(
    const std::string& model, const std::string& mac, const std::string& ip)
{
    const WiFiCameraEntry camera{model, mac, ip};
    const std::lock_guard lock(detectedMutex_);
    for (WiFiCameraEntry& entry : detected_) {
        // All three texts count: the same MAC address under a new IP address makes a second entry.
        if (entry == camera) {
            entry.stale = false;
            return;
        }
    }
    detected_.push_back(camera);
    if (!sendCameraEvent_(kCameraEventChannel, api::APICamera::PAIRING_REQUEST, camera)) {
        Log("OxwWiFiPairing::HandleAddedEvent: error sending camera event", LogLevel::Error);
    }
}

// The paired table decides the event: a known camera is a reconnect, an unknown one a completed
// pairing. The table changes before the event goes out and stays changed when delivery fails.
void OxwWiFiPairing::HandleConnectedEvent(
    const std::string& model, const std::string& mac, const std::string& ip)
{
    WiFiCameraEntry camera{model, mac, ip};
    const std::lock_guard lock(pairedMutex_);
    bool delivered = false;
    auto known = std::find(paired_.begin(), paired_.end(), camera);
    if (known != paired_.end()) {
        known->connected = true;
        delivered = sendCameraEvent_(kCommandChannel, api::APICamera::PAIRING_RECONNECT, camera);
    } else {
        camera.connected = true;
        paired_.push_back(camera);
        delivered = sendCameraEvent_(kCommandChannel, api::APICamera::PAIRING_COMPLETE, camera);
        // The file holds no connected flag, so only a new entry calls for a save; a reconnect
        // leaves the file alone.
        SavePairingHistory();
    }
    if (!delivered) {
        Log("OxwWiFiPairing::HandleConnectedEvent: error sending camera event to service",
            LogLevel::Error);
    }
}

// Clears the flag but keeps the entry, so the camera stays in the history and its next "Connected"
// counts as a reconnect. The event goes out for a camera missing from the table too.
void OxwWiFiPairing::HandleDisconnectedEvent(
    const std::string& model, const std::string& mac, const std::string& ip)
{
    const WiFiCameraEntry camera{model, mac, ip};
    const std::lock_guard lock(pairedMutex_);
    auto known = std::find(paired_.begin(), paired_.end(), camera);
    if (known != paired_.end()) {
        known->connected = false;
    }
    if (!sendCameraEvent_(kCommandChannel, api::APICamera::PAIRING_DISCONNECT, camera)) {
        Log("OxwWiFiPairing::HandleDisconnectedEvent: error sending camera event to service",
            LogLevel::Error);
    }
}

std::vector<WiFiCameraEntry> OxwWiFiPairing::GetUnpairedCameras()
{
    const std::lock_guard lock(detectedMutex_);
    // Stale entries are included: a camera stays on offer until the "Complete" that erases it.
    return detected_;
}

std::vector<WiFiCameraEntry> OxwWiFiPairing::GetPairedCameras()
{
    const std::lock_guard lock(pairedMutex_);
    std::vector<WiFiCameraEntry> connected;
    for (const WiFiCameraEntry& entry : paired_) {
        if (entry.connected) {
            connected.push_back(entry);
        }
    }
    return connected;
}

std::vector<WiFiCameraEntry> OxwWiFiPairing::GetPairedHistory()
{
    const std::lock_guard lock(pairedMutex_);
    return paired_;
}

void OxwWiFiPairing::ClearPairedHistory()
{
    // Has to come before the lock below: GetPairedCameras takes pairedMutex_ itself, and a
    // std::mutex must not be locked twice by one thread.
    std::vector<WiFiCameraEntry> connected = GetPairedCameras();
    const std::lock_guard lock(pairedMutex_);
    paired_.clear();
    // Emptied here because SavePairingHistory skips an empty table: with no camera connected, the
    // old entries would otherwise stay in the file and return at the next start.
    if (!WriteFileReplacing(GetPairingHistoryPath(), {})) {
        Log("OxwWiFiPairing::ClearPairedHistory: error deleting history file", LogLevel::Error);
    }
    for (WiFiCameraEntry& entry : connected) {
        entry.connected = true;
        paired_.push_back(entry);
    }
    SavePairingHistory();
}

// True says only that the text was written to the slot, not that the camera connected. The slot is
// opened anew for each command.
bool OxwWiFiPairing::SendConnectCommand(const WiFiCameraEntry* entry)
{
    if (entry == nullptr) {
        return false;
    }
    const auto slot = MailslotWriter::Open(kCommandSlotName);
    const std::string text = "Connect," + entry->macAddress;
    return slot && slot->Write(text.data(), text.size());
}

void OxwWiFiPairing::LoadPairingHistory()
{
    const std::wstring path = GetPairingHistoryPath();
    const auto [folder, name] = FolderHandle::OpenParentOf(path);
    if (!path.empty()) {
        // Saves killed halfway leave their temporaries; the folder's other files are not ours.
        RemoveStaleSaveTemporaries(folder, {name});
    }
    // The normal case before the first pairing: the table stays empty and the start goes on.
    if (path.empty() || !FileExists(path)) {
        Log("OxwWiFiPairing::LoadPairingHistory: unable to load pairing history",
            LogLevel::Warning);
        return;
    }
    const std::optional<std::string> bytes = ReadWholeFile(path, PairingHistoryFile::kMaxBytes);
    const auto cameras = bytes ? PairingHistoryFile::Parse(*bytes) : std::nullopt;
    // A file that could not be read and one that does not parse end alike, both moved aside.
    if (!cameras) {
        Log("OxwWiFiPairing::LoadPairingHistory: corrupt file detected", LogLevel::Error);
        // Kept beside, so that the next pairing's save does not write over the earlier ones.
        MoveUnreadableSaveAside(folder, name, "OxwWiFiPairing::LoadPairingHistory");
        return;
    }
    // Loaded entries start as not connected, so GetPairedCameras leaves them out until the
    // detector reports them, and that report is then a reconnect. They are appended, so the table
    // must be empty before, as it is after construction or Terminate.
    paired_.insert(paired_.end(), cameras->begin(), cameras->end());
}

void OxwWiFiPairing::SavePairingHistory()
{
    // An empty table leaves the file as it is; emptying it is up to ClearPairedHistory.
    if (paired_.empty()) {
        return;
    }
    const std::string bytes = PairingHistoryFile::Serialize(paired_);
    // A file the next start would refuse is not written; the last good one stays.
    if (bytes.size() > PairingHistoryFile::kMaxBytes
        || !WriteFileReplacing(GetPairingHistoryPath(), bytes)) {
        Log("OxwWiFiPairing::SavePairingHistory: unable to save pairing history", LogLevel::Error);
    }
}
