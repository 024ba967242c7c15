// The connect sequence on virtual time: the test thread runs connect_phone, and its sleeps
// move the clock, while the simulated Windows calls spend the time they are given.
#include "hfp/connect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bluetooth/address.h"
#include "bluetooth/discovery.h"
#include "hfp/link_install.h"
#include "hfp/link_state.h"
#include "hfp/reader.h"
#include "main/actions.h"
#include "main/command_loop.h"
#include "standin/bluetooth_world.h"
#include "standin/clock_control.h"
#include "standin/simulated_phone.h"
#include "standin/winrt_world.h"
#include "standin/world.h"
#include "support/eventually.h"
#include "support/output_capture.h"
#include "support/sleepers.h"

namespace hfgate {

namespace {

using testing::eventually;

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::OutputCapture;
using Lines = std::vector<std::string>;

constexpr BtAddr kPhone = 0xA0B1C2D3E4F5;
// The same address as kPhone in the text form the events use. It must be defined before the
// constants below, whose initialisers call event() and so read it while the program starts.
const std::string kAddress = "a0-b1-c2-d3-e4-f5";
constexpr BtAddr kOtherPhone = 0x112233445566;
const std::string kOtherAddress = "11-22-33-44-55-66";

// Only for events of kPhone; tests with the other phone spell their lines out.
std::string event(const std::string& name) {
    return R"({"address":")" + kAddress + R"(","event":")" + name + "\"}";
}
std::string log_line(const std::string& message) {
    return R"({"event":"log","message":")" + message + "\"}";
}
std::string error_line(const std::string& stage, const std::string& message) {
    return R"({"event":"error","message":")" + message + R"(","stage":")" + stage + "\"}";
}
const std::string kConnecting = event("connecting");
// The number is the pin that pairable() gives to the simulated pairing.
const std::string kPinShown = R"({"event":"pairing_confirm","number":"123456"})";
const std::string kSwitchedOff = log_line("OS標準ハンズフリーのHFP結び付きを無効化");
const std::string kOffAlready = log_line("OS標準ハンズフリーのHFP結び付きは無効化済み 1168");
const std::string kChannel3 = log_line("HFP AGサービス発見: RFCOMMチャネル 3");
const std::string kConnected = log_line("RFCOMM接続完了。SLC確立を開始");
const std::string kFirstCommand = log_line(">> AT+BRSF=36");

