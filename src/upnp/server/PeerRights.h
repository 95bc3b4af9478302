#pragma once

#include "platform/mailslot/Mailslot.h"

#include <cstdint>

// Who may send the detector's control messages: the detector's own process for what only its
// wireless library says, its own user or root for what ends or steers it. The pid in a message's
// name is the writer's to choose; the owner of the message, its user, is not, so it decides.
bool isOwnProcess(const MailslotSender& from);
bool isOwnUserOrRoot(const MailslotSender& from);
// The user who made something, or root.
bool isUserOrRoot(const MailslotSender& from, std::uint32_t uid);
