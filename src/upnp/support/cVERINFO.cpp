/*
 * Loads a file's version block and compares its FileVersion with four wanted numbers. init reads
 * the block of the given path or of the running program, getFileVersion hands out the text, and
 * compareFileVersion splits that text with readNumbers. A failed load leaves the object usable:
 * the text is empty and each comparison gives -1.
 */
#include "upnp/support/cVERINFO.h"

#include "upnp/log/dbgOut.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string ownProgramPath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the returned length bounds the string; a failure
    // gives an empty path.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// "1.1.5.20" or "1, 1, 5, 20": up to four numbers; false when the text holds none.
bool readNumbers(const std::string& text, std::array<unsigned long, 4>* numbers)
{
    numbers->fill(0);
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < numbers->size() && at < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[at])))
            break;
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        (*numbers)[count++] = std::strtoul(text.substr(at, end - at).c_str(), nullptr, 10);
        at = end;
        // In "1, 1, 5, 20" the first number ends at 1 and the separator moves at on to 3; "1.1
        // beta" stops after two numbers, leaving the rest 0.
        if (text.compare(at, 2, ", ") == 0)
            at += 2;
        else if (at < text.size() && text[at] == '.')
            ++at;
        else
            break;
    }
    return count > 0;
}

}  // namespace

cVERINFO::cVERINFO(const std::string& path)
{
    init(path);
}

bool cVERINFO::init(const std::string& path)
{
    path_ = path.empty() ? ownProgramPath() : path;
    // Cleared so that a second init keeps nothing of an earlier file.
    info_ = VersionInfo();
    loaded_ = !path_.empty() && ReadVersionInfo(path_, &info_);
    if (!loaded_)
        dbgOut("init |[FAILED]no version information in %s", path_.c_str());
    return loaded_;
}

std::size_t cVERINFO::getFileVersion(std::string* text) const
{
    std::string version = loaded_ ? info_.value("FileVersion") : std::string();
    if (text != nullptr)
        *text = version;
    return version.size();
}

int cVERINFO::compareFileVersion(unsigned a, unsigned b, unsigned c, unsigned d) const
{
    std::string version;
    std::array<unsigned long, 4> mine{};
    if (getFileVersion(&version) == 0 || !readNumbers(version, &mine))
        return -1;
    const std::array<unsigned long, 4> wanted{a, b, c, d};
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] != wanted[i])
            return mine[i] < wanted[i] ? -1 : 1;
    }
    return 0;
}
