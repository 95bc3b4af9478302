#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Starting a program for the user of another process, as a service does with that process's
// token: the process lends its user, group and environment, read from /proc.
struct ProcessUser {
    uint32_t uid = 0;
    uint32_t gid = 0;
};

// The effective user and group of a running process; nothing when it cannot be read.
std::optional<ProcessUser> GetProcessUser(int pid);
// The environment of a running process, one NAME=VALUE each; nothing when it cannot be read.
std::optional<std::vector<std::string>> GetProcessEnvironment(int pid);
// The account name of a user id; nothing for an unknown id.
std::optional<std::wstring> GetAccountName(uint32_t uid);

// Starts the program that the first argument of a Windows command line names (no shell, no
// search) as the user with exactly the environment given, its standard handles on /dev/null and
// no other handle of ours, in a session of its own. Nobody waits for it, and it leaves no zombie
// behind. False with Win32::GetLastError() set when it cannot be started.
bool StartDetachedAsUser(const std::wstring& commandLine, const ProcessUser& user,
    const std::vector<std::string>& environment);
