// Whole links through a real socket pair: install_link, the real reader and watchdog
// threads, and a scripted phone on the far end. Time is virtual, so the watchdog's 10 s
// pass only when a test says so.
#include "hfp/link_install.h"

#include <algorithm>
#include <list>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hfp/dial.h"
#include "hfp/link_state.h"
#include "hfp/pending_lines.h"
#include "standin/clock_control.h"
#include "standin/simulated_phone.h"
#include "standin/world.h"
#include "support/eventually.h"
#include "support/output_capture.h"
#include "support/sleepers.h"

namespace hfgate {
namespace {

using standin::phone_closes;
using standin::phone_receives;
using standin::phone_sees_close;
using standin::phone_sends;
using standin::PhoneStep;
using standin::program_does;
using standin::ScriptedPhone;
using testing::OutputCapture;
using Lines = std::vector<std::string>;

constexpr auto kWait = std::chrono::seconds(5);
const std::string kAddress = "a0-b1-c2-d3-e4-f5";
const std::string kOtherAddress = "11-22-33-44-55-66";

// Builds the JSON string the program is expected to write: a quote or backslash gets a backslash
// before it, and a carriage return becomes a backslash and an r. Other bytes, UTF-8 included, pass
// through unchanged, so text with a line feed must not be passed in.
std::string json_text(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (c == '\r') {
            quoted += "\\r";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "\"";
}

// The helpers from here on give whole output lines, which are compared as text. Key order and
// spacing therefore matter, and the keys stand in alphabetical order.
std::string sent(std::string_view command) {
    return R"({"event":"log","message":)" + json_text(">> " + std::string(command)) + "}";
}
std::string got(std::string_view line) {
    return R"({"event":"log","message":)" + json_text("<< " + std::string(line)) + "}";
}
std::string indicator(std::string_view name, int value) {
    return R"({"event":"indicator","name":)" + json_text(name) + R"(,"value":)" +
           std::to_string(value) + "}";
}
std::string phone_state(std::string_view state) {
    return R"({"event":"phone_state","state":)" + json_text(state) + "}";
}
std::string incoming(std::string_view number) {
    return R"({"event":"incoming","number":)" + json_text(number) + "}";
}
std::string connected(const std::string& address) {
    return R"({"address":")" + address + R"(","event":"connected"})";
}
const std::string kDisconnected = R"({"event":"disconnected"})";

// The order of the names is the numbering of later "+CIEV" reports, counted from 1: "+CIEV: 3,1"
// sets callsetup to 1 and "+CIEV: 4,2" sets battchg to 2.
const std::string kNames =
    R"(+CIND: ("service",(0,1)),("call",(0,1)),("callsetup",(0-3)),("battchg",(0-5)))";

const std::string kIdleValues = "+CIND: 1,0,0,4";

// A phone that answers every set-up command at once, its answers framed as phones do: with
// these starting values, and with these lines in front of the "OK" to "AT+CLIP=1".
std::vector<PhoneStep> set_up(const std::string& values = kIdleValues,
                              const std::string& before_ready = "") {
    return {
        phone_receives("AT+BRSF=36\r"),      phone_sends("\r\n+BRSF: 871\r\n\r\nOK\r\n"),
        phone_receives("AT+CIND=?\r"),       phone_sends("\r\n" + kNames + "\r\n\r\nOK\r\n"),
        phone_receives("AT+CIND?\r"),        phone_sends("\r\n" + values + "\r\n\r\nOK\r\n"),
        phone_receives("AT+CMER=3,0,0,1\r"), phone_sends("\r\nOK\r\n"),
        phone_receives("AT+CLIP=1\r"),       phone_sends(before_ready + "\r\nOK\r\n"),
    };
}
// The events of that set-up, those of the lines in front of the last "OK" given.
Lines set_up_events(const std::string& values = kIdleValues, const Lines& before_ready = {}) {
    Lines events = {
        sent("AT+BRSF=36"),      got("+BRSF: 871"), got("OK"),
        sent("AT+CIND=?"),       got(kNames),       got("OK"),
        sent("AT+CIND?"),        got(values),       got("OK"),
        sent("AT+CMER=3,0,0,1"), got("OK"),         sent("AT+CLIP=1"),
    };
    events.insert(events.end(), before_ready.begin(), before_ready.end());
    events.push_back(got("OK"));
    events.push_back(connected(kAddress));
    return events;
}
const std::vector<PhoneStep> kSetUp = set_up();
const Lines kSetUpEvents = set_up_events();

Lines joined(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_world();
        standin::use_virtual_time();
        out_.emplace();
        sleepers_before_ = standin::sleeping_threads();
        threads_before_ = standin::threads_running();
        LinkLock lock;
        reset_link(lock.state());
    }
    void TearDown() override {
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        phones_.clear();
        wake_every_watchdog();
        out_->finish();
        standin::use_real_time();
        standin::reset_world();
    }

    // True once this many watchdogs of this test sleep on virtual time.
    bool watchdogs_asleep(std::size_t count) {
        return standin::wait_for_sleeping_threads(sleepers_before_ + count, kWait);
    }

    // The watchdogs of this test's links find them gone and end without a word, instead of
    // sleeping into the next test; so does one that had not yet begun its sleep.
    void wake_every_watchdog() {
        EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, kWait))
            << "a thread of the test is still running";
    }

