#pragma once

#include "pairing/WiFiCameraEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The pairing history's bytes: one APICommand of type 0 whose cameras carry model, MAC and IP
// address (each written, also when empty), nothing else.
namespace PairingHistoryFile {

// Larger files are taken for damaged: the history of any real PC is a few hundred bytes.
inline constexpr std::size_t kMaxBytes = 1u << 20;

std::string Serialize(const std::vector<WiFiCameraEntry>& cameras);
// The cameras of the bytes, both flags false; nothing when they do not parse or pass the cap.
std::optional<std::vector<WiFiCameraEntry>> Parse(const std::string& bytes);

}  // namespace PairingHistoryFile
