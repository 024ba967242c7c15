// The thread that receives what the phone sends on the link's socket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "hfp/link_state.h"
#include "hfp/pending_lines.h"
#include "win/platform.h"

namespace hfgate {

// A raw line as the program reads it: UTF-8 with U+FFFD for ill-formed bytes, trimmed of
// Unicode white space at both ends.
std::string decode_line(std::string_view raw);

// What a caller may watch of the lines that handle_pending_lines takes: each line as cut
// and as decoded, and the link record right after handle_line has taken a non-empty one,
// with the link lock still held. The reader itself watches nothing.
struct LineWatch {
    std::function<void(std::string_view raw, std::string_view line)> cut;
    std::function<void(const LinkState& link, std::string_view line)> handled;
};

// The reader's work after each receive: every complete line that waits is decoded, and each
// non-empty one handed to handle_line under its own hold of the link lock; false once the
// link is no longer the one of generation g.
bool handle_pending_lines(PendingLines& pending, std::uint64_t g, const LineWatch& watch = {});

// Starts reader_thread for the link of generation g on a detached thread, counted as a
// receiving reader (receiving_readers.h) from before the thread exists until it has returned
// from its last receive. False when Windows refuses the thread.
bool start_reader_thread(SOCKET socket, std::uint64_t g);

}  // namespace hfgate