// The elapsed time is passed as finished text with one decimal, so the tests also fix how the
// program rounds it.
std::string waiting(int error, int attempt, const std::string& elapsed) {
    return log_line("RFCOMM接続待ち WSAエラー " + std::to_string(error) + " (試行" +
                    std::to_string(attempt) + "回目、経過" + elapsed + "秒)。1.5秒後に再試行");
}
// Giving up writes two lines, a log and an error event, which share the same ending with the last
// error, the number of attempts and the time.
Lines giving_up(int error, int attempts, const std::string& elapsed) {
    const std::string tail = "WSAエラー " + std::to_string(error) + " (試行" +
                             std::to_string(attempts) + "回、経過" + elapsed + "秒)";
    return {log_line("RFCOMM接続を打ち切り " + tail),
            error_line("rfcomm", "RFCOMMチャネル接続失敗 " + tail)};
}

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sleepers_before_ = standin::sleeping_threads();
        threads_before_ = standin::threads_running();
        standin::use_virtual_time();
        standin::set_time_moves_with_this_thread(true);
        // generation only ever grows, so the threads of links of earlier tests, which may
        // still wait for their next look, never take a later link for theirs.
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        world_with_phone(true);
    }

    // One radio and the phone on channel 3, remembered as authenticated or not, with
    // Windows' hands-free binding on or switched off already.
    void world_with_phone(bool authenticated, bool handsfree_on = true) {
        standin::reset_world();
        standin::winrt::reset_winrt_world();
        standin::add_radio();
        remember(kPhone, authenticated, handsfree_on);
        pairable(kPhone, 0);
        standin::set_sdp_answer(kPhone, standin::sdp_channel(3));
        standin::serve_rfcomm(kPhone, 3, [this](int far_fd) { phone_fds_.push_back(far_fd); });
        lookup_times_.clear();
        standin::observe_lookup_buffers(
            [this](const BYTE*, DWORD) { lookup_times_.push_back(monotonic_now()); });
    }
    void TearDown() override {
        {
            LinkLock lock;
            reset_link(lock.state());
        }
        // A watchdog that starts its sleep after the switch to real time would sleep 10 s into
        // the tests that follow.
        EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, seconds(5)))
            << "a thread of the test is still running";
        for (int fd : phone_fds_) standin::close_far_end(fd);
        standin::set_time_moves_with_this_thread(false);
        standin::use_real_time();
        standin::winrt::settle();
        standin::winrt::reset_winrt_world();
        EXPECT_EQ(standin::winrt::live_objects(), 0u);
        EXPECT_EQ(standin::open_bluetooth_handles(), 0);
        standin::reset_world();
    }

    // Windows pairs the phone after a numeric comparison, ending with the status; a phone
    // that pairs is then remembered as authenticated.
    static void pairable(BtAddr address, INT32 status) {
        standin::winrt::SimPairing pairing;
        pairing.address = address;
        pairing.request_kind = 8;  // DevicePairingKinds.ConfirmPinMatch
        pairing.pin = u"123456";
        pairing.status = status;
        standin::winrt::add_pairable_device(pairing);
        // Marks whichever address was paired as authenticated, so what connect_phone asks Windows
        // after the pairing agrees with its result.
        standin::winrt::set_on_paired(
            [](UINT64 paired) { standin::set_device_authenticated(paired, true); });
    }

    static void remember(BtAddr address, bool authenticated, bool handsfree_on = true) {
        standin::RememberedDevice phone;
        phone.address = address;
        phone.class_of_device = 0x5A020C;
        phone.authenticated = authenticated;
        phone.handsfree_service_on = handsfree_on;
        standin::add_remembered_device(phone);
    }

    // Runs connect_phone and gives its lines and how long it took.
    Lines connect(const std::string& address) {
        // The capture starts before connect_phone, and the clock and the generation are read just
        // before the call. Later checks of generation_before_ therefore count only the steps of
        // this request, not those of ready_link or an earlier connect.
        OutputCapture out;
        started_ = monotonic_now();
        generation_before_ = generation();
        connect_phone(address);
        took_ = monotonic_now() - started_;
        out.finish();
        return out.lines();
    }

    std::vector<std::string> calls_starting(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& call : standin::call_log().calls()) {
            // Only the start is compared, so "socket(" does not also find the "closesocket("
            // calls.
            if (call.starts_with(prefix))
                found.push_back(call);
        }
        return found;
    }

    static std::uint64_t generation() {
        LinkLock lock;
        return lock.state().generation;
    }

    std::size_t sleepers_before_ = 0;     // threads of other tests asleep on virtual time
    std::size_t threads_before_ = 0;      // and the program's threads still running
    std::vector<int> phone_fds_;          // far ends handed to the simulated phones
    std::vector<Duration> lookup_times_;  // when each SDP answer was asked for
    std::uint64_t generation_before_ = 0;
    Duration started_{0};
    Duration took_{0};
};

TEST_F(ConnectTest, APairedPhoneWhoseSwitchOffSucceedsWaitsThreeSecondsBeforeSdp) {
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kSwitchedOff, kChannel3, kConnected, kFirstCommand));
    ASSERT_EQ(lookup_times_.size(), 1u);
    // The clock moves only by sleeps and given call times, so the three seconds are exact. They
    // come after the successful switch-off and before the lookup, and nothing else in this request
    // takes time.
    EXPECT_EQ(lookup_times_[0] - started_, seconds(3));
    EXPECT_EQ(took_, seconds(3));
    EXPECT_EQ(phone_fds_.size(), 1u);
    LinkLock lock;
    // The request takes one step when it clears the way for itself and a second when the new link
    // is installed. Requests that end without a link, in the tests below, stay at one step.
    EXPECT_EQ(lock.state().generation, generation_before_ + 2);
    EXPECT_EQ(lock.state().peer_address, kAddress);
    EXPECT_TRUE(lock.state().rfcomm_socket.has_value());
}

