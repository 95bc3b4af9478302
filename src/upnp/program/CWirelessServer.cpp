/*
 * Runs the detector as a program, from the command line to the exit code. detectorMain checks the
 * switches and hands over to runWirelessServer, which constructs a CWirelessServer and calls run
 * only if the constructor got the single-instance mutex. run goes through init, the manager's main
 * loop and exit, and the destructor then signals that the service has stopped. The manager works
 * through callbacks into the detector stack, so the stack is made first and dropped last.
 */
#include "upnp/program/CWirelessServer.h"

#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "upnp/log/dbgLog.h"
#include "upnp/log/dbgOut.h"
#include "upnp/program/DetectorStack.h"
#include "upnp/program/showMessage.h"
#include "upnp/server/CCvxUpnpDeviceServer.h"
#include "upnp/support/cVERINFO.h"
#include "upnp/sys/sSubNT.h"

#include <cstdio>
#include <cwctype>
#include <filesystem>

using namespace upnp;

namespace {

constexpr wchar_t kSingleInstanceMutex[] = L"Oxw TAVPairing Mutex Created";
constexpr wchar_t kServiceStoppedEvent[] = L"NORVA-OXALIB-WIRELESSLIB-ServiceStopped";
constexpr wchar_t kLibraryShutdownMutex[] = L"NORVA-OXALIB-WIRELESSLIB-Shutdown-00010001";
constexpr std::uint32_t kLogSize = 0x100000;
constexpr std::uint32_t kShutdownWaitMs = 5000;
constexpr std::size_t kTargetIdChars = 259;

// Only the argument is upper-cased, so name has to be given in capitals: "/log" matches L"/LOG",
// but nothing would match L"/log". The lengths must agree, which rules out prefixes such as "/LO".
bool sameSwitch(const char* argument, const wchar_t* name)
{
    const std::wstring text = Utf8ToWide(argument);
    const std::wstring wanted = name;
    if (text.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::towupper(text[i]) != wanted[i]) {
            return false;
        }
    }
    return true;
}

// "Oxa Utility.exe" in the folder the program really lies in; empty when that cannot be told, so
// that nothing is ever started from the working folder.
std::wstring launchPathBesideProgram()
{
    const std::wstring program = GetProgramPath();
    if (program.empty()) {
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(WideToUtf8(program)).parent_path();
    if (!folder.is_absolute()) {
        return {};
    }
    return Utf8ToWide((folder / "Oxa Utility.exe").string());
}

void serverTrace(const char* text)
{
    dbgOut("CWirelessServer>>> %s", text);
    dbgOut("%s", text);
}

}  // namespace

CWirelessServer::CWirelessServer(
    bool* mayRun, const std::wstring& targetId, const std::wstring& launchPath)
{
    *mayRun = true;
    wsSetTraceHook(&wsTraceHook);
    settings_.setPairingTargetId(targetId);
    if (!launchPath.empty()) {
        settings_.setLaunchExePath(launchPath);
    }
    links_.settings = &settings_;
    links_.stopDeviceMngr = &CWirelessServer::stopDeviceMngr;
    links_.stopContext = this;
    links_.log = &log_;
    wsSetCurrentServer(&links_);
    serviceStopped_ = Sync::CreateEvent(
        true, false, ObjectName(kServiceStoppedEvent), ObjectSecurity::Everyone);
    if (!serviceStopped_) {
        dbgOut("CWirelessServer>>> CWirelessServer |[FAILED] stopped event error=%u",
            Win32::GetLastError());
        *mayRun = false;
        return;
    }
    // Creating a named mutex that already exists still gives a valid handle, and only the last
    // error tells the difference. It is cleared first so that a leftover code is not mistaken for
    // this call's.
    Win32::SetLastError(0);
    singleInstance_
        = Sync::CreateMutex(true, ObjectName(kSingleInstanceMutex), ObjectSecurity::Everyone);
    const std::uint32_t error = Win32::GetLastError();
    // Any error code refuses the run, even with a valid handle. ownsInstance_ then stays false,
    // which keeps the destructor from signalling the event or releasing the mutex.
    if (!singleInstance_ || error != 0) {
        *mayRun = false;
        if (error == Win32::kErrorAlreadyExists) {
            singleInstance_.Close();
        }
        return;
    }
    ownsInstance_ = true;
}

CWirelessServer::~CWirelessServer()
{
    if (ownsInstance_) {
        // Only the detector that ran says it stopped; a second one leaves the first's event be.
        Sync::SetEvent(serviceStopped_);
        Sync::ReleaseMutex(singleInstance_);
    }
    serviceStopped_.Close();
    singleInstance_.Close();
    // links_ is a member and about to go, so the pointer registered in the constructor is
    // withdrawn first.
    wsSetCurrentServer(nullptr);
}

