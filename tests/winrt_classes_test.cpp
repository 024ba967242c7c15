// The simulated Windows Runtime classes as a Windows Runtime DLL hands them out: their
// activation factories, and the errors with which they refuse wrong arguments, so that a
// wrong call of the program fails as it would on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/found_phone.h"
#include "standin/winrt_objects.h"
#include "support/winrt_world_test.h"
#include "win/activation.h"
#include "win/async_wait.h"
#include "win/string_iterable.h"

namespace hfgate {
namespace {

using namespace winrt;
using standin::winrt::IActivationFactory;
using standin::winrt::kIllegalDelegateAssignment;
using standin::winrt::kIllegalMethodCall;

using WinrtClassesTest = testing::WinrtWorldTest;

// Two interface pointers belong to one COM object when both answer with the same IUnknown pointer,
// so that is what is compared; the factory and statics pointers themselves may differ. query
// chooses the interface by the type of the pointer it fills. A failed ASSERT leaves only this
// helper, not the calling test.
template <class Statics>
void expect_one_object_for_factory_and_statics(const char* class_name) {
    SCOPED_TRACE(class_name);
    auto factory = activation_factory<IActivationFactory>(class_name);
    ASSERT_TRUE(factory.ok());
    ComPtr<Statics> statics;
    ASSERT_EQ(factory.value().query(statics), S_OK);
    ComPtr<IUnknown> from_factory;
    ComPtr<IUnknown> from_statics;
    ASSERT_EQ(factory.value().query(from_factory), S_OK);
    ASSERT_EQ(statics.query(from_statics), S_OK);
    EXPECT_EQ(from_factory.get(), from_statics.get());
    IInspectable* instance = nullptr;
    // The factory makes no instances, so instance has nothing to release.
    EXPECT_EQ(factory.value()->ActivateInstance(&instance), E_NOTIMPL);
}

TEST_F(WinrtClassesTest, EachClassIsOneObjectAnsweringItsFactoryAndItsStatics) {
    expect_one_object_for_factory_and_statics<IRadioStatics>(Radio::kName);
    expect_one_object_for_factory_and_statics<IBluetoothDeviceStatics>(BluetoothDevice::kName);
    expect_one_object_for_factory_and_statics<IDeviceInformationStatics2>(DeviceInformation::kName);
    // The whole name has to match: the second is only a namespace, and the third has one character
    // more than a class name, which a comparison by prefix would let through.
    for (const char* unknown : {"", "Windows.Devices.Radios", "Windows.Devices.Radios.Radio2"}) {
        auto factory = activation_factory<IActivationFactory>(unknown);
        ASSERT_FALSE(factory.ok()) << unknown;
        EXPECT_EQ(factory.error().code, REGDB_E_CLASSNOTREG) << unknown;
    }
}

// The first half builds the objects that the table calls, so that a call there fails for its wrong
// argument and not for want of an object. The locals own them and go before TearDown counts the
// live ones.
TEST_F(WinrtClassesTest, WrongArgumentsGetWindowsErrors) {
    standin::winrt::set_radios({standin::winrt::SimRadio{}});
    standin::winrt::SimPairing phone;
    // The lookup below asks for this same address, or it would find no device to test.
    phone.address = 0x123456789ABCull;
    standin::winrt::add_pairable_device(phone);
    auto radio_statics = activation_factory<IRadioStatics>(Radio::kName).value();
    auto device_statics =
        activation_factory<IBluetoothDeviceStatics>(BluetoothDevice::kName).value();
    auto enumeration = device_information_statics().value();

    ComPtr<IAsyncOperation<RadioList>> listing;
    ASSERT_EQ(radio_statics->GetRadiosAsync(listing.put()), S_OK);
    auto radios = wait_for_object(listing.get()).value();
    ComPtr<IRadio> radio;
    ASSERT_EQ(radios->GetAt(0, radio.put()), S_OK);
    ComPtr<IAsyncOperation<BluetoothDevice>> lookup;
    ASSERT_EQ(device_statics->FromBluetoothAddressAsync(0x123456789ABCull, lookup.put()), S_OK);
    auto device = wait_for_object(lookup.get()).value();
    // A found device's map holds only properties asked for by name; without this one, major below
    // would be empty.
    auto asked = make_string_iterable({"System.Devices.Aep.Bluetooth.Cod.Major"}).value();
    ComPtr<IDeviceWatcher> watcher;
    ASSERT_EQ(enumeration->CreateWatcherWithKindAqsFilterAndAdditionalProperties(
                  nullptr, asked.get(), 5, watcher.put()),
              S_OK);
    auto handler =
        make_typed_handler<Radio, IInspectable>([](IRadio*, IInspectable*) { return S_OK; });
    ComPtr<IDeviceInformation> found;
    auto added = make_typed_handler<DeviceWatcher, DeviceInformation>(
        [&](IDeviceWatcher*, IDeviceInformation* information) {
            // The pointer is lent for the length of the call, so the handler takes a reference of
            // its own to keep it.
            found = ComPtr<IDeviceInformation>::share(information);
            return S_OK;
        });
    EventRegistrationToken added_token{};
    ASSERT_EQ(watcher->add_Added(added.get(), &added_token), S_OK);
    // The watcher was not started, yet the find reaches its handler, and does so before this call
    // returns: found is read straight after, with no wait.
    standin::winrt::simulate_device_added({u"Phone", std::nullopt, std::nullopt,
                                           standin::winrt::number_property(2, kPropertyTypeUInt16),
                                           false});
    ASSERT_TRUE(found);
    ComPtr<PropertyMap> properties;
    ASSERT_EQ(found->get_Properties(properties.put()), S_OK);
    const ComPtr<IPropertyValue> major =
        lookup_property(properties.get(), "System.Devices.Aep.Bluetooth.Cod.Major");
    ASSERT_TRUE(major);
    // Exists only to be refused: wait_for_object has already set a completion handler on listing,
    // and an operation accepts just one.
    auto completion = make_completion_handler<RadioList>(
        [](IAsyncOperation<RadioList>*, AsyncStatus) { return S_OK; });
    EventRegistrationToken token{};

    // The calls are wrapped in functions so that they run only in the loop, where a mismatch is
    // reported under the call's text. A null out pointer has to give E_POINTER, a null event
    // handler E_INVALIDARG.
    const struct {
        const char* call;
        std::function<HRESULT()> make;
        HRESULT expected;
    } cases[] = {
        {"GetRadiosAsync(null)", [&] { return radio_statics->GetRadiosAsync(nullptr); }, E_POINTER},
        {"GetResults(null)", [&] { return listing->GetResults(nullptr); }, E_POINTER},
        {"put_Completed a second time", [&] { return listing->put_Completed(completion.get()); },
         kIllegalDelegateAssignment},
        {"RadioList.get_Size(null)", [&] { return radios->get_Size(nullptr); }, E_POINTER},
        {"RadioList.GetAt(0, null)", [&] { return radios->GetAt(0, nullptr); }, E_POINTER},
        {"Radio.get_State(null)", [&] { return radio->get_State(nullptr); }, E_POINTER},
        {"Radio.add_StateChanged(null, token)",
         [&] { return radio->add_StateChanged(nullptr, &token); }, E_INVALIDARG},
        {"Radio.add_StateChanged(handler, null)",
         [&] { return radio->add_StateChanged(handler.get(), nullptr); }, E_POINTER},
        {"CreateWatcher(null)",
         [&] {
             return enumeration->CreateWatcherWithKindAqsFilterAndAdditionalProperties(
                 nullptr, nullptr, 5, nullptr);
         },
         E_POINTER},
        {"DeviceWatcher.add_Stopped(null, token)",
         [&] { return watcher->add_Stopped(nullptr, &token); }, E_INVALIDARG},
        {"IPropertyValue.get_Type(null)", [&] { return major->get_Type(nullptr); }, E_POINTER},
        {"IPropertyValue.GetUInt16(null)", [&] { return major->GetUInt16(nullptr); }, E_POINTER},
        {"IPropertyMap.Lookup(key, null)", [&] { return properties->Lookup(nullptr, nullptr); },
         E_POINTER},
        {"FromBluetoothAddressAsync(address, null)",
         [&] { return device_statics->FromBluetoothAddressAsync(1, nullptr); }, E_POINTER},
        {"BluetoothDevice.get_DeviceInformation(null)",
         [&] {
             // get_DeviceInformation belongs to another interface of the same device, which has to
             // be queried first.
             ComPtr<IBluetoothDevice2> device2;
             device.query(device2);
             return device2->get_DeviceInformation(nullptr);
         },
         E_POINTER},
    };
    for (const auto& c : cases) EXPECT_EQ(c.make(), c.expected) << c.call;
}

// A watcher of the device enumeration, made as the program makes it, with the properties
// asked for.
ComPtr<IDeviceWatcher> make_watcher(const std::vector<std::string>& properties) {
    auto asked = make_string_iterable(properties).value();
    ComPtr<IDeviceWatcher> watcher;
    // EXPECT and not ASSERT, since a failed ASSERT returns without a value and does not compile in
    // a function that returns one.
    EXPECT_EQ(
        device_information_statics().value()->CreateWatcherWithKindAqsFilterAndAdditionalProperties(
            nullptr, asked.get(), 5, watcher.put()),
        S_OK);
    return watcher;
}

DeviceWatcherStatus status_of(IDeviceWatcher* watcher) {
    // None of the states compared below is -1, so a call that leaves the status unwritten shows up
    // in the comparison.
    DeviceWatcherStatus status = -1;
    EXPECT_EQ(watcher->get_Status(&status), S_OK);
    return status;
}

// The watcher is led through its states: 0 after creation, started, stopping while a find is still
// being handled, stopped, started again, aborted, and started once more. Start is tried in each of
// them and must be refused in started and stopping without changing the state.
TEST_F(WinrtClassesTest, AWatcherStartsOnlyWhenCreatedStoppedOrAborted) {
    constexpr DeviceWatcherStatus kStarted = 1, kStopping = 3, kStopped = 4, kAborted = 5;
    const standin::winrt::SimDevice phone{u"Phone", std::nullopt, std::nullopt, std::nullopt,
                                          false};
    // Two finds, so that one is still to come while the first is held.
    standin::winrt::set_discovery({phone, phone});
    ComPtr<IDeviceWatcher> watcher = make_watcher({});
    // The first find is held in its handler, so the stop cannot end before it is let go.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool let_go = false;
    auto added = make_typed_handler<DeviceWatcher, DeviceInformation>(
        [&](IDeviceWatcher*, IDeviceInformation*) {
            std::unique_lock<std::mutex> hold(mutex);
            events.push_back("added");
            changed.notify_all();
            // The wait gives up the mutex, so the test can look at events meanwhile. let_go stays
            // true once set, so the second find and those of later runs pass without a stop.
            changed.wait(hold, [&] { return let_go; });
            return S_OK;
        });
    auto stopped =
        make_typed_handler<DeviceWatcher, IInspectable>([&](IDeviceWatcher*, IInspectable*) {
            std::lock_guard<std::mutex> hold(mutex);
            events.push_back("stopped");
            changed.notify_all();
            return S_OK;
        });
    EventRegistrationToken token{};
    ASSERT_EQ(watcher->add_Added(added.get(), &token), S_OK);
    ASSERT_EQ(watcher->add_Stopped(stopped.get(), &token), S_OK);

    EXPECT_EQ(status_of(watcher.get()), 0);
    EXPECT_EQ(watcher->Start(), S_OK);
    EXPECT_EQ(status_of(watcher.get()), kStarted);
    EXPECT_EQ(watcher->Start(), kIllegalMethodCall);
    {
        // Stop must come while the first find is in its handler; without this wait it could come
        // before any find and the stopping state might already be over.
        std::unique_lock<std::mutex> hold(mutex);
        ASSERT_TRUE(
            changed.wait_for(hold, std::chrono::seconds(10), [&] { return !events.empty(); }));
    }
    EXPECT_EQ(watcher->Stop(), S_OK);
    EXPECT_EQ(status_of(watcher.get()), kStopping);
    EXPECT_EQ(watcher->Start(), kIllegalMethodCall);
    {
        // Time for a Stopped that does not wait for the find to come among the events.
        std::unique_lock<std::mutex> hold(mutex);
        // Runs its full 200 ms when all is well, and its result is not needed: a Stopped that came
        // too early would stand before the second "added" and fail the comparison of events below.
        changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return events.size() > 1; });
        let_go = true;
        changed.notify_all();
    }
    standin::winrt::settle();
    // Read without the mutex, which relies on settle returning only after the handlers have run.
    // The second find is still delivered after Stop, and Stopped comes last.
    EXPECT_EQ(events, (std::vector<std::string>{"added", "added", "stopped"}));
    EXPECT_EQ(status_of(watcher.get()), kStopped);
    EXPECT_EQ(watcher->Start(), S_OK);
    standin::winrt::settle();
    // Ends the started watcher from outside, without a call of Stop, which leaves it aborted and
    // not stopped.
    standin::winrt::simulate_watcher_stopped();
    EXPECT_EQ(status_of(watcher.get()), kAborted);
    EXPECT_EQ(watcher->Start(), S_OK);
    EXPECT_EQ(watcher->Stop(), S_OK);
    standin::winrt::settle();  // the handlers use this test's locals
}