    // The events of a link that has ended are exactly these, in this order: the capture is
    // taken once every thread of the test has ended, so nothing more can follow.
    void expect_final_events(const Lines& expected) {
        out_->wait_for_lines(expected.size(), kWait);
        wake_every_watchdog();
        out_->finish();
        EXPECT_EQ(out_->lines(), expected);
    }

    // The phone closes the link, so its reader handles every line the phone sent before and
    // then writes "disconnected" as its last line: the events are these and that one.
    void expect_events_until_the_phone_closes(ScriptedPhone& phone, const Lines& expected) {
        ASSERT_EQ(phone.play({phone_closes()}), "");
        expect_final_events(joined(expected, {kDisconnected}));
    }

    // A phone on a fresh socket pair (or the given one) that lives until the test's link
    // has ended, so that closing it cannot end the link while events are still captured.
    ScriptedPhone& new_phone(standin::SocketPair pair = standin::open_socket_pair()) {
        // A std::list keeps its elements in place, so the reference stays valid when a test adds a
        // second phone.
        return phones_.emplace_back(pair);
    }

    // A step of the program's user, taken once the events so far end with these lines: the
    // phone's bytes have been taken by then but not necessarily handled. The capture may lag
    // behind the program, so the lines must mark one moment only: an earlier "OK" alone
    // could still be the capture's last line.
    PhoneStep once_written(const Lines& last_events, std::function<void()> action) {
        return program_does([this, last_events, action] {
            wait_until_last(last_events);
            action();
        });
    }

    // Waits (bounded) until the events so far end with these lines.
    bool wait_until_last(const Lines& events) {
        const auto end = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < end) {
            const Lines lines = out_->lines();
            if (lines.size() >= events.size() &&
                std::equal(events.rbegin(), events.rend(), lines.rbegin()))
                return true;
            out_->wait_for_lines(lines.size() + 1, std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::uint64_t generation() {
        LinkLock lock;
        return lock.state().generation;
    }

    static void disconnect() {
        LinkLock lock;
        disconnect_link(lock.state());
    }

    std::optional<OutputCapture> out_;  // made after reset_world, which resets the output
    std::list<ScriptedPhone> phones_;
    std::size_t sleepers_before_ = 0;  // threads of other tests asleep on virtual time
    std::size_t threads_before_ = 0;   // and the program's threads still running
};

TEST_F(LinkTest, SetUpSendsEachCommandAfterTheOkBeforeAndConnectsOnce) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    ASSERT_EQ(phone.play({phone_sends("\r\nOK\r\n")}), "");  // after the set-up: only logged
    const Lines events = joined(kSetUpEvents, {got("OK")});
    ASSERT_TRUE(out_->wait_for_lines(events.size(), kWait));
    {
        // Held once the last line is logged: its handling, and any command it sends, is done.
        LinkLock lock;
        const LinkState& link = lock.state();
        EXPECT_TRUE(link.slc_ready);
        EXPECT_EQ(link.slc_step, 5u);
        EXPECT_EQ(link.peer_address, kAddress);
        EXPECT_THAT(link.indicator_names,
                    ::testing::ElementsAre("service", "call", "callsetup", "battchg"));
        EXPECT_THAT(link.indicator_values, ::testing::ElementsAre(1, 0, 0, 4));
        EXPECT_EQ(link.last_phone_state, "idle");
        EXPECT_EQ(phone.unread(), "");
    }
    expect_events_until_the_phone_closes(phone, events);
}

TEST_F(LinkTest, TwoOksForOneCommandSendTheNextTwoAtOnce) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play({phone_receives("AT+BRSF=36\r"), phone_sends("OK\r\nOK\r\n"),
                          phone_receives("AT+CIND=?\rAT+CIND?\r")}),
              "");
    expect_events_until_the_phone_closes(
        phone, {sent("AT+BRSF=36"), got("OK"), sent("AT+CIND=?"), got("OK"), sent("AT+CIND?")});
}

