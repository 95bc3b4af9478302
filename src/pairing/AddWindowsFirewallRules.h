#pragma once

// Makes sure the firewall lets inbound UDP and TCP reach the UPnP detector: adds each of the two
// allow rules that is missing. Every outcome is one log line; nothing here stops the service.
void AddWindowsFirewallRules();
