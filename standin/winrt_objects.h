// The parts of the simulated Windows Runtime that one winrt_*.cpp file gives the others.
#pragma once

#include "standin/winrt_state.h"
#include "win/winrt_bluetooth.h"
#include "win/winrt_enumeration.h"
#include "win/winrt_radios.h"

namespace standin::winrt {

// The activation factories, by class (winrt_activation.cpp draws on these).
ComPtr<IInspectable> radio_statics();
ComPtr<IInspectable> bluetooth_device_statics();
ComPtr<IInspectable> device_information_statics();

void reset_radios();
void reset_watchers();
void reset_pairing();
void reset_system_messages();

}  // namespace standin::winrt
