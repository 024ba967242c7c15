#include "bluetooth/handsfree_binding.h"

#include <string>

#include "bluetooth/device_search.h"
#include "bluetooth/service_class.h"
#include "events/events.h"
#include "win/platform.h"
#include "win/unique_handle.h"

namespace hfgate {
namespace {

// BLUETOOTH_SERVICE_DISABLE of the Windows SDK, which MinGW-w64's headers lack.
constexpr DWORD kServiceDisable = 0x00;

// Owns the handle of a radio and closes it once.
using RadioHandle = UniqueHandle<HANDLE, CloseHandle, nullptr>;

// Owns a radio search and closes it.
using RadioSearch = UniqueHandle<HBLUETOOTH_RADIO_FIND, BluetoothFindRadioClose, nullptr>;

// The handle of the first radio Windows reports, or none. Only that radio is used, so the
// search is closed before the caller goes on.
std::optional<HANDLE> first_radio() {
    BLUETOOTH_FIND_RADIO_PARAMS params;
    params.dwSize = sizeof params;
    HANDLE radio = nullptr;
    const RadioSearch search(BluetoothFindFirstRadio(&params, &radio));
    if (!search)
        return std::nullopt;
    return radio;
}

// Windows reports a binding that is off already as "not found" or as an invalid argument;
// both count as no switch-off by this call.
bool report_switch_off(DWORD status) {
    if (status == 0) {
        emit_log("OS標準ハンズフリーのHFP結び付きを無効化");
        return true;
    }
    if (status == static_cast<DWORD>(ERROR_NOT_FOUND) || status == 0x80070057u) {
        emit_log("OS標準ハンズフリーのHFP結び付きは無効化済み " + std::to_string(status));
    } else {
        emit_log("OS標準ハンズフリーの無効化に失敗(そのまま接続) " + std::to_string(status));
    }
    return false;
}

}  // namespace

bool disable_os_handsfree(BtAddr addr) {
    const std::optional<HANDLE> found = first_radio();
    if (!found) {
        emit_log("Bluetoothアダプタが見つからずハンズフリーの無効化をスキップ");
        return false;
    }
    const RadioHandle radio(*found);
    BLUETOOTH_DEVICE_INFO record;
    clear_device_record(record);
    record.Address.ullLong = addr;
    const DWORD info_status = BluetoothGetDeviceInfo(radio.get(), &record);
    if (info_status != 0) {
        emit_log("デバイス情報の取得に失敗しハンズフリーの無効化をスキップ " +
                 std::to_string(info_status));
        return false;
    }
    GUID service = HANDSFREE_AUDIO_GATEWAY_CLASS;
    return report_switch_off(
        BluetoothSetServiceState(radio.get(), &record, &service, kServiceDisable));
}

}  // namespace hfgate
