#include "bluetooth/handsfree_binding.h"

#include <string>

#include "bluetooth/device_search.h"
#include "bluetooth/service_class.h"
#include "main/events.h"
#include "win/platform.h"

namespace hfgate {
namespace {

// BLUETOOTH_SERVICE_DISABLE of the Windows SDK, which MinGW-w64's headers lack.
constexpr DWORD kServiceDisable = 0x00;

// Owns the handle of a radio and closes it once.
class RadioHandle {
  public:
    explicit RadioHandle(HANDLE radio) : radio_(radio) {}
    ~RadioHandle() {
        if (radio_ != nullptr)
            CloseHandle(radio_);
    }
    RadioHandle(const RadioHandle&) = delete;
    RadioHandle& operator=(const RadioHandle&) = delete;

    HANDLE get() const { return radio_; }

  private:
    HANDLE radio_;
};

// Owns a radio search and closes it.
class RadioSearch {
  public:
    explicit RadioSearch(HBLUETOOTH_RADIO_FIND find) : find_(find) {}
    ~RadioSearch() {
        if (find_ != nullptr)
            BluetoothFindRadioClose(find_);
    }
    RadioSearch(const RadioSearch&) = delete;
    RadioSearch& operator=(const RadioSearch&) = delete;

    bool found() const { return find_ != nullptr; }

  private:
    HBLUETOOTH_RADIO_FIND find_;
};

// The handle of the first radio Windows reports, or none. Only that radio is used, so the
// search is closed before the caller goes on.
std::optional<HANDLE> first_radio() {
    BLUETOOTH_FIND_RADIO_PARAMS params;
    params.dwSize = sizeof params;
    HANDLE radio = nullptr;
    const RadioSearch search(BluetoothFindFirstRadio(&params, &radio));
    if (!search.found())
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
