// Discovery of nearby phones over the simulated Windows Runtime, on virtual time: the
// "scan" and "scan_stop" actions, the found-phone reports, and every way a discovery ends.
#include "bluetooth/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "bluetooth/pairing.h"
#include "bluetooth/scan_slot.h"
#include "standin/clock_control.h"
#include "standin/world.h"
#include "standin/winrt_world.h"
#include "support/eventually.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using testing::eventually;

using standin::winrt::Failure;
using standin::winrt::SimDevice;
using standin::winrt::SimProperty;
using standin::winrt::SimRadio;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::OutputCapture;

constexpr auto kPoll = std::chrono::milliseconds(200);
// Values of the Windows Runtime radio state, in which 1 means on. Both of these count as off for a
// discovery.
constexpr INT32 kOff = 2;
constexpr INT32 kDisabled = 3;
const HRESULT kFailure = static_cast<HRESULT>(0x80070015u);
const HRESULT kUnexpected = static_cast<HRESULT>(0x8000000Eu);
// The system text ends in a line break, which the expected report below drops before it appends
// the code in parentheses. Tests that use the pair register this text and look for the other.
const std::u16string kUnexpectedMessage = u"A method was called at an unexpected time.\r\n";
const std::string kUnexpectedText = "A method was called at an unexpected time. (0x8000000E)";

// The message is pasted in without JSON escaping, so a text with a quote or a backslash would have
// to be passed already escaped.
std::string log_line(const std::string& message) {
    return "{\"event\":\"log\",\"message\":\"" + message + "\"}";
}

// Output is compared as text, not as parsed JSON, so the keys must stand in the order the program
// writes them, which is alphabetical here.
std::string scan_error(const std::string& message) {
    return "{\"event\":\"error\",\"message\":\"" + message + "\",\"stage\":\"scan\"}";
}

const std::string kStarted = log_line("スキャン開始");
const std::string kScanDone = R"({"aborted":true,"event":"scan_done"})";
const std::string kRadioWentOff = scan_error("Bluetoothアダプタがオフになりました");
const std::string kStoppedByWindows = scan_error("Bluetoothの検索が予期せず停止しました");

// Builds a device that the discovery should report: major class 2 is the Bluetooth class for
// phones. Tests take it as the base and spoil one property at a time.
SimDevice phone(std::u16string name, std::u16string address) {
    SimDevice device;
    device.name = std::move(name);
    device.address = standin::winrt::text_property(std::move(address));
    device.major_class = standin::winrt::number_property(2);
    return device;
}

SimRadio radio_in(INT32 state) {
    SimRadio radio;
    radio.state = state;
    return radio;
}

// Radio kind 1 is Wi-Fi in the Windows Runtime. A world with only this radio has no Bluetooth
// radio to check or subscribe to.
SimRadio wifi_radio() {
    SimRadio radio;
    radio.kind = 1;
    return radio;
}

class DiscoveryTest : public ::testing::Test {
  protected:
    // Virtual time is switched on before a scan can start, so that the pauses of its thread wait
    // for advance_time and not for the real clock.
    void SetUp() override {
        standin::reset_world();
        standin::winrt::reset_winrt_world();
        standin::winrt::set_radios({SimRadio{}});
        standin::use_virtual_time();
        out_ = std::make_unique<OutputCapture>();
    }
    void TearDown() override {
        // Passing false ends a discovery that the test left running without writing "scan_done".
        // The threads must be gone before real time returns and before the leak counts are read,
        // since a thread that is still alive holds simulated objects.
        stop_scan(false);
        end_scan_threads();
        out_->finish();
        standin::use_real_time();
        standin::winrt::reset_winrt_world();
        // A scan thread releases its watcher a moment after it drops its radio subscription.
        EXPECT_TRUE(eventually([] { return standin::winrt::live_objects() == 0; }))
            << standin::winrt::live_objects() << " simulated objects were not released";
        EXPECT_EQ(standin::winrt::live_strings(), 0u) << "a runtime string was not deleted";
    }

