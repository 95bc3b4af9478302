/*
 * Keeps a settings record current on a background thread and hands copies of its fields to callers
 * on other threads. The thread sets default values, announces the lock, then reads the record
 * again and again: from fixed values when a pairing target was given, else from the settings key,
 * which it watches for changes. Getters take the same named lock as the reader, so they see a
 * complete record, and before the thread has announced the lock or after it has ended they fail
 * with a time-out. The pairing target and launch path have a mutex of their own.
 */
#include "upnp/settings/wsSettingsService.h"

#include "common/wsupport/cLOCKMutex.h"
#include "platform/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "upnp/log/dbgOut.h"

#include <algorithm>
#include <cwchar>
#include <vector>

using namespace upnp;

namespace {

// Room for 260 UTF-16 units of two bytes, a stored closing NUL included.
constexpr std::uint32_t kMaxTextBytes = 520;
// Changes of values and of subkey names.
constexpr std::uint32_t kNotifyFilter = 0x5;

// Joins byte pairs, low byte first, so 0x41 0x00 becomes 'A'. An odd last byte is dropped, and
// surrogates stay separate units. Multi-strings pass stopAtNul as false, because their inner NULs
// separate the entries.
std::wstring utf16Units(const std::vector<std::uint8_t>& bytes, bool stopAtNul)
{
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == L'\0' && stopAtNul) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

// A text value of at most 520 bytes; the fallback when it is missing or larger.
std::wstring readText(const cREG& key, const wchar_t* name, const std::wstring& fallback)
{
    std::vector<std::uint8_t> bytes(kMaxTextBytes);
    auto size = static_cast<std::uint32_t>(bytes.size());
    if (!key.queryValue(name, bytes.data(), &size)) {
        return fallback;
    }
    bytes.resize(size);
    std::wstring text = utf16Units(bytes, true);
    // Leaves room for a NUL within kSettingTextChars characters.
    if (text.size() >= kSettingTextChars) {
        text.resize(kSettingTextChars - 1);
    }
    return text;
}

// A stored 0 counts as a value and is returned; the fallback is used only when the query fails.
std::uint32_t readNumber(const cREG& key, const wchar_t* name, std::uint32_t fallback)
{
    std::uint32_t value = 0;
    return key.queryDword(name, &value) ? value : fallback;
}

// A multi-string of any size, always ending in its empty end string: data from the store that
// lacks its closing NULs is closed here, so no reader runs past it.
std::wstring readTargetList(const cREG& key)
{
    // The size is asked first because the list has no fixed limit. The value can change before the
    // second query, so a failure there also ends in the empty list, which is two NULs.
    const std::uint32_t size = key.queryValueSize(L"KELTargetID");
    std::vector<std::uint8_t> bytes(std::max<std::uint32_t>(size, 4));
    auto got = static_cast<std::uint32_t>(bytes.size());
    if (size == 0 || !key.queryValue(L"KELTargetID", bytes.data(), &got)) {
        return std::wstring(2, L'\0');
    }
    bytes.resize(got);
    std::wstring list = utf16Units(bytes, false);
    // Adds only what is missing: a stored "A" gets two NULs, "A" with one NUL gets one more, and a
    // list already closed by two stays as it is.
    while (list.size() < 2 || list[list.size() - 1] != L'\0' || list[list.size() - 2] != L'\0') {
        list.push_back(L'\0');
    }
    return list;
}

// Turns the entries "A" and "B" into "A, B, " and stops at the first empty entry. Every entry must
// be followed by a NUL: without one, find gives npos, start wraps round to 0 and the loop never
// ends.
std::string listForLog(const std::wstring& list)
{
    std::string text;
    std::size_t start = 0;
    while (start < list.size() && list[start] != L'\0') {
        const std::size_t end = list.find(L'\0', start);
        text += WideToUtf8(list.substr(start, end - start)) + ", ";
        start = end + 1;
    }
    return text;
}

}  // namespace

