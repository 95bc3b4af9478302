#pragma once

#include "base/WorkerThread.h"
#include "pairing/WiFiCameraEntry.h"
#include "platform/sync/SyncHandle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Mailslot;

// The heart of the pairing service: starts the UPnP detector and holds the mutex whose end ends
// it, follows the detector's texts on the event mailslot, keeps the cameras offered for pairing
// and the cameras paired with this PC (these across restarts, in the pairing history file), and
// tells the user interface and the service about them.
class OxwWiFiPairing {
public:
    // Delivers one CAMERA_EVENT with the camera to the channel; true when it was answered
    // SUCCESS.
    using CameraEventSender
        = std::function<bool(const char* channel, int event, const WiFiCameraEntry& camera)>;

    OxwWiFiPairing();
    virtual ~OxwWiFiPairing();
    OxwWiFiPairing(const OxwWiFiPairing&) = delete;
    OxwWiFiPairing& operator=(const OxwWiFiPairing&) = delete;

    // Loads the history, waits a second, takes the shutdown mutex, starts the detector, creates
    // the event mailslot and starts the event thread; each failure is logged and ends the start.
    void Initialize();
    // Ends the event thread and empties both tables; safe to call twice.
    void Terminate();

    std::vector<WiFiCameraEntry> GetUnpairedCameras();
    std::vector<WiFiCameraEntry> GetPairedCameras();
    std::vector<WiFiCameraEntry> GetPairedHistory();
    // Forgets every paired camera that is not connected now, in the file as well.
    void ClearPairedHistory();
    // Writes "Connect," and the entry's MAC address to the detector's command mailslot.
    bool SendConnectCommand(const WiFiCameraEntry* entry);

    // One text of the event mailslot, as the event thread handles it.
    void HandleText(const std::string& text);

    static std::wstring GetPairingHistoryPath();
    static std::wstring GetUpnpDetectorPath();

    static constexpr char kShutdownMutexName[] = "NORVA-OXALIB-MAINSERVER-Shutdown";
    static constexpr char kEventSlotName[]
        = "\\\\.\\mailslot\\Global\\OXW_UPNP_PAIRING\\OXW_UPNP_EVENT";
    static constexpr char kCommandSlotName[]
        = "\\\\.\\mailslot\\Global\\OXW_UPNP_PAIRING\\OXW_UPNP_COMMAND";

protected:
    // Tests deliver the camera events elsewhere.
    void SetCameraEventSender(CameraEventSender sender) { sendCameraEvent_ = std::move(sender); }

private:
    void Thread();
    void HandleAddedEvent(const std::string& model, const std::string& mac, const std::string& ip);
    void HandleConnectedEvent(
        const std::string& model, const std::string& mac, const std::string& ip);
    void HandleDisconnectedEvent(
        const std::string& model, const std::string& mac, const std::string& ip);
    // Caller holds the paired-table mutex.
    void LoadPairingHistory();
    void SavePairingHistory();

    CameraEventSender sendCameraEvent_;
    Sync::SyncHandle shutdownMutex_;
    std::unique_ptr<Mailslot> eventSlot_;
    WorkerThread eventThread_;
    std::mutex detectedMutex_;
    std::vector<WiFiCameraEntry> detected_;
    std::mutex pairedMutex_;
    std::vector<WiFiCameraEntry> paired_;
};
