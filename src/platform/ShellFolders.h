#pragma once

#include <string>

// The shell's folders as the ANSI path functions report them: the folder's path in the process's
// narrow text, without a trailing separator.
enum class ShellFolder {
    ProgramFiles,
    RoamingAppData,
};

// Empty when the folder cannot be told or does not exist, as the shell fails for a folder that
// is not there.
std::string GetShellFolderPath(ShellFolder folder);
