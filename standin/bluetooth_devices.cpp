// The Windows Bluetooth API over the simulated world: the remembered-device search, radios,
// device records and the hands-free service switch.
#include <cstring>

#include "standin/bluetooth_world_state.h"

namespace standin {
namespace {

// A running search works on its own copy of the matching devices, so devices added, changed or
// cleared later do not alter its results. Like every BluetoothHandle, it locks the world's mutex
// when constructed and when destroyed, so neither may happen while that mutex is held.
struct DeviceSearch : BluetoothHandle {
    DeviceSearch(std::string id, std::vector<RememberedDevice> found)
        : BluetoothHandle(std::move(id)), found(std::move(found)) {}
    std::vector<RememberedDevice> found;
    std::size_t next = 1;  // the first one went out with the search
};

// Separate from the radio handle that the same call hands out: closing one leaves the other open.
struct RadioSearch : BluetoothHandle {
    using BluetoothHandle::BluetoothHandle;
};

// The radio handle: CloseHandle destroys it, and that closing is part of the call record.
struct RadioHandle : BluetoothHandle {
    using BluetoothHandle::BluetoothHandle;
    // Runs before the base destructor, so the closing is logged while the handle still counts as
    // open.
    ~RadioHandle() override { call_log().record("CloseHandle(" + id + ")"); }
};

// Keeps the number itself, so a BOOL of 2 is logged as 2 and not as 1.
std::string flag(BOOL value) {
    return std::to_string(value);
}

// "clear" when every byte but those of the listed members is 0 and dwSize is 560.
std::string record_state(const BLUETOOTH_DEVICE_INFO& info, bool address_given) {
    // The comparison covers the whole record, including the 4 padding bytes after dwSize: 4 + 4 +
    // 8 + 16 + 32 + 496 = 560. A caller gets "clear" by zeroing the record before setting dwSize,
    // and a record left over from an earlier result is "unclear". The outcome is only logged and
    // fails no call.
    BLUETOOTH_DEVICE_INFO blank{};
    blank.dwSize = sizeof(BLUETOOTH_DEVICE_INFO);
    if (address_given)
        blank.Address = info.Address;
    return std::memcmp(&blank, &info, sizeof info) == 0 ? "clear" : "unclear";
}

// The flags widen the result: one matching flag is enough. With only fReturnAuthenticated set, a
// device that is remembered but not authenticated stays out. The inquiry, timeout and radio
// members play no part in the choice.
bool is_returned(const BLUETOOTH_DEVICE_SEARCH_PARAMS& params, const RememberedDevice& device) {
    const bool unknown = !device.remembered && !device.authenticated;
    return (params.fReturnAuthenticated && device.authenticated) ||
           (params.fReturnRemembered && device.remembered) || (params.fReturnUnknown && unknown) ||
           (params.fReturnConnected && device.connected);
}

void fill_record(const RememberedDevice& device, BLUETOOTH_DEVICE_INFO& info) {
    // Clears the padding and the two time stamps as well, which BluetoothSetServiceState relies on
    // when it compares whole records byte by byte.
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.Address.ullLong = device.address;
    info.ulClassofDevice = device.class_of_device;
    info.fConnected = device.connected;
    info.fRemembered = device.remembered;
    info.fAuthenticated = device.authenticated;
    // A longer name is cut at 248 units; a shorter one is followed by the zeros written above.
    const std::size_t units = std::min<std::size_t>(device.name.size(), BLUETOOTH_MAX_NAME_SIZE);
    std::memcpy(info.szName, device.name.data(), units * sizeof(WCHAR));
}

// Hands-Free Audio Gateway: 0x111F on the Bluetooth base UUID.
constexpr GUID kHandsfreeService = {
    0x0000111F, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// Call with the world's mutex held, and drop the pointer before releasing it, since adding a
// device can move the vector's elements. Bits outside kAddressBits are ignored, and of several
// devices with one address the first is returned.
RememberedDevice* device_at(std::uint64_t address) {
    for (RememberedDevice& device : bluetooth_world().devices) {
        if (((device.address ^ address) & kAddressBits) == 0)
            return &device;
    }
    return nullptr;
}

}  // namespace
}  // namespace standin

using standin::bluetooth_world;
using standin::call_log;

HBLUETOOTH_DEVICE_FIND BluetoothFindFirstDevice(const BLUETOOTH_DEVICE_SEARCH_PARAMS* params,
                                                BLUETOOTH_DEVICE_INFO* info) {
    // Logged before any check, so calls that fail are on record too. The record is read here and
    // must be initialized by the caller.
    call_log().record("BluetoothFindFirstDevice(size=" + std::to_string(params->dwSize) +
                      ",authenticated=" + standin::flag(params->fReturnAuthenticated) +
                      ",remembered=" + standin::flag(params->fReturnRemembered) +
                      ",unknown=" + standin::flag(params->fReturnUnknown) +
                      ",connected=" + standin::flag(params->fReturnConnected) +
                      ",inquiry=" + standin::flag(params->fIssueInquiry) +
                      ",timeout=" + std::to_string(params->cTimeoutMultiplier) +
                      ",radio=" + (params->hRadio == nullptr ? "null" : "set") +
                      ",record=" + standin::record_state(*info, false) + ")");
    // Both this and injected_failure lock the world's mutex themselves, so they have to run
    // outside the locked blocks.
    standin::spend_call_time("BluetoothFindFirstDevice");
    if (standin::injected_failure("BluetoothFindFirstDevice"))
        return nullptr;
    if (params->dwSize != sizeof(BLUETOOTH_DEVICE_SEARCH_PARAMS) ||
        info->dwSize != sizeof(BLUETOOTH_DEVICE_INFO)) {
        return nullptr;
    }
    std::vector<standin::RememberedDevice> found;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        for (const standin::RememberedDevice& device : bluetooth_world().devices) {
            if (standin::is_returned(*params, device))
                found.push_back(device);
        }
    }
    // No handle exists in this case, so the caller has nothing to close.
    if (found.empty())
        return nullptr;
    standin::fill_record(found.front(), *info);
    std::string id;
    {
        // next_handle_id needs the mutex, while the DeviceSearch constructor takes it itself; the
        // block ends in between to avoid a deadlock.
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        id = standin::next_handle_id("find");
    }
    return new standin::DeviceSearch(id, std::move(found));
}

