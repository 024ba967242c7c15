#include "support/sleepers.h"

#include <thread>

#include "standin/clock_control.h"
#include "standin/world.h"

namespace hfgate::testing {

bool wake_every_sleeper(std::size_t sleepers, std::size_t threads,
                        std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    standin::advance_time(std::chrono::hours(1));
    if (!standin::wait_for_sleeping_threads_at_most(sleepers, limit))
        return false;
    // A woken thread writes, if at all, before it ends.
    while (standin::threads_running() > threads) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace hfgate::testing
