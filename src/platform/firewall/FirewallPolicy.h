#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Our stand-in for the Windows Firewall's policy: the profile types in force and the rules, kept
// in "$OXW_ROOT/Windows/Firewall.json" under a lock, so that every process sees one policy. A
// policy marked as denying changes refuses every added rule, as Windows refuses a caller without
// the right to change the firewall.
struct FirewallRule {
    std::string name;
    std::string description;
    std::string applicationName;
    // 6 TCP, 17 UDP, 256 any.
    int32_t protocol = 256;
    std::string localPorts = "*";
    // 1 inbound, 2 outbound.
    int32_t direction = 1;
    std::string grouping;
    // Bits: 1 domain, 2 private, 4 public.
    int32_t profiles = 0x7FFFFFFF;
    // 0 block, 1 allow.
    int32_t action = 1;
    bool enabled = true;
};

namespace FirewallPolicy {

inline constexpr int32_t kProfileDomain = 1;
inline constexpr int32_t kProfilePrivate = 2;
inline constexpr int32_t kProfilePublic = 4;

std::wstring PolicyPath();

// A machine without a policy file has the private profile in force and no rules.
std::optional<int32_t> CurrentProfileTypes();
std::optional<std::vector<FirewallRule>> Rules();
// False when changes are denied or the policy cannot be written.
bool AddRule(const FirewallRule& rule);

// For the test tool.
bool SetCurrentProfileTypes(int32_t profiles);
bool SetDenyChanges(bool deny);

}  // namespace FirewallPolicy
