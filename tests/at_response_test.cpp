// handle_line on the locked link record directly, line by line. The link has no socket
// here, so "AT+CLCC" is reported as a failed send, which also shows what it leaves behind.
#include "hfp/at_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hfp/phone_state.h"
#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using testing::OutputCapture;
using Lines = std::vector<std::string>;

// Positions in this list count from 1 in "+CIEV" reports: "+CIEV: 3,1" sets "callsetup" to 1,
// "+CIEV: 2,0" sets "call" to 0. Reordering the names would change what most tests here feed.
const std::string kFourNames =
    R"(+CIND: ("service",(0,1)),("call",(0,1)),("callsetup",(0-3)),("battchg",(0-5)))";
// Marks each request for the call list in an expected sequence, so its count and place show when
// handle_line asked.
const std::string kClccFailed =
    R"({"event":"error","message":"チャネル未接続: AT+CLCC","stage":"send"})";

// Builds the log event expected for one received line. Only quotes are escaped, as in "+CLIP:
// \"\",128", so a test line with a backslash or control character would not match the JSON
// written.
std::string got(const std::string& line) {
    std::string escaped;
    for (char c : line) {
        if (c == '"')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return R"({"event":"log","message":"<< )" + escaped + R"("})";
}
std::string indicator(const std::string& name, int value) {
    return R"({"event":"indicator","name":")" + name + R"(","value":)" + std::to_string(value) +
           "}";
}
std::string phone_state(const std::string& state) {
    return R"({"event":"phone_state","state":")" + state + R"("})";
}
std::string incoming(const std::string& number) {
    return R"({"event":"incoming","number":")" + number + R"("})";
}

// The fixture holds the link's lock for the whole test and passes the locked record to handle_line
// by reference. Tests drive it with feed, then compare the events written and the fields left in
// the record.
class HandleLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_world();
        reset_link(link());
    }
    void TearDown() override { reset_link(link()); }

    LinkState& link() { return lock_.state(); }

    // Hands the lines to handle_line; gives the events they wrote.
    Lines feed(const Lines& lines) {
        // The capture lives for one call, so the result holds the events of these lines alone; a
        // caller that ignores it drops them, as make_ready does.
        OutputCapture out;
        for (const std::string& line : lines) handle_line(link(), line);
        out.finish();  // every line written before has been read
        return out.lines();
    }

    // A ready link to a phone with the four indicators, phone state "idle".
    void make_ready() {
        // Names must come first, since the names form sets every value to 0. The values then give
        // call 0 and callsetup 0, which stores "idle".
        feed({kFourNames, "+CIND: 1,0,0,4"});
        // Step and ready flag are set by hand, so no set-up command is sent and no "connected"
        // event is written.
        link().slc_step = 5;
        link().slc_ready = true;
    }

    LinkLock lock_;
};

TEST_F(HandleLineTest, LinesItDoesNotInterpretAreOnlyLogged) {
    // Near misses of known lines: wrong case, extra text, a missing letter or colon. "+CIEV: 1,1"
    // is well formed but finds an empty table, and the "+CLCC" entry names an incoming call while
    // no caller is awaited.
    const Lines lines = {"RING",
                         "+CLIP: \"09012345678\",129",
                         "ok",
                         "OKAY",
                         "ERROR 5",
                         "+CME ERRO",
                         "+CMS ERROR: 1",
                         "+CLCC: 1,1,4,0,0,\"0901\",129",
                         "+CIEV: 1,1",
                         "+CIND",
                         "+BRSF: 871"};
    Lines logs;
    for (const std::string& line : lines) logs.push_back(got(line));
    EXPECT_EQ(feed(lines), logs);
    EXPECT_EQ(link().slc_step, 0u);
    EXPECT_TRUE(link().indicator_names.empty());
}

TEST_F(HandleLineTest, FinalResultsAreOnlyLoggedOnceReady) {
    make_ready();
    // The generation goes up when a refusal ends the link, so an equal value afterwards shows that
    // "ERROR" did not end this one.
    const std::uint64_t generation = link().generation;
    EXPECT_EQ(feed({"OK", "ERROR", "+CME ERROR: 3"}),
              (Lines{got("OK"), got("ERROR"), got("+CME ERROR: 3")}));
    EXPECT_EQ(link().generation, generation);
    EXPECT_EQ(link().slc_step, 5u);
}

