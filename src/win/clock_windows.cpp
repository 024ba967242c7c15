/*
 * Implements the clock on steady_clock, which changes to the system time don't move.
 */
#include <thread>

#include "win/clock.h"

namespace hfgate {

Duration monotonic_now() {
    return std::chrono::duration_cast<Duration>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void sleep_for(Duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace hfgate
