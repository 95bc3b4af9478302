#include "upnp/program/DetectorStack.h"

#include "platform/KnownFolders.h"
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

}  // namespace

wsCDeviceMngr::Environment DetectorStack::environment()
{
    wsCDeviceMngr::Environment env;
    env.startDetector = [this](wsCDeviceMngr& manager) { return start(manager); };
    env.stopDetector = [this] { stop(); };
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
        const std::wstring uiw
            = registryText(L"SOFTWARE\\Norva_Inc_IC\\Oxa Utility", L"InstPath_forUIW");
        if (!uiw.empty()) {
            return uiw + L"\\Oxa Utility.exe";
        }
        const std::wstring install = registryText(L"SOFTWARE\\Norva\\Oxa Utility", L"InstallPath");
        return install.empty() ? std::wstring() : install + L"Oxa Utility.exe";
    };
    env.sessionOfUser = [](const std::wstring& user, std::uint32_t* session, bool* active) {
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
    wsCDeviceDetector::Environment environment;
    environment.stopDeviceManager = [] { wsStopDeviceMngr(); };
    // The detector starts its threads as it is made.
    detector_ = std::make_unique<wsCDeviceDetector>(
        &wsCDeviceMngr::upnpNotificationCB, &manager, std::move(environment));
    reader_ = std::make_unique<upnp::wsCPairingCmdReader>(detector_->quickResearch());
    reader_->start();
    return true;
}

void DetectorStack::stop()
{
    if (reader_) {
        reader_->stop();
    }
    if (detector_) {
        detector_->exit();
    }
    reader_.reset();
    detector_.reset();
    ptp_.reset();
}
