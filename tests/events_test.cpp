/*
 * Sends events through the emitters and compares what reaches standard output with the exact text
 * expected. An OutputCapture has to exist before the lines it is to hold are emitted, and
 * wait_for_lines comes before the captured text is read. The last test sets the standard output
 * handle itself and puts it back to 1 before it captures again.
 */
#include "events/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using testing::OutputCapture;

// Several events get their members in another order than the one expected, such as value before
// name; the output must be sorted by key. An empty devices list must still appear, as [].
TEST(EventLine, KeysInByteOrderWhateverTheBuildOrder) {
    OutputCapture out;
    emit(make_event("ready"));
    emit_error("call", "not_connected");
    emit(make_event("status").boolean("connected", false).text("address", ""));
    emit(make_event("list").objects("devices", {}));
    emit(make_event("connected").boolean("already", true).text("address", "a0-b1-c2-d3-e4-f5"));
    emit(make_event("indicator").integer("value", -1).text("name", "call"));
    emit(make_event("indicator").integer("value", 0).text("name", "call"));
    std::vector<JsonObject> devices;
    devices.push_back(std::move(JsonObject()
                                    .text("name", "p")
                                    .boolean("hfp", true)
                                    .boolean("connected", false)
                                    .boolean("authenticated", true)
                                    .text("address", "a0-b1-c2-d3-e4-f5")));
    emit(make_event("list").objects("devices", std::move(devices)));
    ASSERT_TRUE(out.wait_for_lines(8));
    EXPECT_THAT(
        out.lines(),
        ElementsAre(
            R"({"event":"ready"})", R"({"event":"error","message":"not_connected","stage":"call"})",
            R"({"address":"","connected":false,"event":"status"})",
            R"({"devices":[],"event":"list"})",
            R"({"address":"a0-b1-c2-d3-e4-f5","already":true,"event":"connected"})",
            R"({"event":"indicator","name":"call","value":-1})",
            R"({"event":"indicator","name":"call","value":0})",
            R"({"devices":[{"address":"a0-b1-c2-d3-e4-f5","authenticated":true,"connected":false,"hfp":true,"name":"p"}],"event":"list"})"));
    // The strings from lines() carry no line feed, so the raw bytes are checked too: 17 characters
    // of JSON plus one line feed make 18.
    EXPECT_EQ(out.bytes().substr(0, 18), "{\"event\":\"ready\"}\n");
}

TEST(EventLine, EscapesOnlyWhatJsonRequires) {
    OutputCapture out;
    // Control characters are appended one char at a time because a NUL inside the literal would
    // end the string there. 0x7f, the slash and the Japanese text must come out unescaped.
    emit_log(std::string("q\"b\\t\tr\r\n\b\f") + '\x01' + '\x1b' + '\x1f' + '\x00' +
             "\x7f/SLC確立タイムアウト");
    ASSERT_TRUE(out.wait_for_lines(1));
    EXPECT_EQ(out.bytes(),
              "{\"event\":\"log\",\"message\":\"q\\\"b\\\\t\\tr\\r\\n\\b\\f\\u0001\\u001b\\u001f"
              "\\u0000\x7f/SLC確立タイムアウト\"}\n");
}

TEST(EventLine, ConcurrentWritersNeverMixTheirLines) {
    OutputCapture out;
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            // Letter and length both depend on the thread, from 300 times 'a' to 307 times 'h', so
            // a piece of another thread's line shows up as a wrong letter.
            const std::string filler(300 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kEach; ++i) emit_log(filler);
        });
    }
    for (std::thread& writer : writers) writer.join();
    ASSERT_TRUE(out.wait_for_lines(kThreads * kEach));
    const std::string prefix = R"({"event":"log","message":")";
    for (const std::string& line : out.lines()) {
        // Keeps the unsigned subtraction below from wrapping. The prefix has 26 characters and the
        // tail 2, so a line of 328 gives a length of 300.
        ASSERT_GT(line.size(), prefix.size() + 2);
        const std::size_t length = line.size() - prefix.size() - 2;
        const char letter = line[prefix.size()];
        EXPECT_EQ(line, prefix + std::string(length, letter) + "\"}");
    }
}

TEST(EventLine, ClosedOrMissingOutputIsIgnored) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The read end is already closed, so a write to this pipe cannot succeed; emitting must still
    // return normally.
    standin::set_std_handle(STD_OUTPUT_HANDLE, fds[1]);
    emit_log("nobody reads this");
    emit(make_event("ready"));
    standin::set_std_handle(STD_OUTPUT_HANDLE, -1);
    emit_log("no handle at all");
    // Restored before fds[1] is closed, so that the handle never names a closed descriptor.
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    ::close(fds[1]);
    OutputCapture out;
    // The capture must hold this line alone: output works again, and nothing from the failed
    // writes turns up late.
    emit(make_event("ready"));
    ASSERT_TRUE(out.wait_for_lines(1));
    EXPECT_EQ(out.bytes(), "{\"event\":\"ready\"}\n");
}

}  // namespace
}  // namespace hfgate
