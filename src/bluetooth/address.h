// Bluetooth device addresses and their two text forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hfgate {

// A 48-bit device address in the low bits; byte 5 (bits 40..47) is written first.
using BtAddr = std::uint64_t;

// Six groups separated by "-" or ":" in any mix, each an optional "+" and hex digits of
// value at most 0xFF. None for anything else.
std::optional<BtAddr> parse_addr(std::string_view text);

// "a0-b1-c2-d3-e4-f5": the address text of every event. Bits 48..63 are ignored.
std::string format_addr(BtAddr addr);

// "(A0:B1:C2:D3:E4:F5)": the context of the SDP query. Bits 48..63 are ignored.
std::string format_sdp_context(BtAddr addr);

}  // namespace hfgate