    // "scan" up to the first poll of its thread.
    void start_running_scan() {
        // The count is taken before the scan starts. Taken afterwards, it could already include
        // the first sleep of the new thread, and the wait would then look for a second one that
        // does not come until time advances.
        const std::size_t sleeps = standin::sleeps_started();
        start_scan();
        ASSERT_TRUE(eventually([&] { return standin::sleeps_started() > sleeps; }));
    }
    // One 200 ms poll of a thread that goes on polling.
    void poll() {
        // The wait needs a new sleep to begin, so this works only while a scan goes on. A thread
        // that ends in this round does not sleep again, and the assertion would fail after five
        // seconds; tests that expect the end advance the time themselves.
        const std::size_t sleeps = standin::sleeps_started();
        standin::advance_time(kPoll);
        ASSERT_TRUE(eventually([&] { return standin::sleeps_started() > sleeps; }));
    }
    // Lets every scan thread see its end at its next poll.
    void end_scan_threads() {
        // The discovery must have been ended first, since a live one keeps its radio subscription
        // and the second wait would fail. That wait is needed because a thread stops sleeping as
        // soon as it wakes, before it has cleaned up.
        standin::advance_time(kPoll);
        EXPECT_TRUE(eventually([] { return standin::sleeping_threads() == 0; }));
        EXPECT_TRUE(eventually([] { return standin::winrt::radio_state_handlers(0) == 0; }));
        standin::winrt::settle();
    }
    // The lines so far, once count of them have come through the capture's pipe.
    std::vector<std::string> lines(std::size_t count) {
        standin::winrt::settle();
        // The result of the wait is ignored on purpose: if fewer lines arrive in time, the caller
        // gets those that did, and its comparison shows what is missing.
        out_->wait_for_lines(count, std::chrono::milliseconds(500));
        return out_->lines();
    }

    std::unique_ptr<OutputCapture> out_;  // made after the world reset, which resets stdout
};

TEST_F(DiscoveryTest, AsksForBluetoothAssociationEndpointsWithTheTwoProperties) {
    start_running_scan();
    const auto requests = standin::winrt::watcher_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].filter,
              u"System.Devices.Aep.ProtocolId:=\"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}\"");
    // The sum is 29 characters for the property name, 2 for the operator, 2 quotes and 38 for the
    // identifier with its braces.
    EXPECT_EQ(requests[0].filter.size(), 71u);
    EXPECT_THAT(requests[0].properties, ElementsAre(u"System.Devices.Aep.DeviceAddress",
                                                    u"System.Devices.Aep.Bluetooth.Cod.Major"));
    // Kind 5 is AssociationEndpoint in the Windows Runtime enumeration of device information
    // kinds.
    EXPECT_EQ(requests[0].kind, 5);
    EXPECT_THAT(lines(1), ElementsAre(kStarted));
}

