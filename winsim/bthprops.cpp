// bthprops.cpl of the simulated world under Wine: the remembered-device search, the radio
// and the hands-free service switch, with Windows' checks of every argument and its
// error codes through SetLastError.
#include <winsock2.h>
#include <windows.h>
// Windows' Bluetooth header needs the types above first.
#include <bluetoothapis.h>

#include <algorithm>
#include <cstring>

#include "winsim/audio_gateway_class.h"
#include "winsim/handle_table.h"
#include "winsim/remembered_devices.h"

static_assert(sizeof(BLUETOOTH_DEVICE_SEARCH_PARAMS) == 40);
static_assert(sizeof(BLUETOOTH_DEVICE_INFO) == 560);
static_assert(sizeof(BLUETOOTH_FIND_RADIO_PARAMS) == 4);

namespace winsim {
namespace {

constexpr UCHAR kLongestInquiry = 48;  // Windows' limit of cTimeoutMultiplier
constexpr DWORD kServiceEnable = 0x01;

struct DeviceSearch {
    std::vector<RememberedDevice> found;
    std::size_t next = 1;  // the first went out with the search
};
struct RadioSearch {};
struct Radio {};

HandleTable<DeviceSearch>& device_searches() {
    static HandleTable<DeviceSearch> table;
    return table;
}
HandleTable<RadioSearch>& radio_searches() {
    static HandleTable<RadioSearch> table;
    return table;
}

// The radio handles are kernel handles, since the program closes them with CloseHandle;
// only those handed out and still open count as radios, so that a radio used after its
// close fails as on Windows.
std::mutex radios_lock;
std::vector<HANDLE>& radios() {
    static std::vector<HANDLE> handed_out;
    return handed_out;
}
bool is_radio(HANDLE radio) {
    DWORD flags = 0;
    if (radio == nullptr || !GetHandleInformation(radio, &flags))
        return false;
    std::lock_guard<std::mutex> hold(radios_lock);
    return std::find(radios().begin(), radios().end(), radio) != radios().end();
}
// Null when Windows has no handle to give, with its error.
HANDLE open_radio() {
    const HANDLE radio = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (radio == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> hold(radios_lock);
    // Windows hands a closed handle's value out again; it names this radio now.
    if (std::find(radios().begin(), radios().end(), radio) == radios().end())
        radios().push_back(radio);
    return radio;
}

template <typename T>
T fail(DWORD code, T result) {
    SetLastError(code);
    return result;
}

bool offers(const default_world::Device& device, const GUID& service) {
    return default_world::offers_handsfree_service(device) &&
           IsEqualGUID(service, kAudioGatewayClass);
}

bool is_returned(const BLUETOOTH_DEVICE_SEARCH_PARAMS& params, const default_world::Device& d) {
    return params.fReturnRemembered || (params.fReturnAuthenticated && d.authenticated);
}

void fill_record(const default_world::Device& device, BLUETOOTH_DEVICE_INFO& info) {
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.Address.ullLong = device.address;
    info.ulClassofDevice = device.class_of_device;
    info.fRemembered = TRUE;
    info.fAuthenticated = device.authenticated;
    const std::size_t units = std::min<std::size_t>(device.name.size(), BLUETOOTH_MAX_NAME_SIZE);
    std::memcpy(info.szName, device.name.data(), units * sizeof(WCHAR));
}

// ERROR_SUCCESS when the record is one Windows can fill.
DWORD record_check(const BLUETOOTH_DEVICE_INFO* info) {
    if (info == nullptr)
        return ERROR_INVALID_PARAMETER;
    return info->dwSize == sizeof(BLUETOOTH_DEVICE_INFO) ? ERROR_SUCCESS : ERROR_REVISION_MISMATCH;
}

DWORD search_check(const BLUETOOTH_DEVICE_SEARCH_PARAMS* params) {
    if (params == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (params->dwSize != sizeof(BLUETOOTH_DEVICE_SEARCH_PARAMS))
        return ERROR_REVISION_MISMATCH;
    if (params->cTimeoutMultiplier > kLongestInquiry)
        return ERROR_INVALID_PARAMETER;
    if (params->hRadio != nullptr && !is_radio(params->hRadio))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

std::uintptr_t value_of(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace
}  // namespace winsim

using winsim::fail;

extern "C" {

HBLUETOOTH_DEVICE_FIND WINAPI BluetoothFindFirstDevice(BLUETOOTH_DEVICE_SEARCH_PARAMS* params,
                                                       BLUETOOTH_DEVICE_INFO* info) {
    if (const DWORD error = winsim::search_check(params); error != ERROR_SUCCESS)
        return fail<HBLUETOOTH_DEVICE_FIND>(error, nullptr);
    if (const DWORD error = winsim::record_check(info); error != ERROR_SUCCESS)
        return fail<HBLUETOOTH_DEVICE_FIND>(error, nullptr);
    auto search = std::make_shared<winsim::DeviceSearch>();
    for (const winsim::RememberedDevice& remembered : winsim::remembered_now()) {
        if (winsim::is_returned(*params, remembered.device))
            search->found.push_back(remembered);
    }
    if (search->found.empty())
        return fail<HBLUETOOTH_DEVICE_FIND>(ERROR_NO_MORE_ITEMS, nullptr);
    winsim::fill_record(search->found.front().device, *info);
    return reinterpret_cast<HBLUETOOTH_DEVICE_FIND>(winsim::device_searches().add(search));
}

BOOL WINAPI BluetoothFindNextDevice(HBLUETOOTH_DEVICE_FIND find, BLUETOOTH_DEVICE_INFO* info) {
    const auto search = winsim::device_searches().find(winsim::value_of(find));
    if (search == nullptr)
        return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (const DWORD error = winsim::record_check(info); error != ERROR_SUCCESS)
        return fail<BOOL>(error, FALSE);
    if (search->next >= search->found.size())
        return fail<BOOL>(ERROR_NO_MORE_ITEMS, FALSE);
    winsim::fill_record(search->found[search->next++].device, *info);
    return TRUE;
}

BOOL WINAPI BluetoothFindDeviceClose(HBLUETOOTH_DEVICE_FIND find) {
    if (winsim::device_searches().take(winsim::value_of(find)) == nullptr)
        return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

HBLUETOOTH_RADIO_FIND WINAPI BluetoothFindFirstRadio(BLUETOOTH_FIND_RADIO_PARAMS* params,
                                                     HANDLE* radio) {
    if (params == nullptr || radio == nullptr)
        return fail<HBLUETOOTH_RADIO_FIND>(ERROR_INVALID_PARAMETER, nullptr);
    if (params->dwSize != sizeof(BLUETOOTH_FIND_RADIO_PARAMS))
        return fail<HBLUETOOTH_RADIO_FIND>(ERROR_REVISION_MISMATCH, nullptr);
    *radio = winsim::open_radio();
    if (*radio == nullptr)
        return nullptr;
    return reinterpret_cast<HBLUETOOTH_RADIO_FIND>(
        winsim::radio_searches().add(std::make_shared<winsim::RadioSearch>()));
}

BOOL WINAPI BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find) {
    if (winsim::radio_searches().take(winsim::value_of(find)) == nullptr)
        return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

DWORD WINAPI BluetoothGetDeviceInfo(HANDLE radio, BLUETOOTH_DEVICE_INFO* info) {
    if (!winsim::is_radio(radio))
        return ERROR_INVALID_HANDLE;
    if (const DWORD error = winsim::record_check(info); error != ERROR_SUCCESS)
        return error;
    const auto remembered = winsim::remembered_at(info->Address.ullLong);
    if (!remembered)
        return ERROR_NOT_FOUND;
    winsim::fill_record(remembered->device, *info);
    return ERROR_SUCCESS;
}

// Windows switches only a service that the device offers, and refuses to switch it into the
// state it is in already.
DWORD WINAPI BluetoothSetServiceState(HANDLE radio, BLUETOOTH_DEVICE_INFO* info, GUID* service,
                                      DWORD flags) {
    if (!winsim::is_radio(radio))
        return ERROR_INVALID_HANDLE;
    if (const DWORD error = winsim::record_check(info); error != ERROR_SUCCESS)
        return error;
    if (service == nullptr || flags > winsim::kServiceEnable)
        return ERROR_INVALID_PARAMETER;
    const bool on = flags == winsim::kServiceEnable;
    const auto remembered = winsim::remembered_at(info->Address.ullLong);
    if (!remembered)
        return ERROR_NOT_FOUND;
    if (!winsim::offers(remembered->device, *service))
        return ERROR_SERVICE_DOES_NOT_EXIST;
    if (!winsim::switch_handsfree_service(info->Address.ullLong, on))
        return on ? static_cast<DWORD>(E_INVALIDARG) : remembered->device.off_already;
    return ERROR_SUCCESS;
}

// Called by the Windows Runtime DLL of the simulated world once a pairing has succeeded.
void __stdcall winsim_remember_paired_device(unsigned long long address) {
    winsim::remember(address);
}

}  // extern "C"
