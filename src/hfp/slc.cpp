#include "hfp/slc.h"

#include "events/events.h"
#include "hfp/incoming_caller.h"

namespace hfgate {

void slc_next(LinkState& link) {
    if (link.slc_step < SLC_COMMANDS.size()) {
        // The step advances whatever the send's outcome: a failed send stalls the sequence
        // and leaves the ending to the watchdog.
        const std::string_view command = SLC_COMMANDS[link.slc_step];
        ++link.slc_step;
        send_at(link.rfcomm_socket, command);
        return;
    }
    link.slc_ready = true;
    emit(make_event("connected").text("address", link.peer_address));
    // A phone linked while it rings, or linked again mid-ring, reports no set-up to come.
    await_caller_ringing_at_start(link);
}

void slc_watchdog(std::uint64_t g) {
    sleep_for(SLC_TIMEOUT);
    LinkLock lock;
    LinkState& link = lock.state();
    if (link.generation != g || link.slc_ready)
        return;
    // Both events and the reset under one hold of the lock, so no line of the link's reader
    // is handled in between.
    emit_error("slc", "SLC確立タイムアウト");
    reset_link(link);
    emit(make_event("disconnected"));
}

}  // namespace hfgate
