// A phone that floods its link as fast as it can with every kind of line while the parent
// keeps giving commands: every line arrives, whole and in order, and the reader's memory
// stays bounded. Real time, bounded by watchdogs; the link's own watchdog sleeps on
// virtual time, which these tests never advance.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "hfp/link_install.h"
#include "hfp/link_state.h"
#include "hfp/pending_lines.h"
#include "main/actions.h"
#include "main/command_loop.h"
#include "standin/clock_control.h"
#include "standin/simulated_phone.h"
#include "standin/world.h"
#include "support/checked_output.h"
#include "support/event_line_check.h"
#include "support/sleepers.h"
#include "support/watchdog.h"

namespace hfgate {
namespace {

using namespace std::chrono_literals;
using standin::phone_receives;
using standin::phone_sends;
using standin::PhoneStep;
using testing::CheckedOutput;
using testing::Watchdog;

constexpr std::size_t kFloodBytes = 50u << 20;
const std::string kAddress = "a0-b1-c2-d3-e4-f5";

const std::vector<PhoneStep> kSetUp = {
    phone_receives("AT+BRSF=36\r"),
    phone_sends("\r\n+BRSF: 871\r\n\r\nOK\r\n"),
    phone_receives("AT+CIND=?\r"),
    phone_sends("\r\n+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3))\r\n"
                "\r\nOK\r\n"),
    phone_receives("AT+CIND?\r"),
    phone_sends("\r\n+CIND: 1,0,0\r\n\r\nOK\r\n"),
    phone_receives("AT+CMER=3,0,0,1\r"),
    phone_sends("\r\nOK\r\n"),
    phone_receives("AT+CLIP=1\r"),
    phone_sends("\r\nOK\r\n"),
};

// Pieces of a flood line: the bytes the phone sends and the text the program must log.
struct Piece {
    std::string_view raw;
    std::string_view text;
};
constexpr Piece kPieces[] = {
    {"abc", "abc"},
    {"\xFF", "\xEF\xBF\xBD"},                  // never a UTF-8 byte
    {"\xE3\x81x", "\xEF\xBF\xBDx"},            // a character cut short
    {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form: two bad bytes
    {"\xF0\x90\x80z", "\xEF\xBF\xBDz"},        // four-byte character cut short
    {"a\rb", "a\rb"},                          // a bare CR inside stays
    {"b\nc", "b\nc"},                          // so does a bare LF
    {"電話", "電話"},
    {" \t\xE3\x80\x80 ", " \t\xE3\x80\x80 "},  // white space inside stays
    {"\x01\"\\/", "\x01\"\\/"},
};
constexpr std::string_view kLeads[] = {"", " ", "\t\xE3\x80\x80", "\r", "\n"};
constexpr std::string_view kTrails[] = {"", " ", "\xC2\xA0", "\r", " \r"};

// Numbered line k of the flood, without its CR LF; rebuilt from k alone by the observer.
struct FloodLine {
    std::string raw;
    std::string text;
};

FloodLine flood_line(std::uint64_t k) {
    std::mt19937_64 random(k);
    FloodLine line;
    const std::string head = "+XFLOOD: L" + std::to_string(k) + " ";
    line.raw = std::string(kLeads[random() % std::size(kLeads)]) + head;
    line.text = head;
    const std::size_t pieces = random() % 48;
    for (std::size_t i = 0; i < pieces; ++i) {
        const Piece& piece = kPieces[random() % std::size(kPieces)];
        line.raw += piece.raw;
        line.text += piece.text;
        const std::string filler(random() % 100, static_cast<char>('a' + random() % 26));
        line.raw += filler;
        line.text += filler;
    }
    line.raw += "z";  // the text ends in no white space of its own
    line.text += "z";
    line.raw += kTrails[random() % std::size(kTrails)];
    return line;
}

// What the flood holds besides its numbered lines, and how often.
enum class Extra { none, blank, over_cap, call_on, call_off };

Extra extra_after(std::uint64_t k) {
    if (k % 3001 == 1000)
        return Extra::over_cap;
    if (k % 97 == 5)
        return Extra::call_on;
    if (k % 97 == 6)
        return Extra::call_off;
    return k % 7 == 3 ? Extra::blank : Extra::none;
}

std::string extra_bytes(Extra extra) {
    switch (extra) {
        case Extra::blank:
            return "\r\n \t \r\n\r\r\n";
        case Extra::over_cap:
            // Longer than the reader keeps: dropped whole, with no log at all.
            return "+XDROP " + std::string(PENDING_LINE_CAP + 5000, 'd') + "\r\n";
        case Extra::call_on:
            return "+CIEV: 2,1\r\n";
        case Extra::call_off:
            return "+CIEV: 2,0\r\n";
        case Extra::none:
            return "";
    }
    return "";
}

struct FloodTotals {
    std::uint64_t lines = 0;       // numbered lines sent
    std::uint64_t call_lines = 0;  // "+CIEV:" lines sent
};

// Sends the flood in pieces of random size, cut anywhere, until kFloodBytes are out.
FloodTotals send_flood(int far_fd) {
    std::mt19937_64 random(42);
    FloodTotals totals;
    std::string waiting;
    std::size_t sent = 0;
    while (sent < kFloodBytes) {
        const FloodLine line = flood_line(totals.lines);
        const Extra extra = extra_after(totals.lines);
        ++totals.lines;
        waiting += line.raw + "\r\n" + extra_bytes(extra);
        totals.call_lines += extra == Extra::call_on || extra == Extra::call_off;
        while (waiting.size() > 16384) {
            const std::size_t piece = 1 + random() % 16384;
            if (!standin::send_bytes(far_fd, std::string_view(waiting).substr(0, piece)))
                return totals;
            sent += piece;
            waiting.erase(0, piece);
        }
    }
    standin::send_bytes(far_fd, waiting);
    return totals;
}

// What the observer of the output has seen, line by line on the draining thread.
struct Seen {
    std::mutex mutex;
    bool set_up = false;  // the set-up's own events end with "connected"
    std::uint64_t next_line = 0;
    std::uint64_t call_lines = 0;
    std::uint64_t statuses = 0;
    std::uint64_t dials = 0;
    std::uint64_t disconnected = 0;
    std::uint64_t events = 0;
    std::string fault;

    // Told apart by their first bytes: the event line check has judged their form already.
    void note(std::string_view line) {
        static constexpr std::string_view kFloodLog = R"({"event":"log","message":"<< +XFLOOD: L)";
        std::lock_guard<std::mutex> hold(mutex);
        ++events;
        if (!set_up) {
            set_up =
                line.starts_with(R"({"address":)") && line.ends_with(R"("event":"connected"})");
        } else if (line.starts_with(R"({"address":)") && line.ends_with(R"("event":"status"})")) {
            ++statuses;
        } else if (line == R"({"event":"disconnected"})") {
            ++disconnected;
        } else if (line == R"({"event":"log","message":">> ATD117;"})") {
            ++dials;
        } else if (line.starts_with(kFloodLog)) {
            const std::string expected = R"({"event":"log","message":)" +
                                         testing::json_text("<< " + flood_line(next_line).text) +
                                         "}";
            if (line != expected && fault.empty())
                fault = "line " + std::to_string(next_line) + " logged as " + std::string(line);
            ++next_line;
        } else if (line.starts_with(R"({"event":"log","message":"<< +CIEV: 2,)")) {
            ++call_lines;
        } else if (!line.starts_with(R"({"event":"indicator")") &&
                   !line.starts_with(R"({"event":"phone_state")") && fault.empty()) {
            fault = "unexpected event " + std::string(line);
        }
    }
};

// Waits (real time, at most the limit) until the condition holds; false if it never did.
template <class Condition>
bool wait_until(Condition condition, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Peak resident memory of this process so far, in KiB.
long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value;
        if (key == "VmHWM:" && status >> value)
            return value;
    }
    return -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory and quarantines say nothing of the program
#else
constexpr bool kSanitized = false;
#endif

// Each test ends its link and goes back to real time, also when a check ended it early.
class PhoneFlood : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_world();
        sleepers_before_ = standin::sleeping_threads();
        threads_before_ = standin::threads_running();
        standin::use_virtual_time();
        LinkLock lock;
        reset_link(lock.state());
    }
    void TearDown() override {
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        // The link's reader and watchdog find the link gone and end.
        EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, 30s))
            << "a thread of the link is still running";
        standin::use_real_time();
    }

    std::size_t sleepers_before_ = 0;
    std::size_t threads_before_ = 0;
};

