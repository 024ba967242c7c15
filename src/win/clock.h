// The program's monotonic clock and sleep. Every timed wait of the program goes through
// these two calls, so a simulated platform can run them on virtual time.
#pragma once

#include <chrono>

namespace hfgate {

using Duration = std::chrono::nanoseconds;

// Time since an arbitrary fixed origin; never goes back.
Duration monotonic_now();

// Blocks the calling thread for the duration.
void sleep_for(Duration duration);

}  // namespace hfgate