// The thread works on this object through a plain pointer, so it has to end before the members go.
wsSettingsService::~wsSettingsService()
{
    stop();
}

void wsSettingsService::setPairingTargetId(const std::wstring& targetId)
{
    std::lock_guard lock(textsMutex_);
    pairingTargetId_ = targetId.substr(0, kSettingTextChars - 1);
}

void wsSettingsService::setLaunchExePath(const std::wstring& path)
{
    std::lock_guard lock(textsMutex_);
    launchExePath_ = path;
}

std::wstring wsSettingsService::launchExePath() const
{
    std::lock_guard lock(textsMutex_);
    return launchExePath_;
}

bool wsSettingsService::start()
{
    // An earlier stop may have left the event set, which would end the new thread at its first
    // wait.
    stopEvent_.reset();
    if (!thread_.create(0, &observeRegThreadEntry, this, &threadId_)) {
        dbgOut("wsSettingsService::start |[FAILED] create()");
        return false;
    }
    thread_.resume();
    return true;
}

void wsSettingsService::stop()
{
    stopEvent_.set();
    if (!thread_.stop(kStopWaitMs)) {
        dbgOut("wsSettingsService::stop |[WARNING] thread=0x%.8x ended late", threadId_);
    }
}

std::uint32_t wsSettingsService::observeRegThreadEntry(void* self)
{
    static_cast<wsSettingsService*>(self)->observeRegThread();
    return 0;
}

// The outer loop (re)opens the key and retries; the inner loop runs as long as change notices work
// on the open key. Leaving the inner loop for whatever reason closes the key and goes back to the
// outer wait.
void wsSettingsService::observeRegThread()
{
    if (!observeRegThread_init()) {
        dbgOut("observeRegThread |[FAILED] observeRegThread_init()");
        observeRegThread_exit();
        return;
    }
    observeRegThread_readSettings(key_, settings_);
    // The first wait only polls the stop event, so the watch is set up without delay; later rounds
    // wait kRetryMs. The result of the read above can be ignored because the read is repeated
    // right after this poll.
    std::uint32_t timeoutMs = 0;
    for (;;) {
        const std::uint32_t woken = waitForEvent(stopEvent_, timeoutMs);
        timeoutMs = kRetryMs;
        if (woken == 0) {
            break;
        }
        if (woken != kWaitTimeout) {
            dbgOut("observeRegThread |[FAILED] wait result=%u", woken);
            break;
        }
        if (observeRegThread_readSettings(key_, settings_) == kResultOk) {
            // The watch is armed before each read, so that a change made while the settings are
            // read wakes the next wait instead of being lost.
            while (key_.notifyChange(true, kNotifyFilter, true) == 0) {
                observeRegThread_readSettings(key_, settings_);
                bool stopped = false;
                bool closed = false;
                std::uint32_t error = 0;
                const std::uint32_t changed
                    = key_.waitChange(&stopEvent_, kInfinite, &stopped, &closed, &error);
                // A stop leaves just the inner loop here. The outer wait has to see the event
                // again to end the thread, so this relies on the event staying set.
                if (changed != 0 || stopped) {
                    break;
                }
                if (closed) {
                    dbgOut("observeRegThread |[WARNING] the settings key was closed");
                    break;
                }
            }
        }
        // The next read opens the key only when it is not open, so closing it here is what makes a
        // deleted and recreated key be found again.
        key_.close();
    }
    observeRegThread_exit();
}

bool wsSettingsService::observeRegThread_init()
{
    // Uses the mutex directly, since settingsLock() gives none until lockMade_ is set. The flag
    // comes last, so getters are let in only once the defaults are in place.
    cLOCKMutex guard(&m_hMutex4Reg);
    guard.acquire(kGetterLockMs);
    settings_ = WirelessSettings{};
    lockMade_ = true;
    return true;
}

