// Start-up and the command loop on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace hfgate {

// The actions of the ten commands. connect and call get their argument text unchanged.
struct CommandActions {
    std::function<void()> list;
    std::function<void()> scan;
    std::function<void()> scan_stop;
    std::function<void(const std::string&)> connect;
    std::function<void(const std::string&)> call;
    std::function<void()> status;
    std::function<void()> disconnect;
    std::function<void()> answer;
    std::function<void()> hangup;
};

enum class LineOutcome { next, quit };

// Handles one input line without its line end: trims it, parses it, reports unusable lines
// and missing arguments, and runs the command's action.
LineOutcome handle_command_line(std::string_view line, const CommandActions& actions);

// Starts COM and Windows Sockets, writes "ready" and runs the command loop on standard
// input. Returns the process's exit code: 0 at the end of input, on a failed read and on
// "quit"; 1 when Windows Sockets cannot be started.
int run_program(const CommandActions& actions);

}  // namespace hfgate