TEST_F(DiscoveryTest, ReportsPhonesWithReadableAddressesOnly) {
    // The device is taken by value, so a change made for one row leaves base as it was for the
    // next.
    auto with = [](SimDevice device, auto change) {
        change(device);
        return device;
    };
    const SimDevice base = phone(u"Phone", u"A0:B1:C2:D3:E4:F5");
    // Keeps the phone as it is and only changes the integer type, or the number, in which its
    // class is delivered. The class must be read by value and not by one expected type.
    auto class_boxed_as = [&](winrt::PropertyType type, INT64 number) {
        return with(base, [=](SimDevice& d) {
            d.major_class = standin::winrt::number_property(number, type);
        });
    };
    Failure failure{kFailure, u""};
    struct Case {
        const char* name;
        SimDevice device;
        std::string line;  // empty: nothing reported
    };
    // The base address is written with colons and capitals, so this line also proves the
    // conversion to lower case and hyphens.
    const std::string reported =
        R"({"address":"a0-b1-c2-d3-e4-f5","event":"scan_device","name":"Phone"})";
    // The two out-of-range classes both have 2 in their low 32 bits: 0x100000002, and 2 -
    // 0x100000000 = -4294967294. Cutting them to 32 bits would turn them into phones. An
    // unreadable name does not suppress a device, it is reported with an empty name, while an
    // unreadable class or address does. The lone surrogate D800 must come out as U+FFFD, bytes EF
    // BF BD.
    const Case cases[] = {
        {"phone", base, reported},
        {"dash-separated lower-case address",
         with(
             base,
             [](SimDevice& d) { d.address = standin::winrt::text_property(u"a0-b1-c2-d3-e4-f5"); }),
         reported},
        {"class boxed as UInt32", class_boxed_as(winrt::kPropertyTypeUInt32, 2), reported},
        {"class boxed as UInt8", class_boxed_as(winrt::kPropertyTypeUInt8, 2), reported},
        {"class boxed as Int16", class_boxed_as(winrt::kPropertyTypeInt16, 2), reported},
        {"class boxed as Int32", class_boxed_as(winrt::kPropertyTypeInt32, 2), reported},
        {"class boxed as Int64", class_boxed_as(winrt::kPropertyTypeInt64, 2), reported},
        {"class boxed as UInt64", class_boxed_as(winrt::kPropertyTypeUInt64, 2), reported},
        {"class beyond 32 bits", class_boxed_as(winrt::kPropertyTypeUInt64, 0x1'0000'0002), ""},
        {"negative class", class_boxed_as(winrt::kPropertyTypeInt64, 2 - 0x1'0000'0000), ""},
        {"class boxed as Double", class_boxed_as(winrt::kPropertyTypeDouble, 2), ""},
        {"computer", with(base, [](SimDevice& d) { d.major_class->number = 1; }), ""},
        {"audio", with(base, [](SimDevice& d) { d.major_class->number = 4; }), ""},
        {"no class", with(base, [](SimDevice& d) { d.major_class.reset(); }), ""},
        {"class not a number",
         with(base, [](SimDevice& d) { d.major_class = standin::winrt::text_property(u"2"); }), ""},
        {"class unreadable",
         with(base, [&](SimDevice& d) { d.major_class->read_failure = failure; }), ""},
        {"class present without value",
         with(base, [](SimDevice& d) { d.major_class->kind = SimProperty::Kind::empty; }), ""},
        {"class not a property value",
         with(base, [](SimDevice& d) { d.major_class->kind = SimProperty::Kind::not_a_value; }),
         ""},
        {"no address", with(base, [](SimDevice& d) { d.address.reset(); }), ""},
        {"empty address", with(base, [](SimDevice& d) { d.address->text.clear(); }), ""},
        {"three groups", with(base, [](SimDevice& d) { d.address->text = u"a0-b1-c2"; }), ""},
        {"address unreadable", with(base, [&](SimDevice& d) { d.address->read_failure = failure; }),
         ""},
        {"properties unreadable", with(base, [](SimDevice& d) { d.properties_fail = true; }), ""},
        {"name unreadable", with(base, [&](SimDevice& d) { d.name_failure = failure; }),
         R"({"address":"a0-b1-c2-d3-e4-f5","event":"scan_device","name":""})"},
        {"name in plain UTF-8, unpaired surrogate replaced",
         with(base, [](SimDevice& d) { d.name = u"電話\xD800!"; }),
         "{\"address\":\"a0-b1-c2-d3-e4-f5\",\"event\":\"scan_device\",\"name\":\"電話\xEF\xBF\xBD!"
         "\"}"},
    };
    start_running_scan();
    std::vector<std::string> expected = {kStarted};
    // One scan serves the whole table and the expected list grows with it. A row without a line
    // compares against the unchanged list, and a line that turns up late for it would upset the
    // comparison of a following row.
    for (const Case& c : cases) {
        standin::winrt::simulate_device_added(c.device);
        if (!c.line.empty())
            expected.push_back(c.line);
        EXPECT_EQ(lines(expected.size()), expected) << c.name;
    }
}

TEST_F(DiscoveryTest, RepeatsWhatWindowsRepeatsAndIgnoresChanges) {
    start_running_scan();
    const SimDevice device = phone(u"P", u"12:34:56:78:9A:BC");
    standin::winrt::simulate_device_added(device);
    standin::winrt::simulate_device_added(device);
    // Neither an update or removal nor an Added event that carries no device may add a line, while
    // the same phone added twice gives two: repeats are not filtered.
    standin::winrt::simulate_device_changes();
    standin::winrt::simulate_device_added_without_device();
    const std::string line = R"({"address":"12-34-56-78-9a-bc","event":"scan_device","name":"P"})";
    EXPECT_THAT(lines(3), ElementsAre(kStarted, line, line));
}