TEST_F(LinkTest, WatchdogEndsALinkThatIsNotReadyTenSecondsAfterItStarted) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_TRUE(watchdogs_asleep(1));
    // The phone never answers "AT+CMER=3,0,0,1".
    ASSERT_EQ(phone.play({kSetUp.begin(), kSetUp.begin() + 7}), "");
    standin::advance_time(std::chrono::seconds(10) - std::chrono::nanoseconds(1));
    EXPECT_EQ(standin::sleepers_not_yet_due(), sleepers_before_ + 1) << "due before its time";

    standin::advance_time(std::chrono::nanoseconds(1));
    ASSERT_EQ(phone.play({phone_sees_close()}), "");
    ASSERT_TRUE(out_->wait_for_lines(12, kWait));
    {
        LinkLock lock;
        report_status(lock.state());
    }
    expect_final_events({sent("AT+BRSF=36"), got("+BRSF: 871"), got("OK"), sent("AT+CIND=?"),
                         got(kNames), got("OK"), sent("AT+CIND?"), got("+CIND: 1,0,0,4"), got("OK"),
                         sent("AT+CMER=3,0,0,1"),
                         R"({"event":"error","message":"SLC確立タイムアウト","stage":"slc"})",
                         kDisconnected, R"({"address":"","connected":false,"event":"status"})"});
}

TEST_F(LinkTest, WatchdogStaysSilentOnceTheLinkIsReady) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_TRUE(watchdogs_asleep(1));
    ASSERT_EQ(phone.play(kSetUp), "");
    ASSERT_TRUE(out_->wait_for_lines(kSetUpEvents.size(), kWait));
    const std::uint64_t ready_generation = generation();
    standin::advance_time(std::chrono::seconds(10));
    // The watchdog has looked at the link once its thread is gone; the reader's is left.
    ASSERT_TRUE(
        testing::eventually([&] { return standin::threads_running() == threads_before_ + 1; }));
    EXPECT_EQ(generation(), ready_generation);
    expect_events_until_the_phone_closes(phone, kSetUpEvents);
}

class SlcRefusalTest : public LinkTest, public ::testing::WithParamInterface<std::string> {};

// The refusal and an "OK" arrive in one receive: the link ends at the refusal, so the
// "OK" is never handled, and neither the reader nor the watchdog writes anything more.
TEST_P(SlcRefusalTest, EndsTheLinkWithOneErrorAndOneDisconnected) {
    const std::string refusal = GetParam();
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_TRUE(watchdogs_asleep(1));
    ASSERT_EQ(phone.play({phone_receives("AT+BRSF=36\r"), phone_sends("\r\n+BRSF: 871\r\nOK\r\n"),
                          phone_receives("AT+CIND=?\r"),
                          phone_sends("\r\n" + refusal + "\r\nOK\r\n"), phone_sees_close()}),
              "");
    standin::advance_time(std::chrono::seconds(10));
    expect_final_events(
        {sent("AT+BRSF=36"), got("+BRSF: 871"), got("OK"), sent("AT+CIND=?"), got(refusal),
         R"({"event":"error","message":"SLC確立失敗: )" + refusal + R"(","stage":"slc"})",
         kDisconnected});
    LinkLock lock;
    EXPECT_FALSE(lock.state().rfcomm_socket.has_value());
    EXPECT_TRUE(lock.state().peer_address.empty());
}

// A bare ERROR and "+CME ERROR" with or without a code all end the set-up. On a ready link a
// refusal of "AT+CLCC" leaves the link up, as NoCallListTest shows.
INSTANTIATE_TEST_SUITE_P(Refusals, SlcRefusalTest,
                         ::testing::Values("ERROR", "+CME ERROR", "+CME ERROR: 30"));

TEST_F(LinkTest, PhoneClosingEndsTheLinkAndDropsItsUnfinishedLine) {
    const standin::SocketPair pair = standin::open_socket_pair();
    ScriptedPhone& phone = new_phone(pair);
    install_link(pair.program_socket, kAddress);
    ASSERT_EQ(phone.play({phone_receives("AT+BRSF=36\r"), phone_sends("\r\n+BRSF: 871\r\nOK"),
                          phone_closes()}),
              "");
    expect_final_events({sent("AT+BRSF=36"), got("+BRSF: 871"), kDisconnected});
    const std::string socket = std::to_string(pair.program_socket);
    EXPECT_THAT(standin::call_log().calls(), ::testing::ElementsAre("shutdown(" + socket + ",2)",
                                                                    "closesocket(" + socket + ")"));
    LinkLock lock;
    EXPECT_FALSE(lock.state().rfcomm_socket.has_value());
}

TEST_F(LinkTest, DisconnectWhileReadyEndsTheLinkWithOneDisconnected) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    ASSERT_TRUE(out_->wait_for_lines(kSetUpEvents.size(), kWait));
    ASSERT_EQ(phone.play({program_does(disconnect), phone_sees_close()}), "");
    standin::advance_time(std::chrono::seconds(10));
    expect_final_events(joined(kSetUpEvents, {kDisconnected}));
    LinkLock lock;
    EXPECT_FALSE(lock.state().slc_ready);
    EXPECT_TRUE(lock.state().peer_address.empty());
}

