#include "addon/util/FileExists.h"

#include "platform/FileSystem.h"
#include "platform/TextEncoding.h"

#include <fstream>

bool FileExists(const std::string& path)
{
    // A folder opens as a stream on Linux, so only regular files count.
    if (path.empty() || !FileExists(Utf8ToWide(path))) {
        return false;
    }
    const std::ifstream stream(path, std::ios::binary);
    return stream.is_open();
}