TEST_F(DiscoveryTest, ScanStopEndsTheDiscoveryOnceAndOnlyOnce) {
    start_running_scan();
    stop_scan(true);
    // The first call has already taken the discovery away, so this one must find nothing to stop
    // and write no second "scan_done".
    stop_scan(true);
    EXPECT_EQ(standin::winrt::watchers_stopped(), 1u);
    end_scan_threads();
    // The Stopped event that follows the program's own stop writes nothing.
    EXPECT_THAT(lines(2), ElementsAre(kStarted, kScanDone));
}

TEST_F(DiscoveryTest, ScanStopWithoutADiscoveryWritesNothing) {
    stop_scan(true);
    out_->finish();  // every byte written is collected, so a stray line cannot slip past
    EXPECT_THAT(out_->lines(), IsEmpty());
    EXPECT_EQ(standin::winrt::watchers_stopped(), 0u);
}

TEST_F(DiscoveryTest, AFailingStopStillEndsTheDiscovery) {
    start_running_scan();
    // The refused Stop must neither hold back "scan_done" nor leave the discovery in place, which
    // the second stop_scan would show by writing another one.
    standin::winrt::fail_call("DeviceWatcher.Stop", Failure{kFailure, u"no"});
    stop_scan(true);
    stop_scan(true);
    EXPECT_THAT(lines(2), ElementsAre(kStarted, kScanDone));
}

TEST_F(DiscoveryTest, ScanOverARunningScanReplacesItSilently) {
    start_running_scan();
    // The first thread still sleeps in virtual time, so the sleep that this call waits for can
    // only be the one of the second thread.
    start_running_scan();
    EXPECT_EQ(standin::winrt::watchers_started(), 2u);
    EXPECT_EQ(standin::winrt::watchers_stopped(), 1u);
    standin::winrt::simulate_device_added(phone(u"New", u"A0:B1:C2:D3:E4:F5"));
    EXPECT_THAT(
        lines(3),
        ElementsAre(kStarted, kStarted,
                    R"({"address":"a0-b1-c2-d3-e4-f5","event":"scan_device","name":"New"})"));
    // The first thread leaves at its next poll, dropping its radio subscription; the second
    // one goes on.
    EXPECT_EQ(standin::winrt::radio_state_handlers(0), 2u);
    poll();
    EXPECT_TRUE(eventually([] { return standin::winrt::radio_state_handlers(0) == 1; }));
    stop_scan(true);
    end_scan_threads();
    // The wildcard stands for the found phone checked above. The single "scan_done" belongs to the
    // second scan; the replaced one gets none.
    EXPECT_THAT(lines(4), ElementsAre(kStarted, kStarted, ::testing::_, kScanDone));
}

// "scan_stop" just before the watcher starts is the last word of the discovery: a start
// that succeeds is undone, one that fails is not reported after the "scan_done".
TEST_F(DiscoveryTest, ScanStopJustBeforeTheWatcherStartsIsTheLastWord) {
    struct Case {
        const char* name;
        bool start_fails;
        std::size_t started;  // a failed start counts as none
    };
    const Case cases[] = {{"the start succeeds", false, 1}, {"the start fails", true, 0}};
    for (const Case& c : cases) {
        standin::winrt::reset_winrt_world();
        standin::winrt::set_radios({SimRadio{}});
        if (c.start_fails)
            standin::winrt::fail_call("DeviceWatcher.Start", Failure{kFailure, u""});
        // The hook runs stop_scan at the very moment the watcher is about to start, an
        // interleaving that real threads would hit only by chance.
        standin::winrt::set_before_watcher_start([] { stop_scan(true); });
        OutputCapture out;
        const std::size_t threads = standin::threads_running();
        // start_running_scan would not do here: the thread leaves without polling, so there is no
        // sleep to wait for. The test waits instead until the number of threads is back at its
        // earlier value.
        start_scan();
        EXPECT_TRUE(eventually([&] { return standin::threads_running() <= threads; })) << c.name;
        EXPECT_EQ(standin::winrt::watchers_started(), c.started) << c.name;
        // Stops must equal starts. With a successful start that is 1 and 1, since the late start
        // is undone; with a failing one it is 0 and 0.
        EXPECT_EQ(standin::winrt::watchers_stopped(), c.started) << c.name;  // none left running
        standin::winrt::settle();
        out.finish();
        EXPECT_THAT(out.lines(), ElementsAre(kScanDone)) << c.name;
    }
}

