// Runs a program as the parent application would: standard input written, standard output
// read to its end, exit code collected, all within a real-time limit.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hfgate::testing {

struct ChildResult {
    std::string output;
    int exit_code = -1;  // -1 when the child did not exit by itself within the limit
    int signal = 0;      // the signal that ended the child, 0 when none did
};

// Writes all input, closes it, and reads the output to its end; for inputs that fit the pipe.
ChildResult run_child(const std::vector<std::string>& argv, const std::string& input,
                      const std::map<std::string, std::string>& environment = {},
                      std::chrono::seconds limit = std::chrono::seconds(60));

// A running child whose pipes the test works by hand, for tests that act while the program
// runs: closing the output while events flow, ending the input in the middle of a line.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Writes every byte; false when the child took them not all within the limit.
    bool write_input(std::string_view bytes, std::chrono::milliseconds limit);
    void close_input();
    // Reads until the output holds at least count lines or ends, or the limit passes; gives
    // all output read so far.
    std::string read_lines(std::size_t count, std::chrono::milliseconds limit);
    void close_output();
    // The exit code; -1 when the child did not exit within the limit, and it is killed.
    int wait_exit(std::chrono::milliseconds limit);
    // The signal that ended the child, once wait_exit has seen it end; 0 when none did.
    int end_signal() const { return signal_; }

  private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string read_;
    int signal_ = 0;
};

}  // namespace hfgate::testing
