// The built programs run as the parent application runs them: command lines in, event
// lines out, compared byte for byte together with the exit code.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/child_process.h"
#include "support/paced_child.h"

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

std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = output.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(output.substr(begin, end - begin));
    return lines;
}

// The simulated world's discovery, seen through the program: the three devices are found
// right after the watcher starts, and only the two phones are reported. The finds may come
// before the start log, since the watcher is started first.
TEST(LinuxProgram, DiscoversTheNearbyPhonesOfTheSimulatedWorld) {
    const ChildResult result = testing::run_paced_child(
        {HFGATE_LINUX_EXE}, {{1, "{\"cmd\":\"scan\"}\n"}, {4, "{\"cmd\":\"scan_stop\"}\n"}});
    std::vector<std::string> lines = lines_of(result.output);
    ASSERT_EQ(lines.size(), 5u) << result.output;
    EXPECT_EQ(lines.front(), "{\"event\":\"ready\"}");
    EXPECT_EQ(lines.back(), "{\"aborted\":true,\"event\":\"scan_done\"}");
    std::vector<std::string> middle(lines.begin() + 1, lines.end() - 1);
    std::sort(middle.begin(), middle.end());
    EXPECT_EQ(middle, (std::vector<std::string>{
                          "{\"address\":\"12-34-56-78-9a-bc\",\"event\":\"scan_device\",\"name\":"
                          "\"Nearby phone\"}",
                          "{\"address\":\"a0-b1-c2-d3-e4-f5\",\"event\":\"scan_device\",\"name\":"
                          "\"Simulated phone\"}",
                          "{\"event\":\"log\",\"message\":\"スキャン開始\"}"}));
    EXPECT_EQ(result.exit_code, 0);
}

// "quit" during a discovery ends the process at once: no "scan_done", nothing stopped.
TEST(LinuxProgram, QuitDuringADiscoveryWritesNothingMore) {
    const ChildResult result = testing::run_paced_child(
        {HFGATE_LINUX_EXE}, {{1, "{\"cmd\":\"scan\"}\n"}, {4, "{\"cmd\":\"quit\"}\n"}});
    EXPECT_EQ(lines_of(result.output).size(), 4u) << result.output;
    EXPECT_EQ(result.output.find("scan_done"), std::string::npos);
    EXPECT_EQ(result.exit_code, 0);
}

// A parent that sends each command once the answer to the one before has come in full.
struct Exchange {
    std::string command;
    std::vector<std::string> answer;  // the event lines it brings, in order
};

// Runs the exchanges and compares the whole output with the answers after "ready".
void expect_exchanges(const std::vector<Exchange>& exchanges) {
    std::vector<testing::PacedLine> input;
    std::string expected = kReady;
    std::size_t lines_so_far = 1;
    for (const Exchange& exchange : exchanges) {
        input.push_back({lines_so_far, exchange.command + "\n"});
        for (const std::string& line : exchange.answer) expected += line + "\n";
        lines_so_far += exchange.answer.size();
    }
    const ChildResult result = testing::run_paced_child({HFGATE_LINUX_EXE}, input);
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exit_code, 0);
}

std::string log_line(const std::string& message) {
    return R"({"event":"log","message":")" + message + "\"}";
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The set-up conversation with a typical phone of the simulated world, ending in "connected".
std::vector<std::string> service_level_connection(const std::string& address) {
    return {log_line(">> AT+BRSF=36"),
            log_line("<< +BRSF: 871"),
            log_line("<< OK"),
            log_line(">> AT+CIND=?"),
            log_line(R"(<< +CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),)"
                     R"((\"callheld\",(0-2)),(\"signal\",(0-5)),(\"roam\",(0,1)),)"
                     R"((\"battchg\",(0-5)))"),
            log_line("<< OK"),
            log_line(">> AT+CIND?"),
            log_line("<< +CIND: 1,0,0,0,4,0,5"),
            log_line("<< OK"),
            log_line(">> AT+CMER=3,0,0,1"),
            log_line("<< OK"),
            log_line(">> AT+CLIP=1"),
            log_line("<< OK"),
            R"({"address":")" + address + R"(","event":"connected"})"};
}

// Each connect waits its real 3 s after the successful switch-off of Windows' hands-free
// binding, as the program does on Windows.
TEST(LinuxProgram, ConnectsCallsHangsUpAndDisconnectsTheSimulatedPhone) {
    expect_exchanges({
        {R"({"cmd":"connect","address":"A0:B1:C2:D3:E4:F5"})",
         std::vector<std::string>{R"({"address":"a0-b1-c2-d3-e4-f5","event":"connecting"})",
                                  log_line("OS標準ハンズフリーのHFP結び付きを無効化"),
                                  log_line("HFP AGサービス発見: RFCOMMチャネル 3"),
                                  log_line("RFCOMM接続完了。SLC確立を開始")} +
             service_level_connection("a0-b1-c2-d3-e4-f5")},
        {R"({"cmd":"status"})",
         {R"({"address":"a0-b1-c2-d3-e4-f5","connected":true,"event":"status"})"}},
        {R"({"cmd":"call","number":"117"})",
         {log_line(">> ATD117;"), log_line("<< OK"), log_line("<< +CIEV: 3,2"),
          R"({"event":"indicator","name":"callsetup","value":2})", log_line("<< +CIEV: 3,3"),
          R"({"event":"indicator","name":"callsetup","value":3})", log_line("<< +CIEV: 2,1"),
          R"({"event":"indicator","name":"call","value":1})",
          R"({"event":"phone_state","state":"incall"})", log_line("<< +CIEV: 3,0"),
          R"({"event":"indicator","name":"callsetup","value":0})"}},
        {R"({"cmd":"hangup"})",
         {log_line(">> AT+CHUP"), log_line("<< OK"), log_line("<< +CIEV: 2,0"),
          R"({"event":"indicator","name":"call","value":0})",
          R"({"event":"phone_state","state":"idle"})"}},
        {R"({"cmd":"disconnect"})", {R"({"event":"disconnected"})"}},
        {R"({"cmd":"status"})", {R"({"address":"","connected":false,"event":"status"})"}},
    });
}

