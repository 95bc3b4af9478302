// GUID texts as UPnP device names and clients give them: a text is taken only when it is a GUID,
// and a taken one reads back as the same GUID from its own registry form.
#include "upnp/sys/sSubGuid.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The 36 characters of the registry form without braces, the way a parsed text must look.
bool looksLikeGuid(const std::string& text)
{
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) {
        return 0;
    }
    Guid guid;
    const bool parsed = uuidToGuidA(text.c_str(), &guid);
    std::string bare = text;
    std::string prefix = bare.substr(0, 5);
    for (char& ch : prefix) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (prefix == "uuid:") {
        bare = bare.substr(5);
    }
    if (!bare.empty() && bare.front() == '{') {
        bare = bare.size() >= 2 && bare.back() == '}' ? bare.substr(1, bare.size() - 2) : "";
    }
    if (parsed) {
        Check(looksLikeGuid(bare));
        wchar_t form[39];
        Check(guidToString(&guid, form, sizeof form));
        Guid again;
        Check(stringToGuidW(form, &again));
        Check(compareGuid(&guid, &again) == 0);
    }
    Guid wide;
    const std::wstring wideText(text.begin(), text.end());
    Check(uuidToGuidW(wideText.c_str(), &wide) == parsed);
    return 0;
}
