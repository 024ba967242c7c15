/*
 * Checks the way from a line of input to an action or an error event, first through
 * handle_command_line alone and then through run_program with a pipe as standard input.
 * RecordingActions stands in for the real actions and notes each call, while OutputCapture
 * collects the event lines, so a test can compare both sides. The captured output is read after
 * finish(). The program tests set simulated Windows state that is shared by the process, so each
 * of them calls reset_world before it starts.
 */
#include "main/command_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::OutputCapture;
using namespace std::string_literals;

// Actions that only note what was asked of them.
struct RecordingActions {
    std::vector<std::string> calls;
    // The lambdas capture this, so the recorder must outlive the returned actions and stay where
    // it is. Arguments are appended after a colon, which makes an altered or trimmed argument show
    // in the comparison.
    CommandActions actions() {
        CommandActions a;
        a.list = [this] { calls.push_back("list"); };
        a.scan = [this] { calls.push_back("scan"); };
        a.scan_stop = [this] { calls.push_back("scan_stop"); };
        a.connect = [this](const std::string& address) { calls.push_back("connect:" + address); };
        a.call = [this](const std::string& number) { calls.push_back("call:" + number); };
        a.status = [this] { calls.push_back("status"); };
        a.disconnect = [this] { calls.push_back("disconnect"); };
        a.answer = [this] { calls.push_back("answer"); };
        a.hangup = [this] { calls.push_back("hangup"); };
        return a;
    }
};

TEST(CommandLine, RunsEachCommandWithItsArgumentUnchanged) {
    OutputCapture out;
    RecordingActions recorder;
    const CommandActions actions = recorder.actions();
    // The address of one blank and the number with a blank inside must arrive as they are.
    // "status" ignores its unusable "number", and blanks around the object do no harm.
    const char* const lines[] = {
        R"({"cmd":"list"})",
        R"({"cmd":"scan"})",
        R"({"cmd":"scan_stop"})",
        R"({"cmd":"connect","address":" "})",
        R"({"cmd":"call","number":"090 1234"})",
        R"({"cmd":"status","number":[1,[2]]})",
        R"({"cmd":"disconnect"})",
        R"({"cmd":"answer"})",
        R"(  {"cmd":"hangup"}  )",
    };
    for (const char* line : lines) EXPECT_EQ(handle_command_line(line, actions), LineOutcome::next);
    EXPECT_EQ(handle_command_line(R"({"cmd":"quit"})", actions), LineOutcome::quit);
    EXPECT_THAT(recorder.calls,
                ElementsAre("list", "scan", "scan_stop", "connect: ", "call:090 1234", "status",
                            "disconnect", "answer", "hangup"));
    out.finish();
    // A command that succeeds writes nothing of its own here; events are left to the actions.
    EXPECT_THAT(out.lines(), IsEmpty());
}

TEST(CommandLine, ReportsUnusableLinesAndMissingArguments) {
    struct Case {
        std::string line;
        std::string event;  // empty: no event at all
    };
    const Case cases[] = {
        {"", ""},
        {" \t ", ""},
        {"\xE3\x80\x80", ""},
        {"{}", R"({"event":"error","message":"不正なJSONです: {}","stage":"protocol"})"},
        {R"( {"cmd":5} )",
         R"({"event":"error","message":"不正なJSONです: {\"cmd\":5}","stage":"protocol"})"},
        {"\xEF\xBB\xBF{\"cmd\":\"list\"}",
         "{\"event\":\"error\",\"message\":\"不正なJSONです: "
         "\xEF\xBB\xBF{\\\"cmd\\\":\\\"list\\\"}\",\"stage\":\"protocol\"}"},
        {"{\"cmd\":\"quit\"}\0x"s,
         R"({"event":"error","message":"不正なJSONです: {\"cmd\":\"quit\"}\u0000x","stage":"protocol"})"},
        {"{\"cmd\":\"call\",\"number\":\"117\"}\0{\"cmd\":"s,
         R"({"event":"error","message":"不正なJSONです: {\"cmd\":\"call\",\"number\":\"117\"}\u0000{\"cmd\":","stage":"protocol"})"},
        {R"({"cmd":"LIST"})",
         R"({"event":"error","message":"不明なコマンドです: LIST","stage":"protocol"})"},
        {R"({"cmd":""})",
         R"({"event":"error","message":"不明なコマンドです: ","stage":"protocol"})"},
        {R"({"cmd":" list"})",
         R"({"event":"error","message":"不明なコマンドです:  list","stage":"protocol"})"},
        {R"({"cmd":"connect"})",
         R"({"event":"error","message":"addressが指定されていません","stage":"connect"})"},
        {R"({"cmd":"connect","address":""})",
         R"({"event":"error","message":"addressが指定されていません","stage":"connect"})"},
        {R"({"cmd":"connect","address":5})",
         R"({"event":"error","message":"addressが指定されていません","stage":"connect"})"},
        {R"({"cmd":"connect","address":null})",
         R"({"event":"error","message":"addressが指定されていません","stage":"connect"})"},
        {R"({"cmd":"call","number":""})",
         R"({"event":"error","message":"numberが指定されていません","stage":"call"})"},
        {R"({"cmd":"call","address":"1"})",
         R"({"event":"error","message":"numberが指定されていません","stage":"call"})"},
    };
    for (const Case& c : cases) {
        OutputCapture out;
        RecordingActions recorder;
        // An error does not end the loop; the outcome is still next.
        EXPECT_EQ(handle_command_line(c.line, recorder.actions()), LineOutcome::next);
        EXPECT_THAT(recorder.calls, IsEmpty()) << c.line;
        out.finish();
        if (c.event.empty()) {
            // The raw bytes are compared, so even a lone line break would be noticed.
            EXPECT_EQ(out.bytes(), "") << c.line;
        } else {
            EXPECT_THAT(out.lines(), ElementsAre(c.event)) << c.line;
        }
    }
}

