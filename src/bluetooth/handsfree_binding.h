// Windows' own hands-free service binding of a phone.
#pragma once

#include "bluetooth/address.h"

namespace hfgate {

// Switches Windows' hands-free service off for the phone. True only when this call switched
// it off. Logs its outcome itself.
bool disable_os_handsfree(BtAddr addr);

}  // namespace hfgate