// The link of the first phone is replaced five seconds in: its reader and its watchdog
// stay silent, and only the new link's own watchdog ends the new link at its 10 s.
TEST_F(LinkTest, ReplacedLinkLeavesItsReaderAndWatchdogSilent) {
    ScriptedPhone& first = new_phone();
    install_link(first.program_socket(), kAddress);
    ASSERT_TRUE(watchdogs_asleep(1));
    ASSERT_EQ(first.play({phone_receives("AT+BRSF=36\r"), phone_sends("\r\n+BRSF: 871\r\n")}), "");
    ASSERT_TRUE(out_->wait_for_lines(2, kWait));  // the line is handled before the link goes
    standin::advance_time(std::chrono::seconds(5));

    ScriptedPhone& second = new_phone();
    {
        LinkLock lock;
        reset_link(lock.state());
    }
    install_link(second.program_socket(), kOtherAddress);
    ASSERT_TRUE(watchdogs_asleep(2));
    ASSERT_EQ(first.play({phone_sees_close()}), "");
    ASSERT_EQ(second.play({phone_receives("AT+BRSF=36\r"), phone_sends("OK\r\n"),
                           phone_receives("AT+CIND=?\r")}),
              "");

    standin::advance_time(std::chrono::seconds(5));  // the first watchdog's 10 s
    // Only the second link's reader and watchdog are left.
    ASSERT_TRUE(
        testing::eventually([&] { return standin::threads_running() == threads_before_ + 2; }));
    standin::advance_time(std::chrono::seconds(5));  // the second one's
    ASSERT_EQ(second.play({phone_sees_close()}), "");
    expect_final_events(
        {sent("AT+BRSF=36"), got("+BRSF: 871"), sent("AT+BRSF=36"), got("OK"), sent("AT+CIND=?"),
         R"({"event":"error","message":"SLC確立タイムアウト","stage":"slc"})", kDisconnected});
}

TEST_F(LinkTest, IncomingCallIsReportedWithItsCallerAnsweredAndEnded) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    ASSERT_EQ(phone.play({
                  phone_sends("\r\n+CIEV: 3,1\r\n"),
                  phone_receives("AT+CLCC\r"),
                  phone_sends("\r\nRING\r\n\r\n+CLIP: \"09012345678\",129\r\n"),
                  phone_sends("\r\n+CLCC: 1,1,4,0,0,\"09012345678\",129\r\n\r\nOK\r\n"),
                  once_written({got("+CLCC: 1,1,4,0,0,\"09012345678\",129"), got("OK")},
                               [] {
                                   LinkLock lock;
                                   answer_call(lock.state());
                               }),
                  phone_receives("ATA\r"),
                  phone_sends("\r\nOK\r\n\r\n+CIEV: 2,1\r\n\r\n+CIEV: 3,0\r\n"),
                  once_written({indicator("callsetup", 0)},
                               [] {
                                   LinkLock lock;
                                   hang_up_call(lock.state());
                               }),
                  phone_receives("AT+CHUP\r"),
                  phone_sends("\r\nOK\r\n\r\n+CIEV: 2,0\r\n"),
              }),
              "");
    expect_events_until_the_phone_closes(
        phone, joined(kSetUpEvents, {
                                        got("+CIEV: 3,1"),
                                        indicator("callsetup", 1),
                                        sent("AT+CLCC"),
                                        got("RING"),
                                        got("+CLIP: \"09012345678\",129"),
                                        incoming("09012345678"),
                                        got("+CLCC: 1,1,4,0,0,\"09012345678\",129"),
                                        got("OK"),
                                        sent("ATA"),
                                        got("OK"),
                                        got("+CIEV: 2,1"),
                                        indicator("call", 1),
                                        phone_state("incall"),
                                        got("+CIEV: 3,0"),
                                        indicator("callsetup", 0),
                                        sent("AT+CHUP"),
                                        got("OK"),
                                        got("+CIEV: 2,0"),
                                        indicator("call", 0),
                                        phone_state("idle"),
                                    }));
}

