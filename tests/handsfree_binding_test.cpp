/*
 * Runs disable_os_handsfree against a simulated Bluetooth system and checks its result, its log
 * line and the exact sequence of system calls. The fixture starts each test with one remembered
 * phone and no radio, so a test that needs a radio adds it. Tests that loop over cases rebuild
 * this state for every case. The capture is finished before its lines are read, and no Bluetooth
 * handle may stay open at the end.
 */
#include "bluetooth/handsfree_binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/bluetooth_world.h"
#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using testing::OutputCapture;

constexpr BtAddr kPhone = 0xA0B1C2D3E4F5;
// These strings are the call log's own text for each call, compared whole. A changed argument,
// structure size or handle therefore fails a test just as a missing call does.
const std::string kFindRadio = "BluetoothFindFirstRadio(size=4,radio=null)";
const std::string kCloseSearch = "BluetoothFindRadioClose(radiofind1)";
// The device record is still clear in this call and filled in kSwitchOff, so the query has to come
// before the switch-off.
const std::string kDeviceInfo =
    "BluetoothGetDeviceInfo(radio1,size=560,address=a0b1c2d3e4f5,record=clear)";
const std::string kSwitchOff =
    "BluetoothSetServiceState(radio1,address=a0b1c2d3e4f5,record=filled,"
    "service=0000111f-0000-1000-8000-00805f9b34fb,flags=0)";
// The radio handle is separate from the search handle and is closed by a different function;
// closing the search does not release it.
const std::string kCloseRadio = "CloseHandle(radio1)";

// Does no JSON escaping, so a message passed here must not contain quotes, backslashes or control
// characters.
std::string log_line(const std::string& message) {
    return R"({"event":"log","message":")" + message + "\"}";
}

void remember_phone() {
    standin::RememberedDevice phone;
    phone.address = kPhone;
    phone.class_of_device = 0x5A020C;
    phone.authenticated = true;
    standin::add_remembered_device(phone);
}

class HandsfreeBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_world();
        remember_phone();
    }
    void TearDown() override {
        // Counted before the reset, which could otherwise hide a handle the test left open.
        EXPECT_EQ(standin::open_bluetooth_handles(), 0);
        standin::reset_world();
    }
};

// No radio found and a radio search that fails are one case: nothing is closed or asked.
TEST_F(HandsfreeBindingTest, WithoutARadioNothingElseIsCalled) {
    struct Case {
        const char* name;
        bool search_fails;
    };
    const Case cases[] = {{"no radio", false}, {"a failed radio search", true}};
    for (const Case& c : cases) {
        // Starts each case with an empty call log; otherwise the calls of the first case would be
        // counted in the second.
        standin::reset_world();
        remember_phone();
        if (c.search_fails) {
            // A radio is present in this case, so only the failing search can explain that none is
            // found.
            standin::add_radio();
            standin::fail_call("BluetoothFindFirstRadio", 0);
        }
        OutputCapture out;
        EXPECT_FALSE(disable_os_handsfree(kPhone)) << c.name;
        out.finish();
        EXPECT_THAT(
            out.lines(),
            ElementsAre(log_line("Bluetoothアダプタが見つからずハンズフリーの無効化をスキップ")))
            << c.name;
        // A search that yields no handle leaves nothing to close, so kCloseSearch must not appear.
        EXPECT_THAT(standin::call_log().calls(), ElementsAre(kFindRadio)) << c.name;
        EXPECT_EQ(standin::open_bluetooth_handles(), 0) << c.name;
    }
}

// With two radios present, only radio1 may appear in the calls, and the search is closed before
// the device is queried.
TEST_F(HandsfreeBindingTest, TheFirstRadioIsUsedAfterItsSearchIsClosed) {
    standin::add_radio();
    standin::add_radio();
    OutputCapture out;
    EXPECT_TRUE(disable_os_handsfree(kPhone));
    out.finish();
    EXPECT_THAT(out.lines(), ElementsAre(log_line("OS標準ハンズフリーのHFP結び付きを無効化")));
    EXPECT_THAT(standin::call_log().calls(),
                ElementsAre(kFindRadio, kCloseSearch, kDeviceInfo, kSwitchOff, kCloseRadio));
}

// Two codes count as already disabled and the other two as failures, yet all four return false.
// Codes are printed unsigned: 0x80070057 must read 2147942487, where a signed print would give
// -2147024809.
TEST_F(HandsfreeBindingTest, EachOutcomeOfTheSwitchOffIsLoggedWithItsUnsignedCode) {
    struct Case {
        std::uint32_t status;
        std::string message;
    };
    // Only a switch-off that succeeds gives true.
    const Case cases[] = {
        {ERROR_NOT_FOUND, "OS標準ハンズフリーのHFP結び付きは無効化済み 1168"},
        {0x80070057u, "OS標準ハンズフリーのHFP結び付きは無効化済み 2147942487"},
        {5, "OS標準ハンズフリーの無効化に失敗(そのまま接続) 5"},
        {0x80004005u, "OS標準ハンズフリーの無効化に失敗(そのまま接続) 2147500037"},
    };
    for (const Case& c : cases) {
        standin::reset_world();
        remember_phone();
        standin::add_radio();
        standin::fail_call("BluetoothSetServiceState", c.status);
        OutputCapture out;
        EXPECT_FALSE(disable_os_handsfree(kPhone)) << c.status;
        out.finish();
        EXPECT_THAT(out.lines(), ElementsAre(log_line(c.message))) << c.status;
        // The radio must be closed after a failed switch-off too, so the sequence is the same as
        // on success.
        EXPECT_THAT(standin::call_log().calls(),
                    ElementsAre(kFindRadio, kCloseSearch, kDeviceInfo, kSwitchOff, kCloseRadio))
            << c.status;
        EXPECT_EQ(standin::open_bluetooth_handles(), 0) << c.status;
    }
}

// This address was never remembered, so the device query fails with 1168. The switch-off is then
// left out, but the radio is still closed.
TEST_F(HandsfreeBindingTest, AnUnknownDeviceIsNotSwitchedOff) {
    standin::add_radio();
    OutputCapture out;
    EXPECT_FALSE(disable_os_handsfree(0x112233445566));
    out.finish();
    EXPECT_THAT(
        out.lines(),
        ElementsAre(log_line("デバイス情報の取得に失敗しハンズフリーの無効化をスキップ 1168")));
    EXPECT_THAT(standin::call_log().calls(),
                ElementsAre(kFindRadio, kCloseSearch,
                            "BluetoothGetDeviceInfo(radio1,size=560,address=112233445566,"
                            "record=clear)",
                            kCloseRadio));
}

// No failure is set up here: the second call gets 1168 because the first one already switched the
// service off.
TEST_F(HandsfreeBindingTest, ACallAfterASwitchOffAsksWindowsAgain) {
    standin::add_radio();
    OutputCapture out;
    EXPECT_TRUE(disable_os_handsfree(kPhone));
    EXPECT_FALSE(disable_os_handsfree(kPhone));
    out.finish();
    EXPECT_THAT(out.lines(),
                ElementsAre(log_line("OS標準ハンズフリーのHFP結び付きを無効化"),
                            log_line("OS標準ハンズフリーのHFP結び付きは無効化済み 1168")));
    // Two full runs of five calls each; a remembered result would make this number smaller.
    EXPECT_EQ(standin::call_log().calls().size(), 10u);
}

}  // namespace
}  // namespace hfgate
