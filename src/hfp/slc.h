// The service-level connection: the fixed command sequence that makes a link ready, and
// the watchdog that ends a link whose sequence does not complete in time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "hfp/link_state.h"
#include "win/clock.h"

namespace hfgate {

// Sent in this order, each after the phone's "OK" to the one before. 36 announces CLI
// presentation (bit 2) and enhanced call status (bit 5), nothing else.
inline constexpr std::array<std::string_view, 5> SLC_COMMANDS = {
    "AT+BRSF=36", "AT+CIND=?", "AT+CIND?", "AT+CMER=3,0,0,1", "AT+CLIP=1",
};

inline constexpr Duration SLC_TIMEOUT = std::chrono::seconds(10);

// Sends the next command of SLC_COMMANDS or, once all have been sent, marks the link ready,
// writes "connected" and asks for the caller of a call that has rung since the start. Link
// lock held.
void slc_next(LinkState& link);

// Thread body: after SLC_TIMEOUT, ends the link of generation g if it is still not ready.
void slc_watchdog(std::uint64_t g);

}  // namespace hfgate
