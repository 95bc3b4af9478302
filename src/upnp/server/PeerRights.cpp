/*
 * Compares a message's sender with this process's effective user and pid, or with a given user.
 */
#include "upnp/server/PeerRights.h"

#include <unistd.h>

bool isOwnProcess(const MailslotSender& from)
{
    // The pid alone proves nothing, so the user must match as well.
    return from.uid == ::geteuid() && from.pid == ::getpid();
}

bool isOwnUserOrRoot(const MailslotSender& from)
{
    return isUserOrRoot(from, ::geteuid());
}

bool isUserOrRoot(const MailslotSender& from, std::uint32_t uid)
{
    return from.uid == 0 || from.uid == uid;
}
