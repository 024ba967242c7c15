// The phone state that the indicator table shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hfp/link_state.h"

namespace hfgate {

// The value of the first indicator of that name; none when it is missing or has no value.
// Link lock held.
std::optional<std::int32_t> first_indicator_value(const LinkState& link, std::string_view name);

// "incall" while the first "call" indicator is 1; none while the first "callsetup" is not
// 0 (a call is being set up); otherwise "idle". Link lock held.
std::optional<std::string> derive_phone_state(const LinkState& link);

}  // namespace hfgate
