// The Bluetooth radio as the simulated Windows Runtime lists it.
#include "bluetooth/radio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/world.h"
#include "standin/winrt_world.h"
#include "support/winrt_world_test.h"
#include "win/winrt_error.h"

namespace hfgate {
namespace {

using standin::winrt::Failure;
using standin::winrt::SimRadio;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The literal is unsigned because it does not fit a signed 32-bit HRESULT; the cast keeps the
// bits, and the set top bit marks a failure.
const HRESULT kFailure = static_cast<HRESULT>(0x80070015u);

SimRadio radio(INT32 kind, INT32 state) {
    SimRadio made;
    made.kind = kind;
    made.state = state;
    return made;
}

using RadioTest = testing::WinrtWorldTest;

TEST_F(RadioTest, TakesTheFirstBluetoothRadioPassingOverUnreadableKinds) {
    SimRadio unreadable = radio(3, 2);
    unreadable.kind_failure = Failure{kFailure, u""};
    // The last radio is on, so passing over the Disabled one, or giving up at the failed kind,
    // would turn the answer into false.
    standin::winrt::set_radios({radio(1, 1), unreadable, radio(3, 3), radio(3, 1)});
    EXPECT_TRUE(radio_off());  // the Disabled one, third in the list
    EXPECT_THAT(all_lines(), IsEmpty());
}

TEST_F(RadioTest, OffOnlyForOffAndDisabled) {
    // State 7 lies outside the values the runtime defines and must count as not off, like 0 and 1.
    const struct {
        INT32 state;
        bool off;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {7, false}};
    for (const auto& c : cases) {
        standin::winrt::set_radios({radio(3, c.state)});
        EXPECT_EQ(radio_off(), c.off) << c.state;
    }
    // The simulated state is 2, which would read as off, so false here shows that a failed read is
    // not taken for off.
    SimRadio unreadable = radio(3, 2);
    unreadable.state_failure = Failure{kFailure, u"No state."};
    standin::winrt::set_radios({unreadable});
    EXPECT_FALSE(radio_off());
    EXPECT_THAT(all_lines(), IsEmpty());
}

TEST_F(RadioTest, NoBluetoothRadioIsNotOff) {
    // Both radios of the second list are in state 2, so using a radio of another kind would give
    // off. An absent radio is a success with an empty value, not an error.
    for (auto radios : {std::vector<SimRadio>{}, std::vector<SimRadio>{radio(1, 2), radio(4, 2)}}) {
        standin::winrt::set_radios(radios);
        auto found = bluetooth_radio();
        ASSERT_TRUE(found.ok());
        EXPECT_FALSE(found.value());
        EXPECT_FALSE(radio_off());
    }
    EXPECT_THAT(all_lines(), IsEmpty());
}

TEST_F(RadioTest, AStepThatFailsEndsTheWalkBeforeTheRadio) {
    standin::winrt::set_radios({radio(3, 2)});
    // Unlike a failure of GetRadiosAsync, one inside the walk does not reach the caller: the
    // result is ok but holds no radio.
    standin::winrt::fail_call("RadioList.GetAt", Failure{kFailure, u""});
    auto found = bluetooth_radio();
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found.value());
}

TEST_F(RadioTest, RadiosThatCannotBeObtainedAreTheCallersErrorAndRadioOffLogsIt) {
    standin::winrt::set_radios({radio(3, 2)});
    // The failure holds for both calls below: bluetooth_radio returns it without logging, and
    // radio_off meets it again and writes the line.
    standin::winrt::fail_call("Radio.GetRadiosAsync", Failure{kFailure, u"Not ready."});
    auto found = bluetooth_radio();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, kFailure);
    EXPECT_THAT(all_lines(), IsEmpty());
    restart_capture();
    EXPECT_FALSE(radio_off());
    EXPECT_THAT(
        all_lines(),
        ElementsAre(
            R"j({"event":"log","message":"Bluetooth無線の状態取得に失敗(オフ判定skip) Not ready. (0x80070015)"})j"));
}

// The error object of a failure passed over must not describe a later failure of the same
// code on the thread.
TEST_F(RadioTest, FailuresPassedOverLeaveNoDescriptionForALaterOne) {
    const HRESULT code = static_cast<HRESULT>(0x8000000Eu);
    const Failure stale{code, u"Stale."};
    SimRadio unreadable_kind = radio(3, 1);
    unreadable_kind.kind_failure = stale;
    SimRadio unreadable_state = radio(3, 1);
    unreadable_state.state_failure = stale;
    const struct {
        const char* name;
        SimRadio radio;
        const char* failing_call;  // or none
    } cases[] = {
        {"Radio.Kind", unreadable_kind, nullptr},
        {"Radio.State", unreadable_state, nullptr},
        {"RadioList.GetAt", radio(3, 1), "RadioList.GetAt"},
    };
    for (const auto& c : cases) {
        standin::winrt::reset_winrt_world();
        // An error without its own description falls back to this system text, less its line
        // break. A leftover description would give "Stale. (0x8000000E)" instead.
        standin::winrt::set_system_message(code, u"Unexpected.\r\n");
        standin::winrt::set_radios({c.radio});
        if (c.failing_call != nullptr)
            standin::winrt::fail_call(c.failing_call, stale);
        EXPECT_FALSE(radio_off()) << c.name;
        EXPECT_EQ(winrt::winrt_error_text(winrt::winrt_error(code)), "Unexpected. (0x8000000E)")
            << c.name;
    }
}

}  // namespace
}  // namespace hfgate