TEST_F(DiscoveryTest, ACommandDuringTheSetUpEndsTheDiscoveryBeingSetUp) {
    struct Case {
        const char* command;
        std::function<void()> run;       // as the command loop runs it
        std::vector<std::string> lines;  // in any order: finds may come before the log
        std::size_t running;             // discoveries running afterwards
    };
    const std::string found = R"({"address":"12-34-56-78-9a-bc","event":"scan_device","name":"P"})";
    const Case cases[] = {
        {"scan_stop", [] { stop_scan(true); }, {kScanDone}, 0},
        {"connect", [] { stop_scan(false); }, {}, 0},
        {"scan", [] { start_scan(); }, {kStarted, found}, 1},
    };
    for (const Case& c : cases) {
        standin::winrt::reset_winrt_world();
        standin::winrt::set_radios({SimRadio{}});
        standin::winrt::set_discovery({phone(u"P", u"12:34:56:78:9A:BC")});
        OutputCapture out;
        const std::size_t threads = standin::threads_running();
        // While the list is held, the set-up cannot get past its radio check, so the command that
        // follows is sure to arrive in the middle of it. The release comes only after the command
        // has run.
        standin::winrt::hold_radio_lists();  // the radio check of the set-up stays open
        start_scan();
        c.run();
        standin::winrt::release_radio_lists();
        EXPECT_TRUE(eventually([&] {
            // Both conditions are needed. For "scan" the surviving thread must have reached its
            // poll, which the sleep count shows; for the other two that count is 0 from the start,
            // and only the thread count tells that the set-up is over.
            return standin::threads_running() <= threads + c.running &&
                   standin::sleeping_threads() == c.running;
        })) << c.command;
        // For "scan" one start is expected and not two: the discovery that was replaced during its
        // set-up must not start its watcher at all, which is also why the phone is reported once.
        EXPECT_EQ(standin::winrt::watchers_started(), c.running) << c.command;
        stop_scan(false);
        end_scan_threads();
        out.finish();
        EXPECT_THAT(out.lines(), ::testing::UnorderedElementsAreArray(c.lines)) << c.command;
        EXPECT_EQ(standin::winrt::watchers_stopped(), standin::winrt::watchers_started())
            << c.command;
    }
}

// "scan_done" is the last word of a discovery that "scan_stop" ended while it was being set
// up: an off radio or a watcher that cannot be made is not reported after it.
TEST_F(DiscoveryTest, ADiscoveryEndedDuringItsSetUpReportsNoLaterFailure) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Without the stop both rows would end in a scan error: the first at the radio check, the
    // second when the watcher is created.
    const Case cases[] = {
        {"radio off", [] { standin::winrt::set_radios({radio_in(kOff)}); }},
        {"no watcher",
         [] {
             standin::winrt::set_radios({SimRadio{}});
             standin::winrt::fail_call("DeviceInformation.CreateWatcher", Failure{kFailure, u""});
         }},
    };
    for (const Case& c : cases) {
        standin::winrt::reset_winrt_world();
        c.arrange();
        OutputCapture out;
        const std::size_t threads = standin::threads_running();
        standin::winrt::hold_radio_lists();
        start_scan();
        stop_scan(true);
        // The fault lies behind the held list, so the set-up runs into it only now, after
        // "scan_done" has been written.
        standin::winrt::release_radio_lists();
        EXPECT_TRUE(eventually([&] { return standin::threads_running() <= threads; })) << c.name;
        out.finish();
        EXPECT_THAT(out.lines(), ElementsAre(kScanDone)) << c.name;
        EXPECT_EQ(standin::winrt::watchers_started(), 0u) << c.name;
    }
}