TEST_F(PhoneFlood, EveryLineArrivesWholeWhileTheParentGivesCommands) {
    Watchdog watchdog(100s, "a link flooded with 50 MB");
    Seen seen;
    CheckedOutput out([&seen](std::string_view line) { seen.note(line); });
    const standin::SocketPair pair = standin::open_socket_pair();
    standin::ScriptedPhone phone(pair, 30s);
    install_link(pair.program_socket, kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    // The observer tells the flood's lines apart only after "connected", so without it the
    // waits below would have nothing to see.
    const auto set_up = [&] {
        std::lock_guard<std::mutex> hold(seen.mutex);
        return seen.set_up;
    };
    ASSERT_TRUE(wait_until([&] { return set_up() || !out.first_fault().empty(); }, 10s));
    ASSERT_TRUE(set_up()) << "no \"connected\": " << out.first_fault();
    const long memory_before = peak_memory_kib();

    // The phone reads what the program sends, so no send of the program waits on it.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        while (draining) phone.unread(), std::this_thread::sleep_for(1ms);
    });
    FloodTotals totals;
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        totals = send_flood(pair.far_fd);
        flooding = false;
    });
    const CommandActions actions = program_actions();
    std::uint64_t commands = 0;
    while (flooding) {
        handle_command_line(R"({"cmd":"status"})", actions);
        handle_command_line(R"({"cmd":"call","number":"117"})", actions);
        ++commands;
        std::this_thread::sleep_for(1ms);  // a parent's pace, not a timer
    }
    flood.join();
    // What is left in the socket's buffer takes a moment, not a minute.
    const bool all_seen = wait_until(
        [&] {
            if (!out.first_fault().empty())
                return true;
            std::lock_guard<std::mutex> hold(seen.mutex);
            return (seen.next_line >= totals.lines && seen.call_lines >= totals.call_lines) ||
                   !seen.fault.empty();
        },
        60s);
    handle_command_line(R"({"cmd":"disconnect"})", actions);
    const bool ended = wait_until(
        [&] {
            std::lock_guard<std::mutex> hold(seen.mutex);
            return seen.disconnected > 0;
        },
        10s);
    draining = false;
    drain.join();
    const long memory_after = peak_memory_kib();
    out.finish();

    EXPECT_EQ(out.first_fault(), "");
    EXPECT_TRUE(all_seen) << "the flood's lines stopped coming";
    EXPECT_TRUE(ended) << "no \"disconnected\" after \"disconnect\"";
    std::lock_guard<std::mutex> hold(seen.mutex);
    EXPECT_EQ(seen.fault, "");
    EXPECT_EQ(seen.next_line, totals.lines);
    EXPECT_EQ(seen.call_lines, totals.call_lines);
    EXPECT_EQ(seen.statuses, commands);
    EXPECT_EQ(seen.dials, commands);
    EXPECT_EQ(seen.disconnected, 1u);
    std::printf(
        "flood: %llu lines, %llu events, %zu output bytes, %llu command pairs; "
        "peak memory %ld KiB before the flood, %ld KiB after\n",
        static_cast<unsigned long long>(totals.lines), static_cast<unsigned long long>(seen.events),
        out.bytes(), static_cast<unsigned long long>(commands), memory_before, memory_after);
    if (!kSanitized) {
        EXPECT_LT(memory_after - memory_before, 16 * 1024) << "the reader's memory grew";
    }
}

