/*
 * Runs a thread that sleeps until it is disarmed or the limit passes, and in the second case ends
 * the process with code 1.
 */
#include "support/watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace hfgate::testing {

Watchdog::Watchdog(std::chrono::milliseconds limit, std::string what) {
    thread_ = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock<std::mutex> hold(mutex_);
        if (disarmed_.wait_for(hold, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "watchdog: %s did not finish within %lld ms\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // No destructors or exit handlers run here, since they could block on the very threads
        // that hang.
        std::_Exit(1);
    });
}

Watchdog::~Watchdog() {
    {
        // Set under the mutex, so the change cannot fall between the thread's check of done_ and
        // its sleep.
        std::lock_guard<std::mutex> hold(mutex_);
        done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
}

}  // namespace hfgate::testing