TEST_F(DiscoveryTest, ASetUpCutShortByAFatalFaultLeavesNoDiscovery) {
    // Reading the size of the list fails here, not obtaining the list, which would only be logged.
    // The set-up thread ends without a line, and the stop_scan below must find no discovery that
    // could earn a "scan_done".
    standin::winrt::fail_call("RadioList.get_Size", Failure{kFailure, u""});
    const std::size_t threads = standin::threads_running();
    start_scan();
    ASSERT_TRUE(eventually([&] { return standin::threads_running() <= threads; }));
    stop_scan(true);
    out_->finish();
    EXPECT_THAT(out_->lines(), IsEmpty());
}

TEST_F(DiscoveryTest, RadioOffBeforeTheScanStartsNothing) {
    for (INT32 state : {kOff, kDisabled}) {
        standin::winrt::reset_winrt_world();
        standin::winrt::set_radios({radio_in(state)});
        OutputCapture out;
        start_scan();
        const std::string off = scan_error("Bluetoothがオフになっています");
        // The error has to arrive before stop_scan runs. A stop during the set-up would end the
        // discovery first and give "scan_done" instead of the error.
        ASSERT_TRUE(out.wait_for_lines(1));
        stop_scan(true);
        out.finish();
        EXPECT_THAT(out.lines(), ElementsAre(off)) << state;
        // The radio check comes before the watcher is even requested.
        EXPECT_THAT(standin::winrt::watcher_requests(), IsEmpty());
    }
}

TEST_F(DiscoveryTest, RadioGoingOffEndsTheDiscoveryWithOneError) {
    start_running_scan();
    EXPECT_EQ(standin::winrt::radio_state_handlers(0), 1u);
    standin::winrt::set_radio_state(0, 1);  // another state change: nothing
    // The event ends the discovery at once: the watcher counts as stopped on the next line
    // although no virtual time has passed. The events after it find no discovery and must stay
    // silent.
    standin::winrt::set_radio_state(0, kOff);
    EXPECT_EQ(standin::winrt::watchers_stopped(), 1u);
    standin::winrt::set_radio_state(0, kDisabled);
    standin::winrt::simulate_watcher_stopped();
    standin::winrt::set_radio_state(0, 1);  // back on: starts nothing
    stop_scan(true);
    end_scan_threads();
    EXPECT_THAT(lines(2), ElementsAre(kStarted, kRadioWentOff));
    EXPECT_EQ(standin::winrt::radio_state_handlers(0), 0u);
}

TEST_F(DiscoveryTest, ThePollFindsAnOffRadioOnItsFifthRound) {
    start_running_scan();
    // Without the notification only the polling thread can notice the change.
    standin::winrt::set_radio_state(0, kOff, /*notify=*/false);
    // Four rounds make 800 ms without a look at the radio; the check falls on the fifth, at 1000
    // ms.
    for (int round = 1; round <= 4; ++round) poll();
    EXPECT_THAT(lines(1), ElementsAre(kStarted));
    // Not poll(), because the thread ends in this round and starts no further sleep.
    standin::advance_time(kPoll);
    ASSERT_TRUE(eventually([&] { return out_->lines().size() == 2; }));
    end_scan_threads();
    EXPECT_THAT(lines(2), ElementsAre(kStarted, kRadioWentOff));
    EXPECT_EQ(standin::winrt::watchers_stopped(), 1u);
}

TEST_F(DiscoveryTest, WindowsStoppingTheWatcherEndsTheDiscovery) {
    start_running_scan();
    standin::winrt::simulate_watcher_stopped();
    standin::winrt::set_radio_state(0, kOff);  // found gone: no second error
    stop_scan(true);
    end_scan_threads();
    EXPECT_THAT(lines(2), ElementsAre(kStarted, kStoppedByWindows));
    // The watcher had already stopped by itself, so the program must not call Stop on it.
    EXPECT_EQ(standin::winrt::watchers_stopped(), 0u);
}

