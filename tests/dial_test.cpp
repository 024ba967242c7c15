/*
 * Tests number cleaning on its own, then dialling over a socket pair whose far end stands for the
 * phone. The fixture marks a link ready by hand and starts no reader, so a test judges a dial by
 * the bytes at the far end and the captured output lines. Accepted numbers must arrive as one ATD
 * command, while refused ones must give an error line and send nothing.
 */
#include "hfp/dial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using testing::OutputCapture;

constexpr auto kWait = std::chrono::milliseconds(2000);
const std::string kInvalid = R"({"event":"error","message":"invalid_number","stage":"call"})";

TEST(SanitizeNumber, RemovesOnlySpacesAndHyphenMinus) {
    EXPECT_EQ(sanitize_number("090-1234-5678"), "09012345678");
    EXPECT_EQ(sanitize_number("+81 90 1234 5678"), "+819012345678");
    EXPECT_EQ(sanitize_number("---"), "");
    // The tab and the non-ASCII bytes must survive cleaning. The literal is split because a hex
    // escape would otherwise take the 3 as one more digit.
    EXPECT_EQ(sanitize_number("1\t2\xC2\xA0"
                              "3"),
              "1\t2\xC2\xA0"
              "3");
}

class DialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_world();
        pair_ = standin::open_socket_pair();
        LinkLock lock;
        // Reset comes before the new socket is stored, since a later reset would drop it.
        reset_link(lock.state());
        lock.state().rfcomm_socket = pair_.program_socket;
        lock.state().peer_address = "a0-b1-c2-d3-e4-f5";
        lock.state().slc_step = 5;
        lock.state().slc_ready = true;
    }
    void TearDown() override {
        LinkLock lock;
        reset_link(lock.state());
        standin::close_far_end(pair_.far_fd);
    }

    void dial_number(const std::string& number) {
        LinkLock lock;
        dial(lock.state(), number);
    }

    standin::SocketPair pair_{};
};

TEST_F(DialTest, SendsTheCleanedNumber) {
    struct Case {
        std::string number;
        std::string command;
    };
    const Case cases[] = {
        {"090-1234-5678", "ATD09012345678;"},
        {"+81 90 1234 5678", "ATD+819012345678;"},
        {"*70#", "ATD*70#;"},
        {"12,,34", "ATD12,,34;"},
        {"+", "ATD+;"},
    };
    for (const Case& c : cases) {
        OutputCapture out;
        dial_number(c.number);
        // The extra byte is the carriage return: "ATD*70#;" has 8 characters, so 9 bytes are read.
        EXPECT_EQ(standin::receive_bytes(pair_.far_fd, c.command.size() + 1, kWait),
                  c.command + "\r");
        out.finish();
        EXPECT_THAT(out.lines(),
                    ElementsAre(R"({"event":"log","message":">> )" + c.command + "\"}"));
    }
}

TEST_F(DialTest, RefusesNumbersWithAnythingButDialCharacters) {
    // "---" and " " are refused because cleaning leaves them empty, just like "".
    const std::string refused[] = {
        "090;AT+CHUP",
        "090\r\nATD1",
        "---",
        " ",
        "",
        "1\t2",
        "1\xC2\xA0"
        "2",
        "1\xE3\x80\x80"
        "2",
        "\xEF\xBC\x91",
        "1\xE2\x80\x93"
        "2",
        "12a",
        "A",
    };
    for (const std::string& number : refused) {
        OutputCapture out;
        dial_number(number);
        out.finish();
        EXPECT_THAT(out.lines(), ElementsAre(kInvalid)) << number;
    }
    {
        LinkLock lock;
        reset_link(lock.state());
    }
    // Read to the close: all that the refused numbers sent.
    EXPECT_EQ(standin::receive_bytes(pair_.far_fd, 1, kWait), "");
}

TEST_F(DialTest, AReadyLinkWithoutSocketReportsTheMissingChannel) {
    OutputCapture out;
    {
        LinkLock lock;
        // The link stays ready, so the dial gets as far as sending. The handle is put back
        // afterwards so that TearDown's reset can close it.
        const SOCKET socket = *lock.state().rfcomm_socket;
        lock.state().rfcomm_socket.reset();
        dial(lock.state(), "117");
        lock.state().rfcomm_socket = socket;
    }
    out.finish();
    EXPECT_THAT(
        out.lines(),
        ElementsAre(R"({"event":"error","message":"チャネル未接続: ATD117;","stage":"send"})"));
}

}  // namespace
}  // namespace hfgate
