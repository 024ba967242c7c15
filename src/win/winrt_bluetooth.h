// Our declarations of the Windows.Devices.Bluetooth interfaces the program calls
// (UniversalApiContract 1). Methods in published order.
#pragma once

#include "win/winrt_enumeration.h"

namespace hfgate::winrt {

struct IHostName;
struct IBluetoothDevice;

struct BluetoothDevice {
    static constexpr const char* kName = "Windows.Devices.Bluetooth.BluetoothDevice";
    using DefaultInterface = IBluetoothDevice;
};

// IBluetoothDevice {2335B156-90D2-4A04-AEF5-0E20B9E6B707}, UniversalApiContract 1: the
// default interface, which the program only queries for IBluetoothDevice2; none of its
// fourteen methods is called, so they are not declared.
struct IBluetoothDevice : IInspectable {
    static constexpr IID kIid = {
        0x2335B156, 0x90D2, 0x4A04, {0xAE, 0xF5, 0x0E, 0x20, 0xB9, 0xE6, 0xB7, 0x07}};
};

// IBluetoothDevice2 {0133F954-B156-4DD0-B1F5-C11BC31A5163}, UniversalApiContract 1.
struct IBluetoothDevice2 : IInspectable {
    static constexpr IID kIid = {
        0x0133F954, 0xB156, 0x4DD0, {0xB1, 0xF5, 0xC1, 0x1B, 0xC3, 0x1A, 0x51, 0x63}};
    virtual HRESULT STDMETHODCALLTYPE get_DeviceInformation(IDeviceInformation** value) = 0;
};

// IBluetoothDeviceStatics {0991DF51-57DB-4725-BBD7-84F64327EC2C}, UniversalApiContract 1.
struct IBluetoothDeviceStatics : IInspectable {
    static constexpr IID kIid = {
        0x0991DF51, 0x57DB, 0x4725, {0xBB, 0xD7, 0x84, 0xF6, 0x43, 0x27, 0xEC, 0x2C}};
    virtual HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING id,
                                                  IAsyncOperation<BluetoothDevice>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    FromHostNameAsync(IHostName* host, IAsyncOperation<BluetoothDevice>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    FromBluetoothAddressAsync(UINT64 address, IAsyncOperation<BluetoothDevice>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING* selector) = 0;
};

}  // namespace hfgate::winrt
