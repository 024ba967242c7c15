// Our declarations of the Windows.Devices.Radios interfaces the program calls
// (UniversalApiContract 1). Methods in published order.
#pragma once

#include "win/winrt_foundation.h"

namespace hfgate::winrt {

using RadioKind = INT32;
inline constexpr RadioKind kRadioKindBluetooth = 3;

using RadioState = INT32;
// get_State writes one of these values; they cross the ABI as plain 32-bit integers.
inline constexpr RadioState kRadioStateUnknown = 0;
inline constexpr RadioState kRadioStateOn = 1;
inline constexpr RadioState kRadioStateOff = 2;
inline constexpr RadioState kRadioStateDisabled = 3;

using RadioAccessStatus = INT32;

// Declared ahead because Radio names IRadio as its default interface while IRadio's event handler
// type names Radio.
struct IRadio;

// A tag for TypeTraits, whose signature for it is
// "rc(Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-1cf38ae2d83e})". IRadio must be
// complete wherever that signature is instantiated, since iid_of reads its kIid.
struct Radio {
    static constexpr const char* kName = "Windows.Devices.Radios.Radio";
    using DefaultInterface = IRadio;
};

using RadioList = IVectorView<Radio>;
using RadioStateHandler = ITypedEventHandler<Radio, IInspectable>;

// IRadio {252118DF-B33E-416A-875F-1CF38AE2D83E}, UniversalApiContract 1.
struct IRadio : IInspectable {
    // The order of the virtual methods below fixes their vtable slots, which follow those of
    // IInspectable. Moving or dropping one, even one that is not called, would send later calls to
    // the wrong function.
    static constexpr IID kIid = {
        0x252118DF, 0xB33E, 0x416A, {0x87, 0x5F, 0x1C, 0xF3, 0x8A, 0xE2, 0xD8, 0x3E}};
    // Gives an IAsyncOperation<RadioAccessStatus>, which the program never asks for.
    virtual HRESULT STDMETHODCALLTYPE SetStateAsync(RadioState state, IInspectable** operation) = 0;
    // The token written here is what remove_StateChanged needs to end the subscription.
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(RadioStateHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(RadioState* state) = 0;
    // The caller owns the returned string and frees it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Kind(RadioKind* kind) = 0;
};

// IRadioStatics {5FB6A12E-67CB-46AE-AAE9-65919F86EFF4}, UniversalApiContract 1.
struct IRadioStatics : IInspectable {
    static constexpr IID kIid = {
        0x5FB6A12E, 0x67CB, 0x46AE, {0xAA, 0xE9, 0x65, 0x91, 0x9F, 0x86, 0xEF, 0xF4}};
    // A successful HRESULT only means that the operation started; the list comes from the
    // operation once it completes.
    virtual HRESULT STDMETHODCALLTYPE GetRadiosAsync(IAsyncOperation<RadioList>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING* selector) = 0;
    virtual HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING id,
                                                  IAsyncOperation<Radio>** operation) = 0;
    // Gives an IAsyncOperation<RadioAccessStatus>, which the program never asks for.
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(IInspectable** operation) = 0;
};

}  // namespace hfgate::winrt