// The call list names the active call first; it came in too, but only the waiting entry
// behind it is the new caller.
TEST_F(LinkTest, WaitingCallIsNamedByItsOwnEntryNotByTheActiveCall) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    const std::string active = "+CLCC: 1,1,0,0,0,\"0311112222\",129";
    const std::string waiting = "+CLCC: 2,1,5,0,0,\"09012345678\",129";
    ASSERT_EQ(phone.play({
                  phone_sends("\r\n+CIEV: 2,1\r\n"),
                  phone_sends("\r\n+CIEV: 3,1\r\n"),
                  phone_receives("AT+CLCC\r"),
                  phone_sends("\r\n" + active + "\r\n\r\n" + waiting + "\r\n\r\nOK\r\n"),
              }),
              "");
    expect_events_until_the_phone_closes(
        phone,
        joined(kSetUpEvents, {got("+CIEV: 2,1"), indicator("call", 1), phone_state("incall"),
                              got("+CIEV: 3,1"), indicator("callsetup", 1), sent("AT+CLCC"),
                              got(active), got(waiting), incoming("09012345678"), got("OK")}));
}

class NoCallListTest : public LinkTest, public ::testing::WithParamInterface<std::string> {};

// A phone without enhanced call status refuses "AT+CLCC" or lists no call: the caller
// identification of the first ring names the caller, the later rings only repeat it, and
// the refusal leaves the link up.
TEST_P(NoCallListTest, CallerIsNamedByTheRingsIdentification) {
    const std::string answer = GetParam();
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    const std::string ring = "\r\nRING\r\n\r\n+CLIP: \"09012345678\",129\r\n";
    ASSERT_EQ(phone.play({
                  phone_sends("\r\n+CIEV: 3,1\r\n"),
                  phone_receives("AT+CLCC\r"),
                  phone_sends("\r\n" + answer + "\r\n"),
                  phone_sends(ring),
                  phone_sends(ring),
                  phone_sends("\r\n+CIEV: 3,0\r\n"),
              }),
              "");
    const Lines events = joined(
        kSetUpEvents,
        {got("+CIEV: 3,1"), indicator("callsetup", 1), sent("AT+CLCC"), got(answer), got("RING"),
         got("+CLIP: \"09012345678\",129"), incoming("09012345678"), got("RING"),
         got("+CLIP: \"09012345678\",129"), got("+CIEV: 3,0"), indicator("callsetup", 0)});
    ASSERT_TRUE(out_->wait_for_lines(events.size(), kWait));
    {
        LinkLock lock;
        EXPECT_TRUE(lock.state().slc_ready);
        EXPECT_FALSE(lock.state().clcc_pending);
    }
    expect_events_until_the_phone_closes(phone, events);
}

INSTANTIATE_TEST_SUITE_P(Answers, NoCallListTest,
                         ::testing::Values("ERROR", "+CME ERROR: 4", "OK"));

// How a call sequence's link comes up: idle; while a call rings, so that the program asks
// for the call list once the link is ready; or while a call rings that ends before the link
// is ready.
enum class Start { idle, ringing, ringing_ends_during_set_up };

// Whole call sequences, calls one after another on one link. Each entry is a line the
// phone sends, or "=> " and the number of the "incoming" event that must follow the lines
// before it. After every "+CIEV: 3,1" the phone takes the program's "AT+CLCC" before it
// sends on; the indicators are service, call, callsetup, battchg.
struct CallSequence {
    const char* name;
    Lines lines;
    Start start = Start::idle;

    // googletest finds this by argument-dependent lookup and prints the name in a failure message
    // instead of the struct's contents.
    friend void PrintTo(const CallSequence& sequence, std::ostream* out) { *out << sequence.name; }
};

const std::string kClip = "+CLIP: \"09012345678\",129";
const std::string kOtherClip = "+CLIP: \"0311112222\",129";
const std::string kAnsweredEntry = "+CLCC: 1,1,0,0,0,\"09012345678\",129";
const std::string kOtherEntry = "+CLCC: 1,1,4,0,0,\"0311112222\",129";
const std::string kIncomingEntry = "+CLCC: 1,1,4,0,0,\"09012345678\",129";