TEST_F(ConnectTest, APairedPhoneSwitchedOffAlreadyGetsOneTryAndNoPause) {
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kSwitchedOff, kChannel3, kConnected, kFirstCommand));
    {
        // Ends the first link, so the second request starts without one and differs only in
        // finding the binding already off.
        LinkLock lock;
        reset_link(lock.state());
    }
    lookup_times_.clear();
    // Forgets the calls of the first request, so the count below shows the single try of the
    // second.
    standin::call_log().clear();
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kOffAlready, kChannel3, kConnected, kFirstCommand));
    EXPECT_EQ(took_, seconds(0));
    EXPECT_EQ(calls_starting("BluetoothSetServiceState").size(), 1u);
}

TEST_F(ConnectTest, AFreshPairingRetriesTheSwitchOffUntilTheDeadline) {
    struct Case {
        const char* name;
        Duration try_time;
        std::size_t tries;
        Duration binding_time;  // from "paired" to the first lookup
    };
    // With tries taking no time the 16th ends exactly at the deadline and is the last;
    // with 0.7 s each, tries end 2.7 s apart and the 12th ends at 30.4 s.
    const Case cases[] = {
        {"instant tries", seconds(0), 16, seconds(30)},
        {"slow tries", milliseconds(700), 12, milliseconds(30400)},
    };
    for (const Case& c : cases) {
        world_with_phone(false);
        // Each try fails with error 5, so the deadline alone ends the retries.
        standin::fail_call("BluetoothSetServiceState", 5, 0, -1);
        standin::set_call_time("BluetoothSetServiceState", c.try_time);
        const Lines lines = connect(kAddress);
        const Lines tries(c.tries, log_line("OS標準ハンズフリーの無効化に失敗(そのまま接続) 5"));
        EXPECT_THAT(lines, ElementsAreArray(concat({{kConnecting, event("pairing_required"),
                                                     kPinShown, event("paired")},
                                                    tries,
                                                    {kChannel3, kConnected, kFirstCommand}})))
            << c.name;
        ASSERT_EQ(lookup_times_.size(), 1u) << c.name;
        // The lookup follows the last try directly. The three-second pause belongs to a switch-off
        // that succeeded, and here none did.
        EXPECT_EQ(lookup_times_[0] - started_, c.binding_time) << c.name;
    }
}

TEST_F(ConnectTest, AFreshPairingWhoseSwitchOffSucceedsLaterPausesThreeSeconds) {
    world_with_phone(false);
    // The first two reads of the device record fail, and the third succeeds.
    standin::fail_call("BluetoothGetDeviceInfo", 1168, 0, 2);
    const Lines lines = connect(kAddress);
    const std::string no_record =
        log_line("デバイス情報の取得に失敗しハンズフリーの無効化をスキップ 1168");
    EXPECT_THAT(lines, ElementsAre(kConnecting, event("pairing_required"), kPinShown,
                                   event("paired"), no_record, no_record, kSwitchedOff, kChannel3,
                                   kConnected, kFirstCommand));
    ASSERT_EQ(lookup_times_.size(), 1u);
    // The failed tries fall at 0 and 2 s and the good one at 4 s; then come the three seconds of
    // pause, so the lookup is asked at 7 s.
    EXPECT_EQ(lookup_times_[0] - started_, seconds(4 + 3));
}

TEST_F(ConnectTest, APhoneNotAuthenticatedOrNotListedIsPaired) {
    struct Case {
        const char* name;
        bool remembered;
    };
    for (const Case& c : {Case{"listed, not authenticated", true}, Case{"not listed", false}}) {
        // The world holds only kPhone as authenticated; the other phone is either added without
        // authentication or left out, and both must lead to pairing.
        world_with_phone(true);
        if (c.remembered)
            remember(kOtherPhone, false);
        // A status other than 0 makes the pairing fail, which ends the request before the
        // switch-off and the lookup.
        pairable(kOtherPhone, 19);
        EXPECT_THAT(
            connect(kOtherAddress),
            ElementsAre(R"({"address":")" + kOtherAddress + R"(","event":"connecting"})",
                        R"({"address":")" + kOtherAddress + R"(","event":"pairing_required"})",
                        kPinShown, error_line("pairing", "ペアリング失敗 status=19")))
            << c.name;
        EXPECT_TRUE(calls_starting("BluetoothSetServiceState").empty()) << c.name;
    }
}

