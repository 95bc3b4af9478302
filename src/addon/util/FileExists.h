#pragma once

#include <string>

// True when the path names a regular file that opens for reading; false for an empty path, a
// missing file, a folder or a file that cannot be opened.
bool FileExists(const std::string& path);
