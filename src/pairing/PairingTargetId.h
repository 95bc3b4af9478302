#pragma once

#include <string>

// The identifier this PC pairs cameras under, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": made at
// random once per installation and kept in the registry, so that a camera paired with one PC
// does not connect to every other one. Empty when neither a stored nor a new one can be had.
std::wstring PairingTargetId();