const CallSequence kCallSequences[] = {
    {"missed_unnamed_then_ring_before_set_up",
     {"+CIEV: 3,1", "ERROR", "+CIEV: 3,0", "RING", kClip, "+CIEV: 3,1", "ERROR", "RING", kClip,
      "=> 09012345678", "+CIEV: 3,0"}},
    {"answered_on_the_phone_before_the_list",
     {"+CIEV: 3,1", "+CIEV: 2,1", "+CIEV: 3,0", kAnsweredEntry, "=> 09012345678", "OK"}},
    {"answered_before_the_list_then_ring_before_set_up",
     {"+CIEV: 3,1", "+CIEV: 2,1", "+CIEV: 3,0", kAnsweredEntry, "=> 09012345678", "OK",
      "+CIEV: 2,0", "RING", kOtherClip, "+CIEV: 3,1", kOtherEntry, "=> 0311112222", "OK", "RING",
      kOtherClip, "+CIEV: 3,0"}},
    {"answered_before_a_refused_list_and_never_named",
     {"+CIEV: 3,1", "+CIEV: 2,1", "+CIEV: 3,0", "ERROR", "+CIEV: 2,0", "RING", kOtherClip,
      "+CIEV: 3,1", "ERROR", "RING", kOtherClip, "=> 0311112222", "+CIEV: 3,0"}},
    {"listed_incoming_then_answered_and_ended_twice",
     {"+CIEV: 3,1", kOtherEntry, "=> 0311112222", "OK", "RING", kOtherClip, "+CIEV: 2,1",
      "+CIEV: 3,0", "+CIEV: 2,0", "+CIEV: 3,1", kOtherEntry, "=> 0311112222", "OK", "+CIEV: 2,1",
      "+CIEV: 3,0", kOtherEntry, "+CIEV: 2,0"}},
    {"waiting_call_named_by_its_own_entry",
     {"+CIEV: 2,1", "+CIEV: 3,1", "+CLCC: 1,1,0,0,0,\"0311112222\",129",
      "+CLCC: 2,1,5,0,0,\"09012345678\",129", "=> 09012345678", "OK", "+CIEV: 3,0", "+CIEV: 2,0"}},
    {"waiting_caller_gives_up_unnamed_then_ring_before_set_up",
     {"+CIEV: 2,1", "+CIEV: 3,1", "ERROR", "+CIEV: 3,0", "+CIEV: 2,0", "RING", kClip, "+CIEV: 3,1",
      "ERROR", "RING", kClip, "=> 09012345678", "+CIEV: 3,0"}},
    {"waiting_call_answered_before_the_list_is_not_the_active_entry",
     {"+CIEV: 2,1", "+CIEV: 3,1", "+CIEV: 3,0", "+CLCC: 1,1,1,0,0,\"0311112222\",129",
      kAnsweredEntry, "OK", "+CIEV: 2,0"}},
    {"withheld_number_named_once_over_its_rings",
     {"+CIEV: 3,1", "ERROR", "RING", "+CLIP: \"\",128", "=> ", "RING", "+CLIP: \"\",128",
      "+CIEV: 3,0", "+CIEV: 3,1", "ERROR", "RING", kClip, "=> 09012345678", "+CIEV: 3,0"}},
    {"repeated_set_up_report_asks_again_and_names_once",
     {"+CIEV: 3,1", kOtherEntry, "=> 0311112222", "OK", "+CIEV: 3,1", kOtherEntry, "OK",
      "+CIEV: 3,0"}},
    {"ringing_as_the_link_comes_up_named_by_its_list_then_the_next_call",
     {kOtherEntry, "=> 0311112222", "OK", "RING", kOtherClip, "+CIEV: 2,1", "+CIEV: 3,0",
      "+CIEV: 2,0", "+CIEV: 3,1", kIncomingEntry, "=> 09012345678", "OK", "+CIEV: 3,0"},
     Start::ringing},
    {"ringing_as_the_link_comes_up_with_a_refused_list_named_by_its_ring_then_the_next_call",
     {"ERROR", "RING", kOtherClip, "=> 0311112222", "RING", kOtherClip, "+CIEV: 3,0", "+CIEV: 3,1",
      "ERROR", "RING", kClip, "=> 09012345678", "+CIEV: 3,0"},
     Start::ringing},
    {"ringing_ended_during_the_set_up_is_not_awaited",
     {"RING", kOtherClip, "+CIEV: 3,1", kIncomingEntry, "=> 09012345678", "OK", "+CIEV: 3,0"},
     Start::ringing_ends_during_set_up},
};

const std::string kRingingValues = "+CIND: 1,0,1,4";

// The set-up a sequence starts from, and its events.
struct StartingLink {
    std::vector<PhoneStep> steps;
    Lines events;
};

StartingLink starting_link(Start start) {
    switch (start) {
        case Start::idle:
            return {set_up(), set_up_events()};
        case Start::ringing: {
            std::vector<PhoneStep> steps = set_up(kRingingValues);
            steps.push_back(phone_receives("AT+CLCC\r"));
            return {steps, set_up_events(kRingingValues)};
        }
        case Start::ringing_ends_during_set_up:
            return {set_up(kRingingValues, "\r\n+CIEV: 3,0\r\n"),
                    set_up_events(kRingingValues, {got("+CIEV: 3,0"), indicator("callsetup", 0),
                                                   phone_state("idle")})};
    }
    return {};
}

class CallSequenceTest : public LinkTest, public ::testing::WithParamInterface<CallSequence> {
  protected:
    // What follows the mark is the number, and it may be empty: "=> " alone stands for an
    // "incoming" event with the number "", the withheld case.
    static constexpr std::string_view kExpectedIncoming = "=> ";

