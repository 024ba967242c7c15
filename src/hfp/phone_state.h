// The phone state that the indicator table shows.
#pragma once

#include <optional>
#include <string>

#include "hfp/link_state.h"

namespace hfgate {

// "incall" while the first "call" indicator is 1; none while the first "callsetup" is not
// 0 (a call is being set up); otherwise "idle". Link lock held.
std::optional<std::string> derive_phone_state(const LinkState& link);

}  // namespace hfgate
