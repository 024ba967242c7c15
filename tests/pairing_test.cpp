// Pairing through the simulated Windows Runtime: the pairing requests, the outcomes, every
// failing step, and that every object obtained is released.
#include "bluetooth/pairing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/world.h"
#include "standin/winrt_world.h"
#include "support/winrt_world_test.h"

namespace hfgate {
namespace {

using standin::winrt::Failure;
using standin::winrt::SimPairing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr BtAddr kPhone = 0x123456789ABC;
// The top bit is set, which makes the HRESULT a failure; the cast is needed because the literal is
// unsigned and HRESULT is signed.
const HRESULT kFailure = static_cast<HRESULT>(0x8007001Fu);

// The default pairing of these tests, which succeeds when nothing in it is changed. Tests alter
// single fields before adding it to the world.
SimPairing numeric_comparison() {
    SimPairing pairing;
    pairing.address = kPhone;
    pairing.request_kind = 8;
    pairing.pin = u"123456";
    return pairing;
}

class PairingTest : public testing::WinrtWorldTest {
  protected:
    void TearDown() override {
        WinrtWorldTest::TearDown();
        // Runs after the base class has finished its own teardown, so a string still alive here
        // was left behind by the test.
        EXPECT_EQ(standin::winrt::live_strings(), 0u) << "a runtime string was not deleted";
    }
    // Lets the simulated runtime settle before the base class reads the output, so the tests here
    // compare lines only after that point.
    std::vector<std::string> all_lines() {
        standin::winrt::settle();
        return WinrtWorldTest::all_lines();
    }
};

// Both kinds the program offers are accepted; a numeric comparison shows its PIN first, as
// Windows gives it, and a confirmation writes nothing.
TEST_F(PairingTest, EachRequestKindIsAccepted) {
    struct Case {
        const char* name;
        UINT32 kind;
        std::u16string pin;
        std::vector<std::string> lines;
    };
    // An unpaired surrogate in the PIN is written as U+FFFD, and the rest of the PIN stays. The
    // last case carries a PIN too, which shows that it is the kind, not an empty PIN, that keeps
    // the line away.
    const Case cases[] = {
        {"numeric comparison", 8, u"123456", {R"({"event":"pairing_confirm","number":"123456"})"}},
        {"a PIN holding an unpaired surrogate",
         8,
         u"00\xDC00 1",
         {"{\"event\":\"pairing_confirm\",\"number\":\"00\xEF\xBF\xBD 1\"}"}},
        {"confirm only", 1, u"123456", {}},
    };
    for (const Case& c : cases) {
        // The call log, the handler results and the captured lines are each compared whole, so all
        // three must start afresh for every case.
        standin::reset_world();
        standin::winrt::reset_winrt_world();
        restart_capture();
        SimPairing pairing = numeric_comparison();
        pairing.request_kind = c.kind;
        pairing.pin = c.pin;
        standin::winrt::add_pairable_device(pairing);
        EXPECT_EQ(pair_device(kPhone), std::nullopt) << c.name;
        EXPECT_THAT(all_lines(), ElementsAreArray(c.lines)) << c.name;
        // The 9 passed to PairAsync is 8 | 1, both kinds offered at once, whichever of them the
        // device then asks for. The address is logged in hex.
        EXPECT_THAT(standin::call_log().calls(),
                    ElementsAre("BluetoothDevice.FromBluetoothAddressAsync(123456789abc)",
                                "DeviceInformationCustomPairing.PairAsync(9)",
                                "DevicePairingRequestedEventArgs.Accept"))
            << c.name;
        EXPECT_THAT(standin::winrt::pairing_handler_results(), ElementsAre(S_OK)) << c.name;
    }
}

TEST_F(PairingTest, EveryStatusButPairedIsAFailure) {
    for (INT32 status : {3, 14, 19}) {
        standin::winrt::reset_winrt_world();
        SimPairing pairing = numeric_comparison();
        pairing.request_kind = 1;
        // The request is accepted and the operation completes; only the status in its result tells
        // that the pairing failed, so that number goes into the text.
        pairing.status = status;
        standin::winrt::add_pairable_device(pairing);
        EXPECT_EQ(pair_device(kPhone), "ペアリング失敗 status=" + std::to_string(status));
    }
}

TEST_F(PairingTest, AnAddressWindowsDoesNotKnowFailsWithCodeZero) {
    standin::winrt::add_pairable_device(numeric_comparison());
    // The lookup itself reports no error but gives no device. The failure therefore carries code 0
    // and the system's message for it, which reads like success although pair_device returns an
    // error text.
    EXPECT_EQ(pair_device(0xA0B1C2D3E4F5),
              "ペアリング失敗 The operation completed successfully. (0x00000000)");
    EXPECT_THAT(all_lines(), IsEmpty());
}

TEST_F(PairingTest, EachFailingStepGivesItsWinrtErrorText) {
    struct Case {
        const char* call;
        Failure failure;
        std::string text;
    };
    const std::string none = "ペアリング失敗 The operation completed successfully. (0x00000000)";
    // The rows follow the order of the pairing steps. A plain Async name fails the call that
    // starts the operation, while ".result" fails fetching its outcome. Rows with S_OK report no
    // error, yet pairing must still fail, with code 0. With an empty error text the message goes
    // straight to the code, with no second space.
    const Case cases[] = {
        {"activation(Windows.Devices.Bluetooth.BluetoothDevice)",
         {kFailure, u"Class."},
         "ペアリング失敗 Class. (0x8007001F)"},
        {"BluetoothDevice.FromBluetoothAddressAsync",
         {kFailure, u"Lookup."},
         "ペアリング失敗 Lookup. (0x8007001F)"},
        {"BluetoothDevice.FromBluetoothAddressAsync", {S_OK, u""}, none},
        {"IAsyncInfo.get_Status", {kFailure, u"Status."}, "ペアリング失敗 Status. (0x8007001F)"},
        {"IAsyncOperation.put_Completed",
         {kFailure, u"Handler."},
         "ペアリング失敗 Handler. (0x8007001F)"},
        {"BluetoothDevice.FromBluetoothAddressAsync.result",
         {kFailure, u"Gone."},
         "ペアリング失敗 Gone. (0x8007001F)"},
        {"BluetoothDevice.get_DeviceInformation",
         {kFailure, u"Info."},
         "ペアリング失敗 Info. (0x8007001F)"},
        {"BluetoothDevice.get_DeviceInformation", {S_OK, u""}, none},
        {"DeviceInformation.get_Pairing",
         {kFailure, u"Pairing."},
         "ペアリング失敗 Pairing. (0x8007001F)"},
        {"DeviceInformationPairing.get_Custom",
         {kFailure, u"Custom."},
         "ペアリング失敗 Custom. (0x8007001F)"},
        {"CustomPairing.add_PairingRequested",
         {kFailure, u"Add."},
         "ペアリング失敗 Add. (0x8007001F)"},
        {"CustomPairing.PairAsync", {kFailure, u"Pair."}, "ペアリング失敗 Pair. (0x8007001F)"},
        {"CustomPairing.PairAsync.result",
         {kFailure, u"Cancelled."},
         "ペアリング失敗 Cancelled. (0x8007001F)"},
        {"CustomPairing.PairAsync.result", {S_OK, u""}, none},
        {"DevicePairingResult.get_Status",
         {kFailure, u"Result."},
         "ペアリング失敗 Result. (0x8007001F)"},
        {"DevicePairingResult.get_Status", {kFailure, u""}, "ペアリング失敗 (0x8007001F)"},
    };
    for (const Case& c : cases) {
        standin::winrt::reset_winrt_world();
        standin::winrt::add_pairable_device(numeric_comparison());
        standin::winrt::fail_call(c.call, c.failure);
        EXPECT_EQ(pair_device(kPhone), c.text) << c.call;
        // The order matters: strings are counted once the runtime has settled, and objects only
        // after the reset has cleared the world. The counts are checked per case, so a leak is
        // reported with the step that caused it.
        standin::winrt::settle();
        EXPECT_EQ(standin::winrt::live_strings(), 0u) << c.call;
        standin::winrt::reset_winrt_world();
        EXPECT_EQ(standin::winrt::live_objects(), 0u) << c.call;
    }
}

TEST_F(PairingTest, TheHandlerReportsWhatFailsInsideIt) {
    struct Case {
        const char* name;
        // A pointer to member picks which of the simulated request's steps fails, so one loop
        // serves all three.
        std::optional<Failure> SimPairing::*failing;
        std::optional<std::string> result;
        HRESULT handler_result;
        std::vector<std::string> lines;
    };
    // Nothing accepted: Windows ends the pairing as rejected by the handler.
    const std::string rejected = "ペアリング失敗 status=17";
    // An unreadable kind ends the handler with the error and nothing is accepted. An unreadable
    // PIN only costs the "pairing_confirm" line: the request is still accepted, the handler
    // returns S_OK, and pairing succeeds, which nullopt stands for.
    const Case cases[] = {
        {"unreadable kind", &SimPairing::kind_failure, rejected, kFailure, {}},
        {"unreadable PIN", &SimPairing::pin_failure, std::nullopt, S_OK, {}},
        // The number was shown before the request was (unsuccessfully) accepted.
        {"refused accept",
         &SimPairing::accept_failure,
         rejected,
         kFailure,
         {R"({"event":"pairing_confirm","number":"123456"})"}},
    };
    for (const Case& c : cases) {
        standin::winrt::reset_winrt_world();
        restart_capture();
        SimPairing pairing = numeric_comparison();
        // The member access binds tighter than the .* operator, so this reads as
        // pairing.*(c.failing).
        pairing.*c.failing = Failure{kFailure, u""};
        standin::winrt::add_pairable_device(pairing);
        EXPECT_EQ(pair_device(kPhone), c.result) << c.name;
        EXPECT_THAT(standin::winrt::pairing_handler_results(), ElementsAre(c.handler_result))
            << c.name;
        EXPECT_THAT(all_lines(), ElementsAreArray(c.lines)) << c.name;
    }
}

TEST_F(PairingTest, OperationsAlreadyCompleteGetNoCompletionHandler) {
    standin::winrt::set_completion(standin::winrt::Completion::at_once);
    standin::winrt::add_pairable_device(numeric_comparison());
    EXPECT_EQ(pair_device(kPhone), std::nullopt);
    // Zero covers both waits, the device lookup and the pairing: an operation found complete is
    // read directly.
    EXPECT_EQ(standin::winrt::completion_handlers_attached(), 0u);
}

TEST_F(PairingTest, EachAttemptRegistersItsOwnHandlerAndTellsTheWorld) {
    // The callback below writes here by reference, so this vector must outlive both pairings.
    std::vector<UINT64> paired;
    standin::winrt::set_on_paired([&](UINT64 address) { paired.push_back(address); });
    standin::winrt::add_pairable_device(numeric_comparison());
    EXPECT_EQ(pair_device(kPhone), std::nullopt);
    EXPECT_EQ(pair_device(kPhone), std::nullopt);
    // Exactly one result per attempt: the second attempt neither goes without a handler nor runs
    // one twice.
    EXPECT_THAT(standin::winrt::pairing_handler_results(), ElementsAre(S_OK, S_OK));
    EXPECT_THAT(paired, ElementsAre(kPhone, kPhone));
}

}  // namespace
}  // namespace hfgate
