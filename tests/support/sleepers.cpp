#include "support/sleepers.h"

#include <thread>

#include "standin/clock_control.h"
#include "standin/world.h"

namespace hfgate::testing {

bool wake_every_sleeper(std::size_t sleepers, std::size_t threads,
                        std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Time moves on again for as long as the counts are high: a thread started just before
    // the end, such as a watchdog, may begin its sleep only after the first move. A woken
    // thread writes, if at all, before it ends.
    while (standin::sleeping_threads() > sleepers || standin::threads_running() > threads) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        standin::advance_time(std::chrono::hours(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace hfgate::testing
