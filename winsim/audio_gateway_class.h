// The one Bluetooth service of the simulated world, for the DLLs and their checks.
#pragma once

#include <windows.h>

namespace winsim {

// Hands-Free Audio Gateway: 0x111F on the Bluetooth base UUID.
inline constexpr GUID kAudioGatewayClass = {
    0x0000111F, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

}  // namespace winsim