TEST_F(ConnectTest, SdpAsksThePhoneAgainOnlyWhenTheCacheKnowsNothing) {
    // Only the first kind of lookup finds no record; the answer with channel 3 from the fixture
    // still stands for the second.
    standin::set_sdp_answer(kPhone, false, standin::sdp_no_record());
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kSwitchedOff, kChannel3, kConnected, kFirstCommand));
    const auto begins = calls_starting("WSALookupServiceBeginW");
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_THAT(begins[0], ::testing::EndsWith("flags=0x100)"));
    // The second lookup differs from the first by the added bit 0x1000, and it is made only
    // because the first found nothing.
    EXPECT_THAT(begins[1], ::testing::EndsWith("flags=0x1100)"));
}

TEST_F(ConnectTest, NoChannelEndsTheRequestWithoutASocket) {
    standin::set_sdp_answer(kPhone, standin::sdp_no_record());
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kSwitchedOff,
                            error_line("sdp", "HFP AGサービス(0x111F)が見つかりません")));
    EXPECT_TRUE(calls_starting("socket(").empty());
    LinkLock lock;
    // The generation has moved one step although no link came of it, so threads of a former link
    // are outdated even after a request that fails.
    EXPECT_EQ(lock.state().generation, generation_before_ + 1);
    EXPECT_FALSE(lock.state().rfcomm_socket.has_value());
}

TEST_F(ConnectTest, RfcommAttemptsAreRetriedEveryOneAndAHalfSeconds) {
    // The first attempt fails at the socket call, the second and third at connect, and the fourth
    // succeeds. Attempts start at 0, 1.5, 3.0 and 4.5 s, and failures of both kinds count in the
    // same row.
    standin::fail_call("socket", WSAENETDOWN, 0, 1);
    standin::fail_call("connect", WSAETIMEDOUT, 0, 2);
    const Lines lines = connect(kAddress);
    EXPECT_THAT(lines, ElementsAre(kConnecting, kSwitchedOff, kChannel3,
                                   waiting(WSAENETDOWN, 1, "0.0"), waiting(WSAETIMEDOUT, 2, "1.5"),
                                   waiting(WSAETIMEDOUT, 3, "3.0"), kConnected, kFirstCommand));
    // Three seconds of pause after the switch-off, then three waits of 1.5 s.
    EXPECT_EQ(took_, seconds(3) + milliseconds(4500));
    // Each failed connect closed its own socket; the failed socket call left none.
    const auto sockets = calls_starting("socket(");
    const auto closes = calls_starting("closesocket(");
    // One of the four calls made no socket, two sockets were closed after their failed connect,
    // and the last one belongs to the link.
    EXPECT_EQ(sockets.size(), 4u);
    EXPECT_EQ(closes.size(), 2u);
}

TEST_F(ConnectTest, TheWholeSecondsSinceTheFirstAttemptDecideWhenToGiveUp) {
    struct Case {
        const char* name;
        std::vector<Duration> connect_times;
        Lines attempts;
    };
    // Each duration is the time of one connect call. In the first case 29.96 s counts as 29 whole
    // seconds and is retried, though the text rounds it to 30.0; the second attempt starts at
    // 31.46 s and ends at 61.42 s. In the third the second attempt starts at 27.5 + 1.5 = 29 s and
    // ends at 45 s. The limit is looked at after a failure and does not cut an attempt short.
    const Case cases[] = {
        {"a failure at 29.96 s is retried",
         {milliseconds(29960), milliseconds(29960)},
         concat({{waiting(WSAETIMEDOUT, 1, "30.0")}, giving_up(WSAETIMEDOUT, 2, "61.4")})},
        {"a failure at exactly 30 s is the last",
         {seconds(30)},
         giving_up(WSAETIMEDOUT, 1, "30.0")},
        {"an attempt begun at 29 s that fails at 45 s is the last",
         {milliseconds(27500), seconds(16)},
         concat({{waiting(WSAETIMEDOUT, 1, "27.5")}, giving_up(WSAETIMEDOUT, 2, "45.0")})},
    };
    for (const Case& c : cases) {
        world_with_phone(true);
        standin::set_sdp_answer(kPhone, standin::sdp_channel(4));  // nothing served there
        standin::set_call_times("connect", c.connect_times);
        const Lines lines = connect(kAddress);
        EXPECT_THAT(lines,
                    ElementsAreArray(concat({{kConnecting, kSwitchedOff,
                                              log_line("HFP AGサービス発見: RFCOMMチャネル 4")},
                                             c.attempts})))
            << c.name;
        // Each attempt must have closed its socket, the last one included, since no link takes it
        // over.
        EXPECT_EQ(calls_starting("socket(").size(), calls_starting("closesocket(").size());
        LinkLock lock;
        EXPECT_EQ(lock.state().generation, generation_before_ + 1) << c.name;
    }
}

