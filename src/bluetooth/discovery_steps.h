// The parts of a discovery: its thread, its watcher and the handlers that end it.
#pragma once

#include "bluetooth/scan_slot.h"
#include "win/com_ptr.h"
#include "win/winrt_enumeration.h"
#include "win/winrt_error.h"
#include "win/winrt_radios.h"

namespace hfgate {

// Runs the discovery that start_scan marked as being set up: radio pre-check, watcher
// set-up and start, radio subscription, then polls every 200 ms until the scan slot no
// longer holds its watcher or the radio is off. Ended while being set up, it starts none.
void scan_thread(ScanSlot::SetUp set_up);

// A new watcher over the Bluetooth association endpoints with its handlers registered,
// not started.
winrt::WinrtResult<winrt::ComPtr<winrt::IDeviceWatcher>> create_watcher();

// Ends the discovery of this watcher, if it still runs, with the "radio went off" error.
void stop_scan_radio_off(winrt::IDeviceWatcher* watcher);

// Windows stopped the watcher by itself: when it is the running one, the discovery ends
// with its error. Always S_OK.
HRESULT on_watcher_stopped(winrt::IDeviceWatcher* sender, IInspectable* args);

// The radio's state changed: off or disabled ends the discovery of the watcher the
// handler holds. Always S_OK.
HRESULT on_radio_state_changed(winrt::IDeviceWatcher* watcher, winrt::IRadio* sender,
                               IInspectable* args);

}  // namespace hfgate
