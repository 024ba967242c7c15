// Captures the program's standard output in a test: every event line emitted while the
// capture lives is collected, read by a thread of its own so that emit never blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/stdout_pipe.h"

namespace hfgate::testing {

class OutputCapture {
  public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Waits (real time, bounded) until at least count whole lines have arrived.
    bool wait_for_lines(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The whole lines so far, without their line feeds.
    std::vector<std::string> lines();
    // Every byte so far.
    std::string bytes();
    // Ends the capture: standard output goes back to the process's own, and every byte
    // written before has been collected. The lines and bytes stay readable.
    void finish();

  private:
    void take(std::string_view chunk);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string bytes_;
    StdoutPipe pipe_;  // last: it stops draining before the rest goes
};

}  // namespace hfgate::testing
