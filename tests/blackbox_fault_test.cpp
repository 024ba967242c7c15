// The Linux hfgate when its parent misbehaves with the pipes: the output closed while events
// flow, the input ended in the middle of a line.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"
#include "support/event_line_check.h"
#include "support/watchdog.h"

namespace hfgate {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Watchdog;

const std::string kReady = "{\"event\":\"ready\"}\n";

// Far more than a pipe holds, so the writes only finish if the program keeps reading.
std::string many_commands(std::size_t rounds) {
    std::string input;
    for (std::size_t i = 0; i < rounds; ++i) {
        input += "{\"cmd\":\"status\"}\n{\"cmd\":\"disconnect\"}\n{\"cmd\":\"hangup\"}\n";
        input += "{\"cmd\":\"call\",\"number\":\"117\"}\nnot json " + std::to_string(i) + "\n";
    }
    return input;
}

TEST(ParentClosesTheOutput, TheProgramReadsOnAndEndsWithZero) {
    Watchdog watchdog(90s, "a run with the output closed");
    ChildProcess child({HFGATE_LINUX_EXE});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.read_lines(1, 30s), kReady);
    // About as many events as the output pipe holds: the program is still writing when it closes.
    ASSERT_TRUE(child.write_input(many_commands(200), 30s));
    child.close_output();
    EXPECT_TRUE(child.write_input(many_commands(4000), 60s))
        << "the program stopped reading once its output was closed";
    child.close_input();
    EXPECT_EQ(child.wait_exit(30s), 0);
}

TEST(ParentEndsTheInputMidLine, TheLastPieceIsStillHandled) {
    struct Case {
        const char* name;
        std::string before;  // whole lines and the start of the last one
        std::string rest;    // written after the program answered the whole lines
        std::string output;  // after "ready"
    };
    const std::string status = "{\"address\":\"\",\"connected\":false,\"event\":\"status\"}\n";
    const Case cases[] = {
        {"line_finished_without_feed", "{\"cmd\":\"status\"}\n{\"cmd\":\"disco", "nnect\"}",
         status + "{\"event\":\"disconnected\"}\n"},
        {"line_left_cut", "{\"cmd\":\"status\"}\n{\"cmd\":\"disc", "",
         status + "{\"event\":\"error\",\"message\":\"不正なJSONです: {\\\"cmd\\\":\\\"disc\","
                  "\"stage\":\"protocol\"}\n"},
        {"cut_inside_a_character", "{\"cmd\":\"status\"}\n{\"cmd\":\"call\",\"number\":\"\xE3",
         "\x81", status},
        {"carriage_return_without_feed", "{\"cmd\":\"status\"}\n{\"cmd\":\"status\"}", "\r",
         status + status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(60s, c.name);
        ChildProcess child({HFGATE_LINUX_EXE});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.write_input(c.before, 10s));
        // The program has answered the whole lines and now waits inside the last one.
        ASSERT_EQ(child.read_lines(2, 30s), kReady + status);
        ASSERT_TRUE(child.write_input(c.rest, 10s));
        child.close_input();
        const std::string output = child.read_lines(100, 30s);
        EXPECT_EQ(output, kReady + c.output);
        EXPECT_EQ(testing::event_stream_fault(output), "");
        EXPECT_EQ(child.wait_exit(30s), 0);
    }
}

}  // namespace
}  // namespace hfgate
