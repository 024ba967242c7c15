// Rapid connect, disconnect and reconnect against phones that hang up at random points:
// every link that ends other than by a new "connect" gets exactly one "disconnected", and
// no thread of an outdated link writes one. The main thread's sleeps move virtual time, so
// set-up watchdogs fire as the cycles go by; the phones run on real time.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "events/events.h"
#include "hfp/link_state.h"
#include "main/actions.h"
#include "main/command_loop.h"
#include "standin/bluetooth_world.h"
#include "standin/clock_control.h"
#include "standin/winrt_world.h"
#include "standin/world.h"
#include "support/checked_output.h"
#include "support/sleepers.h"
#include "support/watchdog.h"

namespace hfgate {
namespace {

using namespace std::chrono_literals;
using testing::CheckedOutput;
using testing::Watchdog;

constexpr int kCycles = 300;
constexpr std::uint64_t kPhones[] = {0xA0B1C2D3E4F5, 0x112233445566};
const std::string kAddresses[] = {"a0-b1-c2-d3-e4-f5", "11-22-33-44-55-66"};

// Phones still running, so the test can wait for the last to hang up.
std::atomic<int> live_phones{0};

// A phone that answers like a typical one but hangs up once it has sent its budget of bytes,
// which may end it before its first answer or in the middle of a line.
class HangingUpPhone {
  public:
    HangingUpPhone(int far_fd, std::size_t budget) : fd_(far_fd), budget_(budget) {}

    void serve() {
        std::string command;
        while (budget_ > 0) {
            const std::string byte = standin::receive_bytes(fd_, 1, 60s);
            if (byte.empty())
                break;  // the program closed its end
            if (byte != "\r") {
                command += byte;
                continue;
            }
            if (!answer(command))
                break;
            command.clear();
        }
        standin::close_far_end(fd_);
    }

  private:
    bool answer(const std::string& command) {
        std::string reply;
        for (const char* line : lines_for(command)) reply += std::string("\r\n") + line + "\r\n";
        const std::size_t sent = std::min(reply.size(), budget_);
        budget_ -= sent;
        return standin::send_bytes(fd_, std::string_view(reply).substr(0, sent));
    }

    static std::vector<const char*> lines_for(const std::string& command) {
        if (command.starts_with("AT+BRSF="))
            return {"+BRSF: 871", "OK"};
        if (command == "AT+CIND=?")
            return {"+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3))", "OK"};
        if (command == "AT+CIND?")
            return {"+CIND: 1,0,0", "OK"};
        if (command.starts_with("ATD"))
            return {"OK", "+CIEV: 3,2", "+CIEV: 2,1", "+CIEV: 3,0"};
        return {"OK"};
    }

    int fd_;
    std::size_t budget_;
};

// Follows the event stream in its order: a link starts with the log of its RFCOMM connect
// (not with its first command, whose send fails when the phone hangs up at once) and ends
// by a "connecting" (replaced) or by one "disconnected"; any other "disconnected" must be
// the answer to a "disconnect" while there was no link at all.
constexpr const char* kMarker = "cycles done";
constexpr std::string_view kMarkerLine = R"({"event":"log","message":"cycles done"})";

struct LinkLedger {
    std::mutex mutex;
    bool link_up = false;
    bool marker_seen = false;
    int links = 0, replaced = 0, ended = 0, unmatched = 0;

