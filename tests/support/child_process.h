// Runs a program as the parent application would: standard input written, standard output
// read to its end, exit code collected, all within a real-time limit.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hfgate::testing {

struct ChildResult {
    std::string output;
    int exit_code = -1;  // -1 when the child did not exit by itself within the limit
};

ChildResult run_child(const std::vector<std::string>& argv, const std::string& input,
                      const std::map<std::string, std::string>& environment = {},
                      std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace hfgate::testing

namespace hfgate::testing {

// A running child that the test talks to line by line, as a parent that waits for events
// before it sends its next command. Every wait is bounded in real time.
class ChildSession {
  public:
    explicit ChildSession(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment = {});
    ~ChildSession();  // kills the child if it still runs
    ChildSession(const ChildSession&) = delete;
    ChildSession& operator=(const ChildSession&) = delete;

    bool started() const { return pid_ > 0; }

    // Writes the line and a line feed to the child's standard input.
    bool write_line(const std::string& line);

    // Waits until a whole output line equal to line has arrived; false when the limit
    // passed or the output ended first.
    bool wait_for_line(const std::string& line,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Closes standard input, reads the output to its end and collects the exit code.
    ChildResult finish(std::chrono::seconds limit = std::chrono::seconds(20));

    // Everything the child wrote so far.
    const std::string& output() const { return output_; }

  private:
    // Reads what is there within the limit; false once the output has ended.
    bool read_some(std::chrono::milliseconds limit);

    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    bool output_ended_ = false;
    std::string output_;
};

}  // namespace hfgate::testing
