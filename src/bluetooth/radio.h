// The PC's Bluetooth radio as the Windows Runtime shows it.
#pragma once

#include "win/com_ptr.h"
#include "win/winrt_error.h"
#include "win/winrt_radios.h"

namespace hfgate {

// The first radio of kind Bluetooth in Windows' order, or none (a null holder); the
// error when the radios cannot be obtained. Radios whose kind cannot be read are passed
// over.
winrt::WinrtResult<winrt::ComPtr<winrt::IRadio>> bluetooth_radio();

// True only when a Bluetooth radio is found and is off or disabled. Logs a failure to
// obtain the radios.
bool radio_off();

// True when the radio's state reads Off or Disabled; a state that cannot be read is not
// off.
bool is_off(winrt::IRadio* radio);

}  // namespace hfgate
