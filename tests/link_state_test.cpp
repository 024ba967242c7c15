#include "hfp/link_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "hfp/dial.h"
#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::OutputCapture;

constexpr auto kWait = std::chrono::milliseconds(2000);

class LinkStateTest : public ::testing::Test {
  protected:
    // reset_link counts the generation up, so it is set to 0 after the reset, not before. Tests
    // can then expect plain numbers: 1 after one reset, 2 after two.
    void SetUp() override {
        standin::reset_world();
        LinkLock lock;
        reset_link(lock.state());
        lock.state().generation = 0;
    }
    void TearDown() override {
        LinkLock lock;
        reset_link(lock.state());
        standin::reset_world();
    }

    // Installs a ready link to a0-b1-c2-d3-e4-f5 on a fresh socket pair; gives the far end.
    int install_ready_link() {
        const standin::SocketPair pair = standin::open_socket_pair();
        LinkLock lock;
        LinkState& link = lock.state();
        link.rfcomm_socket = pair.program_socket;
        link.peer_address = "a0-b1-c2-d3-e4-f5";
        link.indicator_names = {"call", "callsetup"};
        link.indicator_values = {1, 0};
        link.last_phone_state = "incall";
        link.slc_step = 5;
        link.slc_ready = true;
        link.clcc_pending = true;
        link.setup_began_idle = true;
        link.ringing_at_start = true;
        return pair.far_fd;
    }
};

TEST_F(LinkStateTest, ResetOfTheInitialValueTouchesNoSocket) {
    // SetUp has already reset this empty link. With nothing to close, the generation still goes
    // from 0 to 1, but no shutdown or closesocket is logged.
    LinkLock lock;
    reset_link(lock.state());
    const LinkState& link = lock.state();
    EXPECT_EQ(link.generation, 1u);
    EXPECT_FALSE(link.rfcomm_socket.has_value());
    EXPECT_TRUE(link.peer_address.empty());
    EXPECT_EQ(link.slc_step, 0u);
    EXPECT_THAT(standin::call_log().calls(), IsEmpty());
}

TEST_F(LinkStateTest, ResetShutsTheSocketDownThenClosesItAndClearsTheLink) {
    OutputCapture out;
    const int far = install_ready_link();
    {
        LinkLock lock;
        const SOCKET socket = *lock.state().rfcomm_socket;
        reset_link(lock.state());
        const LinkState& link = lock.state();
        EXPECT_THAT(standin::call_log().calls(),
                    ElementsAre("shutdown(" + std::to_string(socket) + ",2)",
                                "closesocket(" + std::to_string(socket) + ")"));
        EXPECT_FALSE(link.rfcomm_socket.has_value());
        EXPECT_TRUE(link.peer_address.empty());
        EXPECT_THAT(link.indicator_names, IsEmpty());
        EXPECT_THAT(link.indicator_values, IsEmpty());
        EXPECT_FALSE(link.last_phone_state.has_value());
        EXPECT_EQ(link.generation, 1u);
        EXPECT_EQ(link.slc_step, 0u);
        EXPECT_FALSE(link.slc_ready);
        EXPECT_FALSE(link.clcc_pending);
        EXPECT_FALSE(link.setup_began_idle);
        EXPECT_FALSE(link.ringing_at_start);
    }
    EXPECT_EQ(standin::receive_bytes(far, 1, kWait), "");  // the far end sees the close
    standin::close_far_end(far);
    out.finish();
    EXPECT_EQ(out.bytes(), "");
}

TEST_F(LinkStateTest, SendAtSendsTheCommandAndOneCarriageReturn) {
    OutputCapture out;
    const int far = install_ready_link();
    {
        LinkLock lock;
        answer_call(lock.state());
        hang_up_call(lock.state());
    }
    // The 12 bytes are "ATA\r" (4) and "AT+CHUP\r" (8). A line feed after the first command would
    // shift the text and fail the comparison.
    EXPECT_EQ(standin::receive_bytes(far, 12, kWait), "ATA\rAT+CHUP\r");
    out.finish();
    EXPECT_THAT(out.lines(), ElementsAre(R"({"event":"log","message":">> ATA"})",
                                         R"({"event":"log","message":">> AT+CHUP"})"));
    standin::close_far_end(far);
}

TEST_F(LinkStateTest, ShortSendsAreCompletedWithTheRestOfTheCommand) {
    OutputCapture out;
    const int far = install_ready_link();
    // With at most 3 bytes taken per send, the 16 bytes of the command and its carriage return
    // need six sends, five of 3 and one of 1. The log still gets a single line.
    standin::set_send_limit(3);
    {
        LinkLock lock;
        send_at(lock.state().rfcomm_socket, "AT+CMER=3,0,0,1");
    }
    EXPECT_EQ(standin::receive_bytes(far, 16, kWait), "AT+CMER=3,0,0,1\r");
    out.finish();
    EXPECT_THAT(out.lines(), ElementsAre(R"({"event":"log","message":">> AT+CMER=3,0,0,1"})"));
    standin::close_far_end(far);
}