    void note(std::string_view line) {
        std::lock_guard<std::mutex> hold(mutex);
        if (line == kMarkerLine) {
            marker_seen = true;
        } else if (line == R"({"event":"log","message":"RFCOMM接続完了。SLC確立を開始"})") {
            link_up = true;
            ++links;
        } else if (line.starts_with(R"({"address":)") &&
                   line.ends_with(R"("event":"connecting"})")) {
            replaced += link_up;
            link_up = false;
        } else if (line == R"({"event":"disconnected"})") {
            (link_up ? ended : unmatched) += 1;
            link_up = false;
        }
    }
    bool saw_marker() {
        std::lock_guard<std::mutex> hold(mutex);
        return marker_seen;
    }
};

class ConnectCycles : public ::testing::Test {
  protected:
    void SetUp() override {
        sleepers_before_ = standin::sleeping_threads();
        threads_before_ = standin::threads_running();
        standin::use_virtual_time();
        standin::set_time_moves_with_this_thread(true);
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        standin::reset_world();
        standin::winrt::reset_winrt_world();
        standin::add_radio();
        for (int i = 0; i < 2; ++i) {
            standin::RememberedDevice phone;
            phone.address = kPhones[i];
            phone.class_of_device = 0x5A020C;
            phone.authenticated = true;
            standin::add_remembered_device(phone);
            standin::set_sdp_answer(kPhones[i], standin::sdp_channel(3));
            standin::serve_rfcomm(kPhones[i], 3, [this](int far_fd) { answer_call(far_fd); });
        }
    }
    void TearDown() override {
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (live_phones > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(live_phones.load(), 0) << "a phone was never hung up on";
        standin::set_time_moves_with_this_thread(false);
        standin::use_real_time();
        standin::winrt::settle();
        standin::winrt::reset_winrt_world();
        standin::reset_world();
    }

    // Each connection gets a phone of its own on a detached thread, as serve_rfcomm wants.
    void answer_call(int far_fd) {
        const std::size_t budget = random_() % 3 == 0 ? SIZE_MAX : random_() % 300;
        ++live_phones;
        std::thread([far_fd, budget] {
            HangingUpPhone(far_fd, budget).serve();
            --live_phones;
        }).detach();
    }

    std::mt19937_64 random_{7};
    std::size_t sleepers_before_ = 0;
    std::size_t threads_before_ = 0;
};

TEST_F(ConnectCycles, OneDisconnectedPerLinkNotReplacedAndNoneFromOutdatedThreads) {
    Watchdog watchdog(240s, "connect and disconnect cycles");
    LinkLedger ledger;
    CheckedOutput out([&ledger](std::string_view line) { ledger.note(line); });
    const CommandActions actions = program_actions();
    int disconnects_without_link = 0;
    std::mt19937_64 random(11);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const auto choice = random() % 10;
        if (choice < 4) {
            handle_command_line(
                R"({"cmd":"connect","address":")" + kAddresses[random() % 2] + "\"}", actions);
        } else if (choice < 7) {
            // The "disconnect" action itself, with a look at whether any link was there.
            LinkLock lock;
            LinkState& link = lock.state();
            disconnects_without_link += !link.rfcomm_socket && link.peer_address.empty();
            disconnect_link(link);
        } else if (choice == 7) {
            handle_command_line(R"({"cmd":"status"})", actions);
        } else if (choice == 8) {
            handle_command_line(R"({"cmd":"call","number":"117"})", actions);
        } else {
            // Real time for the phones and readers to get further than a rapid parent lets them.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
        }
    }
    {
        LinkLock lock;
        LinkState& link = lock.state();
        disconnects_without_link += !link.rfcomm_socket && link.peer_address.empty();
        disconnect_link(link);
    }
    // The last "disconnect" has written its "disconnected"; a marker behind it shows when the
    // ledger has read everything before it.
    const auto end = std::chrono::steady_clock::now() + 30s;
    emit_log(kMarker);
    while (!ledger.saw_marker() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    // Every watchdog wakes; those of ended links must say nothing.
    EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, 30s))
        << "a thread of the program is still running";
    out.finish();

    EXPECT_EQ(out.first_fault(), "");
    std::lock_guard<std::mutex> hold(ledger.mutex);
    EXPECT_FALSE(ledger.link_up);
    EXPECT_EQ(ledger.links, ledger.replaced + ledger.ended);
    EXPECT_EQ(ledger.unmatched, disconnects_without_link)
        << "a disconnected that belongs to no link";
    std::printf(
        "cycles: %d links, %d replaced, %d ended with disconnected, %d disconnects "
        "without a link\n",
        ledger.links, ledger.replaced, ledger.ended, disconnects_without_link);
    EXPECT_GT(ledger.links, 20);
    EXPECT_GT(ledger.replaced, 5);
    EXPECT_GT(ledger.ended, 5);
}

}  // namespace
}  // namespace hfgate