TEST_F(ConnectTest, TheLastErrorAndEveryAttemptAreCounted) {
    standin::set_sdp_answer(kPhone, standin::sdp_channel(4));
    // The first error differs from the later ones, so the final lines show whether the last error
    // is reported.
    standin::fail_call("socket", WSAENETDOWN, 0, 1);
    const Lines lines = connect(kAddress);
    // Attempts end 0, 1.5, ..., 30 s after the first: 21 of them.
    ASSERT_EQ(lines.size(), 3u + 20u + 2u);
    // The three lines before this are connecting, the switch-off and the channel. Twenty waits
    // follow, attempt n failing at 1.5 * (n - 1) s, so the 20th stands at index 22 with 28.5 s;
    // the 21st fails at 30.0 s and gives the two closing lines.
    EXPECT_EQ(lines[3], waiting(WSAENETDOWN, 1, "0.0"));
    EXPECT_EQ(lines[22], waiting(WSAETIMEDOUT, 20, "28.5"));
    EXPECT_THAT(Lines(lines.end() - 2, lines.end()),
                ElementsAreArray(giving_up(WSAETIMEDOUT, 21, "30.0")));
}

class ConnectCommandTest : public ConnectTest {
  protected:
    // A ready link as the service-level connection leaves it; gives the far end.
    int ready_link(const std::string& address) {
        // The link is put together by hand under the lock, without connect_phone and without
        // install_link, so the call log of the simulated Windows can be checked for what the
        // request itself does.
        const standin::SocketPair pair = standin::open_socket_pair();
        LinkLock lock;
        LinkState& link = lock.state();
        link.rfcomm_socket = pair.program_socket;
        link.peer_address = address;
        link.slc_step = 5;
        link.slc_ready = true;
        ++link.generation;
        // The far end is also kept for TearDown, which closes it; callers may read from it but
        // must not close it.
        phone_fds_.push_back(pair.far_fd);
        return pair.far_fd;
    }
};

TEST_F(ConnectCommandTest, TheReadyPhoneIsAnsweredAtOnceInAnyAddressForm) {
    ready_link(kAddress);
    EXPECT_THAT(
        connect("A0:B1:C2:D3:E4:F5"),
        ElementsAre(R"({"address":"a0-b1-c2-d3-e4-f5","already":true,"event":"connected"})"));
    EXPECT_TRUE(standin::call_log().calls().empty());
    {
        LinkLock lock;
        EXPECT_EQ(lock.state().generation, generation_before_);
        EXPECT_TRUE(lock.state().slc_ready);
    }
}

TEST_F(ConnectCommandTest, APhoneStillBeingSetUpIsConnectedAfresh) {
    ready_link(kAddress);
    {
        LinkLock lock;
        // The address still matches, so the ready flag alone makes the difference between an
        // "already" answer and a fresh connect.
        lock.state().slc_ready = false;
        lock.state().slc_step = 2;
    }
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kSwitchedOff, kChannel3, kConnected, kFirstCommand));
    LinkLock lock;
    EXPECT_EQ(lock.state().generation, generation_before_ + 2);
}

