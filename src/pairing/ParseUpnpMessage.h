#pragma once

#include <cstddef>
#include <string>

// Splits a camera text of the detector ("Added,model,mac,ip" from start on) at its first two
// commas: the model, the MAC address, and all the rest as the IP address, which must not be
// empty. False when a comma is missing or start lies beyond the text.
bool ParseUpnpMessage(const std::string& text, std::size_t start, std::string& model,
    std::string& mac, std::string& ip);