TEST_F(LinkStateTest, SendFailuresAreReportedAndLeaveTheLinkAsItWas) {
    OutputCapture out;
    const int far = install_ready_link();
    standin::set_send_failure(10054);
    {
        LinkLock lock;
        answer_call(lock.state());
        // An absent socket is a case of its own: the message names the missing channel and not the
        // error 10054 that is still set.
        send_at(std::nullopt, "AT+CLCC");
        EXPECT_TRUE(lock.state().rfcomm_socket.has_value());
        EXPECT_TRUE(lock.state().slc_ready);
    }
    // With the failure lifted, the same link carries the next command. The first 8 bytes at the
    // far end are "AT+CHUP\r", so nothing of the failed "ATA" had gone out.
    standin::set_send_failure(0);
    {
        LinkLock lock;
        hang_up_call(lock.state());
    }
    EXPECT_EQ(standin::receive_bytes(far, 8, kWait), "AT+CHUP\r");
    out.finish();
    EXPECT_THAT(
        out.lines(),
        ElementsAre(R"({"event":"error","message":"送信失敗 ATA WSAエラー 10054","stage":"send"})",
                    R"({"event":"error","message":"チャネル未接続: AT+CLCC","stage":"send"})",
                    R"({"event":"log","message":">> AT+CHUP"})"));
    standin::close_far_end(far);
}

// Answering, hanging up and dialling need a ready link: on one being set up they report
// "not_connected" for their stage and send nothing, whatever the number.
TEST_F(LinkStateTest, CallActionsNeedAReadyLink) {
    struct Case {
        const char* stage;
        std::function<void(LinkState&)> act;
    };
    const Case cases[] = {
        {"answer", [](LinkState& link) { answer_call(link); }},
        {"hangup", [](LinkState& link) { hang_up_call(link); }},
        {"call", [](LinkState& link) { dial(link, "0901234"); }},
        {"call", [](LinkState& link) { dial(link, "090;AT+CHUP"); }},  // not even looked at
    };
    for (const Case& c : cases) {
        OutputCapture out;
        const int far = install_ready_link();
        {
            LinkLock lock;
            // Readiness goes but the socket stays open. The error must therefore come from the
            // readiness test; a missing socket would give the stage "send" instead.
            lock.state().slc_ready = false;
            c.act(lock.state());
            // Closes the program's end, so the read below ends with nothing; a byte sent before
            // the close would be read first.
            reset_link(lock.state());
        }
        EXPECT_EQ(standin::receive_bytes(far, 1, kWait), "") << c.stage;  // the close alone
        standin::close_far_end(far);
        out.finish();
        EXPECT_THAT(out.lines(),
                    ElementsAre(R"({"event":"error","message":"not_connected","stage":")" +
                                std::string(c.stage) + "\"}"))
            << c.stage;
    }
}

TEST_F(LinkStateTest, StatusShowsTheAddressOnlyWhileReady) {
    OutputCapture out;
    {
        LinkLock lock;
        report_status(lock.state());
        lock.state().peer_address = "a0-b1-c2-d3-e4-f5";
        report_status(lock.state());
        lock.state().slc_ready = true;
        report_status(lock.state());
        reset_link(lock.state());
    }
    out.finish();
    EXPECT_THAT(
        out.lines(),
        ElementsAre(R"({"address":"","connected":false,"event":"status"})",
                    R"({"address":"","connected":false,"event":"status"})",
                    R"({"address":"a0-b1-c2-d3-e4-f5","connected":true,"event":"status"})"));
}

TEST_F(LinkStateTest, DisconnectWithoutASocketResetsAndReportsEveryTime) {
    OutputCapture out;
    {
        LinkLock lock;
        disconnect_link(lock.state());
        disconnect_link(lock.state());
        EXPECT_EQ(lock.state().generation, 2u);
    }
    out.finish();
    EXPECT_THAT(out.lines(),
                ElementsAre(R"({"event":"disconnected"})", R"({"event":"disconnected"})"));
}

// The link is gone before the next command runs: that command meets no link at all.
TEST_F(LinkStateTest, DisconnectWithASocketEndsTheLinkAtOnce) {
    OutputCapture out;
    const int far = install_ready_link();
    SOCKET socket;
    {
        LinkLock lock;
        socket = *lock.state().rfcomm_socket;
        disconnect_link(lock.state());
        const LinkState& link = lock.state();
        EXPECT_FALSE(link.rfcomm_socket.has_value());
        EXPECT_FALSE(link.slc_ready);
        EXPECT_EQ(link.slc_step, 0u);
        EXPECT_TRUE(link.peer_address.empty());
        EXPECT_THAT(link.indicator_names, IsEmpty());
        EXPECT_FALSE(link.last_phone_state.has_value());
        EXPECT_FALSE(link.clcc_pending);
        EXPECT_EQ(link.generation, 1u);
    }
    {
        LinkLock lock;
        answer_call(lock.state());
        report_status(lock.state());
    }
    EXPECT_EQ(standin::receive_bytes(far, 1, kWait), "");
    standin::close_far_end(far);
    out.finish();
    EXPECT_THAT(out.lines(),
                ElementsAre(R"({"event":"disconnected"})",
                            R"({"event":"error","message":"not_connected","stage":"answer"})",
                            R"({"address":"","connected":false,"event":"status"})"));
    const std::string value = std::to_string(socket);
    EXPECT_THAT(standin::call_log().calls(),
                ElementsAre("shutdown(" + value + ",2)", "closesocket(" + value + ")"));
}

}  // namespace
}  // namespace hfgate