TEST_F(ConnectCommandTest, AnotherPhoneEndsTheOldLinkSilentlyBeforeConnecting) {
    remember(kOtherPhone, true);
    standin::set_sdp_answer(kOtherPhone, standin::sdp_channel(3));
    standin::serve_rfcomm(kOtherPhone, 3, [this](int far_fd) { phone_fds_.push_back(far_fd); });
    const int old_far = ready_link(kAddress);
    SOCKET old_socket;
    {
        LinkLock lock;
        old_socket = *lock.state().rfcomm_socket;
    }
    const Lines lines = connect(kOtherAddress);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"address":")" + kOtherAddress + R"(","event":"connecting"})");
    for (const std::string& line : lines) EXPECT_EQ(line.find("disconnected"), std::string::npos);
    const auto calls = standin::call_log().calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "shutdown(" + std::to_string(old_socket) + ",2)");
    EXPECT_EQ(calls[1], "closesocket(" + std::to_string(old_socket) + ")");
    // Read to the close: the old phone was sent nothing before it.
    EXPECT_EQ(standin::receive_bytes(old_far, 1, milliseconds(5000)), "");
    LinkLock lock;
    EXPECT_EQ(lock.state().peer_address, kOtherAddress);
}

TEST_F(ConnectCommandTest, ABadAddressTouchesNothing) {
    ready_link(kAddress);
    // One address is too short, one has a leading blank and one has a group too many. All are
    // refused whole: nothing is trimmed or cut to fit, and the ready link stays up.
    for (const std::string bad : {"a0-b1-c2", " a0-b1-c2-d3-e4-f5", "a0-b1-c2-d3-e4-f5-00"}) {
        EXPECT_THAT(connect(bad), ElementsAre(error_line("connect", "不正なアドレスです: " + bad)));
        EXPECT_TRUE(standin::call_log().calls().empty());
        LinkLock lock;
        EXPECT_TRUE(lock.state().slc_ready);
        EXPECT_EQ(lock.state().generation, generation_before_);
    }
}

TEST_F(ConnectCommandTest, ARunningScanIsStoppedSilentlyOnlyWhenTheRequestGoesOn) {
    standin::winrt::set_radios({standin::winrt::SimRadio{}});
    {
        OutputCapture scan_out;
        // The count is taken before the scan starts; a higher one then shows that a sleep has
        // begun since, which is how the test knows the scan thread has got to its poll.
        const std::size_t sleeps = standin::sleeps_started();
        start_scan();
        ASSERT_TRUE(eventually([&] { return standin::sleeps_started() > sleeps; }));
    }
    ready_link(kAddress);
    // Neither the answer for the ready phone nor the refused address may touch the scan. Each
    // writes its one line, and no watcher has stopped by then.
    EXPECT_EQ(connect(kAddress).size(), 1u);
    EXPECT_EQ(connect("a0-b1").size(), 1u);
    EXPECT_EQ(standin::winrt::watchers_stopped(), 0u);
    {
        LinkLock lock;
        // Without the ready flag the same address now leads to a full connect, and that is what
        // stops the scan.
        lock.state().slc_ready = false;
    }
    // The request's own pauses move the clock, so the scan thread sees its end at its poll.
    EXPECT_THAT(connect(kAddress),
                ElementsAre(kConnecting, kSwitchedOff, kChannel3, kConnected, kFirstCommand));
    EXPECT_EQ(standin::winrt::watchers_stopped(), 1u);
    // The scan thread takes its handler off on its own, possibly after the request has returned,
    // so this is waited for and not checked at once.
    EXPECT_TRUE(eventually([] { return standin::winrt::radio_state_handlers(0) == 0; }));
}

