/*
 * Splits a device URL by position alone, without looking at the scheme. The text after the first
 * "//" up to the next "/" is host and optional port, and the rest is the path. The outputs are
 * emptied once the arguments are accepted, so a URL that cannot be split leaves empty texts and
 * port 0.
 */
#include "upnp/sys/sSubUrl.h"

#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace {

// The capacity must be at least 1, because capacity - 1 would wrap at 0; the caller refuses 0
// beforehand. With capacity 5, "camera.local" becomes "came" and the NUL.
void copyCut(std::wstring_view text, wchar_t* buffer, std::uint32_t capacity)
{
    const std::size_t count = std::min<std::size_t>(text.size(), capacity - 1);
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
}

}  // namespace

bool sSub_httpUrl2Name(const wchar_t* url, wchar_t* host, std::uint32_t hostCapacity,
    std::uint16_t* port, wchar_t* path, std::uint32_t pathCapacity)
{
    if (url == nullptr || host == nullptr || hostCapacity == 0 || port == nullptr || path == nullptr
        || pathCapacity == 0) {
        return false;
    }
    host[0] = L'\0';
    *port = 0;
    path[0] = L'\0';
    const std::wstring_view text(url);
    const std::size_t slashes = text.find(L"//");
    if (slashes == std::wstring_view::npos) {
        dbgOut("sSub_httpUrl2Name |[ERROR] no \"//\" url=%s", WideToUtf8(text).c_str());
        return false;
    }
    const std::size_t hostStart = slashes + 2;
    // The search begins behind the "//", or its second slash would be taken for the path.
    const std::size_t pathStart = text.find(L'/', hostStart);
    if (pathStart == std::wstring_view::npos) {
        dbgOut("sSub_httpUrl2Name |[ERROR] no path url=%s", WideToUtf8(text).c_str());
        return false;
    }
    const std::wstring_view authority = text.substr(hostStart, pathStart - hostStart);
    const std::size_t colon = authority.find(L':');
    // Without a colon the count is npos, which substr takes as the whole authority.
    copyCut(authority.substr(0, colon), host, hostCapacity);
    std::uint16_t number = 80;
    if (colon != std::wstring_view::npos) {
        number = 0;
        for (std::size_t i = colon + 1;
             i < authority.size() && authority[i] >= L'0' && authority[i] <= L'9'; ++i) {
            number = static_cast<std::uint16_t>(number * 10 + (authority[i] - L'0'));
        }
    }
    *port = number;
    copyCut(text.substr(pathStart), path, pathCapacity);
    dbgOut("sSub_httpUrl2Name |  url  = %s", WideToUtf8(text).c_str());
    dbgOut("sSub_httpUrl2Name |  host = %s", WideToUtf8(host).c_str());
    dbgOut("sSub_httpUrl2Name |  port = %u", number);
    dbgOut("sSub_httpUrl2Name |  path = %s", WideToUtf8(path).c_str());
    return true;
}
