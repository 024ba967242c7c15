// The event writers under load: many threads writing at once while the parent reads, and a
// parent that has closed its end of the pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <thread>
#include <vector>

#include "events/events.h"
#include "main/command_loop.h"
#include "standin/world.h"
#include "support/event_line_check.h"
#include "support/output_capture.h"
#include "support/watchdog.h"

namespace hfgate {
namespace {

using namespace std::chrono_literals;
using testing::OutputCapture;
using testing::Watchdog;

constexpr int kWriters = 16;
constexpr int kEventsPerWriter = 10000;

// Texts that need every kind of escape, non-ASCII ones, and now and then a long one.
std::string payload(int sequence) {
    switch (sequence % 4) {
        case 0:
            return "plain";
        case 1:
            return "\"\\\t\r\n\b\f\x01\x1f/\x7f";
        case 2:
            return "SLC確立タイムアウト";
        default:
            return sequence % 1000 == 3 ? std::string(5000, 'x') : "";
    }
}

// Writer w's event number n: a log or an indicator, both naming the writer and the number.
void emit_numbered(int writer, int sequence) {
    const std::string name = "w" + std::to_string(writer);
    if (sequence % 2 == 0) {
        emit_log(name + " " + std::to_string(sequence) + " " + payload(sequence));
    } else {
        emit(make_event("indicator").text("name", name).integer("value", sequence));
    }
}

// The writer and number that a line of emit_numbered names.
std::pair<int, int> writer_and_number(const std::string& line) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] == "indicator")
        return {std::stoi(event["name"].get<std::string>().substr(1)), event["value"].get<int>()};
    const std::string message = event["message"];
    const std::size_t blank = message.find(' ');
    return {std::stoi(message.substr(1, blank - 1)), std::stoi(message.substr(blank + 1))};
}

TEST(EventStress, SixteenWritersGiveWholeLinesInEachWritersOrder) {
    Watchdog watchdog(240s, "16 writers of 10000 events each");
    OutputCapture out;
    // Short writes, as a busy pipe may make them: each line takes several, and only the
    // output lock keeps another line from coming between them.
    standin::set_write_limit(64);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int n = 0; n < kEventsPerWriter; ++n) emit_numbered(w, n);
        });
    }
    for (std::thread& writer : writers) writer.join();
    standin::set_write_limit(0);
    out.finish();
    const std::string bytes = out.bytes();
    ASSERT_EQ(testing::event_stream_fault(bytes), "");
    const std::vector<std::string> lines = out.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kEventsPerWriter));
    std::vector<int> next(kWriters, 0);
    for (const std::string& line : lines) {
        const auto [writer, number] = writer_and_number(line);
        ASSERT_EQ(number, next[writer]) << "writer " << writer << " out of order: " << line;
        ++next[writer];
    }
}

constexpr int kClosedWriters = 4;
constexpr int kClosedEvents = 2000;
constexpr int kCommandRounds = 1000;

// Writers and the command loop at once: each writer emits its numbered events while the
// loop handles rounds of "status" (one event), a line that is no JSON (one error) and
// "call" (none). Gives the actions that ran, in order.
std::vector<std::string> write_and_give_commands() {
    std::vector<std::thread> writers;
    for (int w = 0; w < kClosedWriters; ++w) {
        writers.emplace_back([w] {
            for (int n = 0; n < kClosedEvents; ++n) emit_numbered(w, n);
        });
    }
    std::vector<std::string> ran;
    CommandActions actions;
    actions.status = [&] {
        ran.push_back("status");
        emit(make_event("status").text("address", "").boolean("connected", false));
    };
    actions.call = [&](const std::string& number) { ran.push_back("call:" + number); };
    for (int i = 0; i < kCommandRounds; ++i) {
        EXPECT_EQ(handle_command_line(R"({"cmd":"status"})", actions), LineOutcome::next);
        EXPECT_EQ(handle_command_line("not json", actions), LineOutcome::next);
        EXPECT_EQ(handle_command_line(R"({"cmd":"call","number":"1"})", actions),
                  LineOutcome::next);
    }
    for (std::thread& writer : writers) writer.join();
    return ran;
}

TEST(EventStress, AClosedOutputLosesTheEventsButNothingElse) {
    Watchdog watchdog(120s, "writing to a closed output");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    standin::set_std_handle(STD_OUTPUT_HANDLE, fds[1]);
    const std::vector<std::string> ran = write_and_give_commands();
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    ::close(fds[1]);
    ASSERT_EQ(ran.size(), 2u * kCommandRounds);
    EXPECT_EQ(ran.front(), "status");
    EXPECT_EQ(ran.back(), "call:1");

    // The failed writes left nothing behind: on an output that works, every event of the
    // same load arrives whole.
    OutputCapture out;
    write_and_give_commands();
    out.finish();
    ASSERT_EQ(testing::event_stream_fault(out.bytes()), "");
    EXPECT_EQ(out.lines().size(),
              static_cast<std::size_t>(kClosedWriters * kClosedEvents + 2 * kCommandRounds));
}

}  // namespace
}  // namespace hfgate