// Runs the whole program on the given standard input and gives its output and exit code.
struct ProgramRun {
    std::vector<std::string> lines;
    int exit_code;
};

ProgramRun run_with_input(const std::string& input, const CommandActions& actions) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Writing from a second thread lets run_program read while the input is still being sent.
    // Closing the write end afterwards is what gives the program its end of input.
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
    });
    OutputCapture out;
    standin::set_std_handle(STD_INPUT_HANDLE, fds[0]);
    const int code = run_program(actions);
    standin::set_std_handle(STD_INPUT_HANDLE, 0);
    // The writer is joined before the read end closes, because the program may stop early at
    // "quit" or a failed start, and a write to a pipe without a reader would fail. Input left
    // unread must therefore fit into the pipe, or this join would wait forever.
    writer.join();
    ::close(fds[0]);
    out.finish();
    return {out.lines(), code};
}

TEST(Program, StartsCommunicationsThenReadsUntilTheEnd) {
    standin::reset_world();
    RecordingActions recorder;
    // The input mixes a CRLF ending, an empty line, a plain LF and a last line with no ending at
    // all; "list" must still run from that last one.
    const ProgramRun run = run_with_input(
        "{\"cmd\":\"status\"}\r\n\n{\"cmd\":\"x\"}\n{\"cmd\":\"list\"}", recorder.actions());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_THAT(
        run.lines,
        ElementsAre(R"({"event":"ready"})",
                    R"({"event":"error","message":"不明なコマンドです: x","stage":"protocol"})"));
    EXPECT_THAT(recorder.calls, ElementsAre("status", "list"));
    EXPECT_EQ(standin::co_initialize_calls(), 1);
    EXPECT_EQ(standin::call_log().calls().front(), "WSAStartup(514)");
}

TEST(Program, EndsAtQuitAndAtALineThatIsNotUtf8) {
    standin::reset_world();
    RecordingActions recorder;
    ProgramRun run =
        run_with_input("{\"cmd\":\"quit\"}\n{\"cmd\":\"status\"}\n", recorder.actions());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_THAT(recorder.calls, IsEmpty());
    // The line with the byte 0xFF ends the program with code 0 and without an error event, so
    // "status" before it has run and "list" behind it never does.
    run = run_with_input("{\"cmd\":\"status\"}\n{\"cmd\":\"\xFF\"}\n{\"cmd\":\"list\"}\n",
                         recorder.actions());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_THAT(run.lines, ElementsAre(R"({"event":"ready"})"));
    EXPECT_THAT(recorder.calls, ElementsAre("status"));
}

TEST(Program, FailedWindowsSocketsStartEndsWithCodeOne) {
    standin::reset_world();
    standin::set_wsa_startup_result(10091);
    RecordingActions recorder;
    const ProgramRun run = run_with_input("{\"cmd\":\"status\"}\n", recorder.actions());
    // The failure is taken back before the checks, so that it cannot reach a later test.
    standin::reset_world();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(
        run.lines,
        ElementsAre(
            R"({"event":"error","message":"WSAStartup失敗 WSAエラー 10091","stage":"startup"})"));
    // The waiting "status" is not run, and no "ready" was written either.
    EXPECT_THAT(recorder.calls, IsEmpty());
}

}  // namespace
}  // namespace hfgate
