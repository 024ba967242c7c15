// Outgoing calls.
#pragma once

#include <string>
#include <string_view>

#include "hfp/link_state.h"

namespace hfgate {

// The number without every U+0020 and U+002D.
std::string sanitize_number(std::string_view number);

// The "call" action: checks readiness and the number, then sends "ATD<number>;". Reports
// every failure itself. Link lock held.
void dial(const LinkState& link, std::string_view number);

}  // namespace hfgate
