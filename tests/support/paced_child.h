// Runs a program as a parent that waits for answers: each input line is written only once
// the program has written a given number of lines, so events of background threads are
// seen before the input ends.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace hfgate::testing {

struct PacedLine {
    std::size_t after_lines;  // output lines to wait for (bounded) before writing
    std::string input;        // the line, with its line end
};

// Writes the lines in order, then closes standard input and reads the output to its end.
ChildResult run_paced_child(const std::vector<std::string>& argv,
                            const std::vector<PacedLine>& lines,
                            const std::map<std::string, std::string>& environment = {},
                            std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace hfgate::testing
