// What the phone's response lines mean to the link.
#pragma once

#include <string_view>

#include "hfp/link_state.h"

namespace hfgate {

// Logs one response line and acts on it: drives or fails the service-level connection,
// keeps the indicator table and the phone state, and reports indicators, phone state
// changes and incoming callers. The line is decoded, trimmed and not empty. Link lock held.
void handle_line(LinkState& link, std::string_view line);

}  // namespace hfgate
