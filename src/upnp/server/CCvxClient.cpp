/*
 * Ties a client's new handle and user to its mailslot, opening the sender at construction so
 * send() can write straight away.
 */
#include "upnp/server/CCvxClient.h"

#include "platform/TextEncoding.h"
#include "upnp/server/ObjectHandle.h"

#include <cstring>

CCvxClient::CCvxClient(const char* ansiName, std::size_t nameBytes, std::uint32_t uid)
    : handle_(upnp::newObjectHandle())
    , uid_(uid)
{
    // A name that fills all nameBytes without a terminator is taken whole.
    const void* end = std::memchr(ansiName, 0, nameBytes);
    const std::size_t length
        = end == nullptr ? nameBytes : static_cast<const char*>(end) - ansiName;
    name_ = Utf8ToWide(std::string(ansiName, length));
    sender_.Start_Send(std::wstring_view(name_));
}

upnp::DetectorResult CCvxClient::send(const void* message, std::uint32_t size)
{
    return sender_.Send(message, size, nullptr);
}