void CWirelessServer::stopDeviceMngr(void* self)
{
    auto* server = static_cast<CWirelessServer*>(self);
    // A stop request does nothing before init has made the manager or after exit has dropped it.
    if (server->manager_) {
        server->manager_->stop();
    }
}

bool CWirelessServer::init()
{
    // A missing log is only traced; the detector runs on without it, as it does below when the
    // settings thread fails to start.
    if (!log_.createMapFile(kLogSize)) {
        serverTrace("init |[FAILED] shared-memory log");
    }
    std::string version;
    cVERINFO info;
    if (info.init()) {
        info.getFileVersion(&version);
    }
    char line[1024];
    std::snprintf(
        line, sizeof line, ">>>>>>>> start start start  Ver=\"%s\" <<<<<<<<", version.c_str());
    serverTrace(line);
    Win32::SetLastError(0);
    libraryShutdown_
        = Sync::CreateMutex(true, ObjectName(kLibraryShutdownMutex), ObjectSecurity::Everyone);
    if (!libraryShutdown_) {
        serverTrace("init |[FAILED] library shutdown mutex");
        return false;
    }
    // For a mutex that already exists Windows ignores the request for initial ownership, so it has
    // to be waited for, here up to 5000 ms. An abandoned mutex counts as obtained, because the
    // wait passes ownership on even when the last holder ended without releasing it.
    if (Win32::GetLastError() == Win32::kErrorAlreadyExists) {
        const std::uint32_t woken = Sync::WaitForObject(libraryShutdown_, kShutdownWaitMs);
        if (woken != Sync::kWaitObject0 && woken != Sync::kWaitAbandoned0) {
            serverTrace("init |[FAILED] library shutdown mutex is held");
            return false;
        }
    }
    stack_ = std::make_unique<DetectorStack>(settings_);
    manager_ = std::make_unique<wsCDeviceMngr>(stack_->environment());
    if (manager_->init() != 1) {
        serverTrace("init |[FAILED] device manager");
        manager_.reset();
        stack_.reset();
        return false;
    }
    if (!settings_.start()) {
        serverTrace("init |[FAILED] settings thread");
    }
    return true;
}

void CWirelessServer::run()
{
    if (init() && manager_) {
        manager_->mainLoop();
    }
    exit();
}

bool CWirelessServer::exit()
{
    settings_.stop();
    manager_.reset();
    stack_.reset();
    // The mutex goes last: whoever waits for it goes on only after the manager and the stack are
    // gone.
    if (libraryShutdown_) {
        Sync::ReleaseMutex(libraryShutdown_);
        libraryShutdown_.Close();
    }
    serverTrace("");
    serverTrace("");
    serverTrace(">>>>>>>> exit exit exit <<<<<<<<");
    if (!log_.closeMapFile()) {
        serverTrace("exit |[FAILED] shared-memory log");
    }
    return true;
}

bool runWirelessServer(const std::wstring& targetId, const std::wstring& launchPath)
{
    bool mayRun = false;
    auto server = std::make_unique<CWirelessServer>(&mayRun, targetId, launchPath);
    if (mayRun) {
        server->run();
    }
    // A refused server still gives true, so a second detector ends without the failure message and
    // with exit code 0.
    return true;
}

int detectorMain(int argc, char** argv)
{
    DetectorStack::commandReader();
    auto deviceServer = std::make_unique<CCvxUpnpDeviceServer>();
    if (argc < 2 || !sameSwitch(argv[1], L"/TAVSERVICE")) {
        showMessage("This application cannot start directly.");
        return 1;
    }
    std::wstring targetId;
    std::wstring launchPath;
    // Switches are read by position: with "/TAVSERVICE /TARGETID abc /LOG" the id is argv[3] and
    // /LOG is argv[4]. /LOG directly after /TAVSERVICE has no effect.
    if (argc > 3 && sameSwitch(argv[2], L"/TARGETID")) {
        targetId = Utf8ToWide(argv[3]).substr(0, kTargetIdChars);
        launchPath = launchPathBesideProgram();
    }
    if (argc > 4 && sameSwitch(argv[4], L"/LOG")) {
        dbgSetTarget(L"\\\\.\\mailslot\\Camvex\\DEBSTR");
    }
    dbgOut("Program Start!!");
    std::printf("Norva Wireless Server\n");
    std::fflush(stdout);
    dbgLogStart(L"RIDEvo8VI.vir");
    if (!runWirelessServer(targetId, launchPath)) {
        showMessage("[FAILED]Running of \"KEL Wireless server\" failed.");
    }
    dbgLogEnd();
    deviceServer.reset();
    return 0;
}
