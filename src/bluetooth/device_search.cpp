/*
 * Prepares the parameters and the record for the Win32 device search and walks that search to tell
 * whether one address is authenticated. The record must be cleared before the first call and again
 * before each next one, because every call fills the same record.
 */
#include "bluetooth/device_search.h"

#include <cstring>

namespace hfgate {

// 40 needs 8-byte handles: 4 for dwSize, 20 for five BOOLs and 1 padded to 8 make 32, then hRadio.
// A 32-bit build stops here.
static_assert(sizeof(BLUETOOTH_DEVICE_SEARCH_PARAMS) == 40);
static_assert(sizeof(BLUETOOTH_DEVICE_INFO) == 560);

namespace {

constexpr BtAddr kAddressBits = 0xFFFFFFFFFFFFull;

}  // namespace

BLUETOOTH_DEVICE_SEARCH_PARAMS remembered_device_search() {
    BLUETOOTH_DEVICE_SEARCH_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.dwSize = sizeof params;
    params.fReturnAuthenticated = TRUE;
    params.fReturnRemembered = TRUE;
    params.fReturnUnknown = FALSE;
    params.fReturnConnected = TRUE;
    params.fIssueInquiry = FALSE;
    params.cTimeoutMultiplier = 2;
    params.hRadio = nullptr;
    return params;
}

void clear_device_record(BLUETOOTH_DEVICE_INFO& record) {
    std::memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
}

BtAddr record_address(const BLUETOOTH_DEVICE_INFO& record) {
    return record.Address.ullLong & kAddressBits;
}

bool is_remembered_and_authenticated(BtAddr addr) {
    BLUETOOTH_DEVICE_SEARCH_PARAMS params = remembered_device_search();
    BLUETOOTH_DEVICE_INFO record;
    clear_device_record(record);
    const DeviceSearchHandle search(BluetoothFindFirstDevice(&params, &record));
    if (!search)
        return false;
    // Both sides are masked, so 0x0001A0B1C2D3E4F5 still matches a record of A0B1C2D3E4F5.
    while (record_address(record) != (addr & kAddressBits)) {
        clear_device_record(record);
        if (!BluetoothFindNextDevice(search.get(), &record))
            return false;
    }
    return record.fAuthenticated != 0;
}

}  // namespace hfgate
