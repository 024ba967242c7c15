// The service class that the SDP lookup asks for and the hands-free binding switches off.
#pragma once

#include "win/platform.h"

namespace hfgate {

// Hands-Free Audio Gateway: 0x111F on the Bluetooth base UUID.
inline constexpr GUID HANDSFREE_AUDIO_GATEWAY_CLASS = {
    0x0000111F, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

}  // namespace hfgate
