/*
 * Supplies the device manager with what it needs from outside: the PTP control, the UPnP detector,
 * the registry and the Windows sessions. environment packs these into callbacks; startDetector
 * runs start, which builds the control, the event link and the detector, and only then can
 * makeInstance yield cameras. Several callbacks hold this object, and the cameras refer to its
 * members, so it has to outlive both the manager and the cameras.
 */
#include "upnp/program/DetectorStack.h"

#include "platform/KnownFolders.h"
#include "platform/TerminalSessions.h"
#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"
#include "upnp/settings/wsCurrentServer.h"
#include "upnp/support/cREG.h"
#include "upnp/sys/sSubNT.h"

#include <filesystem>
#include <vector>

using namespace upnp;

namespace {

constexpr std::uint32_t kUserChars = 257;
constexpr std::uint32_t kActiveSession = 0;
// The Init Command Request's friendly name holds 40 characters with its terminator.
constexpr std::size_t kFriendlyNameChars = 39;

std::u16string initiatorName(const std::wstring& computer)
{
    std::u16string name;
    for (const wchar_t c : computer.substr(0, kFriendlyNameChars)) {
        name.push_back(static_cast<char16_t>(c));
    }
    return name;
}

std::wstring registryText(const std::wstring& key, const std::wstring& value)
{
    cREG reg;
    if (!reg.openRead(key)) {
        return {};
    }
    std::vector<wchar_t> buffer(1024, L'\0');
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size() * sizeof(wchar_t));
    if (!reg.queryValue(value, buffer.data(), &size)) {
        return {};
    }
    return std::wstring(buffer.data());
}

// The order of the members matters: the reader takes a reference to quickResearch, and started is
// set by starting the reader, so each needs the one before it.
struct ProcessCommandReader {
    std::atomic<std::uint8_t> quickResearch{0};
    wsCPairingCmdReader reader{quickResearch};
    bool started = reader.start();
};

ProcessCommandReader& processCommandReader()
{
    // Made by the first call, once even if several threads arrive together, and kept until the
    // program ends.
    static ProcessCommandReader process;
    return process;
}

}  // namespace

wsCPairingCmdReader& DetectorStack::commandReader()
{
    return processCommandReader().reader;
}

wsCDeviceMngr::Environment DetectorStack::environment()
{
    wsCDeviceMngr::Environment env;
    env.startDetector = [this](wsCDeviceMngr& manager) { return start(manager); };
    env.stopDetector = [this] { stop(); };
    env.makeInstance = [this](wsCDeviceMngr&, const std::wstring& user, const UpnpDevInfo& device) {
        return makeInstance(user, device);
    };
    env.reportGone = [this](const Guid& udn) {
        if (detector_) {
            detector_->searchCB4Removed(udn);
        }
    };
    env.isLogon = [](std::wstring* user) {
        wchar_t name[kUserChars] = {};
        std::uint32_t length = 0;
        if (!wsIsLogon(name, kUserChars, &length)) {
            return false;
        }
        *user = name;
        return true;
    };
    env.acceptMax = [](std::uint32_t* value) { return getRegValue4AcceptMax(value) == kResultOk; };
    env.launchExePath = [this] { return settings_.launchExePath(); };
    env.runAsUser = [](const std::wstring& path, const std::wstring& user) {
        return sSubNT_runExecAsUser(nullptr, path.c_str(), L"", user.c_str()) == S_OK;
    };
    env.utilityPath = [] {
        // The first value found wins. The InstPath_forUIW text gets a backslash added, so C:\Oxa
        // gives C:\Oxa\Oxa Utility.exe, while InstallPath is joined as it stands and has to end in
        // one.
        const std::wstring uiw
            = registryText(L"SOFTWARE\\Norva_Inc_IC\\Oxa Utility", L"InstPath_forUIW");
        if (!uiw.empty()) {
            return uiw + L"\\Oxa Utility.exe";
        }
        const std::wstring install = registryText(L"SOFTWARE\\Norva\\Oxa Utility", L"InstallPath");
        return install.empty() ? std::wstring() : install + L"Oxa Utility.exe";
    };
    env.sessionOfUser = [](const std::wstring& user, std::uint32_t* session, bool* active) {
        // The state starts at a value that stands for no answer, so a call that succeeds without
        // setting it still counts as a failure. Session state 0 is the active one.
        std::uint32_t state = 0xFFFFFFFF;
        const HRESULT hr
            = sSubNT_getSessionInfo4UserName(user.c_str(), session, &state, {}, {}, {});
        *active = state == kActiveSession;
        return hr == S_OK && state != 0xFFFFFFFF;
    };
    env.activeSessionUser = [](std::wstring* user) {
        wchar_t name[kUserChars] = {};
        std::uint32_t length = 0;
        if (sSubNT_getUserName4ActiveSession(name, kUserChars, &length) != S_OK) {
            return false;
        }
        *user = name;
        return true;
    };
    return env;
}

bool DetectorStack::start(wsCDeviceMngr& manager)
{
    bool ok = false;
    // The library lies beside the program, whatever name the program was started by.
    const std::string folder
        = std::filesystem::path(WideToUtf8(GetProgramPath())).parent_path().string();
    ptp_ = std::make_unique<CPTPCtrl4PtpIp>(&ok, folder);
    if (!ok) {
        dbgOut("DetectorStack>>> start |[FAILED] PTP control");
        return false;
    }
    // The control and the link have to exist before the detector, because its threads run from
    // construction and a device they report needs both in makeInstance.
    managerLink_ = std::make_unique<ManagerEventLink>(manager);
    wsCDeviceDetector::Environment environment;
    environment.settings = &detectorSettings_;
    environment.events = &events_;
    environment.stopDeviceManager = [] { wsStopDeviceMngr(); };
    environment.quickResearch = &processCommandReader().quickResearch;
    // The detector starts its threads as it is made.
    detector_ = std::make_unique<wsCDeviceDetector>(
        &wsCDeviceMngr::upnpNotificationCB, &manager, std::move(environment));
    return true;
}

void DetectorStack::stop()
{
    // Ends the detector but keeps the object, since cameras may still refer to it. The destructor
    // calls stop again, even when the manager has already done so.
    if (detector_) {
        detector_->exit();
    }
}

DetectorStack::~DetectorStack()
{
    stop();
    // The manager's cameras use these until its table is emptied, after it stopped the detector.
    detector_.reset();
    ptp_.reset();
    managerLink_.reset();
}

std::unique_ptr<CameraInstanceLink> DetectorStack::makeInstance(
    const std::wstring& user, const UpnpDevInfo& device)
{
    // After a failed start the control may exist without a detector, so all three are checked.
    if (!ptp_ || !detector_ || !managerLink_) {
        return nullptr;
    }
    wsCCameraInstance::Links links;
    links.detectorSettings = &detectorSettings_;
    links.cameraSettings = &detectorSettings_;
    links.events = &events_;
    links.reader = &commandReader();
    links.computerName = initiatorName(ComputerName());
    auto camera = std::make_unique<ConnectedCamera>(
        *ptp_, *managerLink_, *detector_, user, device, std::move(links));
    // A constructor cannot return a failure, so the state tells it; the unusable camera is
    // destroyed here and the manager gets null.
    if (camera->state() != kResultOk) {
        return nullptr;
    }
    return camera;
}