// The search is used after the mutex is released, so the same handle must not be closed on another
// thread during this call.
BOOL BluetoothFindNextDevice(HBLUETOOTH_DEVICE_FIND find, BLUETOOTH_DEVICE_INFO* info) {
    standin::DeviceSearch* search;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        search = standin::open_handle<standin::DeviceSearch>(find);
    }
    call_log().record("BluetoothFindNextDevice(" + (search ? search->id : "invalid") +
                      ",record=" + standin::record_state(*info, false) + ")");
    standin::spend_call_time("BluetoothFindNextDevice");
    // An invalid handle is rejected first and does not use up an injected failure.
    if (search == nullptr || standin::injected_failure("BluetoothFindNextDevice"))
        return FALSE;
    // Checked before next advances, so a wrong size skips no device. With three devices found,
    // next goes 1, 2, 3: two calls succeed and the third returns FALSE.
    if (info->dwSize != sizeof(BLUETOOTH_DEVICE_INFO) || search->next >= search->found.size())
        return FALSE;
    standin::fill_record(search->found[search->next++], *info);
    return TRUE;
}

BOOL BluetoothFindDeviceClose(HBLUETOOTH_DEVICE_FIND find) {
    standin::DeviceSearch* search;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        search = standin::open_handle<standin::DeviceSearch>(find);
    }
    call_log().record("BluetoothFindDeviceClose(" + (search ? search->id : "invalid") + ")");
    if (search == nullptr)
        return FALSE;
    // Done without the mutex, which the destructor takes.
    delete search;
    // An injected failure changes only the return value; the search is already gone and the handle
    // must not be used again.
    return standin::injected_failure("BluetoothFindDeviceClose") ? FALSE : TRUE;
}

HBLUETOOTH_RADIO_FIND BluetoothFindFirstRadio(const BLUETOOTH_FIND_RADIO_PARAMS* params,
                                              HANDLE* radio) {
    // Reads *radio, so the caller has to initialize it even though it is an output.
    call_log().record("BluetoothFindFirstRadio(size=" + std::to_string(params->dwSize) +
                      ",radio=" + (*radio == nullptr ? "null" : "set") + ")");
    standin::spend_call_time("BluetoothFindFirstRadio");
    if (standin::injected_failure("BluetoothFindFirstRadio"))
        return nullptr;
    std::string search_id;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        // On either failure *radio keeps the caller's value. Beyond zero the number of radios
        // makes no difference: the handle is named radio1.
        if (params->dwSize != sizeof(BLUETOOTH_FIND_RADIO_PARAMS) || bluetooth_world().radios == 0)
            return nullptr;
        search_id = standin::next_handle_id("radiofind");
    }
    *radio = new standin::RadioHandle("radio1");
    return new standin::RadioSearch(search_id);
}

