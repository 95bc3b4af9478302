// oxw-firewall: shows and changes the firewall policy of this OXW_ROOT
// ($OXW_ROOT/Windows/Firewall.json).
#include "platform/firewall/FirewallPolicy.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Command-line front end of FirewallPolicy. main matches the command name together with the exact
// argument count, so a known command with too few or too many arguments ends in the usage text.
// The policy itself is read and changed only through FirewallPolicy. The exit code is 0 when the
// policy call succeeded, 1 when it failed and 2 for wrong usage.
int Usage()
{
    std::fputs(
        "usage:\n"
        "  oxw-firewall list             one rule a line: NAME<TAB>PROTOCOL<TAB>APPLICATION\n"
        "                                <TAB>PROFILES<TAB>DIRECTION<TAB>ACTION<TAB>ENABLED;\n"
        "                                then PROFILES: <current profile types>\n"
        "  oxw-firewall profiles N       set the profile types in force (1 domain, 2\n"
        "                                private, 4 public, or a sum)\n"
        "  oxw-firewall add NAME PROTO APP\n"
        "                                add an inbound allow rule for the profiles in force\n"
        "  oxw-firewall deny on|off      refuse (or allow again) every rule added\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "list" && argc == 2) {
        const auto rules = FirewallPolicy::Rules();
        const auto profiles = FirewallPolicy::CurrentProfileTypes();
        // Both reads must succeed before a line is printed, so a failed list leaves stdout empty.
        if (!rules || !profiles) {
            std::fputs("oxw-firewall: the policy cannot be read\n", stderr);
            return 1;
        }
        for (const FirewallRule& rule : *rules) {
            std::printf("%s\t%d\t%s\t%d\t%d\t%d\t%d\n", rule.name.c_str(), rule.protocol,
                rule.applicationName.c_str(), rule.profiles, rule.direction, rule.action,
                rule.enabled ? 1 : 0);
        }
        std::printf("PROFILES: %d\n", *profiles);
        return 0;
    }
    if (command == "profiles" && argc == 3) {
        // A sum selects several profile types at once: 3 is domain (1) plus private (2).
        return FirewallPolicy::SetCurrentProfileTypes(std::atoi(argv[2])) ? 0 : 1;
    }
    if (command == "add" && argc == 5) {
        // Direction, action and enabled are not set here and keep the defaults of FirewallRule, so
        // changing those defaults changes what add creates.
        FirewallRule rule;
        rule.name = argv[2];
        rule.protocol = std::atoi(argv[3]);
        rule.applicationName = argv[4];
        // When the current profiles cannot be read, the rule is still tried, for the private
        // profile.
        rule.profiles
            = FirewallPolicy::CurrentProfileTypes().value_or(FirewallPolicy::kProfilePrivate);
        return FirewallPolicy::AddRule(rule) ? 0 : 1;
    }
    if (command == "deny" && argc == 3) {
        const std::string value = argv[2];
        // Checked here because the comparison below would take any word other than "on" as off.
        if (value != "on" && value != "off") {
            return Usage();
        }
        return FirewallPolicy::SetDenyChanges(value == "on") ? 0 : 1;
    }
    return Usage();
}