TEST_F(HandleLineTest, CindFormsFillTheTableAndStoreThePhoneStateSilently) {
    EXPECT_EQ(feed({kFourNames}), Lines{got(kFourNames)});
    EXPECT_THAT(link().indicator_names, ElementsAre("service", "call", "callsetup", "battchg"));
    EXPECT_THAT(link().indicator_values, ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(link().last_phone_state, std::nullopt);  // the names form stores no state

    // A values line stores the phone state without an event: call 0 and callsetup 0 give "idle",
    // call 1 gives "incall", and call 0 with callsetup 2 clears it.
    feed({"+CIND: 1,0,0,4"});
    EXPECT_THAT(link().indicator_values, ElementsAre(1, 0, 0, 4));
    EXPECT_EQ(link().last_phone_state, "idle");
    feed({"+CIND: 0,1"});  // the first two positions only
    EXPECT_THAT(link().indicator_values, ElementsAre(0, 1, 0, 4));
    EXPECT_EQ(link().last_phone_state, "incall");
    feed({"+CIND: 1,0,2,5,9"});  // the fifth value has no place
    EXPECT_THAT(link().indicator_values, ElementsAre(1, 0, 2, 5));
    EXPECT_EQ(link().last_phone_state, std::nullopt);  // a call being set up
    // With nothing after the colon the first position goes from 1 to 0. The second was 0 already,
    // and the last two keep 2 and 5.
    feed({"+CIND:"});
    EXPECT_THAT(link().indicator_values, ElementsAre(0, 0, 2, 5));

    // A later names form starts the table afresh and keeps the stored state.
    const Lines events = feed({R"(+CIND: ("call",(0,1)),("callsetup",(0-3)))", "+CIND: 1,0"});
    // One log per line and no "phone_state" event, although the stored state goes from none to
    // "incall".
    EXPECT_EQ(events.size(), 2u);
    EXPECT_THAT(link().indicator_names, ElementsAre("call", "callsetup"));
    EXPECT_THAT(link().indicator_values, ElementsAre(1, 0));
    EXPECT_EQ(link().last_phone_state, "incall");
}

TEST_F(HandleLineTest, DerivedPhoneStateLooksAtTheFirstCallAndCallsetupOnly) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::int32_t> values;
        std::optional<std::string> state;
    };
    // Call 1 wins over callsetup 2. With no call, a nonzero callsetup, even -1, gives no state.
    // Call 2 does not count as a call, the first of two "call" entries decides, and missing names
    // read as 0.
    const Case cases[] = {
        {{}, {}, "idle"},
        {{"call", "callsetup"}, {1, 2}, "incall"},
        {{"call", "callsetup"}, {0, -1}, std::nullopt},
        {{"call", "callsetup"}, {2, 0}, "idle"},
        {{"callsetup", "call", "call"}, {0, 0, 1}, "idle"},
        {{"service"}, {1}, "idle"},
    };
    for (const Case& c : cases) {
        // Names and values are parallel lists, filled directly here so that only the derivation is
        // tested.
        link().indicator_names = c.names;
        link().indicator_values = c.values;
        EXPECT_EQ(derive_phone_state(link()), c.state) << ::testing::PrintToString(c.values);
    }
}

TEST_F(HandleLineTest, IndicatorReportsUpdateTheTableAndReportChangesOfPhoneState) {
    make_ready();
    // Positions 5 and 0 lie outside the four-entry table and are only logged. "+02" is read as
    // position 2; it repeats call 1, so the indicator is reported again but "incall" is not.
    EXPECT_EQ(feed({"+CIEV: 4,-2", "+CIEV: 5,1", "+CIEV: 0,1", "+CIEV: 2,1", "+CIEV: +02,1",
                    "+CIEV: 2,0"}),
              (Lines{got("+CIEV: 4,-2"), indicator("battchg", -2), got("+CIEV: 5,1"),
                     got("+CIEV: 0,1"), got("+CIEV: 2,1"), indicator("call", 1),
                     phone_state("incall"), got("+CIEV: +02,1"), indicator("call", 1),
                     got("+CIEV: 2,0"), indicator("call", 0), phone_state("idle")}));
    EXPECT_THAT(link().indicator_values, ElementsAre(1, 0, 0, -2));
}

