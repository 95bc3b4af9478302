#pragma once

#include <string>

// The detector's small log file: a banner when it starts, an empty line pair when it ends, both in
// UTF-16LE. It lies in the folder "_tmp2k" of the installation root when that folder exists,
// else in the root itself. A folder that others may write to, or that belongs to another user, is
// not used, and the file is never reached through a link.

class DebugLogFile {
public:
    // Empty name: "DebugUtl.log". The path is worked out here, once.
    explicit DebugLogFile(const std::wstring& fileName = {});

    // Each appends to the file, creating it when missing; false when nothing was written.
    bool writeBanner() const;
    bool writeEnd() const;
    const std::wstring& path() const { return path_; }

private:
    bool append(const std::wstring& text) const;

    std::wstring path_;
};

// The process's log file: the first call chooses it.
void dbgLogStart(const std::wstring& fileName = {});
void dbgLogEnd();
