// The "connect" action.
#pragma once

#include <string>

#include "win/clock.h"

namespace hfgate {

inline constexpr Duration RFCOMM_RETRY_LIMIT = std::chrono::seconds(30);

// True while elapsed is below RFCOMM_RETRY_LIMIT.
bool should_retry(Duration elapsed);

// Takes the phone named by the "address" text to an installed link, reporting every outcome.
void connect_phone(const std::string& address);

}  // namespace hfgate
