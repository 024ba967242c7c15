// The parts of the simulated Windows Runtime that one winrt_*.cpp file gives the others.
#pragma once

#include "standin/winrt_state.h"
#include "win/winrt_bluetooth.h"
#include "win/winrt_enumeration.h"
#include "win/winrt_radios.h"

namespace standin::winrt {

// IActivationFactory {00000035-0000-0000-C000-000000000046} (activation.idl, Windows 8):
// what a Windows Runtime DLL hands out for each class; the statics answer it too.
struct IActivationFactory : IInspectable {
    static constexpr IID kIid = {
        0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};

// The statics of the class named, the object that answers its activation factory; null
// for a class the world does not have.
ComPtr<IInspectable> class_statics(HSTRING class_id);

// The activation factories, by class (winrt_activation.cpp draws on these).
ComPtr<IInspectable> radio_statics();
ComPtr<IInspectable> bluetooth_device_statics();
ComPtr<IInspectable> device_information_statics();

void reset_radios();
void reset_watchers();
void reset_pairing();
void reset_system_messages();

}  // namespace standin::winrt