// The simulated phone has both properties, so one that is missing from the map is missing because
// the watcher did not ask for it. The four cases cover both, either one and neither.
TEST_F(WinrtClassesTest, AFoundDevicesMapHoldsOnlyThePropertiesAskedFor) {
    const standin::winrt::SimDevice phone{u"Phone", std::nullopt,
                                          standin::winrt::text_property(u"A0:B1:C2:D3:E4:F5"),
                                          standin::winrt::number_property(2), false};
    const std::string address = "System.Devices.Aep.DeviceAddress";
    const std::string major_class = "System.Devices.Aep.Bluetooth.Cod.Major";
    const struct {
        std::vector<std::string> asked;
        bool address_found;
        bool major_class_found;
    } cases[] = {
        {{address, major_class}, true, true},
        {{address}, true, false},
        {{major_class}, false, true},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.size());
        // A new watcher and an empty found in each pass, so that a map made for an earlier request
        // cannot answer for this one.
        ComPtr<IDeviceWatcher> watcher = make_watcher(c.asked);
        ComPtr<IDeviceInformation> found;
        auto added = make_typed_handler<DeviceWatcher, DeviceInformation>(
            [&](IDeviceWatcher*, IDeviceInformation* information) {
                found = ComPtr<IDeviceInformation>::share(information);
                return S_OK;
            });
        EventRegistrationToken token{};
        ASSERT_EQ(watcher->add_Added(added.get(), &token), S_OK);
        standin::winrt::simulate_device_added(phone);
        ASSERT_TRUE(found);
        ComPtr<PropertyMap> properties;
        ASSERT_EQ(found->get_Properties(properties.put()), S_OK);
        // lookup_property gives an empty pointer for a key that the map does not hold, so the cast
        // tells whether the property is there, whatever its value.
        EXPECT_EQ(static_cast<bool>(lookup_property(properties.get(), address)), c.address_found);
        EXPECT_EQ(static_cast<bool>(lookup_property(properties.get(), major_class)),
                  c.major_class_found);
    }
}

}  // namespace
}  // namespace hfgate
