/*
 * Checks the lookup that tells whether a phone is both remembered and authenticated, comparing its
 * result, its Bluetooth API calls and its open handles with a table of simulated device lists.
 * Each row resets the simulated world, fills it through remember, may make one call fail, and runs
 * the lookup once. The call strings spell out the arguments, so a changed search flag fails the
 * test just as a wrong answer does.
 */
#include "bluetooth/device_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/bluetooth_world.h"
#include "standin/world.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;

constexpr BtAddr kPhone = 0xA0B1C2D3E4F5;
const std::string kFirstDevice =
    "BluetoothFindFirstDevice(size=40,authenticated=1,remembered=1,unknown=0,connected=1,"
    "inquiry=0,timeout=2,radio=null,record=clear)";
const std::string kNextDevice = "BluetoothFindNextDevice(find1,record=clear)";
const std::string kClose = "BluetoothFindDeviceClose(find1)";

void remember(std::uint64_t address, bool authenticated) {
    standin::RememberedDevice device;
    device.address = address;
    device.class_of_device = 0x5A020C;
    device.authenticated = authenticated;
    standin::add_remembered_device(device);
}

TEST(RememberedDeviceTest, TheFirstDeviceWithTheAddressDecides) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, bool>> devices;
        bool paired;
        std::vector<std::string> calls;
        const char* failing_call = nullptr;
    };
    // With {1, false} ahead of kPhone one FindNext is expected; with two other devices there are
    // two, the second meeting the end of the list. The high-bytes row stores 0xFFFFA0B1C2D3E4F5,
    // which must still match because an address has only 48 bits.
    const Case cases[] = {
        {"nothing remembered", {}, false, {kFirstDevice}},
        {"first, authenticated", {{kPhone, true}, {1, true}}, true, {kFirstDevice, kClose}},
        {"first, not authenticated", {{kPhone, false}}, false, {kFirstDevice, kClose}},
        {"second", {{1, false}, {kPhone, true}}, true, {kFirstDevice, kNextDevice, kClose}},
        {"not listed",
         {{1, true}, {2, true}},
         false,
         {kFirstDevice, kNextDevice, kNextDevice, kClose}},
        {"twice, the first not authenticated",
         {{kPhone, false}, {kPhone, true}},
         false,
         {kFirstDevice, kClose}},
        {"high bytes in the record",
         {{0xFFFF000000000000 | kPhone, true}},
         true,
         {kFirstDevice, kClose}},
        {"the search fails", {{kPhone, true}}, false, {kFirstDevice}, "BluetoothFindFirstDevice"},
    };
    for (const Case& c : cases) {
        standin::reset_world();
        for (const auto& [address, authenticated] : c.devices) remember(address, authenticated);
        if (c.failing_call != nullptr)
            standin::fail_call(c.failing_call, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(is_remembered_and_authenticated(kPhone), c.paired) << c.name;
        // A failed first search expects no close call, since it yields no handle to close.
        EXPECT_EQ(standin::call_log().calls(), c.calls) << c.name;
        EXPECT_EQ(standin::open_bluetooth_handles(), 0) << c.name;
    }
    standin::reset_world();
}

}  // namespace
}  // namespace hfgate
