#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File and folder operations on native wide paths (see JoinPath).

// Creates one folder level. True when the folder was created or already exists as a folder.
bool CreateFolder(const std::wstring& path);

bool FolderExists(const std::wstring& path);
bool FileExists(const std::wstring& path);

struct FolderEntry {
    std::wstring name;
    bool isFolder = false;
};

// The entries of a folder without "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<FolderEntry>> ListFolder(const std::wstring& path);

// The whole file; nothing when it is missing, unreadable or larger than maxBytes.
std::optional<std::string> ReadWholeFile(const std::wstring& path, std::size_t maxBytes);

// Writes a temporary file beside the target and renames it over the target, so readers see
// either the old or the new content. False (and the target untouched) on any failure.
bool WriteFileReplacing(const std::wstring& path, std::string_view bytes);

bool CopyFileReplacing(const std::wstring& from, const std::wstring& to);

// Writes all bytes to an open descriptor, going on after short and interrupted writes.
bool WriteAll(int fd, std::string_view bytes);

// The last component of a path ("C:\x\y.exe" or "/x/y.exe" give "y.exe").
std::wstring FileNameOf(std::wstring_view path);
