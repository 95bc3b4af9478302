#pragma once

#include "platform/versioninfo/VersionInfo.h"

#include <string>

// The version block of one file, loaded once, with its FileVersion compared number by number.
class cVERINFO {
public:
    // Empty path: the running program's own file.
    explicit cVERINFO(const std::string& path = {});
    virtual ~cVERINFO() = default;

    bool init(const std::string& path = {});
    // The FileVersion text (empty when there is none); answers its length.
    std::size_t getFileVersion(std::string* text) const;
    // -1 without a file or a FileVersion; else -1, 0 or 1 as the file's version is smaller, equal
    // or larger at the first number that differs. Numbers the text lacks count as 0.
    int compareFileVersion(unsigned a, unsigned b, unsigned c, unsigned d) const;

private:
    std::string path_;
    VersionInfo info_;
    bool loaded_ = false;
};
