// Standard input as a parent might write it, or garble it: the bytes go through the line
// reader and the command loop, with actions that only record their call and log their
// argument. Judged line by line against an outcome worked out apart from the program's
// parser and its JSON library (by the tests' own JSON recogniser), and as a whole by the
// event line check.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "allocation_balance.h"
#include "events/events.h"
#include "fuzz_fault.h"
#include "main/command_loop.h"
#include "main/line_reader.h"
#include "memory_file.h"
#include "standin/world.h"
#include "support/json_recogniser.h"

namespace hfgate::fuzzing {
namespace {

using Json = nlohmann::json;

// Runs each input through LineReader and handle_command_line and compares every step with a model
// built here. expected_lines predicts the lines, and expected_outcome the action called, the
// events written and whether the loop quits; Recorder supplies the actions and keeps the real
// calls. Both standard handles lead to memory files that LLVMFuzzerInitialize connects once and
// run resets at its start, so the events of one line are the bytes added since the line before.
// The first difference aborts through fuzz_fault.
constexpr std::size_t kMaxDepth = 127;

struct Recorder {
    std::vector<std::string> calls;

    // The returned function keeps a pointer to this Recorder, so the Recorder must outlive the
    // CommandActions made from it.
    std::function<void()> plain(const char* name) {
        return [this, name] {
            calls.push_back(name);
            emit_log(name);
        };
    }
    // The call is kept with its name but only the argument is logged: connect with "x" records
    // "connect:x" and logs "x".
    std::function<void(const std::string&)> with_text(const char* name) {
        return [this, name](const std::string& text) {
            calls.push_back(std::string(name) + ":" + text);
            emit_log(text);
        };
    }
    CommandActions actions() {
        CommandActions a;
        a.list = plain("list");
        a.scan = plain("scan");
        a.scan_stop = plain("scan_stop");
        a.connect = with_text("connect");
        a.call = with_text("call");
        a.status = plain("status");
        a.disconnect = plain("disconnect");
        a.answer = plain("answer");
        a.hangup = plain("hangup");
        return a;
    }
};

// The lines the reader must hand over: cut after each line feed, the feed and a carriage
// return right before it removed; the first piece that is not UTF-8 ends the input.
std::vector<std::string> expected_lines(std::string_view input) {
    std::vector<std::string> lines;
    for (const std::string_view piece : testing::stream_lines(input)) {
        if (!testing::is_well_formed_utf8(piece))
            break;
        std::string line(piece);
        // A last piece without a line feed keeps its carriage return; with one, "a\r\r\n" loses a
        // single return and becomes "a\r".
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

struct Character {
    char32_t code;
    std::size_t begin, length;
};

// The characters of well-formed UTF-8.
std::vector<Character> characters(std::string_view text) {
    std::vector<Character> result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // E3 80 80 thus starts at 3 and grows through 0xC0 to 0x3000. The text must be well
        // formed, as the loop below reads the continuation bytes without a bounds check.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back({code, i, length});
        i += length;
    }
    return result;
}

// Works on whole characters, since white space such as U+3000 takes three bytes. The result is a
// view into the line's bytes and must not outlive them.
std::string_view trimmed(std::string_view line) {
    const std::vector<Character> chars = characters(line);
    std::size_t first = 0, last = chars.size();
    while (first < last && is_white_space(chars[first].code)) ++first;
    while (last > first && is_white_space(chars[last - 1].code)) --last;
    if (first == last)
        return {};
    return line.substr(chars[first].begin,
                       chars[last - 1].begin + chars[last - 1].length - chars[first].begin);
}

std::optional<std::string> text_member(const testing::JsonShape& shape, const char* key) {
    const auto found = shape.members.find(key);
    if (found == shape.members.end())
        return std::nullopt;
    return found->second;
}

Json error_event(std::string_view stage, std::string_view message) {
    return {{"event", "error"}, {"message", message}, {"stage", stage}};
}

Json log_event(std::string_view message) {
    return {{"event", "log"}, {"message", message}};
}

// The default value means that nothing happens, which is what a blank line must give.
struct Expected {
    bool quit = false;
    std::vector<std::string> calls;
    std::vector<Json> events;
};

// What the loop must do with one line, from a plain reading of the command rules.
Expected expected_outcome(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.empty())
        return {};
    const std::optional<testing::JsonShape> shape = testing::recognise_json(text);
    // Valid JSON is not enough: a value that is no object, one with a depth above 127, or one for
    // which text_member gives no "cmd" leads to the same protocol error as broken JSON, quoting
    // the trimmed text.
    const std::optional<std::string> name = shape && shape->object && shape->depth <= kMaxDepth
                                                ? text_member(*shape, "cmd")
                                                : std::nullopt;
    if (!name)
        return {false, {}, {error_event("protocol", "不正なJSONです: " + std::string(text))}};
    static const std::vector<std::string> plain = {"list",       "scan",   "scan_stop", "status",
                                                   "disconnect", "answer", "hangup"};
    if (*name == "quit")
        return {true, {}, {}};
    if (std::find(plain.begin(), plain.end(), *name) != plain.end())
        return {false, {*name}, {log_event(*name)}};
    if (*name == "connect" || *name == "call") {
        const std::optional<std::string> argument =
            text_member(*shape, *name == "connect" ? "address" : "number");
        if (argument && !argument->empty())
            return {false, {*name + ":" + *argument}, {log_event(*argument)}};
        if (*name == "connect")
            return {false, {}, {error_event("connect", "addressが指定されていません")}};
        return {false, {}, {error_event("call", "numberが指定されていません")}};
    }
    return {false, {}, {error_event("protocol", "不明なコマンドです: " + *name)}};
}

std::vector<Json> parsed_events(std::string_view bytes) {
    std::vector<Json> events;
    // Parsing without exceptions turns a bad line into a discarded value, which equals no expected
    // event, so it shows up as a difference in run.
    for (const std::string_view line : testing::stream_lines(bytes))
        events.push_back(Json::parse(line.begin(), line.end(), nullptr, false));
    return events;
}

MemoryFile& input_file() {
    static MemoryFile file;
    return file;
}

MemoryFile& output_file() {
    static MemoryFile file;
    return file;
}

void run(std::string_view input) {
    input_file().reset(input);
    output_file().reset();
    Recorder recorder;
    const CommandActions actions = recorder.actions();
    LineReader reader(GetStdHandle(STD_INPUT_HANDLE));
    std::size_t written = 0;
    for (const std::string& expected_line : expected_lines(input)) {
        const std::optional<std::string> line = reader.next_line();
        if (!line || *line != expected_line)
            fuzz_fault("the reader gave another line", line.value_or("(none)"));
        recorder.calls.clear();
        const LineOutcome outcome = handle_command_line(*line, actions);
        // Reads from where the last line's output ended, so events are charged to the line that
        // caused them.
        const std::string output = output_file().bytes_from(written);
        written += output.size();
        require_event_stream(output);
        const Expected expected = expected_outcome(*line);
        if ((outcome == LineOutcome::quit) != expected.quit)
            fuzz_fault("quit where none was due, or none where it was", *line);
        if (recorder.calls != expected.calls)
            fuzz_fault("the actions run differ from the command", *line);
        if (parsed_events(output) != expected.events)
            fuzz_fault("the events differ from the command", *line + "\n" + output);
        // Nothing after a quit is read, so the end check below is skipped as well.
        if (expected.quit)
            return;
    }
    // Reached at the end of the input or at the first piece that is not UTF-8; in both cases the
    // reader must give nothing more, even if well-formed lines follow the bad one.
    if (reader.next_line())
        fuzz_fault("the reader gave a line after the input ended");
}

}  // namespace
}  // namespace hfgate::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    standin::set_std_handle(STD_INPUT_HANDLE, hfgate::fuzzing::input_file().fd());
    standin::set_std_handle(STD_OUTPUT_HANDLE, hfgate::fuzzing::output_file().fd());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // May call run twice on one input, so run has to start from emptied files and a new Recorder
    // and reader.
    hfgate::fuzzing::run_leaving_nothing([input] { hfgate::fuzzing::run(input); });
    return 0;
}