DetectorResult wsSettingsService::observeRegThread_readSettings(
    cREG& key, WirelessSettings& settings)
{
    // Copied out so that textsMutex_ is not held during the wait for the settings lock, which can
    // take 500 ms.
    std::wstring targetId;
    {
        std::lock_guard lock(textsMutex_);
        targetId = pairingTargetId_;
    }
    if (targetId.empty() && !key.isOpen() && !key.openRead(kSettingsKey)) {
        return kResultNoSettingsKey;
    }
    cLOCKMutex guard(settingsLock());
    if (guard.acquire(kGetterLockMs) != 0) {
        dbgOut("observeRegThread_readSettings |[FAILED] lock()");
        return kResultOk;
    }
    if (!targetId.empty()) {
        // A multi-string with one entry: the identifier, its NUL and the closing NUL. "ABC"
        // becomes 5 characters.
        settings.KELTargetID = targetId + std::wstring(2, L'\0');
        settings.PinInterval = 5000;
        settings.SearchInterval = 20000;
        settings.ProtocolVer = 0x10000;
        settings.AcceptMax = 1;
        settings.EnableAnonymousConnection = 0;
        settings.SearchType = kDefaultSearchType;
    } else {
        readFromKey(key, settings);
    }
    logSettings(settings);
    return kResultOk;
}

void wsSettingsService::readFromKey(const cREG& key, WirelessSettings& settings)
{
    settings.PinInterval = readNumber(key, L"PinInterval", 5000);
    // Never below 10000: a stored 3000 becomes 10000, a missing value 20000.
    settings.SearchInterval
        = std::max<std::uint32_t>(readNumber(key, L"SearchInterval", 20000), 10000);
    settings.ProtocolVer = readNumber(key, L"ProtocolVer", 0x10000);
    // At most 32: a stored 100 becomes 32, while a stored 0 stays 0.
    settings.AcceptMax = std::min<std::uint32_t>(readNumber(key, L"AcceptMax", 1), 32);
    settings.EnableAnonymousConnection = readNumber(key, L"EnableAnonymousConnection", 0);
    settings.SearchType = readText(key, L"SearchType", kDefaultSearchType);
    settings.KELTargetID = readTargetList(key);
    const std::wstring logPath = readText(key, L"LogPath", L"");
    const std::wstring launchPath = readText(key, L"LaunchExePath", L"");
    {
        // The caller holds the settings lock here, so the order is settings lock first, then
        // textsMutex_. Taking the settings lock while holding textsMutex_ could deadlock against
        // this.
        std::lock_guard lock(textsMutex_);
        launchExePath_ = launchPath;
    }
    // The key's log path replaces the command line's debug target.
    dbgSetTarget(logPath);
}

// The reader calls this with the settings lock held, so getters wait until the lines are written.
void wsSettingsService::logSettings(const WirelessSettings& settings)
{
    dbgOut("observeRegThread_readSettings |  PinInterval    : %dms",
        static_cast<int>(settings.PinInterval));
    dbgOut("observeRegThread_readSettings |  SearchInterval : %dms",
        static_cast<int>(settings.SearchInterval));
    dbgOut("observeRegThread_readSettings |  ProtocolVer    : 0x%.8x", settings.ProtocolVer);
    dbgOut("observeRegThread_readSettings |  AcceptMax      : %d",
        static_cast<int>(settings.AcceptMax));
    dbgOut("observeRegThread_readSettings |  SearchType     : \"%s\"",
        WideToUtf8(settings.SearchType).c_str());
    dbgOut("observeRegThread_readSettings |  KELTargetID    : \"%s\"",
        listForLog(settings.KELTargetID).c_str());
}

void wsSettingsService::observeRegThread_exit()
{
    cLOCKMutex guard(&m_hMutex4Reg);
    if (guard.acquire(kStopWaitMs) != 0) {
        dbgOut("observeRegThread_exit |[FAILED] lock() timed out");
    }
    // From here on getters find no lock and time out, until a new start runs observeRegThread_init
    // again.
    lockMade_ = false;
    settings_.KELTargetID.clear();
}

