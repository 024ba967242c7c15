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
