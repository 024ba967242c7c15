#include "hfp/reader.h"

#include <memory>
#include <utility>

#include "common/text.h"
#include "events/events.h"
#include "hfp/at_response.h"
#include "hfp/link_state.h"
#include "hfp/pending_lines.h"
#include "hfp/receiving_readers.h"
#include "win/thread.h"

namespace hfgate {
namespace {

constexpr int kReceiveSize = 1024;

void end_link(std::uint64_t g) {
    LinkLock lock;
    LinkState& link = lock.state();
    if (link.generation != g)
        return;  // replaced: whoever replaced it has closed the socket
    reset_link(link);
    emit(make_event("disconnected"));
}

// Receives and handles lines until the connection ends, true then, or until the link is
// no longer the current one, false.
bool receive_lines(SOCKET socket, std::uint64_t g) {
    char area[kReceiveSize];
    PendingLines pending;
    while (true) {
        // A failure, also that of a socket closed by another thread, ends the link just as
        // an orderly close does.
        const int n = recv(socket, area, kReceiveSize, 0);
        if (n <= 0)
            return true;
        pending.append(std::string_view(area, static_cast<std::size_t>(n)));
        if (!handle_pending_lines(pending, g))
            return false;
    }
}

// The thread body of the link of generation g: cuts what arrives on the socket into lines
// and hands each non-empty one to handle_line under the link lock, as long as the link is
// current. At the end of the connection a current link is reset and "disconnected"
// written. Never closes the socket.
void reader_thread(SOCKET socket, std::uint64_t g, std::shared_ptr<ReceivingReader> receiving) {
    const bool ended = receive_lines(socket, g);
    receiving.reset();  // no receive follows
    if (ended)
        end_link(g);
}

}  // namespace

std::string decode_line(std::string_view raw) {
    const std::string decoded = decode_utf8_lossy(raw);
    return std::string(trim_white_space(decoded));
}

bool handle_pending_lines(PendingLines& pending, std::uint64_t g, const LineWatch& watch) {
    while (const std::optional<std::string> raw = pending.cut_line()) {
        const std::string line = decode_line(*raw);
        if (watch.cut)
            watch.cut(*raw, line);
        if (line.empty())
            continue;  // costs no lock
        LinkLock lock;
        if (lock.state().generation != g)
            return false;
        handle_line(lock.state(), line);
        if (watch.handled)
            watch.handled(lock.state(), line);
    }
    return true;
}

bool start_reader_thread(SOCKET socket, std::uint64_t g) {
    // Shared only to pass through the copyable thread body, which hands its one owner on to
    // the reader; if the thread does not start, the count ends with the body.
    auto receiving = std::make_shared<ReceivingReader>();
    return start_detached_thread(
        [socket, g, receiving]() mutable { reader_thread(socket, g, std::move(receiving)); });
}

}  // namespace hfgate