TEST_F(HandleLineTest, UnansweredIncomingCallChangesNoPhoneState) {
    make_ready();
    EXPECT_EQ(feed({"+CIEV: 3,1", "+CIEV: 3,0"}),
              (Lines{got("+CIEV: 3,1"), indicator("callsetup", 1), kClccFailed, got("+CIEV: 3,0"),
                     indicator("callsetup", 0)}));
    // Callsetup 1 derives no state, yet the stored "idle" stays, unlike after a "+CIND" values
    // line. The return to callsetup 0 is therefore no change and writes no "phone_state".
    EXPECT_EQ(link().last_phone_state, "idle");
}

TEST_F(HandleLineTest, CallerComesFromTheFirstIncomingEntryWhileAwaited) {
    make_ready();
    // With a call already active, the next one is a waiting call, listed with status 5 instead of
    // 4.
    feed({"+CIEV: 2,1"});
    const std::string active = "+CLCC: 1,1,0,0,0,\"0311112222\",129";  // came in earlier
    const std::string entry = "+CLCC: 2,1,5,0,0,\"09012345678\",129";
    // Two reports ask twice but yield one "incoming". The outgoing entry (direction 0), the entry
    // without a number and the active call (status 0) leave the caller awaited; the first waiting
    // entry ends the wait, so its repeat is only logged.
    EXPECT_EQ(feed({"+CIEV: 3,1", "+CIEV: 3,1", "+CLCC: 1,0,2,0,0,\"0311112222\",129",
                    "+CLCC: 1,1,4,0,0", active, entry, entry}),
              (Lines{got("+CIEV: 3,1"), indicator("callsetup", 1), kClccFailed, got("+CIEV: 3,1"),
                     indicator("callsetup", 1), kClccFailed,
                     got("+CLCC: 1,0,2,0,0,\"0311112222\",129"), got("+CLCC: 1,1,4,0,0"),
                     got(active), got(entry), incoming("09012345678"), got(entry)}));
    EXPECT_FALSE(link().clcc_pending);
}

// A phone that refuses "AT+CLCC" after the set-up, or lists only other calls, names its
// caller in the identification line of each ring.
TEST_F(HandleLineTest, CallerIdentificationNamesTheAwaitedCaller) {
    make_ready();
    const std::uint64_t generation = link().generation;
    const std::string outgoing = "+CLCC: 1,0,0,0,0,\"0311112222\",129";
    const std::string clip = "+CLIP: \"09012345678\",129";
    // Neither "ERROR", the outgoing entry nor "OK" ends the wait. The first "+CLIP" does, and the
    // one after the second "RING" is only logged.
    EXPECT_EQ(feed({"+CIEV: 3,1", "ERROR", outgoing, "OK", "RING", clip, "RING", clip}),
              (Lines{got("+CIEV: 3,1"), indicator("callsetup", 1), kClccFailed, got("ERROR"),
                     got(outgoing), got("OK"), got("RING"), got(clip), incoming("09012345678"),
                     got("RING"), got(clip)}));
    EXPECT_FALSE(link().clcc_pending);
    EXPECT_TRUE(link().slc_ready);
    EXPECT_EQ(link().generation, generation);

    // A withheld number is reported as the empty number, as an empty list entry is.
    feed({"+CIEV: 3,0"});
    // A fresh callsetup 1 starts a new wait. A quoted empty number counts as an answer, whereas a
    // "+CLCC" entry with no number field does not.
    EXPECT_EQ(feed({"+CIEV: 3,1", "+CLIP: \"\",128"}),
              (Lines{got("+CIEV: 3,1"), indicator("callsetup", 1), kClccFailed,
                     got("+CLIP: \"\",128"), incoming("")}));
}