// The ready link to the simulated phone ends silently when the nearby phone is connected.
TEST(LinuxProgram, PairsTheNearbyPhoneAndRemembersIt) {
    const std::string nearby = R"({"address":"12-34-56-78-9a-bc",)";
    expect_exchanges({
        {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})",
         std::vector<std::string>{R"({"address":"a0-b1-c2-d3-e4-f5","event":"connecting"})",
                                  log_line("OS標準ハンズフリーのHFP結び付きを無効化"),
                                  log_line("HFP AGサービス発見: RFCOMMチャネル 3"),
                                  log_line("RFCOMM接続完了。SLC確立を開始")} +
             service_level_connection("a0-b1-c2-d3-e4-f5")},
        {R"({"cmd":"connect","address":"12:34:56:78:9a:bc"})",
         std::vector<std::string>{
             nearby + R"("event":"connecting"})", nearby + R"("event":"pairing_required"})",
             R"({"event":"pairing_confirm","number":"123456"})", nearby + R"("event":"paired"})",
             log_line("OS標準ハンズフリーのHFP結び付きを無効化"),
             log_line("HFP AGサービス発見: RFCOMMチャネル 5"),
             log_line("RFCOMM接続待ち WSAエラー 10060 (試行1回目、経過0.0秒)。1.5秒後に再試行"),
             log_line("RFCOMM接続完了。SLC確立を開始")} +
             service_level_connection("12-34-56-78-9a-bc")},
        {R"({"cmd":"connect","address":"12-34-56-78-9a-bc"})",
         {nearby + R"("already":true,"event":"connected"})"}},
        {R"({"cmd":"list"})",
         {R"({"devices":[{"address":"a0-b1-c2-d3-e4-f5","authenticated":true,)"
          R"("connected":false,"hfp":true,"name":"Simulated phone"},)"
          R"({"address":"11-22-33-44-55-66","authenticated":true,"connected":false,)"
          R"("hfp":false,"name":"Old phone"},)"
          R"({"address":"12-34-56-78-9a-bc","authenticated":true,"connected":false,)"
          R"("hfp":true,"name":"Nearby phone"}],"event":"list"})"}},
    });
}

// A phone Windows does not know cannot be paired; one without an audio gateway record has no
// channel; a bad address touches nothing.
TEST(LinuxProgram, ConnectFailuresEndWithTheirOneError) {
    expect_exchanges({
        {R"({"cmd":"connect","address":"01-02-03-04-05-06"})",
         {R"({"address":"01-02-03-04-05-06","event":"connecting"})",
          R"({"address":"01-02-03-04-05-06","event":"pairing_required"})",
          R"x({"event":"error","message":"ペアリング失敗 The operation completed )x"
          R"x(successfully. (0x00000000)","stage":"pairing"})x"}},
        {R"({"cmd":"connect","address":"11-22-33-44-55-66"})",
         {R"({"address":"11-22-33-44-55-66","event":"connecting"})",
          log_line("OS標準ハンズフリーのHFP結び付きを無効化"),
          R"({"event":"error","message":"HFP AGサービス(0x111F)が見つかりません","stage":"sdp"})"}},
        {R"({"cmd":"connect","address":"a0-b1-c2"})",
         {R"({"event":"error","message":"不正なアドレスです: a0-b1-c2","stage":"connect"})"}},
    });
}

// hfgate.exe under Wine. Wine's Bluetooth support aborts in the device search, so only
// start-up, the command loop, the link commands without a phone and the discovery's
// failure paths are run here.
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

// Wine 8.0 registers no Windows.Devices.Radios.Radio class (0x80040154, for which it has no
// system message) and its DeviceInformation statics give E_NOTIMPL for CreateWatcher: the
// discovery ends at its set-up, and "scan_stop" finds nothing to stop.
TEST_F(WindowsProgram, ScanEndsAtTheSetUpThatWineLacks) {
    const ChildResult result = testing::run_paced_child(
        {"wine", HFGATE_WINDOWS_EXE},
        {{1, "{\"cmd\":\"scan\"}\n"}, {3, "{\"cmd\":\"scan_stop\"}\n"}}, environment());
    EXPECT_EQ(result.output,
              kReady +
                  "{\"event\":\"log\",\"message\":\"Bluetooth無線の取得に失敗(事前チェック・"
                  "StateChanged購読ともskip、ポーリングのみで継続) (0x80040154)\"}\n"
                  "{\"event\":\"error\",\"message\":\"スキャン開始失敗 Not implemented. "
                  "(0x80004001)\",\"stage\":\"scan\"}\n");
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace hfgate
