#pragma once

#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// INI files read and written with the rules of the Windows private-profile functions: section
// and key names compare without regard to ASCII case, values are trimmed and lose one pair of
// enclosing quotes, the first matching section and key win, lines end in CR LF.

// The value of the key, or the default (trailing blanks removed) when the file, section or key is
// missing; either way truncated to bufferSize - 1 characters.
std::wstring GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
    std::wstring_view defaultValue, std::size_t bufferSize, const std::wstring& fileName);

// The leading signed decimal integer of the value (0 when it has none); the default when the key
// is missing or its value empty.
std::int32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
    std::int32_t defaultValue, const std::wstring& fileName);

// One reading of a file for many look-ups with the rules above; a missing file reads as empty.
class PrivateProfileSnapshot {
public:
    explicit PrivateProfileSnapshot(const std::wstring& fileName);
    // The file `name` of an open folder, read there without following a link: empty when nothing
    // has the name, nothing when something does (a link, a folder, a file that cannot be read).
    static std::optional<PrivateProfileSnapshot> Read(
        const FolderHandle& folder, std::wstring_view name);

    std::wstring GetString(std::wstring_view section, std::wstring_view key,
        std::wstring_view defaultValue, std::size_t bufferSize) const;
    std::int32_t GetInt(
        std::wstring_view section, std::wstring_view key, std::int32_t defaultValue) const;

private:
    PrivateProfileSnapshot() = default;

    std::vector<std::wstring> lines_;
};

// Replaces the key's line in place, or appends the key to its section, or the section to the
// file. The file is created only when its folder exists. False when the file cannot be written or
// a name or the value holds a line break.
bool WritePrivateProfileString(std::wstring_view section, std::wstring_view key,
    std::wstring_view value, const std::wstring& fileName);

struct ProfileEntry {
    std::wstring key;
    std::wstring value;
};

// Writes the keys one after the other as above, but with one replacement of the file: a reader in
// another process sees all of the new values or none, and a failure leaves the file as it was.
bool WritePrivateProfileStrings(std::wstring_view section, const std::vector<ProfileEntry>& entries,
    const std::wstring& fileName);

// The same for the file `name` in an open folder: the file is read and replaced there, and a
// link named so is neither read nor followed (the write then fails).
bool WritePrivateProfileStrings(std::wstring_view section, const std::vector<ProfileEntry>& entries,
    const FolderHandle& folder, std::wstring_view name);
