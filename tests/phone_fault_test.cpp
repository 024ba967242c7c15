// Phones that misbehave in the two ways that could hang a link or keep it busy for ever: one
// that never answers, and one that answers "OK" without end. Virtual time for the link's
// watchdog; real-time watchdogs of the test's own against hangs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "hfp/link_install.h"
#include "hfp/link_state.h"
#include "hfp/slc.h"
#include "standin/clock_control.h"
#include "standin/posix_io.h"
#include "standin/simulated_phone.h"
#include "standin/world.h"
#include "support/checked_output.h"
#include "support/output_capture.h"
#include "support/sleepers.h"
#include "support/watchdog.h"

namespace hfgate {
namespace {

using namespace std::chrono_literals;
using standin::phone_receives;
using standin::phone_sees_close;
using standin::ScriptedPhone;
using testing::CheckedOutput;
using testing::OutputCapture;
using testing::Watchdog;

const std::string kAddress = "a0-b1-c2-d3-e4-f5";

class MisbehavingPhone : public ::testing::Test {
  protected:
    void SetUp() override {
        sleepers_before_ = standin::sleeping_threads();
        threads_before_ = standin::threads_running();
        standin::reset_world();
        standin::use_virtual_time();
        LinkLock lock;
        reset_link(lock.state());
    }
    void TearDown() override {
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        // Watchdogs of ended links wake, find their link gone and end without a word, also one
        // that had not yet begun its sleep.
        EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, 5s))
            << "a thread of the test is still running";
        standin::use_real_time();
        standin::reset_world();
    }

    std::size_t sleepers_before_ = 0;  // threads of other tests asleep on virtual time
    std::size_t threads_before_ = 0;   // and the program's threads still running
};

TEST_F(MisbehavingPhone, ThatNeverAnswersIsEndedByTheWatchdogAfterTenSeconds) {
    Watchdog watchdog(60s, "a link to a silent phone");
    OutputCapture out;
    const standin::SocketPair pair = standin::open_socket_pair();
    ScriptedPhone phone(pair);
    install_link(pair.program_socket, kAddress);
    ASSERT_EQ(phone.play({phone_receives("AT+BRSF=36\r")}), "");
    ASSERT_TRUE(standin::wait_for_sleeping_threads(1, 5s));
    standin::advance_time(SLC_TIMEOUT - 1ms);
    EXPECT_EQ(standin::sleepers_not_yet_due(), sleepers_before_ + 1) << "due before its time";
    standin::advance_time(1ms);
    ASSERT_TRUE(out.wait_for_lines(3));
    EXPECT_EQ(phone.play({phone_sees_close()}), "");
    // Complete once the link's threads are gone.
    EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, 5s));
    out.finish();
    const std::vector<std::string> expected = {
        R"({"event":"log","message":">> AT+BRSF=36"})",
        R"({"event":"error","message":"SLC確立タイムアウト","stage":"slc"})",
        R"({"event":"disconnected"})",
    };
    EXPECT_EQ(out.lines(), expected);
    LinkLock lock;
    EXPECT_FALSE(lock.state().rfcomm_socket.has_value());
    EXPECT_TRUE(lock.state().peer_address.empty());
}

TEST_F(MisbehavingPhone, ThatFloodsOkGetsTheSetUpOnceAndNothingMore) {
    Watchdog watchdog(120s, "a link to a phone flooding OK");
    constexpr std::size_t kOks = 100000;
    std::atomic<std::size_t> oks{0}, connected{0}, disconnected{0}, others{0};
    CheckedOutput out([&](std::string_view line) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        const std::string name = event.value("event", "");
        if (name == "log" && event.value("message", "") == "<< OK") {
            ++oks;
        } else if (name == "connected") {
            ++connected;
        } else if (name == "disconnected") {
            ++disconnected;
        } else if (name != "log") {
            ++others;
        }
    });
    const standin::SocketPair pair = standin::open_socket_pair();
    install_link(pair.program_socket, kAddress);
    std::string flood;
    for (std::size_t i = 0; i < kOks; ++i) flood += "OK\r\n";
    bool flooded = false;
    std::thread phone([&] { flooded = standin::send_bytes(pair.far_fd, flood); });
    const std::string commands = "AT+BRSF=36\rAT+CIND=?\rAT+CIND?\rAT+CMER=3,0,0,1\rAT+CLIP=1\r";
    EXPECT_EQ(standin::receive_bytes(pair.far_fd, commands.size(), 30s), commands);
    phone.join();
    EXPECT_TRUE(flooded);
    // The five commands' logs, every "OK" and "connected".
    ASSERT_TRUE(out.wait_for_lines(kOks + 6, 60s));
    // The phone ends its side, so the link ends and its socket is closed: reading to the close
    // gives all that was sent after the set-up.
    standin::posix::shutdown_how(pair.far_fd, 1);
    EXPECT_EQ(standin::receive_bytes(pair.far_fd, 1, 10s), "") << "sent after the set-up";
    standin::close_far_end(pair.far_fd);
    EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, 10s));
    out.finish();
    EXPECT_EQ(out.first_fault(), "");
    EXPECT_EQ(oks.load(), kOks);
    EXPECT_EQ(connected.load(), 1u);
    EXPECT_EQ(disconnected.load(), 1u);
    EXPECT_EQ(others.load(), 0u);
}

}  // namespace
}  // namespace hfgate