// The guard belongs to the caller, so the lock lasts until the getter has copied its value and
// returns. The destination is checked first, so a bad call fails at once instead of after the
// wait.
DetectorResult wsSettingsService::lockForGetter(
    cLOCKMutex& guard, const char* getter, bool hasDestination)
{
    if (!hasDestination) {
        dbgOut("%s |[FAILED] no destination", getter);
        return kResultInvalidArg;
    }
    guard.use(settingsLock());
    const std::uint32_t waited = guard.acquire(kGetterLockMs);
    if (waited != 0) {
        dbgOut("%s |[FAILED] lock() result=%u", getter, waited);
        // A time-out, 258 or 0x102, is returned as 0x400102.
        return systemResult(waited);
    }
    return kResultOk;
}

// The member pointer selects the field, so the numeric getters share one locking path; the getter
// name serves only the log lines.
DetectorResult wsSettingsService::getNumber(
    const char* getter, std::uint32_t WirelessSettings::*field, std::uint32_t* value)
{
    cLOCKMutex guard;
    const DetectorResult locked = lockForGetter(guard, getter, value != nullptr);
    if (locked != kResultOk) {
        return locked;
    }
    *value = settings_.*field;
    return kResultOk;
}

DetectorResult wsSettingsService::getText(const char* getter, std::wstring WirelessSettings::*field,
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* size)
{
    cLOCKMutex guard;
    // A null buffer is accepted only with capacity 0, the call that asks for the size.
    const DetectorResult locked
        = lockForGetter(guard, getter, size != nullptr && (buffer != nullptr || capacity == 0));
    if (locked != kResultOk) {
        return locked;
    }
    const std::wstring& text = settings_.*field;
    // A single text carries its NUL; the multi-string's own NULs are part of it.
    const bool single = field == &WirelessSettings::SearchType;
    const auto needed = static_cast<std::uint32_t>(text.size() + (single ? 1 : 0));
    *size = needed;
    // The size has been stored by now, so a caller can allocate that many characters and call
    // again. The list may have changed in between, so the second call can fail this way too.
    if (capacity < needed) {
        return kResultBufferTooSmall;
    }
    // An emptied target list needs 0 characters, and the buffer may then be null, which wmemcpy
    // must not be given.
    if (needed > 0) {
        std::wmemcpy(buffer, text.c_str(), needed);
    }
    return kResultOk;
}

DetectorResult wsSettingsService::getRegValue4PinInterval(std::uint32_t* value)
{
    return getNumber("getRegValue4PinInterval", &WirelessSettings::PinInterval, value);
}

DetectorResult wsSettingsService::getRegValue4SearchInterval(std::uint32_t* value)
{
    return getNumber("getRegValue4SearchInterval", &WirelessSettings::SearchInterval, value);
}

DetectorResult wsSettingsService::getRegValue4ProtocolVer(std::uint32_t* value)
{
    return getNumber("getRegValue4ProtocolVer", &WirelessSettings::ProtocolVer, value);
}

DetectorResult wsSettingsService::getRegValue4AcceptMax(std::uint32_t* value)
{
    return getNumber("getRegValue4AcceptMax", &WirelessSettings::AcceptMax, value);
}

DetectorResult wsSettingsService::getRegValue4EnableAnonymousConnection(std::uint32_t* value)
{
    return getNumber("getRegValue4EnableAnonymousConnection",
        &WirelessSettings::EnableAnonymousConnection, value);
}

DetectorResult wsSettingsService::getRegValue4SearchType(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* size)
{
    return getText("getRegValue4SearchType", &WirelessSettings::SearchType, buffer, capacity, size);
}

// The count includes both closing NULs: a list with the single entry "ABC" reports 5.
DetectorResult wsSettingsService::getRegValue4KELTargetID(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* count)
{
    return getText(
        "getRegValue4KELTargetID", &WirelessSettings::KELTargetID, buffer, capacity, count);
}
