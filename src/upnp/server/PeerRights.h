#pragma once

#include "platform/mailslot/Mailslot.h"

// Who may send the detector's control messages: the detector's own process for what only its
// wireless library says, its own user or root for what ends or steers it.
bool isOwnProcess(const MailslotSender& from);
bool isOwnUserOrRoot(const MailslotSender& from);
