#pragma once

#include <cstdint>

// The detector's file helpers, shaped as the Windows calls they stand for; a file is a
// descriptor, kNoFile when it could not be opened.
inline constexpr int kNoFile = -1;

inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kFileShareRead = 0x1;

// Dispositions of sSub_createFile.
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;

// True when the path exists and is a folder.
bool sSub_isFolder(const wchar_t* path);
// Opens or creates a file as CreateFileW would; sharing has no counterpart here. A link is never
// followed: the detector runs with full rights and writes where others may have put one.
int sSub_createFile(
    const wchar_t* path, std::uint32_t access, std::uint32_t sharing, std::uint32_t disposition);
// Write access, shared for reading, created when missing.
int sSub_openFileForAppend(const wchar_t* path);
// Moves to the given distance from the end.
bool sSub_seekFileEnd(int file, std::int64_t distance);
// Writes the text's UTF-16 bytes without the terminator; the bytes written.
std::uint32_t sSub_writeWideText(int file, const wchar_t* text);
bool sSub_closeFile(int file);