// A reader that has handled its lines calls recv once more with its socket's handle value,
// however late. Windows may have given that value to the next socket by then, so the new
// socket is made only once the old reader has returned from that receive.
TEST_F(ConnectTest, ANewLinksAnswersReachItsOwnReaderWhileTheOldOneStandsBetweenReceives) {
    // The switch-off pause must be avoided here, because connect_phone runs on another thread
    // while only the test thread moves the clock.
    world_with_phone(true, false);  // a reconnect: no pause before SDP
    standin::serve_rfcomm(kPhone, 3, [](int far_fd) { standin::serve_typical_phone(far_fd); });
    // A thread of an earlier test could still hold the value the test's socket gets.
    ASSERT_TRUE(eventually([] { return standin::threads_running() == 0; }));
    OutputCapture out;
    const standin::SocketPair pair = standin::open_socket_pair();
    const SOCKET value = pair.program_socket;
    // Receives are counted by handle value, and earlier tests may have used the same value, so
    // later checks compare against this start.
    const std::size_t returned_before = standin::receives_returned(value);
    // The old reader's second receive waits 1 s, and the next receive with the value, the new
    // reader's first, 2 s: so that an old reader on the new socket would be alone in taking
    // the phone's first answer.
    standin::delay_receives(value, {seconds(0), seconds(1), seconds(2)});
    standin::ScriptedPhone old_phone(pair);
    install_link(value, kAddress);
    // Seeing "AT+CIND=?" proves that the old reader has handled the first answer, so the receive
    // it makes next is the delayed one.
    ASSERT_EQ(old_phone.play({standin::phone_receives("AT+BRSF=36\r"),
                              standin::phone_sends("\r\n+BRSF: 871\r\n\r\nOK\r\n"),
                              standin::phone_receives("AT+CIND=?\r")}),
              "");
    ASSERT_TRUE(eventually([&] { return standin::receives_waiting(value) == 1; }))
        << "the old reader between its receives";

    std::atomic<bool> returned{false};
    // connect_phone may block until the old reader returns, and that reader waits for a clock only
    // this thread moves, so the request needs its own thread. Until that thread is joined or
    // detached the checks are EXPECT: an ASSERT would leave the function, and destroying a
    // joinable std::thread ends the process.
    std::thread connector([&] {
        connect_phone(kAddress);
        returned = true;
    });
    // The old link's socket is closed by now; the new one is connected, or waits to be made.
    EXPECT_TRUE(eventually(
        [&] { return !calls_starting("connect(").empty() || standin::condition_sleepers() > 0; }));
    // Lets the old reader's delayed receive finish, which frees a request waiting for it.
    standin::advance_time(seconds(1));
    EXPECT_TRUE(eventually([&] {
        // The old reader's first receive and its delayed second one make the two.
        return standin::receives_returned(value) >= returned_before + 2;
    })) << "the old reader's last receive";
    // A receive waiting on the same value again shows that the new socket was given the old handle
    // value, the very situation this test is about.
    EXPECT_TRUE(eventually([&] { return standin::receives_waiting(value) == 1; }))
        << "the new reader before its first receive";
    // Releases the new reader's first receive, after which the phone's answers can carry the
    // set-up to "connected".
    standin::advance_time(seconds(2));
    const std::string connected = event("connected");
    EXPECT_TRUE(eventually([&] {
        const Lines lines = out.lines();
        return std::find(lines.begin(), lines.end(), connected) != lines.end();
    })) << "the new link's set-up";
    // A connect that never returns leaves its thread behind rather than ending the process.
    const bool connect_returned = eventually([&] { return returned.load(); });
    if (connect_returned) {
        connector.join();
    } else {
        connector.detach();
    }
    ASSERT_TRUE(connect_returned);
    out.finish();
    const Lines lines = out.lines();
    ASSERT_GE(lines.size(), 9u);
    // The first four lines belong to the old link; the five of the new request follow without
    // anything between them.
    EXPECT_THAT(Lines(lines.begin() + 4, lines.begin() + 9),
                ElementsAre(kConnecting, kOffAlready, kChannel3, kConnected, kFirstCommand));
    EXPECT_EQ(lines.back(), connected);
    // The old link was replaced, so neither its late reader nor the request may report an end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"event":"disconnected"})"), 0);
}

// A command that the parent writes right behind "disconnect", in the same write, runs at
// once, while the old link's reader may not yet have returned from its receive. The reader is
// held between two receives on virtual time, so the command meets what "disconnect" left, and
// not whatever the reader might have done first.
struct BehindDisconnect {
    const char* name;
    std::string command;
    Lines expected;           // the events of both commands
    bool sets_up_a_new_link;  // ... followed by a new link's set-up up to its "connected"

    friend void PrintTo(const BehindDisconnect& row, std::ostream* out) { *out << row.name; }
};

