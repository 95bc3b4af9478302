// Device URLs as a camera's announcement may carry them: a split never writes past the host or
// path buffers, the path it gives starts with "/" and is the URL's own tail, and the host is a
// piece of the URL.
#include "platform/TextEncoding.h"
#include "upnp/sys/sSubUrl.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::uint32_t hostCapacity = 1 + data[0] % 64;
    const std::uint32_t pathCapacity = 1 + data[1] % 64;
    const std::wstring url
        = Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    // A guard character after each buffer shows a write past its end.
    std::vector<wchar_t> host(hostCapacity + 1, L'#');
    std::vector<wchar_t> path(pathCapacity + 1, L'#');
    std::uint16_t port = 0;
    const bool split = sSub_httpUrl2Name(
        url.c_str(), host.data(), hostCapacity, &port, path.data(), pathCapacity);
    Check(host[hostCapacity] == L'#' && path[pathCapacity] == L'#');
    const std::wstring hostText(host.data());
    const std::wstring pathText(path.data());
    Check(hostText.size() < hostCapacity && pathText.size() < pathCapacity);
    if (!split) {
        Check(hostText.empty() && pathText.empty() && port == 0);
        return 0;
    }
    Check(url.find(L"//") != std::wstring::npos);
    Check(hostText.find(L'/') == std::wstring::npos && hostText.find(L':') == std::wstring::npos);
    Check(url.find(hostText) != std::wstring::npos);
    if (pathCapacity > 1) {
        Check(!pathText.empty() && pathText[0] == L'/');
        Check(url.find(pathText) != std::wstring::npos);
    }
    return 0;
}
