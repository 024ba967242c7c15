// Installing a freshly connected RFCOMM link.
#pragma once

#include <string>

#include "win/platform.h"

namespace hfgate {

// Takes the connected socket over as the current link of the phone named by address_text:
// under the link lock the link is installed and the first set-up command sent; then the
// link's reader and watchdog threads are started. The caller has reset the link before.
void install_link(SOCKET socket, const std::string& address_text);

}  // namespace hfgate
