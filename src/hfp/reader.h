// The thread that receives what the phone sends on the link's socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win/platform.h"

namespace hfgate {

// A raw line as the program reads it: UTF-8 with U+FFFD for ill-formed bytes, trimmed of
// Unicode white space at both ends.
std::string decode_line(std::string_view raw);

// Thread body of the link of generation g: cuts what arrives on the socket into lines and
// hands each non-empty one to handle_line under the link lock, as long as the link is
// current. At the end of the connection a current link is reset and "disconnected"
// written. Never closes the socket.
void reader_thread(SOCKET socket, std::uint64_t g);

}  // namespace hfgate
