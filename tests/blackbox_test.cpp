// The built programs run as the parent application runs them: command lines in, event
// lines out, compared byte for byte together with the exit code.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"

namespace hfgate {
namespace {

using testing::ChildResult;
using testing::run_child;

struct Conversation {
    const char* name;
    std::string input;
    std::string output;
    int exit_code;
};

const std::string kReady = "{\"event\":\"ready\"}\n";

std::vector<Conversation> conversations() {
    return {
        {"status", "{\"cmd\":\"status\"}\n",
         kReady + "{\"address\":\"\",\"connected\":false,\"event\":\"status\"}\n", 0},
        {"end_of_input_at_once", "", kReady, 0},
        {"crlf_lines_and_blank_lines",
         "{\"cmd\":\"status\"}\r\n\r\n \t\r\n{\"cmd\":\"hangup\"}\r\n",
         kReady + "{\"address\":\"\",\"connected\":false,\"event\":\"status\"}\n"
                  "{\"event\":\"error\",\"message\":\"not_connected\",\"stage\":\"hangup\"}\n",
         0},
        {"protocol_errors",
         "nonsense\n{\"cmd\":5}\n{\"cmd\":\"LIST\"}\n[]\n\xEF\xBB\xBF{\"cmd\":\"status\"}\n",
         kReady +
             "{\"event\":\"error\",\"message\":\"不正なJSONです: "
             "nonsense\",\"stage\":\"protocol\"}\n"
             "{\"event\":\"error\",\"message\":\"不正なJSONです: "
             "{\\\"cmd\\\":5}\",\"stage\":\"protocol\"}\n"
             "{\"event\":\"error\",\"message\":\"不明なコマンドです: "
             "LIST\",\"stage\":\"protocol\"}\n"
             "{\"event\":\"error\",\"message\":\"不正なJSONです: []\",\"stage\":\"protocol\"}\n"
             "{\"event\":\"error\",\"message\":\"不正なJSONです: "
             "\xEF\xBB\xBF{\\\"cmd\\\":\\\"status\\\"}\",\"stage\":\"protocol\"}\n",
         0},
        {"argument_errors", "{\"cmd\":\"connect\",\"address\":\"\"}\n{\"cmd\":\"call\"}\n",
         kReady + "{\"event\":\"error\",\"message\":\"addressが指定されていません\",\"stage\":"
                  "\"connect\"}\n"
                  "{\"event\":\"error\",\"message\":\"numberが指定されていません\",\"stage\":"
                  "\"call\"}\n",
         0},
        {"link_commands_without_a_phone",
         "{\"cmd\":\"disconnect\"}\n{\"cmd\":\"answer\"}\n{\"cmd\":\"hangup\"}\n"
         "{\"cmd\":\"call\",\"number\":\"117\"}\n",
         kReady + "{\"event\":\"disconnected\"}\n"
                  "{\"event\":\"error\",\"message\":\"not_connected\",\"stage\":\"answer\"}\n"
                  "{\"event\":\"error\",\"message\":\"not_connected\",\"stage\":\"hangup\"}\n"
                  "{\"event\":\"error\",\"message\":\"not_connected\",\"stage\":\"call\"}\n",
         0},
        {"quit_ends_at_once", "{\"cmd\":\"quit\"}\n{\"cmd\":\"status\"}\n", kReady, 0},
        {"line_that_is_not_utf8_ends_the_loop",
         "{\"cmd\":\"disconnect\"}\n{\"cmd\":\"\xFF\"}\n{\"cmd\":\"status\"}\n",
         kReady + "{\"event\":\"disconnected\"}\n", 0},
        {"last_line_without_line_feed", "{\"cmd\":\"status\"}",
         kReady + "{\"address\":\"\",\"connected\":false,\"event\":\"status\"}\n", 0},
    };
}

void expect_conversation(const std::vector<std::string>& program, const Conversation& c,
                         const std::map<std::string, std::string>& environment = {}) {
    const ChildResult result = run_child(program, c.input, environment);
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
}

TEST(LinuxProgram, AnswersAsAParentExpects) {
    for (const Conversation& c : conversations()) expect_conversation({HFGATE_LINUX_EXE}, c);
}

// The simulated world of the Linux program: the phones it remembers and their SDP records.
TEST(LinuxProgram, ListsTheRememberedPhones) {
    expect_conversation(
        {HFGATE_LINUX_EXE},
        {"list", "{\"cmd\":\"list\"}\n",
         kReady + R"({"devices":[{"address":"a0-b1-c2-d3-e4-f5","authenticated":true,)"
                  R"("connected":false,"hfp":true,"name":"Simulated phone"},)"
                  R"({"address":"11-22-33-44-55-66","authenticated":true,"connected":false,)"
                  R"("hfp":false,"name":"Old phone"}],"event":"list"})"
                  "\n",
         0});
}

// hfgate.exe under Wine. Wine's Bluetooth support aborts in the device search, so only
// start-up, the command loop and the link commands without a phone are run here.
class WindowsProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/hfgate-wine-XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            prefix_ = folder;
    }
    static void TearDownTestSuite() {
        if (!prefix_.empty()) {
            run_child({"wineserver", "-k"}, "", environment());
            run_child({"rm", "-rf", prefix_}, "");
        }
    }
    static std::map<std::string, std::string> environment() {
        return {{"WINEPREFIX", prefix_},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    }
    void SetUp() override {
        if (std::string(HFGATE_WINDOWS_EXE).empty())
            GTEST_SKIP() << "no hfgate.exe given";
        ASSERT_FALSE(prefix_.empty());
    }

    static std::string prefix_;
};

std::string WindowsProgram::prefix_;

TEST_F(WindowsProgram, AnswersAsAParentExpects) {
    for (const Conversation& c : conversations()) {
        expect_conversation({"wine", HFGATE_WINDOWS_EXE}, c, environment());
    }
}

}  // namespace
}  // namespace hfgate
