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

// Starts reader_thread for the link of generation g on a detached thread, counted as a
// receiving reader (receiving_readers.h) from before the thread exists until it has returned
// from its last receive. False when Windows refuses the thread.
bool start_reader_thread(SOCKET socket, std::uint64_t g);

}  // namespace hfgate
