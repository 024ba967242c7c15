#include "hfp/reader.h"

#include "common/text.h"
#include "events/events.h"
#include "hfp/at_response.h"
#include "hfp/link_state.h"
#include "hfp/pending_lines.h"

namespace hfgate {
namespace {

constexpr int kReceiveSize = 1024;

// Handles every complete line that waits; false once the link is no longer the current one.
bool handle_pending_lines(PendingLines& pending, std::uint64_t g) {
    while (const std::optional<std::string> raw = pending.cut_line()) {
        const std::string line = decode_line(*raw);
        if (line.empty())
            continue;  // costs no lock
        LinkLock lock;
        if (lock.state().generation != g)
            return false;
        handle_line(lock.state(), line);
    }
    return true;
}

void end_link(std::uint64_t g) {
    LinkLock lock;
    LinkState& link = lock.state();
    if (link.generation != g)
        return;  // replaced: whoever replaced it has closed the socket
    reset_link(link);
    emit(make_event("disconnected"));
}

}  // namespace

std::string decode_line(std::string_view raw) {
    const std::string decoded = decode_utf8_lossy(raw);
    return std::string(trim_white_space(decoded));
}

void reader_thread(SOCKET socket, std::uint64_t g) {
    char area[kReceiveSize];
    PendingLines pending;
    while (true) {
        // A failure, also that of a socket closed by another thread, ends the link just as
        // an orderly close does.
        const int n = recv(socket, area, kReceiveSize, 0);
        if (n <= 0)
            break;
        pending.append(std::string_view(area, static_cast<std::size_t>(n)));
        if (!handle_pending_lines(pending, g))
            return;
    }
    end_link(g);
}

}  // namespace hfgate
