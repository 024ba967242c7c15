#include "bluetooth/pairing_request.h"

#include "events/events.h"
#include "win/runtime_string.h"
#include "win/winrt_error.h"

namespace hfgate {

using namespace winrt;

HRESULT on_pairing_requested(IDeviceInformationCustomPairing*,
                             IDevicePairingRequestedEventArgs* args) {
    if (args == nullptr)
        return S_OK;
    DevicePairingKinds kind = 0;
    HRESULT hr = args->get_PairingKind(&kind);
    if (FAILED(hr))
        return hr;
    if (kind == kPairingConfirmPinMatch) {
        RuntimeString pin;
        // Without the PIN there is nothing to show; the pairing goes on all the same.
        if (SUCCEEDED(args->get_Pin(pin.put())))
            emit(make_event("pairing_confirm").text("number", runtime_string_text(pin.get())));
        else
            drop_winrt_error();
    }
    // Nobody is asked: the parent sees the number but has no command to answer it.
    hr = args->Accept();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace hfgate
