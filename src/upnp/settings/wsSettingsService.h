#pragma once

#include "common/wsupport/WaitEvent.h"
#include "common/wsupport/cLOCKMutex.h"
#include "upnp/settings/WirelessSettings.h"
#include "upnp/support/DetectorResult.h"
#include "upnp/support/cREG.h"
#include "upnp/support/cTHREAD.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Norva_Inc_IC\\Oxa Utility\\TAVPairing";
inline constexpr wchar_t kDefaultSearchType[]
    = L"urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1";
// ERROR_KEY_DELETED as a system result: the settings key cannot be opened.
inline constexpr upnp::DetectorResult kResultNoSettingsKey = 0x4003FA;

// The settings part of the detector's program object: the record, its lock, and the settings
// thread that keeps the record current. In pairing mode (a target identifier was given) the
// values are fixed; otherwise they come from the settings key, whose changes the thread picks up
// at once, and a missing key is tried again every 3000 ms.
class wsSettingsService {
public:
    static constexpr std::uint32_t kRetryMs = 3000;
    static constexpr std::uint32_t kGetterLockMs = 500;
    static constexpr std::uint32_t kStopWaitMs = 5000;

    wsSettingsService() = default;
    ~wsSettingsService();
    wsSettingsService(const wsSettingsService&) = delete;
    wsSettingsService& operator=(const wsSettingsService&) = delete;

    // From the command line's "/TARGETID", before start: pairing mode when not empty.
    void setPairingTargetId(const std::wstring& targetId);
    // The program the device manager may start in pairing mode; the settings key's value
    // replaces it in registry mode.
    void setLaunchExePath(const std::wstring& path);
    // The program the device manager may start, as last set or read from the settings key.
    std::wstring launchExePath() const;

    // Starts the settings thread; false when it cannot be started.
    bool start();
    // Signals the thread's stop event and waits for its end (a late one is logged and waited for).
    void stop();

    // 0 with the value; a missing destination gives invalid argument; a lock not had within
    // 500 ms its wait result with the system bit (also before the thread has made the lock).
    upnp::DetectorResult getRegValue4PinInterval(std::uint32_t* value);
    upnp::DetectorResult getRegValue4SearchInterval(std::uint32_t* value);
    upnp::DetectorResult getRegValue4ProtocolVer(std::uint32_t* value);
    upnp::DetectorResult getRegValue4AcceptMax(std::uint32_t* value);
    upnp::DetectorResult getRegValue4EnableAnonymousConnection(std::uint32_t* value);
    // The text with its NUL; buffer too small (nothing copied) when capacity, in characters, is
    // below that, size telling the characters needed. A null buffer of capacity 0 asks the size.
    upnp::DetectorResult getRegValue4SearchType(
        wchar_t* buffer, std::uint32_t capacity, std::uint32_t* size);
    // The multi-string, its length in characters in count; as above for a small buffer.
    upnp::DetectorResult getRegValue4KELTargetID(
        wchar_t* buffer, std::uint32_t capacity, std::uint32_t* count);

    // The settings thread's steps.
    static std::uint32_t observeRegThreadEntry(void* self);
    void observeRegThread();
    bool observeRegThread_init();
    // Reads the settings into the record under the settings lock: the fixed values in pairing
    // mode, else the key's (opened when it is not); no key: kResultNoSettingsKey, values kept.
    upnp::DetectorResult observeRegThread_readSettings(cREG& key, WirelessSettings& settings);
    void observeRegThread_exit();

private:
    // Invalid argument without a destination; else the settings lock within 500 ms.
    upnp::DetectorResult lockForGetter(cLOCKMutex& guard, const char* getter, bool hasDestination);
    upnp::DetectorResult getNumber(
        const char* getter, std::uint32_t WirelessSettings::*field, std::uint32_t* value);
    upnp::DetectorResult getText(const char* getter, std::wstring WirelessSettings::*field,
        wchar_t* buffer, std::uint32_t capacity, std::uint32_t* size);
    // The settings lock once the thread has made it, else none (a lock on none times out).
    MutexHandle* settingsLock() { return lockMade_ ? &m_hMutex4Reg : nullptr; }
    void readFromKey(const cREG& key, WirelessSettings& settings);
    void logSettings(const WirelessSettings& settings);

    MutexHandle m_hMutex4Reg;
    std::atomic<bool> lockMade_{false};
    WirelessSettings settings_;
    WaitEvent stopEvent_{true};
    upnp::cTHREAD thread_;
    std::uint32_t threadId_ = 0;
    cREG key_;

    // The command-line and registry texts; guarded apart from the record, since the launch path
    // is read by the device manager's threads.
    mutable std::mutex textsMutex_;
    std::wstring pairingTargetId_;
    std::wstring launchExePath_;
};
