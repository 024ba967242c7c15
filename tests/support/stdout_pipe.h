// The program's standard output redirected into a pipe that a thread of its own drains, so
// that emit never blocks for want of a reader.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace hfgate::testing {

class StdoutPipe {
  public:
    // take sees every chunk written, in order, on the draining thread.
    explicit StdoutPipe(std::function<void(std::string_view chunk)> take);
    ~StdoutPipe();
    StdoutPipe(const StdoutPipe&) = delete;
    StdoutPipe& operator=(const StdoutPipe&) = delete;

    // Standard output goes back to the process's own; returns once every chunk written
    // before has been taken.
    void finish();

  private:
    void drain();

    std::function<void(std::string_view)> take_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::thread drainer_;
};

}  // namespace hfgate::testing
