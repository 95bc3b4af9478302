#pragma once

#include "platform/sync/SyncHandle.h"
#include "upnp/log/mfMAPFILE_OBJ.h"
#include "upnp/manager/wsCDeviceMngr.h"
#include "upnp/settings/wsCurrentServer.h"
#include "upnp/settings/wsSettingsService.h"

#include <memory>
#include <string>

class DetectorStack;

// The detector's program object: one per machine (its named mutex), it owns the settings and the
// device manager for the program's life and signals "NORVA-OXALIB-WIRELESSLIB-ServiceStopped" as
// it ends.
class CWirelessServer {
public:
    // mayRun is false for a second detector or when the stopped event cannot be made.
    CWirelessServer(bool* mayRun, const std::wstring& targetId, const std::wstring& launchPath);
    virtual ~CWirelessServer();
    CWirelessServer(const CWirelessServer&) = delete;
    CWirelessServer& operator=(const CWirelessServer&) = delete;

    bool init();
    // init, the device manager's main loop, exit.
    void run();
    bool exit();

private:
    static void stopDeviceMngr(void* self);

    Sync::SyncHandle singleInstance_;
    bool ownsInstance_ = false;
    Sync::SyncHandle serviceStopped_;
    Sync::SyncHandle libraryShutdown_;
    std::unique_ptr<DetectorStack> stack_;
    std::unique_ptr<upnp::wsCDeviceMngr> manager_;
    wsSettingsService settings_;
    mfMAPFILE_OBJ log_;
    wsServerLinks links_;
};

// Creates the server, runs it when it may run, destroys it; false only when it could not be made.
bool runWirelessServer(const std::wstring& targetId, const std::wstring& launchPath);

// The program: the device server, the switches, the server. Answers the exit code.
int detectorMain(int argc, char** argv);
