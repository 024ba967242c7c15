// Pairing a phone through the Windows Runtime.
#pragma once

#include <optional>
#include <string>

#include "bluetooth/address.h"

namespace hfgate {

// Pairs the phone, waiting as long as Windows takes. None when it paired; otherwise the
// error text for the parent ("ペアリング失敗 ...").
std::optional<std::string> pair_device(BtAddr addr);

}  // namespace hfgate