    static std::vector<PhoneStep> script(const Lines& lines) {
        std::vector<PhoneStep> steps;
        for (const std::string& line : lines) {
            if (line.starts_with(kExpectedIncoming))
                continue;
            steps.push_back(phone_sends("\r\n" + line + "\r\n"));
            // Taking the command here keeps the two sides in step: the phone's next line goes out
            // after the program has asked for the list. Other reports ask for none, so they add no
            // such step.
            if (line == "+CIEV: 3,1")
                steps.push_back(phone_receives("AT+CLCC\r"));
        }
        return steps;
    }

    static Lines expected(const Lines& lines) {
        Lines events;
        for (const std::string& line : lines)
            events.push_back(line.starts_with(kExpectedIncoming)
                                 ? incoming(line.substr(kExpectedIncoming.size()))
                                 : got(line));
        return events;
    }

    static std::ptrdiff_t clcc_requests(const std::vector<PhoneStep>& steps) {
        return std::count_if(steps.begin(), steps.end(), [](const PhoneStep& step) {
            return step.kind == PhoneStep::Kind::receive && step.bytes == "AT+CLCC\r";
        });
    }

    // What the phone's lines gave, without the commands sent, indicators and phone states.
    static Lines named_and_received(const Lines& events) {
        Lines kept;
        for (const std::string& event : events) {
            // Errors are not among the dropped kinds, so an error event that the sequence does not
            // list makes the comparison fail.
            if (!event.starts_with(R"({"event":"log","message":">> )") &&
                !event.starts_with(R"({"event":"indicator")") &&
                !event.starts_with(R"({"event":"phone_state")"))
                kept.push_back(event);
        }
        return kept;
    }
};

TEST_P(CallSequenceTest, EachIncomingCallIsNamedOnceWithItsOwnNumber) {
    const StartingLink start = starting_link(GetParam().start);
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(start.steps), "");
    const std::vector<PhoneStep> steps = script(GetParam().lines);
    ASSERT_EQ(phone.play(steps), "");
    // The reader writes "disconnected" after every line sent before the phone's close, so
    // the capture is complete once it has arrived.
    ASSERT_EQ(phone.play({phone_closes()}), "");
    ASSERT_TRUE(wait_until_last({kDisconnected}));
    out_->finish();
    const Lines events = out_->lines();
    const auto set_up_end = events.begin() + static_cast<std::ptrdiff_t>(start.events.size());
    ASSERT_GE(events.size(), start.events.size());
    EXPECT_EQ(Lines(events.begin(), set_up_end), start.events);
    EXPECT_EQ(named_and_received(Lines(set_up_end, events.end())),
              joined(expected(GetParam().lines), {kDisconnected}));
    // The phone took every "AT+CLCC" that the program sent, and no more were sent.
    EXPECT_EQ(std::count(events.begin(), events.end(), sent("AT+CLCC")),
              clcc_requests(start.steps) + clcc_requests(steps));
}

INSTANTIATE_TEST_SUITE_P(Calls, CallSequenceTest, ::testing::ValuesIn(kCallSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, OutgoingCallWithTheTypicalPhone) {
    const standin::SocketPair pair = standin::open_socket_pair();
    standin::serve_typical_phone(pair.far_fd);
    install_link(pair.program_socket, kAddress);
    const std::string names =
        R"(+CIND: ("service",(0,1)),("call",(0,1)),("callsetup",(0-3)),("callheld",(0-2)),)"
        R"(("signal",(0-5)),("roam",(0,1)),("battchg",(0-5)))";
    const Lines set_up = {
        sent("AT+BRSF=36"), got("+BRSF: 871"),
        got("OK"),          sent("AT+CIND=?"),
        got(names),         got("OK"),
        sent("AT+CIND?"),   got("+CIND: 1,0,0,0,4,0,5"),
        got("OK"),          sent("AT+CMER=3,0,0,1"),
        got("OK"),          sent("AT+CLIP=1"),
        got("OK"),          connected(kAddress),
    };
    ASSERT_TRUE(out_->wait_for_lines(set_up.size(), kWait));
    {
        LinkLock lock;
        dial(lock.state(), "090-1234-5678");
    }
    const Lines call = {
        sent("ATD09012345678;"),   got("OK"),
        got("+CIEV: 3,2"),         indicator("callsetup", 2),
        got("+CIEV: 3,3"),         indicator("callsetup", 3),
        got("+CIEV: 2,1"),         indicator("call", 1),
        phone_state("incall"),     got("+CIEV: 3,0"),
        indicator("callsetup", 0),
    };
    ASSERT_TRUE(out_->wait_for_lines(set_up.size() + call.size(), kWait));
    {
        LinkLock lock;
        hang_up_call(lock.state());
    }
    const Lines end = {sent("AT+CHUP"), got("OK"), got("+CIEV: 2,0"), indicator("call", 0),
                       phone_state("idle")};
    ASSERT_TRUE(out_->wait_for_lines(set_up.size() + call.size() + end.size(), kWait));
    disconnect();
    expect_final_events(joined(joined(joined(set_up, call), end), {kDisconnected}));
}

// After a ready link, the phone's bytes arrive in the chunks given here, each in a receive
// of its own; what matters is where the CR LFs are, not how the bytes were cut.
TEST_F(LinkTest, LinesAreCutAtCrLfWhateverTheReceivesHold) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    const std::string long_line = "+CLIP: \"" + std::string(3000, '9') + "\",129";
    ASSERT_EQ(phone.play({
                  phone_sends("+CIEV: 4"),
                  phone_sends(",3\r"),
                  phone_sends("\n+CIEV: 1,0\r\n+CIEV: 4,2\r\n+CIE"),
                  phone_sends("V: 4,1\r\n"),
                  phone_sends("\nRING\r\n\r\r\n \t\xC2\xA0\r\n\r\na\rb\r\n"),
                  phone_sends(long_line.substr(0, 1500)),
                  phone_sends(long_line.substr(1500) + "\r\n"),
              }),
              "");
    expect_events_until_the_phone_closes(phone, joined(kSetUpEvents, {
                                                                         got("+CIEV: 4,3"),
                                                                         indicator("battchg", 3),
                                                                         got("+CIEV: 1,0"),
                                                                         indicator("service", 0),
                                                                         got("+CIEV: 4,2"),
                                                                         indicator("battchg", 2),
                                                                         got("+CIEV: 4,1"),
                                                                         indicator("battchg", 1),
                                                                         got("RING"),
                                                                         got("a\rb"),
                                                                         got(long_line),
                                                                     }));
}