TEST_F(HandleLineTest, ListEntryAndIdentificationInEitherOrderGiveOneIncoming) {
    const std::string entry = "+CLCC: 1,1,4,0,0,\"09012345678\",129";
    const std::string clip = "+CLIP: \"09012345678\",129";
    const std::string number = incoming("09012345678");
    struct Case {
        Lines answers;
        Lines events;
    };
    const Case cases[] = {
        {{entry, clip, entry}, {got(entry), number, got(clip), got(entry)}},
        {{clip, entry, clip}, {got(clip), number, got(entry), got(clip)}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh link, since the one before has already ended its wait. The
        // events of the "+CIEV" line are dropped, so the expected lists cover the answers alone.
        reset_link(link());
        make_ready();
        feed({"+CIEV: 3,1"});
        EXPECT_EQ(feed(c.answers), c.events) << c.answers.front();
    }
}

// A call rings in the starting values, and the phone reports on it during the set-up. The
// caller is awaited once: from the report that restarts the set-up, or else from the ready
// link, whose "AT+CLCC" follows "connected".
TEST_F(HandleLineTest, CallRingingAtTheStartIsAwaitedOnceWhateverTheSetUpReports) {
    // The address is empty because no test line or step sets the peer address after the reset.
    const std::string connected = R"({"address":"","event":"connected"})";
    struct Case {
        const char* name;
        Lines during_set_up;
        Lines events;
    };
    // The starting values already hold callsetup 1. A repeated 1 asks at once and again after
    // "connected"; 0 followed by 1 asks only at the report; a final 0 asks for nothing. The change
    // to 0 writes "idle" because the starting values stored no state.
    const Case cases[] = {
        {"ringing throughout", {}, {got("OK"), connected, kClccFailed}},
        {"a repeated report",
         {"+CIEV: 3,1"},
         {got("+CIEV: 3,1"), indicator("callsetup", 1), kClccFailed, got("OK"), connected,
          kClccFailed}},
        {"ended and ringing again",
         {"+CIEV: 3,0", "+CIEV: 3,1"},
         {got("+CIEV: 3,0"), indicator("callsetup", 0), phone_state("idle"), got("+CIEV: 3,1"),
          indicator("callsetup", 1), kClccFailed, got("OK"), connected}},
        {"ended",
         {"+CIEV: 3,0"},
         {got("+CIEV: 3,0"), indicator("callsetup", 0), phone_state("idle"), got("OK"), connected}},
    };
    for (const Case& c : cases) {
        reset_link(link());
        feed({kFourNames, "+CIND: 1,0,1,4"});
        // The ready flag stays false, unlike in make_ready, so that the "OK" completes the set-up
        // and writes "connected".
        link().slc_step = 5;  // the "OK" to "AT+CLIP=1" is the next line
        Lines lines = c.during_set_up;
        lines.push_back("OK");
        EXPECT_EQ(feed(lines), c.events) << c.name;
        // The std::string operand makes this compare text, not pointers. The wait holds in the
        // ringing cases even though every "AT+CLCC" failed to send.
        EXPECT_EQ(link().clcc_pending, c.name != std::string("ended")) << c.name;
    }
}

TEST_F(HandleLineTest, RefusalBeforeReadyEndsTheLink) {
    // Names, address and step get values first, so that finding them empty or 0 afterwards shows
    // the record was cleared.
    feed({kFourNames});
    const std::uint64_t generation = link().generation;
    link().peer_address = "a0-b1-c2-d3-e4-f5";
    link().slc_step = 2;
    // "+CME ERROR" counts as a refusal even without a code. The log comes first, then the error
    // with the phone's line, then "disconnected".
    EXPECT_EQ(feed({"+CME ERROR"}),
              (Lines{got("+CME ERROR"),
                     R"({"event":"error","message":"SLC確立失敗: +CME ERROR","stage":"slc"})",
                     R"({"event":"disconnected"})"}));
    // The generation is not cleared with the other fields but goes up by exactly one, so it is
    // compared with the value read before the refusal.
    EXPECT_EQ(link().generation, generation + 1);
    EXPECT_EQ(link().slc_step, 0u);
    EXPECT_TRUE(link().indicator_names.empty());
    EXPECT_TRUE(link().peer_address.empty());
}

}  // namespace
}  // namespace hfgate