TEST_F(PhoneFlood, AnEndlessLineKeepsTheReadersMemoryBounded) {
    Watchdog watchdog(100s, "a link flooded with one endless line");
    std::mutex mutex;
    std::vector<std::string> logs;
    CheckedOutput out([&](std::string_view line) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        std::lock_guard<std::mutex> hold(mutex);
        logs.push_back(event.value("message", "").substr(0, 100));  // the test keeps no line
    });
    const standin::SocketPair pair = standin::open_socket_pair();
    standin::ScriptedPhone phone(pair, 30s);
    install_link(pair.program_socket, kAddress);
    ASSERT_EQ(phone.play({phone_receives("AT+BRSF=36\r")}), "");
    const long memory_before = peak_memory_kib();
    // Bare CRs and LFs, but never the two together, so the line never ends.
    std::string piece(65536, 'x');
    for (std::size_t i = 0; i < piece.size(); i += 97) piece[i] = i % 2 ? '\r' : '\n';
    piece.back() = 'x';
    for (std::size_t sent = 0; sent < kFloodBytes; sent += piece.size())
        ASSERT_TRUE(standin::send_bytes(pair.far_fd, piece));
    ASSERT_TRUE(standin::send_bytes(pair.far_fd, "\r\n+XAFTER\r\n"));
    ASSERT_TRUE(out.wait_for_lines(2, 60s));
    const long memory_after = peak_memory_kib();
    {
        LinkLock lock;
        reset_link(lock.state());
    }
    out.finish();
    EXPECT_EQ(out.first_fault(), "");
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(logs, (std::vector<std::string>{">> AT+BRSF=36", "<< +XAFTER"}))
        << "the endless line was handled";
    std::printf("endless line: peak memory %ld KiB before, %ld KiB after\n", memory_before,
                memory_after);
    if (!kSanitized) {
        EXPECT_LT(memory_after - memory_before, 16 * 1024) << "the reader kept the line";
    }
}

}  // namespace
}  // namespace hfgate