TEST_F(LinkTest, IllFormedUtf8BecomesReplacementCharacters) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    ASSERT_EQ(phone.play({phone_sends("RI\xFFNG\r\n\xF0\x90\x80"
                                      "A\r\n\xE3\x81\x82\xED\xA0\x80\r\n\xFF\r\n")}),
              "");
    expect_events_until_the_phone_closes(
        phone, joined(kSetUpEvents, {got("RI\xEF\xBF\xBDNG"),
                                     got("\xEF\xBF\xBD"
                                         "A"),
                                     got("\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"),
                                     got("\xEF\xBF\xBD")}));
}

TEST_F(LinkTest, LinesPastTheCapAreDroppedAndTheLinkStaysUp) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    ASSERT_EQ(phone.play(kSetUp), "");
    const std::string at_cap = "+CLIP: " + std::string(PENDING_LINE_CAP - 7, '1');
    const std::string past_cap = "+CLIP: " + std::string(PENDING_LINE_CAP - 6, '2');
    ASSERT_EQ(phone.play({
                  phone_sends(at_cap + "\r\n"),
                  phone_sends(past_cap + "\r"),
                  phone_sends("\n+CIEV: 4,1\r\n"),
                  phone_sends(std::string(300000, '3')),
                  phone_sends("\r\n+CIEV: 4,2\r\n"),
              }),
              "");
    const Lines events =
        joined(kSetUpEvents, {got(at_cap), got("+CIEV: 4,1"), indicator("battchg", 1),
                              got("+CIEV: 4,2"), indicator("battchg", 2)});
    ASSERT_TRUE(out_->wait_for_lines(events.size(), kWait));
    {
        LinkLock lock;
        EXPECT_TRUE(lock.state().slc_ready);
        EXPECT_TRUE(lock.state().rfcomm_socket.has_value());
    }
    expect_events_until_the_phone_closes(phone, events);
}

TEST_F(LinkTest, ThreadsStartWithTheirStackReservation) {
    ScriptedPhone& phone = new_phone();
    install_link(phone.program_socket(), kAddress);
    // Without the flag, Windows takes the size given at thread creation as memory to commit at
    // once; with it, the 2 MiB are address space to reserve.
    EXPECT_EQ(standin::last_thread_stack_size(), 2u * 1024 * 1024);
    EXPECT_EQ(standin::last_thread_flags(), static_cast<DWORD>(STACK_SIZE_PARAM_IS_A_RESERVATION));
}

using LinkDeathTest = LinkTest;

TEST_F(LinkDeathTest, ThreadThatCannotStartIsAFatalFault) {
    // The threadsafe style runs this test again in a fresh process up to the statement below, so
    // threads of earlier tests do not get in its way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failing start is armed and used inside the statement, so it takes effect in the child
    // process alone. The child has to exit with 101 and write "fatal fault" to standard error.
    EXPECT_EXIT(
        {
            standin::fail_next_thread_start();
            install_link(new_phone().program_socket(), kAddress);
        },
        ::testing::ExitedWithCode(101), "fatal fault");
}

}  // namespace
}  // namespace hfgate
