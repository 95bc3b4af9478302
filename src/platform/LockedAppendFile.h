#pragma once

#include <string>
#include <string_view>

// A file that one or more writers append to while holding a shared lock on it, so that a
// cleanup in any process can tell that the file is still being written.
class LockedAppendFile {
public:
    LockedAppendFile() = default;
    ~LockedAppendFile();
    LockedAppendFile(const LockedAppendFile&) = delete;
    LockedAppendFile& operator=(const LockedAppendFile&) = delete;

    // Opens for appending, creating the file when missing.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes in one append; false when the file is not open or the write failed.
    bool Write(std::string_view bytes);
    void Close();

    // Deletes the file unless some writer still holds it open.
    static bool DeleteUnlessInUse(const std::wstring& path);

private:
    int fd_ = -1;
};
