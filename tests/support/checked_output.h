// Standard output drained and judged as it arrives, for runs whose output is too large to
// keep: only the line in progress is held. Every whole line is checked as an event line and
// then shown to an observer, on the draining thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "support/stdout_pipe.h"

namespace hfgate::testing {

class CheckedOutput {
  public:
    // observe sees each whole line without its line feed.
    explicit CheckedOutput(std::function<void(std::string_view line)> observe = {});
    ~CheckedOutput();
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // Waits (real time, bounded) until at least count whole lines have arrived.
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit);
    std::size_t lines();
    std::size_t bytes();
    // The first line that was not an event line and why, or empty.
    std::string first_fault();
    // Ends the capture as OutputCapture::finish does; a piece after the last line feed
    // counts as a fault.
    void finish();

  private:
    void take(std::string_view chunk);

    std::function<void(std::string_view)> observe_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string partial_;
    std::size_t lines_ = 0;
    std::size_t bytes_ = 0;
    std::string fault_;
    StdoutPipe pipe_;  // last: it stops draining before the rest goes
};

}  // namespace hfgate::testing
