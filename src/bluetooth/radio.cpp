/*
 * Looks up the PC's Bluetooth radio in the list of radios the Windows Runtime returns and tells
 * whether it is off. The list comes from an asynchronous operation that is waited for, and nothing
 * is cached, so radio_off asks for it anew on each call. Doubt counts as not off: a false from
 * radio_off can also mean that no radio was found or that something could not be read.
 */
#include "bluetooth/radio.h"

#include "events/events.h"
#include "win/activation.h"
#include "win/async_wait.h"
#include "win/fatal.h"

namespace hfgate {

using namespace winrt;

namespace {

WinrtResult<ComPtr<RadioList>> all_radios() {
    auto statics = activation_factory<IRadioStatics>(Radio::kName);
    if (!statics.ok())
        return statics.error();
    ComPtr<IAsyncOperation<RadioList>> operation;
    const HRESULT hr = statics.value()->GetRadiosAsync(operation.put());
    if (FAILED(hr))
        return winrt_error(hr);
    // Success of the call alone does not prove that an operation was handed out, so the pointer is
    // tested as well.
    if (!operation)
        return no_object_error();
    return wait_for_object(operation.get());
}

bool is_bluetooth(const ComPtr<IRadio>& radio) {
    RadioKind kind = 0;
    if (FAILED(radio->get_Kind(&kind))) {
        drop_winrt_error();
        return false;
    }
    return kind == kRadioKindBluetooth;
}

bool is_off_state(RadioState state) {
    return state == kRadioStateOff || state == kRadioStateDisabled;
}

}  // namespace

WinrtResult<ComPtr<IRadio>> bluetooth_radio() {
    auto radios = all_radios();
    if (!radios.ok())
        return radios.error();
    UINT32 count = 0;
    if (FAILED(radios.value()->get_Size(&count)))
        fatal_fault("the list of radios cannot be walked");
    for (UINT32 index = 0; index < count; ++index) {
        ComPtr<IRadio> radio;
        // A radio that cannot be read ends the walk as if the list ended before it.
        if (FAILED(radios.value()->GetAt(index, radio.put()))) {
            drop_winrt_error();
            break;
        }
        // is_bluetooth calls through the pointer, so a null entry has to end the walk here.
        if (!radio)
            break;
        if (is_bluetooth(radio))
            return radio;
    }
    return ComPtr<IRadio>();
}

bool radio_off() {
    auto radio = bluetooth_radio();
    if (!radio.ok()) {
        emit_log("Bluetooth無線の状態取得に失敗(オフ判定skip) " + winrt_error_text(radio.error()));
        return false;
    }
    // A successful result can still hold no radio, and is_off would call through the null pointer.
    if (!radio.value())
        return false;
    return is_off(radio.value().get());
}

// The radio must not be null; it is used without a test.
bool is_off(IRadio* radio) {
    RadioState state = kRadioStateUnknown;
    if (FAILED(radio->get_State(&state))) {
        drop_winrt_error();
        return false;
    }
    return is_off_state(state);
}

}  // namespace hfgate
