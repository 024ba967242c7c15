#include "hfp/link_state.h"

#include <string>

#include "events/events.h"

namespace hfgate {
namespace {

std::mutex link_lock;
constinit LinkState link_state{};

// Closing also makes a recv blocked on this socket in the reader thread return, which ends that
// thread's loop.
void close_socket(SOCKET socket) {
    shutdown(socket, SD_BOTH);
    closesocket(socket);
}

void send_if_ready(const LinkState& link, std::string_view stage, std::string_view command) {
    if (link.slc_ready) {
        send_at(link.rfcomm_socket, command);
    } else {
        emit_error(stage, "not_connected");
    }
}

}  // namespace

// hold_ is declared before state_, so the mutex is taken first.
LinkLock::LinkLock() : hold_(link_lock), state_(&link_state) {}

void reset_link(LinkState& link) {
    const std::optional<SOCKET> socket = link.rfcomm_socket;
    link.rfcomm_socket.reset();
    if (socket)
        close_socket(*socket);
    ++link.generation;
    link.slc_step = 0;
    link.slc_ready = false;
    link.indicator_names.clear();
    link.indicator_values.clear();
    link.clcc_pending = false;
    link.setup_began_idle = false;
    link.ringing_at_start = false;
    link.last_phone_state.reset();
    link.peer_address.clear();
}

void send_at(std::optional<SOCKET> socket, std::string_view command) {
    if (!socket) {
        emit_error("send", "チャネル未接続: " + std::string(command));
        return;
    }
    std::string bytes(command);
    bytes.push_back('\r');
    // A short send leaves the rest of the command unsent; keep sending until all of it
    // has gone out or the socket reports a failure. A send that moves nothing counts as one.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(*socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            // Read before the message is built, since later calls could overwrite the thread's
            // last error.
            const int error = WSAGetLastError();
            emit_error("send",
                       "送信失敗 " + std::string(command) + " WSAエラー " + std::to_string(error));
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
    emit_log(">> " + std::string(command));
}

void disconnect_link(LinkState& link) {
    // The whole ending happens here, before the command loop reads its next line: a command
    // written right behind "disconnect" must not meet the old link. The link's reader then
    // finds its link replaced and ends without a word.
    reset_link(link);
    emit(make_event("disconnected"));
}

void report_status(const LinkState& link) {
    // During set-up the address is already stored but is reported as empty.
    emit(make_event("status")
             .boolean("connected", link.slc_ready)
             .text("address", link.slc_ready ? link.peer_address : std::string()));
}

void answer_call(const LinkState& link) {
    send_if_ready(link, "answer", "ATA");
}

void hang_up_call(const LinkState& link) {
    send_if_ready(link, "hangup", "AT+CHUP");
}

}  // namespace hfgate
