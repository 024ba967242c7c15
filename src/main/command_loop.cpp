/*
 * Reads commands line by line and runs them one at a time on the calling thread. run_program
 * starts the platform, announces "ready" and passes each line to handle_command_line, which parses
 * it and picks the matching action. An unusable line produces an error event and the loop goes on;
 * only "quit" or the end of the lines stops it.
 */
#include "main/command_loop.h"

#include <mutex>

#include "common/text.h"
#include "events/events.h"
#include "main/command_line.h"
#include "main/line_reader.h"
#include "win/platform.h"

namespace hfgate {
namespace {

// Taken by run_program after "ready" and held until it returns, so two loops can't read input at
// once.
std::mutex input_lock;

// An empty text counts as missing: {"cmd":"call","number":""} gets the same error as a call
// without a number.
bool usable_argument(const std::optional<std::string>& argument) {
    return argument && !argument->empty();
}

// Runs the named command; false when the name is none of the ten.
bool run_command(const Command& command, const CommandActions& actions) {
    const std::string& name = command.name;
    if (name == "list") {
        actions.list();
    } else if (name == "scan") {
        actions.scan();
    } else if (name == "scan_stop") {
        actions.scan_stop();
    } else if (name == "connect") {
        if (usable_argument(command.address)) {
            actions.connect(*command.address);
        } else {
            emit_error("connect", "addressが指定されていません");
        }
    } else if (name == "call") {
        if (usable_argument(command.number)) {
            actions.call(*command.number);
        } else {
            emit_error("call", "numberが指定されていません");
        }
    } else if (name == "status") {
        actions.status();
    } else if (name == "disconnect") {
        actions.disconnect();
    } else if (name == "answer") {
        actions.answer();
    } else if (name == "hangup") {
        actions.hangup();
    } else {
        return false;
    }
    return true;
}

}  // namespace

LineOutcome handle_command_line(std::string_view line, const CommandActions& actions) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty())
        return LineOutcome::next;
    const std::optional<Command> command = parse_command(trimmed);
    if (!command) {
        emit_error("protocol", "不正なJSONです: " + std::string(trimmed));
        return LineOutcome::next;
    }
    // Checked before run_command, which doesn't know "quit" and would have it reported as unknown.
    if (command->name == "quit")
        return LineOutcome::quit;
    if (!run_command(*command, actions)) {
        emit_error("protocol", "不明なコマンドです: " + command->name);
    }
    return LineOutcome::next;
}

int run_program(const CommandActions& actions) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WSADATA data{};
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    // WSAStartup returns its error code directly; WSAGetLastError can't be used when it fails.
    if (started != 0) {
        emit_error("startup", "WSAStartup失敗 WSAエラー " + std::to_string(started));
        return 1;
    }
    emit(make_event("ready"));
    std::lock_guard<std::mutex> hold(input_lock);
    LineReader reader(GetStdHandle(STD_INPUT_HANDLE));
    // A blank line is still a present value, so it doesn't end the loop.
    while (const std::optional<std::string> line = reader.next_line()) {
        if (handle_command_line(*line, actions) == LineOutcome::quit)
            break;
    }
    return 0;
}

}  // namespace hfgate