TEST_F(DiscoveryTest, WithoutARadioTheDiscoveryPollsOnly) {
    // The missing radio is logged before the start message, and the scan still reaches its first
    // poll, so it is no reason to give up.
    standin::winrt::set_radios({wifi_radio()});  // Wi-Fi only
    start_running_scan();
    EXPECT_THAT(
        lines(2),
        ElementsAre(log_line("Bluetooth無線が見つかりません("
                             "事前チェック・StateChanged購読ともskip、ポーリングのみで継続)"),
                    kStarted));
}

TEST_F(DiscoveryTest, RadiosThatCannotBeObtainedAreLoggedAtStartAndAtEachRadioCheck) {
    // The failure stays in force, so it is met twice: once in the set-up and once in the fifth
    // polling round. The two messages differ, and neither ends the scan, or the fifth poll() would
    // fail.
    standin::winrt::fail_call("Radio.GetRadiosAsync.result", Failure{kFailure, u"Not ready."});
    start_running_scan();
    for (int round = 1; round <= 5; ++round) poll();
    EXPECT_THAT(
        lines(3),
        ElementsAre(
            log_line("Bluetooth無線の取得に失敗("
                     "事前チェック・StateChanged購読ともskip、ポーリングのみで継続) Not ready. "
                     "(0x80070015)"),
            kStarted,
            log_line("Bluetooth無線の状態取得に失敗(オフ判定skip) Not ready. (0x80070015)")));
}

TEST_F(DiscoveryTest, SubscriptionFailuresAreLoggedAndTheDiscoveryRuns) {
    // The test has two halves: first subscribing fails and the scan runs on polling alone, then
    // subscribing works and unsubscribing fails.
    standin::winrt::fail_call("Radio.add_StateChanged", Failure{kFailure, u"Refused."});
    start_running_scan();
    stop_scan(false);
    end_scan_threads();
    standin::winrt::clear_failure("Radio.add_StateChanged");
    standin::winrt::fail_call("Radio.remove_StateChanged", Failure{kFailure, u"Kept."});
    start_running_scan();
    stop_scan(false);
    // end_scan_threads cannot be used here, because the handler that could not be removed keeps
    // the count above zero. The fourth line shows instead that the thread has got to its
    // unsubscribing.
    standin::advance_time(kPoll);
    ASSERT_TRUE(eventually([&] { return out_->lines().size() == 4; }));
    standin::winrt::clear_failure("Radio.remove_StateChanged");
    // TearDown waits for the handler count to reach zero, so the leftover handler has to go before
    // the test ends.
    standin::winrt::set_radios({});  // drops the handler left registered
    EXPECT_THAT(
        lines(4),
        ElementsAre(
            log_line("Radio.StateChanged購読に失敗(ポーリングのみで継続) Refused. (0x80070015)"),
            kStarted, kStarted, log_line("Radio.StateChanged購読解除に失敗 Kept. (0x80070015)")));
}

TEST_F(DiscoveryTest, SetUpFailuresAreScanErrorsAndLeaveNoDiscovery) {
    struct Case {
        const char* call;
        Failure failure;
        std::string message;
    };
    // The activation factory is obtained once per process and kept, so its failure cannot be
    // staged here after another test has obtained it.
    const Case cases[] = {
        {"DeviceInformation.CreateWatcher",
         {kFailure, u"Bad filter."},
         "スキャン開始失敗 Bad filter. (0x80070015)"},
        {"DeviceInformation.CreateWatcher",
         {S_OK, u""},
         "スキャン開始失敗 The operation completed successfully. (0x00000000)"},
        {"DeviceWatcher.add_Added", {kFailure, u"A."}, "スキャン開始失敗 A. (0x80070015)"},
        {"DeviceWatcher.add_Updated", {kFailure, u"U."}, "スキャン開始失敗 U. (0x80070015)"},
        {"DeviceWatcher.add_Removed", {kFailure, u"R."}, "スキャン開始失敗 R. (0x80070015)"},
        {"DeviceWatcher.add_Stopped", {kFailure, u"S."}, "スキャン開始失敗 S. (0x80070015)"},
        {"DeviceWatcher.Start", {kFailure, u"Busy."}, "スキャン開始失敗 Busy. (0x80070015)"},
    };
    // The rows follow the set-up from creating the watcher through its four event subscriptions to
    // the start. The S_OK row stages a success code for CreateWatcher, and a scan error is
    // expected even then, with the system text for code 0.
    for (const Case& c : cases) {
        standin::winrt::reset_winrt_world();
        standin::winrt::set_radios({SimRadio{}});
        standin::winrt::fail_call(c.call, c.failure);
        OutputCapture out;
        start_scan();
        ASSERT_TRUE(out.wait_for_lines(1)) << c.call;
        standin::winrt::settle();
        stop_scan(true);  // nothing runs: no "scan_done"
        out.finish();
        EXPECT_THAT(out.lines(), ElementsAre(scan_error(c.message))) << c.call;
        EXPECT_EQ(standin::winrt::watchers_stopped(), 0u) << c.call;
        // A set-up that fails must also give back its radio subscription, even when the failing
        // step is the last one.
        EXPECT_TRUE(eventually([] { return standin::winrt::radio_state_handlers(0) == 0; }));
    }
}