const BehindDisconnect kBehindDisconnect[] = {
    {"status",
     R"({"cmd":"status"})",
     {R"({"event":"disconnected"})", R"({"address":"","connected":false,"event":"status"})"},
     false},
    {"connect_to_the_same_phone",
     R"({"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"})",
     {R"({"event":"disconnected"})", kConnecting, kOffAlready, kChannel3, kConnected,
      kFirstCommand},
     true},
    {"connect_to_another_phone",
     R"({"cmd":"connect","address":"11-22-33-44-55-66"})",
     {R"({"event":"disconnected"})", R"({"address":"11-22-33-44-55-66","event":"connecting"})",
      kOffAlready, error_line("sdp", "HFP AGサービス(0x111F)が見つかりません")},
     false},
    {"answer",
     R"({"cmd":"answer"})",
     {R"({"event":"disconnected"})", error_line("answer", "not_connected")},
     false},
};

class CommandBehindDisconnectTest : public ConnectCommandTest,
                                    public ::testing::WithParamInterface<BehindDisconnect> {
  protected:
    static constexpr Duration kHold = std::chrono::hours(1);

    // A ready link whose reader waits before its first receive until time moves by kHold.
    void ready_link_with_held_reader() {
        ready_link(kAddress);
        LinkLock lock;
        const SOCKET value = *lock.state().rfcomm_socket;
        standin::delay_receives(value, {kHold});
        ASSERT_TRUE(start_reader_thread(value, lock.state().generation));
        ASSERT_TRUE(eventually([&] { return standin::receives_waiting(value) == 1; }));
    }

    // Both lines through the command loop's own handling, on a thread of their own that
    // stands for the main thread; gives whether they ran to their end.
    static bool run_behind_disconnect(const std::string& command) {
        std::atomic<bool> done{false};
        std::thread loop([&] {
            standin::set_time_moves_with_this_thread(true);
            const CommandActions actions = program_actions();
            handle_command_line(R"({"cmd":"disconnect"})", actions);
            handle_command_line(command, actions);
            done = true;
        });
        // A connect makes its socket only once the old reader has left its receive.
        eventually([&] { return done || standin::condition_sleepers() > 0; });
        standin::advance_time(kHold);
        const bool ended = eventually([&] { return done.load(); });
        if (ended) {
            loop.join();
        } else {
            loop.detach();
        }
        return ended;
    }
};

TEST_P(CommandBehindDisconnectTest, MeetsNoLink) {
    const BehindDisconnect& row = GetParam();
    world_with_phone(true, false);
    standin::serve_rfcomm(kPhone, 3, [](int far_fd) { standin::serve_typical_phone(far_fd); });
    remember(kOtherPhone, true, false);
    standin::set_sdp_answer(kOtherPhone, standin::sdp_no_record());
    ready_link_with_held_reader();

    OutputCapture out;
    ASSERT_TRUE(run_behind_disconnect(row.command));
    const std::string connected = event("connected");
    if (row.sets_up_a_new_link) {
        EXPECT_TRUE(eventually([&] {
            const Lines lines = out.lines();
            return !lines.empty() && lines.back() == connected;
        })) << "the new link's set-up";
    }
    {
        LinkLock lock;
        reset_link(lock.state());
    }
    // The old reader, released, and the new link's threads have all ended, silently.
    EXPECT_TRUE(testing::wake_every_sleeper(sleepers_before_, threads_before_, seconds(5)));
    out.finish();
    Lines lines = out.lines();
    if (row.sets_up_a_new_link && lines.size() > row.expected.size()) {
        EXPECT_EQ(lines.back(), connected);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), connected), 1);
        lines.resize(row.expected.size());
    }
    EXPECT_EQ(lines, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandBehindDisconnectTest,
                         ::testing::ValuesIn(kBehindDisconnect),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShouldRetry, OnlyTheWholeSecondsCount) {
    EXPECT_TRUE(should_retry(seconds(0)));
    EXPECT_TRUE(should_retry(milliseconds(29999)));
    // The fraction is cut off and not rounded: one nanosecond short of 30 s still counts as 29 and
    // allows another attempt.
    EXPECT_TRUE(should_retry(seconds(29) + std::chrono::nanoseconds(999'999'999)));
    EXPECT_FALSE(should_retry(seconds(30)));
    EXPECT_FALSE(should_retry(seconds(630)));
    EXPECT_EQ(RFCOMM_RETRY_LIMIT, seconds(30));
}

}  // namespace
}  // namespace hfgate
