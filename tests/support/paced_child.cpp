/*
 * Feeds a child process its input line by line, holding a line back until enough output has come,
 * then closes the input, reads on and collects the exit code and signal. One deadline covers all
 * the steps, so a slow early line shortens the later waits.
 */
#include "support/paced_child.h"

#include <algorithm>
#include <cstdint>

namespace hfgate::testing {

ChildResult run_paced_child(const std::vector<std::string>& argv,
                            const std::vector<PacedLine>& lines,
                            const std::map<std::string, std::string>& environment,
                            std::chrono::seconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    const auto left = [deadline] {
        // Past the deadline the difference is negative; the clamp turns it into a wait of 0 ms.
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    ChildProcess child(argv, environment);
    ChildResult result;
    if (!child.started())
        return result;
    for (const PacedLine& line : lines) {
        // The result is dropped: if too few lines came in the time left, the input line is written
        // all the same.
        child.read_lines(line.after_lines, left());
        // A write to a program that has ended fails; its output tells what happened.
        if (!child.write_input(line.input, left()))
            break;
    }
    child.close_input();
    result.output = child.read_lines(SIZE_MAX, left());
    result.exit_code = child.wait_exit(left());
    result.signal = child.end_signal();
    return result;
}

}  // namespace hfgate::testing
