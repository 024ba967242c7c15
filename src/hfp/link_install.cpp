/*
 * Turns a connected socket into the current link, then starts the reader and watchdog, which both
 * carry its generation to notice when it has been replaced.
 */
#include "hfp/link_install.h"

#include "hfp/link_state.h"
#include "hfp/reader.h"
#include "hfp/slc.h"
#include "win/fatal.h"
#include "win/thread.h"

namespace hfgate {
namespace {

// Installs the link and sends the first set-up command; gives the link's generation.
std::uint64_t take_link_over(SOCKET socket, const std::string& address_text) {
    LinkLock lock;
    LinkState& link = lock.state();
    link.rfcomm_socket = socket;
    link.peer_address = address_text;
    link.slc_step = 0;
    link.slc_ready = false;
    // Must change before the lock is released, so threads of earlier links no longer match.
    ++link.generation;
    slc_next(link);
    return link.generation;
}

}  // namespace

void install_link(SOCKET socket, const std::string& address_text) {
    // The lock is free again here; both threads take it themselves.
    const std::uint64_t g = take_link_over(socket, address_text);
    if (!start_reader_thread(socket, g))
        fatal_fault("the reader thread of the link could not be started");
    if (!start_detached_thread([g] { slc_watchdog(g); }))
        fatal_fault("the watchdog thread of the link could not be started");
}

}  // namespace hfgate
