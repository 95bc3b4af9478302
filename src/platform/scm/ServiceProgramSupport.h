#pragma once

// What the service programs share around their own code: the "install" command and the
// event-log report of a failed start.
namespace Scm {

// Creates the service entry of the running program (own process, demand start, normal error
// control, the program's path as binary; the name as display name too) and prints the outcome as
// the installer reads it: "Service installed successfully", "CreateService failed (%d)",
// "OpenSCManager failed (%d)" or "Cannot install service (%d)". 0 on success, 1 otherwise.
int InstallOwnProcessService(const wchar_t* serviceName);

// One error event of the source: "<function> failed with <last error>", cut at 79 characters;
// nothing when the source cannot be registered.
void ReportServiceFailure(const wchar_t* sourceName, const wchar_t* functionName);

}  // namespace Scm
