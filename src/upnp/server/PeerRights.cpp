#include "upnp/server/PeerRights.h"

#include <unistd.h>

bool isOwnProcess(const MailslotSender& from)
{
    return from.pid == ::getpid();
}

bool isOwnUserOrRoot(const MailslotSender& from)
{
    return from.uid == 0 || from.uid == ::geteuid();
}
