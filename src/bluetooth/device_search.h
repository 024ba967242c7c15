// The search of the devices Windows remembers, as "list" and "connect" run it.
#pragma once

#include "bluetooth/address.h"
#include "win/platform.h"
#include "win/unique_handle.h"

namespace hfgate {

// Authenticated, remembered and connected devices of every radio, without an inquiry.
BLUETOOTH_DEVICE_SEARCH_PARAMS remembered_device_search();

// Every byte 0, then dwSize: Windows fills only a record that looks unused.
void clear_device_record(BLUETOOTH_DEVICE_INFO& record);

// The 48-bit address of a filled record; the two high bytes are not part of it.
BtAddr record_address(const BLUETOOTH_DEVICE_INFO& record);

// Owns an open device search and closes it.
using DeviceSearchHandle = UniqueHandle<HBLUETOOTH_DEVICE_FIND, BluetoothFindDeviceClose, nullptr>;

// Whether Windows remembers the phone as authenticated: the first remembered device with its
// address decides; a phone Windows does not list is not.
bool is_remembered_and_authenticated(BtAddr addr);

}  // namespace hfgate
