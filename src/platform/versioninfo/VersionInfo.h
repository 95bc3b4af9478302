#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

// The version block of a program or library, as the version resource of a Windows file gives it
// (FileVersion, ProductVersion, FileDescription, ...). Here it is the ELF note that
// oxw_version_info (cmake/OxwVersionInfo.cmake) puts into the file; it is read from the file's
// bytes, without loading the file.
struct VersionInfo {
    std::map<std::string, std::string> strings;

    // The named string, or empty.
    std::string value(const std::string& name) const;
};

// False when the file cannot be read, is not a 64-bit little-endian ELF file, or carries no
// version block.
bool ReadVersionInfo(const std::string& path, VersionInfo* info);

// "a.b.c.d" as four numbers, each 0 to 65535; false for any other text.
bool ParseVersionQuad(const std::string& text, std::array<std::uint16_t, 4>* quad);
