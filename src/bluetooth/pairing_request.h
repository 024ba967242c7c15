// The handler of the pairing requests Windows raises while pair_device waits.
#pragma once

#include "win/winrt_enumeration.h"

namespace hfgate {

// Writes "pairing_confirm" with the PIN for a numeric comparison, then accepts every
// request. S_OK, or the failure of reading the kind or of accepting.
HRESULT on_pairing_requested(winrt::IDeviceInformationCustomPairing* sender,
                             winrt::IDevicePairingRequestedEventArgs* args);

}  // namespace hfgate
