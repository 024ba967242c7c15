// The simulated phones on their own, driven from the program's end of the socket pair.
#include "standin/simulated_phone.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

constexpr auto kWait = std::chrono::milliseconds(2000);

class TypicalPhoneTest : public ::testing::Test {
  protected:
    // The phone is served on the far end; the fixture itself closes only the program's end.
    void SetUp() override { serve_typical_phone(pair_.far_fd); }
    void TearDown() override { closesocket(pair_.program_socket); }

    // Sends one command and gives the phone's whole answer, which ends with its final result.
    std::string ask(const std::string& command, std::size_t answer_size) {
        // The caller gives the length because +CIEV lines can follow OK, so OK cannot mark the
        // end. Bytes beyond that length would stay in the stream and upset the next answer.
        const int program = socket_descriptor(pair_.program_socket);
        if (!send_bytes(program, command + "\r"))
            return "send failed";
        return receive_bytes(program, answer_size, kWait);
    }

    // Opened as the fixture is built, before SetUp needs it. Each test gets its own pair, so no
    // call carries over.
    SocketPair pair_ = open_socket_pair();
};

TEST_F(TypicalPhoneTest, FollowsAnOutgoingCallAndRefusesWhatItDoesNotKnow) {
    const std::string idle_list = "\r\nOK\r\n";
    EXPECT_EQ(ask("AT+CLCC", idle_list.size()), idle_list);
    const std::string refused = "\r\nERROR\r\n";
    EXPECT_EQ(ask("AT+BVRA=1", refused.size()), refused);
    const std::string dialled =
        "\r\nOK\r\n\r\n+CIEV: 3,2\r\n\r\n+CIEV: 3,3\r\n\r\n+CIEV: 2,1\r\n\r\n+CIEV: 3,0\r\n";
    // The order matters from here on: the call dialled now is what AT+CLCC lists and the first
    // AT+CHUP ends.
    EXPECT_EQ(ask("ATD0312345678;", dialled.size()), dialled);
    const std::string listed = "\r\n+CLCC: 1,0,0,0,0,\"0312345678\",129\r\n\r\nOK\r\n";
    EXPECT_EQ(ask("AT+CLCC", listed.size()), listed);
    const std::string ended = "\r\nOK\r\n\r\n+CIEV: 2,0\r\n";
    EXPECT_EQ(ask("AT+CHUP", ended.size()), ended);
    EXPECT_EQ(ask("AT+CHUP", idle_list.size()), idle_list);  // nothing left to end
}

TEST_F(TypicalPhoneTest, ClosesItsEndWhenTheProgramCloses) {
    // Closes only the sending direction, so the program's socket can still receive.
    shutdown(pair_.program_socket, SD_SEND);
    EXPECT_EQ(receive_bytes(socket_descriptor(pair_.program_socket), 1, kWait), "");
}

TEST(ScriptedPhone, SaysWhichStepFailedAndHow) {
    // The wait is short because some steps below are meant to run out of time.
    ScriptedPhone phone(open_socket_pair(), std::chrono::milliseconds(100));
    const int program = socket_descriptor(phone.program_socket());
    ASSERT_TRUE(send_bytes(program, "AT+CIND?\r"));
    // Steps count from 0 in each play. The only command sent satisfies step 0, so step 1 receives
    // nothing.
    EXPECT_EQ(phone.play({phone_receives("AT+CIND?\r"), phone_receives("AT+CMER=3,0,0,1\r")}),
              "step 1: the phone expected \"AT+CMER=3,0,0,1\\r\" but received \"\"");
    ASSERT_TRUE(send_bytes(program, "ATA\r"));
    EXPECT_EQ(phone.play({phone_sees_close()}),
              "step 0: the program sent \"ATA\\r\" instead of closing");
    // Nobody receives on the program's end, so the bytes are never taken.
    EXPECT_EQ(phone.play({phone_sends("OK\r\n")}), "step 0: the program did not take \"OK\\r\\n\"");
    ASSERT_TRUE(send_bytes(program, "AT"));
    // Only "AT" is left, so the failed close step had already taken "ATA\r" from the stream.
    EXPECT_EQ(phone.unread(), "AT");
    closesocket(phone.program_socket());
}

}  // namespace
}  // namespace standin