// An error object that a failure leaves on its thread, when the failure is passed over,
// must not describe the next failure of the same code there.
TEST_F(DiscoveryTest, ARefusedStopLeavesNoDescriptionForALaterFailure) {
    standin::winrt::set_system_message(kUnexpected, kUnexpectedMessage);
    start_running_scan();
    standin::winrt::fail_call("DeviceWatcher.Stop", Failure{kUnexpected, u"Stop refused."});
    stop_scan(true);
    // Both failures happen on the test's own thread with the same code, and this second one brings
    // no text. If the first description were still there, the pairing error would read "Stop
    // refused." and not the system text.
    standin::winrt::fail_call("BluetoothDevice.FromBluetoothAddressAsync",
                              Failure{kUnexpected, u""});
    EXPECT_EQ(pair_device(0x123456789ABC), "ペアリング失敗 " + kUnexpectedText);
}

TEST_F(DiscoveryTest, AnUnreadableRadioStateLeavesNoDescriptionForTheSetUp) {
    standin::winrt::set_system_message(kUnexpected, kUnexpectedMessage);
    SimRadio radio;
    // A state that cannot be read does not count as off, so the set-up goes on and meets the
    // second failure on the same thread. The single line expected is that of the watcher, with the
    // system text and not "No state.".
    radio.state_failure = Failure{kUnexpected, u"No state."};
    standin::winrt::set_radios({radio});
    standin::winrt::fail_call("DeviceInformation.CreateWatcher", Failure{kUnexpected, u""});
    start_scan();
    EXPECT_THAT(lines(1), ElementsAre(scan_error("スキャン開始失敗 " + kUnexpectedText)));
}

TEST_F(DiscoveryTest, ARefusedStopAtTheRadioCheckLeavesNoDescriptionForTheUnsubscribing) {
    standin::winrt::set_system_message(kUnexpected, kUnexpectedMessage);
    start_running_scan();
    standin::winrt::fail_call("DeviceWatcher.Stop", Failure{kUnexpected, u"Stop refused."});
    standin::winrt::fail_call("Radio.remove_StateChanged", Failure{kUnexpected, u""});
    // The silent change makes the polling thread find the radio off, so the refused Stop and the
    // failing unsubscription both happen on that thread. A notification would run the stop from
    // the event handler instead.
    standin::winrt::set_radio_state(0, kOff, /*notify=*/false);
    for (int round = 1; round <= 4; ++round) poll();
    standin::advance_time(kPoll);
    // The third line is the last thing awaited, because the handler stays registered and its count
    // cannot show that the thread is done.
    ASSERT_TRUE(eventually([&] { return out_->lines().size() == 3; }));
    standin::winrt::clear_failure("Radio.remove_StateChanged");
    standin::winrt::set_radios({});  // drops the handler left registered
    EXPECT_THAT(lines(3),
                ElementsAre(kStarted, kRadioWentOff,
                            log_line("Radio.StateChanged購読解除に失敗 " + kUnexpectedText)));
}

}  // namespace
}  // namespace hfgate
