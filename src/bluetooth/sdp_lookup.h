// The SDP lookup of a phone's Hands-Free Audio Gateway channel.
#pragma once

#include <cstdint>
#include <optional>

#include "bluetooth/address.h"

namespace hfgate {

// The RFCOMM channel of the phone's Hands-Free Audio Gateway service (0x111F), or none.
// With flush_cache Windows asks the phone again. Writes no event.
std::optional<std::uint32_t> lookup_ag_channel(BtAddr addr, bool flush_cache);

}  // namespace hfgate
