// A bound on the real time of a test. A deadlock or a hang cannot be unwound from inside
// the process, so past the limit the watchdog names the test's stage and ends the test
// process with a failure, instead of letting it hang until an outer time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace hfgate::testing {

class Watchdog {
  public:
    Watchdog(std::chrono::milliseconds limit, std::string what);
    ~Watchdog();  // disarms
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace hfgate::testing
