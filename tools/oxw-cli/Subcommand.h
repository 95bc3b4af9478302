#pragma once

#include <string>
#include <vector>

// One subcommand of oxw-cli: its name, its arguments as the usage text shows them, and what runs
// it with the arguments after the name. The result is the exit status.
struct Subcommand {
    const char* name;
    const char* arguments;
    int (*run)(const std::vector<std::string>& arguments);
};

// Every registered subcommand, in registration order.
const std::vector<Subcommand>& Subcommands();

// Adds a subcommand at start-up; each subcommand's file holds one:
//   static const SubcommandRegistration registration{"send", "PORT|NAME 'TEXT'", RunSend};
struct SubcommandRegistration {
    SubcommandRegistration(const char* name, const char* arguments,
        int (*run)(const std::vector<std::string>& arguments));
};

// Exit statuses shared by the subcommands.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoReply = 1;
inline constexpr int kExitUsage = 2;

// Writes "oxw-cli: " and the text to standard error; gives kExitUsage.
int Fail(const std::string& text);
