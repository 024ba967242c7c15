// SHA-1 digest, needed only to derive the interface identifiers of parameterized Windows
// Runtime interfaces (which Windows defines through SHA-1, not for any security purpose).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hfgate {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(std::string_view bytes);

}  // namespace hfgate
