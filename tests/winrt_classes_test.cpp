// The simulated Windows Runtime classes as a Windows Runtime DLL hands them out: their
// activation factories, and the errors with which they refuse wrong arguments, so that a
// wrong call of the program fails as it would on Windows.
#include <gtest/gtest.h>

#include <functional>

#include "bluetooth/found_phone.h"
#include "standin/winrt_objects.h"
#include "support/winrt_world_test.h"
#include "win/activation.h"
#include "win/async_wait.h"

namespace hfgate {
namespace {

using namespace winrt;
using standin::winrt::IActivationFactory;
using standin::winrt::kIllegalDelegateAssignment;

using WinrtClassesTest = testing::WinrtWorldTest;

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
    EXPECT_EQ(factory.value()->ActivateInstance(&instance), E_NOTIMPL);
}

TEST_F(WinrtClassesTest, EachClassIsOneObjectAnsweringItsFactoryAndItsStatics) {
    expect_one_object_for_factory_and_statics<IRadioStatics>(Radio::kName);
    expect_one_object_for_factory_and_statics<IBluetoothDeviceStatics>(BluetoothDevice::kName);
    expect_one_object_for_factory_and_statics<IDeviceInformationStatics2>(DeviceInformation::kName);
    for (const char* unknown : {"", "Windows.Devices.Radios", "Windows.Devices.Radios.Radio2"}) {
        auto factory = activation_factory<IActivationFactory>(unknown);
        ASSERT_FALSE(factory.ok()) << unknown;
        EXPECT_EQ(factory.error().code, REGDB_E_CLASSNOTREG) << unknown;
    }
}

TEST_F(WinrtClassesTest, WrongArgumentsGetWindowsErrors) {
    standin::winrt::set_radios({standin::winrt::SimRadio{}});
    standin::winrt::SimPairing phone;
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
    ComPtr<IDeviceWatcher> watcher;
    ASSERT_EQ(enumeration->CreateWatcherWithKindAqsFilterAndAdditionalProperties(nullptr, nullptr,
                                                                                 5, watcher.put()),
              S_OK);
    auto handler =
        make_typed_handler<Radio, IInspectable>([](IRadio*, IInspectable*) { return S_OK; });
    ComPtr<IDeviceInformation> found;
    auto added = make_typed_handler<DeviceWatcher, DeviceInformation>(
        [&](IDeviceWatcher*, IDeviceInformation* information) {
            found = ComPtr<IDeviceInformation>::share(information);
            return S_OK;
        });
    EventRegistrationToken added_token{};
    ASSERT_EQ(watcher->add_Added(added.get(), &added_token), S_OK);
    standin::winrt::simulate_device_added({u"Phone", std::nullopt, std::nullopt,
                                           standin::winrt::number_property(2, kPropertyTypeUInt16),
                                           false});
    ASSERT_TRUE(found);
    ComPtr<PropertyMap> properties;
    ASSERT_EQ(found->get_Properties(properties.put()), S_OK);
    const ComPtr<IPropertyValue> major =
        lookup_property(properties.get(), "System.Devices.Aep.Bluetooth.Cod.Major");
    ASSERT_TRUE(major);
    auto completion = make_completion_handler<RadioList>(
        [](IAsyncOperation<RadioList>*, AsyncStatus) { return S_OK; });
    EventRegistrationToken token{};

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
             ComPtr<IBluetoothDevice2> device2;
             device.query(device2);
             return device2->get_DeviceInformation(nullptr);
         },
         E_POINTER},
    };
    for (const auto& c : cases) EXPECT_EQ(c.make(), c.expected) << c.call;
}

}  // namespace
}  // namespace hfgate
