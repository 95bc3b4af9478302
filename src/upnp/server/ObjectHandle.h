#pragma once

#include <cstdint>

namespace upnp {

// A fresh 32-bit identity for an object that other processes name in messages; never 0.
std::uint32_t newObjectHandle();

}  // namespace upnp
