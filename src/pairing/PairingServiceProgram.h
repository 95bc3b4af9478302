#pragma once

#include <cstdint>

// The program OxwPairingService: with the argument "install" (any letter case) it creates its
// service entry and ends; otherwise it runs as the service OxwPairingService under the service
// control manager.
int PairingServiceProgram(int argc, char** argv);

// The service entry the dispatcher runs; its arguments are ignored.
void PairingServiceMain(uint32_t argc, wchar_t** argv);

// The whole life of the service: firewall rules, the command manager and its detector, the loop
// until a stop control or SERVICE_SHUTDOWN, the teardown.
void PairingServiceWorker();

// Handles only the stop control.
uint32_t PairingServiceCtrlHandler(
    uint32_t control, uint32_t eventType, void* eventData, void* context);