BOOL BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find) {
    standin::RadioSearch* search;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        search = standin::open_handle<standin::RadioSearch>(find);
    }
    call_log().record("BluetoothFindRadioClose(" + (search ? search->id : "invalid") + ")");
    if (search == nullptr)
        return FALSE;
    delete search;
    return standin::injected_failure("BluetoothFindRadioClose") ? FALSE : TRUE;
}

// The record is both input and output: its Address selects the device, then the whole record is
// overwritten on success and left untouched on failure.
DWORD BluetoothGetDeviceInfo(HANDLE radio, BLUETOOTH_DEVICE_INFO* info) {
    standin::RadioHandle* handle;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        handle = standin::open_handle<standin::RadioHandle>(radio);
    }
    call_log().record("BluetoothGetDeviceInfo(" + (handle ? handle->id : "invalid") +
                      ",size=" + std::to_string(info->dwSize) +
                      ",address=" + standin::address_hex(info->Address.ullLong) +
                      ",record=" + standin::record_state(*info, true) + ")");
    standin::spend_call_time("BluetoothGetDeviceInfo");
    // An injected code takes precedence over the handle, size and address checks, and is used up
    // even when the handle is invalid.
    if (const auto code = standin::injected_failure("BluetoothGetDeviceInfo"))
        return *code;
    if (handle == nullptr)
        return ERROR_INVALID_HANDLE;
    if (info->dwSize != sizeof(BLUETOOTH_DEVICE_INFO))
        return ERROR_REVISION_MISMATCH;
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    const standin::RememberedDevice* device = standin::device_at(info->Address.ullLong);
    if (device == nullptr)
        return ERROR_NOT_FOUND;
    standin::fill_record(*device, *info);
    return 0;
}

DWORD BluetoothSetServiceState(HANDLE radio, const BLUETOOTH_DEVICE_INFO* info, const GUID* service,
                               DWORD flags) {
    standin::RadioHandle* handle;
    bool filled = false;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        handle = standin::open_handle<standin::RadioHandle>(radio);
        // "filled" means the caller's record equals, byte for byte, what BluetoothGetDeviceInfo
        // would write now. If the device has connected since the record was fetched, the log says
        // "other", but the switch still goes ahead.
        if (const standin::RememberedDevice* device = standin::device_at(info->Address.ullLong)) {
            BLUETOOTH_DEVICE_INFO expected;
            standin::fill_record(*device, expected);
            filled = std::memcmp(&expected, info, sizeof expected) == 0;
        }
    }
    call_log().record("BluetoothSetServiceState(" + (handle ? handle->id : "invalid") +
                      ",address=" + standin::address_hex(info->Address.ullLong) + ",record=" +
                      (filled ? "filled" : "other") + ",service=" + standin::guid_text(*service) +
                      ",flags=" + std::to_string(flags) + ")");
    standin::spend_call_time("BluetoothSetServiceState");
    if (const auto code = standin::injected_failure("BluetoothSetServiceState"))
        return *code;
    if (handle == nullptr)
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    // Looked up again because the mutex was free while the call time passed, and the device list
    // may have changed meanwhile.
    standin::RememberedDevice* device = standin::device_at(info->Address.ullLong);
    if (device == nullptr)
        return ERROR_NOT_FOUND;
    if (!device->offers_handsfree_service || *service != standin::kHandsfreeService)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // Any value other than exactly BLUETOOTH_SERVICE_ENABLE counts as switching off.
    const bool on = flags == BLUETOOTH_SERVICE_ENABLE;
    // Repeating a state is not a plain success: enabling twice gives 0 and then E_INVALIDARG,
    // while disabling a service that is off gives the code configured for the device.
    if (device->handsfree_service_on == on)
        return on ? static_cast<DWORD>(E_INVALIDARG) : device->off_already;
    device->handsfree_service_on = on;
    return 0;
}
