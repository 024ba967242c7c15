// The built programs run as the parent application runs them: command lines in, event
// lines out, compared byte for byte together with the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/paced_child.h"

namespace hfgate {
namespace {

using testing::ChildResult;
using testing::run_child;
using namespace std::string_literals;

struct Conversation {
    const char* name;
    std::string input;
    std::string output;
    int exit_code;
};

const std::string kReady = "{\"event\":\"ready\"}\n";

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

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
        {"nul_after_an_object",
         "{\"cmd\":\"status\"}\0garbage\n{\"cmd\":\"quit\"}\0x\n{\"cmd\":\"status\"}\n"
         "{\"cmd\":\"call\",\"number\":\"117\"}\0{\"cmd\":\n"s,
         kReady +
             R"({"event":"error","message":"不正なJSONです: {\"cmd\":\"status\"}\u0000garbage",)"
             R"("stage":"protocol"})"
             "\n"
             R"({"event":"error","message":"不正なJSONです: {\"cmd\":\"quit\"}\u0000x",)"
             R"("stage":"protocol"})"
             "\n"
             R"({"address":"","connected":false,"event":"status"})"
             "\n"
             R"({"event":"error","message":"不正なJSONです: {\"cmd\":\"call\",\"number\":\"117\"})"
             R"(\u0000{\"cmd\":","stage":"protocol"})"
             "\n",
         0},
        {"numbers_of_any_size",
         "{\"cmd\":\"status\",\"x\":1e400}\n{\"cmd\":\"status\",\"x\":-1e400}\n"
         "{\"cmd\":\"status\",\"x\":1E+999}\n{\"cmd\":\"status\",\"x\":1e-400}\n"
         "{\"cmd\":\"status\",\"x\":" +
             std::string(400, '9') +
             "}\n{\"cmd\":1e400}\n{\"cmd\":\"connect\",\"address\":1e400}\n"
             "{\"cmd\":\"call\",\"number\":-1e400}\n",
         kReady + repeated("{\"address\":\"\",\"connected\":false,\"event\":\"status\"}\n", 5) +
             "{\"event\":\"error\",\"message\":\"不正なJSONです: "
             "{\\\"cmd\\\":1e400}\",\"stage\":\"protocol\"}\n"
             "{\"event\":\"error\",\"message\":\"addressが指定されていません\",\"stage\":"
             "\"connect\"}\n"
             "{\"event\":\"error\",\"message\":\"numberが指定されていません\",\"stage\":"
             "\"call\"}\n",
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

// A built program and how to start it.
struct Program {
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
    bool under_wine = false;
};

Program linux_program() {
    return {{HFGATE_LINUX_EXE}, {}};
}

// The copy of hfgate.exe in the Wine prefix that the tests' set-up made with the winsim DLLs
// beside it (scripts/wine-prefix.sh); the script starts it with the DLL overrides.
Program windows_program() {
    return {{HFGATE_WINE_SCRIPT, "run", HFGATE_WINE_PREFIX}, {}, true};
}

// Wine itself, not hfgate.exe, now and then dies of SIGSEGV as the process ends with the
// exe's threads still running: about once in a hundred runs of a discovery. A fault in the
// exe's own code cannot end so, since Wine turns it into an exception and the process ends
// with an exit code. Such a run is played once more.
ChildResult run_program(const Program& program, const std::function<ChildResult()>& run) {
    ChildResult result = run();
    if (program.under_wine && result.signal == SIGSEGV) {
        std::printf("Wine died of SIGSEGV as the run ended; it is played once more\n");
        result = run();
    }
    return result;
}

bool windows_program_given() {
    return !std::string(HFGATE_WINDOWS_EXE).empty();
}

void expect_conversation(const Program& program, const Conversation& c) {
    const ChildResult result =
        run_program(program, [&] { return run_child(program.argv, c.input, program.environment); });
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
}

TEST(LinuxProgram, AnswersAsAParentExpects) {
    for (const Conversation& c : conversations()) expect_conversation(linux_program(), c);
}

TEST(WindowsProgram, AnswersAsAParentExpects) {
    if (!windows_program_given())
        GTEST_SKIP() << "no hfgate.exe given";
    for (const Conversation& c : conversations()) expect_conversation(windows_program(), c);
}

// A parent that sends each command once the answer to the one before has come in full.
struct Exchange {
    std::string command;
    std::vector<std::string> answer;  // the event lines it brings, in order
    // The answer's lines come in any order: the finds of a discovery may come before the
    // log of its start, since the watcher is started first.
    bool any_order = false;
};

// One conversation with the default world, the same for both programs.
struct Scenario {
    std::string name;
    std::vector<Exchange> exchanges;
    // Real time the run takes at least: the connect pauses run on the program's own clock.
    std::chrono::milliseconds at_least{0};
    // The variant of the default world it plays in, as the environment of the program names
    // it (standin/test_world/world_choice.h); none for the default world itself.
    std::map<std::string, std::string> variant{};
};

// Test names and failure reports show a scenario by its name.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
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

const std::string kSimulatedPhone = "a0-b1-c2-d3-e4-f5";
const std::string kSwitchedOff = log_line("OS標準ハンズフリーのHFP結び付きを無効化");

std::string connecting(const std::string& address) {
    return R"({"address":")" + address + R"(","event":"connecting"})";
}

std::vector<std::string> channel_found(int channel) {
    return {log_line("HFP AGサービス発見: RFCOMMチャネル " + std::to_string(channel)),
            log_line("RFCOMM接続完了。SLC確立を開始")};
}

std::vector<std::string> connects_simulated_phone() {
    return std::vector<std::string>{connecting(kSimulatedPhone), kSwitchedOff} + channel_found(3) +
           service_level_connection(kSimulatedPhone);
}

// A connect to the simulated phone once its hands-free service is off already.
std::vector<std::string> reconnects_simulated_phone() {
    return std::vector<std::string>{connecting(kSimulatedPhone),
                                    log_line("OS標準ハンズフリーのHFP結び付きは無効化済み 1168")} +
           channel_found(3) + service_level_connection(kSimulatedPhone);
}

// "disconnect" and the command, written together as one input.
std::string behind_disconnect(const std::string& command) {
    return std::string(R"({"cmd":"disconnect"})") + "\n" + command;
}

std::string status_line(const std::string& address, bool connected) {
    return R"({"address":")" + address + R"(","connected":)" + (connected ? "true" : "false") +
           R"(,"event":"status"})";
}

// Windows finds no phone to pair (Wine's words for code 0, see default_world.h).
const std::string kNoPhoneToPair =
    R"x({"event":"error","message":"ペアリング失敗 Success. (0x00000000)","stage":"pairing"})x";

const std::string kSimulatedPhoneEntry =
    R"({"address":"a0-b1-c2-d3-e4-f5","authenticated":true,)"
    R"("connected":false,"hfp":true,"name":"Simulated phone"},)";
const std::string kOldPhoneEntry =
    R"({"address":"11-22-33-44-55-66","authenticated":true,"connected":false,)"
    R"("hfp":false,"name":"Old phone"})";

std::vector<std::string> discovery_start() {
    return {log_line("スキャン開始"),
            R"({"address":"a0-b1-c2-d3-e4-f5","event":"scan_device","name":"Simulated phone"})",
            R"({"address":"12-34-56-78-9a-bc","event":"scan_device","name":"Nearby phone"})"};
}

Exchange scan() {
    return {R"({"cmd":"scan"})", discovery_start(), true};
}

using std::chrono::milliseconds;

std::vector<Scenario> default_world_scenarios() {
    const std::string nearby = R"({"address":"12-34-56-78-9a-bc",)";
    return {
        {"list",
         {{R"({"cmd":"list"})",
           {R"({"devices":[)" + kSimulatedPhoneEntry + kOldPhoneEntry + R"(],"event":"list"})"}}}},
        // Each connect waits its 3 s after a successful switch-off of Windows' hands-free
        // binding; the second switch-off finds it off already (1168) and waits not.
        {"connect_call_hangup_disconnect_reconnect",
         {
             {R"({"cmd":"connect","address":"A0:B1:C2:D3:E4:F5"})", connects_simulated_phone()},
             {R"({"cmd":"status"})", {status_line(kSimulatedPhone, true)}},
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
             {R"({"cmd":"status"})", {status_line("", false)}},
             {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", reconnects_simulated_phone()},
             {R"({"cmd":"status"})", {status_line(kSimulatedPhone, true)}},
         },
         milliseconds(3000)},
        // Each command is written together with the "disconnect" before it, in one write, and
        // meets no link: the link has ended by the time the program reads it.
        {"commands_written_together_with_disconnect",
         {
             {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", connects_simulated_phone()},
             {behind_disconnect(R"({"cmd":"status"})"),
              {R"({"event":"disconnected"})", status_line("", false)}},
             {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", reconnects_simulated_phone()},
             {behind_disconnect(R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})"),
              std::vector<std::string>{R"({"event":"disconnected"})"} +
                  reconnects_simulated_phone()},
             {behind_disconnect(R"({"cmd":"connect","address":"11-22-33-44-55-66"})"),
              {R"({"event":"disconnected"})", connecting("11-22-33-44-55-66"), kSwitchedOff,
               R"({"event":"error","message":"HFP AGサービス(0x111F)が見つかりません","stage":"sdp"})"}},
             {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", reconnects_simulated_phone()},
             {behind_disconnect(R"({"cmd":"answer"})"),
              {R"({"event":"disconnected"})",
               R"({"event":"error","message":"not_connected","stage":"answer"})"}},
         },
         milliseconds(3000 + 3000)},
        // The old phone's hands-free service is switched off (the 3 s pause follows), but SDP
        // finds no audio gateway record; a bad address touches nothing.
        {"connect_failures",
         {
             {R"({"cmd":"connect","address":"11-22-33-44-55-66"})",
              {connecting("11-22-33-44-55-66"), kSwitchedOff,
               R"({"event":"error","message":"HFP AGサービス(0x111F)が見つかりません","stage":"sdp"})"}},
             {R"({"cmd":"connect","address":"a0-b1-c2"})",
              {R"({"event":"error","message":"不正なアドレスです: a0-b1-c2","stage":"connect"})"}},
         },
         milliseconds(3000)},
        // "quit" is read once the connect has run to its end, and ends the process then.
        {"quit_during_a_connect",
         {
             {R"({"cmd":"connect","address":"11-22-33-44-55-66"})",
              {connecting("11-22-33-44-55-66")}},
             {R"({"cmd":"quit"})",
              {kSwitchedOff,
               R"({"event":"error","message":"HFP AGサービス(0x111F)が見つかりません","stage":"sdp"})"}},
         },
         milliseconds(3000)},
        // The headset is not authenticated, so the connect pairs it, and Windows finds no
        // phone to pair there; neither does it at an address it does not know.
        {"pairing_failures",
         {
             {R"({"cmd":"connect","address":"00-1b-66-01-02-03"})",
              {connecting("00-1b-66-01-02-03"),
               R"({"address":"00-1b-66-01-02-03","event":"pairing_required"})", kNoPhoneToPair}},
             {R"({"cmd":"connect","address":"01-02-03-04-05-06"})",
              {connecting("01-02-03-04-05-06"),
               R"({"address":"01-02-03-04-05-06","event":"pairing_required"})", kNoPhoneToPair}},
         }},
        // The nearby phone pairs with its PIN and then refuses the first RFCOMM connect, as a
        // freshly paired phone does: the retry comes 1.5 s later on the program's clock. The
        // ready link to the simulated phone ends silently when the nearby phone is connected.
        // Its hands-free service, once off, answers a switch-off as documented (E_INVALIDARG).
        {"pair_the_nearby_phone_and_retry_its_first_connect",
         {
             {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", connects_simulated_phone()},
             {R"({"cmd":"connect","address":"12:34:56:78:9a:bc"})",
              std::vector<std::string>{
                  nearby + R"("event":"connecting"})", nearby + R"("event":"pairing_required"})",
                  R"({"event":"pairing_confirm","number":"123456"})",
                  nearby + R"("event":"paired"})", kSwitchedOff,
                  log_line("HFP AGサービス発見: RFCOMMチャネル 5"),
                  log_line(
                      "RFCOMM接続待ち WSAエラー 10060 (試行1回目、経過0.0秒)。1.5秒後に再試行"),
                  log_line("RFCOMM接続完了。SLC確立を開始")} +
                  service_level_connection("12-34-56-78-9a-bc")},
             {R"({"cmd":"connect","address":"12-34-56-78-9a-bc"})",
              {nearby + R"("already":true,"event":"connected"})"}},
             {R"({"cmd":"list"})",
              {R"({"devices":[)" + kSimulatedPhoneEntry + kOldPhoneEntry +
               R"(,{"address":"12-34-56-78-9a-bc","authenticated":true,"connected":false,)"
               R"("hfp":true,"name":"Nearby phone"}],"event":"list"})"}},
             {R"({"cmd":"disconnect"})", {R"({"event":"disconnected"})"}},
             {R"({"cmd":"connect","address":"12-34-56-78-9a-bc"})",
              std::vector<std::string>{
                  nearby + R"("event":"connecting"})",
                  log_line("OS標準ハンズフリーのHFP結び付きは無効化済み 2147942487")} +
                  channel_found(5) + service_level_connection("12-34-56-78-9a-bc")},
             {R"({"cmd":"status"})", {status_line("12-34-56-78-9a-bc", true)}},
         },
         milliseconds(3000 + 3000 + 1500)},
        // The three devices are found right after the watcher starts, and only the two
        // phones are reported.
        {"scan_and_scan_stop",
         {scan(), {R"({"cmd":"scan_stop"})", {R"({"aborted":true,"event":"scan_done"})"}}}},
        // A connect stops the discovery without a "scan_done".
        {"scan_then_connect",
         {scan(),
          {R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", connects_simulated_phone()},
          {R"({"cmd":"status"})", {status_line(kSimulatedPhone, true)}}},
         milliseconds(3000)},
        // "quit" during a discovery ends the process at once: no "scan_done", nothing stopped.
        {"quit_during_a_scan", {scan(), {R"({"cmd":"quit"})", {}}}},
    };
}

std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = output.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(output.substr(begin, end - begin));
    if (begin < output.size())
        lines.push_back(output.substr(begin));
    return lines;
}

// The output with the lines of each any-order answer sorted, for expected and actual alike.
std::string comparable(const std::string& output, const Scenario& scenario) {
    std::vector<std::string> lines = lines_of(output);
    std::size_t at = 1;  // after "ready"
    for (const Exchange& exchange : scenario.exchanges) {
        const std::size_t end = std::min(lines.size(), at + exchange.answer.size());
        if (exchange.any_order && at < end)
            std::sort(lines.begin() + static_cast<std::ptrdiff_t>(at),
                      lines.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void expect_scenario(const Program& program, const Scenario& scenario) {
    std::vector<testing::PacedLine> input;
    std::string expected = kReady;
    std::size_t lines_so_far = 1;
    for (const Exchange& exchange : scenario.exchanges) {
        input.push_back({lines_so_far, exchange.command + "\n"});
        for (const std::string& line : exchange.answer) expected += line + "\n";
        lines_so_far += exchange.answer.size();
    }
    auto start = std::chrono::steady_clock::now();
    const ChildResult result = run_program(program, [&] {
        start = std::chrono::steady_clock::now();
        return testing::run_paced_child(program.argv, input, program.environment);
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(comparable(result.output, scenario), comparable(expected, scenario));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_GE(took, scenario.at_least);
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario>& info) {
    return info.param.name;
}

// The mishap world (standin/default_world/mishap_world.h): the radio goes off at the second
// look at it, the links refuse "ATA\r", and each phone ends its link after "AT+CHUP".
const std::map<std::string, std::string> kMishapWorld = {{"HFGATE_TEST_WORLD", "mishaps"}};

std::string scan_error(const std::string& message) {
    return R"({"event":"error","message":")" + message + R"(","stage":"scan"})";
}

std::vector<Scenario> mishap_world_scenarios() {
    return {
        // The radio goes off at the first discovery's first radio check, a second in: one
        // error ends the discovery, with no "scan_done". The next "scan" finds the radio off
        // before a watcher starts, and a "scan_stop" then finds no discovery to stop.
        {"radio_off_during_a_scan",
         {{R"({"cmd":"scan"})",
           discovery_start() +
               std::vector<std::string>{scan_error("Bluetoothアダプタがオフになりました")},
           true},
          {R"({"cmd":"scan"})", {scan_error("Bluetoothがオフになっています")}},
          {R"({"cmd":"scan_stop"})", {}}},
         milliseconds(1000),
         kMishapWorld},
        // The refused send leaves the link up; the phone then ends it itself, and the
        // program's receive gives 0.
        {"refused_send_then_the_phone_ends_the_link",
         {{R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})", connects_simulated_phone()},
          {R"({"cmd":"answer"})",
           {R"({"event":"error","message":"送信失敗 ATA WSAエラー 10055","stage":"send"})"}},
          {R"({"cmd":"status"})", {status_line(kSimulatedPhone, true)}},
          {R"({"cmd":"hangup"})",
           {log_line(">> AT+CHUP"), log_line("<< OK"), R"({"event":"disconnected"})"}},
          {R"({"cmd":"status"})", {status_line("", false)}}},
         milliseconds(3000),
         kMishapWorld},
    };
}

// The Linux test program in the scenario's variant of the world, or the product in the
// default world itself.
Program linux_program_for(const Scenario& scenario) {
    if (scenario.variant.empty())
        return linux_program();
    return {{HFGATE_LINUX_TEST_WORLD_EXE}, scenario.variant};
}

// hfgate.exe, unchanged: its winsim DLLs read the variant from the environment.
Program windows_program_for(const Scenario& scenario) {
    Program program = windows_program();
    program.environment = scenario.variant;
    return program;
}

// Whether the program waits for asynchronous operations of the Windows Runtime in the
// scenario: a discovery looks at the radios, and a connect that pairs first looks the device
// up and then pairs it. The other scenarios run the same in every order of completion.
bool awaits_operations(const Scenario& scenario) {
    for (const Exchange& exchange : scenario.exchanges) {
        if (exchange.command == R"({"cmd":"scan"})")
            return true;
        for (const std::string& line : exchange.answer) {
            if (line.find(R"("event":"pairing_required")") != std::string::npos)
                return true;
        }
    }
    return false;
}

// The scenarios of both worlds that await operations, each with every operation ended
// before the program attaches its completion handler, which put_Completed then calls at once
// on the program's own thread.
std::vector<Scenario> with_operations_ended_before_their_handlers() {
    std::vector<Scenario> scenarios;
    for (const std::vector<Scenario>& world :
         {default_world_scenarios(), mishap_world_scenarios()}) {
        for (Scenario scenario : world) {
            if (!awaits_operations(scenario))
                continue;
            scenario.variant["HFGATE_TEST_COMPLETION"] = "before_handler";
            scenarios.push_back(std::move(scenario));
        }
    }
    return scenarios;
}

// Each program plays every scenario of each world: the default one, the mishap world, and
// both with the operations ended before their handlers.
class LinuxProgramInItsWorld : public ::testing::TestWithParam<Scenario> {};

TEST_P(LinuxProgramInItsWorld, Plays) {
    expect_scenario(linux_program_for(GetParam()), GetParam());
}

// hfgate.exe under Wine, the Bluetooth parts that Wine lacks taken by the winsim DLLs.
class WindowsProgramInItsWorld : public ::testing::TestWithParam<Scenario> {};

TEST_P(WindowsProgramInItsWorld, Plays) {
    if (!windows_program_given())
        GTEST_SKIP() << "no hfgate.exe given";
    expect_scenario(windows_program_for(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(DefaultWorld, LinuxProgramInItsWorld,
                         ::testing::ValuesIn(default_world_scenarios()), scenario_name);
INSTANTIATE_TEST_SUITE_P(MishapWorld, LinuxProgramInItsWorld,
                         ::testing::ValuesIn(mishap_world_scenarios()), scenario_name);
INSTANTIATE_TEST_SUITE_P(OperationsEndedBeforeTheirHandlers, LinuxProgramInItsWorld,
                         ::testing::ValuesIn(with_operations_ended_before_their_handlers()),
                         scenario_name);
INSTANTIATE_TEST_SUITE_P(DefaultWorld, WindowsProgramInItsWorld,
                         ::testing::ValuesIn(default_world_scenarios()), scenario_name);
INSTANTIATE_TEST_SUITE_P(MishapWorld, WindowsProgramInItsWorld,
                         ::testing::ValuesIn(mishap_world_scenarios()), scenario_name);
INSTANTIATE_TEST_SUITE_P(OperationsEndedBeforeTheirHandlers, WindowsProgramInItsWorld,
                         ::testing::ValuesIn(with_operations_ended_before_their_handlers()),
                         scenario_name);

}  // namespace
}  // namespace hfgate
